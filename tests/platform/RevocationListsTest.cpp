// Revocation lists: read as the openssl command reads them, and kept at hand
// in the location's folder, the newest of each kind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <map>
#include <set>

#include "OpenSslTool.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CertChain.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/RevocationLists.h"

namespace keurvink::platform {
namespace {

// A field of `openssl crl -noout -<field>`, after its "=".
std::string OpenSslField(const TBytes& ACrl, const std::string& AField)
{
    const auto file = test::NewTestFolder("crl") / "crl.der";
    WriteFileBytes(file, ACrl);
    std::string line = test::RunOrThrow(
        {"openssl", "crl", "-inform", "DER", "-in", file.string(), "-noout", "-" + AField, "-dateopt", "iso_8601"});
    line = line.substr(line.find('=') + 1);
    return line.substr(0, line.find_last_not_of("\r\n") + 1);
}

// "2026-12-18 07:55:27Z" as UTC milliseconds.
std::int64_t UnixMsOfIso(const std::string& AText)
{
    std::tm parts{};
    ::strptime(AText.c_str(), "%Y-%m-%d %H:%M:%SZ", &parts);
    return static_cast<std::int64_t>(::timegm(&parts)) * 1000;
}

std::string Pem(const TBytes& ACrl)
{
    const auto folder = test::NewTestFolder("crl");
    WriteFileBytes(folder / "crl.der", ACrl);
    return test::RunOrThrow({"openssl", "crl", "-inform", "DER", "-in", (folder / "crl.der").string()});
}

test::TOpenSslCrlOptions Numbered(std::optional<long> ANumber, const std::string& ALastUpdate = {})
{
    test::TOpenSslCrlOptions options;
    options.Number = ANumber;
    options.LastUpdate = ALastUpdate;
    return options;
}

TBytes Joined(std::initializer_list<TBytes> AParts)
{
    TBytes joined;
    for (const auto& part : AParts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

class RevocationListsTest : public ::testing::Test {
protected:
    void SetUp() override { FDataHome = test::UseFreshDataHome(); }

    std::filesystem::path Folder() const { return FDataHome / "keurvink" / "crl"; }

    // Every file of the folder with its content, the lock left out.
    std::map<std::string, TBytes> Files() const
    {
        std::map<std::string, TBytes> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(Folder(), error)) {
            if (entry.path().filename() != ".lock") {
                files[entry.path().filename().string()] = ReadFileBytes(entry.path());
            }
        }
        return files;
    }

    std::filesystem::path FDataHome;
};

TEST_F(RevocationListsTest, ListsAreReadFromDerAndPemAsTheOpensslCommandReadsThem)
{
    const auto ca = test::OpenSslIssue(test::OpenSslCaSpec("Lijst CA", 30));
    const auto first = test::OpenSslIssue(test::OpenSslLeafSpec("Eerste"), &ca);
    const auto second = test::OpenSslIssue(test::OpenSslLeafSpec("Tweede"), &ca);
    const TBytes withTwo = test::OpenSslCrl(ca, {&first, &second});
    const TBytes withoutNumber = test::OpenSslCrl(ca, {}, Numbered(std::nullopt));

    const std::vector<TRevocationList> read = ReadRevocationLists(withTwo);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].Der, withTwo);
    const TCrlInfo& info = read[0].Info;
    EXPECT_EQ(info.Issuer, "Lijst CA");
    EXPECT_EQ(info.IssuerName, "C=NL, O=Keurvink Test, CN=Lijst CA");
    EXPECT_EQ(info.ThisUpdateUnixMs, UnixMsOfIso(OpenSslField(withTwo, "lastupdate")));
    ASSERT_TRUE(info.NextUpdateUnixMs.has_value());
    EXPECT_EQ(*info.NextUpdateUnixMs, UnixMsOfIso(OpenSslField(withTwo, "nextupdate")));
    EXPECT_EQ(info.RevokedCount, 2u);
    EXPECT_EQ("0x" + info.Number.value_or("?"), OpenSslField(withTwo, "crlnumber"));
    EXPECT_FALSE(ReadRevocationLists(withoutNumber).at(0).Info.Number.has_value());

    const TBytes certificate = ca.Der();
    struct TCase {
        const char* Name;
        TBytes Content;
        std::vector<TBytes> Lists;
    };
    const std::vector<TCase> cases = {
        {"PEM among other text and blocks",
         BytesOf("Lijsten van de CA\n" + Pem(withTwo) + "\n" + ca.Pem() + Pem(withoutNumber) + "einde\n"),
         {withTwo, withoutNumber}},
        {"DER lists one after another", Joined({withoutNumber, withTwo}), {withoutNumber, withTwo}},
        {"a certificate", certificate, {}},
        {"a list with a certificate after it", Joined({withTwo, certificate}), {}},
        {"a PKCS#7 file", test::OpenSslPkcs7({}), {}},
        {"text", BytesOf("geen lijst"), {}},
        {"nothing", {}, {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        std::vector<TBytes> lists;
        for (const auto& list : ReadRevocationLists(testCase.Content)) {
            lists.push_back(list.Der);
        }
        EXPECT_EQ(lists, testCase.Lists);
    }
    std::string damaged = Pem(withTwo);
    damaged[damaged.size() / 2] = '*';
    EXPECT_THROW(ReadRevocationLists(BytesOf(damaged)), EclCryptError);
}

TEST_F(RevocationListsTest, TheNewestListOfEachKindIsKeptInAPrivateFileWhereTheChainCheckFindsIt)
{
    const auto ca = test::OpenSslIssue(test::OpenSslCaSpec("Bewaar CA", 31));
    const auto other = test::OpenSslIssue(test::OpenSslCaSpec("Andere CA", 32));
    const auto leaf = test::OpenSslIssue(test::OpenSslLeafSpec("Blad"), &ca);
    const TBytes older = test::OpenSslCrl(ca, {}, Numbered(0x1000));
    const TBytes newer = test::OpenSslCrl(ca, {&leaf}, Numbered(0x1001));
    const TBytes ofOther = test::OpenSslCrl(other, {});
    // Without numbers the date of issue says which is newer.
    const TBytes earlierByDate = test::OpenSslCrl(other, {}, Numbered(std::nullopt, "240101000000Z"));
    const TBytes laterByDate = test::OpenSslCrl(other, {}, Numbered(std::nullopt, "250101000000Z"));

    using enum TCrlImportOutcome;
    const auto import = [](const TBytes& ACrl) {
        return ImportRevocationLists(TStoreLocation::CurrentUser, ReadRevocationLists(ACrl)).at(0).Outcome;
    };
    EXPECT_EQ(import(older), Added);
    struct stat folder {};
    ASSERT_EQ(::stat(Folder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    struct stat file {};
    ASSERT_EQ(::stat((Folder() / files.begin()->first).c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(files.begin()->second, older);

    // The same list again, and a plan, change nothing.
    EXPECT_EQ(import(older), Unchanged);
    EXPECT_EQ(PlanRevocationListImport(TStoreLocation::CurrentUser, ReadRevocationLists(newer)).at(0).Outcome, Replaced);
    EXPECT_EQ(Files(), files);

    EXPECT_EQ(import(newer), Replaced);
    files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->second, newer);
    EXPECT_EQ(import(older), Older);
    EXPECT_EQ(Files(), files);

    // Another issuer's list goes beside it; one put there by hand that a
    // newer list replaces goes.
    WriteFileBytes(Folder() / "met-de-hand.crl", earlierByDate);
    EXPECT_EQ(import(ofOther), Replaced);  // numbered and undated lists compare by date
    EXPECT_EQ(import(laterByDate), Older);
    files = Files();
    EXPECT_EQ(files.count("met-de-hand.crl"), 0u);
    EXPECT_EQ(files.size(), 2u);
    const std::vector<TCrlInfo> listed = ListRevocationLists(TStoreLocation::CurrentUser);
    ASSERT_EQ(listed.size(), 2u);
    std::set<std::string> issuers;
    for (const auto& info : listed) {
        issuers.insert(info.Issuer);
        EXPECT_TRUE(files.count(info.FileName)) << info.FileName;
    }
    EXPECT_EQ(issuers, (std::set<std::string>{"Bewaar CA", "Andere CA"}));

    // The chain check takes the list from there.
    OpenSystemStore("ROOT", TStoreLocation::CurrentUser)->Add(*CreateCertificateContext(ca.Der()), TAddDisposition::New);
    TChainParameters parameters;
    parameters.Flags = ChainRevocationCheckEndCert;
    const PCertContext certificate = CreateCertificateContext(leaf.Der());
    EXPECT_EQ(GetCertificateChain(certificate, parameters).Chains.at(0).Elements.at(0).ErrorStatus, trust::IsRevoked);

    const std::string ofCa = listed[0].Issuer == "Bewaar CA" ? listed[0].FileName : listed[1].FileName;
    RemoveRevocationList(TStoreLocation::CurrentUser, ofCa);
    EXPECT_EQ(ListRevocationLists(TStoreLocation::CurrentUser).size(), 1u);
    EXPECT_EQ(GetCertificateChain(certificate, parameters).Chains.at(0).Elements.at(0).ErrorStatus,
              trust::RevocationStatusUnknown | trust::IsOfflineRevocation);
    for (const std::string& name : {ofCa, std::string("../store.db"), std::string(".lock"), std::string()}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(RemoveRevocationList(TStoreLocation::CurrentUser, name), EclCryptError);
    }
    EXPECT_TRUE(std::filesystem::exists(FDataHome / "keurvink" / "store.db"));
}

}  // namespace
}  // namespace keurvink::platform
