// The test step's verdict in the window: the outcome line, a coloured line
// for each warning and error of the pre-flight check, the window's colour,
// and the Details view with every check.
#include <QTableWidget>

#include "KeuringDetails.h"
#include "MainFormFixture.h"
#include "WindowColours.h"

namespace keurvink {
namespace {

// Takes the window, the search and the buttons from MainFormTest and adds a root that can issue
// certificates the check accepts as PKIoverheid's.
class KeuringVensterTest : public MainFormTest {
protected:
    // A root valid around the window's fixed moment, taken as PKIoverheid's.
    static const test::TTestCertificate& Root()
    {
        // Made on the first call and kept. The root that is trusted and the root that signs must
        // be one and the same; making a new one per call would break the chain in each case.
        static const auto root = [] {
            test::TCertSpec spec;
            spec.Subject = {{"C", "NL"}, {"O", "Keurvink Test"}, {"CN", "Test PKIoverheid Root"}};
            spec.IsCa = true;
            spec.NotBeforeUnix = test::NoonUtc(2010, 1, 1);
            spec.NotAfterUnix = test::NoonUtc(2040, 1, 1);
            return test::MakeCertificate(spec);
        }();
        return root;
    }
};

// Each case puts one certificate in the store, finds it, tests it in the window and then opens
// Details. The memo shows only the outcome, warnings and errors, while the table must list all ten
// checks.
TEST_F(KeuringVensterTest, EachWarningAndErrorGetsALineAndDetailsShowsAllTen)
{
    const QString werkt = QStringLiteral("Het certificaat werkt! (ondertekend met RSA-SHA1)");
    const struct {
        const char* Case;
        // A function rather than a certificate, so each one is made when its case runs.
        std::function<test::TTestCertificate()> Make;
        QStringList Lines;  // each line, or its start
        // One for each entry of Lines. A default QColor is invalid and stands for the memo's
        // ordinary text colour, which is known only once the window exists.
        std::vector<QColor> Colours;
        QColor Window;
        QString Row;  // the Details row that is not in order, as "Punt|Uitkomst"
    } cases[] = {
        {"good",
         [] { return test::MakeDienstcertificaat("Goed", Root(), {0x11}, test::NoonUtc(2014, 1, 1), test::NoonUtc(2016, 1, 1)); },
         {werkt},
         {QColor()},
         kleur::Gelukt,
         QStringLiteral("Intrekking|onbekend")},
        {"expires in ten days: a warning, and it works",
         [] { return test::MakeDienstcertificaat("Bijna", Root(), {0x11}, test::NoonUtc(2014, 1, 1), test::NoonUtc(2015, 1, 11)); },
         {werkt, QStringLiteral("Geldigheid: waarschuwing. Het certificaat verloopt over 10 dagen (11-01-2015): vraag nu "
                                "een nieuw aan bij uw leverancier")},
         {QColor(), kleur::KeurWaarschuwing},
         kleur::Gelukt,
         QStringLiteral("Geldigheid|waarschuwing")},
        {"no OIN: an error, and Digipoort would refuse it",
         [] {
             // The subject has no OIN, and that is meant to be the single error: the expected
             // outcome line counts 1 punt.
             test::TCertSpec spec;
             spec.Subject = {{"C", "NL"}, {"CN", "Zonder OIN"}};
             spec.Serial = {0x11};
             spec.NotBeforeUnix = test::NoonUtc(2014, 1, 1);
             spec.NotAfterUnix = test::NoonUtc(2016, 1, 1);
             // Gives the certificate a services policy, so that Servicesbeleid stays in order and
             // does not add a second row to the result.
             spec.Policies = {"2.16.528.1.1003.1.2.8.6"};
             return test::MakeCertificate(spec, &Root());
         },
         {QStringLiteral("Het certificaat ondertekent, maar Digipoort zal het weigeren: 1 punt is fout."),
          QStringLiteral("OIN: fout. Het certificaat noemt geen OIN")},
         {QColor(), kleur::KeurFout},
         kleur::Fout,
         QStringLiteral("OIN|fout")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        test::UseFreshDataHome();
        test::WriteSettings("DigipoortActionHost=digipoort.example\n");
        // Must be the root that issued the case's certificate; without this trust the chain and
        // root checks would not come out as "in orde".
        test::VertrouwAlsPkiOverheid(Root());
        test::AddToStoreWithKey(c.Make());
        // The days are counted from this fixed moment: a certificate valid until 11 January 2015
        // has 10 days left on 1 January, whatever the real date is.
        const auto form = ShowForm(test::LocalNoon(2015, 1, 1));
        // With one certificate in the store Ok takes it without a click on its row.
        Search(*form, TDialogAction::Ok);
        auto* details = Button(*form, "KeuringDetailsButton");
        EXPECT_FALSE(details->isEnabled()) << "nothing to show before a test";
        QTest::mouseClick(Button(*form, "TestCertificaatButton"), Qt::LeftButton);

        auto* memo = form->findChild<TMemo*>(QStringLiteral("TestresultaatMemo"));
        const QStringList lines = memo->Lines();
        // Fatal on a mismatch, as the loop indexes Lines and Colours by the memo's line number.
        ASSERT_EQ(lines.size(), c.Lines.size()) << lines.join('|').toStdString();
        for (int i = 0; i < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].startsWith(c.Lines[i])) << lines[i].toStdString();
            const QColor expected = c.Colours[i].isValid() ? c.Colours[i] : memo->palette().color(QPalette::Text);
            EXPECT_EQ(memo->LineColour(i), expected) << i;
        }
        // A warning colours its own line but leaves the window in the colour of success; only the
        // error case changes the window.
        EXPECT_EQ(form->Color(), c.Window);
        ASSERT_TRUE(details->isEnabled());

        QStringList rows;
        QStringList notOk;
        // Has to exist before the click on Details: the modal dialog runs its own event loop, and
        // the click returns only after the dialog has closed.
        const test::TModalDriver driver([&](QWidget* AModal) {
            auto* dialog = qobject_cast<TFormKeuringDetails*>(AModal);
            ASSERT_NE(dialog, nullptr);
            QTableWidget* table = dialog->Tabel();
            for (int row = 0; row < table->rowCount(); ++row) {
                rows << table->item(row, 0)->text();
                // Keeps the rows that are not in order as "Punt|Uitkomst", the form used by the
                // Row field.
                if (table->item(row, 1)->text() != QStringLiteral("in orde")) {
                    notOk << table->item(row, 0)->text() + "|" + table->item(row, 1)->text();
                }
                EXPECT_FALSE(table->item(row, 2)->text().isEmpty());
            }
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("SluitenButton")), Qt::LeftButton);
        });
        QTest::mouseClick(details, Qt::LeftButton);
        EXPECT_TRUE(driver.Ran());
        EXPECT_EQ(rows, (QStringList{"Privésleutel", "Geldigheid", "Keten", "PKIoverheid-root", "Servicesbeleid", "Gebruik",
                                     "OIN", "Sleutellengte", "Handtekeningalgoritme", "Intrekking"}));
        QStringList expectedNotOk{c.Row};
        // None of the cases has a revocation list, so Intrekking is "onbekend" in all three. The
        // "good" row already names it and must not get it twice; for the others it goes last, as
        // it is the table's last row.
        if (c.Row != QStringLiteral("Intrekking|onbekend")) {
            expectedNotOk << QStringLiteral("Intrekking|onbekend");
        }
        EXPECT_EQ(notOk, expectedNotOk);
    }
}

}  // namespace
}  // namespace keurvink
