#pragma once
// Keurvink's certificate manager: the current user's certificate stores,
// the certificates of the chosen one, and importing, exporting, removing
// and inspecting them; and the revocation lists at hand, shown in place of
// a store's certificates, imported and removed. The window shows and asks; what an import does, how
// a certificate is named and where it goes is decided in the program's
// certificate modules (keurvink/program/Certificaat*.h).
#include <QMainWindow>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keurvink/DateTime.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/program/CertificaatExport.h"
#include "keurvink/program/CertificaatImport.h"
#include "keurvink/program/Intrekkingslijsten.h"

class QAction;
class QLabel;
class QStackedWidget;
class QTreeWidget;

namespace keurvink {

class TFormCertificaatbeheer : public QMainWindow {
    Q_OBJECT
public:
    // ANow is handed to the details; tests fix the instant.
    explicit TFormCertificaatbeheer(QWidget* AParent = nullptr, NowFunction ANow = &keurvink::Now);
    ~TFormCertificaatbeheer() override;

    // The store shown (MY, CA, ROOT, ...), and the certificate chosen in the
    // list, borrowed from the open store (null when none is chosen).
    const std::string& Storenaam() const;
    TclCertificate* GekozenCertificaat();

    // Shows the store; an unknown name is added to the list of stores.
    void KiesStore(const std::string& AStoreName);
    // Shows the revocation lists at hand instead of a store.
    void KiesIntrekkingslijsten();
    bool ToontIntrekkingslijsten() const noexcept { return FToonLijsten; }
    // Reads the list of stores and the shown store again.
    void Vernieuwen();

    void ImporterenClick();
    void ExporterenClick();
    void VerwijderenClick();
    void DetailsClick();

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void MaakComponenten();
    void MaakActies();
    void LeesStores();
    void LeesCertificaten();
    void LeesLijsten();
    // The list at hand chosen in the view of the lists, or none.
    std::optional<platform::TCrlInfo> GekozenLijst() const;
    void VerwijderLijst(const platform::TCrlInfo& AList);
    void WerkActiesBij();
    // Chooses the certificate of the shown store with that SHA-1 hash.
    void Kies(const TBytes& ASha1);

    // The questions of the actions, each a modal dialog.
    std::optional<std::string> KiesImportbestand();
    std::optional<TWachtwoord> VraagImportwachtwoord(const std::filesystem::path& AFileName);
    bool VertrouwRoot(const TclCertificate& ARoot);
    void ToonImportresultaat(const std::vector<TPlaatsing>& APlan,
                             const std::vector<platform::TCrlImportResult>& ALijsten);
    struct TExportkeuze {
        std::string Bestand;
        TExportvorm Vorm = TExportvorm::Der;
    };
    std::optional<TExportkeuze> KiesExportbestand(const TclCertificate& ACertificate);
    void ToonFout(const QString& AWat, const std::exception& AError);
    void ToonMelding(const QString& ATekst);

    NowFunction FNow;
    TclCertificateStore FStore;
    bool FToonLijsten = false;
    std::vector<platform::TCrlInfo> FLijsten;  // as the view of the lists shows them
    bool FGetoond = false;
    std::pair<std::string, int> FKolommenGepastOp;  // the store and count whose texts the columns fit

    // Components; each is owned by its parent widget.
    QTreeWidget* StoresLijst = nullptr;
    QStackedWidget* Weergave = nullptr;
    QTreeWidget* CertificatenLijst = nullptr;
    QTreeWidget* LijstenLijst = nullptr;
    QLabel* StatusLabel = nullptr;
    QAction* ImporterenActie = nullptr;
    QAction* ExporterenActie = nullptr;
    QAction* VerwijderenActie = nullptr;
    QAction* DetailsActie = nullptr;
    QAction* VernieuwenActie = nullptr;
    QAction* SluitenActie = nullptr;
};

}  // namespace keurvink
