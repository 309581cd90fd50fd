/*
 * Turns encoded certificates into entries that hold the OpenSSL object, its DER bytes, their SHA-1
 * hash and a map of properties, and gives access to them through contexts. A context shares its
 * entry, so a property set through one shows in the others on that entry. With a store behind the
 * context, a change goes to the store before it reaches memory.
 */
#include "keurvink/platform/CertContext.h"

#include <openssl/sha.h>

#include "OpenSsl.h"
#include "keurvink/Unicode.h"
#include "keurvink/platform/CertStore.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {
namespace {

TBytes Sha1Of(const TBytes& ADer)
{
    TBytes hash(SHA_DIGEST_LENGTH);
    ::SHA1(ADer.data(), ADer.size(), hash.data());
    return hash;
}

}  // namespace

std::shared_ptr<TCertEntry> TCertEntry::Parse(TByteSpan AEncoded)
{
    const unsigned char* in = AEncoded.data();
    X509* parsed = ::d2i_X509(nullptr, &in, static_cast<long>(AEncoded.size()));
    if (parsed == nullptr) {
        const unsigned long error = ::ERR_peek_error();
        const int reason = ERR_GET_REASON(error);
        const std::string library = OpenSslErrorText();
        const int errorCode = reason == ASN1_R_WRONG_TAG ? code::Asn1BadTag : code::Asn1Corrupt;
        RaiseCryptError(errorCode, ErrorText(errorCode) + " (" + (library.empty() ? "no certificate" : library) + ")");
    }
    auto entry = std::make_shared<TCertEntry>();
    // Owned from here on, so the length check below can raise without leaking the parsed
    // certificate.
    entry->Certificate = std::shared_ptr<X509>(parsed, ::X509_free);
    // d2i_X509 has moved the pointer past what it read: a certificate of 1000 bytes with 2 more
    // behind it gives 1000 against 1002 and is refused.
    const auto consumed = static_cast<std::size_t>(in - AEncoded.data());
    if (consumed != AEncoded.size()) {
        RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (bytes after the certificate)");
    }
    entry->Der.assign(AEncoded.begin(), AEncoded.end());
    entry->Sha1 = Sha1Of(entry->Der);
    return entry;
}

std::shared_ptr<TCertEntry> TCertEntry::OfParsed(x509_st* ACertificate)
{
    auto entry = std::make_shared<TCertEntry>();
    entry->Der = EncodeDer(ACertificate, [](const X509* c, unsigned char** out) { return ::i2d_X509(c, out); });
    // The reference is taken last, once the encoding has succeeded; the caller keeps its own.
    if (entry->Der.empty() || ::X509_up_ref(ACertificate) != 1) {
        RaiseCryptError(code::InternalError, ErrorText(code::InternalError) + " (" + OpenSslErrorText() + ")");
    }
    entry->Certificate = std::shared_ptr<X509>(ACertificate, ::X509_free);
    entry->Sha1 = Sha1Of(entry->Der);
    return entry;
}

TCertContext::TCertContext(std::shared_ptr<TCertEntry> AEntry, std::shared_ptr<TCertStore> AStore,
                           std::int64_t ARowId)
    : FEntry(std::move(AEntry)), FStore(std::move(AStore)), FRowId(ARowId)
{
}

TCertContext::~TCertContext() = default;

const TBytes& TCertContext::Encoded() const
{
    return FEntry->Der;
}

x509_st* TCertContext::Certificate() const
{
    return FEntry->Certificate.get();
}

const TBytes& TCertContext::Sha1() const
{
    return FEntry->Sha1;
}

std::optional<TBytes> TCertContext::GetProperty(std::uint32_t AId) const
{
    // The hash is answered from the entry, whatever the map holds.
    if (AId == PropSha1Hash) {
        return FEntry->Sha1;
    }
    const auto it = FEntry->Properties.find(AId);
    if (it == FEntry->Properties.end()) {
        return std::nullopt;
    }
    return it->second;
}

void TCertContext::SetProperty(std::uint32_t AId, const std::optional<TBytes>& AValue)
{
    if (AId == PropSha1Hash) {
        RaiseCryptError(code::InvalidParameter);
    }
    // The store comes first: if writing raises, the entry in memory keeps its old value.
    if (FStore) {
        FStore->WriteProperty(*this, AId, AValue);
    }
    if (AValue) {
        FEntry->Properties[AId] = *AValue;
    } else {
        FEntry->Properties.erase(AId);
    }
}

const std::map<std::uint32_t, TBytes>& TCertContext::Properties() const
{
    return FEntry->Properties;
}

TBytes EncodeFriendlyName(std::string_view AName)
{
    // UTF-16 with the low byte first and a two-byte zero at the end: "Ab" becomes 41 00 62 00 00
    // 00 in hexadecimal, and an empty name just 00 00.
    TBytes value;
    for (const char16_t unit : Utf8ToUtf16(AName)) {
        value.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        value.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    value.push_back(0);
    value.push_back(0);
    return value;
}

PCertContext CreateCertificateContext(TByteSpan AEncoded)
{
    // Without a store, properties set on this context stay in memory.
    return std::make_shared<TCertContext>(TCertEntry::Parse(AEncoded), nullptr, 0);
}

}  // namespace keurvink::platform
