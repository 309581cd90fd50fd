#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "keurvink/CryptData.h"
#include "keurvink/DateTime.h"
#include "keurvink/Exception.h"
#include "keurvink/Object.h"
#include "keurvink/platform/CertContext.h"

namespace keurvink {

enum class TclCertificateVersion { cvVersion1, cvVersion2, cvVersion3 };
enum class TclCertificateKeyType { ktKeyExchange, ktSignature };
enum class TclCertificateStoreLocation { slCurrentUser, slLocalMachine };
enum class TclRevocationFlags { rfNone, rfCheckEndOnly, rfCheckAll, rfExcludeRoot };

// The platform key specification of a key type: 1 exchange, 2 signature.
std::uint32_t KeySpecOf(TclCertificateKeyType AKeyType);

class TclCertificate;
class TclCertificateList;

// How a certificate signs a PKCS#7 message. The defaults are what current
// verifiers accept; SHA-1 without signed attributes stays available for
// receivers that ask for nothing else.
struct TclSignParameters {
    // A platform hash id: 0x8004 SHA-1, 0x800C SHA-256, 0x800D SHA-384,
    // 0x800E SHA-512.
    std::uint32_t HashAlgorithm = 0x800C;
    // Content type, message digest and signing time are signed along.
    bool SignedAttributes = true;
    // The signer is named by its subject key identifier instead of its
    // issuer and serial number.
    bool SubjectKeyIdentifier = false;
};

// The content cipher of an enveloped message. RC2 with a 40-bit key can be
// read by anyone; it is there only for a receiver that reads nothing else.
enum class TclContentEncryption { ceAes256Cbc, ceAes256Gcm, ceTripleDes, ceRc2_40 };
// How the content key travels to each recipient.
enum class TclKeyTransport { ktPkcs1v15, ktOaep };

// Receives the content of a signed message once its signature checked
// out; the view is valid during the call only.
using TclContentHandler = std::function<void(TByteSpan AContent)>;

struct TclEncryptParameters {
    TclContentEncryption ContentEncryption = TclContentEncryption::ceAes256Cbc;
    TclKeyTransport KeyTransport = TclKeyTransport::ktPkcs1v15;
};

// (Sender, ACertificate, ATrustStatus, ATrustInfo)
using TclCertificateVerifiedEvent =
    std::function<void(TObject* Sender, TclCertificate* ACertificate, std::uint32_t ATrustStatus, std::uint32_t ATrustInfo)>;
// (Sender, in/out ACertificate, AExtraCerts, in/out Handled)
using TclGetCertificateEvent =
    std::function<void(TObject* Sender, TclCertificate*& ACertificate, TclCertificateList* AExtraCerts, bool& Handled)>;

// One X.509 certificate held as a platform certificate context. The texts
// and dates the rest of the system reads are decoded once, at construction.
class TclCertificate : public TObject {
public:
    // Takes its own reference to an existing context and decodes it. A
    // failing step raises an Exception whose message traces the steps.
    explicit TclCertificate(const platform::PCertContext& ACertContext);
    // Builds a new context from DER bytes; bytes the platform rejects raise
    // EclCryptError.
    TclCertificate(const std::uint8_t* AEncoded, int ALength);
    ~TclCertificate() override;
    TclCertificate(const TclCertificate&) = delete;
    TclCertificate& operator=(const TclCertificate&) = delete;

    // The platform context itself, valid while the certificate lives.
    const platform::PCertContext& Context() const noexcept { return FCertContext; }

    const std::string& IssuedTo() const noexcept { return FIssuedTo; }
    const std::string& IssuedBy() const noexcept { return FIssuedBy; }
    const std::string& Email() const noexcept { return FEmail; }
    TDateTime ValidFrom() const noexcept { return FValidFrom; }
    TDateTime ValidTo() const noexcept { return FValidTo; }
    const std::string& SerialNumber() const noexcept { return FSerialNumber; }
    const std::string& FriendlyName() const noexcept { return FFriendlyName; }
    TclCertificateVersion Version() const noexcept { return FVersion; }
    const std::string& PrivateKey() const noexcept { return FPrivateKey; }
    const std::string& PublicKeyAlgorithm() const noexcept { return FPublicKeyAlgorithm; }
    const std::string& PublicKeyAlgorithmName() const noexcept { return FPublicKeyAlgorithmName; }
    const std::string& Subject() const noexcept { return FSubject; }
    const std::string& SignatureAlgorithm() const noexcept { return FSignatureAlgorithm; }
    const std::string& SignatureAlgorithmName() const noexcept { return FSignatureAlgorithmName; }
    const std::string& Usage() const noexcept { return FUsage; }

    // Links the certificate to the key container AName of the provider ACSP
    // (provider type PROV_RSA_FULL) through the context's key-provider
    // information; AKeySpec is 1 (exchange) or 2 (signature). PrivateKey
    // keeps the name read at construction. Raises EclCryptError.
    void SetPrivateKey(const std::string& AName, const std::string& ACSP, std::uint32_t AKeySpec);
    void SetPrivateKey(const std::string& AName, const std::string& ACSP, TclCertificateKeyType AKeyType);
    // Sets the context's friendly name; the same text again does nothing, an
    // empty one removes the name. On failure (EclCryptError) FriendlyName
    // already shows the new text.
    void SetFriendlyName(const std::string& AValue);
    // Sets the context's enhanced-key-usage property from OIDs separated by
    // ",", ";" or line breaks; Usage keeps the text as written. The same text
    // again does nothing; an empty text sets a usage list without entries.
    // A part that is no OID raises EclCryptError (Usage already shows the text).
    void SetUsage(const std::string& AValue);

    // PKCS#7 messages. Every failure raises EclCryptError with the
    // platform's code (0x80090006 for a signature or content that does not
    // match, 0x8009200E no signer, 0x8009100E the signer's certificate not
    // found, 0x8009200C not a recipient, 0x80091002 an unknown algorithm,
    // 0x8009200A a message of another kind); nothing half-made is returned.
    // Bytes come in as spans, so a TclCryptData serves as it is.

    // Signs AData with this certificate's private key (found through its
    // key-provider information). The message encloses the data unless
    // ADetachedSignature. With AIncludeCertificate it carries this
    // certificate and every certificate of ACertificates (which may be
    // null); without, no certificate at all.
    TclCryptData Sign(TByteSpan AData, bool ADetachedSignature, bool AIncludeCertificate,
                      const TclCertificateList* ACertificates, const TclSignParameters& AParameters = {}) const;
    TclCryptData Sign(TByteSpan AData, bool ADetachedSignature, bool AIncludeCertificate) const;
    // Checks the first signer of a message that encloses its content
    // against this certificate, whatever certificate the signer names, and
    // returns the content.
    TclCryptData VerifyEnveloped(TByteSpan AData) const;
    // Checks the first signer of a detached signature over AData against
    // this certificate; success is the absence of an error.
    void VerifyDetached(TByteSpan AData, TByteSpan ASignature) const;
    // Class operations: as above, against the certificate of the message
    // that the signer names (by issuer and serial number, or by subject key
    // identifier); ASigner receives it. Its context belongs to a memory
    // store of the message's certificates, so a chain check finds the
    // intermediates the message carries.
    static TclCryptData VerifyEnveloped(TByteSpan AData, std::unique_ptr<TclCertificate>& ASigner);
    static void VerifyDetached(TByteSpan AData, TByteSpan ASignature,
                               std::unique_ptr<TclCertificate>& ASigner);
    // The VerifyEnveloped forms for a large message: the content goes to
    // AContent as it stands in the message, without a copy, once the
    // signature checked out; ASigner is set before that.
    void VerifyEnveloped(TByteSpan AData, const TclContentHandler& AContent) const;
    static void VerifyEnveloped(TByteSpan AData, const TclContentHandler& AContent,
                                std::unique_ptr<TclCertificate>& ASigner);
    // An enveloped message of AData for every certificate of the list, in
    // list order (class operation), or for this certificate.
    static TclCryptData Encrypt(TByteSpan AData, const TclCertificateList& ACertificates,
                                const TclEncryptParameters& AParameters = {});
    TclCryptData Encrypt(TByteSpan AData, const TclEncryptParameters& AParameters = {}) const;
    // The content of an enveloped message addressed to this certificate,
    // opened with its private key. AES, 3DES and RC2 messages open.
    TclCryptData Decrypt(TByteSpan AData) const;
    // Class operation: the content of an enveloped message, opened by the
    // first certificate of the list that it is addressed to and whose
    // private key is at hand; ARecipient (when given) receives that one.
    static TclCryptData Decrypt(TByteSpan AData, const TclCertificateList& ACertificates,
                                TclCertificate** ARecipient = nullptr);


    // Whether the certificate may be used for nothing at all: its usage
    // property names no usage, or none that its extension permits too. Usage
    // is then empty (or the text written), and every predicate below false.
    bool NoUsage() const noexcept { return FNoUsage; }
    // True when Usage is empty (every use) or names the usage's OID; false
    // whenever NoUsage.
    bool IsServerAuthentication() const;
    bool IsClientAuthentication() const;
    bool IsCodeSigning() const;
    bool IsSecureEmail() const;

private:
    void GetCertInfo();
    std::string GetDecodedName(std::uint32_t AType, std::uint32_t AFlags) const;
    std::string GetEMailFromSubject() const;
    std::string GetEMailFromAltSubject() const;
    bool HasUsage(const char* AOid) const;
    // Reads the usage the platform reports for the context (extension and
    // property); sets FNoUsage and returns the OIDs.
    std::vector<std::string> ReadUsage();

    platform::PCertContext FCertContext;
    std::string FIssuedTo;
    std::string FEmail;
    std::string FIssuedBy;
    TDateTime FValidTo = 0;
    TDateTime FValidFrom = 0;
    std::string FSerialNumber;
    std::string FFriendlyName;
    TclCertificateVersion FVersion = TclCertificateVersion::cvVersion1;
    std::string FPrivateKey;
    std::string FPublicKeyAlgorithm;
    std::string FPublicKeyAlgorithmName;
    std::string FSubject;
    std::string FSignatureAlgorithm;
    std::string FSignatureAlgorithmName;
    std::string FUsage;
    bool FNoUsage = false;
};

// An ordered list of certificates that owns them or only refers to them.
// An owning list destroys a certificate when it is deleted from the list,
// when the list is cleared and when the list is destroyed.
class TclCertificateList {
public:
    explicit TclCertificateList(bool AOwnsObjects);
    ~TclCertificateList();
    TclCertificateList(const TclCertificateList&) = delete;
    TclCertificateList& operator=(const TclCertificateList&) = delete;

    bool OwnsObjects() const noexcept { return FOwnsObjects; }

    // Appends a reference. An owning list only takes certificates together
    // with their ownership, so it raises EListError here.
    void Add(TclCertificate* ACertificate);
    // Appends a certificate the list takes over; returns it.
    TclCertificate* Add(std::unique_ptr<TclCertificate> ACertificate);
    // Appends a new certificate on ACertificate's context, owned by the list.
    TclCertificate* AddFrom(const TclCertificate& ACertificate);
    // Indexes outside 0 .. Count - 1 raise EListError "List index out of bounds (n)".
    void Delete(int AIndex);
    void Remove(const TclCertificate* ACertificate);
    void Clear();
    int Count() const noexcept { return static_cast<int>(FList.size()); }
    TclCertificate* GetItem(int AIndex) const;
    TclCertificate* operator[](int AIndex) const { return GetItem(AIndex); }
    int IndexOf(const TclCertificate* ACertificate) const;

private:
    struct TItem {
        TclCertificate* Ref;
        std::unique_ptr<TclCertificate> Owned;
    };
    bool FOwnsObjects;
    std::vector<TItem> FList;
};

}  // namespace keurvink
