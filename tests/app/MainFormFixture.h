/*
 * Supplies the window tests with a base class and with helpers that find widgets by their Qt
 * object name. A test starts on a fresh data home, adds certificates if it needs them, shows the
 * window and starts a search. The choice dialog is modal and holds up the click that opens it, so
 * Search sets up a driver beforehand, which hands the dialog to Perform to carry out one
 * TDialogAction. The results are then read from the memos, buttons and focus.
 */
#pragma once
// The main window driven from a test: shown at a fixed "now", with the
// choice dialog of a search handled from inside its event loop.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "AppTestSupport.h"
#include "DigipoortInstellingen.h"
#include "GuiTestSupport.h"
#include "KeurvinkMainForm.h"
#include "Memo.h"
#include "TestFolders.h"

namespace keurvink {

// Contains the helpdesk address that SetUp writes to the settings, so the two have to change
// together.
inline const QString HelpdeskLine = QStringLiteral("Mail de helpdesk hierover: helpdesk@keurvink.example");
inline const QString NoCertificate = QStringLiteral("GEEN certificaat gevonden of geselecteerd!");

// Ok and CloseBox are different answers: Ok without a chosen row clears an earlier choice, while
// the close box leaves it as it was.
enum class TDialogAction { Ok, CloseBox, PickRow0ThenOk, PickRow1ThenOk };

inline void ClickRow(TFormDigipoortInstellingen* ADialog, int ARow)
{
    // Mouse events of a scrolling widget arrive at its viewport, so the click goes there, to the
    // middle of the cell in column 1. The row is not checked against the number of certificates.
    auto* grid = ADialog->findChild<TDrawGrid*>(QStringLiteral("CertDrawGrid"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(1, ARow).center());
}

inline void ClickOk(TFormDigipoortInstellingen* ADialog)
{
    QTest::mouseClick(ADialog->findChild<QWidget*>(QStringLiteral("PanelOk")), Qt::LeftButton);
}

// Each action ends with Ok or the close box, so the dialog goes away and the click that opened it
// can return.
inline void Perform(TFormDigipoortInstellingen* ADialog, TDialogAction AAction)
{
    switch (AAction) {
    case TDialogAction::Ok: ClickOk(ADialog); break;
    case TDialogAction::CloseBox: ADialog->close(); break;
    case TDialogAction::PickRow0ThenOk:
        ClickRow(ADialog, 0);
        ClickOk(ADialog);
        break;
    case TDialogAction::PickRow1ThenOk:
        ClickRow(ADialog, 1);
        ClickOk(ADialog);
        break;
    }
}

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fresh data home comes first, as the settings are written into it.
        test::UseFreshDataHome();
        test::WriteSettings("HelpdeskMailAddress=helpdesk@keurvink.example\nInfoPageAddress=https://info.example/pki\n");
    }

    // The window at a fixed "now", shown and active.
    std::unique_ptr<TKeurvinkMainForm> ShowForm(TDateTime ANow = test::LocalNoon(2015, 1, 1))
    {
        // The clock captures ANow by value because the window goes on asking for the time after
        // this method has returned.
        auto form = std::make_unique<TKeurvinkMainForm>(nullptr, [ANow] { return ANow; });
        form->show();
        form->activateWindow();
        // Checks on the keyboard focus need an active window. This is an EXPECT because a fatal
        // assertion cannot be used in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return form;
    }

    // "Praktijk A" by "Uitgever Een", valid until 4 September 2015 noon, and
    // "Praktijk B" by "Uitgever Twee", valid until 31 October 2015.
    void AddCertificates(int ACount)
    {
        // Static, so each issuer is made once and shared by later calls.
        static const auto one = test::MakeRoot("Uitgever Een");
        static const auto two = test::MakeRoot("Uitgever Twee");
        const std::int64_t from = test::NoonUtc(2014, 9, 4);
        // 0 adds nothing, 1 adds "Praktijk A" and 2 adds both.
        if (ACount >= 1) {
            test::AddToStore(test::MakeValidBetween("Praktijk A", one, {0x11}, from, test::NoonUtc(2015, 9, 4)));
        }
        if (ACount >= 2) {
            test::AddToStore(test::MakeValidBetween("Praktijk B", two, {0x22}, from, test::NoonUtc(2015, 10, 31)));
        }
    }

    // Clicks "Zoek certificaat" and acts on the dialog it opens.
    static void Search(TKeurvinkMainForm& AForm, TDialogAction AAction)
    {
        // Set up before the click below, which does not return until the dialog has closed.
        const test::TModalDriver driver([AAction](QWidget* AModal) {
            auto* dialog = qobject_cast<TFormDigipoortInstellingen*>(AModal);
            ASSERT_NE(dialog, nullptr);
            Perform(dialog, AAction);
        });
        QTest::mouseClick(Button(AForm, "ZoekCertificaatButton"), Qt::LeftButton);
        EXPECT_TRUE(driver.Ran()) << "the choice dialog did not open";
    }

    static QPushButton* Button(TKeurvinkMainForm& AForm, const char* AName)
    {
        // Gives nullptr when the window has no button of that name.
        return AForm.findChild<QPushButton*>(QLatin1String(AName));
    }
    static QStringList Lines(TKeurvinkMainForm& AForm, const char* AMemo)
    {
        return AForm.findChild<TMemo*>(QLatin1String(AMemo))->Lines();
    }
    static QString Focused(TKeurvinkMainForm& AForm) { return AForm.focusWidget()->objectName(); }
};

}  // namespace keurvink
