// The window while a transfer runs on a thread of its own: it keeps
// painting, shows that it is busy over the memo where the outcome will
// stand, and offers to stop; the steps wait their turn.
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>

#include "KeurvinkApplication.h"
#include "KeurvinkMainForm.h"

namespace keurvink {

TKeurvinkMainForm::TBezigPaneel TKeurvinkMainForm::MaakBezigPaneel(const char* ANaam, const char* AAnnulerenNaam,
                                                                   const char* AVoortgangNaam, const QString& ATekst,
                                                                   const QRect& AOver)
{
    // Shown only while the transfer runs; the design's layout is as it was
    // otherwise.
    TBezigPaneel bezig;
    bezig.Paneel = new QWidget(FClient);
    bezig.Paneel->setObjectName(QLatin1String(ANaam));
    bezig.Paneel->setGeometry(AOver);
    bezig.Paneel->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(bezig.Paneel);
    auto* label = new QLabel(ATekst, bezig.Paneel);
    auto* progress = new QProgressBar(bezig.Paneel);
    progress->setObjectName(QLatin1String(AVoortgangNaam));
    progress->setRange(0, 0);  // no end known: the bar moves to and fro
    progress->setTextVisible(false);
    bezig.Annuleren = new QPushButton(QStringLiteral("Annuleren"), bezig.Paneel);
    bezig.Annuleren->setObjectName(QLatin1String(AAnnulerenNaam));
    bezig.Annuleren->setAutoDefault(false);
    layout->addWidget(label);
    layout->addWidget(progress, 1);
    layout->addWidget(bezig.Annuleren);
    bezig.Paneel->hide();
    return bezig;
}

void TKeurvinkMainForm::MaakBezigPanelen()
{
    FDoorgevenBezig = MaakBezigPaneel("DoorgevenBezigPaneel", "AnnulerenButton", "DoorgevenVoortgang",
                                      QStringLiteral("Bezig met doorgeven..."), QRect(24, 429, 505, 66));
    connect(FDoorgevenBezig.Annuleren, &QPushButton::clicked, this,
            [this] { RunHandler([this] { AnnulerenButtonClick(); }); });
    // Placed over the memo of the step that fetches, when it does.
    FOphalenBezig = MaakBezigPaneel("OphalenBezigPaneel", "OphalenAnnulerenButton", "OphalenVoortgang",
                                    QStringLiteral("Bezig met ophalen van het verzamelcertificaat..."), QRect());
    connect(FOphalenBezig.Annuleren, &QPushButton::clicked, this,
            [this] { RunHandler([this] { OphalenAnnulerenButtonClick(); }); });
}

void TKeurvinkMainForm::ToonBezig(bool ABezig, const TBezigPaneel& APaneel)
{
    // The test and upload buttons come back as they were.
    if (ABezig) {
        FTestWasEnabled = TestCertificaatButton->isEnabled();
        FDoorgevenWasEnabled = ResultaatDoorgevenButton->isEnabled();
        TestCertificaatButton->setEnabled(false);
        ResultaatDoorgevenButton->setEnabled(false);
    } else {
        TestCertificaatButton->setEnabled(FTestWasEnabled);
        ResultaatDoorgevenButton->setEnabled(FDoorgevenWasEnabled);
    }
    ZoekCertificaatButton->setEnabled(!ABezig);
    SluitenButton->setEnabled(!ABezig);
    mniExtra->menuAction()->setEnabled(!ABezig);
    APaneel.Annuleren->setEnabled(ABezig);
    APaneel.Paneel->setVisible(ABezig);
    if (ABezig) {
        FClient->setCursor(Qt::BusyCursor);
        APaneel.Paneel->raise();
        APaneel.Annuleren->setFocus();
    } else {
        FClient->unsetCursor();
    }
}

}  // namespace keurvink
