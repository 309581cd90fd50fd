// Certificates issued: self-signed, by an issuer certificate, and for a
// received request.
#include <algorithm>
#include <optional>

#include "KeySupport.h"
#include "StoreSupport.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CertRequest.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink {

using detail::FromFile;
using detail::RequireCertificate;

namespace {

// The serial number given, when above 0; otherwise a fresh random one.
TBytes SerialNumberOf(int ASerialNumber)
{
    if (ASerialNumber <= 0) {
        return platform::NewSerialNumber();
    }
    TBytes serial;
    for (auto value = static_cast<std::uint32_t>(ASerialNumber); value != 0; value >>= 8) {
        serial.insert(serial.begin(), static_cast<std::uint8_t>(value & 0xFF));
    }
    return serial;
}

std::vector<platform::TCertExtension> RecordsOf(const std::unique_ptr<TclCertificateExtensions>& AExtensions)
{
    if (!AExtensions) {
        return {};
    }
    const auto records = AExtensions->Extension();
    return {records.begin(), records.end()};
}

// The extensions a request asks for: those of the first attribute that is
// PKCS#9's extensionRequest, else of the first that Windows writes; an
// attribute without a value asks for none.
std::vector<platform::TCertExtension> RequestedExtensions(const platform::TDecodedRequest& ARequest)
{
    for (const char* oid : {platform::OidExtensionRequest, platform::OidWindowsCertExtensions}) {
        for (const auto& attribute : ARequest.Attributes) {
            if (attribute.Oid == oid) {
                return attribute.Values.empty() ? std::vector<platform::TCertExtension>{}
                                                : platform::DecodeExtensions(attribute.Values.front());
            }
        }
    }
    return {};
}

// The issuer's private key, which must be the one its certificate names.
std::unique_ptr<platform::TKey> IssuerKey(TclCertificate* AIssuer)
{
    const auto key = platform::AcquireCertificatePrivateKey(
        *RequireCertificate(AIssuer).Context(), platform::AcquireCompareKeyFlag | platform::AcquireCacheFlag);
    return key.Provider->GetUserKey(key.KeySpec);
}

// The certificate signed by ASigner (AIssuer's key, or for null the
// subject's own): the store's validity, its hash, the serial number asked
// for. A certificate authority carries its key identifier, and a
// certificate names its issuer's when the issuer has one, so that strict
// verifiers (RFC 5280) build the chain.
std::unique_ptr<TclCertificate> IssueCertificate(const TclCertificateStore& AStore, const TclCertificate* AIssuer,
                                                 const TBytes& ASubjectName, const TBytes& APublicKeyInfo,
                                                 std::vector<platform::TCertExtension> AExtensions, int ASerialNumber,
                                                 const platform::TKey& ASigner)
{
    // A request may ask for either itself; an extension appears once.
    const auto has = [&](const char* AOid) {
        return std::any_of(AExtensions.begin(), AExtensions.end(),
                           [&](const platform::TCertExtension& AExtension) { return AExtension.Oid == AOid; });
    };
    if (AStore.CertificateAuthority() && !has(platform::OidSubjectKeyIdentifier)) {
        AExtensions.push_back({platform::OidSubjectKeyIdentifier, false,
                               platform::EncodeSubjectKeyIdentifier(APublicKeyInfo)});
    }
    if (AIssuer != nullptr && !has(platform::OidAuthorityKeyIdentifier)) {
        if (auto authority = platform::EncodeAuthorityKeyIdentifier(*AIssuer->Context())) {
            AExtensions.push_back({platform::OidAuthorityKeyIdentifier, false, std::move(*authority)});
        }
    }
    platform::TCertToBeSigned info;
    info.SerialNumber = SerialNumberOf(ASerialNumber);
    info.Issuer = AIssuer != nullptr ? platform::SubjectNameDer(*AIssuer->Context()) : ASubjectName;
    info.Subject = ASubjectName;
    // ValidFrom and ValidTo are local times, each of its own date's offset.
    info.NotBeforeUnixMs = LocalToUnixMsOfThatDate(AStore.ValidFrom());
    info.NotAfterUnixMs = LocalToUnixMsOfThatDate(AStore.ValidTo());
    info.PublicKeyInfo = APublicKeyInfo;
    info.Extensions = std::move(AExtensions);
    const TBytes encoded = platform::SignAndEncodeCertificate(info, ASigner, AStore.HashAlgorithm());
    return std::make_unique<TclCertificate>(encoded.data(), static_cast<int>(encoded.size()));
}

}  // namespace

std::unique_ptr<TclCertificate> TclCertificateStore::CreateSelfSigned(const std::string& ASubject, int ASerialNumber)
{
    const TBytes name = detail::GetEncodedName(ASubject);
    auto extensions = RecordsOf(detail::BuildExtensions(*this));
    const auto key = detail::AcquireKeyContext(*this);
    auto certificate =
        IssueCertificate(*this, nullptr, name, key->PublicKeyInfo(), std::move(extensions), ASerialNumber, *key);
    certificate->SetPrivateKey(FKeyName, FCSP, FKeyType);
    return certificate;
}

std::unique_ptr<TclCertificate> TclCertificateStore::CreateSigned(TclCertificate* AIssuer, const std::string& ASubject,
                                                                  int ASerialNumber)
{
    const TBytes name = detail::GetEncodedName(ASubject);
    auto extensions = RecordsOf(detail::BuildExtensions(*this));
    // The issuer's key first: an issuer that cannot sign makes no container.
    const auto issuerKey = IssuerKey(AIssuer);
    const auto key = detail::AcquireKeyContext(*this);
    auto certificate =
        IssueCertificate(*this, AIssuer, name, key->PublicKeyInfo(), std::move(extensions), ASerialNumber, *issuerKey);
    certificate->SetPrivateKey(FKeyName, FCSP, FKeyType);
    return certificate;
}

std::unique_ptr<TclCertificate> TclCertificateStore::SignCSR(TclCertificate* AIssuer, TStream& ARequest,
                                                             int ASerialNumber)
{
    const TBytes der = ReadArmouredOrDer(ARequest, CertificateRequestArmour, FMaxInputSize);
    const platform::TDecodedRequest request = platform::DecodeRequest(der);
    platform::VerifyRequestSignature(der);
    auto extensions = RecordsOf(detail::BuildExtensions(*this));
    if (extensions.empty()) {
        extensions = RequestedExtensions(request);
    }
    // The certificate certifies the key that signed the request; the key
    // stays with whoever made it.
    const auto issuerKey = IssuerKey(AIssuer);
    auto certificate = IssueCertificate(*this, AIssuer, request.Subject, request.PublicKeyInfo, std::move(extensions),
                                        ASerialNumber, *issuerKey);
    // A request made here: the certificate leads to its key.
    if (const auto container = platform::FindKeyContainer(request.PublicKeyInfo, platform::TStoreLocation::CurrentUser)) {
        certificate->SetPrivateKey(container->ContainerName, container->ProviderName, container->KeySpec);
    }
    return certificate;
}

std::unique_ptr<TclCertificate> TclCertificateStore::SignCSR(TclCertificate* AIssuer,
                                                             const std::filesystem::path& ARequestFile,
                                                             int ASerialNumber)
{
    return FromFile(ARequestFile, [&](TStream& AStream) { return SignCSR(AIssuer, AStream, ASerialNumber); });
}

}  // namespace keurvink
