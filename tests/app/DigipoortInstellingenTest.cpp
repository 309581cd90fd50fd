// The choice dialog on its own: the page it picks, the choice in the grid,
// what the grid paints, and its button panels and information label.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTest>

#include "AppTestSupport.h"
#include "ButtonPanel.h"
#include "DigipoortInstellingen.h"
#include "GuiTestSupport.h"
#include "TestFolders.h"

namespace keurvink {
namespace {

using namespace std::chrono_literals;

// Opens the dialog over a store that each test fills itself, with the clock fixed on a day when
// those certificates are valid. The dialog reads the store in Init, so certificates must be added
// before Initialised or Shown is called. The tests then look up child widgets by object name, send
// them mouse and key events, and compare the page, the chosen certificate, the painted cells or
// the result of exec.
class DigipoortInstellingenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        // The address holds an ampersand on purpose: both the label and the program that opens it
        // must get it unchanged.
        test::WriteSettings("InfoPageAddress=https://info.example/pki?x=1&y=2\n");
    }

    // A certificate issued by "Uitgever", valid from 4-9-2015 to 31-1-2016.
    static void AddCertificate(const std::string& AName, std::uint8_t ASerial)
    {
        // One issuer for all certificates, so two with the same serial also share issuer and
        // serial together.
        static const auto root = test::MakeRoot("Uitgever");
        // Noon UTC falls on the same calendar day in time zones less than twelve hours away, which
        // keeps the dates on the labels stable.
        test::AddToStore(
            test::MakeValidBetween(AName, root, {ASerial}, test::NoonUtc(2015, 9, 4), test::NoonUtc(2016, 1, 31)));
    }
    // "Praktijk 1", "Praktijk 2", ... with serials 01, 02, ...
    static void AddCertificates(int ACount)
    {
        // Counting starts at 1 and grid rows at 0, so row 2 shows "Praktijk 3". The serial is a
        // single byte, which limits ACount to 255.
        for (int i = 1; i <= ACount; ++i) {
            AddCertificate("Praktijk " + std::to_string(i), static_cast<std::uint8_t>(i));
        }
    }

    // A dialog whose finder sees 1 November 2015, initialised with the texts.
    static std::unique_ptr<TFormDigipoortInstellingen> Initialised(const std::string& AUitgegevenDoor = "",
                                                                   const std::string& ASerienummer = "")
    {
        // Lies between 4-9-2015 and 31-1-2016, so the certificates count as valid whenever the
        // test runs. The lambda copies the value, because the dialog outlives this function.
        const TDateTime now = test::LocalNoon(2015, 11, 1);
        auto dialog = std::make_unique<TFormDigipoortInstellingen>(nullptr, [now] { return now; });
        // Starts with old text to show that a successful Init empties it.
        std::string foutmelding = "vorige";
        EXPECT_TRUE(dialog->Init(AUitgegevenDoor, ASerienummer, foutmelding));
        EXPECT_EQ(foutmelding, "");
        return dialog;
    }

    // ACertificates certificates, and the dialog on them shown on screen.
    static std::unique_ptr<TFormDigipoortInstellingen> Shown(int ACertificates)
    {
        // Must come before Initialised, as a dialog does not pick up certificates that are added
        // after its Init.
        AddCertificates(ACertificates);
        auto dialog = Initialised();
        dialog->show();
        // Clicks, keys and visibility checks need a window that is really on screen, and show
        // alone does not wait for that.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    // The object name of the page in front. It tells the three pages apart without relying on
    // their order.
    static QString Page(const TFormDigipoortInstellingen& ADialog)
    {
        return ADialog.findChild<QStackedWidget*>(QStringLiteral("CertPageControl"))->currentWidget()->objectName();
    }
    // AName must be the name of an existing label, as the result of the search is used without a
    // null check.
    static QString LabelText(const TFormDigipoortInstellingen& ADialog, const char* AName)
    {
        return ADialog.findChild<QLabel*>(QLatin1String(AName))->text();
    }
    static TDrawGrid* Grid(const TFormDigipoortInstellingen& ADialog)
    {
        return ADialog.findChild<TDrawGrid*>(QStringLiteral("CertDrawGrid"));
    }
    // Turns the null pointer of "nothing chosen" into a text, so that both outcomes can be
    // compared in the same way.
    static std::string Chosen(const TFormDigipoortInstellingen& ADialog)
    {
        const TclCertificate* certificate = ADialog.TeGebruikenCertificaat();
        return certificate != nullptr ? certificate->IssuedTo() : "(geen)";
    }
};

TEST_F(DigipoortInstellingenTest, PicksThePageByTheNumberOfValidCertificates)
{
    {
        // Each dialog lives in its own block and is gone before the store changes for the next
        // one.
        const auto dialog = Initialised();
        EXPECT_EQ(Page(*dialog), "NulCertTabSheet");
        EXPECT_EQ(Chosen(*dialog), "(geen)");
        EXPECT_EQ(LabelText(*dialog, "MeerInfoURLLabel"), "https://info.example/pki?x=1&y=2");
        EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("MeerInfoURLLabel"))->font().underline());
    }
    AddCertificate("Praktijk 1", 0x01);
    {
        // The only certificate is chosen even though issuer and serial differ.
        const auto dialog = Initialised("Andere uitgever", "99");
        EXPECT_EQ(Page(*dialog), "EenCertTabSheet");
        EXPECT_EQ(LabelText(*dialog, "UitgegevenAanLabel"), "Praktijk 1");
        EXPECT_EQ(LabelText(*dialog, "UitgegevenDoorLabel"), "Uitgever");
        EXPECT_EQ(LabelText(*dialog, "GeldigVanafLabel"), "4-9-2015");
        EXPECT_EQ(LabelText(*dialog, "GeldigTotLabel"), "31-1-2016");
        EXPECT_EQ(Chosen(*dialog), "Praktijk 1");
    }
    AddCertificate("Praktijk 2", 0x02);
    AddCertificate("Praktijk 3", 0x02);
    {
        // No issuer and serial are given, so with three candidates the grid has a current row but
        // the dialog has no choice yet.
        const auto dialog = Initialised();
        EXPECT_EQ(Page(*dialog), "MeerdereCertTabSheet");
        EXPECT_EQ(Grid(*dialog)->RowCount(), 3);
        EXPECT_EQ(Grid(*dialog)->Row(), 0);
        EXPECT_EQ(Chosen(*dialog), "(geen)") << "showing row 0 is no choice";
    }
    {
        // Serial 02 of "Uitgever" is the second and the third certificate:
        // the later one is designated and current before any user action.
        const auto dialog = Initialised("Uitgever", "02");
        EXPECT_EQ(Grid(*dialog)->Row(), 2);
        EXPECT_EQ(Chosen(*dialog), "Praktijk 3");
    }
}

TEST_F(DigipoortInstellingenTest, AFailingFinderBecomesFalseWithTheReason)
{
    // Done before Init, which is the call that opens the store.
    test::BreakPersonalStore();
    TFormDigipoortInstellingen dialog(nullptr);
    std::string foutmelding;
    EXPECT_FALSE(dialog.Init("", "", foutmelding));
    // Each level puts its own name before the message of the level below: first the dialog, then
    // the finder, then the call that failed. Only this fixed part is compared, and the text after
    // the line break is left free.
    const std::string prefix = "TFormDigipoortInstellingen.Init 1  TGeldigeCertificaten.Init  fout bij FCertStore.Open(MY)\r\n";
    EXPECT_EQ(foutmelding.substr(0, prefix.size()), prefix);
    EXPECT_EQ(dialog.TeGebruikenCertificaat(), nullptr);
}

TEST_F(DigipoortInstellingenTest, TheUserChoosesARowByMouseOrKeyboard)
{
    // Given no issuer and serial, the dialog starts with row 0 current and nothing chosen.
    const auto dialog = Shown(3);
    TDrawGrid* grid = Grid(*dialog);

    // Row 0 is already current, so this click changes no row and has to make the choice by itself.
    // Mouse events go to the viewport, because that is the widget which shows the cells.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(0, 0).center());
    EXPECT_EQ(Chosen(*dialog), "Praktijk 1") << "a click on the current row chooses it";
    // Clicks in the last column, where the row above was clicked in the first: the column makes no
    // difference to the choice.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(3, 2).center());
    EXPECT_EQ(Chosen(*dialog), "Praktijk 3");
    EXPECT_EQ(grid->Row(), 2);
    // Moving the current row by keyboard also moves the choice: Up goes from row 2 to row 1, and
    // Home goes to row 0. Keys are sent to the grid itself and not to its viewport.
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(Chosen(*dialog), "Praktijk 2");
    QTest::keyClick(grid, Qt::Key_Home);
    EXPECT_EQ(Chosen(*dialog), "Praktijk 1");

    // The user may drag the line right of a column.
    const int line = grid->CellRect(1, 0).right() + 1;
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, QPoint(line, 10));
    QTest::mouseMove(grid->viewport(), QPoint(line + 30, 10));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, QPoint(line + 30, 10));
    EXPECT_EQ(grid->ColWidths(1), 280);
    EXPECT_EQ(Chosen(*dialog), "Praktijk 1") << "resizing chooses nothing";
}

TEST_F(DigipoortInstellingenTest, GridCellsPaintFillArrowsAndCaptionPairs)
{
    const auto dialog = Shown(2);
    TDrawGrid* grid = Grid(*dialog);
    // The expected fills are written out here and not asked of the grid, so a changed colour in
    // the grid makes the test fail.
    const QColor selectedFill(0x10, 0x4B, 0x78);
    const QColor plainFill(0x00, 0x5B, 0x88);

    for (const int row : {0, 1}) {
        SCOPED_TRACE(row == 0 ? "the current row" : "another row");
        // The highlight follows the current row and not the choice: no certificate is chosen in
        // this test, yet row 0 is painted as selected.
        const bool selected = row == grid->Row();
        const QString name = QStringLiteral("Praktijk %1").arg(row + 1);
        // The texts are listed in the order in which they are painted, captions first and then the
        // two values. An empty list means that the cell may paint no text at all.
        const struct {
            int Col;
            std::vector<std::pair<QString, bool>> Texts;  // text, bold
        } columns[] = {
            {0, selected ? std::vector<std::pair<QString, bool>>{{">>>", true}} : std::vector<std::pair<QString, bool>>{}},
            {1, {{"Uitgegeven", false}, {"aan:", false}, {"door:", false}, {name, true}, {"Uitgever", true}}},
            {2, {{"Geldig", false}, {"van:", false}, {"tot:", false}, {"4-9-2015", true}, {"31-1-2016", true}}},
            {3, selected ? std::vector<std::pair<QString, bool>>{{"<<<", true}} : std::vector<std::pair<QString, bool>>{}},
        };
        for (const auto& column : columns) {
            SCOPED_TRACE(column.Col);
            const QRect cell = grid->CellRect(column.Col, row);

            // Each cell is painted on a fresh black image, so a pixel that is still black was not
            // touched by PaintCell.
            QImage image(grid->viewport()->size(), QImage::Format_RGB32);
            image.fill(Qt::black);
            {
                // The inner block ends the painter before the pixels are read.
                QPainter painter(&image);
                grid->PaintCell(painter, column.Col, row, cell);
            }
            EXPECT_EQ(image.pixelColor(cell.topLeft()), selected ? selectedFill : plainFill);
            EXPECT_EQ(image.pixelColor(cell.bottomRight()), selected ? selectedFill : plainFill);
            // The pixel diagonally beyond the last one of the cell, which shows that the fill
            // stops at the cell's edge.
            EXPECT_EQ(image.pixelColor(cell.bottomRight() + QPoint(1, 1)), QColor(Qt::black)) << "nothing outside";

            // The same cell is painted a second time on a device that records text, since pixels
            // cannot tell which words were drawn, in which weight or where.
            test::TTextRecorder recorder(grid->viewport()->width(), grid->viewport()->height());
            {
                QPainter painter(&recorder);
                grid->PaintCell(painter, column.Col, row, cell);
            }
            std::vector<std::pair<QString, bool>> texts;
            for (const auto& text : recorder.Texts()) {
                texts.emplace_back(text.Text, text.Bold);
                EXPECT_EQ(text.Colour, QColor(Qt::white));
            }
            EXPECT_EQ(texts, column.Texts);
            if (column.Col == 1) {
                // Captions at +2 in rows 2, 22 and 42; each value after its caption.
                const auto& t = recorder.Texts();
                const QPoint at = cell.topLeft();
                EXPECT_EQ(t[0].TopLeft, at + QPoint(2, 2));
                EXPECT_EQ(t[1].TopLeft, at + QPoint(2, 22));
                EXPECT_EQ(t[2].TopLeft, at + QPoint(2, 42));
                // The dialog's own font is bold but the captions are painted plain, so bold has to
                // be switched off before measuring them.
                QFont plain = dialog->font();
                plain.setBold(false);
                const QFontMetrics metrics(plain);
                // The value starts where its caption and one space end, plus the same margin of 2
                // that the caption has. It stands on the caption's line, at 22 for "aan:" and at
                // 42 for "door:".
                EXPECT_EQ(t[3].TopLeft, at + QPoint(metrics.horizontalAdvance("aan: ") + 2, 22));
                EXPECT_EQ(t[4].TopLeft, at + QPoint(metrics.horizontalAdvance("door: ") + 2, 42));
            }
            if (selected && (column.Col == 0 || column.Col == 3)) {
                // The arrows stand at 22, level with the middle one of the three text lines.
                EXPECT_EQ(recorder.Texts()[0].TopLeft, cell.topLeft() + QPoint(2, 22));
            }
        }
    }
}

TEST_F(DigipoortInstellingenTest, PanelsActAsButtons)
{
    const struct {
        const char* Case;
        std::function<void(TButtonPanel*)> Press;
    } ways[] = {
        {"mouse click", [](TButtonPanel* APanel) { QTest::mouseClick(APanel, Qt::LeftButton); }},
        {"space bar", [](TButtonPanel* APanel) { QTest::keyClick(APanel, Qt::Key_Space); }},
        {"return key", [](TButtonPanel* APanel) { QTest::keyClick(APanel, Qt::Key_Return); }},
    };
    // The ways to press the panel must all end the dialog with OK, and each gets a new dialog
    // because the press closes it.
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Case);
        const auto dialog = Initialised();
        auto* ok = dialog->findChild<TButtonPanel*>(QStringLiteral("PanelOk"));
        // Set up before exec, which does not return until the dialog closes, so the press has to
        // happen from inside its event loop.
        const test::TModalDriver driver([&](QWidget*) { way.Press(ok); });
        EXPECT_EQ(dialog->exec(), QDialog::Accepted);
        // Shows that the press was really carried out and that exec did not end for another
        // reason.
        EXPECT_TRUE(driver.Ran());
    }

    const auto dialog = Initialised();
    auto* ok = dialog->findChild<TButtonPanel*>(QStringLiteral("PanelOk"));
    auto* manager = dialog->findChild<TButtonPanel*>(QStringLiteral("CrtMgrBtnPanel"));
    // Positions and font sizes are in pixels, so the numbers do not depend on the resolution of
    // the screen.
    EXPECT_EQ(ok->geometry(), QRect(368, 11, 129, 46));
    EXPECT_EQ(ok->Caption(), "Ok");
    EXPECT_EQ(ok->font().pixelSize(), 13);
    EXPECT_EQ(manager->geometry(), QRect(12, 11, 149, 30));
    EXPECT_EQ(manager->Caption(), "certificaatbeheer openen");
    EXPECT_EQ(manager->font().pixelSize(), 11);
    for (const TButtonPanel* panel : {ok, manager}) {
        EXPECT_EQ(panel->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(0, 91, 136));
    }
    // Tab goes from panel to panel; the certificate-manager panel starts the
    // manager beside the dialog, which stays open; the close box ends it
    // without OK.
    const test::TStartedManagers managers;
    QStringList focusOrder;
    bool stayedOpen = false;
    const test::TModalDriver driver([&](QWidget*) {
        // Starting at PanelOk, two Tabs must lead to the other panel and back again, which shows
        // that no other widget takes the focus in between.
        ok->setFocus();
        for (int i = 0; i < 2; ++i) {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            focusOrder << dialog->focusWidget()->objectName();
        }
        QTest::mouseClick(manager, Qt::LeftButton);
        // Read inside the event loop, directly after the click: once exec has returned the dialog
        // is no longer visible in any case.
        stayedOpen = dialog->isVisible();
        dialog->close();
    });
    // Closing without OK gives Rejected, so the caller can tell it from the runs above.
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    EXPECT_EQ(focusOrder, (QStringList{"CrtMgrBtnPanel", "PanelOk"}));
    EXPECT_TRUE(stayedOpen);
    // The manager runs as a separate process and may report late, hence the waiting time. Exactly
    // one may have been started by the one click.
    EXPECT_EQ(managers.WaitForOne(std::chrono::seconds(10)).size(), 1u);
}

TEST_F(DigipoortInstellingenTest, TheInformationLabelOpensItsAddress)
{
    // Takes the place of the program that opens addresses, and so must be there before the label
    // is clicked.
    const test::TFakeOpener opener;
    // Without certificates the dialog shows the page that holds the information label.
    const auto dialog = Shown(0);
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("MeerInfoURLLabel"));
    EXPECT_EQ(label->pos(), QPoint(28, 95));

    // The events are sent to the label directly, so the result does not depend on where the real
    // pointer is. Enter must give the hand and Leave must take it away again.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(label, &enter);
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(label, &leave);
    EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);

    QTest::mouseClick(label, Qt::LeftButton);
    const auto arguments = opener.Arguments(10s);
    // The result is empty if nothing was opened in time, and reading it would then be undefined,
    // so the test stops here.
    ASSERT_TRUE(arguments);
    // The whole address arrives as one argument, not split or cut off at the ampersand.
    EXPECT_EQ(*arguments, std::vector<std::string>{"https://info.example/pki?x=1&y=2"});
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(DigipoortInstellingenTest, LaysOutThePagesAsDesigned)
{
    // The store is empty, so the labels for a single certificate still show their "---" and can be
    // compared with fixed texts.
    const auto dialog = Initialised();
    EXPECT_EQ(dialog->windowTitle(), "Digipoort instellingen");
    EXPECT_EQ(dialog->size(), QSize(521, 343));
    EXPECT_EQ(dialog->palette().color(QPalette::Window), QColor(0, 106, 157));
    EXPECT_EQ(dialog->font().pixelSize(), 13);
    EXPECT_TRUE(dialog->font().bold());
    // Positions count from the label's own parent and not from the dialog. That is why Label3,
    // Label13 and Label15 can all be at 18, 9 on their different pages.
    const struct {
        const char* Name;
        QPoint Position;
        const char* Text;
        bool Bold;
    } labels[] = {
        {"Label3", {18, 9}, "Geen geldig certificaat gevonden.", true},
        {"Label4", {18, 41}, "Koop een eigen certificaat bij 1 van de certificaatleveranciers.", true},
        {"Label9", {18, 153}, "een alternatief voor een eigen certificaat: zij kunnen hun ", true},
        {"Label10", {18, 171}, "abonnement uitbreiden met de dienst ' verzamelcerttificaat' ", true},
        {"Label12", {18, 207}, "services-certificaat.", true},
        {"Label13", {18, 9}, "Precies 1 geldig certificaat gevonden.", true},
        {"Label14", {34, 67}, "Uitgegeven aan:", false},
        {"UitgegevenAanLabel", {136, 67}, "---", true},
        {"Label20", {34, 123}, "Geldig tot:", false},
        {"GeldigTotLabel", {136, 123}, "---", true},
        {"Label15", {18, 9}, "Meerdere geldige certificaten gevonden.", true},
        {"Label17", {18, 28}, "Kies welk certificaat u wilt gebruiken:", true},
    };
    for (const auto& l : labels) {
        SCOPED_TRACE(l.Name);
        const auto* label = dialog->findChild<QLabel*>(QLatin1String(l.Name));
        // Ends the test on a missing name, before the pointer is used below.
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->pos(), l.Position);
        EXPECT_EQ(label->text(), l.Text);
        EXPECT_EQ(label->font().bold(), l.Bold);
    }
    const TDrawGrid* grid = Grid(*dialog);
    EXPECT_EQ(grid->ColCount(), 4);
    EXPECT_EQ(grid->DefaultRowHeight(), 60);
    // Together the columns take 430 pixels. Column 1 is the widest, as it holds the names of
    // holder and issuer.
    EXPECT_EQ((std::vector<int>{grid->ColWidths(0), grid->ColWidths(1), grid->ColWidths(2), grid->ColWidths(3)}),
              (std::vector<int>{40, 250, 100, 40}));
    EXPECT_TRUE(grid->ColSizing());
}

// Every piece of text on the page that ADialog shows can be read whole:
// each label's lines fit its width and height with its own font, the label
// lies inside every widget around it, and so does each panel's caption.
void ExpectNothingClipped(const TFormDigipoortInstellingen& ADialog)
{
    // The search goes through all levels below the dialog and so also finds labels on the pages
    // behind the current one.
    for (const QLabel* label : ADialog.findChildren<QLabel*>()) {
        if (!label->isVisible()) {
            continue;  // on a page that is not shown
        }
        SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
        const QRect room = label->contentsRect();
        // Lays the text out in the label's real width but with almost unlimited height, so the
        // result is the height it really needs. A single word wider than the label shows up as too
        // much width.
        const QRect needed = QFontMetrics(label->font())
                                 .boundingRect(QRect(0, 0, room.width(), 100000),
                                               (label->wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine) |
                                                   Qt::AlignLeft | Qt::AlignTop,
                                               label->text());
        EXPECT_LE(needed.width(), room.width());
        EXPECT_LE(needed.height(), room.height());
        // Walks from the label up to the dialog. The geometry of a widget is given in its parent's
        // coordinates, so each step compares it with the parent's own rectangle. A label can fit
        // its frame while the frame sticks out of the page, and checking only the first step would
        // miss that.
        for (const QWidget* widget = label; widget != &ADialog; widget = widget->parentWidget()) {
            EXPECT_TRUE(widget->parentWidget()->rect().contains(widget->geometry()))
                << widget->objectName().toStdString() << " leaves " << widget->parentWidget()->objectName().toStdString();
        }
    }
    for (const TButtonPanel* panel : ADialog.findChildren<TButtonPanel*>()) {
        SCOPED_TRACE(panel->Caption().toStdString());
        // A caption must leave at least 4 pixels of the panel's width free.
        EXPECT_LE(QFontMetrics(panel->font()).horizontalAdvance(panel->Caption()), panel->width() - 4);
    }
}

TEST_F(DigipoortInstellingenTest, NoTextIsClippedWhateverItHolds)
{
    // Names as long as a common name may be (64 characters), and a settings
    // file in a deep folder whose path the notice of a missing setting names.
    const std::string holder = "Praktijk De Vink Belastingadviseurs en Accountants Zuidoost";
    const std::string issuer = "Staat der Nederlanden Private Services CA - G1 voor aanleveren";
    const auto deep = test::NewTestFolder("instellingen") / "gebruikers" / "met-een-lange-naam" / "config";
    // Points the configuration to the deep folder for the rest of this test. It must come before
    // WriteSettings, so that the settings file is written there.
    const test::TScopedVariable config("XDG_CONFIG_HOME", deep.string());
    // Leaves out InfoPageAddress, so the label has to show the notice with the path in place of an
    // address.
    test::WriteSettings("");
    static const auto root = test::MakeRoot(issuer);
    const auto add = [&](const std::string& AName, std::uint8_t ASerial) {
        test::AddToStore(
            test::MakeValidBetween(AName, root, {ASerial}, test::NoonUtc(2015, 9, 4), test::NoonUtc(2016, 1, 31)));
    };
    // Each round after the first adds one certificate, so the rounds show the pages for none, one
    // and several certificates in turn.
    for (int count = 0; count <= 2; ++count) {
        SCOPED_TRACE(count);
        if (count > 0) {
            add(holder + " " + std::to_string(count), static_cast<std::uint8_t>(count));
        }
        const auto dialog = Initialised();
        // The check passes over labels that are not visible, so without a shown dialog it would
        // look at none of them.
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        if (count == 0) {
            // Makes sure that the long path is really on the label, or the check below would prove
            // little.
            EXPECT_TRUE(LabelText(*dialog, "MeerInfoURLLabel").contains(QString::fromStdString(deep.string())));
        }
        ExpectNothingClipped(*dialog);
    }

    // The grid's column cannot grow: a value too long for it ends in an
    // ellipsis inside the cell, and the cell's hint holds it whole.
    const auto dialog = Initialised();
    // The store still holds the two certificates from the loop, so row 0 belongs to the first of
    // them.
    TDrawGrid* grid = Grid(*dialog);
    const QRect cell = grid->CellRect(1, 0);
    test::TTextRecorder recorder(grid->viewport()->width(), grid->viewport()->height());
    {
        QPainter painter(&recorder);
        grid->PaintCell(painter, 1, 0, cell);
    }
    QFont font = dialog->font();
    for (const auto& text : recorder.Texts()) {
        // Captions are plain and values are bold, and bold text is wider, so each text is measured
        // in the weight it was painted in.
        font.setBold(text.Bold);
        // QRect::right gives the last column of pixels inside the cell, so one more is where text
        // has to end.
        EXPECT_LE(text.TopLeft.x() + QFontMetrics(font).horizontalAdvance(text.Text), cell.right() + 1)
            << text.Text.toStdString();
    }
    // Three captions and two values. The count is checked first because the next line reads the
    // last of them, the issuer.
    ASSERT_EQ(recorder.Texts().size(), 5u);
    EXPECT_TRUE(recorder.Texts()[4].Text.endsWith(QChar(0x2026))) << recorder.Texts()[4].Text.toStdString();
    // The hint gives both names in full under their captions, with the number that the loop put
    // behind the holder's name.
    EXPECT_EQ(dialog->CertDrawGridCellHint(1, 0),
              QString::fromStdString("Uitgegeven aan: " + holder + " 1\nUitgegeven door: " + issuer));
}

}  // namespace
}  // namespace keurvink
