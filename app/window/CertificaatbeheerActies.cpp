// The certificate manager's actions: importing (certificates and
// revocation lists), exporting, removing and the details. Each asks its questions in modal dialogs, lets the program's
// certificate modules do the work, and shows every error in a message box;
// a failed action leaves the stores as they were.
#include <algorithm>

#include <QCheckBox>
#include <QTreeWidget>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include "Certificaatbeheer.h"
#include "CertificaatDetails.h"
#include "QtText.h"
#include "WachtwoordDialoog.h"
#include "keurvink/program/Gebruikersmelding.h"
#include "keurvink/program/CertificaatGegevens.h"
#include "keurvink/program/CertificaatSleutel.h"
#include "keurvink/program/CertificaatStores.h"

namespace keurvink {
namespace {

// Carries out the window's commands on certificates and revocation lists and reports how they
// ended. An import runs from file choice through reading, planning and installing to a result box,
// and then shows the place it touched. An export runs from the choice of file and form, with a
// password for PKCS #12, to a closing message. A removal asks first and reloads the view
// afterwards, after a failure too. The commands work on FStore, and a chosen certificate is
// borrowed from it, so its pointer is used only until the view is reloaded.
constexpr auto Locatie = TclCertificateStoreLocation::slCurrentUser;

// One form the export dialog offers. The filter text doubles as the key: the dialog hands back
// only that text, and suffix and form are found again by comparing it, so the texts must differ
// from each other.
struct TExportfilter {
    const char* Filter;
    const char* Achtervoegsel;
    TExportvorm Vorm;
};
// The order matters: KiesExportbestand takes entry 0 for a certificate with an exportable key and
// entry 1 for other certificates. An entry put before these two would change the proposed form.
const TExportfilter Exportfilters[] = {
    {"PKCS #12 met privésleutel (*.pfx *.p12)", "pfx", TExportvorm::Pkcs12},
    {"DER-gecodeerd X.509 (*.cer *.der)", "cer", TExportvorm::Der},
    {"Base64-gecodeerd X.509, PEM (*.pem *.crt)", "pem", TExportvorm::Pem},
};

// A file name made of the name the certificate is issued to.
QString Bestandsnaam(const TclCertificate& ACertificate, const char* AAchtervoegsel)
{
    // Trimming comes first, so that a name of only spaces ends up empty and gets the fallback name
    // below.
    QString name = ToQt(ACertificate.IssuedTo()).trimmed();
    for (QChar& c : name) {
        // A slash or backslash in the name would be read as a folder by the file dialog or the
        // file system, so "A/B" becomes "A_B". Control characters go the same way.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control) {
            c = QLatin1Char('_');
        }
    }
    // "De Vink B.V." gives "De Vink B.V.pfx", not two dots before the suffix.
    while (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' '))) {
        name.chop(1);
    }
    // A name of only dots, "...", has been chopped to nothing here and gives "certificaat.pfx". A
    // leading dot would hide the file on Unix, so ".abc" becomes "certificaat.abc.pfx".
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) {
        name.prepend(QStringLiteral("certificaat"));
    }
    return name + QLatin1Char('.') + QLatin1String(AAchtervoegsel);
}

QString Naam(const TclCertificate& ACertificate)
{
    return ToQt(Beschrijving(ACertificate));
}

QString StoreTekst(const std::string& AStore)
{
    return ToQt(StoreWeergavenaam(AStore));
}

// The file's name as the file system spells it, whatever its characters.
std::filesystem::path Pad(const QString& AFileName)
{
    // Messages that show such a path turn it back into text with QFile::decodeName, the inverse of
    // the encoding used here.
    return std::filesystem::path(QFile::encodeName(AFileName).toStdString());
}

// An answer for Bevestigd: its text, in which & marks the shortcut key, the object name by which
// the button can be found, and the role that lets the platform decide its place in the row.
struct TKnop {
    QString Tekst;
    const char* Naam;
    QMessageBox::ButtonRole Rol;
};

// Asks with the two answers: the one that changes nothing is the default
// and the answer of Escape and the close box. True for the other.
bool Bevestigd(QMessageBox& ABox, const TKnop& ADoen, const TKnop& ALaten)
{
    // Both buttons must be in the box before one can be made its default or escape button. The
    // callers create the box without standard buttons, so these two are the only answers.
    QPushButton* doen = ABox.addButton(ADoen.Tekst, ADoen.Rol);
    doen->setObjectName(QLatin1String(ADoen.Naam));
    QPushButton* laten = ABox.addButton(ALaten.Tekst, ALaten.Rol);
    laten->setObjectName(QLatin1String(ALaten.Naam));
    ABox.setDefaultButton(laten);
    ABox.setEscapeButton(laten);
    ABox.exec();
    // Only a click on the first button counts as consent; whatever else closes the box gives
    // false.
    return ABox.clickedButton() == doen;
}

}  // namespace

void TFormCertificaatbeheer::ToonFout(const QString& AWat, const std::exception& AError)
{
    // AWat says which action failed and stands as the main text; the reason, worded for the user
    // by Gebruikersmelding, goes below it as informative text.
    QMessageBox box(QMessageBox::Critical, windowTitle(), AWat, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("FoutMelding"));
    box.setInformativeText(ToQt(Gebruikersmelding(AError)));
    box.exec();
}

void TFormCertificaatbeheer::ToonMelding(const QString& ATekst)
{
    QMessageBox box(QMessageBox::Information, windowTitle(), ATekst, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("Melding"));
    box.exec();
}

// Returns only the path. The filter the user picked is not passed on, so it narrows what the
// dialog lists and has no say in how the file is read.
std::optional<std::string> TFormCertificaatbeheer::KiesImportbestand()
{
    QFileDialog dialog(this, QStringLiteral("Certificaat of intrekkingslijst importeren"));
    dialog.setObjectName(QStringLiteral("ImportBestandDialoog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {QStringLiteral("Certificaten en intrekkingslijsten (*.pfx *.p12 *.cer *.crt *.der *.pem *.p7b *.p7c *.crl)"),
         QStringLiteral("PKCS #12 met privésleutel (*.pfx *.p12)"),
         QStringLiteral("X.509-certificaat (*.cer *.crt *.der *.pem)"),
         QStringLiteral("PKCS #7-certificaten (*.p7b *.p7c)"), QStringLiteral("Intrekkingslijst, CRL (*.crl *.pem)"),
         QStringLiteral("Alle bestanden (*)")});
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    // The test for an empty selection guards the first() below, which may not be called on an
    // empty list.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return Pad(dialog.selectedFiles().first()).string();
}

// Serves as the callback that ImporterenClick gives to LeesBestand. An empty optional means the
// user cancelled, which differs from an accepted password that happens to be empty.
std::optional<TWachtwoord> TFormCertificaatbeheer::VraagImportwachtwoord(const std::filesystem::path& AFileName)
{
    TWachtwoordDialoog dialog(this, TWachtwoordDialoog::TDoel::Openen,
                              QStringLiteral("Het bestand \"%1\" is met een wachtwoord beveiligd. "
                                             "Typ het wachtwoord dat u bij het bestand hebt gekregen.")
                                  .arg(QFile::decodeName(AFileName.filename().c_str())));
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.NeemWachtwoord();
}

bool TFormCertificaatbeheer::VertrouwRoot(const TclCertificate& ARoot)
{
    // The empty button set matters: a standard button would appear next to the two that Bevestigd
    // adds.
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    QStringLiteral("Wilt u het basiscertificaat \"%1\" vertrouwen?").arg(ToQt(ARoot.IssuedTo())), {},
                    this);
    box.setObjectName(QStringLiteral("RootBevestiging"));
    box.setInformativeText(
        QStringLiteral("Alles wat deze certificeringsinstantie ondertekent, geldt dan als vertrouwd. "
                       "Installeer het alleen als de vingerafdruk hieronder gelijk is aan de vingerafdruk die de "
                       "uitgever bekendmaakt.\n\nVingerafdruk (SHA-256):\n%1\n\nVingerafdruk (SHA-1):\n%2")
            .arg(ToQt(Sha256Vingerafdruk(ARoot)), ToQt(Sha1Vingerafdruk(ARoot))));
    // Passed to Plan as the callback that decides about a root; only the Yes button gives true, so
    // Enter on the default button and Escape both leave the root untrusted.
    return Bevestigd(box, {QStringLiteral("&Ja, vertrouwen"), "JaKnop", QMessageBox::YesRole},
                     {QStringLiteral("&Nee"), "NeeKnop", QMessageBox::NoRole});
}

// Builds one report from the plan and the results of the lists. It reads the certificates through
// the placements, so the import object that holds them must still exist.
void TFormCertificaatbeheer::ToonImportresultaat(const std::vector<TPlaatsing>& APlan,
                                                 const std::vector<platform::TCrlImportResult>& ALijsten)
{
    QStringList lines;
    for (const auto& placement : APlan) {
        const QString name = ToQt(placement.Certificaat->IssuedTo());
        switch (placement.Uitkomst) {
        case TPlaatsing::TUitkomst::Plaatsen: {
            // The values go into one arg call, which fills all places in a single pass. With
            // chained calls, a certificate name containing "%3" would itself be filled in by the
            // next value.
            lines << QStringLiteral("Geïmporteerd in %1: %2%3")
                         .arg(StoreTekst(placement.Store), name,
                              placement.MetSleutel ? QStringLiteral(", met privésleutel") : QString());
            // The warning is limited to MY. A certificate placed there without its key yields two
            // lines, while the same certificate in CA yields only the first.
            if (placement.Store == "MY" && !placement.MetSleutel) {
                lines << QStringLiteral("Let op: bij %1 is geen privésleutel; ondertekenen kan er niet mee.").arg(name);
            }
            break;
        }
        case TPlaatsing::TUitkomst::StaatAlInStore:
            lines << QStringLiteral("Stond al in %1: %2").arg(StoreTekst(placement.Store), name);
            break;
        case TPlaatsing::TUitkomst::RootNietVertrouwd:
            lines << QStringLiteral("Niet geïmporteerd: %1, een basiscertificaat dat u niet hebt vertrouwd").arg(name);
            break;
        }
    }
    for (const auto& result : ALijsten) {
        lines << ToQt(LijstUitkomst(result));
    }
    // The headline speaks of success as soon as one certificate or one list was placed. A file
    // whose only certificate was already in the store gives "Er is niets geïmporteerd.", with the
    // line below it telling why.
    const bool any = std::any_of(APlan.begin(), APlan.end(),
                                 [](const TPlaatsing& APlaatsing) {
                                     return APlaatsing.Uitkomst == TPlaatsing::TUitkomst::Plaatsen;
                                 }) ||
                     std::any_of(ALijsten.begin(), ALijsten.end(), IsLijstGeplaatst);
    QMessageBox box(QMessageBox::Information, windowTitle(),
                    any ? QStringLiteral("Het importeren is gelukt.") : QStringLiteral("Er is niets geïmporteerd."),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("Importresultaat"));
    box.setInformativeText(lines.join(QStringLiteral("\n\n")));
    box.exec();
}

void TFormCertificaatbeheer::ImporterenClick()
{
    // Cancelling here ends the action before an import object exists, so the view is not reloaded
    // either.
    const std::optional<std::string> fileName = KiesImportbestand();
    if (!fileName) {
        return;
    }
    // Lives until the result is shown: its certificates are those of the plan.
    TCertificaatImport import(Locatie);
    std::vector<TPlaatsing> plan;
    try {
        // The password question goes along as a callback, so the reader decides when to ask it. A
        // result of false ends the action silently, unlike an exception, which reaches the error
        // box.
        if (!import.LeesBestand(*fileName, [&] { return VraagImportwachtwoord(*fileName); })) {
            return;
        }
        // Finding neither certificates nor lists is treated as an error, so the user gets a reason
        // instead of an empty result box. A file with only a revocation list passes.
        if (import.Certificaten().Count() == 0 && import.Lijsten().empty()) {
            throw Exception("Het bestand bevat geen certificaten en geen intrekkingslijsten.");
        }
        // Planning comes before Installeer because the questions about roots are asked during it.
        // The plan is kept outside the try block, since the result box and the choice of view
        // below still need it.
        plan = import.Plan([this](const TclCertificate& ARoot) { return VertrouwRoot(ARoot); });
        import.Installeer();
    } catch (const std::exception& error) {
        ToonFout(QStringLiteral("Het bestand kan niet worden geïmporteerd; er is niets veranderd."), error);
        return;
    }
    ToonImportresultaat(plan, import.LijstPlan());
    // Show where the first certificate went, chosen in its store; or the
    // revocation lists, when that is what the file held.
    const auto first = std::find_if(plan.begin(), plan.end(), [](const TPlaatsing& APlaatsing) {
        // Placements that were already in the store or were refused are skipped. If the first of
        // three was already present and the second was placed, the view goes to the second.
        return APlaatsing.Uitkomst == TPlaatsing::TUitkomst::Plaatsen;
    });
    if (first != plan.end()) {
        // The store must be shown before Kies, which looks for the hash in the shown store only.
        KiesStore(first->Store);
        Kies(first->Certificaat->Context()->Sha1());
    } else if (!import.Lijsten().empty()) {
        // Reached when no certificate was placed but the file held lists, even if none of those
        // lists was placed.
        KiesIntrekkingslijsten();
    } else {
        Vernieuwen();
    }
}

// Asks for the target file and the form in one dialog. An empty optional means the user cancelled.
std::optional<TFormCertificaatbeheer::TExportkeuze> TFormCertificaatbeheer::KiesExportbestand(
    const TclCertificate& ACertificate)
{
    QFileDialog dialog(this, QStringLiteral("Certificaat exporteren"));
    dialog.setObjectName(QStringLiteral("ExportBestandDialoog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const auto& filter : Exportfilters) {
        filters << QString::fromUtf8(filter.Filter);
    }
    dialog.setNameFilters(filters);
    // A certificate whose key may go along is usually exported to move
    // it, key and all, to another computer.
    const TExportfilter& first = Exportfilters[SleutelVan(ACertificate) == TSleutel::Exporteerbaar ? 0 : 1];
    // The filter is selected before the signal is connected below, so the matching default suffix
    // is set by hand here.
    dialog.selectNameFilter(QString::fromUtf8(first.Filter));
    dialog.setDefaultSuffix(QLatin1String(first.Achtervoegsel));
    dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog.selectFile(Bestandsnaam(ACertificate, first.Achtervoegsel));
    // Keeps the suffix in step when the user switches filter, so a name typed without one gets
    // that of the new form: "sleutel" becomes "sleutel.pem" after choosing PEM. The dialog is also
    // the context object, which ends the connection together with it.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& AFilter) {
        for (const auto& filter : Exportfilters) {
            if (AFilter == QString::fromUtf8(filter.Filter)) {
                dialog.setDefaultSuffix(QLatin1String(filter.Achtervoegsel));
            }
        }
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    // The proposed form is the starting value and stays if no filter text matches below. The form
    // follows the selected filter and not the suffix in the file name.
    TExportkeuze choice{Pad(dialog.selectedFiles().first()).string(), first.Vorm};
    for (const auto& filter : Exportfilters) {
        if (dialog.selectedNameFilter() == QString::fromUtf8(filter.Filter)) {
            choice.Vorm = filter.Vorm;
        }
    }
    return choice;
}

void TFormCertificaatbeheer::ExporterenClick()
{
    TclCertificate* certificate = GekozenCertificaat();
    if (certificate == nullptr) {
        return;
    }
    const std::optional<TExportkeuze> choice = KiesExportbestand(*certificate);
    if (!choice) {
        return;
    }
    // The state of the key does not block a PKCS #12 export; it is kept to explain in the closing
    // message why the file may hold no key.
    const TSleutel key = SleutelVan(*certificate);
    try {
        if (choice->Vorm == TExportvorm::Pkcs12) {
            TWachtwoordDialoog dialog(this, TWachtwoordDialoog::TDoel::Beschermen,
                                      QStringLiteral("Kies een wachtwoord voor het bestand. Wie het bestand en het "
                                                     "wachtwoord heeft, kan met uw certificaat ondertekenen."));
            if (dialog.exec() != QDialog::Accepted) {
                return;
            }
            // The password is taken from the dialog only after it was accepted. The dialog stays
            // in scope during the export, because the choice about the chain is still read from
            // it.
            const TWachtwoord password = dialog.NeemWachtwoord();
            ExporteerCertificaat(FStore, *certificate, TExportvorm::Pkcs12, choice->Bestand, password.Tekst(),
                                 dialog.MetKeten());
        } else {
            ExporteerCertificaat(FStore, *certificate, choice->Vorm, choice->Bestand);
        }
    } catch (const std::exception& error) {
        ToonFout(QStringLiteral("Het certificaat kan niet worden geëxporteerd."), error);
        return;
    }
    QString text = QStringLiteral("Het certificaat %1 is geëxporteerd naar %2.")
                       .arg(Naam(*certificate), QFile::decodeName(choice->Bestand.c_str()));
    // An exportable key needs no remark. For the other states the note gives the reason: present
    // but not exportable, not matching this certificate, or, for whatever remains, not present.
    if (choice->Vorm == TExportvorm::Pkcs12 && key != TSleutel::Exporteerbaar) {
        text += QStringLiteral("\n\nLet op: de privésleutel is %1; het bestand bevat alleen het certificaat.")
                    .arg(key == TSleutel::Aanwezig   ? QStringLiteral("niet exporteerbaar")
                         : key == TSleutel::PastNiet ? QStringLiteral("niet die van dit certificaat")
                                                     : QStringLiteral("niet aanwezig"));
    }
    ToonMelding(text);
}

void TFormCertificaatbeheer::VerwijderLijst(const platform::TCrlInfo& AList)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    QStringLiteral("Wilt u de intrekkingslijst %1 verwijderen?").arg(ToQt(LijstBeschrijving(AList))), {},
                    this);
    box.setObjectName(QStringLiteral("VerwijderBevestiging"));
    box.setInformativeText(QStringLiteral("Zonder deze lijst kan de ketencontrole niet zien of de certificaten van "
                                          "deze uitgever zijn ingetrokken."));
    if (!Bevestigd(box, {QStringLiteral("&Verwijderen"), "VerwijderenKnop", QMessageBox::DestructiveRole},
                   {QStringLiteral("&Annuleren"), "AnnulerenKnop", QMessageBox::RejectRole})) {
        return;
    }
    try {
        FStore.RemoveRevocationList(AList);
    } catch (const std::exception& error) {
        ToonFout(QStringLiteral("De intrekkingslijst kan niet worden verwijderd."), error);
    }
    // Runs after a failure as well, so the view shows what is really at hand.
    Vernieuwen();
}

void TFormCertificaatbeheer::VerwijderenClick()
{
    // A chosen revocation list goes first, and the certificate path is skipped entirely. The list
    // is a local copy, so it stays valid when VerwijderLijst reloads the view.
    if (const std::optional<platform::TCrlInfo> list = GekozenLijst()) {
        VerwijderLijst(*list);
        return;
    }
    TclCertificate* certificate = GekozenCertificaat();
    if (certificate == nullptr) {
        return;
    }
    QMessageBox box(QMessageBox::Warning, windowTitle(),
                    QStringLiteral("Wilt u het certificaat %1, uitgegeven door %2, verwijderen uit %3?")
                        .arg(Naam(*certificate), ToQt(certificate->IssuedBy()), StoreTekst(FStore.StoreName())),
                    {}, this);
    box.setObjectName(QStringLiteral("VerwijderBevestiging"));
    const TSleutel key = SleutelVan(*certificate);
    // Relies on the order of the TSleutel values: Aanwezig and those declared after it get the
    // warning and the check box. A new value must be placed with that in mind.
    if (key >= TSleutel::Aanwezig) {
        box.setInformativeText(QStringLiteral("Zonder dit certificaat kan de privésleutel die erbij hoort niet "
                                              "meer worden gebruikt om te ondertekenen."));
        // The message box takes ownership of the check box. It starts unchecked, so the key is
        // removed only if the user asks for it.
        box.setCheckBox(new QCheckBox(QStringLiteral("Ook de &privésleutel verwijderen")));
        box.checkBox()->setObjectName(QStringLiteral("SleutelCheckBox"));
    }
    if (!Bevestigd(box, {QStringLiteral("&Verwijderen"), "VerwijderenKnop", QMessageBox::DestructiveRole},
                   {QStringLiteral("&Annuleren"), "AnnulerenKnop", QMessageBox::RejectRole})) {
        return;
    }
    try {
        // Without a key the box has no check box and checkBox() returns null, hence the test
        // before reading it; the key is then left out of the removal.
        VerwijderCertificaat(FStore, *certificate, box.checkBox() != nullptr && box.checkBox()->isChecked());
    } catch (const std::exception& error) {
        ToonFout(QStringLiteral("Het certificaat kan niet worden verwijderd."), error);
    }
    // After this reload the borrowed certificate pointer may no longer be valid, so nothing may
    // use it from here on.
    Vernieuwen();
}

void TFormCertificaatbeheer::DetailsClick()
{
    TclCertificate* certificate = GekozenCertificaat();
    if (certificate == nullptr) {
        return;
    }
    // The details borrow the open store's certificate; exec keeps this method waiting until the
    // dialog closes. FNow goes along so that the details use the same clock as this window.
    TFormCertificaatDetails details(this, FStore, *certificate, FNow);
    details.exec();
}

}  // namespace keurvink
