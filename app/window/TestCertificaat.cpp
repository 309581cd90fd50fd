// The test step: the chosen certificate, read afresh from the personal
// store (or the collective certificate taken again), is checked as
// Digipoort will judge it and signs the Digipoort test message in memory.
#include <QPushButton>

#include "KeuringDetails.h"
#include "KeurvinkMainForm.h"
#include "Memo.h"
#include "QtText.h"
#include "WindowColours.h"
#include "keurvink/program/Certificaattest.h"
#include "keurvink/program/GeldigeCertificaten.h"

namespace keurvink {

void TKeurvinkMainForm::TestCertificaatButtonClick()
{
    TestresultaatMemo->ClearLines();
    FLaatsteKeuring.reset();
    KeuringDetailsButton->setEnabled(false);
    FGeldigeCertificaten = std::make_unique<TGeldigeCertificaten>(FNow);
    FGeldigeCertificaten->SetOphaalUitvoering(OphaalUitvoering(TestresultaatMemo));
    TTestopties opties;
    opties.Nu = FNow;
    // Raises nothing: every error is an outcome with its own memo text.
    const TTestresultaat resultaat = TestCertificaat(
        *FGeldigeCertificaten, FPKI_Verzamelcertificaat, FPKI_UitgegevenDoor, FPKI_Serienummer,
        [this](TObject* Sender, TclCertificate*& ACertificate, TclCertificateList* AExtraCerts, bool& Handled) {
            SoapMessageGetCertificate(Sender, ACertificate, AExtraCerts, Handled);
        },
        opties);
    // The finder, its store and every certificate go after every outcome.
    FGeldigeCertificaten.reset();
    TestresultaatMemo->AddLine(ToQt(resultaat.Regel));
    // One line for each warning and error, saying what to do.
    for (const TKeurresultaat& melding : resultaat.Meldingen()) {
        TestresultaatMemo->AddLine(ToQt(KeurRegel(melding)), melding.Oordeel == TKeuroordeel::Error
                                                                  ? kleur::KeurFout
                                                                  : kleur::KeurWaarschuwing);
    }
    FLaatsteKeuring = resultaat.Keuring;
    KeuringDetailsButton->setEnabled(FLaatsteKeuring.has_value());
    FClient->SetColor(resultaat.Uitkomst == TTestUitkomst::Gelukt ? kleur::Gelukt : kleur::Fout);
    ResultaatDoorgevenButton->setEnabled(true);
    ResultaatDoorgevenButton->setFocus();
}

void TKeurvinkMainForm::KeuringDetailsButtonClick()
{
    if (FLaatsteKeuring) {
        TFormKeuringDetails details(this, *FLaatsteKeuring);
        details.exec();
    }
}

void TKeurvinkMainForm::SoapMessageGetCertificate(TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&)
{
    ACertificate = FGeldigeCertificaten->GetItems(FGeldigeCertificaten->TeGebruikenCertificaat());
}

}  // namespace keurvink
