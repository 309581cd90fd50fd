#pragma once
// Small rules shared by the store's operations.
#include <filesystem>

#include "keurvink/Exception.h"
#include "keurvink/PrivateFile.h"
#include "keurvink/Streams.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::detail {

// An operation on a certificate needs one: null raises the platform's
// invalid-parameter error instead of failing somewhere inside.
inline TclCertificate& RequireCertificate(TclCertificate* ACertificate)
{
    if (ACertificate == nullptr) {
        platform::RaiseCryptError(platform::code::InvalidParameter, "No certificate was given");
    }
    return *ACertificate;
}

// A container that already holds the key pair an operation would make.
inline EclCryptError KeyExistsError()
{
    return EclCryptError("A key with such name already exists", KeyExistsCode);
}

// Runs a stream form on the file; an input that is too large is reported
// with the file's name.
template <class TRead>
decltype(auto) FromFile(const std::filesystem::path& AFileName, TRead&& ARead)
{
    TFileStream stream(AFileName, TFileMode::fmOpenRead);
    try {
        return ARead(stream);
    } catch (const EInputTooLarge& error) {
        throw EInputTooLarge(error.Limit(), "The file \"" + AFileName.string() + "\"");
    }
}

// The content is made in full before the file is touched, so that a failed
// write never empties a file that already exists; the file is then written
// as a private file (mode 0600, renamed into place, no link followed).
template <class TWrite>
void ToFile(const std::filesystem::path& AFileName, TWrite&& AWrite)
{
    TMemoryStream content;
    AWrite(content);
    WritePrivateFile(AFileName, content.Bytes());
    // A key's copy in memory is overwritten before it is dropped.
    content.SetPosition(0);
    content.WriteBytes(TBytes(content.Bytes().size(), 0));
}

}  // namespace keurvink::detail
