/*
 * Hands signed messages to independent verifiers, each in a process of its own, and turns their
 * answers into one verdict per message path. zeep and Santuario get all messages in one run and
 * report on standard output, which ReadVerdicts parses; xmlsec1 is run for each message and
 * answers through its exit code. Signing goes the other way, with zeep as the maker of a message.
 */
#include "StandardVerifiers.h"

#include <sstream>
#include <stdexcept>

#include "Process.h"

namespace keurvink::test {
namespace {

// The verifiers run as one process for all messages and answer with one
// line per message: "OK <file>" or "FAIL <file> <detail>".
TVerdicts ReadVerdicts(const TProgramResult& AResult, const std::vector<std::filesystem::path>& AMessages,
                       const std::string& AVerifier)
{
    TVerdicts verdicts;
    std::istringstream lines(AResult.Out);
    for (std::string line; std::getline(lines, line);) {
        const bool valid = line.starts_with("OK ");
        if (!valid && !line.starts_with("FAIL ")) {
            continue;
        }
        std::string rest = line.substr(valid ? 3 : 5);
        // A FAIL line is cut at its first space: "a.xml bad digest" gives the file a.xml and the
        // detail "bad digest". An OK line is taken whole. Message paths therefore need to be free
        // of spaces for a FAIL to land under the right key.
        const std::size_t space = valid ? std::string::npos : rest.find(' ');
        const std::filesystem::path file = rest.substr(0, space);
        verdicts[file] = {valid, space == std::string::npos ? std::string() : rest.substr(space + 1)};
    }
    // A verifier that stops halfway or names a file differently must not pass for a result, so a
    // message without a line of its own throws, with the exit code and the error output.
    for (const auto& message : AMessages) {
        if (!verdicts.contains(message)) {
            throw std::runtime_error(AVerifier + " gave no verdict on " + message.string() + " (exit " +
                                     std::to_string(AResult.ExitCode) + "):\n" + AResult.Err);
        }
    }
    return verdicts;
}

std::vector<std::string> WithMessages(std::vector<std::string> AArguments,
                                      const std::vector<std::filesystem::path>& AMessages)
{
    for (const auto& message : AMessages) {
        AArguments.push_back(message.string());
    }
    return AArguments;
}

}  // namespace

std::vector<std::string> Xmlsec1VerifyCommand(const std::filesystem::path& ACertificatePem)
{
    std::vector<std::string> command = {"xmlsec1", "--verify", "--pubkey-cert-pem", ACertificatePem.string()};
    // An attribute named Id is no identifier to an XML parser without a DTD, so each element is
    // registered by name; the text before the last colon is its namespace. With it, a Body of some
    // other namespace within the payload is not registered.
    for (const char* element : {"http://schemas.xmlsoap.org/soap/envelope/:Body",
                                "http://www.w3.org/2003/05/soap-envelope:Body", "Timestamp", "Action", "To", "MessageID",
                                "UsernameToken", "BinarySecurityToken"}) {
        command.push_back("--id-attr:Id");
        command.push_back(element);
    }
    return command;
}

TVerdicts VerifyWithXmlsec1(const std::vector<std::filesystem::path>& AMessages,
                            const std::filesystem::path& ACertificatePem)
{
    TVerdicts verdicts;
    for (const auto& message : AMessages) {
        std::vector<std::string> arguments = Xmlsec1VerifyCommand(ACertificatePem);
        arguments.push_back(message.string());
        const TProgramResult result = RunProgram(arguments);
        // The error output is kept for a valid message too, so Detail alone does not show a
        // failure.
        verdicts[message] = {result.ExitCode == 0, result.Err};
    }
    return verdicts;
}

TVerdicts VerifyWithZeep(const std::vector<std::filesystem::path>& AMessages,
                         const std::filesystem::path& ACertificatePem)
{
    const TProgramResult result = RunProgram(
        WithMessages({"/usr/bin/python3", KEURVINK_ZEEP_VERIFIER, ACertificatePem.string()}, AMessages));
    return ReadVerdicts(result, AMessages, "zeep");
}

TVerdicts VerifyWithSantuario(const std::vector<std::filesystem::path>& AMessages,
                              const std::filesystem::path& ACertificatePem)
{
    const std::string classPath = "/usr/share/java/xmlsec.jar:/usr/share/java/commons-codec.jar:"
                                  "/usr/share/java/slf4j-api.jar:/usr/share/java/slf4j-nop.jar";
    const TProgramResult result = RunProgram(
        WithMessages({"java", "-cp", classPath, KEURVINK_SANTUARIO_VERIFIER, ACertificatePem.string()}, AMessages));
    return ReadVerdicts(result, AMessages, "Santuario");
}

void SignWithZeep(bool ABinary, const std::filesystem::path& AKeyPem, const std::filesystem::path& ACertificatePem,
                  const std::filesystem::path& AEnvelope, const std::filesystem::path& ASigned)
{
    RunOrThrow({"/usr/bin/python3", KEURVINK_ZEEP_SIGNER, ABinary ? "binary" : "signature", AKeyPem.string(),
                ACertificatePem.string(), AEnvelope.string(), ASigned.string()});
}

}  // namespace keurvink::test
