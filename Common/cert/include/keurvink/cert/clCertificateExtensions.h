#pragma once
// The extensions that requests and issued certificates carry: key usage,
// enhanced key usage and, for a certificate authority, basic constraints.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "keurvink/CryptData.h"
#include "keurvink/Strings.h"
#include "keurvink/platform/CertExtensions.h"

namespace keurvink {

// The root of extensions: holds the extension's encoded value.
class TclCertificateExtension {
public:
    TclCertificateExtension() = default;
    virtual ~TclCertificateExtension();
    TclCertificateExtension(const TclCertificateExtension&) = delete;
    TclCertificateExtension& operator=(const TclCertificateExtension&) = delete;

    // Fills one extension record: OID, critical flag and encoded value.
    // Raises EclCryptError when the value cannot be encoded.
    virtual void GetExtension(platform::TCertExtension& AExtension) = 0;

protected:
    // Replaces the encoded value by AEncoded and returns a view of it, valid
    // until the next AssignValue.
    TByteSpan AssignValue(TBytes AEncoded);

private:
    TclCryptData FExtValue;
};

// Key usage (2.5.29.15), critical: the low 8 bits of AUsage as the usage
// byte (0x80 digital signature, 0x40 non-repudiation, 0x20 key
// encipherment, 0x10 data encipherment, 0x08 key agreement, 0x04
// certificate signing, 0x02 CRL signing, 0x01 encipher only).
class TclKeyUsageExtension : public TclCertificateExtension {
public:
    explicit TclKeyUsageExtension(int AUsage) : FUsage(AUsage) {}
    void GetExtension(platform::TCertExtension& AExtension) override;

private:
    int FUsage;
};

// Enhanced key usage (2.5.29.37), not critical: each line of the list an
// OID, in list order. borrowed: the list belongs to the caller and must
// outlive the extension. A line that is no OID raises EclCryptError
// (0x80091003) in GetExtension.
class TclEnhancedKeyUsageExtension : public TclCertificateExtension {
public:
    explicit TclEnhancedKeyUsageExtension(const TStringList& AUsage) : FUsage(&AUsage) {}
    void GetExtension(platform::TCertExtension& AExtension) override;

private:
    const TStringList* FUsage;
};

// Basic constraints (2.5.29.19), critical as RFC 5280 asks of a
// certificate authority: cA true, without a path length limit. Verifiers
// accept certificates issued by a test CA only when it carries this.
class TclBasicConstraintsExtension : public TclCertificateExtension {
public:
    explicit TclBasicConstraintsExtension(bool ACertificateAuthority) : FCertificateAuthority(ACertificateAuthority) {}
    void GetExtension(platform::TCertExtension& AExtension) override;

private:
    bool FCertificateAuthority;
};

// An owning list of extensions, and the records they give.
class TclCertificateExtensions {
public:
    TclCertificateExtensions() = default;
    ~TclCertificateExtensions();
    TclCertificateExtensions(const TclCertificateExtensions&) = delete;
    TclCertificateExtensions& operator=(const TclCertificateExtensions&) = delete;

    // Both drop the records last produced; Clear destroys the items.
    void Add(std::unique_ptr<TclCertificateExtension> AItem);
    void Clear();
    int Count() const noexcept { return static_cast<int>(FList.size()); }
    // Raises EListError for an index outside 0 .. Count - 1.
    TclCertificateExtension* GetItems(int AIndex) const;

    // The records of every item in list order, made afresh on each call;
    // empty (no data) when the list is. Valid until the next Extension,
    // Add, Clear or destruction.
    std::span<const platform::TCertExtension> Extension();

private:
    std::vector<std::unique_ptr<TclCertificateExtension>> FList;
    std::vector<platform::TCertExtension> FrgExtension;
};

}  // namespace keurvink
