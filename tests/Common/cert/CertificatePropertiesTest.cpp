/*
 * Writes friendly name, key reference and usage through a certificate held by an open store, then
 * reads them back from the object, from its context, or from a second store opened under the same
 * name. Usage can differ between these views: the object returns the text as it was set, while a
 * certificate loaded anew shows only what its own extension also allows.
 */
#include <gtest/gtest.h>

#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/cert/clCertificateStore.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"

namespace keurvink {
namespace {

class CertificatePropertiesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data home changes first, so the store filled and opened below holds this one
        // certificate and index 0 exists.
        test::UseFreshDataHome();
        test::AddToStore(test::MakeEndEntity("Eigenschappen", test::MakeRoot("Root")));
        FStore.Open("MY");
        FCertificate = FStore.Items()[0];
    }

    TclCertificateStore FStore;
    // Points into FStore's items, so it is valid only while FStore is neither reopened nor closed.
    TclCertificate* FCertificate = nullptr;
};

TEST_F(CertificatePropertiesTest, WrittenPropertiesReachTheStore)
{
    FCertificate->SetFriendlyName("Zegel van Ünal");
    FCertificate->SetPrivateKey("container", "Provider", 2);
    FCertificate->SetUsage("1.3.6.1.5.5.7.3.1;1.3.6.1.5.5.7.3.2");
    EXPECT_EQ(FCertificate->Usage(), "1.3.6.1.5.5.7.3.1;1.3.6.1.5.5.7.3.2");
    EXPECT_EQ(FCertificate->PrivateKey(), "");  // read at construction only

    TclCertificateStore reopened;
    reopened.Open("MY");
    TclCertificate* stored = reopened.Items()[0];
    EXPECT_EQ(stored->FriendlyName(), "Zegel van Ünal");
    EXPECT_EQ(stored->PrivateKey(), "container");
    const auto info = platform::GetKeyProvInfo(*stored->Context());
    EXPECT_EQ(info->ProviderName, "Provider");
    EXPECT_EQ(info->ProviderType, platform::ProvRsaFull);
    EXPECT_EQ(info->KeySpec, 2u);
    // The certificate's own usages are limited to those the property names.
    EXPECT_EQ(stored->Usage(), "1.3.6.1.5.5.7.3.2");

    FCertificate->SetPrivateKey("other", "Provider", TclCertificateKeyType::ktKeyExchange);
    EXPECT_EQ(platform::GetKeyProvInfo(*FCertificate->Context())->KeySpec, platform::KeySpecExchange);
    FCertificate->SetFriendlyName("");
    // Opening again replaces the items, so stored is no longer valid and the entry is fetched
    // anew. An empty name removes the property instead of storing an empty text.
    reopened.Open("MY");
    EXPECT_FALSE(reopened.Items()[0]->Context()->GetProperty(platform::PropFriendlyName));
}

TEST_F(CertificatePropertiesTest, UsageTextIsSplitAtCommasSemicolonsAndLineBreaks)
{
    struct TCase {
        std::string Text;
        std::vector<std::string> Oids;  // empty with Fails: the text is refused
        bool Fails;
    };
    // The two characters of a line break split once and a separator at the end adds no entry, but
    // two semicolons in a row leave an empty entry between them, which is refused.
    for (const auto& [text, oids, fails] : std::vector<TCase>{
             {"1.3.6.1.5.5.7.3.4,1.3.6.1.5.5.7.3.1", {"1.3.6.1.5.5.7.3.4", "1.3.6.1.5.5.7.3.1"}, false},
             {"1.3.6.1.5.5.7.3.2\r\n1.3.6.1.5.5.7.3.4;", {"1.3.6.1.5.5.7.3.2", "1.3.6.1.5.5.7.3.4"}, false},
             {"", {}, false},
             {"1.3.6.1.5.5.7.3.2;;1.3.6.1.5.5.7.3.4", {}, true},  // an empty entry is no OID
             {"1.3.6.1.5.5.7.3.2, 1.3.6.1.5.5.7.3.4", {}, true},  // blanks stay in the entry
         }) {
        SCOPED_TRACE(text);
        FCertificate->SetUsage("1.2.3");  // a different text, so that the write below is real
        if (fails) {
            EXPECT_THROW(FCertificate->SetUsage(text), EclCryptError);
        } else {
            FCertificate->SetUsage(text);
            // EkuPropertyOnly leaves the certificate's own extension out of the answer, so the
            // list is compared exactly as it was written.
            EXPECT_EQ(platform::GetEnhancedKeyUsage(*FCertificate->Context(), platform::EkuPropertyOnly), oids);
        }
        // Holds for refused texts too: the object takes the new text even when the write throws.
        EXPECT_EQ(FCertificate->Usage(), text);
    }
}

TEST_F(CertificatePropertiesTest, WritingTheCurrentValueMakesNoPlatformCall)
{
    FCertificate->SetFriendlyName("Naam");
    FCertificate->SetUsage("1.3.6.1.5.5.7.3.2");
    // Once the certificate is gone from its store, every real write fails.
    FCertificate->Context()->Store()->Delete(*FCertificate->Context());
    EXPECT_NO_THROW(FCertificate->SetFriendlyName("Naam"));
    EXPECT_NO_THROW(FCertificate->SetUsage("1.3.6.1.5.5.7.3.2"));
    EXPECT_THROW(FCertificate->SetFriendlyName("Andere naam"), EclCryptError);
    EXPECT_EQ(FCertificate->FriendlyName(), "Andere naam");
    EXPECT_THROW(FCertificate->SetPrivateKey("c", "p", 1), EclCryptError);
}

}  // namespace
}  // namespace keurvink
