// The program's import: nothing is stored before Installeer, which stores
// everything at once and checks again what may have changed meanwhile.
#include <gtest/gtest.h>

#include "OpenSslTool.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Streams.h"
#include "keurvink/program/CertificaatImport.h"

namespace keurvink {
namespace {

// Gives each test an empty data folder and a PKCS#12 file holding a leaf, its intermediate and the
// root. Googletest builds a new fixture per test, so the certificates are new each time too.
class CertificaatImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        FFile = test::NewTestFolder("import") / "leaf.pfx";
        WriteFileBytes(FFile, test::OpenSslPkcs12(FLeaf, {&FIntermediate, &FRoot}));
    }

    // Reads the file and makes the plan but stops short of Installeer, so that a test can change
    // the stores in between.
    std::unique_ptr<TCertificaatImport> Read() const
    {
        auto import = std::make_unique<TCertificaatImport>(TclCertificateStoreLocation::slCurrentUser);
        EXPECT_TRUE(import->LeesBestand(FFile, [] {
            TWachtwoord password;
            password.VoegToe(std::string("geheim 1"));
            return std::optional<TWachtwoord>(std::move(password));
        }));
        import->Plan([](const TclCertificate&) { return false; });
        return import;
    }

    // Declared from root to leaf, because each certificate is issued by the one before it.
    test::TTestCertificate FRoot = test::MakeRoot("Import Root");
    test::TTestCertificate FIntermediate = test::MakeIntermediate("Import CA", FRoot);
    test::TTestCertificate FLeaf = test::MakeEndEntity("Import Leaf", FIntermediate);
    std::filesystem::path FFile;
};

TEST_F(CertificaatImportTest, NothingIsStoredBeforeInstalleerAndACaCertificateInstalledMeanwhileIsNoError)
{
    const auto import = Read();
    EXPECT_TRUE(test::StoresAndKeys().empty());

    // Another import places the shared CA certificate first.
    test::AddToStore(FIntermediate, "CA");
    import->Installeer();

    const auto state = test::StoresAndKeys();
    // Must be an ASSERT, as the lines below index three entries. The intermediate appears once
    // although it was added twice, and the root from the file has no entry.
    ASSERT_EQ(state.size(), 3u);
    // Only the beginning is compared: rfind from position 0 finds nothing but a prefix.
    EXPECT_EQ(state[0].rfind("MY: Import Leaf {", 0), 0u) << state[0];
    EXPECT_EQ(state[1], "CA: Import CA ");
    EXPECT_EQ(state[2].rfind("container {", 0), 0u) << state[2];
}

TEST_F(CertificaatImportTest, ACertificateThatReachedMyMeanwhileStopsTheWholeImport)
{
    const auto first = Read();
    // Both imports are planned while MY is still empty, so the clash can only show in the second
    // Installeer.
    const auto second = Read();
    first->Installeer();
    const auto before = test::StoresAndKeys();
    EXPECT_THROW(second->Installeer(), EStaatAlInPersoonlijk);
    // The failed import must leave certificates and key containers exactly as the first one left
    // them.
    EXPECT_EQ(test::StoresAndKeys(), before);
}

}  // namespace
}  // namespace keurvink
