// The upload step: the status report, written from the memos and fields,
// goes to the service's FTP server for the helpdesk's planning. The network
// work runs on a thread of its own, so that the window keeps painting, shows
// that it is busy and can stop a server that does not answer.
#include <QCloseEvent>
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
    if (FLaatsteKeuring) {
        rapport.Keuring = FLaatsteKeuring->Resultaten;
    }
    keurvink::SchrijfStatusrapport(rapport, APad);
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
    ToonBezig(true, FDoorgevenBezig);
    FDoorgeven->Thread->start();
}

void TKeurvinkMainForm::DoorgevenKlaar()
{
    if (!FDoorgeven) {
        return;  // the window stopped it on closing
    }
    FDoorgeven->Thread->wait();
    const std::unique_ptr<TDoorgeven> done = std::move(FDoorgeven);
    ToonBezig(false, FDoorgevenBezig);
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
    FDoorgevenBezig.Annuleren->setEnabled(false);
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
    // A fetch ends within a second; the step that waits for it goes on.
    if (FOphalenClient != nullptr) {
        FOphalenClient->Cancel();
    }
    QMainWindow::closeEvent(AEvent);
}

}  // namespace keurvink
