/*
 * Runs the FTP client against test servers on loopback and compares what it sends and fetches with
 * the files in the server's own folder. StoreAndFetch is the shared round trip, which the plain,
 * TLS and passive-reply tests each run against a differently configured server. The failure tests
 * go through RaisedBy, which turns a thrown EFtpError into a value, so that the kind of failure
 * and its text can be compared. Settings are handed over before Connect, and a client that was
 * cancelled needs ResetCancel before it can connect again.
 */
#include <gtest/gtest.h>

#include <functional>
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

// The server's certificate is named as CaFile whatever ATls is, so a TLS connection made with
// these settings trusts it. A test about missing trust has to clear CaFile itself.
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

// What a call raised: the kind of failure and the message.
struct TRaised {
    // Empty when nothing was raised, and so unequal to every TFtpFailure a test compares it with.
    std::optional<TFtpFailure> Failure;
    std::string Message = "(no error)";
};

// Catches EFtpError alone. Any other exception passes through and fails the test that made the
// call.
TRaised RaisedBy(const std::function<void()>& AAction)
{
    try {
        AAction();
    } catch (const EFtpError& error) {
        return {error.Failure(), error.Message()};
    }
    return {};
}

// Returns nothing because ASSERT_TRUE needs a void function. A failed assertion leaves only this
// function, not the test that called it.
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
    // A text transfer: the client sends each LF as CR LF, and the server
    // (on Linux) stores each CR LF as LF. So text with LF line ends arrives
    // as it was, and a CR LF arrives as CR LF, its CR doubled on the way:
    // that is why the program sends its CR LF report in binary.
    for (const auto& [sent, stored] : {std::pair<std::string, std::string>{"line one\nline two", "line one\nline two"},
                                       {"line one\r\nline two", "line one\r\nline two"}}) {
        TMemoryStream report(sent);
        report.SetPosition(report.Size());  // stored from the start all the same
        // Both rounds store under the same name, so the second also shows that Put replaces a file
        // that is already there.
        client.Put(report, "PKIstatus-20150904-120005.txt");
        EXPECT_EQ(ReadText(AServer.Root() / "reports" / "pki" / "PKIstatus-20150904-120005.txt"), stored);
    }

    // A binary transfer stores the very bytes, whatever line ends they hold.
    const std::string exact("one\r\ntwo\nthree\r\r\n\x00\xFF", 20);
    TMemoryStream bytes(exact);
    client.SetTransferType(TFtpTransferType::Binary);
    client.Put(bytes, "exact.txt");
    EXPECT_EQ(ReadText(AServer.Root() / "reports" / "pki" / "exact.txt"), exact);
    client.SetTransferType(TFtpTransferType::Ascii);

    const std::string binary("\x00\r\n\xFF\x10", 5);
    // Written straight into the server's folder, so the download is checked on its own and not
    // through an earlier Put.
    WriteFileBytes(AServer.Root() / "reports" / "pki" / "cs02.pfx", BytesOf(binary));
    // The five bytes hold a NUL and a CR LF, which would not be sure to survive a transfer that
    // treats them as text.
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
    // With CaFile empty, trust can come only from the environment variables set below.
    settings.CaFile.clear();

    const std::filesystem::path folder = secure.Root().parent_path() / "trusted";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(secure.Certificate(), folder / "server.pem");
    // OpenSSL finds a certificate in a folder by a file name made from its subject's hash. Rehash
    // makes those names; without them server.pem would lie in SSL_CERT_DIR unnoticed.
    ASSERT_EQ(std::system(("openssl rehash '" + folder.string() + "'").c_str()), 0);
    for (const auto& [variable, value] : {std::pair{"SSL_CERT_DIR", folder.string()},
                                          std::pair{"SSL_CERT_FILE", secure.Certificate().string()}}) {
        // Each variable is set for one pass only, so the folder and the file are each shown to be
        // enough alone.
        test::TScopedVariable trust(variable, value);
        TFtpClient client;
        client.SetSettings(settings);
        EXPECT_EQ(RaisedBy([&] { client.Connect(); }).Message, "(no error)") << variable;
    }
    TFtpClient client;
    client.SetSettings(settings);
    // The same settings with neither variable set must fail. This shows that the variables brought
    // the trust in the loop, and not something the machine trusts anyway.
    EXPECT_NE(RaisedBy([&] { client.Connect(); }).Message.find("niet vertrouwd"), std::string::npos);
}

TEST(FtpClient, IgnoresTheAddressInAPassiveReply)
{
    // The masquerade address is not the one the client connected to. The round trip can succeed
    // only if the data connections go to the host of the control connection.
    TFtpTestServer server({.Tls = false, .MasqueradeAddress = "203.0.113.7"});
    StoreAndFetch(server, TFtpTls::Off);
}

TEST(FtpClient, SaysInDutchWhatFailedAndWhatKindOfFailureItIsWithoutThePassword)
{
    const TFtpTestServer plain;
    const TFtpTestServer secure({.Tls = true, .MasqueradeAddress = ""});
    const int closedPort = test::UnusedLocalPort();
    struct TCase {
        const char* Name;
        // Applied to the settings from SettingsFor, so a case states only what differs from a
        // connection that works.
        std::function<void(TFtpSettings&)> Change;
        const TFtpTestServer* Server;
        TFtpTls Tls;
        std::function<void(TFtpClient&)> Action;  // after a connection
        TFtpFailure Failure;
        std::string Says;
    };
    // An empty function marks the cases where Connect is the call that must fail; the loop below
    // tests for it with nullptr.
    const std::function<void(TFtpClient&)> connect;  // the connection itself fails
    const std::vector<TCase> cases = {
        {"nothing listens", [&](TFtpSettings& A) { A.Port = closedPort; }, &plain, TFtpTls::Off, connect,
         TFtpFailure::Unreachable, "Kon geen verbinding maken"},
        {"a host name that is none", [](TFtpSettings& A) { A.Host = "evil.example/../x"; }, &plain, TFtpTls::Off,
         connect, TFtpFailure::Settings, "Ongeldige naam"},
        {"a wrong password", [](TFtpSettings& A) { A.Password = "wrong-password"; }, &plain, TFtpTls::Off, connect,
         TFtpFailure::Refused, "weigert de aanmelding"},
        {"a server without TLS", [](TFtpSettings&) {}, &plain, TFtpTls::Require, connect, TFtpFailure::Settings,
         "FtpTls"},
        {"a server that is not trusted", [](TFtpSettings& A) { A.CaFile.clear(); }, &secure, TFtpTls::Require,
         connect, TFtpFailure::Settings, "niet vertrouwd"},
        {"a folder that is not there", [](TFtpSettings&) {}, &plain, TFtpTls::Off,
         [](TFtpClient& AClient) { AClient.ChangeDir("/no/such/folder"); }, TFtpFailure::Refused,
         "/no/such/folder"},
        {"a file that is not there", [](TFtpSettings&) {}, &plain, TFtpTls::Off,
         [](TFtpClient& AClient) {
             TMemoryStream fetched;
             AClient.Get("absent.pfx", fetched);
         },
         TFtpFailure::Refused, "absent.pfx"},
        {"a name outside the folder", [](TFtpSettings&) {}, &plain, TFtpTls::Off,
         [](TFtpClient& AClient) {
             // An empty stream will do, as the name is what must be refused, whatever the content.
             TMemoryStream empty;
             AClient.Put(empty, "../escape.txt");
         },
         TFtpFailure::Other, "Ongeldige bestandsnaam"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto settings = SettingsFor(*c.Server, c.Tls);
        c.Change(settings);
        TFtpClient client;
        client.SetSettings(settings);
        TRaised raised;
        if (c.Action == nullptr) {
            raised = RaisedBy([&] { client.Connect(); });
            EXPECT_FALSE(client.Connected());
        } else {
            // Outside RaisedBy on purpose: in these cases connecting must succeed, and an error
            // here fails the test instead of passing for the expected one.
            client.Connect();
            raised = RaisedBy([&] { c.Action(client); });
            // A failed ChangeDir must leave the client's idea of the current folder alone, and so
            // must a failed Get or Put.
            EXPECT_EQ(client.CurrentDir(), "/") << "where it was";
        }
        EXPECT_EQ(raised.Failure, c.Failure) << raised.Message;
        EXPECT_NE(raised.Message.find(c.Says), std::string::npos) << raised.Message;
        // Both passwords are looked for in every case, since the settings hold the right one
        // except where the case changes it to the wrong one.
        for (const char* password : {TFtpTestServer::Password(), "wrong-password"}) {
            EXPECT_EQ(raised.Message.find(password), std::string::npos) << raised.Message;
        }
    }
}

TEST(FtpClient, CancelEndsTheWaitForAServerThatDoesNotAnswer)
{
    test::TSilentServer silent;
    TFtpClient client;
    TFtpSettings settings;
    settings.Host = "127.0.0.1";
    settings.Port = silent.Port();
    settings.Tls = TFtpTls::Off;
    // Far longer than the test may take: only Cancel ends the wait.
    settings.ReplyTimeoutSeconds = 600;
    client.SetSettings(settings);
    // The user cancels once the client is connected and waits for the
    // server's greeting.
    bool connected = false;
    // Cancel is called even if no connection was seen. Connect then still ends, and the check of
    // connected below tells what went wrong, instead of the test waiting out the 600 seconds.
    std::thread user([&] {
        connected = silent.WaitForConnection();
        client.Cancel();
    });
    const auto failure = RaisedBy([&] { client.Connect(); }).Failure;
    // The join must come before connected is read: it is a plain bool written by the other thread,
    // and the join is what orders the write before the read.
    user.join();
    EXPECT_TRUE(connected) << "cancelled before the client got as far as the server";
    EXPECT_EQ(failure, TFtpFailure::Cancelled);
    EXPECT_FALSE(client.Connected());
    // Cancelled stays cancelled until the owner starts anew.
    EXPECT_EQ(RaisedBy([&] { client.Connect(); }).Failure, TFtpFailure::Cancelled);
    client.ResetCancel();
    // A port where nothing listens makes the next Connect fail by itself. Unreachable instead of
    // Cancelled then shows that the client really tried again.
    settings.Port = test::UnusedLocalPort();
    client.SetSettings(settings);
    EXPECT_EQ(RaisedBy([&] { client.Connect(); }).Failure, TFtpFailure::Unreachable);
}

}  // namespace
}  // namespace keurvink::platform
