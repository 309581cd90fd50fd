#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "FtpTestServer.h"
#include "TestFolders.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/FtpClient.h"

namespace keurvink::platform {
namespace {

using test::TFtpServerOptions;
using test::TFtpTestServer;

TFtpSettings SettingsFor(const TFtpTestServer& AServer, TFtpTls ATls)
{
    TFtpSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = AServer.Port();
    settings.UserName = TFtpTestServer::UserName();
    settings.Password = TFtpTestServer::Password();
    settings.Tls = ATls;
    settings.CaFile = AServer.Certificate().string();
    settings.ConnectTimeoutSeconds = 5;
    settings.ReplyTimeoutSeconds = 10;
    return settings;
}

std::string ReadText(const std::filesystem::path& AFile)
{
    std::ifstream in(AFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The message of the error a call raises.
std::string FtpErrorOf(const std::function<void()>& AAction)
{
    try {
        AAction();
    } catch (const EFtpError& error) {
        return error.Message();
    }
    return "(no error)";
}

void StoreAndFetch(const TFtpTestServer& AServer, TFtpTls ATls)
{
    std::filesystem::create_directories(AServer.Root() / "reports" / "pki");
    TFtpClient client;
    client.SetSettings(SettingsFor(AServer, ATls));
    client.Connect();
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(client.CurrentDir(), "/");

    client.ChangeDir("/reports/pki");
    EXPECT_EQ(client.CurrentDir(), "/reports/pki");
    TMemoryStream report(std::string_view("line one\r\nline two"));
    report.SetPosition(report.Size());  // stored from the start all the same
    client.Put(report, "PKIstatus-20150904-120005.txt");
    // A text transfer: the server may write its own line ends.
    std::string stored = ReadText(AServer.Root() / "reports" / "pki" / "PKIstatus-20150904-120005.txt");
    stored.erase(std::remove(stored.begin(), stored.end(), '\r'), stored.end());
    EXPECT_EQ(stored, "line one\nline two");

    // A binary transfer stores the very bytes, whatever line ends they hold.
    const std::string exact("one\r\ntwo\nthree\r\r\n\x00\xFF", 20);
    TMemoryStream bytes(exact);
    client.SetTransferType(TFtpTransferType::Binary);
    client.Put(bytes, "exact.txt");
    EXPECT_EQ(ReadText(AServer.Root() / "reports" / "pki" / "exact.txt"), exact);
    client.SetTransferType(TFtpTransferType::Ascii);

    const std::string binary("\x00\r\n\xFF\x10", 5);
    WriteFileBytes(AServer.Root() / "reports" / "pki" / "cs02.pfx", BytesOf(binary));
    client.SetTransferType(TFtpTransferType::Binary);
    TMemoryStream fetched;
    client.Get("cs02.pfx", fetched);
    EXPECT_EQ(fetched.AsString(), binary);
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
}

TEST(FtpClient, StoresAndRetrievesOverPlainFtp)
{
    TFtpTestServer server;
    StoreAndFetch(server, TFtpTls::Off);
}

TEST(FtpClient, StoresAndRetrievesOverTls)
{
    TFtpTestServer server({.Tls = true, .MasqueradeAddress = ""});
    StoreAndFetch(server, TFtpTls::Require);
}

// Without FtpCaFile the server is trusted where OpenSSL's variables say,
// as the openssl command and every other OpenSSL program would trust it.
TEST(FtpClient, TrustsWhatSslCertDirAndSslCertFileName)
{
    TFtpTestServer secure({.Tls = true, .MasqueradeAddress = ""});
    auto settings = SettingsFor(secure, TFtpTls::Require);
    settings.CaFile.clear();

    const std::filesystem::path folder = secure.Root().parent_path() / "trusted";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(secure.Certificate(), folder / "server.pem");
    ASSERT_EQ(std::system(("openssl rehash '" + folder.string() + "'").c_str()), 0);
    for (const auto& [variable, value] : {std::pair{"SSL_CERT_DIR", folder.string()},
                                          std::pair{"SSL_CERT_FILE", secure.Certificate().string()}}) {
        test::TScopedVariable trust(variable, value);
        TFtpClient client;
        client.SetSettings(settings);
        EXPECT_EQ(FtpErrorOf([&] { client.Connect(); }), "(no error)") << variable;
    }
    TFtpClient client;
    client.SetSettings(settings);
    EXPECT_NE(FtpErrorOf([&] { client.Connect(); }).find("niet vertrouwd"), std::string::npos);
}

TEST(FtpClient, IgnoresTheAddressInAPassiveReply)
{
    TFtpTestServer server({.Tls = false, .MasqueradeAddress = "203.0.113.7"});
    StoreAndFetch(server, TFtpTls::Off);
}

TEST(FtpClient, ReportsFailuresInDutchWithoutThePassword)
{
    TFtpTestServer plain;
    TFtpTestServer secure({.Tls = true, .MasqueradeAddress = ""});

    TFtpClient client;
    auto settings = SettingsFor(plain, TFtpTls::Off);
    settings.Password = "wrong-password";
    client.SetSettings(settings);
    const std::string refused = FtpErrorOf([&] { client.Connect(); });
    EXPECT_NE(refused.find("weigert de aanmelding"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("wrong-password"), std::string::npos);
    EXPECT_FALSE(client.Connected());

    client.SetSettings(SettingsFor(plain, TFtpTls::Require));
    const std::string noTls = FtpErrorOf([&] { client.Connect(); });
    EXPECT_NE(noTls.find("FtpTls"), std::string::npos) << noTls;

    auto untrusted = SettingsFor(secure, TFtpTls::Require);
    untrusted.CaFile.clear();
    client.SetSettings(untrusted);
    const std::string notTrusted = FtpErrorOf([&] { client.Connect(); });
    EXPECT_NE(notTrusted.find("niet vertrouwd"), std::string::npos) << notTrusted;

    client.SetSettings(SettingsFor(plain, TFtpTls::Off));
    client.Connect();
    const std::string missing = FtpErrorOf([&] { client.ChangeDir("/no/such/folder"); });
    EXPECT_NE(missing.find("/no/such/folder"), std::string::npos) << missing;
    EXPECT_EQ(client.CurrentDir(), "/");
    TMemoryStream empty;
    EXPECT_NE(FtpErrorOf([&] { client.Get("absent.pfx", empty); }), "(no error)");
    EXPECT_NE(FtpErrorOf([&] { client.Put(empty, "../escape.txt"); }), "(no error)");

    for (const std::string& message : {refused, noTls, notTrusted, missing}) {
        EXPECT_EQ(message.find(TFtpTestServer::Password()), std::string::npos) << message;
    }
}

TEST(FtpClient, ReportsAServerThatCannotBeReached)
{
    TFtpClient client;
    TFtpSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = test::UnusedLocalPort();
    settings.Tls = TFtpTls::Off;
    client.SetSettings(settings);
    const std::string message = FtpErrorOf([&] { client.Connect(); });
    EXPECT_NE(message.find("Kon geen verbinding maken"), std::string::npos) << message;

    settings.Host = "evil.example/../x";
    client.SetSettings(settings);
    EXPECT_NE(FtpErrorOf([&] { client.Connect(); }).find("Ongeldige naam"), std::string::npos);
}

// What kind of failure a call raises.
std::optional<TFtpFailure> FailureOf(const std::function<void()>& AAction)
{
    try {
        AAction();
    } catch (const EFtpError& error) {
        return error.Failure();
    }
    return std::nullopt;
}

TEST(FtpClient, TellsTheKindsOfFailureApart)
{
    TFtpTestServer server;
    TFtpClient client;
    auto settings = SettingsFor(server, TFtpTls::Off);
    settings.Port = test::UnusedLocalPort();
    client.SetSettings(settings);
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), TFtpFailure::Unreachable);

    settings = SettingsFor(server, TFtpTls::Off);
    settings.Password = "wrong-password";
    client.SetSettings(settings);
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), TFtpFailure::Refused);

    client.SetSettings(SettingsFor(server, TFtpTls::Require));
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), TFtpFailure::Settings);

    client.SetSettings(SettingsFor(server, TFtpTls::Off));
    client.Connect();
    EXPECT_EQ(FailureOf([&] { client.ChangeDir("/no/such/folder"); }), TFtpFailure::Refused);
}

TEST(FtpClient, CancelEndsTheWaitForAServerThatDoesNotAnswer)
{
    const test::TSilentServer silent;
    TFtpClient client;
    TFtpSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = silent.Port();
    settings.Tls = TFtpTls::Off;
    // Far longer than the test may take: only Cancel ends the wait.
    settings.ReplyTimeoutSeconds = 600;
    client.SetSettings(settings);
    std::thread user([&client] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        client.Cancel();
    });
    const auto failure = FailureOf([&] { client.Connect(); });
    user.join();
    EXPECT_EQ(failure, TFtpFailure::Cancelled);
    EXPECT_FALSE(client.Connected());
    // Cancelled stays cancelled until the owner starts anew.
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), TFtpFailure::Cancelled);
    client.ResetCancel();
    settings.Port = test::UnusedLocalPort();
    client.SetSettings(settings);
    EXPECT_EQ(FailureOf([&] { client.Connect(); }), TFtpFailure::Unreachable);
}

}  // namespace
}  // namespace keurvink::platform
