// The upload step: the status report, written from the memos and fields,
// goes to the service's FTP server for the helpdesk's planning. The network
// work runs on a thread of its own, so that the window keeps painting, shows
// that it is busy and can stop a server that does not answer.
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include "KeurvinkApplication.h"
#include "KeurvinkMainForm.h"
#include "Memo.h"
#include "QtText.h"
#include "keurvink/platform/FtpClient.h"
#include "keurvink/program/ResultaatDoorgeven.h"
#include "keurvink/program/Statusrapport.h"

namespace keurvink {
namespace {

std::vector<std::string> Regels(const QStringList& ALines)
{
    std::vector<std::string> lines;
    for (const QString& line : ALines) {
        lines.push_back(FromQt(line));
    }
    return lines;
}

bool IsAfgebroken(std::exception_ptr AError)
{
    try {
        std::rethrow_exception(AError);
    } catch (const platform::EFtpError& error) {
        return error.Failure() == platform::TFtpFailure::Cancelled;
    } catch (...) {
        return false;
    }
}

}  // namespace

void TKeurvinkMainForm::SchrijfStatusrapport(std::string& APad)
{
    TStatusrapport rapport;
    rapport.Systeem = platform::ReadSystemInfo();
    rapport.Zoekresultaat = Regels(ZoekresultaatMemo->DisplayLines());
    const QStringList test = TestresultaatMemo->DisplayLines();
    rapport.Testresultaat = test.isEmpty() ? std::string() : FromQt(test.front());
    rapport.UitgegevenAan = FPKI_UitgegevenAan;
    rapport.UitgegevenDoor = FPKI_UitgegevenDoor;
    rapport.GeldigTot = FPKI_GeldigTot;
    keurvink::SchrijfStatusrapport(rapport, APad);
}

void TKeurvinkMainForm::MaakDoorgevenBezig()
{
    // Over the upload memo, where the outcome will stand, only while the
    // upload runs; the design's layout is as it was otherwise.
    DoorgevenBezigPaneel = new QWidget(FClient);
    DoorgevenBezigPaneel->setObjectName(QStringLiteral("DoorgevenBezigPaneel"));
    DoorgevenBezigPaneel->setGeometry(24, 429, 505, 66);
    DoorgevenBezigPaneel->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(DoorgevenBezigPaneel);
    auto* label = new QLabel(QStringLiteral("Bezig met doorgeven..."), DoorgevenBezigPaneel);
    auto* progress = new QProgressBar(DoorgevenBezigPaneel);
    progress->setObjectName(QStringLiteral("DoorgevenVoortgang"));
    progress->setRange(0, 0);  // no end known: the bar moves to and fro
    progress->setTextVisible(false);
    AnnulerenButton = new QPushButton(QStringLiteral("Annuleren"), DoorgevenBezigPaneel);
    AnnulerenButton->setObjectName(QStringLiteral("AnnulerenButton"));
    AnnulerenButton->setAutoDefault(false);
    layout->addWidget(label);
    layout->addWidget(progress, 1);
    layout->addWidget(AnnulerenButton);
    DoorgevenBezigPaneel->hide();
    connect(AnnulerenButton, &QPushButton::clicked, this, [this] { RunHandler([this] { AnnulerenButtonClick(); }); });
}

void TKeurvinkMainForm::ToonBezig(bool ABezig)
{
    if (ABezig) {
        FTestWasEnabled = TestCertificaatButton->isEnabled();
        TestCertificaatButton->setEnabled(false);
    } else {
        TestCertificaatButton->setEnabled(FTestWasEnabled);
    }
    ZoekCertificaatButton->setEnabled(!ABezig);
    SluitenButton->setEnabled(!ABezig);
    mniExtra->menuAction()->setEnabled(!ABezig);
    AnnulerenButton->setEnabled(ABezig);
    DoorgevenBezigPaneel->setVisible(ABezig);
    if (ABezig) {
        FClient->setCursor(Qt::BusyCursor);
        DoorgevenBezigPaneel->raise();
        AnnulerenButton->setFocus();
    } else {
        FClient->unsetCursor();
    }
}

void TKeurvinkMainForm::ResultaatDoorgevenButtonClick()
{
    // Only the search and the test enable the button again.
    ResultaatDoorgevenButton->setEnabled(false);
    ResultaatDoorgevenMemo->ClearLines();
    std::string pad;
    SchrijfStatusrapport(pad);

    IdFTP->ResetCancel();
    auto doorgeven = std::make_unique<TDoorgeven>();
    TDoorgeven* state = doorgeven.get();
    platform::TFtpClient* client = IdFTP.get();
    const TDateTime moment = FNow();
    doorgeven->Thread.reset(QThread::create([state, client, pad, moment] {
        try {
            state->Verbonden = StatusrapportVersturen(*client, pad, moment);
        } catch (...) {
            state->Fout = std::current_exception();
        }
    }));
    // Queued: the end is handled on the window's thread, after the thread
    // has let go of everything it used.
    connect(doorgeven->Thread.get(), &QThread::finished, this,
            [this] { RunHandler([this] { DoorgevenKlaar(); }); }, Qt::QueuedConnection);
    FDoorgeven = std::move(doorgeven);
    ToonBezig(true);
    FDoorgeven->Thread->start();
}

void TKeurvinkMainForm::DoorgevenKlaar()
{
    if (!FDoorgeven) {
        return;  // the window stopped it on closing
    }
    FDoorgeven->Thread->wait();
    const std::unique_ptr<TDoorgeven> done = std::move(FDoorgeven);
    ToonBezig(false);
    if (done->Fout) {
        if (IsAfgebroken(done->Fout)) {
            ResultaatDoorgevenMemo->AddLine(ToQt(DoorgevenAfgebroken));
            ZoekCertificaatButton->setFocus();
            return;
        }
        // The memo stays empty; the error box says what went wrong.
        ZoekCertificaatButton->setFocus();
        ShowException(done->Fout);
        return;
    }
    if (done->Verbonden) {
        ResultaatDoorgevenMemo->AddLine(ToQt(DoorgegevenAanValdora));
        ResultaatDoorgevenMemo->AddLine(ToQt(BedanktVoorUwMedewerking));
    } else {
        ResultaatDoorgevenMemo->AddLine(ToQt(KonGeenVerbindingMaken));
    }
    SluitenButton->setFocus();
}

void TKeurvinkMainForm::AnnulerenButtonClick()
{
    // The client stops within about a second; the end comes as any other.
    IdFTP->Cancel();
    AnnulerenButton->setEnabled(false);
}

void TKeurvinkMainForm::StopDoorgeven()
{
    if (FDoorgeven) {
        IdFTP->Cancel();
        FDoorgeven->Thread->wait();
        FDoorgeven.reset();
    }
}

void TKeurvinkMainForm::closeEvent(QCloseEvent* AEvent)
{
    StopDoorgeven();
    QMainWindow::closeEvent(AEvent);
}

}  // namespace keurvink
