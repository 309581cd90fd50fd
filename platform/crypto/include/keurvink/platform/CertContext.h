#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "keurvink/Bytes.h"

struct x509_st;

namespace keurvink::platform {

// Property identifiers of a certificate context.
constexpr std::uint32_t PropKeyProvInfo = 2;    // link to the private key's container
constexpr std::uint32_t PropSha1Hash = 3;       // read only: SHA-1 of the encoding
constexpr std::uint32_t PropEnhKeyUsage = 9;    // encoded enhanced key usage
constexpr std::uint32_t PropFriendlyName = 11;  // UTF-16LE text with its terminating zero

class TCertStore;
struct TCertEntry;

// One certificate as the platform holds it: its DER encoding, the parsed
// certificate and its property set. Contexts are shared: a copy of the
// pointer is another reference to the same context. A context that belongs
// to a store keeps that store alive; properties written through a context of
// a persistent store are written to the store.
class TCertContext {
public:
    TCertContext(std::shared_ptr<TCertEntry> AEntry, std::shared_ptr<TCertStore> AStore, std::int64_t ARowId);
    ~TCertContext();
    TCertContext(const TCertContext&) = delete;
    TCertContext& operator=(const TCertContext&) = delete;

    const TBytes& Encoded() const;
    // borrowed: the context owns it
    x509_st* Certificate() const;
    const TBytes& Sha1() const;

    std::optional<TBytes> GetProperty(std::uint32_t AId) const;
    // nullopt removes the property. Raises EclCryptError when the store
    // cannot write it.
    void SetProperty(std::uint32_t AId, const std::optional<TBytes>& AValue);
    const std::map<std::uint32_t, TBytes>& Properties() const;

    // The store the context belongs to, or null for a free-standing context.
    const std::shared_ptr<TCertStore>& Store() const noexcept { return FStore; }
    std::int64_t RowId() const noexcept { return FRowId; }
    const std::shared_ptr<TCertEntry>& Entry() const noexcept { return FEntry; }

private:
    std::shared_ptr<TCertEntry> FEntry;
    std::shared_ptr<TCertStore> FStore;
    std::int64_t FRowId;
};

using PCertContext = std::shared_ptr<TCertContext>;

// The value of the friendly-name property for a UTF-8 text.
TBytes EncodeFriendlyName(std::string_view AName);

// A free-standing context from DER bytes. Bytes that are not exactly one
// certificate raise EclCryptError with an ASN.1 code.
PCertContext CreateCertificateContext(TByteSpan AEncoded);

// The parsed form of a certificate, shared by the contexts that show it.
struct TCertEntry {
    TBytes Der;
    TBytes Sha1;
    std::shared_ptr<x509_st> Certificate;
    std::map<std::uint32_t, TBytes> Properties;

    // Raises EclCryptError for bytes that are not exactly one certificate.
    static std::shared_ptr<TCertEntry> Parse(TByteSpan AEncoded);
    // A certificate parsed already, shared (one more reference is taken),
    // with its encoding: parsing it again would cost as much as the first
    // time. Raises EclCryptError when it cannot be encoded.
    static std::shared_ptr<TCertEntry> OfParsed(x509_st* ACertificate);
};

}  // namespace keurvink::platform
