#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>


#include "ErrorCode.h"
#include "OpenSslTool.h"
#include "Process.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/CFree.h"
#include "keurvink/CryptData.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/platform/MessageCertificates.h"
#include "keurvink/platform/Pfx.h"
#include "keurvink/platform/StoreTransaction.h"

namespace keurvink::platform {
namespace {

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, CFree<&::EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, CFree<&::X509_free>>;

class PfxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        FFolder = test::NewTestFolder("pfx");
    }

    std::filesystem::path FFolder;
};

std::vector<TBytes> DersOf(TCertStore& AStore)
{
    std::vector<TBytes> ders;
    for (const auto& context : AStore.Enumerate()) {
        ders.push_back(context->Encoded());
    }
    return ders;
}

TEST_F(PfxTest, FilesOfTheOpensslCommandImportWithTheirKeys)
{
    const auto root = test::MakeRoot("Pfx Root");
    const auto leaf = test::MakeEndEntity("Pfx Leaf", root);
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy (RC2-40, 3DES, SHA-1)" : "modern (AES, PBKDF2)");
        test::UseFreshDataHome();
        test::TPkcs12Options options;
        options.Legacy = legacy;
        const TBytes pfx = test::OpenSslPkcs12(leaf, {&root}, options);
        EXPECT_TRUE(PfxIsPfxBlob(pfx));

        EXPECT_EQ(test::ErrorCodeOf([&] { PfxImportCertStore(pfx, std::string("wrong"), PfxExportableKeys); }),
                  code::InvalidPassword);
        EXPECT_TRUE(test::KeyContainers().empty());

        auto imported = PfxImportCertStore(pfx, std::string("geheim 1"), PfxExportableKeys);
        imported->Commit();
        EXPECT_EQ(DersOf(*imported->Store()), (std::vector<TBytes>{leaf.Der(), root.Der()}));
        const auto contexts = imported->Store()->Enumerate();
        EXPECT_EQ(TclCryptData(*contexts[0]->GetProperty(PropFriendlyName)).ToWideString(), "Mijn certificaat");
        EXPECT_FALSE(GetKeyProvInfo(*contexts[1]));

        const auto info = GetKeyProvInfo(*contexts[0]);
        ASSERT_TRUE(info);
        EXPECT_EQ(test::KeyContainers(), std::vector<std::string>{info->ContainerName});
        EXPECT_EQ(info->ContainerName.size(), 38u);  // {8-4-4-4-12}
        EXPECT_EQ(info->KeySpec, KeySpecExchange);
        // The key found through the link is the certificate's own, and the
        // container is found by the certificate's public key as well.
        const auto key = AcquireCertificatePrivateKey(*contexts[0], AcquireCompareKeyFlag);
        EXPECT_TRUE(key.Provider->GetUserKey(KeySpecExchange)->Exportable());
        const auto found = FindKeyContainer(*contexts[0], TStoreLocation::CurrentUser);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->ContainerName, info->ContainerName);
    }
}

TEST_F(PfxTest, BadInputLeavesNoKeyContainerBehind)
{
    const auto root = test::MakeRoot("Root");
    const auto leaf = test::MakeEndEntity("Leaf", root);
    TBytes damaged = test::OpenSslPkcs12(leaf, {&root});
    damaged[damaged.size() / 2] ^= 0x5A;
    EXPECT_NE(test::ErrorCodeOf([&] { PfxImportCertStore(damaged, std::string("geheim 1"), 0); }), code::Ok);
    EXPECT_EQ(test::ErrorCodeOf([] { PfxImportCertStore(BytesOf("not a pfx"), std::string(), 0); }), code::Asn1Corrupt);
    EXPECT_FALSE(PfxIsPfxBlob(leaf.Der()));

    // An import that is dropped without Commit takes its containers along.
    { PfxImportCertStore(test::OpenSslPkcs12(leaf, {}), std::string("geheim 1"), 0); }
    EXPECT_TRUE(test::KeyContainers().empty());

    // A second key that cannot go into a container (not RSA) undoes the
    // container made for the first.
    EvpPkeyPtr ecKey(::EVP_EC_gen("P-256"));
    X509Ptr ecCertificate(::X509_new());
    ::X509_set_version(ecCertificate.get(), 2);
    ::ASN1_INTEGER_set(::X509_get_serialNumber(ecCertificate.get()), 7);
    ::X509_gmtime_adj(::X509_getm_notBefore(ecCertificate.get()), 0);
    ::X509_gmtime_adj(::X509_getm_notAfter(ecCertificate.get()), 86400);
    ::X509_set_pubkey(ecCertificate.get(), ecKey.get());
    ::X509_sign(ecCertificate.get(), ecKey.get(), ::EVP_sha256());
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    ::PKCS12_add_cert(&bags, leaf.Certificate());
    ::PKCS12_add_key(&bags, leaf.Key(), 0, 1, -1, nullptr);
    ::PKCS12_add_cert(&bags, ecCertificate.get());
    ::PKCS12_add_key(&bags, ecKey.get(), 0, 1, -1, nullptr);
    STACK_OF(PKCS7)* safes = nullptr;
    ::PKCS12_add_safe(&safes, bags, -1, 0, nullptr);
    std::unique_ptr<PKCS12, CFree<&::PKCS12_free>> mixed(::PKCS12_add_safes(safes, 0));
    ::PKCS12_set_mac(mixed.get(), "pw", -1, nullptr, 0, 1, nullptr);
    const TBytes mixedPfx = test::DerOf([&mixed](unsigned char** AOut) { return ::i2d_PKCS12(mixed.get(), AOut); });
    sk_PKCS12_SAFEBAG_pop_free(bags, ::PKCS12_SAFEBAG_free);
    sk_PKCS7_pop_free(safes, ::PKCS7_free);

    EXPECT_EQ(test::ErrorCodeOf([&] { PfxImportCertStore(mixedPfx, std::string("pw"), 0); }), code::BadAlgorithm);
    EXPECT_TRUE(test::KeyContainers().empty());
}

TEST_F(PfxTest, ExportedFilesAreReadByTheOpensslCommandAndComeBackWhole)
{
    const auto root = test::MakeRoot("Export Root");
    const auto leaf = test::MakeEndEntity("Export Leaf", root);
    auto store = OpenMemoryStore();
    auto leafContext = store->Add(*test::AddToStoreWithKey(leaf), TAddDisposition::New);
    leafContext->SetProperty(PropFriendlyName, EncodeFriendlyName("Zegel ä"));
    store->Add(*CreateCertificateContext(root.Der()), TAddDisposition::New);

    const TBytes pfx = PfxExportCertStore(*store, "geheim", PfxExportPrivateKeys);
    WriteFileBytes(FFolder / "export.pfx", pfx);
    const std::string dump = test::RunOrThrow(
        {"openssl", "pkcs12", "-in", (FFolder / "export.pfx").string(), "-passin", "pass:geheim", "-nodes", "-info"});
    EXPECT_NE(dump.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    EXPECT_NE(dump.find(leaf.Pem()), std::string::npos);
    EXPECT_NE(dump.find(root.Pem()), std::string::npos);
    // The openssl command shows only the low byte of each name character.
    EXPECT_NE(dump.find("friendlyName: Zegel "), std::string::npos);

    test::UseFreshDataHome();
    auto imported = PfxImportCertStore(pfx, std::string("geheim"), 0);
    EXPECT_EQ(DersOf(*imported->Store()), (std::vector<TBytes>{leaf.Der(), root.Der()}));
    const auto back = imported->Store()->Enumerate()[0];
    EXPECT_EQ(TclCryptData(*back->GetProperty(PropFriendlyName)).ToWideString(), "Zegel ä");
    AcquireCertificatePrivateKey(*back, AcquireCompareKeyFlag);
}

TEST_F(PfxTest, AKeyThatMayNotLeaveStaysBehindUnlessThatIsAnError)
{
    const auto root = test::MakeRoot("Root");
    const auto leaf = test::MakeEndEntity("Locked Leaf", root);
    auto provider = TKeyProvider::Acquire("locked", "", ProvRsaFull, AcquireNewKeyset);
    provider->ImportPkcs8(KeySpecExchange, leaf.KeyPkcs8(), 0);
    auto store = OpenMemoryStore();
    auto context = store->Add(*CreateCertificateContext(leaf.Der()), TAddDisposition::New);
    TKeyProvInfo info;
    info.ContainerName = "locked";
    info.ProviderName = DefaultProviderName;
    SetKeyProvInfo(*context, info);

    auto withoutKey = PfxImportCertStore(PfxExportCertStore(*store, "pw", PfxExportPrivateKeys), std::string("pw"), 0);
    EXPECT_FALSE(GetKeyProvInfo(*withoutKey->Store()->Enumerate()[0]));
    EXPECT_EQ(test::ErrorCodeOf([&] { PfxExportCertStore(*store, "pw", PfxExportPrivateKeys | PfxReportNotAbleToExportPrivateKey); }),
              code::BadKeyState);
    store->Add(*CreateCertificateContext(root.Der()), TAddDisposition::New);
    EXPECT_EQ(test::ErrorCodeOf([&] { PfxExportCertStore(*store, "pw", PfxExportPrivateKeys | PfxReportNoPrivateKey); }),
              code::NoKey);
}

TEST_F(PfxTest, AKeyOfAnotherCertificateIsNeverPairedWithThisOne)
{
    const auto root = test::MakeRoot("Root");
    const auto leaf = test::MakeEndEntity("Leaf", root);
    const auto other = test::MakeEndEntity("Other", root);
    auto store = OpenMemoryStore();
    auto context = store->Add(*CreateCertificateContext(leaf.Der()), TAddDisposition::New);
    // The link names an exportable key, but the other certificate's.
    SetKeyProvInfo(*context, *GetKeyProvInfo(*test::AddToStoreWithKey(other)));

    const TBytes pfx = PfxExportCertStore(*store, "pw", PfxExportPrivateKeys);
    WriteFileBytes(FFolder / "mismatch.pfx", pfx);
    const std::string dump = test::RunOrThrow(
        {"openssl", "pkcs12", "-in", (FFolder / "mismatch.pfx").string(), "-passin", "pass:pw", "-nodes", "-info"});
    EXPECT_EQ(dump.find("PRIVATE KEY"), std::string::npos);
    EXPECT_NE(dump.find(leaf.Pem()), std::string::npos);
    EXPECT_EQ(test::ErrorCodeOf([&] { PfxExportCertStore(*store, "pw", PfxExportPrivateKeys | PfxReportNoPrivateKey); }),
              code::NoKey);
}

TEST_F(PfxTest, MessagesGiveTheCertificatesTheyCarry)
{
    const auto root = test::MakeRoot("Root");
    const auto leaf = test::MakeEndEntity("Leaf", root);
    struct TCase {
        const char* Name;
        TBytes Message;
        std::vector<TBytes> Certificates;  // empty: Code is raised
        int Code;
    };
    for (const auto& [name, message, certificates, errorCode] : std::vector<TCase>{
             {"certificates only", test::OpenSslPkcs7({&leaf, &root}), {leaf.Der(), root.Der()}, code::Ok},
             // openssl writes the extra certificates before the signer's
             {"signer named by subject key identifier", test::OpenSslCmsSignedByKeyId(leaf, {&root}),
              {root.Der(), leaf.Der()}, code::Ok},
             {"encrypted for the leaf", test::OpenSslCmsEnveloped(leaf), {}, code::InvalidMessageType},
             {"a certificate, no message", leaf.Der(), {}, code::Asn1Corrupt},
         }) {
        SCOPED_TRACE(name);
        try {
            EXPECT_EQ(DersOf(*GetMessageCertificates(message)), certificates);
            EXPECT_EQ(errorCode, code::Ok);
        } catch (const EclCryptError& error) {
            EXPECT_EQ(error.ErrorCode(), errorCode) << error.Message();
            EXPECT_TRUE(certificates.empty());
        }
    }
    EXPECT_EQ(test::ErrorCodeOf([&] { GetMessageCertificates(test::OpenSslCmsEnveloped(leaf)); }),
              code::InvalidMessageType);
    EXPECT_EQ(GetLastErrorText(),
              "Invalid cryptographic message type (an encrypted (enveloped) message carries no certificates)");
}

TEST_F(PfxTest, KeysThatWaitInMemoryAreMadeOnlyWhenPersisted)
{
    const auto root = test::MakeRoot("Root");
    const auto leaf = test::MakeEndEntity("Leaf", root);
    const TBytes pfx = test::OpenSslPkcs12(leaf, {&root});
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "rolled back");
        auto imported = PfxImportWithTypedPassword(pfx, "geheim 1", PfxExportableKeys | PfxNoPersistKey);
        const auto info = GetKeyProvInfo(*imported->Store()->Enumerate()[0]);
        ASSERT_TRUE(info);
        EXPECT_EQ(imported->Containers().size(), 1u);
        EXPECT_TRUE(test::KeyContainers().empty());
        {
            TStoreTransaction transaction(TStoreLocation::CurrentUser);
            imported->PersistKeys();
            EXPECT_EQ(test::KeyContainers(), std::vector<std::string>{info->ContainerName});
            if (keep) {
                transaction.Commit();
                imported->Commit();
            }
        }
        imported.reset();
        EXPECT_EQ(test::KeyContainers(), keep ? std::vector<std::string>{info->ContainerName} : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace keurvink::platform
