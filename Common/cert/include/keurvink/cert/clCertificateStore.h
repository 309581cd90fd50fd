#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "keurvink/CryptData.h"
#include "keurvink/DateTime.h"
#include "keurvink/Object.h"
#include "keurvink/Streams.h"
#include "keurvink/Strings.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/cert/clCertificateKey.h"
#include "keurvink/platform/CertStore.h"
#include "keurvink/platform/DataFolder.h"
#include "keurvink/platform/RevocationLists.h"

namespace keurvink {

namespace platform {
class TPfxImport;
}

// ifNoPersistKey (our own) keeps the private keys of a PFX import in
// memory, in key containers of this process that go when the store closes.
enum class TclCertificateImportFlag { ifMakeExportable, ifStrongProtection, ifMachineKeyset, ifUserKeyset, ifNoPersistKey };
using TclCertificateImportFlags = std::set<TclCertificateImportFlag>;

// The platform's location of a store location.
inline platform::TStoreLocation PlatformLocation(TclCertificateStoreLocation ALocation)
{
    return ALocation == TclCertificateStoreLocation::slLocalMachine ? platform::TStoreLocation::LocalMachine
                                                                     : platform::TStoreLocation::CurrentUser;
}

// The store's own error codes.
constexpr int CertificateNotFoundCode = -2;  // "The specified certificate not found"
constexpr int KeyExistsCode = -3;            // "A key with such name already exists"

// Opens a platform certificate store and loads every certificate in it into
// Items; carries the settings of the key, request and issuance operations.
class TclCertificateStore : public TObject {
public:
    TclCertificateStore();
    ~TclCertificateStore() override;
    TclCertificateStore(const TclCertificateStore&) = delete;
    TclCertificateStore& operator=(const TclCertificateStore&) = delete;

    // Opens the current user's system store of that name and loads it. A
    // store that cannot be opened, or a certificate that cannot be decoded,
    // raises an Exception whose message traces the failed step.
    void Open(const std::string& AStoreName);
    // Opens the named system store at the location; a store that cannot be
    // opened leaves the store closed and raises nothing.
    void Open(const std::string& AStoreName, TclCertificateStoreLocation AStoreLocation);
    // Adopts an open store handle (null loads nothing).
    void Open(platform::HCertStore AStoreHandle);
    // Destroys the loaded certificates, removes the key containers of
    // ifNoPersistKey imports and closes the store handle.
    void Close();

    // The loaded certificates, owned by the store, in enumeration order.
    TclCertificateList& Items() noexcept { return FList; }
    const platform::HCertStore& StoreHandle() const noexcept { return FStoreHandle; }
    // Why each certificate of the platform store that could not be read was
    // passed over by the last load; the others load as usual.
    const std::vector<std::string>& Unreadable() const noexcept { return FUnreadable; }

    const std::string& StoreName() const noexcept { return FStoreName; }
    void SetStoreName(std::string AValue) { FStoreName = std::move(AValue); }
    TclCertificateStoreLocation StoreLocation() const noexcept { return FStoreLocation; }
    void SetStoreLocation(TclCertificateStoreLocation AValue) { FStoreLocation = AValue; }
    const std::string& CSP() const noexcept { return FCSP; }
    void SetCSP(std::string AValue) { FCSP = std::move(AValue); }
    const std::string& KeyName() const noexcept { return FKeyName; }
    void SetKeyName(std::string AValue) { FKeyName = std::move(AValue); }
    // Bits of the keys CreateKey and the issuance make: 2048 unless set.
    int KeyLength() const noexcept { return FKeyLength; }
    void SetKeyLength(int AValue) { FKeyLength = AValue; }
    TclCertificateKeyType KeyType() const noexcept { return FKeyType; }
    void SetKeyType(TclCertificateKeyType AValue) { FKeyType = AValue; }
    TDateTime ValidFrom() const noexcept { return FValidFrom; }
    void SetValidFrom(TDateTime AValue) { FValidFrom = AValue; }
    TDateTime ValidTo() const noexcept { return FValidTo; }
    void SetValidTo(TDateTime AValue) { FValidTo = AValue; }
    TclRevocationFlags CRLFlags() const noexcept { return FCRLFlags; }
    void SetCRLFlags(TclRevocationFlags AValue) { FCRLFlags = AValue; }
    int KeyUsage() const noexcept { return FKeyUsage; }
    void SetKeyUsage(int AValue) { FKeyUsage = AValue; }
    const TStringList& EnhancedKeyUsage() const noexcept { return FEnhancedKeyUsage; }
    // Copies the given list's lines.
    void SetEnhancedKeyUsage(const TStringList& AValue) { FEnhancedKeyUsage.Assign(AValue); }
    // The hash with which requests and certificates are signed, with RSA: a
    // platform hash id, SHA-256 (0x800C) unless set; 0x8004 gives the older
    // SHA-1 for a receiver that reads nothing else.
    std::uint32_t HashAlgorithm() const noexcept { return FHashAlgorithm; }
    void SetHashAlgorithm(std::uint32_t AValue) { FHashAlgorithm = AValue; }
    // Whether the certificates issued are certificate authorities: they then
    // carry basic constraints (cA true) after the key usages.
    bool CertificateAuthority() const noexcept { return FCertificateAuthority; }
    void SetCertificateAuthority(bool AValue) { FCertificateAuthority = AValue; }
    // The most bytes an import reads from a stream or file (10 MB unless set).
    std::size_t MaxInputSize() const noexcept { return FMaxInputSize; }
    void SetMaxInputSize(std::size_t AValue) { FMaxInputSize = AValue; }

    TclCertificateVerifiedEvent OnCertificateVerified;

    // Lookup, verification and installation. None of these changes Items.
    // A null certificate raises EclCryptError (invalid parameter).

    // The first certificate of Items whose Email (or IssuedTo) equals the
    // text, letters A to Z compared without regard to case. None raises
    // EclCryptError "The specified certificate not found" (-2).
    TclCertificate* CertificateByEmail(const std::string& AEmail);
    TclCertificate* CertificateByIssuedTo(const std::string& AIssuedTo);
    // Builds the certificate's chain at StoreLocation (trust anchors: "ROOT"
    // and the system's CA bundle; intermediates: "CA" and the certificate's
    // own store), checking revocation as CRLFlags asks. Notifies each member
    // from the root end to the certificate itself and returns the chain's
    // trust error status (0 when it has no error). An error raised by the
    // handler ends the walk and goes on to the caller.
    std::uint32_t Verify(TclCertificate* ACertificate);
    // Adds the certificate (with its properties) to the open store, or else
    // to the system store StoreName at StoreLocation. One that is there
    // already raises EclCryptError (0x80092005).
    void Install(TclCertificate* ACertificate);
    // Removes the certificate from the platform store its context belongs
    // to; the object stays valid and stays in Items. Raises EclCryptError.
    void Uninstall(TclCertificate* ACertificate);
    // Whether the open store (or StoreName at StoreLocation) holds a
    // certificate with the same issuer and serial number.
    bool IsInstalled(TclCertificate* ACertificate);

    // Import and export. Imported certificates are appended to Items, owned
    // by the store; nothing is installed. Every import is all or nothing: on
    // failure Items and the key containers stay as they were. Armoured input
    // with a character outside the Base64 alphabet raises "Wrong symbols in
    // source stream."; bytes that are no certificate raise EclCryptError.
    // The file forms raise the file system's error (EStreamError) first;
    // input of more than MaxInputSize bytes raises EInputTooLarge.

    // One certificate, armoured or DER, from the stream's position.
    TclCertificate* ImportFromCER(TStream& AStream);
    TclCertificate* ImportFromCER(const std::filesystem::path& AFileName);
    // As ImportFromCER, then links the certificate to the container KeyName
    // of CSP (key pair of KeyType); it stays in Items if linking fails.
    TclCertificate* ImportSignedCSR(TStream& AStream);
    TclCertificate* ImportSignedCSR(const std::filesystem::path& AFileName);
    // Every certificate of a PFX, in the file's order; the private keys go
    // into new key containers (exportable; of the local machine with
    // ifMachineKeyset) that the certificates are linked to. An empty
    // password is tried as the empty text, then as no password. A wrong
    // password raises EclCryptError (0x80070056). With ifNoPersistKey the
    // keys never reach the disk: their containers are this process's, in
    // memory, and are removed when the store closes or goes.
    void ImportFromPFX(TStream& AStream, const std::string& APassword, const TclCertificateImportFlags& AFlags);
    void ImportFromPFX(const std::filesystem::path& AFileName, const std::string& APassword,
                       const TclCertificateImportFlags& AFlags);
    void ImportFromPFX(const std::filesystem::path& AFileName, const std::string& APassword);
    // Every certificate that a signed PKCS#7 message carries (its signers
    // named by issuer and serial number or by subject key identifier). A
    // message of another kind, such as an encrypted one, raises EclCryptError
    // 0x80091004.
    void ImportFromMessage(const TclCryptData& AData);
    // A PRIVATEKEYBLOB, armoured or raw, into the container AName of CSP
    // (created when missing), in one transaction. A container that already
    // holds a key pair of KeyType, or of the kind the blob names, raises
    // EclCryptError "A key with such name already exists" (-3): a key is
    // never replaced.
    void ImportKey(const std::string& AName, TStream& AStream);
    void ImportKey(const std::string& AName, const std::filesystem::path& AFileName);
    // The certificate's DER bytes, armoured when ABase64Encode is set.
    void ExportToCER(TclCertificate* ACertificate, TStream& AStream, bool ABase64Encode);
    // The file forms write armoured text. They make the whole content first
    // and write it as a private file (WritePrivateFile: mode 0600, renamed
    // into place, a link or a non-regular file refused), so a failure leaves
    // the file as it was.
    void ExportToCER(TclCertificate* ACertificate, const std::filesystem::path& AFileName);
    // The key pair of KeyType of the container AName of CSP as a
    // PRIVATEKEYBLOB, armoured when ABase64Encode is set. A key that is not
    // exportable raises EclCryptError.
    void ExportKey(const std::string& AName, TStream& AStream, bool ABase64Encode);
    void ExportKey(const std::string& AName, const std::filesystem::path& AFileName);
    // A PFX with the certificate (and, with AIncludeAll, its chain, which
    // notifies OnCertificateVerified as Verify does), or with every
    // certificate of Items when ACertificate is null; exportable private
    // keys go along.
    void ExportToPFX(TclCertificate* ACertificate, TStream& AStream, const std::string& APassword, bool AIncludeAll);
    void ExportToPFX(TclCertificate* ACertificate, const std::filesystem::path& AFileName,
                     const std::string& APassword, bool AIncludeAll);
    void ExportToPFX(TclCertificate* ACertificate, const std::filesystem::path& AFileName,
                     const std::string& APassword);

    // Keys, requests and issuance. Key containers are those of CSP of the
    // current user; KeyType chooses the key pair in them. Every failure
    // raises EclCryptError. The certificates made are the caller's, neither
    // added to Items nor installed.

    // Generates a key pair of KeyType and KeyLength (exportable) in the
    // container AName, made when missing. A container that holds such a
    // pair already raises "A key with such name already exists" (-3); with
    // the other KeyType a second pair joins it. KeyName stays as it is.
    void CreateKey(const std::string& AName);
    // Deletes the container; a missing one raises 0x80090016.
    void DeleteKey(const std::string& AName);
    // Whether the container exists and holds a key pair of KeyType; false
    // (never an error) for a missing container.
    bool KeyExists(const std::string& AName);
    // The description of the container AName of CSP; a missing one raises.
    std::unique_ptr<TclCertificateKey> GetKey(const std::string& AName);
    // Replaces the lines of AList with the names of CSP's containers, oldest first.
    void GetKeyList(TStringList& AList);

    // A PKCS#10 request for the subject (an X.500 name text such as
    // "C=NL, O=Org, CN=Name"; RDNs in the order written) with the key pair
    // of KeyType of the container KeyName, signed with it. An empty KeyName
    // first gets a new container, named by a random GUID in braces, with a
    // new key pair; KeyName keeps that name. With KeyUsage above 0,
    // EnhancedKeyUsage lines or CertificateAuthority, the request asks for
    // those extensions in a PKCS#9 extensionRequest attribute; otherwise it
    // has no attribute. Written as DER, or armoured when ABase64Encode.
    void CreateCSR(const std::string& ASubject, TStream& ARequest, bool ABase64Encode);
    // Writes the armoured request to the file as a private file.
    void CreateCSR(const std::string& ASubject, const std::filesystem::path& ARequestFile);
    // A certificate for the subject with KeyName's key pair (made as for
    // CreateCSR when KeyName is empty), signed with it, linked to the
    // container. Serial number ASerialNumber when above 0, else 16 random
    // bytes; valid from ValidFrom to ValidTo, local times of their own date;
    // the extensions as for CreateCSR.
    std::unique_ptr<TclCertificate> CreateSelfSigned(const std::string& ASubject, int ASerialNumber);
    // The same, issued by AIssuer and signed with its private key, which must
    // be its certificate's (0x80090015 otherwise).
    std::unique_ptr<TclCertificate> CreateSigned(TclCertificate* AIssuer, const std::string& ASubject,
                                                 int ASerialNumber);
    // A certificate issued by AIssuer for a received request (armoured, with
    // or without the word NEW, or DER): its subject and public key, once its
    // signature checks out (0x80090006 otherwise). The extensions are the
    // store's, when it has any, else those the request asks for (PKCS#9, or
    // the attribute Windows writes). Linked to the key container of the
    // current user that holds the request's key, if one does.
    std::unique_ptr<TclCertificate> SignCSR(TclCertificate* AIssuer, TStream& ARequest, int ASerialNumber);
    std::unique_ptr<TclCertificate> SignCSR(TclCertificate* AIssuer, const std::filesystem::path& ARequestFile,
                                            int ASerialNumber);
    // Links the certificate to the key container, of any provider at
    // StoreLocation, that holds the private half of its public key: the
    // container that made its request. False when none does.
    bool LinkPrivateKey(TclCertificate* ACertificate);

    // Revocation lists (CRLs). Those at hand at StoreLocation are the ones
    // Verify checks against; of each kind (issuer, its key, the list's
    // scope) only the newest is kept. Every failure raises EclCryptError.

    // The lists of a file's bytes: DER (one list or several) or PEM text
    // (its "X509 CRL" blocks). None when the bytes hold no list; a PEM list
    // that does not decode raises.
    static std::vector<platform::TRevocationList> ReadRevocationLists(TByteSpan AData);
    // The lists at hand.
    std::vector<platform::TCrlInfo> RevocationLists() const;
    // What ImportRevocationLists would do with the lists; nothing is written.
    std::vector<platform::TCrlImportResult> PlanRevocationLists(const std::vector<platform::TRevocationList>& ALists) const;
    // Puts the lists at hand where they are newer than those of their kind
    // (each a private file, written whole), and says for each what it did.
    std::vector<platform::TCrlImportResult> ImportRevocationLists(const std::vector<platform::TRevocationList>& ALists);
    // Removes a list at hand (as RevocationLists named it).
    void RemoveRevocationList(const platform::TCrlInfo& AList);

protected:
    // Raises OnCertificateVerified when a handler is set.
    virtual void NotifyCertificateVerified(TclCertificate* ACertificate, std::uint32_t ATrustStatus,
                                           std::uint32_t ATrustInfo);

private:
    void InternalLoad(const platform::HCertStore& AStore);
    // InternalLoad that takes back what it appended when it fails.
    void LoadImported(const platform::HCertStore& AStore);
    // The open store, or the system store StoreName at StoreLocation.
    platform::HCertStore TargetStore() const;
    std::uint32_t AddChainToStore(const platform::HCertStore& ATargetStore, TclCertificate* ACertificate);

    TclCertificateList FList{true};
    platform::HCertStore FStoreHandle;
    std::string FStoreName = "MY";
    TclCertificateStoreLocation FStoreLocation = TclCertificateStoreLocation::slCurrentUser;
    std::string FCSP = "Microsoft Base Cryptographic Provider v1.0";
    std::string FKeyName;
    int FKeyLength = 2048;
    TclCertificateKeyType FKeyType = TclCertificateKeyType::ktKeyExchange;
    TDateTime FValidFrom;
    TDateTime FValidTo;
    TclRevocationFlags FCRLFlags = TclRevocationFlags::rfNone;
    int FKeyUsage = 0;
    TStringList FEnhancedKeyUsage;
    std::uint32_t FHashAlgorithm = 0x800C;
    bool FCertificateAuthority = false;
    std::size_t FMaxInputSize = DefaultInputLimit;
    std::vector<std::string> FUnreadable;
    // The key containers of ifNoPersistKey imports, removed when they go.
    std::vector<std::unique_ptr<platform::TPfxImport>> FTemporaryKeys;
};

}  // namespace keurvink
