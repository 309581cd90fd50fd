// The habits every keurvink-cli command shares, tried as a script would:
// --help and --version, the exit codes and which stream says what, "-" for
// standard input and output through real pipes, a write that fails, and
// the manual page made from the same help texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "AppTestSupport.h"
#include "OpenSslTool.h"
#include "StandardVerifiers.h"
#include "TestFolders.h"
#include "TestPki.h"

extern char** environ;

namespace keurvink {
namespace {

using test::RunCli;
using test::RunProgram;
using test::TCliResult;

constexpr const char* WsuNamespace = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

// An envelope of about 40 kB, so that its signed form does not fit in a
// small file size limit.
std::string Envelope()
{
    std::string payload;
    for (int i = 0; i < 1000; ++i) {
        payload += "   <regel>Omzetbelasting " + std::to_string(i) + "</regel>\r\n";
    }
    return "<?xml version=\"1.0\"?>\r\n"
           "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
           " <soapenv:Header>\r\n </soapenv:Header>\r\n"
           " <soapenv:Body xmlns:wsu=\"" +
           std::string(WsuNamespace) +
           "\" wsu:Id=\"IdBody\">\r\n"
           "  <aanleverRequest>\r\n" +
           payload +
           "  </aanleverRequest>\r\n"
           " </soapenv:Body>\r\n"
           "</soapenv:Envelope>";
}

// The lines of a text, each without the blanks at its end.
std::vector<std::string> LinesOf(const std::string& AText)
{
    std::vector<std::string> lines;
    std::istringstream in(AText);
    for (std::string line; std::getline(in, line);) {
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

// The names listed under AHeading in a help text, up to the next empty line.
std::vector<std::string> ListedUnder(const std::string& AHelp, const std::string& AHeading)
{
    std::vector<std::string> names;
    bool inList = AHeading.empty();
    for (const std::string& line : LinesOf(AHelp)) {
        if (!inList) {
            inList = line == AHeading;
            continue;
        }
        if (line.empty()) {
            if (!names.empty()) {
                break;
            }
            continue;
        }
        if (line.rfind("  ", 0) == 0 && line[2] != ' ' && line[2] != '-') {
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    return names;
}

class CliGedragTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::UseFreshDataHome();
        FFolder = test::NewTestFolder("gedrag");
        test::WriteSettings("DigipoortActionHost=digipoort.example\n");
        std::ofstream(FFolder / "envelop.xml", std::ios::binary) << Envelope();
    }

    // A signing certificate with its key, and its certificate as PEM for xmlsec1.
    void AddSigner()
    {
        static const auto root = test::MakeRoot("Gedrag Root");
        test::VertrouwAlsPkiOverheid(root);
        const auto signer = test::MakeDienstcertificaat("Ondertekenaar", root);
        test::AddToStoreWithKey(signer);
        std::ofstream(FFolder / "cert.pem") << signer.Pem();
    }

    // Runs a bash script with the tool's path as $K and the test folder as
    // the working folder.
    TCliResult Script(const std::string& AScript)
    {
        return RunProgram({"/bin/bash", "-c", "set -o pipefail; cd \"$1\"; " + AScript, "bash",
                           FFolder.string()},
                          {}, {"TZ=UTC", std::string("K=") + test::CliProgram()});
    }

    std::filesystem::path FFolder;
};

TEST_F(CliGedragTest, EveryCommandAndSubcommandAnswersHelpAndTheToolItsVersion)
{
    const TCliResult tool = RunCli({"--help"});
    ASSERT_EQ(tool.ExitCode, 0);
    EXPECT_EQ(tool.Err, "");
    const auto commands = ListedUnder(tool.Out, "Opdrachten:");
    EXPECT_EQ(commands, (std::vector<std::string>{"aanvraag", "certificaten", "controleer", "doorgeven", "keur", "onderteken",
                                                  "pkcs7", "sleutel", "test", "uitgeven", "zoek"}));
    for (const char* code : {"  0  gelukt", "  1  de controle zelf is mislukt", "  2  fout in het gebruik",
                             "  3  de server of het netwerk is niet bereikbaar"}) {
        EXPECT_NE(tool.Out.find(code), std::string::npos) << code;
    }

    std::vector<std::vector<std::string>> asked;
    for (const auto& command : commands) {
        asked.push_back({command});
    }
    const TCliResult certificaten = RunCli({"certificaten", "--help"});
    const auto subcommands = ListedUnder(certificaten.Out, "");
    EXPECT_EQ(subcommands, (std::vector<std::string>{"lijst", "importeer", "exporteer", "verwijder", "keten"}));
    for (const auto& subcommand : subcommands) {
        asked.push_back({"certificaten", subcommand});
    }
    const auto keySubcommands = ListedUnder(RunCli({"sleutel", "--help"}).Out, "");
    EXPECT_EQ(keySubcommands, (std::vector<std::string>{"maak", "lijst", "verwijder"}));
    for (const auto& subcommand : keySubcommands) {
        asked.push_back({"sleutel", subcommand});
    }
    for (const auto& words : asked) {
        for (const char* help : {"--help", "-h"}) {
            std::vector<std::string> arguments = words;
            arguments.push_back(help);
            const std::string name = words.size() == 1 ? words[0] : words[0] + " " + words[1];
            SCOPED_TRACE(name + " " + help);
            const TCliResult result = RunCli(arguments);
            EXPECT_EQ(result.ExitCode, 0);
            EXPECT_EQ(result.Out.rfind("Gebruik: keurvink-cli " + name, 0), 0u) << result.Out;
            EXPECT_NE(result.Out.find("Afsluitcode"), std::string::npos);
            EXPECT_EQ(result.Err, "");
        }
    }
    // Help wins over whatever else stands on the line.
    EXPECT_EQ(RunCli({"onderteken", "--bestaat-niet", "--help"}).ExitCode, 0);

    const TCliResult version = RunCli({"--version"});
    EXPECT_EQ(version.ExitCode, 0);
    EXPECT_EQ(version.Out, "keurvink-cli 1.3.6\n");
}

TEST_F(CliGedragTest, TheManualPageShowsEveryCommandsHelpAsTheToolPrintsIt)
{
    const TCliResult page = RunProgram({"man", "-l", KEURVINK_CLI_MAN}, {},
                                       {"LC_ALL=C.UTF-8", "MANWIDTH=200", "MAN_KEEP_FORMATTING=", "MANPAGER=cat"});
    ASSERT_EQ(page.ExitCode, 0) << page.Err;
    std::vector<std::string> shown;
    for (const std::string& line : LinesOf(page.Out)) {
        shown.push_back(line.substr(std::min(line.find_first_not_of(' '), line.size())));
    }
    std::vector<std::vector<std::string>> helps = {{"--help"}};
    for (const char* command : {"aanvraag", "certificaten", "doorgeven", "onderteken", "sleutel", "test", "uitgeven", "zoek"}) {
        helps.push_back({command, "--help"});
    }
    for (const char* subcommand : {"maak", "lijst", "verwijder"}) {
        helps.push_back({"sleutel", subcommand, "--help"});
    }
    for (const char* subcommand : {"lijst", "importeer", "exporteer", "verwijder", "keten"}) {
        helps.push_back({"certificaten", subcommand, "--help"});
    }
    for (const auto& arguments : helps) {
        const std::string help = RunCli(arguments).Out;
        ASSERT_FALSE(help.empty());
        // Every line of the help, exactly, in the order the tool prints them.
        auto from = shown.begin();
        for (std::string line : LinesOf(help)) {
            line.erase(0, line.find_first_not_of(' '));
            if (line.empty()) {
                continue;
            }
            const auto at = std::find(from, shown.end(), line);
            ASSERT_NE(at, shown.end()) << "not in the manual page: \"" << line << "\"";
            from = at + 1;
        }
    }
}

TEST_F(CliGedragTest, ExitCodesAndStreamsAreTheSameForEveryCommand)
{
    // 2 for usage, with the message on standard error and nothing on
    // standard output, whatever the command.
    const std::vector<std::vector<std::string>> usage = {
        {},
        {"bestaat-niet"},
        {"zoek", "--bestaat-niet"},
        {"test", "overbodig"},
        {"doorgeven", "--serienummer"},
        {"onderteken"},
        {"onderteken", "envelop.xml", "--tijdstempel", "9223372036854775807"},
        {"certificaten"},
        {"certificaten", "verwijder"},
        {"certificaten", "lijst", "--json=ja"},
        {"sleutel"},
        {"sleutel", "maak", "een", "twee"},
        {"aanvraag", "--cn", "Zonder organisatie"},
        {"uitgeven", "--cn", "X", "--dagen", "0"},
    };
    for (const auto& arguments : usage) {
        std::string line;
        for (const auto& argument : arguments) {
            line += argument + " ";
        }
        SCOPED_TRACE(line);
        const TCliResult result = RunCli(arguments);
        EXPECT_EQ(result.ExitCode, 2);
        EXPECT_EQ(result.Out, "");
        EXPECT_FALSE(result.Err.empty());
    }

    // 1 when the answer is no, with the reason on standard error.
    const TCliResult gone = RunCli({"certificaten", "verwijder", "--serienummer", "0a:0b"});
    EXPECT_EQ(gone.ExitCode, 1);
    EXPECT_EQ(gone.Out, "");
    EXPECT_EQ(gone.Err.rfind("Geen certificaat met serienummer 0a:0b in de store MY.", 0), 0u) << gone.Err;
}

TEST_F(CliGedragTest, PipesCarryTheEnvelopeInAndTheSignedMessageOut)
{
    AddSigner();
    // The envelope through a pipe in, the signed message through a pipe
    // out into an independent verifier.
    std::string verify;
    for (const std::string& argument : test::Xmlsec1VerifyCommand("cert.pem")) {
        verify += "'" + argument + "' ";
    }
    verify += "/dev/stdin";
    const TCliResult piped =
        Script("cat envelop.xml | \"$K\" onderteken - --stijl dotnet | " + verify + " && echo geverifieerd");
    EXPECT_EQ(piped.ExitCode, 0) << piped.Err;
    EXPECT_EQ(piped.Out, "geverifieerd\n");

    // The same with --uitvoer -, and the test's signed request to a pipe
    // with its memo line moved to standard error.
    EXPECT_EQ(Script("\"$K\" onderteken - --stijl dotnet --uitvoer - < envelop.xml | " + verify).ExitCode, 0);
    const TCliResult request = Script("\"$K\" test --uitvoer - | grep -c '<ds:SignatureValue>'");
    EXPECT_EQ(request.ExitCode, 0) << request.Err;
    EXPECT_EQ(request.Out, "1\n");
    EXPECT_EQ(request.Err, "Het certificaat werkt! (ondertekend met RSA-SHA1)\n");

    // A PKCS#12 file of a second certificate, whose password a script pipes in.
    test::TCertSpec pipedSpec;
    pipedSpec.Subject = {{"CN", "Gepijpt"}};
    pipedSpec.Serial = {0x0A, 0x0B};
    const auto pipeRoot = test::MakeRoot("Pijp Root");
    std::ofstream(FFolder / "gepijpt.pfx", std::ios::binary)
        << StringOfBytes(test::OpenSslPkcs12(test::MakeCertificate(pipedSpec, &pipeRoot), {}));
    const std::string importPiped = "\"$K\" certificaten importeer gepijpt.pfx --wachtwoord-bestand - > /dev/null";

    // A script reads the outcome from the exit code.
    const struct {
        const char* Case;
        std::string Script;
        int ExitCode;
    } outcomes[] = {
        {"signed", "cat envelop.xml | \"$K\" onderteken - > uit.xml", 0},
        {"not XML", "echo 'geen xml' | \"$K\" onderteken - > uit.xml", 2},
        {"no such certificate", "cat envelop.xml | \"$K\" onderteken - --serienummer 99 > uit.xml", 1},
        {"no such file", "\"$K\" onderteken bestaat-niet.xml > uit.xml", 2},
        {"wrong password piped", "echo 'fout' | " + importPiped, 2},
        {"password piped, then the envelope signed with that certificate",
         "echo 'geheim 1' | " + importPiped + " && cat envelop.xml | \"$K\" onderteken - --serienummer 0a:0b > uit.xml",
         0},
    };
    for (const auto& c : outcomes) {
        SCOPED_TRACE(c.Case);
        const TCliResult result = Script(c.Script);
        EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
        EXPECT_EQ(result.Err.empty(), c.ExitCode == 0) << result.Err;
    }
}

// Runs keurvink-cli with its standard output a pipe whose reader has gone.
int RunIntoClosedPipe(const std::vector<std::string>& AArguments, std::string& AErr,
                      const std::filesystem::path& AFolder)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const auto errFile = AFolder / "err";
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> arguments = AArguments;
    arguments.insert(arguments.begin(), test::CliProgram());
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    AErr = test::ReadTextFile(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CliGedragTest, AFailedWriteIsAnErrorAndLeavesNoHalfFile)
{
    AddSigner();
    const std::string message = "De uitvoer naar ";

    const TCliResult full = Script("\"$K\" zoek > /dev/full");
    EXPECT_EQ(full.ExitCode, 2);
    EXPECT_EQ(full.Err.rfind(message + "de standaarduitvoer kan niet worden geschreven", 0), 0u) << full.Err;
    EXPECT_NE(full.Err.find("(No space left on device)"), std::string::npos) << full.Err;

    EXPECT_EQ(Script("\"$K\" onderteken envelop.xml --uitvoer /dev/full").ExitCode, 2);

    std::string err;
    EXPECT_EQ(RunIntoClosedPipe({"zoek", "--json"}, err, test::NewTestFolder("pijp")), 2) << "not killed by SIGPIPE";
    EXPECT_EQ(err.rfind(message + "de standaarduitvoer kan niet worden geschreven", 0), 0u) << err;

    // A file that cannot grow (as on a full disk): the old file stays as it
    // was and no part of the new one is left beside it.
    std::ofstream(FFolder / "uit.xml") << "het vorige bericht\n";
    const TCliResult limited =
        Script("trap '' XFSZ; ulimit -f 8; \"$K\" onderteken envelop.xml --uitvoer uit.xml");
    EXPECT_EQ(limited.ExitCode, 2);
    EXPECT_EQ(limited.Err.rfind(message + "\"uit.xml\" kan niet worden geschreven", 0), 0u) << limited.Err;
    EXPECT_EQ(test::ReadTextFile(FFolder / "uit.xml"), "het vorige bericht\n");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(FFolder)) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"cert.pem", "envelop.xml", "uit.xml"}));

    // Without the limit the new message takes the old one's place.
    ASSERT_EQ(Script("\"$K\" onderteken envelop.xml --uitvoer uit.xml").ExitCode, 0);
    EXPECT_NE(test::ReadTextFile(FFolder / "uit.xml").find("<ds:SignatureValue>"), std::string::npos);
}

}  // namespace
}  // namespace keurvink
