// The search step: run the choice dialog and keep copies of the chosen
// certificate's fields.
#include <QPushButton>
#include <memory>

#include "DigipoortInstellingen.h"
#include "KeurvinkMainForm.h"
#include "Memo.h"
#include "QtText.h"
#include "WindowColours.h"
#include "keurvink/program/ProgramSettings.h"

namespace keurvink {

bool TKeurvinkMainForm::HaalDigipoortInstellingenOp(std::string& AFoutmelding)
{
    AFoutmelding.clear();
    // Released on every way out, which releases the finder and its store.
    const auto dialog = std::make_unique<TFormDigipoortInstellingen>(this, FNow);
    const bool result = dialog->Init("", "", AFoutmelding);
    if (result && dialog->exec() == QDialog::Accepted) {
        if (const TclCertificate* certificate = dialog->TeGebruikenCertificaat()) {
            FPKI_UitgegevenAan = certificate->IssuedTo();
            FPKI_UitgegevenDoor = certificate->IssuedBy();
            FPKI_Serienummer = certificate->SerialNumber();
            FPKI_GeldigTot = certificate->ValidTo();
        } else {
            FPKI_UitgegevenAan.clear();
            FPKI_UitgegevenDoor.clear();
            FPKI_Serienummer.clear();
            FPKI_GeldigTot = 0;
        }
    }
    // Closed any other way: the fields keep what an earlier search chose.
    return result;
}

QString TKeurvinkMainForm::HelpdeskRegel() const
{
    const auto address = HelpdeskMailAddress();
    return QStringLiteral("Mail de helpdesk hierover: ") +
           ToQt(address ? *address : OntbrekendeInstelling("HelpdeskMailAddress"));
}

void TKeurvinkMainForm::ZoekCertificaatButtonClick()
{
    ZoekresultaatMemo->ClearLines();
    std::string foutmelding;
    if (!HaalDigipoortInstellingenOp(foutmelding)) {
        ZoekresultaatMemo->AddLine(QStringLiteral("Er gaat iets fout bij het ophalen van de digipoortinstellingen!"));
        ZoekresultaatMemo->AddLine(ToQt(foutmelding));
        ZoekresultaatMemo->AddLine(HelpdeskRegel());
        FClient->SetColor(kleur::Fout);
        ResultaatDoorgevenButton->setEnabled(true);
        ResultaatDoorgevenButton->setFocus();
    } else if (!FPKI_UitgegevenDoor.empty()) {
        ZoekresultaatMemo->AddLine(QStringLiteral("Certificaat gevonden:"));
        ZoekresultaatMemo->AddLine(QStringLiteral("  Uitgegeven door: ") + ToQt(FPKI_UitgegevenDoor));
        ZoekresultaatMemo->AddLine(QStringLiteral("  Geldig tot: ") + ToQt(FormatDateTime("dd-mm-yyyy", FPKI_GeldigTot)));
        TestCertificaatButton->setEnabled(true);
        TestCertificaatButton->setFocus();
    } else {
        ZoekresultaatMemo->AddLine(QStringLiteral("GEEN certificaat gevonden of geselecteerd!"));
        ZoekresultaatMemo->AddLine(HelpdeskRegel());
        FClient->SetColor(kleur::Fout);
        ResultaatDoorgevenButton->setEnabled(true);
        ResultaatDoorgevenButton->setFocus();
    }
}

}  // namespace keurvink
