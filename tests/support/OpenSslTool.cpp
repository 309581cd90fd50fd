#include "OpenSslTool.h"

#include <fstream>
#include <stdexcept>

#include "Process.h"
#include "TestFolders.h"
#include "keurvink/Streams.h"

namespace keurvink::test {
namespace {

std::string Write(const std::filesystem::path& AFile, const std::string& AText)
{
    std::ofstream(AFile, std::ios::binary) << AText;
    return AFile.string();
}

std::string PemOf(const std::vector<const TTestCertificate*>& ACertificates)
{
    std::string pem;
    for (const auto* certificate : ACertificates) {
        pem += certificate->Pem();
    }
    return pem;
}

}  // namespace

TBytes OpenSslPkcs12(const TTestCertificate& ACertificate, const std::vector<const TTestCertificate*>& AExtra,
                     const TPkcs12Options& AOptions)
{
    const auto folder = NewTestFolder("openssl");
    std::vector<std::string> command = {"openssl", "pkcs12", "-export",
                                        "-in", Write(folder / "cert.pem", ACertificate.Pem()),
                                        "-inkey", Write(folder / "key.pem", ACertificate.KeyPem()),
                                        "-name", AOptions.FriendlyName,
                                        "-passout", "file:" + Write(folder / "password", AOptions.Password + "\n"),
                                        "-out", (folder / "out.pfx").string()};
    if (!AExtra.empty()) {
        command.insert(command.end(), {"-certfile", Write(folder / "extra.pem", PemOf(AExtra))});
    }
    if (AOptions.Legacy) {
        command.push_back("-legacy");
    }
    RunOrThrow(command);
    return ReadFileBytes(folder / "out.pfx");
}

TProgramResult OpenSslCms(const std::vector<std::string>& AArguments)
{
    std::vector<std::string> command = {"openssl", "cms"};
    command.insert(command.end(), AArguments.begin(), AArguments.end());
    return RunProgram(command);
}

TBytes OpenSslCmsTo(const std::filesystem::path& AOutput, const std::vector<std::string>& AArguments)
{
    std::vector<std::string> command = {"-out", AOutput.string()};
    command.insert(command.end(), AArguments.begin(), AArguments.end());
    const TProgramResult result = OpenSslCms(command);
    if (result.ExitCode != 0) {
        throw std::runtime_error("openssl cms failed: " + result.Err);
    }
    return ReadFileBytes(AOutput);
}

TBytes OpenSslPkcs7(const std::vector<const TTestCertificate*>& ACertificates)
{
    const auto folder = NewTestFolder("openssl");
    RunOrThrow({"openssl", "crl2pkcs7", "-nocrl", "-certfile", Write(folder / "certs.pem", PemOf(ACertificates)),
                "-outform", "DER", "-out", (folder / "out.p7b").string()});
    return ReadFileBytes(folder / "out.p7b");
}

TBytes OpenSslCmsSignedByKeyId(const TTestCertificate& ASigner, const std::vector<const TTestCertificate*>& AExtra)
{
    const auto folder = NewTestFolder("openssl");
    std::vector<std::string> command = {"openssl", "cms", "-sign", "-keyid", "-nodetach", "-binary",
                                        "-in", Write(folder / "data.txt", "aanleverRequest"),
                                        "-signer", Write(folder / "cert.pem", ASigner.Pem()),
                                        "-inkey", Write(folder / "key.pem", ASigner.KeyPem()),
                                        "-outform", "DER", "-out", (folder / "out.p7m").string()};
    if (!AExtra.empty()) {
        command.insert(command.end(), {"-certfile", Write(folder / "extra.pem", PemOf(AExtra))});
    }
    RunOrThrow(command);
    return ReadFileBytes(folder / "out.p7m");
}

TBytes OpenSslCmsEnveloped(const TTestCertificate& ARecipient)
{
    const auto folder = NewTestFolder("openssl");
    RunOrThrow({"openssl", "cms", "-encrypt", "-aes256", "-binary", "-in", Write(folder / "data.txt", "geheim"),
                "-outform", "DER", "-out", (folder / "out.p7m").string(), Write(folder / "cert.pem", ARecipient.Pem())});
    return ReadFileBytes(folder / "out.p7m");
}

}  // namespace keurvink::test
