// The search step: run the choice dialog (on the personal store, or on the
// collective certificate when the menu says so) and keep copies of the
// chosen certificate's fields.
#include <QAction>
#include <QPushButton>
#include <memory>

#include "DigipoortInstellingen.h"
#include "KeurvinkMainForm.h"
#include "Memo.h"
#include "WindowColours.h"
#include "keurvink/program/Zoekresultaat.h"

namespace keurvink {

bool TKeurvinkMainForm::HaalDigipoortInstellingenOp(std::string& AFoutmelding)
{
    AFoutmelding.clear();
    // Released on every way out, which releases the finder and its store.
    const auto dialog = std::make_unique<TFormDigipoortInstellingen>(this, FNow);
    const bool verzamelcertificaat = mniVerzamelcertificaatGebruiken->isChecked();
    dialog->SetVerzamelcertificaatGebruiken(verzamelcertificaat);
    dialog->SetOphaalUitvoering(OphaalUitvoering(ZoekresultaatMemo));
    const bool result = dialog->Init("", "", AFoutmelding);
    if (result && dialog->exec() == QDialog::Accepted) {
        if (const TclCertificate* certificate = dialog->TeGebruikenCertificaat()) {
            FPKI_UitgegevenAan = certificate->IssuedTo();
            FPKI_UitgegevenDoor = certificate->IssuedBy();
            FPKI_Serienummer = certificate->SerialNumber();
            FPKI_GeldigTot = certificate->ValidTo();
            FGekozenUitMeerdere = dialog->GeldigeCertificaten()->Count() > 1;
            FPKI_Verzamelcertificaat = verzamelcertificaat;
        } else {
            FPKI_UitgegevenAan.clear();
            FPKI_UitgegevenDoor.clear();
            FPKI_Serienummer.clear();
            FPKI_GeldigTot = 0;
            FGekozenUitMeerdere = false;
            FPKI_Verzamelcertificaat = false;
        }
    }
    // Closed any other way: the fields keep what an earlier search chose.
    return result;
}

void TKeurvinkMainForm::ZoekCertificaatButtonClick()
{
    ZoekresultaatMemo->ClearLines();
    std::string foutmelding;
    if (!HaalDigipoortInstellingenOp(foutmelding)) {
        ZoekresultaatMemo->AddLines(ZoekFoutRegels(foutmelding));
        FClient->SetColor(kleur::Fout);
        ResultaatDoorgevenButton->setEnabled(true);
        ResultaatDoorgevenButton->setFocus();
    } else if (!FPKI_UitgegevenDoor.empty()) {
        // After a choice among several, the memo (and so the report) names
        // the one chosen.
        ZoekresultaatMemo->AddLines(CertificaatGevondenRegels(FPKI_UitgegevenDoor, FPKI_GeldigTot,
                                                              FGekozenUitMeerdere ? FPKI_UitgegevenAan : "",
                                                              FGekozenUitMeerdere ? FPKI_Serienummer : ""));
        TestCertificaatButton->setEnabled(true);
        TestCertificaatButton->setFocus();
    } else {
        ZoekresultaatMemo->AddLines(GeenCertificaatRegels());
        FClient->SetColor(kleur::Fout);
        ResultaatDoorgevenButton->setEnabled(true);
        ResultaatDoorgevenButton->setFocus();
    }
}

}  // namespace keurvink
