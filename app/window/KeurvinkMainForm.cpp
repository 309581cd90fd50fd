// The main window's components, placed as the form was designed, and the
// handlers that belong to no step.
#include "KeurvinkMainForm.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <utility>

#include "KeurvinkApplication.h"
#include "Memo.h"
#include "WindowFonts.h"
#include "WindowPlacement.h"
#include "keurvink/platform/FtpClient.h"
#include "keurvink/program/GeldigeCertificaten.h"

namespace keurvink {
namespace {

// The fixed size that the absolute positions in MaakComponenten count on. The lowest button ends
// at 508 + 57 = 565, ten pixels above the bottom edge, and the memos end at 24 + 505 = 529 of the
// 555 pixels across.
constexpr int ClientWidth = 555;
constexpr int ClientHeight = 575;

QPushButton* MakeButton(QWidget* AParent, const char* AName, const QRect& AGeometry, const QString& ACaption,
                        int AFontHeight, const QString& AHint)
{
    auto* button = new QPushButton(ACaption, AParent);
    button->setObjectName(QLatin1String(AName));
    button->setGeometry(AGeometry);
    button->setFont(VerdanaFont(AFontHeight));
    button->setToolTip(AHint);
    // Takes the focus by Tab as well as by click, so that the button has its place in the tab
    // order.
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAutoDefault(false);
    return button;
}

// The background of the memos: the colour the style gives a scroll bar's
// groove, a mid-light grey in the standard palettes.
QColor ScrollBarColour(const QPalette& APalette)
{
    return APalette.color(QPalette::Midlight);
}

TMemo* MakeMemo(QWidget* AParent, const char* AName, const QRect& AGeometry)
{
    auto* memo = new TMemo(AParent);
    memo->setObjectName(QLatin1String(AName));
    memo->setGeometry(AGeometry);
    QPalette colours = memo->palette();
    // Changes a copy of the palette; the memo takes the colour only with setPalette.
    colours.setColor(QPalette::Base, ScrollBarColour(colours));
    memo->setPalette(colours);
    // The form defines every memo with one empty line.
    memo->AddLine(QString());
    return memo;
}

// Wraps a form method as a slot that runs through RunHandler, so an exception ends in
// ShowException and does not cross Qt's signal code. The lambda takes no argument, which lets it
// serve clicked and triggered alike: Qt drops their bool. It holds a plain pointer to the form, so
// the connections name the form as context and end with it.
template <class TForm>
auto Handler(TForm* AForm, void (TForm::*AHandler)())
{
    return [AForm, AHandler] { RunHandler([AForm, AHandler] { (AForm->*AHandler)(); }); };
}

}  // namespace

TFormClient::TFormClient(QWidget* AParent) : QWidget(AParent), FColor(palette().color(QPalette::Button)) {}

void TFormClient::SetColor(const QColor& AColor)
{
    FColor = AColor;
    // Only schedules the repaint; several colour changes before the event loop runs again lead to
    // one paint with the last colour.
    update();
}

void TFormClient::paintEvent(QPaintEvent*)
{
    // The temporary painter ends with this statement, before the handler returns, as Qt requires.
    // The child widgets paint afterwards, on top of the fill.
    QPainter(this).fillRect(rect(), FColor);
}

TKeurvinkMainForm::TKeurvinkMainForm(QWidget* AParent, NowFunction ANow)
    : QMainWindow(AParent), FNow(std::move(ANow)), IdFTP(std::make_unique<platform::TFtpClient>())
{
    setObjectName(QStringLiteral("KeurvinkMainForm"));
    // Stands until FormShow puts the real version in the title.
    setWindowTitle(QStringLiteral("Keurvink 1.x"));
    setFont(VerdanaFont(11));
    // Comes first because it creates the central widget and the memos.
    MaakComponenten();
    MaakMenu();
    MaakBezigPanelen();
    // The design's size, and no other: the outcome colour covers the whole
    // window, and nothing waits in an empty margin.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// Defined here, where TFtpClient is a complete type, as deleting IdFTP requires. The upload is
// stopped in the body because FDoorgeven and IdFTP are destroyed only after it.
TKeurvinkMainForm::~TKeurvinkMainForm()
{
    StopDoorgeven();
}

// Creates the controls at fixed pixel positions as children of FClient, which owns them. Each memo
// starts six pixels below the button of its step: the search button ends at 56 + 57 = 113 and its
// memo begins at 119. Moving or resizing one control therefore means moving those below it by
// hand.
void TKeurvinkMainForm::MaakComponenten()
{
    FClient = new TFormClient(this);
    FClient->setObjectName(QStringLiteral("ClientArea"));
    FClient->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(FClient);

    Label1 = new QLabel(QStringLiteral("Is uw PKI-overheid-services-certificaat correct geinstalleerd?"), FClient);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(VerdanaFont(16));
    Label1->setGeometry(24, 16, 501, 18);

    ZoekCertificaatButton = MakeButton(FClient, "ZoekCertificaatButton", QRect(90, 56, 275, 57),
                                       QStringLiteral("Zoek certificaat"), 19,
                                       QStringLiteral("Het windows-certificaat-register wordt doorzocht"));
    ZoekresultaatMemo = MakeMemo(FClient, "ZoekresultaatMemo", QRect(24, 119, 505, 98));
    TestCertificaatButton = MakeButton(
        FClient, "TestCertificaatButton", QRect(90, 230, 275, 57), QStringLiteral("Test certificaat"), 19,
        QStringLiteral(
            "In het geheugen wordt een dummy-bericht aangemaakt en dit wordt ondertekend met het certificaat"));
    // Of the five buttons, only search and close can be used at the start.
    TestCertificaatButton->setEnabled(false);
    // Beside the step it belongs to: every check of the latest test.
    KeuringDetailsButton = MakeButton(FClient, "KeuringDetailsButton", QRect(379, 240, 150, 37),
                                      QStringLiteral("Details"), 13,
                                      QStringLiteral("Alle punten van de keuring van het certificaat"));
    KeuringDetailsButton->setEnabled(false);
    TestresultaatMemo = MakeMemo(FClient, "TestresultaatMemo", QRect(24, 293, 505, 58));
    ResultaatDoorgevenButton = MakeButton(
        FClient, "ResultaatDoorgevenButton", QRect(90, 366, 275, 57), QStringLiteral("Testresultaat doorgeven"), 19,
        QStringLiteral("Het resultaat wordt doorgegeven aan Valdora  tbv de planning"));
    // The store test in the menu also enables this button, without a search or a certificate test
    // before it.
    ResultaatDoorgevenButton->setEnabled(false);
    ResultaatDoorgevenMemo = MakeMemo(FClient, "ResultaatDoorgevenMemo", QRect(24, 429, 505, 66));
    SluitenButton = MakeButton(FClient, "SluitenButton", QRect(90, 508, 275, 57), QStringLiteral("Sluiten"), 21,
                               QStringLiteral("Gereed"));

    // The keyboard follows the steps from top to bottom.
    setTabOrder(ZoekCertificaatButton, ZoekresultaatMemo);
    // Each call starts from the widget that the previous one placed; in another order the chain
    // would not hold. Tab passes over a button while it is disabled.
    setTabOrder(ZoekresultaatMemo, TestCertificaatButton);
    setTabOrder(TestCertificaatButton, KeuringDetailsButton);
    setTabOrder(KeuringDetailsButton, TestresultaatMemo);
    setTabOrder(TestresultaatMemo, ResultaatDoorgevenButton);
    setTabOrder(ResultaatDoorgevenButton, ResultaatDoorgevenMemo);
    setTabOrder(ResultaatDoorgevenMemo, SluitenButton);

    connect(ZoekCertificaatButton, &QPushButton::clicked, this,
            Handler(this, &TKeurvinkMainForm::ZoekCertificaatButtonClick));
    connect(TestCertificaatButton, &QPushButton::clicked, this,
            Handler(this, &TKeurvinkMainForm::TestCertificaatButtonClick));
    connect(KeuringDetailsButton, &QPushButton::clicked, this,
            Handler(this, &TKeurvinkMainForm::KeuringDetailsButtonClick));
    connect(ResultaatDoorgevenButton, &QPushButton::clicked, this,
            Handler(this, &TKeurvinkMainForm::ResultaatDoorgevenButtonClick));
    connect(SluitenButton, &QPushButton::clicked, this, Handler(this, &TKeurvinkMainForm::SluitenButtonClick));
}

void TKeurvinkMainForm::MaakMenu()
{
    // The menu keeps the desktop's menu font, not the form's.
    menuBar()->setFont(QApplication::font(menuBar()));
    mniExtra = menuBar()->addMenu(QStringLiteral("Extra"));
    mniExtra->setObjectName(QStringLiteral("mniExtra"));
    mniStartWindowsCertificaatbeheer = mniExtra->addAction(QStringLiteral("Start windows-certificaatbeheer"));
    mniStartWindowsCertificaatbeheer->setObjectName(QStringLiteral("mniStartWindowsCertificaatbeheer"));
    mniOpenCertStore = mniExtra->addAction(QStringLiteral("Open de certificate-store"));
    mniOpenCertStore->setObjectName(QStringLiteral("mniOpenCertStore"));
    // In the menu, so that the window keeps the design's layout. It takes
    // effect at the next search.
    mniExtra->addSeparator();
    mniVerzamelcertificaatGebruiken = mniExtra->addAction(QStringLiteral("Verzamelcertificaat gebruiken"));
    mniVerzamelcertificaatGebruiken->setObjectName(QStringLiteral("mniVerzamelcertificaatGebruiken"));
    // No handler is connected: the action itself holds the choice, unchecked at the start, and
    // toggles when picked.
    mniVerzamelcertificaatGebruiken->setCheckable(true);
    connect(mniStartWindowsCertificaatbeheer, &QAction::triggered, this,
            Handler(this, &TKeurvinkMainForm::mniStartWindowsCertificaatbeheerClick));
    connect(mniOpenCertStore, &QAction::triggered, this, Handler(this, &TKeurvinkMainForm::mniOpenCertStoreClick));
}

void TKeurvinkMainForm::showEvent(QShowEvent* AEvent)
{
    QMainWindow::showEvent(AEvent);
    // A spontaneous show event comes from the window system, for instance when a minimised window
    // is restored. Leaving it out keeps the window where the user put it; a show by the program
    // itself centres it again.
    if (!AEvent->spontaneous()) {
        RunHandler([this] { FormShow(); });
    }
}

void TKeurvinkMainForm::FormShow()
{
    // The literals are joined at compile time, so KEURVINK_VERSION must be a string literal macro.
    setWindowTitle(QStringLiteral("Keurvink " KEURVINK_VERSION));
    CentreOnScreen(*this);
}

void TKeurvinkMainForm::SluitenButtonClick()
{
    // Goes through closeEvent, like the window's own close button, so a running upload is stopped
    // here too.
    close();
}

}  // namespace keurvink
