// The test step: the chosen certificate, read afresh from the personal
// store (or the collective certificate taken again), signs a dummy
// Digipoort request in memory.
#include <QPushButton>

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
    FGeldigeCertificaten = std::make_unique<TGeldigeCertificaten>(FNow);
    FGeldigeCertificaten->SetOphaalUitvoering(OphaalUitvoering(TestresultaatMemo));
    // Raises nothing: every error is an outcome with its own memo text.
    const TTestresultaat resultaat = TestCertificaat(
        *FGeldigeCertificaten, FPKI_Verzamelcertificaat, FPKI_UitgegevenDoor, FPKI_Serienummer,
        [this](TObject* Sender, TclCertificate*& ACertificate, TclCertificateList* AExtraCerts, bool& Handled) {
            SoapMessageGetCertificate(Sender, ACertificate, AExtraCerts, Handled);
        });
    // The finder, its store and every certificate go after every outcome.
    FGeldigeCertificaten.reset();
    TestresultaatMemo->AddLine(ToQt(resultaat.Regel));
    FClient->SetColor(resultaat.Uitkomst == TTestUitkomst::Gelukt ? kleur::Gelukt : kleur::Fout);
    ResultaatDoorgevenButton->setEnabled(true);
    ResultaatDoorgevenButton->setFocus();
}

void TKeurvinkMainForm::SoapMessageGetCertificate(TObject*, TclCertificate*& ACertificate, TclCertificateList*, bool&)
{
    ACertificate = FGeldigeCertificaten->GetItems(FGeldigeCertificaten->TeGebruikenCertificaat());
}

}  // namespace keurvink
