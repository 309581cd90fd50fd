/*
 * Reads and writes whole CMS messages, turns OpenSSL's failures into the platform's codes and runs
 * content through the BIO chain of a message. A caller parses a message, may check its type, and
 * then opens a TContentChain on it, either to read the content to its end or to write it and
 * finish the message. Most failures pass through RaiseMessageError, which lets an unknown
 * algorithm outrank the code the caller chose.
 */
#include "CmsSupport.h"

#include <openssl/asn1err.h>
#include <openssl/cmserr.h>
#include <openssl/evperr.h>

#include <algorithm>
#include <climits>

#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {
namespace {

// OpenSSL's reasons for an algorithm it does not know, or one that no
// loaded provider offers.
bool IsUnknownAlgorithm(unsigned long AError)
{
    // These two reasons are common to OpenSSL's libraries and are tested first. The others are
    // numbered by each library for itself, so they mean something only together with the library.
    const int reason = ERR_GET_REASON(AError);
    if (reason == ERR_R_UNSUPPORTED || reason == ERR_R_FETCH_FAILED) {
        return true;
    }
    switch (ERR_GET_LIB(AError)) {
    case ERR_LIB_CMS:
        return reason == CMS_R_UNKNOWN_CIPHER || reason == CMS_R_UNKNOWN_DIGEST_ALGORITHM ||
               reason == CMS_R_UNSUPPORTED_CONTENT_ENCRYPTION_ALGORITHM ||
               reason == CMS_R_UNSUPPORTED_KEY_ENCRYPTION_ALGORITHM || reason == CMS_R_UNSUPPORTED_SIGNATURE_ALGORITHM ||
               reason == CMS_R_UNSUPPORTED_RECIPIENT_TYPE || reason == CMS_R_UNSUPPORTED_CONTENT_TYPE;
    case ERR_LIB_EVP:
        return reason == EVP_R_UNKNOWN_CIPHER || reason == EVP_R_UNKNOWN_DIGEST ||
               reason == EVP_R_UNSUPPORTED_ALGORITHM || reason == EVP_R_UNSUPPORTED_CIPHER;
    default: return false;
    }
}

}  // namespace

CmsPtr ParseMessage(TByteSpan AMessage)
{
    // The decoder takes its length as a long, so a larger size would be cut by the cast below.
    if (AMessage.size() > static_cast<std::size_t>(LONG_MAX)) {
        RaiseCryptError(code::BadLength);
    }
    const unsigned char* in = AMessage.data();
    CmsPtr message(::d2i_CMS_ContentInfo(nullptr, &in, static_cast<long>(AMessage.size())));
    if (!message) {
        // The earliest queued error chooses the code. It is read before the text is made, so the
        // choice does not depend on what that does to the queue.
        const int reason = ERR_GET_REASON(::ERR_peek_error());
        const std::string library = OpenSslErrorText();
        const int errorCode = reason == ASN1_R_WRONG_TAG ? code::Asn1BadTag : code::Asn1Corrupt;
        RaiseCryptError(errorCode,
                        ErrorText(errorCode) + " (" + (library.empty() ? "not a PKCS #7 message" : library) + ")");
    }
    // The decoder moves the pointer past what it read: a message of 100 bytes in a span of 103
    // leaves it at 100, and the 3 bytes over are refused.
    if (static_cast<std::size_t>(in - AMessage.data()) != AMessage.size()) {
        RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (bytes after the message)");
    }
    return message;
}

void RequireMessageType(const CMS_ContentInfo& AMessage, std::initializer_list<int> ANids)
{
    // An OID unknown to OpenSSL becomes NID_undef, so the error names the type by its OID text
    // instead.
    const int type = ::OBJ_obj2nid(::CMS_get0_type(&AMessage));
    if (std::find(ANids.begin(), ANids.end(), type) == ANids.end()) {
        RaiseCryptError(code::UnexpectedMessageType, ErrorText(code::UnexpectedMessageType) + " (" +
                                                         OidText(::CMS_get0_type(&AMessage)) + ")");
    }
}

void RaiseMessageError(int ADefaultCode)
{
    // Taken once and used twice, for the code and for the wording. One unknown algorithm anywhere
    // in the list is enough to replace ADefaultCode.
    const std::vector<unsigned long> errors = TakeOpenSslErrors();
    const bool unknown = std::any_of(errors.begin(), errors.end(), IsUnknownAlgorithm);
    const int errorCode = unknown ? code::UnknownAlgorithm : ADefaultCode;
    const std::string reasons = OpenSslErrorText(errors);
    RaiseCryptError(errorCode, reasons.empty() ? ErrorText(errorCode) : ErrorText(errorCode) + " (" + reasons + ")");
}

TBytes EncodeMessage(const CMS_ContentInfo& AMessage)
{
    TBytes der = EncodeDer(&AMessage, [](const CMS_ContentInfo* m, unsigned char** out) {
        return ::i2d_CMS_ContentInfo(m, out);
    });
    // No message encodes to zero bytes, so an empty result means that the encoding failed.
    if (der.empty()) {
        RaiseMessageError(code::MessageError);
    }
    return der;
}

HCertStore MemoryStoreOf(const STACK_OF(X509) * ACertificates)
{
    auto store = OpenMemoryStore();
    // A null stack counts as -1 certificates, so it gives an empty store.
    for (int i = 0; i < sk_X509_num(ACertificates); ++i) {
        store->Add(TCertContext(TCertEntry::OfParsed(sk_X509_value(ACertificates, i)), nullptr, 0),
                   TAddDisposition::Always);
    }
    return store;
}

TContentChain::TContentChain(CMS_ContentInfo& AMessage, BIO* AContent, int ADefaultCode)
    : FMessage(AMessage), FContent(AContent), FChain(::CMS_dataInit(&AMessage, AContent)), FDefaultCode(ADefaultCode)
{
    // The destructor does not run when a constructor throws, but there is no chain to free here.
    if (FChain == nullptr) {
        RaiseMessageError(ADefaultCode);
    }
}

TContentChain::~TContentChain()
{
    // As OpenSSL's own message functions free it: everything above the
    // caller's content BIO, or the whole chain when the message made its own.
    BIO* bio = FChain;
    while (bio != nullptr && bio != FContent) {
        // The next BIO is fetched before this one is freed, since the link to it is in the freed
        // object.
        BIO* next = ::BIO_pop(bio);
        ::BIO_free(bio);
        bio = next;
    }
}

// Even without AKeep every byte is read, because digests in the chain are computed from what
// passes through them.
TBytes TContentChain::ReadAll(bool AKeep)
{
    TBytes content;
    if (ASN1_OCTET_STRING** own = ::CMS_get0_content(&FMessage); AKeep && FContent == nullptr && own != nullptr &&
                                                                  *own != nullptr) {
        content.reserve(static_cast<std::size_t>((*own)->length));
    }
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const int read = ::BIO_read(FChain, buffer, sizeof buffer);
        if (read > 0) {
            if (AKeep) {
                content.insert(content.end(), buffer, buffer + read);
            }
            continue;
        }
        // Asked before the result of the read is judged: a cipher with a wrong end may return 0
        // like a normal end, and the damaged content would then be handed back as complete.
        if (::BIO_method_type(FChain) == BIO_TYPE_CIPHER && BIO_get_cipher_status(FChain) <= 0) {
            RaiseMessageError(code::BadData);
        }
        if (read < 0) {
            RaiseMessageError(FDefaultCode);
        }
        return content;
    }
}

void TContentChain::WriteAndFinish(TByteSpan AContent)
{
    // BIO_write takes an int, so large content goes in pieces of at most 1073741823 bytes: 3 GiB
    // makes three full pieces and one of 3 bytes. Empty content skips the loop but is still
    // flushed and finished.
    for (std::size_t done = 0; done < AContent.size();) {
        const int piece = static_cast<int>(std::min<std::size_t>(AContent.size() - done, INT_MAX / 2));
        if (::BIO_write(FChain, AContent.data() + done, piece) != piece) {
            RaiseMessageError(FDefaultCode);
        }
        done += static_cast<std::size_t>(piece);
    }
    // A cipher holds its last block until it is flushed.
    if (BIO_flush(FChain) != 1 || ::CMS_dataFinal(&FMessage, FChain) != 1) {
        RaiseMessageError(FDefaultCode);
    }
}

}  // namespace keurvink::platform
