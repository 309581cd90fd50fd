// The collective certificate's FTP transfer, when a step's finder fetches
// it: on a thread of its own, so that the window keeps painting and can
// stop a server that does not answer, while the step waits for the end.
#include <QEventLoop>
#include <QPushButton>
#include <QThread>

#include "KeurvinkMainForm.h"
#include "Memo.h"
#include "keurvink/platform/FtpClient.h"

namespace keurvink {

TOphaalUitvoering TKeurvinkMainForm::OphaalUitvoering(TMemo* AMemo)
{
    return [this, AMemo](platform::TFtpClient& AClient, const std::function<void()>& AOphalen) {
        HaalOpBuitenDeUiThread(AMemo, AClient, AOphalen);
    };
}

void TKeurvinkMainForm::HaalOpBuitenDeUiThread(TMemo* AMemo, platform::TFtpClient& AClient,
                                               const std::function<void()>& AOphalen)
{
    std::exception_ptr fout;
    const std::unique_ptr<QThread> thread(QThread::create([&AOphalen, &fout] {
        try {
            AOphalen();
        } catch (...) {
            fout = std::current_exception();
        }
    }));
    QEventLoop wachten;
    // Queued: the loop ends on the window's thread, also when the thread
    // ends before the loop starts.
    connect(thread.get(), &QThread::finished, &wachten, &QEventLoop::quit, Qt::QueuedConnection);
    FOphalenBezig.Paneel->setGeometry(AMemo->geometry());
    FOphalenClient = &AClient;
    ToonBezig(true, FOphalenBezig);
    thread->start();
    wachten.exec();
    // The loop also ends when the application quits: the transfer must not
    // outlive what it works for.
    if (!thread->isFinished()) {
        AClient.Cancel();
    }
    thread->wait();
    FOphalenClient = nullptr;
    ToonBezig(false, FOphalenBezig);
    if (fout) {
        std::rethrow_exception(fout);
    }
}

void TKeurvinkMainForm::OphalenAnnulerenButtonClick()
{
    // The client stops within about a second; the step reports it as the
    // fetch's failure.
    if (FOphalenClient != nullptr) {
        FOphalenClient->Cancel();
    }
    FOphalenBezig.Annuleren->setEnabled(false);
}

}  // namespace keurvink
