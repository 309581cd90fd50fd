// Fetching over HTTP and HTTPS from a real server that the test starts on
// loopback, and every way a fetch can fail.
#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "TestFolders.h"
#include "TestPki.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/Http.h"

namespace keurvink::platform {
namespace {

// Gives each test a server of its own with one revocation list in its folder, and an environment
// without a proxy. FCrl is both the file served and the body expected, and its size sets the limit
// in the test of oversized answers.
class HttpGetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A proxy of the machine the tests run on must not stand between
        // them and their own loopback server.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            // An empty value counts as no proxy for libcurl. HTTP_PROXY in capitals is not listed
            // because libcurl ignores that spelling.
            FProxies.push_back(std::make_unique<test::TScopedVariable>(name, ""));
        }
        FCrl = test::MakeCrl(test::MakeRoot("Ophaal Root"), {});
        WriteFileBytes(FServer.Root() / "root.crl", FCrl);
    }

    // Held by the fixture so that the variables stay set for the whole test, not just during
    // SetUp.
    std::vector<std::unique_ptr<test::TScopedVariable>> FProxies;
    test::THttpTestServer FServer;
    TBytes FCrl;
};

TEST_F(HttpGetTest, TheBodyComesAsTheServerSentIt)
{
    const test::THttpTestServer tlsServer(true);
    WriteFileBytes(tlsServer.Root() / "root.crl", FCrl);
    struct TCase {
        const char* Name;
        std::string Url;
        // Variables set for this case only, on top of the empty ones from SetUp. The proxy case
        // thus gives http_proxy a value again while it runs.
        std::vector<std::pair<const char*, std::string>> Environment;
    };
    const std::vector<TCase> cases = {
        {"with its length", FServer.Url("/files/root.crl"), {}},
        {"without a length", FServer.Url("/unsized/root.crl"), {}},
        {"after a redirect", FServer.Url("/redirect?to=/files/root.crl"), {}},
        {"over TLS, the server's CA trusted as OpenSSL is told", tlsServer.Url("/files/root.crl"),
         {{"SSL_CERT_FILE", tlsServer.Certificate().string()}}},
        // A host that does not exist, reached only through the proxy.
        {"through the proxy the environment names", "http://crl.keurvink.invalid/files/root.crl",
         {{"http_proxy", FServer.Url("")}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        // Declared inside the loop so that one case's trust or proxy is gone before the next case
        // starts.
        std::vector<std::unique_ptr<test::TScopedVariable>> environment;
        for (const auto& [name, value] : testCase.Environment) {
            environment.push_back(std::make_unique<test::TScopedVariable>(name, value));
        }
        EXPECT_EQ(HttpGet(testCase.Url), FCrl);
    }
}

TEST_F(HttpGetTest, AFailureSaysWhatKindItIs)
{
    const test::TRefusingPort refusing;
    const test::TSilentServer silent;
    // Serves over TLS as in the test above, but here no SSL_CERT_FILE names its certificate, so
    // the same kind of address must fail.
    const test::THttpTestServer tlsServer(true);
    THttpOptions small;
    // One byte less than the file, the smallest excess there can be. The limit must hold both when
    // the server announces the length and when the client has to count what arrives.
    small.MaxSize = FCrl.size() - 1;
    THttpOptions impatient;
    // Keeps the wait for the silent server short; the other cases keep the default timeout.
    impatient.TimeoutSeconds = 1;
    struct TCase {
        const char* Name;
        std::string Url;
        THttpOptions Options;
        THttpFailure Failure;
        const char* Message;  // how the Dutch message starts
    };
    const std::vector<TCase> cases = {
        {"not found", FServer.Url("/files/ontbreekt.crl"), {}, THttpFailure::Refused, "De server heeft "},
        {"nothing listens", "http://127.0.0.1:" + std::to_string(refusing.Port()) + "/root.crl", {},
         THttpFailure::Unreachable, "Geen verbinding met de server van "},
        {"no answer in time", "http://127.0.0.1:" + std::to_string(silent.Port()) + "/root.crl", impatient,
         THttpFailure::Unreachable, "Geen verbinding met de server van "},
        {"larger than the limit, as announced", FServer.Url("/files/root.crl"), small, THttpFailure::TooLarge,
         "Het antwoord van "},
        {"larger than the limit, as it arrives", FServer.Url("/unsized/root.crl"), small, THttpFailure::TooLarge,
         "Het antwoord van "},
        {"redirects without end", FServer.Url("/loop"), {}, THttpFailure::Other,
         "De server van "},
        {"a redirect to another protocol", FServer.Url("/redirect?to=ftp://127.0.0.1/root.crl"), {},
         THttpFailure::Other, "De server van "},
        {"a server certificate nobody trusts", tlsServer.Url("/files/root.crl"), {}, THttpFailure::Other,
         "Het certificaat van de server van "},
        {"an address of another protocol", "ftp://127.0.0.1/root.crl", {}, THttpFailure::Other,
         "Alleen http- en https-adressen"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        try {
            HttpGet(testCase.Url, testCase.Options);
            // Reached only when HttpGet returns normally. An exception of another type than
            // EHttpError is not caught here and fails the test too.
            ADD_FAILURE() << "no error";
        } catch (const EHttpError& error) {
            EXPECT_EQ(error.Failure(), testCase.Failure) << error.Message();
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the message begins with the text.
            EXPECT_EQ(error.Message().rfind(testCase.Message, 0), 0u) << error.Message();
            // The status is the server's only when the server refused, here 404 for the missing
            // file. In every other case it must be 0, also after redirects or an answer that grew
            // too large.
            EXPECT_EQ(error.Status(), testCase.Failure == THttpFailure::Refused ? 404 : 0);
            // libcurl's own words follow, for the helpdesk.
            if (testCase.Failure != THttpFailure::Refused && testCase.Url.rfind("ftp:", 0) != 0) {
                EXPECT_EQ(error.Message().back(), ')') << error.Message();
            }
        }
    }
}

}  // namespace
}  // namespace keurvink::platform
