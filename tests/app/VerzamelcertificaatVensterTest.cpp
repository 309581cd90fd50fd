// The main window with "Verzamelcertificaat gebruiken": the search fetches
// the collective certificate from a real FTP server with TLS on loopback and
// the test signs with it; a fetch from a server that does not answer keeps
// the window alive and can be stopped, also by closing the window.
#include <QAction>
#include <QMenu>
#include <QTimer>

#include "FtpTestServer.h"
#include "MainFormFixture.h"
#include "VerzamelcertificaatSupport.h"
#include "WindowColours.h"
#include "keurvink/platform/Keys.h"

namespace keurvink {
namespace {

using test::TFtpTestServer;

// The window's "now" is 1 January 2015: the row around it.
std::string Tabel()
{
    return "[1]\nVan=2014-12-01\nTot=2015-02-01\nBestand=cs03.pfx\nWachtwoord=" +
           test::Versleuteld(test::VerzamelWachtwoord) + "\n";
}

class VerzamelcertificaatVensterTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        test::WriteVerzamelTabel(Tabel());
    }
    void TearDown() override { test::RemoveVerzamelTabel(); }

    static void WriteSettings(const std::string& AFtp)
    {
        test::WriteSettings(test::AlfabetInstellingen() + AFtp + "DigipoortActionHost=digipoort.example\n" +
                            "HelpdeskMailAddress=helpdesk@keurvink.example\n");
    }

    static void GebruikVerzamelcertificaat(TKeurvinkMainForm& AForm)
    {
        AForm.findChild<QAction*>(QStringLiteral("mniVerzamelcertificaatGebruiken"))->setChecked(true);
    }

    // Clicks "Zoek certificaat" while the fetch hangs on a server that never
    // answers, and has AWhileBusy run once the window shows it is busy.
    std::unique_ptr<TKeurvinkMainForm> SearchOnSilentServer(const std::function<void(TKeurvinkMainForm&)>& AWhileBusy)
    {
        const test::TSilentServer silent;
        WriteSettings("FtpHost=127.0.0.1\nFtpPort=" + std::to_string(silent.Port()) +
                      "\nFtpUserName=u\nFtpPassword=p\nFtpHomeDir=/\n");
        auto form = ShowForm();
        GebruikVerzamelcertificaat(*form);
        bool ran = false;
        QTimer::singleShot(300, form.get(), [&] {
            AWhileBusy(*form);
            ran = true;
        });
        const test::TModalDriver dialog([](QWidget* AModal) { AModal->close(); });
        QTest::mouseClick(Button(*form, "ZoekCertificaatButton"), Qt::LeftButton);
        EXPECT_TRUE(ran);
        EXPECT_FALSE(dialog.Ran()) << "no certificate, no choice";
        EXPECT_FALSE(form->IsBezigMetOphalen());
        return form;
    }
};

TEST_F(VerzamelcertificaatVensterTest, SearchAndTestWithTheCollectiveCertificate)
{
    TFtpTestServer server({.Tls = true, .MasqueradeAddress = ""});
    // The test step judges the certificate and its chain at the window's
    // moment: both valid around it.
    test::TCertSpec rootSpec;
    rootSpec.Subject = {{"CN", "Uitgever Verzamel"}};
    rootSpec.IsCa = true;
    rootSpec.NotBeforeUnix = test::NoonUtc(2010, 1, 1);
    rootSpec.NotAfterUnix = test::NoonUtc(2040, 1, 1);
    const auto root = test::MakeCertificate(rootSpec);
    test::VertrouwAlsPkiOverheid(root);
    test::OpDeServer(server, "cs03.pfx",
                     test::VerzamelPfx(test::MakeDienstcertificaat("Verzamelcertificaat Test", root, {},
                                                                   test::NoonUtc(2014, 1, 1), test::NoonUtc(2016, 1, 1))));
    WriteSettings(test::VerzamelFtpInstellingen(server));
    const auto form = ShowForm();
    GebruikVerzamelcertificaat(*form);

    Search(*form, TDialogAction::Ok);
    const QStringList lines = Lines(*form, "ZoekresultaatMemo");
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], "Certificaat gevonden:");
    EXPECT_EQ(lines[1], "  Uitgegeven door: Uitgever Verzamel");
    EXPECT_TRUE(form->PKI_Verzamelcertificaat());
    EXPECT_TRUE(std::filesystem::exists(test::LokaalVerzamelbestand("cs03.pfx")));

    // The test takes the collective certificate again, from the file at hand.
    QTest::mouseClick(Button(*form, "TestCertificaatButton"), Qt::LeftButton);
    EXPECT_EQ(Lines(*form, "TestresultaatMemo"), QStringList{"Het certificaat werkt! (ondertekend met RSA-SHA1)"});
    EXPECT_EQ(form->Color(), kleur::Gelukt);
    EXPECT_TRUE(test::KeyContainers().empty());
    EXPECT_TRUE(platform::TKeyProvider::Acquire("", "", platform::ProvRsaFull,
                                                platform::AcquireVerifyContext | platform::AcquireInMemoryKeyset)
                    ->EnumContainers()
                    .empty());
}

TEST_F(VerzamelcertificaatVensterTest, AFetchThatHangsCanBeCancelled)
{
    const auto form = SearchOnSilentServer([](TKeurvinkMainForm& AForm) {
        // The window is busy over the search memo, and offers to stop.
        EXPECT_TRUE(AForm.IsBezigMetOphalen());
        auto* busy = AForm.findChild<QWidget*>(QStringLiteral("OphalenBezigPaneel"));
        EXPECT_TRUE(busy->isVisible());
        EXPECT_EQ(busy->geometry(), QRect(24, 119, 505, 98));
        for (const char* name : {"ZoekCertificaatButton", "TestCertificaatButton", "ResultaatDoorgevenButton",
                                 "SluitenButton"}) {
            EXPECT_FALSE(Button(AForm, name)->isEnabled()) << name;
        }
        EXPECT_FALSE(AForm.findChild<QMenu*>(QStringLiteral("mniExtra"))->menuAction()->isEnabled());
        QTest::mouseClick(AForm.findChild<QPushButton*>(QStringLiteral("OphalenAnnulerenButton")), Qt::LeftButton);
    });
    const QStringList lines = Lines(*form, "ZoekresultaatMemo");
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "Er gaat iets fout bij het ophalen van de digipoortinstellingen!");
    EXPECT_EQ(lines[1], "TFormDigipoortInstellingen.Init 1 Bestand ophalen mislukt.");
    EXPECT_TRUE(lines[2].startsWith("Fout bij ophalen cs03.pfx : FTP-Connect : De verbinding met de FTP-server"));
    EXPECT_TRUE(lines[2].contains("op verzoek afgebroken")) << lines[2].toStdString();
    EXPECT_EQ(form->Color(), kleur::Fout);
    EXPECT_FALSE(form->findChild<QWidget*>(QStringLiteral("OphalenBezigPaneel"))->isVisible());
    EXPECT_TRUE(Button(*form, "ZoekCertificaatButton")->isEnabled());
    EXPECT_TRUE(Button(*form, "SluitenButton")->isEnabled());
    EXPECT_TRUE(Button(*form, "ResultaatDoorgevenButton")->isEnabled()) << "a failed search points to the upload";
    EXPECT_FALSE(std::filesystem::exists(test::LokaalVerzamelbestand("cs03.pfx")));
}

TEST_F(VerzamelcertificaatVensterTest, ClosingTheWindowDuringAFetchStopsIt)
{
    const auto form = SearchOnSilentServer([](TKeurvinkMainForm& AForm) {
        EXPECT_TRUE(AForm.IsBezigMetOphalen());
        AForm.close();
    });
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace keurvink
