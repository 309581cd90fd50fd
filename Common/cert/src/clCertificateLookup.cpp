// Lookup of loaded certificates, chain verification, and installation into
// platform stores.
#include "StoreSupport.h"
#include "keurvink/Strings.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CertChain.h"
#include "keurvink/platform/CertInfo.h"

namespace keurvink {

using detail::RequireCertificate;

namespace {

// The member pointer chooses the field to compare, so each lookup shares this loop. Case is
// ignored for ASCII letters, and the first match in list order wins when several certificates
// share a value. No match throws instead of giving null. The list keeps ownership: the pointer is
// good only until the certificate leaves it, at the latest on Close.
TclCertificate* FirstMatch(const TclCertificateList& AList, const std::string& AValue,
                           const std::string& (TclCertificate::*AField)() const)
{
    for (int i = 0; i < AList.Count(); ++i) {
        if (AsciiSameText((AList[i]->*AField)(), AValue)) {
            return AList[i];
        }
    }
    throw EclCryptError("The specified certificate not found", CertificateNotFoundCode);
}

std::uint32_t ChainFlagOf(TclRevocationFlags AFlags)
{
    switch (AFlags) {
    case TclRevocationFlags::rfNone: return 0;
    case TclRevocationFlags::rfCheckEndOnly: return platform::ChainRevocationCheckEndCert;
    case TclRevocationFlags::rfCheckAll: return platform::ChainRevocationCheckChain;
    case TclRevocationFlags::rfExcludeRoot: return platform::ChainRevocationCheckChainExcludeRoot;
    }
    // A value outside the enumeration counts as rfNone.
    return 0;
}

}  // namespace

TclCertificate* TclCertificateStore::CertificateByEmail(const std::string& AEmail)
{
    return FirstMatch(FList, AEmail, &TclCertificate::Email);
}

TclCertificate* TclCertificateStore::CertificateByIssuedTo(const std::string& AIssuedTo)
{
    return FirstMatch(FList, AIssuedTo, &TclCertificate::IssuedTo);
}

// A chain with errors does not throw for that reason: the errors come back as the status of the
// whole chain, 0 meaning none, and the caller must test it.
std::uint32_t TclCertificateStore::AddChainToStore(const platform::HCertStore& ATargetStore,
                                                   TclCertificate* ACertificate)
{
    const TclCertificate& certificate = RequireCertificate(ACertificate);
    platform::TChainParameters parameters;
    parameters.Location = PlatformLocation(FStoreLocation);
    // The store the certificate came from is searched too, so that intermediates kept beside it
    // can complete the chain.
    parameters.AdditionalStore = certificate.Context()->Store();
    parameters.Flags = ChainFlagOf(FCRLFlags);
    const platform::TCertChain chain = platform::GetCertificateChain(certificate.Context(), parameters);
    // From the root end down to the certificate itself.
    for (auto simple = chain.Chains.rbegin(); simple != chain.Chains.rend(); ++simple) {
        for (auto element = simple->Elements.rbegin(); element != simple->Elements.rend(); ++element) {
            // Added before the handler hears of it: a handler that throws ends the walk, and the
            // members added so far stay in the target store.
            ATargetStore->Add(*element->Certificate, platform::TAddDisposition::New);
            // The handler sees a certificate that lives only for its call.
            const auto member = std::make_unique<TclCertificate>(element->Certificate);
            NotifyCertificateVerified(member.get(), element->ErrorStatus, element->InfoStatus);
        }
    }
    return chain.ErrorStatus;
}

std::uint32_t TclCertificateStore::Verify(TclCertificate* ACertificate)
{
    RequireCertificate(ACertificate);
    // The chain's members are collected in a store that is dropped again.
    return AddChainToStore(platform::OpenMemoryStore(), ACertificate);
}

platform::HCertStore TclCertificateStore::TargetStore() const
{
    // An open handle wins. Otherwise the store is opened for this one call from name and location,
    // which Close leaves in place, so installing also works on a closed store.
    return FStoreHandle ? FStoreHandle : platform::OpenSystemStore(FStoreName, PlatformLocation(FStoreLocation));
}

void TclCertificateStore::Install(TclCertificate* ACertificate)
{
    const TclCertificate& certificate = RequireCertificate(ACertificate);
    // Only the platform store changes. The loaded list does not gain the certificate, so the
    // lookups above find it only after loading again.
    TargetStore()->Add(*certificate.Context(), platform::TAddDisposition::New);
}

void TclCertificateStore::Uninstall(TclCertificate* ACertificate)
{
    // The certificate's own context decides which store it is removed from, not TargetStore. The
    // object in the loaded list stays.
    platform::DeleteCertificateFromStore(*RequireCertificate(ACertificate).Context());
}

bool TclCertificateStore::IsInstalled(TclCertificate* ACertificate)
{
    const TclCertificate& certificate = RequireCertificate(ACertificate);
    const platform::TCertContext& context = *certificate.Context();
    // Issuer and serial number together identify a certificate, so a copy loaded from elsewhere is
    // recognised as well.
    return TargetStore()->FindByIssuerAndSerial(platform::IssuerNameDer(context),
                                                platform::SerialNumberDer(context)) != nullptr;
}

}  // namespace keurvink
