#include "keurvink/program/GeldigeCertificaten.h"

#include <utility>

#include "keurvink/Exception.h"

namespace keurvink {
namespace {

// The finder's own messages begin with a blank and have two blanks after
// "Init"; helpdesk staff recognise them in the users' reports.
const std::string InitPrefix = " TGeldigeCertificaten.Init  ";

[[noreturn]] void RaiseWrapped(const std::string& AStep, const std::exception& ACaught)
{
    throw Exception(InitPrefix + AStep + "\r\n" + ErrorMessage(ACaught));
}

}  // namespace

bool IsGeldigOp(const TclCertificate& ACertificate, TDateTime ANow)
{
    return ACertificate.ValidFrom() <= ANow && ANow <= ACertificate.ValidTo();
}

TGeldigeCertificaten::TGeldigeCertificaten(NowFunction ANow) : FNow(std::move(ANow)) {}

TGeldigeCertificaten::~TGeldigeCertificaten()
{
    FGeldigeCertificaten.reset();
    if (FCertStore) {
        FCertStore->Close();
        FCertStore.reset();
    }
}

void TGeldigeCertificaten::Init(bool AVerzamelcertificaatGebruiken, const std::string& AUitgegevenDoor,
                                const std::string& ASerienummer)
{
    FVerzamelcertificaatGebruiken = AVerzamelcertificaatGebruiken;
    FTeGebruikenCertificaat = -1;
    FGeldigeCertificaten = std::make_unique<TclCertificateList>(false);
    try {
        FCertStore = std::make_unique<TclCertificateStore>();
    } catch (const std::exception&) {
        // The underlying message is dropped: the step alone names the fault.
        throw Exception(InitPrefix + "fout bij TclCertificateStore.Create");
    }
    if (FVerzamelcertificaatGebruiken) {
        // Its errors reach the caller as they are.
        GebruikVerzamelcertificaat();
        return;
    }
    try {
        FCertStore->Open("MY");
    } catch (const std::exception& error) {
        RaiseWrapped("fout bij FCertStore.Open(MY)", error);
    }
    try {
        ZoekGeldigeCertificaten(AUitgegevenDoor, ASerienummer);
    } catch (const std::exception& error) {
        RaiseWrapped("fout bij raadplegen van de certificate-Store", error);
    }
}

void TGeldigeCertificaten::ZoekGeldigeCertificaten(const std::string& AUitgegevenDoor, const std::string& ASerienummer)
{
    const TDateTime now = FNow();
    TclCertificateList& items = FCertStore->Items();
    for (int i = 0; i < items.Count(); ++i) {
        TclCertificate* certificate = items[i];
        // Only the validity period counts: issuer, key usage, the presence of
        // a private key and the chain are for the signing step to find out.
        if (!IsGeldigOp(*certificate, now)) {
            continue;
        }
        FGeldigeCertificaten->Add(certificate);
        if (certificate->IssuedBy() == AUitgegevenDoor && certificate->SerialNumber() == ASerienummer) {
            // A later match overrides an earlier one.
            FTeGebruikenCertificaat = FGeldigeCertificaten->Count() - 1;
        }
    }
}

int TGeldigeCertificaten::Count() const
{
    if (!FGeldigeCertificaten) {
        throw Exception("TGeldigeCertificaten is nog niet geinitialiseerd (Count).");
    }
    return FGeldigeCertificaten->Count();
}

TclCertificate* TGeldigeCertificaten::GetItems(int AIndex) const
{
    if (!FGeldigeCertificaten) {
        throw Exception("TGeldigeCertificaten is nog niet geinitialiseerd (GetItems).");
    }
    return FGeldigeCertificaten->GetItem(AIndex);
}

void TGeldigeCertificaten::SetTeGebruikenCertificaat(int AValue)
{
    if (AValue != -1 && (AValue < 0 || AValue >= Count())) {
        throw EListError::IndexOutOfBounds(AValue);
    }
    FTeGebruikenCertificaat = AValue;
}

}  // namespace keurvink
