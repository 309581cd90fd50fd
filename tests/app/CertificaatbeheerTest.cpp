// The certificate manager, driven as a user drives it: every dialog it
// opens is answered from the test, and the stores are read back afterwards.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <thread>

#include "AppTestSupport.h"
#include "CertificaatDetails.h"
#include "Certificaatbeheer.h"
#include "GuiTestSupport.h"
#include "OpenSslTool.h"
#include "StoreDamage.h"
#include "TestFolders.h"
#include "WachtwoordDialoog.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/program/CertificaatSleutel.h"
#include "keurvink/program/FileUtils.h"
#include "keurvink/program/GeldigeCertificaten.h"

namespace keurvink {
namespace {

using namespace std::chrono_literals;
using TModalAction = std::function<void(QWidget*)>;

// A services certificate as PKIoverheid issues them, with an organisation
// identifier in its name, issued by AIssuer.
test::TTestCertificate MakeServicesCertificate(const test::TTestCertificate& AIssuer)
{
    // Fields not set here keep the defaults of the spec. The details test leans on one of them: it
    // expects a key of 2048 bits, though no size is given. The subject's order matters too, since
    // that test compares the whole name as one string.
    test::TCertSpec spec;
    spec.Subject = {{"C", "NL"}, {"O", "Keurvink Test"}, {"organizationIdentifier", "NTRNL-12345678"},
                    {"CN", "Praktijk De Vink"}};
    spec.ExtendedKeyUsages = {"clientAuth", "emailProtection"};
    return test::MakeCertificate(spec, &AIssuer);
}

// A signing certificate with the two certificates above it.
struct TTestKeten {
    // Members are built in the order they are declared, and each one below the root is issued by
    // the one above it. Changing that order would hand a certificate an issuer that does not exist
    // yet. The tests also unpack the struct by position as root, intermediate, signer.
    test::TTestCertificate Root = test::MakeRoot("Staat der Nederlanden Test Root");
    test::TTestCertificate Intermediate = test::MakeIntermediate("Test Services CA", Root);
    test::TTestCertificate Signer = MakeServicesCertificate(Intermediate);
};

// Opens the store anew on every call, so a test sees what was really stored and not what the
// window still holds. The names come in the order of the store; the tests expect at most one name
// per store, so they do not depend on that order.
std::vector<std::string> IssuedToIn(const char* AStore)
{
    TclCertificateStore store;
    store.Open(AStore, TclCertificateStoreLocation::slCurrentUser);
    std::vector<std::string> names;
    for (int i = 0; i < store.Items().Count(); ++i) {
        names.push_back(store.Items()[i]->IssuedTo());
    }
    return names;
}

// The fingerprint as the openssl command writes it, after the "=".
std::string OpenSslFingerprint(const test::TTestCertificate& ACertificate, const char* ADigest,
                               const std::filesystem::path& AFolder)
{
    // Every call writes to this same name in the folder, so two calls for one folder must not
    // overlap.
    const auto file = AFolder / "fingerprint.pem";
    WriteFileBytes(file, BytesOf(ACertificate.Pem()));
    std::string line = test::RunOrThrow({"openssl", "x509", "-in", file.string(), "-noout", "-fingerprint", ADigest});
    // For "sha256 Fingerprint=AB:CD\n" this leaves "AB:CD\n", and the next step cuts after the
    // last character that is no line break, giving "AB:CD". Without an "=" the npos result plus
    // one is 0, so the whole line is kept; a line of nothing but line breaks becomes empty.
    line = line.substr(line.find('=') + 1);
    return line.substr(0, line.find_last_not_of("\r\n") + 1);
}

// Reads the rows in the order in which they are shown, so comparing the result with a list also
// checks the sorting. Children of a row are not visited.
QStringList Texts(const QTreeWidget* ATree, int AColumn)
{
    QStringList texts;
    for (int row = 0; row < ATree->topLevelItemCount(); ++row) {
        texts << ATree->topLevelItem(row)->text(AColumn);
    }
    return texts;
}

// Answers a file dialog with a file, in the form that the filter names.
TModalAction ChooseFile(const std::filesystem::path& AFile, const QString& AFilter = {})
{
    // Both arguments are captured by value because the action runs later, when the dialog opens,
    // long after this function has returned. A failed ASSERT inside it leaves only the lambda; the
    // test that supplied it goes on.
    return [AFile, AFilter](QWidget* AModal) {
        auto* dialog = qobject_cast<QFileDialog*>(AModal);
        ASSERT_NE(dialog, nullptr) << AModal->objectName().toStdString();
        if (!AFilter.isEmpty()) {
            dialog->selectNameFilter(AFilter);
        }
        dialog->selectFile(QString::fromStdString(AFile.string()));
        // Through QDialog, where it is public; QFileDialog checks the name as its button does.
        static_cast<QDialog*>(dialog)->accept();
    };
}

// Serves the password dialog both with and without a repeat field. ARepeat and AWithChain are used
// only when the dialog has that field, so a caller answering an import can leave them out.
TModalAction TypePassword(const QString& APassword, const QString& ARepeat = {}, bool AWithChain = false)
{
    return [APassword, ARepeat, AWithChain](QWidget* AModal) {
        auto* dialog = qobject_cast<TWachtwoordDialoog*>(AModal);
        ASSERT_NE(dialog, nullptr) << AModal->objectName().toStdString();
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("WachtwoordEdit")), APassword);
        // The repeat field is the sign that this dialog makes a new password. The chain check box
        // is then expected as well and is used without a check for null.
        if (auto* repeat = dialog->findChild<QLineEdit*>(QStringLiteral("HerhalingEdit"))) {
            QTest::keyClicks(repeat, ARepeat);
            dialog->findChild<QCheckBox*>(QStringLiteral("KetenCheckBox"))->setChecked(AWithChain);
        }
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("OkKnop")), Qt::LeftButton);
    };
}

// Keeps the message box's main and further text and presses the named button.
TModalAction Answer(QString* AText, const char* AButton = nullptr, bool ACheck = false)
{
    // AText is kept as a pointer and filled while the dialog is open, so the string must outlive
    // the call to Run. Each answer replaces the earlier text. The box's object name comes first,
    // which lets a test tell boxes apart with a prefix such as "FoutMelding|".
    return [AText, AButton, ACheck](QWidget* AModal) {
        auto* box = qobject_cast<QMessageBox*>(AModal);
        ASSERT_NE(box, nullptr) << AModal->objectName().toStdString();
        if (AText != nullptr) {
            *AText = box->objectName() + QLatin1Char('|') + box->text() + QLatin1Char('|') + box->informativeText();
        }
        // Must come before the button is pressed, because that closes the box. A QMessageBox
        // without a check box returns null here, so pass ACheck only for a box that has one.
        if (ACheck) {
            box->checkBox()->setChecked(true);
        }
        QAbstractButton* button = AButton != nullptr ? box->findChild<QPushButton*>(QLatin1String(AButton))
                                                     : box->button(QMessageBox::Ok);
        ASSERT_NE(button, nullptr);
        button->click();
    };
}

// Gives each test empty stores and a folder for its files. A test usually fills the stores, shows
// the manager, selects a row, runs an action with prepared answers, and then reads the stores or
// the window back. Run reports how many answers were used, which the tests compare with the number
// of dialogs they expect.
class CertificaatbeheerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to happen before a store is opened or the window is made, so that neither reads what
        // another test left behind.
        FDataHome = test::UseFreshDataHome();
        FFolder = test::NewTestFolder("certificaatbeheer");
    }

    // The tests put the certificates they want to see listed in the stores before this call. The
    // caller owns the window, and widgets looked up in it are valid only as long as it lives.
    std::unique_ptr<TFormCertificaatbeheer> ShowManager()
    {
        auto manager = std::make_unique<TFormCertificaatbeheer>();
        manager->show();
        manager->activateWindow();
        // An EXPECT, because the ASSERT macros return without a value and so cannot be used in a
        // function that returns one. The window is returned even when it did not become active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(manager.get()));
        // The stores are read once the window stands.
        QTest::qWait(50);
        return manager;
    }

    // Places an input file for an import in the test's own folder and returns its path. A name
    // used twice in one test refers to the same file.
    std::filesystem::path File(const std::string& AName, const TBytes& AContent) const
    {
        WriteFileBytes(FFolder / AName, AContent);
        return FFolder / AName;
    }

    static QTreeWidget* Certificates(TFormCertificaatbeheer& AManager)
    {
        return AManager.findChild<QTreeWidget*>(QStringLiteral("CertificatenLijst"));
    }

    // Needs exactly one row with this name in the first column; none or two is a failure. The
    // ASSERT ends only this function, so the calling test continues with the selection it had.
    static void Select(TFormCertificaatbeheer& AManager, const QString& AIssuedTo)
    {
        const auto found = Certificates(AManager)->findItems(AIssuedTo, Qt::MatchExactly, 0);
        ASSERT_EQ(found.size(), 1) << AIssuedTo.toStdString();
        Certificates(AManager)->setCurrentItem(found.first());
    }

    // Triggers the action and answers the dialogs it opens, in order.
    static int Run(TFormCertificaatbeheer& AManager, const char* AAction, std::vector<TModalAction> AAnswers)
    {
        // The answers must be in place before the trigger, since the dialogs open and close while
        // trigger() is still running. The count is read afterwards: a dialog that never came shows
        // up as a number lower than the test expects.
        const test::TModalSequence answers(std::move(AAnswers));
        // A disabled action ignores trigger(). No dialog opens then and the count stays 0.
        AManager.findChild<QAction*>(QLatin1String(AAction))->trigger();
        return answers.Ran();
    }

    // The folder made by SetUp, under which the program keeps keurvink/store.db and keurvink/crl.
    // A test that calls UseFreshDataHome again does not change this field.
    std::filesystem::path FDataHome;
    std::filesystem::path FFolder;
};

// Four certificates go into the personal store: one with a key, one without, one with no purpose
// left and one that is damaged. The damaged one is counted apart, so three rows remain. The other
// stores get a certificate each or stay empty, to show that the list follows the chosen store.
TEST_F(CertificaatbeheerTest, ListsTheStoresAndTheCertificatesOfTheChosenOne)
{
    const TTestKeten chain;
    const auto& [root, intermediate, signer] = chain;
    test::TCertSpec noUsage;
    noUsage.Subject = {{"CN", "Zonder doeleinden"}};
    // Noon keeps the calendar date the same in time zones near UTC, so the list can be expected to
    // show "04-09-2030". No extended key usage is set on this certificate, which the list shows as
    // "<Alle>".
    noUsage.NotAfterUnix = test::NoonUtc(2030, 9, 4);
    test::AddToStoreWithKey(signer);
    auto plain = test::AddToStore(test::MakeCertificate(noUsage, &intermediate));
    // The friendly name is a property of the stored entry and no part of the certificate, so it
    // can only be set after the certificate is in the store. It appears in the last column checked
    // below.
    plain->SetProperty(platform::PropFriendlyName, platform::EncodeFriendlyName("Oud certificaat"));
    test::AddToStore(intermediate, "CA");
    test::AddToStore(test::MakeEndEntity("Collega", root), "Andere personen");
    // A usage property that leaves no use the extension permits, and an
    // entry whose bytes were damaged.
    test::TCertSpec clientOnly;
    clientOnly.Subject = {{"CN", "Nergens voor"}};
    clientOnly.ExtendedKeyUsages = {"clientAuth"};
    // The extension permits only client authentication, 1.3.6.1.5.5.7.3.2, while the property
    // names 1.3.6.1.5.5.7.3.1. The two have nothing in common, so the purpose column must say
    // "<Geen>" and not fall back to "<Alle>".
    platform::SetEnhancedKeyUsage(*test::AddToStore(test::MakeCertificate(clientOnly, &intermediate)),
                                  {"1.3.6.1.5.5.7.3.1"});
    const auto damaged = test::MakeEndEntity("Beschadigd", intermediate);
    test::AddToStore(damaged);
    // Works on the stored entry, so the certificate is added first. It also has to precede
    // ShowManager, which is when the list and its warning are made.
    test::DamageStoredCertificate(damaged.Der());

    const auto manager = ShowManager();
    const auto* stores = manager->findChild<QTreeWidget*>(QStringLiteral("StoresLijst"));
    // The order is fixed, and later steps rely on it: row 1 is taken to be the intermediate store.
    // The root store is listed although nothing was put in it, and the revocation lists close the
    // row.
    EXPECT_EQ(Texts(stores, 0),
              (QStringList{"Persoonlijk", "Tussenliggende certificeringsinstanties",
                           "Vertrouwde basiscertificeringsinstanties", "Andere personen", "Intrekkingslijsten"}));

    QTreeWidget* list = Certificates(*manager);
    // Sorted by the name it is issued to.
    EXPECT_EQ(Texts(list, 0), (QStringList{"Nergens voor", "Praktijk De Vink", "Zonder doeleinden"}));
    // Stops the test here if a row is missing, since topLevelItem returns null for a row that does
    // not exist and the checks below would read through it.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    const QTreeWidgetItem* nothing = list->topLevelItem(0);
    const QTreeWidgetItem* withKey = list->topLevelItem(1);
    const QTreeWidgetItem* without = list->topLevelItem(2);
    EXPECT_EQ(nothing->text(3), "<Geen>");
    EXPECT_EQ(withKey->text(0), "Praktijk De Vink");
    EXPECT_EQ(withKey->text(1), "Test Services CA");
    EXPECT_EQ(withKey->text(3), "Clientverificatie, Beveiligde e-mail");
    EXPECT_EQ(without->text(0), "Zonder doeleinden");
    EXPECT_EQ(without->text(2), "04-09-2030");
    EXPECT_EQ(without->text(3), "<Alle>");
    EXPECT_EQ(without->text(4), "Oud certificaat");
    // The key mark: a picture beside the certificate with a key, none beside the other.
    EXPECT_FALSE(withKey->icon(0).pixmap(16, 16).toImage().allGray());
    // allGray() holds when red, green and blue are equal in every pixel. An empty picture meets
    // that, a coloured mark does not, so the test need not know what the mark looks like.
    EXPECT_TRUE(without->icon(0).pixmap(16, 16).toImage().allGray());
    EXPECT_EQ(withKey->toolTip(0), "Privésleutel: aanwezig en bruikbaar, exporteerbaar");
    const auto* status = manager->findChild<QLabel*>(QStringLiteral("StatusLabel"));
    EXPECT_EQ(status->text(), "Persoonlijk: 3 certificaten; 1 beschadigd certificaat overgeslagen");
    // Position 0 means that the tooltip starts with this sentence; what follows it is left open.
    EXPECT_EQ(status->toolTip().indexOf("Een certificaat in de store MY (huidige gebruiker) is beschadigd"), 0)
        << status->toolTip().toStdString();
    // Nothing has been selected so far, so there is nothing to export. This check has to stay
    // before the first Select.
    EXPECT_FALSE(manager->findChild<QAction*>(QStringLiteral("ExporterenActie"))->isEnabled());
    // The details say so too.
    Select(*manager, QStringLiteral("Nergens voor"));
    QString purpose;
    // The answer reads the label and then closes the dialog itself; without that click the dialog
    // would stay open. Capturing purpose by reference is sound because the answer runs within Run.
    EXPECT_EQ(Run(*manager, "DetailsActie", {[&purpose](QWidget* AModal) {
                      purpose = AModal->findChild<QLabel*>(QStringLiteral("DoeleindenLabel"))->text();
                      AModal->findChild<QPushButton*>(QStringLiteral("SluitenKnop"))->click();
                  }}),
              1);
    EXPECT_EQ(purpose, "Dit certificaat is bedoeld voor: <Geen>");

    manager->findChild<QTreeWidget*>(QStringLiteral("StoresLijst"))->setCurrentItem(stores->topLevelItem(1));
    // Storenaam gives the name by which the store is opened, not the title shown in the list.
    EXPECT_EQ(manager->Storenaam(), "CA");
    EXPECT_EQ(Texts(list, 0), QStringList{"Test Services CA"});
    EXPECT_EQ(manager->findChild<QLabel*>(QStringLiteral("StatusLabel"))->text(),
              "Tussenliggende certificeringsinstanties: 1 certificaat");
    // The warning belonged to the personal store and must not linger once another store is chosen.
    EXPECT_EQ(status->toolTip(), "");
}

// Opens the details twice on one window, first with the root unknown and then with it trusted, and
// compares the chain each time. The fields are checked on the second round only.
TEST_F(CertificaatbeheerTest, DetailsShowEveryFieldTheFingerprintsTheKeyAndTheChainAsVerified)
{
    const TTestKeten chain;
    const auto& [root, intermediate, signer] = chain;
    test::AddToStoreWithKey(signer);
    test::AddToStore(intermediate, "CA");

    struct TShown {
        std::map<QString, QString> Fields;
        QStringList Chain;  // each member with its status, from the root down
        QString Result;
        QString Key;
    };
    // Collects everything while the dialog is open, because its widgets may be gone once Run has
    // returned. The plain values in TShown outlast it.
    auto details = [&](TFormCertificaatbeheer& AManager) {
        TShown shown;
        Select(AManager, QStringLiteral("Praktijk De Vink"));
        EXPECT_EQ(Run(AManager, "DetailsActie", {[&shown](QWidget* AModal) {
                      auto* dialog = qobject_cast<TFormCertificaatDetails*>(AModal);
                      ASSERT_NE(dialog, nullptr);
                      const auto* fields = dialog->findChild<QTreeWidget*>(QStringLiteral("VeldenLijst"));
                      for (int row = 0; row < fields->topLevelItemCount(); ++row) {
                          // Keyed by the field's name, so a name that occurred twice would keep
                          // only its last value.
                          shown.Fields[fields->topLevelItem(row)->text(0)] = fields->topLevelItem(row)->text(1);
                      }
                      const auto* chain = dialog->findChild<QTreeWidget*>(QStringLiteral("KetenBoom"));
                      // Follows the first child at each level, which suits a tree with one branch
                      // from the root down to the certificate. It stops at an item without
                      // children, and an empty tree gives no members.
                      for (const QTreeWidgetItem* item = chain->topLevelItem(0); item != nullptr;
                           item = item->childCount() > 0 ? item->child(0) : nullptr) {
                          shown.Chain << item->text(0) + QStringLiteral(": ") + item->text(1);
                      }
                      shown.Result = dialog->findChild<QLabel*>(QStringLiteral("KetenResultaat"))->text();
                      shown.Key = dialog->findChild<QLabel*>(QStringLiteral("SleutelLabel"))->text();
                      dialog->findChild<QPushButton*>(QStringLiteral("SluitenKnop"))->click();
                  }}),
                  1);
        return shown;
    };

    const auto manager = ShowManager();
    // Without the root among the trusted ones the chain stops short.
    const TShown partial = details(*manager);
    // One verdict: the member whose issuer is missing says so.
    EXPECT_EQ(partial.Chain, (QStringList{"Test Services CA: Keten onvolledig: een uitgever ontbreekt",
                                          "Praktijk De Vink: In orde"}));
    EXPECT_EQ(partial.Result, "Certificaatstatus: de keten is niet in orde: keten onvolledig: een uitgever ontbreekt.");

    // The window stays open while the root is added. The second dialog must therefore judge the
    // chain again; a verdict kept from the first would still call it incomplete.
    test::AddToStore(root, "ROOT");
    const TShown full = details(*manager);
    EXPECT_EQ(full.Chain, (QStringList{"Staat der Nederlanden Test Root: In orde", "Test Services CA: In orde",
                                       "Praktijk De Vink: In orde"}));
    EXPECT_EQ(full.Result, "Certificaatstatus: de keten is in orde.");
    EXPECT_EQ(full.Key, "U hebt een privésleutel die bij dit certificaat hoort.");

    const auto& fields = full.Fields;
    // The openssl command computes the fingerprint independently from the same certificate, so
    // both the digest and its notation with colons are checked. A missing field makes at() throw,
    // which also fails the test.
    EXPECT_EQ(fields.at("Vingerafdruk (SHA-1)").toStdString(), OpenSslFingerprint(signer, "-sha1", FFolder));
    EXPECT_EQ(fields.at("Vingerafdruk (SHA-256)").toStdString(), OpenSslFingerprint(signer, "-sha256", FFolder));
    // Names OpenSSL knows stand where the raw identifiers stood.
    EXPECT_EQ(fields.at("Onderwerp"), "C=NL, O=Keurvink Test, organizationIdentifier=NTRNL-12345678, CN=Praktijk De Vink");
    EXPECT_EQ(fields.at("Verlener"), "C=NL, O=Keurvink Test, CN=Test Services CA");
    EXPECT_EQ(fields.at("Versie"), "V3");
    EXPECT_EQ(fields.at("Openbare sleutel"), "rsaEncryption (1.2.840.113549.1.1.1), 2048 bits");
    EXPECT_EQ(fields.at("Handtekeningalgoritme"), "sha256WithRSAEncryption (1.2.840.113549.1.1.11)");
    EXPECT_EQ(fields.at("Uitgebreid sleutelgebruik"),
              "TLS Web Client Authentication (1.3.6.1.5.5.7.3.2), E-mail Protection (1.3.6.1.5.5.7.3.4)");
    EXPECT_EQ(fields.at("Privésleutel"), "aanwezig en bruikbaar, exporteerbaar");
    EXPECT_EQ(fields.at("Geldigheid"), "geldig");
    // Only the presence of these fields is checked here, not their values.
    for (const char* name : {"Uitgegeven aan", "Uitgegeven door", "E-mailadres", "Serienummer", "Geldig van",
                             "Geldig tot", "Beoogde doeleinden", "Vriendelijke naam", "Sleutelcontainer"}) {
        EXPECT_TRUE(fields.count(QString::fromUtf8(name))) << name;
    }
}

// Runs the same import twice, refusing the root in the first round and accepting it in the second.
// The import succeeds both times; only the root store and the line about the root differ.
TEST_F(CertificaatbeheerTest, ImportsAPkcs12WithThePasswordTheUserTypesAndTrustsTheRootOnlyWhenConfirmed)
{
    const TTestKeten chain;
    const auto& [root, intermediate, signer] = chain;
    // The helper is given no password here, so the file has the helper's default one. The "geheim
    // 1" typed below must stay equal to it.
    const auto pfx = File("praktijk.pfx", test::OpenSslPkcs12(signer, {&intermediate, &root}));
    const std::string rootFingerprint = OpenSslFingerprint(root, "-sha256", FFolder);

    for (const bool trust : {false, true}) {
        SCOPED_TRACE(trust ? "root trusted" : "root not trusted");
        // The second round needs stores of its own. In those of the first the certificate would
        // already be present, and importing it again is refused.
        test::UseFreshDataHome();
        const auto manager = ShowManager();
        QString question;
        QString result;
        // Four dialogs in a fixed order: the file, its password, the question about the root, and
        // the result. The answers are matched to them by position, so a dialog added or dropped in
        // the import shifts the rest.
        EXPECT_EQ(Run(*manager, "ImporterenActie",
                      {ChooseFile(pfx), TypePassword(QStringLiteral("geheim 1")),
                       Answer(&question, trust ? "JaKnop" : "NeeKnop"), Answer(&result)}),
                  4);
        EXPECT_TRUE(question.startsWith("RootBevestiging|")) << question.toStdString();
        EXPECT_TRUE(question.contains("Staat der Nederlanden Test Root")) << question.toStdString();
        EXPECT_TRUE(question.contains(QString::fromStdString(rootFingerprint))) << question.toStdString();
        EXPECT_TRUE(result.contains("Het importeren is gelukt.")) << result.toStdString();
        EXPECT_TRUE(result.contains("Geïmporteerd in Persoonlijk: Praktijk De Vink")) << result.toStdString();
        EXPECT_TRUE(result.contains("met privésleutel"));
        EXPECT_TRUE(result.contains("Geïmporteerd in Tussenliggende certificeringsinstanties: Test Services CA"));
        // The refusal is reported by name, and when the root was accepted that line must be
        // absent. Comparing with !trust checks both directions.
        EXPECT_EQ(result.contains("Niet geïmporteerd: Staat der Nederlanden Test Root"), !trust);

        EXPECT_EQ(IssuedToIn("MY"), std::vector<std::string>{"Praktijk De Vink"});
        EXPECT_EQ(IssuedToIn("CA"), std::vector<std::string>{"Test Services CA"});
        EXPECT_EQ(IssuedToIn("ROOT"), trust ? std::vector<std::string>{"Staat der Nederlanden Test Root"}
                                            : std::vector<std::string>{});
        // The window shows where the certificate went, with its key.
        ASSERT_NE(manager->GekozenCertificaat(), nullptr);
        EXPECT_EQ(manager->Storenaam(), "MY");
        EXPECT_EQ(manager->GekozenCertificaat()->IssuedTo(), "Praktijk De Vink");
        EXPECT_EQ(SleutelVan(*manager->GekozenCertificaat()), TSleutel::Exporteerbaar);
        // The main window's search finds it now.
        TGeldigeCertificaten finder;
        finder.Init(false, "", "");
        // One certificate is found in both rounds, so the search does not need the root to be
        // trusted. The ASSERT also guards the access to item 0.
        ASSERT_EQ(finder.Count(), 1);
        EXPECT_EQ(finder.GetItems(0)->IssuedTo(), "Praktijk De Vink");
    }
}

TEST_F(CertificaatbeheerTest, AFailedImportShowsWhyAndLeavesTheStoresAsTheyWere)
{
    const auto root = test::MakeRoot("Root");
    const auto signer = test::MakeEndEntity("Praktijk De Vink", root);
    const auto pfx = File("praktijk.pfx", test::OpenSslPkcs12(signer, {}));
    const auto notes = File("notities.cer", BytesOf("Dit is geen certificaat."));
    const auto manager = ShowManager();
    QString ignored;
    // This file holds no root, so no question about trust comes and three dialogs suffice. The
    // import is the starting point for the case that tries the same file again.
    ASSERT_EQ(Run(*manager, "ImporterenActie", {ChooseFile(pfx), TypePassword("geheim 1"), Answer(&ignored)}), 3);
    // Taken after the successful import and covering the keys as well as the stores. A failure
    // that left only a stray key behind would be noticed too.
    const auto before = test::StoresAndKeys();

    struct TCase {
        const char* Name;
        std::vector<TModalAction> Steps;  // up to the error box
        const char* Reason;               // empty: no error box, nothing happens
    };
    QString error;
    const std::vector<TCase> cases = {
        {"wrong password", {ChooseFile(pfx), TypePassword("fout")}, "Het wachtwoord van het PKCS#12-bestand is onjuist."},
        {"already in Persoonlijk", {ChooseFile(pfx), TypePassword("geheim 1")}, "staat al in de store Persoonlijk"},
        {"not a certificate", {ChooseFile(notes)}, "is geen certificaat"},
        {"password prompt cancelled",
         {ChooseFile(pfx),
          [](QWidget* AModal) {
              AModal->findChild<QPushButton*>(QStringLiteral("AnnulerenKnop"))->click();
          }},
         ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        error.clear();
        // A copy, since the table is const and the answer for the error box is added only where
        // one is expected. A wrong password takes 2 steps plus the error box, so 3; the cancelled
        // prompt stays at 2.
        auto steps = testCase.Steps;
        const bool failure = *testCase.Reason != '\0';
        if (failure) {
            steps.push_back(Answer(&error));
        }
        // Run takes its answers by value, so steps is still complete when its size is compared.
        EXPECT_EQ(Run(*manager, "ImporterenActie", steps), static_cast<int>(steps.size()));
        if (failure) {
            EXPECT_TRUE(error.startsWith("FoutMelding|Het bestand kan niet worden geïmporteerd; er is niets veranderd."))
                << error.toStdString();
            EXPECT_TRUE(error.contains(QString::fromUtf8(testCase.Reason))) << error.toStdString();
        }
        // Checked after every case against the same snapshot, so a change left by one case also
        // shows in those after it.
        EXPECT_EQ(test::StoresAndKeys(), before);
    }
}

TEST_F(CertificaatbeheerTest, ExportsInEachFormTheUserChooses)
{
    const TTestKeten chain;
    const auto& [root, intermediate, signer] = chain;
    test::AddToStoreWithKey(signer);
    test::AddToStore(intermediate, "CA");
    test::AddToStore(root, "ROOT");
    const auto manager = ShowManager();
    Select(*manager, QStringLiteral("Praktijk De Vink"));

    QString done;
    const auto der = FFolder / "praktijk.cer";
    // The filter decides the form of the file, and its text has to match one that the dialog
    // offers.
    ASSERT_EQ(Run(*manager, "ExporterenActie",
                  {ChooseFile(der, QStringLiteral("DER-gecodeerd X.509 (*.cer *.der)")), Answer(&done)}),
              2);
    EXPECT_TRUE(done.contains("is geëxporteerd naar")) << done.toStdString();
    EXPECT_EQ(ReadFileBytes(der), signer.Der());

    const auto pem = FFolder / "praktijk.pem";
    ASSERT_EQ(Run(*manager, "ExporterenActie",
                  {ChooseFile(pem, QStringLiteral("Base64-gecodeerd X.509, PEM (*.pem *.crt)")), Answer(&done)}),
              2);
    // The openssl command reads the file and writes the certificate out again, so this compares
    // the certificate and not the exact layout of the exported text.
    EXPECT_EQ(test::RunOrThrow({"openssl", "x509", "-in", pem.string()}), signer.Pem());

    // The two passwords must agree before the file can be made.
    const auto pfx = FFolder / "praktijk.pfx";
    // Starts as true, so the check below also fails if the dialog never came far enough to set it.
    bool okWhileDifferent = true;
    const TModalAction differentThenEqual = [&okWhileDifferent](QWidget* AModal) {
        auto* ok = AModal->findChild<QPushButton*>(QStringLiteral("OkKnop"));
        QTest::keyClicks(AModal->findChild<QLineEdit*>(QStringLiteral("WachtwoordEdit")), "nieuw 2");
        QTest::keyClicks(AModal->findChild<QLineEdit*>(QStringLiteral("HerhalingEdit")), "nieuw 3");
        okWhileDifferent = ok->isEnabled();
        // keyClicks types after the text already present. Without clearing, the field would hold
        // "nieuw 3nieuw 2" and still differ.
        AModal->findChild<QLineEdit*>(QStringLiteral("HerhalingEdit"))->clear();
        QTest::keyClicks(AModal->findChild<QLineEdit*>(QStringLiteral("HerhalingEdit")), "nieuw 2");
        AModal->findChild<QCheckBox*>(QStringLiteral("KetenCheckBox"))->setChecked(true);
        QTest::mouseClick(ok, Qt::LeftButton);
    };
    ASSERT_EQ(Run(*manager, "ExporterenActie",
                  {ChooseFile(pfx, QStringLiteral("PKCS #12 met privésleutel (*.pfx *.p12)")), differentThenEqual,
                   Answer(&done)}),
              3);
    EXPECT_FALSE(okWhileDifferent);
    const std::string certificates =
        test::RunOrThrow({"openssl", "pkcs12", "-in", pfx.string(), "-passin", "pass:nieuw 2", "-nokeys"});
    // The openssl output has other lines around the certificates, so each is searched for within
    // it. All three are there because the chain box was ticked.
    for (const auto* member : {&signer, &intermediate, &root}) {
        EXPECT_NE(certificates.find(member->Pem()), std::string::npos);
    }
    // The -nodes option writes the key unencrypted, which makes it comparable with the key's own
    // text.
    const std::string key =
        test::RunOrThrow({"openssl", "pkcs12", "-in", pfx.string(), "-passin", "pass:nieuw 2", "-nocerts", "-nodes"});
    EXPECT_NE(key.find(signer.KeyPem()), std::string::npos);
}

TEST_F(CertificaatbeheerTest, RemovesOnlyAfterAConfirmationThatNamesTheCertificate)
{
    const auto root = test::MakeRoot("Root");
    const auto signer = test::MakeEndEntity("Praktijk De Vink", root);
    // The key container gets a known name here so that it can be asked for again after the
    // removal.
    test::AddToStoreWithKey(signer, "MY", "sleutel-van-de-vink");
    const auto manager = ShowManager();
    Select(*manager, QStringLiteral("Praktijk De Vink"));
    // Read while the certificate is still selected; after the removal there is no chosen
    // certificate to ask.
    const std::string serial = manager->GekozenCertificaat()->SerialNumber();

    QString question;
    ASSERT_EQ(Run(*manager, "VerwijderenActie", {Answer(&question, "AnnulerenKnop")}), 1);
    EXPECT_TRUE(question.contains(QString::fromStdString("Praktijk De Vink (serienummer " + serial + ")")))
        << question.toStdString();
    EXPECT_TRUE(question.contains("uit Persoonlijk"));
    EXPECT_EQ(IssuedToIn("MY"), std::vector<std::string>{"Praktijk De Vink"});

    // The last argument ticks the check box in the question. The key container is expected to be
    // gone afterwards, so this removal covers the private key as well as the certificate.
    ASSERT_EQ(Run(*manager, "VerwijderenActie", {Answer(nullptr, "VerwijderenKnop", true)}), 1);
    EXPECT_TRUE(IssuedToIn("MY").empty());
    EXPECT_EQ(Certificates(*manager)->topLevelItemCount(), 0);
    EXPECT_THROW(platform::TKeyProvider::Acquire("sleutel-van-de-vink", platform::DefaultProviderName,
                                                 platform::ProvRsaFull, 0),
                 EclCryptError);
}

TEST_F(CertificaatbeheerTest, ShowsTheRevocationListsAtHandAndImportsAndRemovesThem)
{
    const auto ca = test::OpenSslIssue(test::OpenSslCaSpec("Lijsten CA", 42));
    const auto stale = test::OpenSslIssue(test::OpenSslCaSpec("Verouderde CA", 43));
    const auto leaf = test::OpenSslIssue(test::OpenSslLeafSpec("Praktijk De Vink"), &ca);
    test::TOpenSslCrlOptions outOfDate;
    outOfDate.LastUpdate = "240101120000Z";  // noon, the same date in every zone near ours
    outOfDate.NextUpdate = "240108120000Z";
    // In a fresh data home this folder does not exist yet, and writing the file does not create it
    // here. The list is placed before the window opens so that it counts as already at hand.
    std::filesystem::create_directories(FDataHome / "keurvink" / "crl");
    WriteFileBytes(FDataHome / "keurvink" / "crl" / "verouderd.crl", test::OpenSslCrl(stale, {}, outOfDate));
    // Names one revoked certificate and keeps the default dates, against no revoked certificates
    // and past dates for the other list. That gives the "1" and "0" in the last column and one
    // expired list out of two.
    const auto crl = File("lijsten-ca.crl", test::OpenSslCrl(ca, {&leaf}));

    const auto manager = ShowManager();
    auto* stores = manager->findChild<QTreeWidget*>(QStringLiteral("StoresLijst"));
    ASSERT_EQ(stores->topLevelItem(stores->topLevelItemCount() - 1)->text(0), "Intrekkingslijsten");
    stores->setCurrentItem(stores->topLevelItem(stores->topLevelItemCount() - 1));
    ASSERT_TRUE(manager->ToontIntrekkingslijsten());
    auto* lists = manager->findChild<QTreeWidget*>(QStringLiteral("LijstenLijst"));
    ASSERT_TRUE(lists->isVisible());
    ASSERT_EQ(lists->topLevelItemCount(), 1);
    const QTreeWidgetItem* old = lists->topLevelItem(0);
    EXPECT_EQ(old->text(0), "Verouderde CA");
    // The space after the date shows that a time follows. The time depends on the local zone, so
    // only the date is compared.
    EXPECT_TRUE(old->text(1).startsWith("01-01-2024 ")) << old->text(1).toStdString();
    EXPECT_TRUE(old->text(2).startsWith("08-01-2024 ")) << old->text(2).toStdString();
    EXPECT_TRUE(old->text(2).endsWith(" (verlopen)")) << old->text(2).toStdString();
    EXPECT_EQ(old->text(3), "0");
    EXPECT_EQ(old->foreground(0).color(), QColor(Qt::red));
    const auto* status = manager->findChild<QLabel*>(QStringLiteral("StatusLabel"));
    EXPECT_EQ(status->text(), "Intrekkingslijsten: 1 lijst, waarvan 1 verlopen");
    EXPECT_FALSE(manager->findChild<QAction*>(QStringLiteral("DetailsActie"))->isEnabled());

    // The import dialog offers revocation lists; the list lands beside the other.
    QStringList filters;
    QString result;
    // Notes which filters the dialog offers and then lets ChooseFile answer it; the second pair of
    // brackets runs the action at once on the same dialog.
    const TModalAction chooseList = [&filters, crl](QWidget* AModal) {
        filters = qobject_cast<QFileDialog*>(AModal)->nameFilters();
        ChooseFile(crl)(AModal);
    };
    ASSERT_EQ(Run(*manager, "ImporterenActie", {chooseList, Answer(&result)}), 2);
    EXPECT_TRUE(filters.first().contains("*.crl")) << filters.first().toStdString();
    EXPECT_TRUE(result.contains("Het importeren is gelukt.")) << result.toStdString();
    EXPECT_TRUE(result.contains("Intrekkingslijst geïmporteerd: van Lijsten CA")) << result.toStdString();
    EXPECT_TRUE(manager->ToontIntrekkingslijsten());
    ASSERT_EQ(lists->topLevelItemCount(), 2);
    // Looked up by name, so the order of the two lists does not matter.
    const auto found = lists->findItems(QStringLiteral("Lijsten CA"), Qt::MatchExactly, 0);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first()->text(3), "1");
    EXPECT_FALSE(found.first()->text(2).contains("verlopen"));
    EXPECT_NE(found.first()->foreground(0).color(), QColor(Qt::red));

    // Removed after a question that names it.
    lists->setCurrentItem(lists->findItems(QStringLiteral("Verouderde CA"), Qt::MatchExactly, 0).first());
    QString question;
    ASSERT_EQ(Run(*manager, "VerwijderenActie", {Answer(&question, "VerwijderenKnop")}), 1);
    EXPECT_TRUE(question.contains("intrekkingslijst van Verouderde CA")) << question.toStdString();
    ASSERT_EQ(lists->topLevelItemCount(), 1);
    EXPECT_EQ(lists->topLevelItem(0)->text(0), "Lijsten CA");
    // The row vanishing is not enough: the file itself must be deleted, or the list would be back
    // the next time the folder is read.
    EXPECT_FALSE(std::filesystem::exists(FDataHome / "keurvink" / "crl" / "verouderd.crl"));

    // Back to a store, its certificates show again.
    stores->setCurrentItem(stores->topLevelItem(0));
    EXPECT_FALSE(manager->ToontIntrekkingslijsten());
    EXPECT_TRUE(Certificates(*manager)->isVisible());
}

TEST_F(CertificaatbeheerTest, ShellOpenOfTheCertificateManagerStartsItAsAProcessOfItsOwn)
{
    const test::TStartedManagers managers;
    // False is the expected result here, even though the manager does start; whether it started is
    // learnt from the process list.
    ASSERT_FALSE(ShellOpen("certmgr.msc"));
    const std::vector<pid_t> started = managers.WaitForOne(20s);
    ASSERT_EQ(started.size(), 1u) << "the certificate manager did not start";
    // It runs the manager: it reads the stores of this test's data folder,
    // and keeps running beside this process.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The database file appears only once the new process opens its stores. The loop polls for it
    // and the ASSERT ends the wait after 20 seconds.
    while (!std::filesystem::exists(FDataHome / "keurvink" / "store.db")) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the certificate manager read no store";
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(300ms);
    // Comparing the process numbers shows that the same process is still running after the pause
    // and that no second one has joined it.
    EXPECT_EQ(managers.Running(), started);
}

}  // namespace
}  // namespace keurvink
