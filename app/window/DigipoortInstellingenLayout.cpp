// The dialog's components, placed as the form was designed.
#include <QLabel>
#include <QStackedWidget>
#include <algorithm>
#include <iterator>

#include "ButtonPanel.h"
#include "DigipoortInstellingen.h"
#include "QtText.h"
#include "WindowColours.h"
#include "WindowFonts.h"
#include "keurvink/program/ProgramSettings.h"

namespace keurvink {
namespace {

constexpr int ClientWidth = 521;
constexpr int ClientHeight = 343;
constexpr int BottomPanelHeight = 68;
// 343 - 68 leaves 275 pixels. The pages end and the button panel starts at this height, so
// changing either constant moves both together.
constexpr int PageHeight = ClientHeight - BottomPanelHeight;
// The labels' left margin, kept on the right as well.
constexpr int Margin = 18;

// The geometry is in the parent's coordinates and no layout manager adjusts it later. The parent
// owns the panel, so the returned pointer must not be deleted by the caller.
QFrame* MakePanel(QWidget* AParent, const char* AName, const QRect& AGeometry)
{
    auto* panel = new QFrame(AParent);
    panel->setObjectName(QLatin1String(AName));
    panel->setGeometry(AGeometry);
    panel->setAutoFillBackground(true);
    return panel;
}

QLabel* MakeLabel(QWidget* AParent, const char* AName, int ALeft, int ATop, const QString& AText, bool ABold = true)
{
    auto* label = new QLabel(AText, AParent);
    label->setObjectName(QLatin1String(AName));
    label->setFont(ArialFont(13, ABold));
    label->move(ALeft, ATop);
    // Must come after setFont, because the size is taken from the text in the label's font.
    // Without it the label keeps a default size that can cut its text.
    label->adjustSize();
    return label;
}

// A label whose text may not fit on one line before the right margin (a
// setting's path, a long issuer): it wraps there, as high as its lines need.
// Returns how much higher than one line it became.
int WrapToMargin(QLabel* ALabel)
{
    ALabel->setWordWrap(true);
    // Counts from the label's present x, so it must be moved to its column first: at x = 136 the
    // width is 521 - 18 - 136 = 367, at x = 28 it is 475.
    const int width = ClientWidth - Margin - ALabel->x();
    const int height = ALabel->heightForWidth(width);
    ALabel->resize(width, height);
    // A label 48 high in a font 16 high returns 32, the distance by which whatever stands below it
    // must move. The lower bound of 0 keeps later rows from moving up.
    return std::max(0, height - QFontMetrics(ALabel->font()).height());
}

QWidget* MakePage(QStackedWidget* APageControl, const char* AName)
{
    auto* page = new QWidget(APageControl);
    page->setObjectName(QLatin1String(AName));
    // The stack becomes the page's parent and shows the first page added until another is chosen.
    APageControl->addWidget(page);
    return page;
}

}  // namespace

void TFormDigipoortInstellingen::FormCreate()
{
    setObjectName(QStringLiteral("FormDigipoortInstellingen"));
    setWindowTitle(QStringLiteral("Digipoort instellingen"));
    setFixedSize(ClientWidth, ClientHeight);
    // Child widgets inherit this palette. The grid depends on it too: its viewport is filled with
    // the Window colour and its focus rectangle is drawn in WindowText.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kleur::DigipoortAchtergrond);
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setAutoFillBackground(true);
    // CertDrawGridDrawCell reads this font back through font(), so a change here also alters the
    // cell texts, whose line offsets are fixed at 2, 22 and 42 pixels.
    setFont(ArialFont(13, true));

    // The page control's tabs are hidden: Init alone picks the page.
    CertPageControl = new QStackedWidget(this);
    CertPageControl->setObjectName(QStringLiteral("CertPageControl"));
    CertPageControl->setGeometry(0, 0, ClientWidth, PageHeight);
    // Added first, so this is the page on view until Init selects one.
    MaakNulCertPagina();
    MaakEenCertPagina();
    MaakMeerdereCertPagina();
    MaakKnoppenPaneel();
}

void TFormDigipoortInstellingen::MaakNulCertPagina()
{
    NulCertTabSheet = MakePage(CertPageControl, "NulCertTabSheet");
    QFrame* panel = MakePanel(NulCertTabSheet, "NulCertPanel", QRect(0, 0, ClientWidth, PageHeight));
    MakeLabel(panel, "Label3", 18, 9, QStringLiteral("Geen geldig certificaat gevonden."));
    MakeLabel(panel, "Label4", 18, 41, QStringLiteral("Koop een eigen certificaat bij 1 van de certificaatleveranciers."));
    MakeLabel(panel, "Label5", 18, 59, QStringLiteral("Welke dat zijn en achtergrondinformatie over het benodigde"));
    MakeLabel(panel, "Label6", 18, 77, QStringLiteral("PKIoverheid services-certificaat vindt u via:"));
    const auto address = InfoPageAddress();
    // Kept for the mouse handler, so that the hand cursor appears only where the text was built as
    // a link. Without an address the label shows the text from OntbrekendeInstelling, not
    // underlined.
    FInfoPageAddressPresent = address.has_value();
    MeerInfoURLLabel = MakeLabel(panel, "MeerInfoURLLabel", 28, 95,
                                 ToQt(address ? *address : OntbrekendeInstelling("InfoPageAddress")));
    QFont underlined = MeerInfoURLLabel->font();
    underlined.setUnderline(FInfoPageAddressPresent);
    // Set before WrapToMargin, which measures with the label's own font.
    MeerInfoURLLabel->setFont(underlined);
    // Sends the label's events to eventFilter, which turns them into the enter, leave and click
    // handlers.
    MeerInfoURLLabel->installEventFilter(this);
    // An address or a settings path longer than the line pushes the text
    // below it down, so that none of it is cut off.
    const int below = WrapToMargin(MeerInfoURLLabel);
    // The tops are the design's values plus the link's extra height: if it wraps to one more line
    // of 16 pixels, this label moves from 135 to 151 and the four below it shift equally.
    MakeLabel(panel, "Label8", 18, 135 + below,
              QStringLiteral("Aan klanten met een kleine praktijk of zelfaangevers bieden we"));
    MakeLabel(panel, "Label9", 18, 153 + below,
              QStringLiteral("een alternatief voor een eigen certificaat: zij kunnen hun "));
    MakeLabel(panel, "Label10", 18, 171 + below,
              QStringLiteral("abonnement uitbreiden met de dienst ' verzamelcerttificaat' "));
    MakeLabel(panel, "Label11", 18, 189 + below,
              QStringLiteral("en dus effectief gebruik maken van een gedeeld PKIoverheid"));
    MakeLabel(panel, "Label12", 18, 207 + below, QStringLiteral("services-certificaat."));
}

// Runs once while the page is built and again from Init when there is one certificate. It starts
// from the fixed tops and not from the present positions, so repeated calls do not add up.
void TFormDigipoortInstellingen::PlaatsEenCertWaarden()
{
    // The design's rows, each moved down by what the values above it
    // needed beyond one line.
    const std::pair<QLabel*, QLabel*> rows[] = {{Label14, UitgegevenAanLabel},
                                                {Label16, UitgegevenDoorLabel},
                                                {Label18, GeldigVanafLabel},
                                                {Label20, GeldigTotLabel}};
    // Goes with rows by index, so a row added there needs a top here as well.
    const int tops[] = {67, 85, 104, 123};
    int below = 0;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        rows[i].first->move(34, tops[i] + below);
        // Moved before WrapToMargin, which derives the wrap width from the label's x.
        rows[i].second->move(136, tops[i] + below);
        // Added after the row is placed, so a long value moves only the rows below it. If the
        // first value needs 16 extra pixels, the next rows land at 101, 120 and 139 instead of 85,
        // 104 and 123.
        below += WrapToMargin(rows[i].second);
    }
}

void TFormDigipoortInstellingen::MaakEenCertPagina()
{
    EenCertTabSheet = MakePage(CertPageControl, "EenCertTabSheet");
    QFrame* panel = MakePanel(EenCertTabSheet, "EenCertPanel", QRect(0, 0, ClientWidth, PageHeight));
    MakeLabel(panel, "Label13", 18, 9, QStringLiteral("Precies 1 geldig certificaat gevonden."));
    MakeLabel(panel, "Label19", 18, 28, QStringLiteral("Dit zal het certificaat zijn dat zal worden gebruikt:"));
    // Placeholder that Init replaces when exactly one certificate is found.
    const QString unfilled = QStringLiteral("---");
    // The captions are kept as members because PlaatsEenCertWaarden moves them along with their
    // values. They are in normal weight, the values in bold.
    Label14 = MakeLabel(panel, "Label14", 34, 67, QStringLiteral("Uitgegeven aan:"), false);
    UitgegevenAanLabel = MakeLabel(panel, "UitgegevenAanLabel", 136, 67, unfilled);
    Label16 = MakeLabel(panel, "Label16", 34, 85, QStringLiteral("Uitgegeven door:"), false);
    UitgegevenDoorLabel = MakeLabel(panel, "UitgegevenDoorLabel", 136, 85, unfilled);
    Label18 = MakeLabel(panel, "Label18", 34, 104, QStringLiteral("Geldig vanaf:"), false);
    GeldigVanafLabel = MakeLabel(panel, "GeldigVanafLabel", 136, 104, unfilled);
    Label20 = MakeLabel(panel, "Label20", 34, 123, QStringLiteral("Geldig tot:"), false);
    GeldigTotLabel = MakeLabel(panel, "GeldigTotLabel", 136, 123, unfilled);
    PlaatsEenCertWaarden();
}

void TFormDigipoortInstellingen::MaakMeerdereCertPagina()
{
    MeerdereCertTabSheet = MakePage(CertPageControl, "MeerdereCertTabSheet");
    QFrame* panel = MakePanel(MeerdereCertTabSheet, "MeerdereCertPanel", QRect(0, 0, ClientWidth, PageHeight));
    constexpr int BorderWidth = 4;
    constexpr int TopPanelHeight = 48;
    // 521 - 8 = 513. The four columns below add up to 430 before their grid lines, so they start
    // out narrower than this.
    const int innerWidth = ClientWidth - 2 * BorderWidth;
    QFrame* top = MakePanel(panel, "Panel1", QRect(BorderWidth, BorderWidth, innerWidth, TopPanelHeight));
    MakeLabel(top, "Label15", 18, 9, QStringLiteral("Meerdere geldige certificaten gevonden."));
    MakeLabel(top, "Label17", 18, 28, QStringLiteral("Kies welk certificaat u wilt gebruiken:"));

    CertDrawGrid = new TDrawGrid(panel);
    CertDrawGrid->setObjectName(QStringLiteral("CertDrawGrid"));
    const int gridTop = BorderWidth + TopPanelHeight;
    // The grid starts at 4 + 48 = 52 and gets 275 - 52 - 4 = 219 pixels, which leaves the border
    // free at the bottom.
    CertDrawGrid->setGeometry(BorderWidth, gridTop, innerWidth, PageHeight - gridTop - BorderWidth);
    // Must precede SetColWidths, which throws for a column that does not exist yet.
    CertDrawGrid->SetColCount(4);
    CertDrawGrid->SetRowCount(1);
    // DrawCaptionPair starts its third line at 42, so 60 leaves 18 pixels for it; a larger font
    // needs a higher row.
    CertDrawGrid->SetDefaultRowHeight(60);
    const int widths[] = {40, 250, 100, 40};
    for (int col = 0; col < 4; ++col) {
        CertDrawGrid->SetColWidths(col, widths[col]);
    }
    // Lets the user drag a column narrower than its text, which is then shown with an ellipsis and
    // in full in the hint.
    CertDrawGrid->SetColSizing(true);
    // The grid knows nothing of certificates: these callbacks supply the drawing, the selection
    // and the hints, and hand its row on as the finder's index.
    CertDrawGrid->OnDrawCell = [this](int ACol, int ARow, const QRect& ARect, TGridDrawState AState,
                                      QPainter& ACanvas) { CertDrawGridDrawCell(ACol, ARow, ARect, AState, ACanvas); };
    CertDrawGrid->OnSelectCell = [this](int ACol, int ARow, bool& ACanSelect) {
        CertDrawGridSelectCell(ACol, ARow, ACanSelect);
    };
    CertDrawGrid->OnCellHint = [this](int ACol, int ARow) { return CertDrawGridCellHint(ACol, ARow); };
}

void TFormDigipoortInstellingen::MaakKnoppenPaneel()
{
    // A child of the dialog and not of a page, so both buttons stay in view whichever page is
    // chosen.
    QFrame* bottom = MakePanel(this, "Panel2", QRect(0, PageHeight, ClientWidth, BottomPanelHeight));
    PanelOk = new TButtonPanel(QStringLiteral("Ok"), kleur::DigipoortKnop, ArialFont(13, true), bottom);
    PanelOk->setObjectName(QStringLiteral("PanelOk"));
    PanelOk->setGeometry(368, 11, 129, 46);
    PanelOk->OnClick = [this] { PanelOkClick(); };
    CrtMgrBtnPanel =
        new TButtonPanel(QStringLiteral("certificaatbeheer openen"), kleur::DigipoortKnop, ArialFont(11, true), bottom);
    CrtMgrBtnPanel->setObjectName(QStringLiteral("CrtMgrBtnPanel"));
    CrtMgrBtnPanel->setGeometry(12, 11, 149, 30);
    CrtMgrBtnPanel->OnClick = [this] { CrtMgrBtnPanelClick(); };
}

}  // namespace keurvink
