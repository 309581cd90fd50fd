#include <gtest/gtest.h>
#include <openssl/pkcs12.h>
#include <sys/stat.h>

#include <functional>

#include "ErrorCode.h"
#include "OpenSslTool.h"
#include "TestFolders.h"
#include "StoreItems.h"
#include "TestPki.h"
#include "keurvink/Base64.h"
#include "keurvink/CFree.h"
#include "keurvink/cert/clArmour.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"

namespace keurvink {
namespace {

class CertificateImportExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        FFolder = test::NewTestFolder("files");
    }
    std::filesystem::path FFolder;
};

// What is exported is the certificate's own bytes: as they are, or armoured
// in a form the openssl command reads back to them; and it imports again.
TEST_F(CertificateImportExportTest, CertificatesMakeTheRoundTripArmouredAndAsDer)
{
    const auto root = test::MakeRoot("Round Trip Root");
    const auto leaf = test::MakeEndEntity("Round Trip", root);
    TclCertificateStore store;
    TMemoryStream der(leaf.Der());
    TclCertificate* original = store.ImportFromCER(der);
    // The DER form of what openssl reads from the file.
    const auto asOpenSslReadsIt = [&](const std::string& AName, const TBytes& AContent) {
        WriteFileBytes(FFolder / AName, AContent);
        test::RunOrThrow({"openssl", "x509", "-in", (FFolder / AName).string(), "-outform", "DER", "-out",
                          (FFolder / (AName + ".der")).string()});
        return ReadFileBytes(FFolder / (AName + ".der"));
    };
    for (const bool armoured : {true, false}) {
        SCOPED_TRACE(armoured ? "armoured" : "DER");
        TMemoryStream out;
        out.WriteString("prefix");
        store.ExportToCER(original, out, armoured);
        const std::string exported = out.AsString().substr(6);
        if (armoured) {
            EXPECT_EQ(exported.rfind("-----BEGIN CERTIFICATE-----\r\n", 0), 0u) << exported;
            EXPECT_EQ(asOpenSslReadsIt("armoured.cer", BytesOf(exported)), leaf.Der());
        } else {
            EXPECT_EQ(BytesOf(exported), leaf.Der());
        }
        out.SetPosition(6);  // read from the stream's position
        TclCertificate* back = store.ImportFromCER(out);
        EXPECT_EQ(back->Context()->Encoded(), leaf.Der());
    }
    // The file form writes armoured text.
    store.ExportToCER(original, FFolder / "leaf.cer");
    const TBytes file = ReadFileBytes(FFolder / "leaf.cer");
    EXPECT_EQ(StringOfBytes(file).rfind("-----BEGIN CERTIFICATE-----\r\n", 0), 0u);
    EXPECT_EQ(asOpenSslReadsIt("file.cer", file), leaf.Der());
    EXPECT_EQ(store.ImportFromCER(FFolder / "leaf.cer")->Context()->Encoded(), leaf.Der());
    EXPECT_EQ(store.Items().Count(), 4);
}

TEST_F(CertificateImportExportTest, ArmourIsWrittenInLinesOf76EndedByCrLf)
{
    TBytes bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    TMemoryStream out;
    WriteArmoured(out, bytes, CertificateArmour);
    const std::string text = out.AsString();
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines.front(), "-----BEGIN CERTIFICATE-----");
    EXPECT_EQ(lines.back(), "-----END CERTIFICATE-----");
    for (std::size_t i = 1; i <= 17; ++i) {
        EXPECT_EQ(lines[i].size(), 76u);
    }
    EXPECT_EQ(lines[18].size(), 44u);
    out.SetPosition(0);
    EXPECT_EQ(ReadArmouredOrDer(out, CertificateArmour), bytes);
}

TEST_F(CertificateImportExportTest, InputThatIsNoCertificateChangesNothing)
{
    const auto root = test::MakeRoot("Root");
    const std::string pem = root.Pem();  // lines ended by LF, the last one the footer
    std::string badSymbol = pem;
    badSymbol[pem.find('\n') + 10] = '*';
    const std::string request = "-----BEGIN CERTIFICATE REQUEST-----\n" + Base64Encode(root.KeyPkcs8(), TBase64Lines::CrLf76) +
                                "\n-----END CERTIFICATE REQUEST-----\n";
    struct TCase {
        const char* Name;
        std::string Input;
        const char* Message;  // null: an EclCryptError
    };
    const std::vector<TCase> cases = {
        {"empty line after the footer: taken as DER", pem + "\n", nullptr},
        {"a request passes the recognition, then fails as a certificate", request, nullptr},
        {"a character outside the Base64 alphabet", badSymbol, "Wrong symbols in source stream."},
        {"plain text", "hello", nullptr},
        {"nothing at all", "", nullptr},
    };
    TclCertificateStore store;
    TMemoryStream good(pem);
    store.ImportFromCER(good);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        TMemoryStream input(testCase.Input);
        try {
            store.ImportFromCER(input);
            ADD_FAILURE() << "imported";
        } catch (const EclCryptError&) {
            EXPECT_EQ(testCase.Message, nullptr);
        } catch (const Exception& error) {
            ASSERT_NE(testCase.Message, nullptr) << error.Message();
            EXPECT_EQ(error.Message(), testCase.Message);
        }
        EXPECT_EQ(store.Items().Count(), 1);
    }
    EXPECT_THROW(store.ImportFromCER(FFolder / "missing.cer"), EStreamError);
}

// A PFX protected with no password at all, as opposed to the empty text.
TBytes PfxWithoutPassword(const test::TTestCertificate& ACertificate)
{
    std::unique_ptr<PKCS12, CFree<&::PKCS12_free>> pfx(
        ::PKCS12_create(nullptr, "no password", ACertificate.Key(), ACertificate.Certificate(), nullptr, -1, -1, 0, 1, 0));
    return test::DerOf([&pfx](unsigned char** AOut) { return ::i2d_PKCS12(pfx.get(), AOut); });
}

TEST_F(CertificateImportExportTest, PfxImportIsAllOrNothing)
{
    const auto root = test::MakeRoot("Pfx Root");
    const auto leaf = test::MakeEndEntity("Pfx Leaf", root);
    const TBytes pfx = test::OpenSslPkcs12(leaf, {&root});
    WriteFileBytes(FFolder / "leaf.pfx", pfx);
    TclCertificateStore store;
    TMemoryStream existing(root.Der());
    store.ImportFromCER(existing);

    EXPECT_EQ(test::ErrorCodeOf([&] { store.ImportFromPFX(FFolder / "leaf.pfx", "wrong"); }), platform::code::InvalidPassword);
    TBytes damaged = pfx;
    damaged.resize(damaged.size() - 40);
    TMemoryStream damagedStream(damaged);
    EXPECT_NE(test::ErrorCodeOf([&] { store.ImportFromPFX(damagedStream, "geheim 1", {}); }), 0);
    EXPECT_EQ(store.Items().Count(), 1);
    EXPECT_TRUE(test::KeyContainers().empty());

    // The same file twice: every certificate twice, each key in a container of its own.
    store.ImportFromPFX(FFolder / "leaf.pfx", "geheim 1");
    store.ImportFromPFX(FFolder / "leaf.pfx", "geheim 1");
    EXPECT_EQ(test::IssuedToOf(store), (std::vector<std::string>{"Pfx Root", "Pfx Leaf", "Pfx Root", "Pfx Leaf", "Pfx Root"}));
    EXPECT_EQ(store.Items()[1]->FriendlyName(), "Mijn certificaat");
    EXPECT_NE(store.Items()[1]->PrivateKey(), store.Items()[3]->PrivateKey());
    EXPECT_EQ(test::KeyContainers().size(), 2u);
    platform::AcquireCertificatePrivateKey(*store.Items()[3]->Context(), platform::AcquireCompareKeyFlag);

    // Without a password: both the empty text and no password at all are
    // tried, so either kind of file opens with an empty password.
    test::TPkcs12Options empty;
    empty.Password = "";
    for (const TBytes& file : {test::OpenSslPkcs12(leaf, {}, empty), PfxWithoutPassword(leaf)}) {
        TclCertificateStore fresh;
        TMemoryStream stream(file);
        fresh.ImportFromPFX(stream, "", {TclCertificateImportFlag::ifMakeExportable});
        EXPECT_EQ(test::IssuedToOf(fresh), std::vector<std::string>{"Pfx Leaf"});
    }
}

TEST_F(CertificateImportExportTest, PfxKeysThatAreNotPersistedLiveInMemoryUntilTheStoreCloses)
{
    const auto inMemory = [] {
        return platform::TKeyProvider::Acquire("", "", platform::ProvRsaFull,
                                               platform::AcquireVerifyContext | platform::AcquireInMemoryKeyset)
            ->EnumContainers();
    };
    const auto leaf = test::MakeEndEntity("Gedeeld", test::MakeRoot("Pfx Root"));
    WriteFileBytes(FFolder / "leaf.pfx", test::OpenSslPkcs12(leaf, {}));
    const TclCertificateImportFlags flags = {TclCertificateImportFlag::ifMakeExportable,
                                             TclCertificateImportFlag::ifNoPersistKey};
    TclCertificateStore store;
    EXPECT_EQ(test::ErrorCodeOf([&] { store.ImportFromPFX(FFolder / "leaf.pfx", "wrong", flags); }),
              platform::code::InvalidPassword);
    EXPECT_TRUE(inMemory().empty());

    store.ImportFromPFX(FFolder / "leaf.pfx", "geheim 1", flags);
    ASSERT_EQ(store.Items().Count(), 1);
    EXPECT_EQ(inMemory(), std::vector<std::string>{store.Items()[0]->PrivateKey()});
    EXPECT_TRUE(test::KeyContainers().empty()) << "nothing reaches the disk";
    EXPECT_GT(store.Items()[0]->Sign(BytesOf("aanleverRequest"), false, true).DataSize(), 0);

    store.Close();
    EXPECT_TRUE(inMemory().empty());
    EXPECT_TRUE(test::KeyContainers().empty());
}

TEST_F(CertificateImportExportTest, PfxExportCarriesTheChainOrEveryItemWithTheKeys)
{
    const auto root = test::MakeRoot("Export Root");
    const auto intermediate = test::MakeIntermediate("Export CA", root);
    const auto leaf = test::MakeEndEntity("Export Leaf", intermediate);
    test::AddToStore(root, "ROOT");
    test::AddToStore(intermediate, "CA");
    test::AddToStoreWithKey(leaf);
    TclCertificateStore store;
    store.Open("MY");
    int notified = 0;
    store.OnCertificateVerified = [&](TObject*, TclCertificate*, std::uint32_t, std::uint32_t) { ++notified; };

    TMemoryStream chain;
    store.ExportToPFX(store.Items()[0], chain, "pw", true);
    EXPECT_EQ(notified, 3);
    chain.SetPosition(0);
    TclCertificateStore back;
    back.ImportFromPFX(chain, "pw", {});
    EXPECT_EQ(test::IssuedToOf(back), (std::vector<std::string>{"Export Root", "Export CA", "Export Leaf"}));
    EXPECT_NE(back.Items()[2]->PrivateKey(), "");
    platform::AcquireCertificatePrivateKey(*back.Items()[2]->Context(), platform::AcquireCompareKeyFlag);

    // Without a certificate: every item, in the order of Items.
    TMemoryStream all;
    back.ExportToPFX(nullptr, all, "pw", false);
    all.SetPosition(0);
    TclCertificateStore again;
    again.ImportFromPFX(all, "pw", {});
    EXPECT_EQ(test::IssuedToOf(again), test::IssuedToOf(back));

    // A failed export leaves an existing file as it was; a written one is
    // for its owner only.
    const auto file = FFolder / "out.pfx";
    WriteFileBytes(file, BytesOf("keep me"));
    TMemoryStream twice(leaf.Der());
    again.ImportFromCER(twice);
    twice.SetPosition(0);
    again.ImportFromCER(twice);
    EXPECT_EQ(test::ErrorCodeOf([&] { again.ExportToPFX(nullptr, file, "pw"); }), platform::code::Exists);
    EXPECT_EQ(ReadFileBytes(file), BytesOf("keep me"));
    std::filesystem::remove(file);
    store.ExportToPFX(store.Items()[0], file, "pw");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(CertificateImportExportTest, KeysMoveAsPrivateKeyBlobsRawAndArmoured)
{
    auto source = platform::TKeyProvider::Acquire("bron", "", platform::ProvRsaFull, platform::AcquireNewKeyset);
    const TBytes publicKey =
        source->GenerateKey(platform::KeySpecExchange, (1024u << 16) | platform::KeyExportable)->PublicKeyInfo();
    TclCertificateStore store;
    for (const bool armoured : {true, false}) {
        SCOPED_TRACE(armoured ? "armoured" : "raw");
        const std::string target = armoured ? "doel-tekst" : "doel-blob";
        TMemoryStream blob;
        store.ExportKey("bron", blob, armoured);
        EXPECT_EQ(blob.AsString().rfind("-----BEGIN RSA PRIVATE KEY-----\r\n", 0) == 0, armoured);
        blob.SetPosition(0);
        store.ImportKey(target, blob);
        auto imported = platform::TKeyProvider::Acquire(target, "", platform::ProvRsaFull, 0);
        EXPECT_EQ(imported->ExportPublicKeyInfo(platform::KeySpecExchange), publicKey);

        // A container that holds a key of KeyType already takes no other.
        blob.SetPosition(0);
        try {
            store.ImportKey(target, blob);
            ADD_FAILURE() << "imported twice";
        } catch (const EclCryptError& error) {
            EXPECT_EQ(error.Message(), "A key with such name already exists");
            EXPECT_EQ(error.ErrorCode(), -3);
        }
    }

    // Bad key input leaves no container behind.
    TMemoryStream badSymbol("-----BEGIN RSA PRIVATE KEY-----\r\nAB*D\r\n-----END RSA PRIVATE KEY-----\r\n");
    EXPECT_THROW(store.ImportKey("kapot", badSymbol), EBase64Error);
    TMemoryStream notABlob("just some bytes");
    EXPECT_THROW(store.ImportKey("kapot", notABlob), EclCryptError);
    EXPECT_EQ(test::KeyContainers(), (std::vector<std::string>{"bron", "doel-tekst", "doel-blob"}));

    // The file form writes armoured text for the owner only; a key that was
    // not made exportable does not leave.
    store.ExportKey("bron", FFolder / "bron.key");
    struct stat info {};
    ASSERT_EQ(::stat((FFolder / "bron.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    store.ImportKey("uit-bestand", FFolder / "bron.key");
    auto locked = platform::TKeyProvider::Acquire("vast", "", platform::ProvRsaFull, platform::AcquireNewKeyset);
    locked->GenerateKey(platform::KeySpecExchange, 1024u << 16);
    TMemoryStream none;
    EXPECT_EQ(test::ErrorCodeOf([&] { store.ExportKey("vast", none, true); }), platform::code::BadKeyState);
}

TEST_F(CertificateImportExportTest, ImportKeyNeverReplacesTheKeyPairTheBlobFills)
{
    // Signature key blobs, while KeyType names the exchange pair.
    auto source = platform::TKeyProvider::Acquire("bron", "", platform::ProvRsaFull, platform::AcquireNewKeyset);
    const auto first = source->GenerateKey(platform::KeySpecSignature, (1024u << 16) | platform::KeyExportable);
    const auto second = source->GenerateKey(platform::KeySpecSignature, (1024u << 16) | platform::KeyExportable);
    TclCertificateStore store;
    TMemoryStream firstBlob(first->ExportPrivateKeyBlob());
    store.ImportKey("doel", firstBlob);

    TMemoryStream secondBlob(second->ExportPrivateKeyBlob());
    try {
        store.ImportKey("doel", secondBlob);
        ADD_FAILURE() << "the key pair was replaced";
    } catch (const EclCryptError& error) {
        EXPECT_EQ(error.Message(), "A key with such name already exists");
        EXPECT_EQ(error.ErrorCode(), -3);
    }
    auto target = platform::TKeyProvider::Acquire("doel", "", platform::ProvRsaFull, 0);
    EXPECT_EQ(target->ExportPublicKeyInfo(platform::KeySpecSignature), first->PublicKeyInfo());
    EXPECT_FALSE(target->HasKeyPair(platform::KeySpecExchange));
}

TEST_F(CertificateImportExportTest, ExportFilesAreNewFilesForTheOwnerOnlyAndNeverFollowALink)
{
    const auto root = test::MakeRoot("Export Root");
    test::AddToStoreWithKey(test::MakeEndEntity("Export Leaf", root), "MY", "sleutel");
    TclCertificateStore store;
    store.Open("MY");
    TclCertificate* certificate = store.Items()[0];
    struct TCase {
        const char* Name;
        std::function<void(const std::filesystem::path&)> Export;
    };
    for (const auto& [name, exportTo] : std::vector<TCase>{
             {"certificate", [&](const std::filesystem::path& AFile) { store.ExportToCER(certificate, AFile); }},
             {"key", [&](const std::filesystem::path& AFile) { store.ExportKey("sleutel", AFile); }},
             {"PFX", [&](const std::filesystem::path& AFile) { store.ExportToPFX(certificate, AFile, "pw"); }},
         }) {
        SCOPED_TRACE(name);
        const auto file = FFolder / (std::string(name) + ".out");
        WriteFileBytes(file, TBytes(10000, 'x'));
        std::filesystem::permissions(file, std::filesystem::perms(0644));
        exportTo(file);
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_LT(info.st_size, 10000);

        const auto target = FFolder / (std::string(name) + ".target");
        WriteFileBytes(target, BytesOf("not yours"));
        const auto link = FFolder / (std::string(name) + ".link");
        std::filesystem::create_symlink(target, link);
        EXPECT_THROW(exportTo(link), EStreamError);
        EXPECT_EQ(ReadFileBytes(target), BytesOf("not yours"));
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
}

TEST_F(CertificateImportExportTest, ImportsReadAtMostMaxInputSize)
{
    TclCertificateStore store;
    struct TCase {
        const char* Name;
        std::function<void(const std::filesystem::path&)> Import;
    };
    for (const auto& [name, import] : std::vector<TCase>{
             {"certificate", [&](const std::filesystem::path& AFile) { store.ImportFromCER(AFile); }},
             {"signed request", [&](const std::filesystem::path& AFile) { store.ImportSignedCSR(AFile); }},
             {"PFX", [&](const std::filesystem::path& AFile) { store.ImportFromPFX(AFile, "pw"); }},
             {"key", [&](const std::filesystem::path& AFile) { store.ImportKey("sleutel", AFile); }},
         }) {
        SCOPED_TRACE(name);
        try {
            import("/dev/zero");
            ADD_FAILURE() << "an endless input was read";
        } catch (const EInputTooLarge& error) {
            EXPECT_EQ(error.Message(), "The file \"/dev/zero\" is larger than 10 MB");
        }
    }
    const auto root = test::MakeRoot("Root");
    store.SetMaxInputSize(root.Der().size() - 1);
    TMemoryStream tooLarge(root.Der());
    EXPECT_THROW(store.ImportFromCER(tooLarge), EInputTooLarge);
    store.SetMaxInputSize(root.Der().size());
    TMemoryStream fits(root.Der());
    store.ImportFromCER(fits);
    EXPECT_EQ(test::IssuedToOf(store), std::vector<std::string>{"Root"});
    EXPECT_TRUE(test::KeyContainers().empty());
}

TEST_F(CertificateImportExportTest, MessagesAndSignedRequestsBringTheirCertificates)
{
    const auto root = test::MakeRoot("Message Root");
    const auto leaf = test::MakeEndEntity("Message Leaf", root);
    TclCertificateStore store;
    store.ImportFromMessage(TclCryptData(test::OpenSslPkcs7({&leaf, &root})));
    EXPECT_EQ(test::IssuedToOf(store), (std::vector<std::string>{"Message Leaf", "Message Root"}));
    EXPECT_THROW(store.ImportFromMessage(TclCryptData(leaf.Der())), EclCryptError);
    EXPECT_EQ(store.Items().Count(), 2);

    // A signed request's certificate leads to the store's key container.
    store.SetKeyName("aanvraag");
    store.SetKeyType(TclCertificateKeyType::ktSignature);
    TMemoryStream signed_(leaf.Pem());
    TclCertificate* certificate = store.ImportSignedCSR(signed_);
    const auto info = platform::GetKeyProvInfo(*certificate->Context());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ContainerName, "aanvraag");
    EXPECT_EQ(info->ProviderName, store.CSP());
    EXPECT_EQ(info->KeySpec, platform::KeySpecSignature);
    EXPECT_EQ(certificate->PrivateKey(), "");  // read at construction
}

}  // namespace
}  // namespace keurvink
