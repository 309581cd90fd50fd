#pragma once
// The main window: three steps, one large button each, with the outcome of
// each step as lines in a memo under its button, and the menu "Extra".
// Each step's handlers live in a file of their own.
#include <QColor>
#include <QMainWindow>
#include <QRect>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "keurvink/DateTime.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/program/GeldigeCertificaten.h"
#include "keurvink/program/Keuring.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace keurvink {

class TGeldigeCertificaten;
class TMemo;
namespace platform {
class TFtpClient;
}

// The window's client area: it shows the colour of the last outcome that
// set one, behind the components.
class TFormClient : public QWidget {
    Q_OBJECT
public:
    explicit TFormClient(QWidget* AParent);
    const QColor& Color() const noexcept { return FColor; }
    void SetColor(const QColor& AColor);

protected:
    void paintEvent(QPaintEvent* AEvent) override;

private:
    QColor FColor;
};

class TKeurvinkMainForm : public QMainWindow {
    Q_OBJECT
public:
    // ANow is handed to the search; tests fix the instant.
    explicit TKeurvinkMainForm(QWidget* AParent = nullptr, NowFunction ANow = &keurvink::Now);
    ~TKeurvinkMainForm() override;

    // Copies of the chosen certificate's fields; an empty issuer means that
    // no certificate is chosen.
    const std::string& PKI_UitgegevenAan() const noexcept { return FPKI_UitgegevenAan; }
    const std::string& PKI_UitgegevenDoor() const noexcept { return FPKI_UitgegevenDoor; }
    const std::string& PKI_Serienummer() const noexcept { return FPKI_Serienummer; }
    TDateTime PKI_GeldigTot() const noexcept { return FPKI_GeldigTot; }

    // The finder of a running test; null at every other moment.
    const TGeldigeCertificaten* GeldigeCertificaten() const noexcept { return FGeldigeCertificaten.get(); }

    // Whether an upload is under way (on its own thread).
    bool IsBezigMetDoorgeven() const noexcept { return FDoorgeven != nullptr; }
    // Whether the collective certificate is being fetched (on its own thread).
    bool IsBezigMetOphalen() const noexcept { return FOphalenClient != nullptr; }
    // The chosen certificate is the collective one: the test takes it again.
    bool PKI_Verzamelcertificaat() const noexcept { return FPKI_Verzamelcertificaat; }

    // The colour of the client area.
    QColor Color() const { return FClient->Color(); }

    void FormShow();
    void ZoekCertificaatButtonClick();
    void TestCertificaatButtonClick();
    // Shows every check of the latest test's pre-flight check.
    void KeuringDetailsButtonClick();
    // The pre-flight check of the latest test; empty before a test that ran it.
    const std::optional<TKeuring>& LaatsteKeuring() const noexcept { return FLaatsteKeuring; }
    void ResultaatDoorgevenButtonClick();
    void mniStartWindowsCertificaatbeheerClick();
    void mniOpenCertStoreClick();
    void SluitenButtonClick();
    void AnnulerenButtonClick();
    void OphalenAnnulerenButtonClick();

protected:
    void showEvent(QShowEvent* AEvent) override;
    // Closing during an upload stops it first: nothing runs on after the window.
    void closeEvent(QCloseEvent* AEvent) override;

private:
    void MaakComponenten();
    void MaakMenu();
    // A busy indicator with a cancel button, shown over a memo while a
    // transfer runs.
    struct TBezigPaneel {
        QWidget* Paneel = nullptr;
        QPushButton* Annuleren = nullptr;
    };
    TBezigPaneel MaakBezigPaneel(const char* ANaam, const char* AAnnulerenNaam, const char* AVoortgangNaam,
                                 const QString& ATekst, const QRect& AOver);
    void MaakBezigPanelen();
    bool HaalDigipoortInstellingenOp(std::string& AFoutmelding);
    // Hands the signing message the certificate that the running test's
    // finder designates.
    void SoapMessageGetCertificate(TObject* Sender, TclCertificate*& ACertificate, TclCertificateList* AExtraCerts,
                                   bool& Handled);
    // Writes the status report from the memos and fields; APad is its path.
    void SchrijfStatusrapport(std::string& APad);
    // The upload's end, back on the window's thread: the outcome in the
    // memo or the error box, and the window usable again.
    void DoorgevenKlaar();
    // The window while a transfer runs: the steps' buttons and the menu
    // disabled, the busy indicator with its cancel button shown.
    void ToonBezig(bool ABezig, const TBezigPaneel& APaneel);
    void StopDoorgeven();
    // How a step's finder runs the collective certificate's FTP transfer:
    // on a thread of its own, with the busy indicator over AMemo, while the
    // window keeps painting; the step waits for its end.
    TOphaalUitvoering OphaalUitvoering(TMemo* AMemo);
    void HaalOpBuitenDeUiThread(TMemo* AMemo, platform::TFtpClient& AClient, const std::function<void()>& AOphalen);

    NowFunction FNow;
    std::string FPKI_UitgegevenAan;
    std::string FPKI_UitgegevenDoor;
    std::string FPKI_Serienummer;
    TDateTime FPKI_GeldigTot = 0;
    bool FPKI_Verzamelcertificaat = false;
    // The chosen certificate was one of several valid ones.
    bool FGekozenUitMeerdere = false;
    std::unique_ptr<TGeldigeCertificaten> FGeldigeCertificaten;
    std::optional<TKeuring> FLaatsteKeuring;

    // Components; each is owned by its parent widget.
    TFormClient* FClient = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* ZoekCertificaatButton = nullptr;
    TMemo* ZoekresultaatMemo = nullptr;
    QPushButton* TestCertificaatButton = nullptr;
    TMemo* TestresultaatMemo = nullptr;
    QPushButton* KeuringDetailsButton = nullptr;
    QPushButton* ResultaatDoorgevenButton = nullptr;
    TMemo* ResultaatDoorgevenMemo = nullptr;
    QPushButton* SluitenButton = nullptr;
    QMenu* mniExtra = nullptr;
    QAction* mniStartWindowsCertificaatbeheer = nullptr;
    QAction* mniOpenCertStore = nullptr;
    // Checked: the search takes the collective certificate.
    QAction* mniVerzamelcertificaatGebruiken = nullptr;
    TBezigPaneel FDoorgevenBezig;
    TBezigPaneel FOphalenBezig;
    // The FTP client lives as long as the window and is set up anew for
    // every upload.
    std::unique_ptr<platform::TFtpClient> IdFTP;

    // The running upload: its thread, and what it came back with (written
    // by the thread, read after it has finished).
    struct TDoorgeven {
        std::unique_ptr<QThread> Thread;
        bool Verbonden = false;
        std::exception_ptr Fout;
    };
    std::unique_ptr<TDoorgeven> FDoorgeven;
    // The client of a running fetch, for its cancel button; null otherwise.
    platform::TFtpClient* FOphalenClient = nullptr;
    bool FTestWasEnabled = false;
    bool FDoorgevenWasEnabled = false;
};

}  // namespace keurvink
