#include "keurvink/platform/Pem.h"

#include <openssl/pem.h>

#include <algorithm>
#include <climits>
#include <string_view>

#include "OpenSsl.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {
namespace {

// An encrypted block would make OpenSSL ask for a pass phrase on the
// terminal; certificates and messages are never encrypted that way, so the
// block is refused instead.
int NoPassPhrase(char*, int, int, void*)
{
    return -1;
}

// Takes both what the secure heap gave and what plain memory gave.
struct TOpenSslSecureFree {
    void operator()(void* APointer) const noexcept { ::OPENSSL_secure_free(APointer); }
};

}  // namespace

bool IsPemText(TByteSpan AText)
{
    constexpr std::uint8_t SequenceTag = 0x30;
    constexpr std::string_view begin = "-----BEGIN ";
    return !AText.empty() && AText.front() != SequenceTag &&
           std::search(AText.begin(), AText.end(), begin.begin(), begin.end()) != AText.end();
}

std::vector<TBytes> ReadPemBlocks(TByteSpan AText, TPemKind AKind)
{
    if (AText.size() > static_cast<std::size_t>(INT_MAX)) {
        RaiseCryptError(code::BadLength);
    }
    // OpenSSL's own names; its reader also takes the labels it treats as
    // the same (the older "X509 CERTIFICATE", "PKCS7" for "CMS").
    const char* const name = AKind == TPemKind::Certificate ? PEM_STRING_X509
                             : AKind == TPemKind::Message   ? PEM_STRING_CMS
                                                            : PEM_STRING_X509_CRL;
    const BioPtr bio(::BIO_new_mem_buf(AText.data(), static_cast<int>(AText.size())));
    if (!bio) {
        RaiseCryptError(code::InternalError, ErrorText(code::InternalError) + " (" + OpenSslErrorText() + ")");
    }
    ::ERR_clear_error();
    std::vector<TBytes> blocks;
    for (;;) {
        unsigned char* data = nullptr;
        long length = 0;
        char* label = nullptr;
        // The reader decodes the blocks it passes over too: with secure
        // memory, a private key beside the certificate is wiped when freed.
        if (::PEM_bytes_read_bio_secmem(&data, &length, &label, name, bio.get(), NoPassPhrase, nullptr) != 1) {
            const unsigned long error = ::ERR_peek_last_error();
            if (ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE) {
                ::ERR_clear_error();
                return blocks;  // the text has no further block of this kind
            }
            RaiseCryptError(code::Asn1Corrupt,
                            ErrorText(code::Asn1Corrupt) + " (the PEM text" +
                                (blocks.empty() ? std::string() : " after block " + std::to_string(blocks.size())) +
                                ": " + OpenSslErrorText() + ")");
        }
        const std::unique_ptr<unsigned char, TOpenSslSecureFree> owned(data);
        const std::unique_ptr<char, TOpenSslSecureFree> ownedLabel(label);
        blocks.emplace_back(data, data + length);
    }
}

}  // namespace keurvink::platform
