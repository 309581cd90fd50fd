// The upload step: the status report, written from the memos and fields,
// goes to the service's FTP server for the helpdesk's planning.
#include <QApplication>
#include <QPushButton>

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

// The busy cursor while the window cannot respond.
class TWachtCursor {
public:
    TWachtCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWachtCursor() { QApplication::restoreOverrideCursor(); }
    TWachtCursor(const TWachtCursor&) = delete;
    TWachtCursor& operator=(const TWachtCursor&) = delete;
};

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

void TKeurvinkMainForm::ResultaatDoorgevenButtonClick()
{
    // Only the search and the test enable the button again.
    ResultaatDoorgevenButton->setEnabled(false);
    ResultaatDoorgevenMemo->ClearLines();
    std::string pad;
    SchrijfStatusrapport(pad);
    // The window does not respond while the client connects and transfers;
    // the client's timeouts bound the wait. Errors go to the error box.
    bool verbonden = false;
    {
        const TWachtCursor wacht;
        verbonden = StatusrapportVersturen(*IdFTP, pad, FNow());
    }
    if (verbonden) {
        ResultaatDoorgevenMemo->AddLine(ToQt(DoorgegevenAanValdora));
        ResultaatDoorgevenMemo->AddLine(ToQt(BedanktVoorUwMedewerking));
    } else {
        ResultaatDoorgevenMemo->AddLine(ToQt(KonGeenVerbindingMaken));
    }
    SluitenButton->setFocus();
}

}  // namespace keurvink
