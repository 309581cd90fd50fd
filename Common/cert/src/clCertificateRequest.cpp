// Certificate requests (PKCS#10) for the store's key, and the extensions
// the store's settings ask for.
#include "KeySupport.h"
#include "StoreSupport.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CertRequest.h"

namespace keurvink {

using detail::ToFile;

namespace detail {

TBytes GetEncodedName(const std::string& ASubject)
{
    return platform::StringToName(ASubject);
}

// Null means the settings ask for nothing. SignCSR depends on this: only when no extension comes
// from here does it take those the request asks for, so an extension added unconditionally would
// shut the requested ones out.
std::unique_ptr<TclCertificateExtensions> BuildExtensions(const TclCertificateStore& AStore)
{
    if (AStore.KeyUsage() <= 0 && AStore.EnhancedKeyUsage().IsEmpty() && !AStore.CertificateAuthority()) {
        return nullptr;
    }
    auto extensions = std::make_unique<TclCertificateExtensions>();
    // Zero and negative values both mean that no key usage is set.
    if (AStore.KeyUsage() > 0) {
        extensions->Add(std::make_unique<TclKeyUsageExtension>(AStore.KeyUsage()));
    }
    if (!AStore.EnhancedKeyUsage().IsEmpty()) {
        extensions->Add(std::make_unique<TclEnhancedKeyUsageExtension>(AStore.EnhancedKeyUsage()));
    }
    if (AStore.CertificateAuthority()) {
        extensions->Add(std::make_unique<TclBasicConstraintsExtension>(true));
    }
    return extensions;
}

}  // namespace detail

void TclCertificateStore::CreateCSR(const std::string& ASubject, TStream& ARequest, bool ABase64Encode)
{
    // Name and extensions first: a subject that is no name makes no container.
    platform::TRequestToBeSigned info;
    info.Subject = detail::GetEncodedName(ASubject);
    if (const auto extensions = detail::BuildExtensions(*this)) {
        const auto records = extensions->Extension();
        info.Extensions.assign(records.begin(), records.end());
    }
    // This may make a new key and set the store's key name, so a second request from the same
    // store is for the same key.
    const auto key = detail::AcquireKeyContext(*this);
    // The request is signed with the key it asks to have certified, which proves possession;
    // SignCSR checks that signature.
    const TBytes request = platform::SignAndEncodeRequest(info, *key, FHashAlgorithm);
    if (ABase64Encode) {
        WriteArmoured(ARequest, request, CertificateRequestArmour);
    } else {
        ARequest.WriteBytes(request);
    }
}

void TclCertificateStore::CreateCSR(const std::string& ASubject, const std::filesystem::path& ARequestFile)
{
    // A file is always written in the armoured form.
    ToFile(ARequestFile, [&](TStream& AStream) { CreateCSR(ASubject, AStream, true); });
}

}  // namespace keurvink
