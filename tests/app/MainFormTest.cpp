// The main window: its look at start, the search with the choice dialog
// driven from the test, and the menu's store-open test.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include "MainFormFixture.h"

namespace keurvink {
namespace {

TEST_F(MainFormTest, StartsAsDesigned)
{
    // A window that has not been shown still has the placeholder title; the shown one below
    // carries the version number.
    TKeurvinkMainForm unshown;
    EXPECT_EQ(unshown.windowTitle(), "Keurvink 1.x");
    const auto form = ShowForm();
    EXPECT_EQ(form->windowTitle(), "Keurvink 1.3.6");
    EXPECT_EQ(form->centralWidget()->size(), QSize(555, 575));
    EXPECT_EQ(form->Color(), form->palette().color(QPalette::Button));
    EXPECT_EQ(form->font().pixelSize(), 11);

    const struct {
        const char* Name;
        // Position and size within the parent, in pixels. The last button ends at 508 + 57 = 565,
        // 10 pixels above the lower edge of the 575 high area.
        QRect Geometry;
        // In pixels and compared with pixelSize, so it does not depend on the resolution of the
        // screen.
        int FontHeight;
        const char* Caption;
        const char* Hint;
        // At the start one can only search or close; testing and passing on the result wait for
        // the outcome of a search.
        bool Enabled;
    } buttons[] = {
        {"ZoekCertificaatButton", {90, 56, 275, 57}, 19, "Zoek certificaat",
         "Het windows-certificaat-register wordt doorzocht", true},
        {"TestCertificaatButton", {90, 230, 275, 57}, 19, "Test certificaat",
         "In het geheugen wordt een dummy-bericht aangemaakt en dit wordt ondertekend met het certificaat", false},
        {"ResultaatDoorgevenButton", {90, 366, 275, 57}, 19, "Testresultaat doorgeven",
         "Het resultaat wordt doorgegeven aan Valdora  tbv de planning", false},
        {"SluitenButton", {90, 508, 275, 57}, 21, "Sluiten", "Gereed", true},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.Name);
        const QPushButton* button = Button(*form, b.Name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->geometry(), b.Geometry);
        EXPECT_EQ(button->font().pixelSize(), b.FontHeight);
        EXPECT_EQ(button->text(), b.Caption);
        EXPECT_EQ(button->toolTip(), b.Hint);
        EXPECT_EQ(button->isEnabled(), b.Enabled);
    }

    const auto* label = form->findChild<QLabel*>(QStringLiteral("Label1"));
    EXPECT_EQ(label->geometry(), QRect(24, 16, 501, 18));
    EXPECT_EQ(label->font().pixelSize(), 16);
    EXPECT_EQ(label->text(), "Is uw PKI-overheid-services-certificaat correct geinstalleerd?");

    const struct {
        const char* Name;
        QRect Geometry;
    } memos[] = {
        {"ZoekresultaatMemo", {24, 119, 505, 98}},
        {"TestresultaatMemo", {24, 293, 505, 58}},
        {"ResultaatDoorgevenMemo", {24, 429, 505, 66}},
    };
    for (const auto& m : memos) {
        SCOPED_TRACE(m.Name);
        const auto* memo = form->findChild<TMemo*>(QLatin1String(m.Name));
        EXPECT_EQ(memo->geometry(), m.Geometry);
        // A list with one empty string, not an empty list. The store-open test depends on this:
        // its message lands after that empty line.
        EXPECT_EQ(memo->Lines(), QStringList{QString()}) << "one empty line before the first clearing";
        EXPECT_EQ(memo->palette().color(QPalette::Base), form->palette().color(QPalette::Midlight));
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_FALSE(memo->isReadOnly());
    }

    // The keyboard goes through the table's order, top to bottom.
    const QStringList order{"ZoekCertificaatButton",    "ZoekresultaatMemo",      "TestCertificaatButton",
                            "TestresultaatMemo",        "ResultaatDoorgevenButton", "ResultaatDoorgevenMemo",
                            "SluitenButton"};
    QStringList chain;
    // Qt's focus chain is a ring that also passes through widgets outside this table, so only the
    // named ones are collected. The walk ends when all seven are found or when it is back at the
    // first button, so a missing widget fails the comparison instead of looping forever.
    QWidget* widget = Button(*form, "ZoekCertificaatButton");
    do {
        if (order.contains(widget->objectName())) {
            chain << widget->objectName();
        }
        widget = widget->nextInFocusChain();
    } while (chain.size() < order.size() && widget != Button(*form, "ZoekCertificaatButton"));
    EXPECT_EQ(chain, order);
    EXPECT_EQ(Focused(*form), "ZoekCertificaatButton");

    const QMenu* extra = form->findChild<QMenu*>(QStringLiteral("mniExtra"));
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->title(), "Extra");
    QStringList items;
    for (const QAction* action : extra->actions()) {
        // Separators have no text of their own, so "-" marks their place and the order of the
        // whole menu can be compared at once.
        items << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    EXPECT_EQ(items, (QStringList{"Start windows-certificaatbeheer", "Open de certificate-store", "-",
                                  "Verzamelcertificaat gebruiken"}));
    const auto* collective = form->findChild<QAction*>(QStringLiteral("mniVerzamelcertificaatGebruiken"));
    ASSERT_NE(collective, nullptr);
    EXPECT_TRUE(collective->isCheckable());
    EXPECT_FALSE(collective->isChecked()) << "the personal store unless the user asks";
}

// Shows how the number of certificates and the way the dialog is left decide the outcome. A single
// certificate is taken by Ok without a click; with two, Ok counts only after a row has been
// clicked.
TEST_F(MainFormTest, SearchOutcomes)
{
    // With a single certificate there was nothing to choose, so its name and serial number are not
    // shown.
    const QStringList foundA{"Certificaat gevonden:", "  Uitgegeven door: Uitgever Een", "  Geldig tot: 04-09-2015"};
    // A choice among several names the one chosen.
    const QStringList chosenA{"Certificaat gevonden:", "  Uitgegeven aan: Praktijk A (serienummer 11)",
                              "  Uitgegeven door: Uitgever Een", "  Geldig tot: 04-09-2015"};
    const QStringList chosenB{"Certificaat gevonden:", "  Uitgegeven aan: Praktijk B (serienummer 22)",
                              "  Uitgegeven door: Uitgever Twee", "  Geldig tot: 31-10-2015"};
    const QStringList none{NoCertificate, HelpdeskLine};
    const struct {
        const char* Case;
        int Certificates;
        TDialogAction Action;
        QStringList Lines;
    } cases[] = {
        {"no certificate, Ok", 0, TDialogAction::Ok, none},
        {"no certificate, close box", 0, TDialogAction::CloseBox, none},
        {"one certificate, Ok", 1, TDialogAction::Ok, foundA},
        {"one certificate, close box", 1, TDialogAction::CloseBox, none},
        {"several, Ok without a choice", 2, TDialogAction::Ok, none},
        {"several, the current row clicked", 2, TDialogAction::PickRow0ThenOk, chosenA},
        {"several, another row clicked", 2, TDialogAction::PickRow1ThenOk, chosenB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Each row starts with an empty store. Without this the certificates of earlier rows would
        // add up, and "one certificate" would no longer be one.
        test::UseFreshDataHome();
        AddCertificates(c.Certificates);
        const auto form = ShowForm();
        // The start colour is read before the search, since a successful search must leave it
        // alone.
        const QColor start = form->Color();
        Search(*form, c.Action);

        EXPECT_EQ(Lines(*form, "ZoekresultaatMemo"), c.Lines);
        // The memo's first line tells the two outcomes apart, and everything below follows from
        // it: a find enables testing, anything else enables passing on the result, and the focus
        // goes to the button just enabled.
        const bool found = c.Lines.front() == foundA.front();
        EXPECT_EQ(form->Color(), found ? start : QColor(255, 0, 0));
        EXPECT_EQ(Button(*form, "TestCertificaatButton")->isEnabled(), found);
        EXPECT_EQ(Button(*form, "ResultaatDoorgevenButton")->isEnabled(), !found);
        EXPECT_EQ(Focused(*form), found ? "TestCertificaatButton" : "ResultaatDoorgevenButton");
        // The issuer's name is filled only by a find, so it shows whether the window copied the
        // fields.
        EXPECT_EQ(form->PKI_UitgegevenDoor().empty(), !found);
    }
}

// Four searches in one window, in an order that matters: each one starts from the fields the
// previous one left behind.
TEST_F(MainFormTest, KeepsTheCopiedFieldsAndShowsTheRedOnScreen)
{
    AddCertificates(2);
    const auto form = ShowForm();
    // Row 1 is not the row the dialog starts on, so the fields prove that the clicked row was
    // copied.
    Search(*form, TDialogAction::PickRow1ThenOk);
    EXPECT_EQ(form->PKI_UitgegevenAan(), "Praktijk B");
    EXPECT_EQ(form->PKI_UitgegevenDoor(), "Uitgever Twee");
    EXPECT_EQ(form->PKI_Serienummer(), "22");
    EXPECT_EQ(form->PKI_GeldigTot(), test::LocalNoon(2015, 10, 31));

    // The close box leaves the earlier choice, which is shown again.
    Search(*form, TDialogAction::CloseBox);
    // Shows that closing the dialog did not clear the fields; the memo below is filled from them
    // again.
    EXPECT_EQ(form->PKI_UitgegevenDoor(), "Uitgever Twee");
    EXPECT_EQ(Lines(*form, "ZoekresultaatMemo"),
              (QStringList{"Certificaat gevonden:", "  Uitgegeven aan: Praktijk B (serienummer 22)",
                           "  Uitgegeven door: Uitgever Twee", "  Geldig tot: 31-10-2015"}));

    // "Ok" without a choice empties the fields.
    Search(*form, TDialogAction::Ok);
    EXPECT_EQ(form->PKI_UitgegevenAan(), "");
    EXPECT_EQ(form->PKI_UitgegevenDoor(), "");
    EXPECT_EQ(form->PKI_Serienummer(), "");
    // Zero is the empty date, as the empty string is for the text fields.
    EXPECT_EQ(form->PKI_GeldigTot(), 0);
    EXPECT_EQ(Lines(*form, "ZoekresultaatMemo"), (QStringList{NoCertificate, HelpdeskLine}));

    // A failing search afterwards: the memo names the failure, the window
    // turns red, and "Test certificaat" stays enabled.
    test::UseFreshDataHome();
    // Comes after the fresh data home: the other way round the window would get a new, working
    // store.
    test::BreakPersonalStore();
    // Should stay unused. If a dialog did open it would be closed here, so the test fails on the
    // check below instead of waiting for an answer that never comes.
    const test::TModalDriver noDialog([](QWidget* AModal) { AModal->close(); });
    QTest::mouseClick(Button(*form, "ZoekCertificaatButton"), Qt::LeftButton);
    EXPECT_FALSE(noDialog.Ran()) << "a dialog whose Init failed must not be shown";
    const QStringList lines = Lines(*form, "ZoekresultaatMemo");
    // Guards the lookups below. Only the first two lines and the last are compared; what stands in
    // between may differ.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.front(), "Er gaat iets fout bij het ophalen van de digipoortinstellingen!");
    EXPECT_EQ(lines[1], "TFormDigipoortInstellingen.Init 1  TGeldigeCertificaten.Init  fout bij FCertStore.Open(MY)");
    EXPECT_EQ(lines.back(), HelpdeskLine);
    EXPECT_EQ(form->Color(), QColor(255, 0, 0));
    // Reads a drawn pixel rather than the property, so a colour that is set but covered by another
    // background is noticed. Point (3, 3) is clear of the controls, as the label starts at (24,
    // 16).
    EXPECT_EQ(form->centralWidget()->grab().toImage().pixelColor(3, 3), QColor(255, 0, 0));
    EXPECT_TRUE(Button(*form, "TestCertificaatButton")->isEnabled());
    EXPECT_TRUE(Button(*form, "ResultaatDoorgevenButton")->isEnabled());
    EXPECT_EQ(Focused(*form), "ResultaatDoorgevenButton");
}

// An exception thrown while Qt handles a click must end in a message box, not in the end of the
// program. The second search shows that the window still works afterwards.
TEST_F(MainFormTest, AnErrorEscapingAHandlerIsShownAndTheWindowGoesOn)
{
    AddCertificates(2);
    const auto form = ShowForm();
    // Both drivers write to this by reference, so it is declared before them and outlives them.
    QString shown;
    const test::TModalDriver driver([&shown](QWidget* AModal) {
        auto* dialog = qobject_cast<TFormDigipoortInstellingen*>(AModal);
        ASSERT_NE(dialog, nullptr);
        // A grid row beyond the certificates: choosing it is an error.
        auto* grid = dialog->findChild<TDrawGrid*>(QStringLiteral("CertDrawGrid"));
        // Two certificates fill rows 0 and 1; a third row makes row 2 clickable with no
        // certificate behind it.
        grid->SetRowCount(3);
        // A second driver inside the first: the message box opens while the dialog is still open,
        // and the click on the row returns only once that box is closed.
        const test::TModalDriver errorBox([&shown](QWidget* ABox) { shown = test::CloseMessageBox(ABox); });
        ClickRow(dialog, 2);
        EXPECT_TRUE(errorBox.Ran());
        // The failed click chose nothing, so Ok ends the search as if no row had been clicked.
        ClickOk(dialog);
    });
    QTest::mouseClick(Button(*form, "ZoekCertificaatButton"), Qt::LeftButton);
    ASSERT_TRUE(driver.Ran());
    EXPECT_EQ(shown, "Certificaatindex valt buiten bereik");
    EXPECT_EQ(Lines(*form, "ZoekresultaatMemo"), (QStringList{NoCertificate, HelpdeskLine}));

    Search(*form, TDialogAction::PickRow0ThenOk);
    EXPECT_EQ(form->PKI_UitgegevenAan(), "Praktijk A");
}

// Runs the menu's test on a good and on a broken store. Both report in a message box and in the
// memo, and neither counts as a search: colour and focus stay as they were.
TEST_F(MainFormTest, StoreOpenTestFromTheMenu)
{
    const struct {
        const char* Case;
        bool Broken;
    } cases[] = {{"a good store", false}, {"a store that cannot be opened", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        test::UseFreshDataHome();
        // Done after the fresh data home, which would otherwise replace the broken store by a good
        // one.
        if (c.Broken) {
            test::BreakPersonalStore();
        }
        const auto form = ShowForm();
        const QColor start = form->Color();
        QString shown;
        // Has to be there before the menu item is triggered, because trigger returns only after
        // the message box has been closed.
        const test::TModalDriver driver([&shown](QWidget* ABox) { shown = test::CloseMessageBox(ABox); });
        form->findChild<QAction*>(QStringLiteral("mniOpenCertStore"))->trigger();
        ASSERT_TRUE(driver.Ran());

        const QStringList lines = Lines(*form, "ZoekresultaatMemo");
        if (c.Broken) {
            EXPECT_TRUE(shown.startsWith("FCertStore.Open(\"MY\")\n")) << shown.toStdString();
            ASSERT_GE(lines.size(), 3);
            EXPECT_EQ(lines[1], "FCertStore.Open(\"MY\")");
            // The memo holds the text of the message box line by line, after the empty line it
            // started with; joining the lines from index 1 gives the same text back.
            EXPECT_EQ(lines.mid(1).join('\n'), shown);
        } else {
            EXPECT_EQ(shown, "Openen van de certificate-store is gelukt.");
            EXPECT_EQ(lines, (QStringList{QString(), "Openen van de certificate-store is gelukt."}));
        }
        EXPECT_EQ(lines.front(), QString()) << "appended to what the memo held";
        // The result can be passed on in both cases, but opening the store selects no certificate,
        // so there is still nothing to test with.
        EXPECT_TRUE(Button(*form, "ResultaatDoorgevenButton")->isEnabled());
        EXPECT_FALSE(Button(*form, "TestCertificaatButton")->isEnabled());
        EXPECT_EQ(form->Color(), start);
        EXPECT_EQ(Focused(*form), "ZoekCertificaatButton");
    }
}

// The colour of the window carries the verdict, so the coloured area has to reach its edges. A
// fixed size makes sure that no uncovered strip can appear.
TEST_F(MainFormTest, TheWindowKeepsTheDesignsSizeSoThatTheColourCoversIt)
{
    const auto form = ShowForm();
    const QSize designed = form->size();
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    // Asks for more than the maximum size; Qt holds a resize within the minimum and maximum, which
    // are equal here.
    form->resize(designed + QSize(200, 150));
    // Lets pending resize and layout events run first, so that the sizes read below are final.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->size(), designed);
    // Both corners are in the window's own coordinates, so if they are equal nothing is left
    // uncovered on the right or at the bottom.
    EXPECT_EQ(form->centralWidget()->geometry().bottomRight(), form->rect().bottomRight());
    EXPECT_EQ(form->centralWidget()->size(), QSize(555, 575));
}

TEST_F(MainFormTest, SluitenClosesTheWindow)
{
    const auto form = ShowForm();
    QTest::mouseClick(Button(*form, "SluitenButton"), Qt::LeftButton);
    // Closing only hides the window here: the unique_ptr still owns it, so it can be asked
    // afterwards.
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace keurvink
