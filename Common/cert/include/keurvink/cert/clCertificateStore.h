#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "keurvink/CryptData.h"
#include "keurvink/DateTime.h"
#include "keurvink/Object.h"
#include "keurvink/Streams.h"
#include "keurvink/Strings.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/platform/CertStore.h"

namespace keurvink {

enum class TclCertificateImportFlag { ifMakeExportable, ifStrongProtection, ifMachineKeyset, ifUserKeyset };
using TclCertificateImportFlags = std::set<TclCertificateImportFlag>;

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
    // Destroys the loaded certificates and closes the store handle.
    void Close();

    // The loaded certificates, owned by the store, in enumeration order.
    TclCertificateList& Items() noexcept { return FList; }
    const platform::HCertStore& StoreHandle() const noexcept { return FStoreHandle; }

    const std::string& StoreName() const noexcept { return FStoreName; }
    void SetStoreName(std::string AValue) { FStoreName = std::move(AValue); }
    TclCertificateStoreLocation StoreLocation() const noexcept { return FStoreLocation; }
    void SetStoreLocation(TclCertificateStoreLocation AValue) { FStoreLocation = AValue; }
    const std::string& CSP() const noexcept { return FCSP; }
    void SetCSP(std::string AValue) { FCSP = std::move(AValue); }
    const std::string& KeyName() const noexcept { return FKeyName; }
    void SetKeyName(std::string AValue) { FKeyName = std::move(AValue); }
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

    TclCertificateVerifiedEvent OnCertificateVerified;

    // Lookup, verification and installation.
    TclCertificate* CertificateByEmail(const std::string& AEmail);
    TclCertificate* CertificateByIssuedTo(const std::string& AIssuedTo);
    std::uint32_t Verify(TclCertificate* ACertificate);
    void Install(TclCertificate* ACertificate);
    void Uninstall(TclCertificate* ACertificate);
    bool IsInstalled(TclCertificate* ACertificate);

    // Import and export.
    TclCertificate* ImportFromCER(TStream& AStream);
    TclCertificate* ImportFromCER(const std::filesystem::path& AFileName);
    TclCertificate* ImportSignedCSR(TStream& AStream);
    TclCertificate* ImportSignedCSR(const std::filesystem::path& AFileName);
    void ImportFromPFX(TStream& AStream, const std::string& APassword, const TclCertificateImportFlags& AFlags);
    void ImportFromPFX(const std::filesystem::path& AFileName, const std::string& APassword,
                       const TclCertificateImportFlags& AFlags);
    void ImportFromPFX(const std::filesystem::path& AFileName, const std::string& APassword);
    void ImportFromMessage(const TclCryptData& AData);
    void ImportKey(const std::string& AName, TStream& AStream);
    void ImportKey(const std::string& AName, const std::filesystem::path& AFileName);
    void ExportToCER(TclCertificate* ACertificate, TStream& AStream, bool ABase64Encode);
    void ExportToCER(TclCertificate* ACertificate, const std::filesystem::path& AFileName);
    void ExportKey(const std::string& AName, TStream& AStream, bool ABase64Encode);
    void ExportKey(const std::string& AName, const std::filesystem::path& AFileName);
    void ExportToPFX(TclCertificate* ACertificate, TStream& AStream, const std::string& APassword, bool AIncludeAll);
    void ExportToPFX(TclCertificate* ACertificate, const std::filesystem::path& AFileName,
                     const std::string& APassword, bool AIncludeAll);
    void ExportToPFX(TclCertificate* ACertificate, const std::filesystem::path& AFileName,
                     const std::string& APassword);

protected:
    // Raises OnCertificateVerified when a handler is set.
    virtual void NotifyCertificateVerified(TclCertificate* ACertificate, std::uint32_t ATrustStatus,
                                           std::uint32_t ATrustInfo);

private:
    void InternalLoad(const platform::HCertStore& AStore);
    std::uint32_t AddChainToStore(const platform::HCertStore& ATargetStore, TclCertificate* ACertificate);

    TclCertificateList FList{true};
    platform::HCertStore FStoreHandle;
    std::string FStoreName = "MY";
    TclCertificateStoreLocation FStoreLocation = TclCertificateStoreLocation::slCurrentUser;
    std::string FCSP = "Microsoft Base Cryptographic Provider v1.0";
    std::string FKeyName;
    int FKeyLength = 1024;
    TclCertificateKeyType FKeyType = TclCertificateKeyType::ktKeyExchange;
    TDateTime FValidFrom;
    TDateTime FValidTo;
    TclRevocationFlags FCRLFlags = TclRevocationFlags::rfNone;
    int FKeyUsage = 0;
    TStringList FEnhancedKeyUsage;
};

}  // namespace keurvink
