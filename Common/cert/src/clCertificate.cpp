#include "keurvink/cert/clCertificate.h"

#include <cstring>

#include "Guarded.h"
#include "keurvink/CryptData.h"
#include "keurvink/Strings.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"

namespace keurvink {

using detail::Guarded;
using detail::GuardedStep;

namespace {

constexpr const char* OidServerAuthentication = "1.3.6.1.5.5.7.3.1";
constexpr const char* OidClientAuthentication = "1.3.6.1.5.5.7.3.2";
constexpr const char* OidCodeSigning = "1.3.6.1.5.5.7.3.3";
constexpr const char* OidSecureEmail = "1.3.6.1.5.5.7.3.4";

// US-ASCII decoding of name and attribute bytes. Bytes from 0x80 are kept as
// they come, so a UTF-8 name stays readable.
std::string DecodeUsAscii(TByteSpan ABytes)
{
    return StringOfBytes(ABytes);
}

// A context time in UTC milliseconds, as a local date-time with the bias in
// force now; 0 when the time cannot be read.
TDateTime LocalDateTimeOf(const std::optional<std::int64_t>& AUnixMs)
{
    if (!AUnixMs) {
        return 0;
    }
    return UtcToLocalWithCurrentBias(UnixMsToDateTime(*AUnixMs));
}

}  // namespace

std::uint32_t KeySpecOf(TclCertificateKeyType AKeyType)
{
    return AKeyType == TclCertificateKeyType::ktSignature ? platform::KeySpecSignature : platform::KeySpecExchange;
}

TclCertificate::TclCertificate(const platform::PCertContext& ACertContext)
{
    Guarded("TclCertificate.Create: FCertContext := CertDuplicateCertificateContext(ACertContext)", [&] {
        if (!ACertContext) {
            throw Exception("Invalid certificate context");
        }
        FCertContext = ACertContext;
    });
    Guarded("TclCertificate.Create: GetCertInfo()", [&] { GetCertInfo(); });
}

TclCertificate::TclCertificate(const std::uint8_t* AEncoded, int ALength)
{
    FCertContext = platform::CreateCertificateContext(
        TByteSpan(AEncoded, AEncoded == nullptr || ALength < 0 ? 0 : static_cast<std::size_t>(ALength)));
    GetCertInfo();
}

TclCertificate::~TclCertificate() = default;

std::string TclCertificate::GetDecodedName(std::uint32_t AType, std::uint32_t AFlags) const
{
    const std::string name =
        Guarded("TclCertificate.GetDecodedName: len := CertGetNameString(FCertContext, AType, AFlags, nil, nil, 0)",
                [&] { return platform::GetNameString(*FCertContext, AType, AFlags); });
    // The platform's length counts the terminating zero: 0 or 1 is no name.
    if (name.size() + 1 <= 1) {
        return {};
    }
    return Guarded("TclCertificate.GetDecodedName: TclTranslator.GetString(p, 0, len, \"us-ascii\")",
                   [&] { return DecodeUsAscii(BytesOf(name)); });
}

std::string TclCertificate::GetEMailFromSubject() const
{
    if (!FCertContext) {
        throw Exception("Assertion failed: certificate context");
    }
    platform::TDecodedName name;
    try {
        name = platform::DecodeSubjectName(*FCertContext);
    } catch (const EclCryptError&) {
        // A name the platform cannot decode has no e-mail address.
        return {};
    }
    std::string result;
    auto at = [](const char* ALabel, std::size_t i) {
        return [ALabel, i] { return std::string("TclCertificate.GetEMailFromSubject: ") + ALabel + "; i=" + std::to_string(i); };
    };
    auto atIJ = [](const char* ALabel, std::size_t i, std::size_t j) {
        return [ALabel, i, j] {
            return std::string("TclCertificate.GetEMailFromSubject: ") + ALabel + "; i=" + std::to_string(i) +
                   "; j=" + std::to_string(j);
        };
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto& rdn = GuardedStep(at("pEntry := ", i), [&]() -> const auto& { return name.at(i); });
        for (std::size_t j = 0; j < rdn.size(); ++j) {
            const auto& attribute = GuardedStep(atIJ("pRDNAttr := ", i, j), [&]() -> const auto& { return rdn.at(j); });
            const bool isEmail = GuardedStep(atIJ("SameText", i, j),
                                             [&] { return AsciiSameText(attribute.Oid, platform::OidEmailAddress); });
            if (isEmail) {
                const TBytes copy = GuardedStep(atIJ("System.Move", i, j), [&] { return attribute.Value; });
                result = GuardedStep(atIJ("Result := ", i, j), [&] { return DecodeUsAscii(copy); });
                break;
            }
        }
        if (!result.empty()) {
            break;
        }
    }
    return result;
}

std::string TclCertificate::GetEMailFromAltSubject() const
{
    if (!FCertContext) {
        throw Exception("Assertion failed: certificate context");
    }
    const auto extension = platform::FindExtension(*FCertContext, platform::OidSubjectAltName);
    if (!extension) {
        return {};
    }
    try {
        for (const auto& entry : platform::DecodeAltName(*extension)) {
            if (entry.Choice == platform::AltNameRfc822) {
                return entry.Text;
            }
        }
    } catch (const EclCryptError&) {
        // An alternative name that does not decode gives no address.
    }
    return {};
}

void TclCertificate::GetCertInfo()
{
    FIssuedTo = Guarded("TclCertificate.GetCertInfo: IssuedTo",
                        [&] { return GetDecodedName(platform::NameTypeSimpleDisplay, 0); });
    FIssuedBy = Guarded("TclCertificate.GetCertInfo: IssuedBy",
                        [&] { return GetDecodedName(platform::NameTypeSimpleDisplay, platform::NameIssuerFlag); });
    FEmail = Guarded("TclCertificate.GetCertInfo: FEmail := GetEMailFromSubject()", [&] { return GetEMailFromSubject(); });
    if (FEmail.empty()) {
        FEmail = Guarded("TclCertificate.GetCertInfo: FEmail := GetEMailFromAltSubject()",
                         [&] { return GetEMailFromAltSubject(); });
    }

    Guarded("TclCertificate.GetCertInfo: SerialNumber, ValidFrom, ValidTo", [&] {
        // The platform holds the serial least significant byte first; the
        // text lists the bytes from the last to the first.
        const TBytes serial = platform::SerialNumberLsbFirst(*FCertContext);
        const TBytes inCertificateOrder(serial.rbegin(), serial.rend());
        FSerialNumber = HexOf(inCertificateOrder);
        FValidFrom = LocalDateTimeOf(platform::NotBeforeUnixMs(*FCertContext));
        FValidTo = LocalDateTimeOf(platform::NotAfterUnixMs(*FCertContext));
    });

    const long version = Guarded("TclCertificate.GetCertInfo: FriendlyName, Usage, Version", [&] {
        if (const auto name = FCertContext->GetProperty(platform::PropFriendlyName); name && !name->empty()) {
            FFriendlyName = TclCryptData(*name).ToWideString();
        } else {
            FFriendlyName.clear();
        }
        FUsage.clear();
        for (const auto& oid : ReadUsage()) {
            FUsage += oid + ",";
        }
        if (!FUsage.empty()) {
            FUsage.pop_back();
        }
        return platform::CertificateVersion(*FCertContext);
    });
    switch (version) {
    case 0: FVersion = TclCertificateVersion::cvVersion1; break;
    case 1: FVersion = TclCertificateVersion::cvVersion2; break;
    case 2: FVersion = TclCertificateVersion::cvVersion3; break;
    default: break;  // an unknown version leaves cvVersion1
    }

    Guarded("TclCertificate.GetCertInfo: SigAlgorith, PublicKeyAlgorith", [&] {
        FSignatureAlgorithm = platform::SignatureAlgorithmOid(*FCertContext);
        FPublicKeyAlgorithm = platform::PublicKeyAlgorithmOid(*FCertContext);
        FSignatureAlgorithmName = platform::FindOidName(FSignatureAlgorithm);
        if (FSignatureAlgorithmName.empty()) {
            FSignatureAlgorithmName = FSignatureAlgorithm;
        }
        FPublicKeyAlgorithmName = platform::FindOidName(FPublicKeyAlgorithm);
        if (FPublicKeyAlgorithmName.empty()) {
            FPublicKeyAlgorithmName = FPublicKeyAlgorithm;
        }
    });

    Guarded("TclCertificate.GetCertInfo: Subject, PrivateKey", [&] {
        FSubject = DecodeUsAscii(BytesOf(
            platform::SubjectNameToString(*FCertContext, platform::NameStrX500 | platform::NameStrNoPlusFlag)));
        const auto keyProvInfo = platform::GetKeyProvInfo(*FCertContext);
        FPrivateKey = keyProvInfo ? keyProvInfo->ContainerName : std::string();
    });
}

std::vector<std::string> TclCertificate::ReadUsage()
{
    // Most certificates have no usage list (every use permitted): not an
    // error to raise and catch for each.
    auto oids = platform::FindEnhancedKeyUsage(*FCertContext, 0);
    // An empty list is a restriction to nothing, not the absence of one.
    FNoUsage = oids && oids->empty();
    return oids ? std::move(*oids) : std::vector<std::string>{};
}

bool TclCertificate::HasUsage(const char* AOid) const
{
    return !FNoUsage && (FUsage.empty() || FUsage.find(AOid) != std::string::npos);
}

bool TclCertificate::IsServerAuthentication() const
{
    return HasUsage(OidServerAuthentication);
}

bool TclCertificate::IsClientAuthentication() const
{
    return HasUsage(OidClientAuthentication);
}

bool TclCertificate::IsCodeSigning() const
{
    return HasUsage(OidCodeSigning);
}

bool TclCertificate::IsSecureEmail() const
{
    return HasUsage(OidSecureEmail);
}

TclCertificateList::TclCertificateList(bool AOwnsObjects) : FOwnsObjects(AOwnsObjects) {}

TclCertificateList::~TclCertificateList()
{
    Clear();
}

void TclCertificateList::Add(TclCertificate* ACertificate)
{
    if (FOwnsObjects) {
        throw EListError("An owning certificate list takes certificates only with their ownership");
    }
    FList.push_back({ACertificate, nullptr});
}

TclCertificate* TclCertificateList::Add(std::unique_ptr<TclCertificate> ACertificate)
{
    TclCertificate* certificate = ACertificate.get();
    FList.push_back({certificate, std::move(ACertificate)});
    return certificate;
}

TclCertificate* TclCertificateList::AddFrom(const TclCertificate& ACertificate)
{
    return Add(std::make_unique<TclCertificate>(ACertificate.Context()));
}

void TclCertificateList::Delete(int AIndex)
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EListError::IndexOutOfBounds(AIndex);
    }
    FList.erase(FList.begin() + AIndex);
}

void TclCertificateList::Remove(const TclCertificate* ACertificate)
{
    Delete(IndexOf(ACertificate));
}

void TclCertificateList::Clear()
{
    FList.clear();
}

TclCertificate* TclCertificateList::GetItem(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EListError::IndexOutOfBounds(AIndex);
    }
    return FList[static_cast<std::size_t>(AIndex)].Ref;
}

int TclCertificateList::IndexOf(const TclCertificate* ACertificate) const
{
    for (std::size_t i = 0; i < FList.size(); ++i) {
        if (FList[i].Ref == ACertificate) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace keurvink
