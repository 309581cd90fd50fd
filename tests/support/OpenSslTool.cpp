/*
 * Runs the openssl command to make and check certificates, messages and revocation lists for the
 * tests. A typical maker writes its inputs as files in a new test folder, passes their paths as
 * arguments and reads the output file back as bytes; a failing command ends it with an exception.
 * OpenSslIssue leaves its certificate and key on disk instead, and OpenSslCrl takes those paths
 * for the issuer and the revoked certificates, as OpenSslVerify can for what it checks. OpenSslCms
 * and OpenSslVerify hand a refusal by openssl back as a result.
 */
#include "OpenSslTool.h"

#include <openssl/pem.h>

#include <fstream>
#include <random>
#include <stdexcept>

#include "Process.h"
#include "TestFolders.h"
#include "keurvink/Streams.h"

namespace keurvink::test {
namespace {

// The temporary stream is flushed and closed at the end of its statement, so the returned path can
// go straight into an argument list: the file is complete before openssl starts.
std::string Write(const std::filesystem::path& AFile, const std::string& AText)
{
    std::ofstream(AFile, std::ios::binary) << AText;
    return AFile.string();
}

// PEM blocks may simply follow each other in one file, which is how -certfile takes several
// certificates. The pointers must not be null; an empty list gives an empty text.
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
    // openssl takes the first line of the password file as the password, so the newline added here
    // ends it and is not part of it.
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

// A non-zero exit code does not throw here, so that a test can look at a refusal; OpenSslCmsTo
// adds the check for callers that need success.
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
    // Without -nocrl the command would expect a revocation list as its input; with it only the
    // certificates go into the message.
    RunOrThrow({"openssl", "crl2pkcs7", "-nocrl", "-certfile", Write(folder / "certs.pem", PemOf(ACertificates)),
                "-outform", "DER", "-out", (folder / "out.p7b").string()});
    return ReadFileBytes(folder / "out.p7b");
}

TBytes OpenSslCmsSignedByKeyId(const TTestCertificate& ASigner, const std::vector<const TTestCertificate*>& AExtra)
{
    const auto folder = NewTestFolder("openssl");
    // -nodetach keeps the content inside the message and -binary stops openssl from turning it
    // into MIME text with other line ends, so the signed bytes are exactly those of data.txt.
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
    // The recipient's certificate has no option of its own: it is a positional argument and has to
    // come after all options.
    RunOrThrow({"openssl", "cms", "-encrypt", "-aes256", "-binary", "-in", Write(folder / "data.txt", "geheim"),
                "-outform", "DER", "-out", (folder / "out.p7m").string(), Write(folder / "cert.pem", ARecipient.Pem())});
    return ReadFileBytes(folder / "out.p7m");
}

TBytes TOpenSslCertificate::Der() const
{
    // Written beside the certificate, so that folder must still exist; a second call overwrites
    // the file with the same certificate.
    const auto der = Certificate.parent_path() / "certificate.der";
    RunOrThrow({"openssl", "x509", "-in", Certificate.string(), "-outform", "DER", "-out", der.string()});
    return ReadFileBytes(der);
}

std::string TOpenSslCertificate::Pem() const
{
    return ReadTextFile(Certificate);
}

namespace {

// The digest becomes an option by its name: "sha256" gives "-sha256". With PSS the salt length
// follows the digest, 32 bytes for SHA-256.
std::vector<std::string> SignatureOptions(const std::string& ADigest, bool APss)
{
    std::vector<std::string> options = {"-" + ADigest};
    if (APss) {
        options.insert(options.end(), {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:digest"});
    }
    return options;
}

std::string PooledKeyFile(int AIndex, const std::filesystem::path& AFolder)
{
    // Without a cipher or passphrase the key is written unencrypted, so openssl never has to ask
    // for one when it reads the file.
    BIO* bio = ::BIO_new(::BIO_s_mem());
    ::PEM_write_bio_PrivateKey(bio, PooledKey(2048, AIndex).get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The memory still belongs to the BIO, so the text is copied before the BIO is freed.
    const std::string pem(data, static_cast<std::size_t>(length));
    ::BIO_free(bio);
    return Write(AFolder / "key.pem", pem);
}

// The shift clears the top bit, which keeps the serial number below 2^63 and so positive within
// eight bytes. "0x" with 16 digits and the closing zero takes 19 of the 24 characters. The
// generator is static, so successive certificates draw from one sequence; a revocation list tells
// an issuer's certificates apart by serial number alone.
std::string SerialText()
{
    static std::mt19937_64 random(std::random_device{}());
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(random() >> 1));
    return text;
}

}  // namespace

TOpenSslCertificateSpec OpenSslCaSpec(const std::string& ACommonName, int AKeyIndex,
                                      const std::string& ABasicConstraints)
{
    TOpenSslCertificateSpec spec;
    spec.Subject = "/C=NL/O=Keurvink Test/CN=" + ACommonName;
    // With "always" openssl fails when it cannot find the issuer's key identifier, rather than
    // leaving the extension out.
    spec.Extensions = {"basicConstraints=" + ABasicConstraints, "keyUsage=critical,keyCertSign,cRLSign",
                       "subjectKeyIdentifier=hash", "authorityKeyIdentifier=keyid:always"};
    spec.KeyIndex = AKeyIndex;
    return spec;
}

TOpenSslCertificateSpec OpenSslLeafSpec(const std::string& ACommonName)
{
    TOpenSslCertificateSpec spec;
    spec.Subject = "/C=NL/O=Keurvink Test/CN=" + ACommonName;
    spec.Extensions = {"basicConstraints=critical,CA:FALSE", "keyUsage=critical,digitalSignature",
                       "extendedKeyUsage=clientAuth", "subjectKeyIdentifier=hash",
                       "authorityKeyIdentifier=keyid:always"};
    spec.KeyIndex = 12;
    return spec;
}

TOpenSslCertificate OpenSslIssue(const TOpenSslCertificateSpec& ASpec, const TOpenSslCertificate* AIssuer)
{
    const auto folder = NewTestFolder("openssl-cert");
    // req wants a distinguished_name section even though -subj gives the name, hence the empty
    // [dn]. [ext] has to stay last, as the extension lines are appended to it.
    std::string config = "[req]\ndistinguished_name = dn\n[dn]\n[ext]\n";
    for (const auto& line : ASpec.Extensions) {
        config += line + "\n";
    }
    const std::string configFile = Write(folder / "openssl.cnf", config);
    TOpenSslCertificate made{folder / "certificate.pem", PooledKeyFile(ASpec.KeyIndex, folder)};
    std::vector<std::string> command;
    if (AIssuer == nullptr) {
        command = {"openssl", "req", "-x509", "-new", "-key", made.Key.string(), "-subj", ASpec.Subject,
                   "-config", configFile, "-extensions", "ext", "-set_serial", SerialText()};
    } else {
        // The request only brings the subject and the public key. The extensions are added when
        // the issuer signs, from -extfile, since x509 -req does not copy them from a request by
        // itself.
        const auto request = folder / "request.pem";
        RunOrThrow({"openssl", "req", "-new", "-key", made.Key.string(), "-subj", ASpec.Subject, "-config", configFile,
                    "-out", request.string()});
        command = {"openssl", "x509", "-req", "-in", request.string(), "-CA", AIssuer->Certificate.string(),
                   "-CAkey", AIssuer->Key.string(), "-set_serial", SerialText(), "-extfile", configFile,
                   "-extensions", "ext"};
    }
    // Both forms of the command take these options, so digest, padding and lifetime apply to the
    // certificate itself; the request keeps openssl's default signature.
    const auto signature = SignatureOptions(ASpec.Digest, ASpec.Pss);
    command.insert(command.end(), signature.begin(), signature.end());
    command.insert(command.end(), {"-days", std::to_string(ASpec.Days), "-out", made.Certificate.string()});
    RunOrThrow(command);
    return made;
}

TBytes OpenSslCrl(const TOpenSslCertificate& AIssuer, const std::vector<const TOpenSslCertificate*>& ARevoked,
                  const TOpenSslCrlOptions& AOptions)
{
    const auto folder = NewTestFolder("openssl-crl");
    // openssl ca needs its database to exist, even empty. Each -revoke run below records a
    // certificate in it, and -gencrl then lists what it holds, so the revocations must come first.
    Write(folder / "index.txt", "");
    std::string config = "[ca]\ndefault_ca = keurvink_ca\n[keurvink_ca]\ndatabase = " + (folder / "index.txt").string() +
                         "\ndefault_md = sha256\ncrl_extensions = crl_ext\n";
    // The file holds hexadecimal digits: 0x1000 is written as "1000" and 5 as "0005". The
    // crlnumber line belongs to [keurvink_ca], so it has to be added before [crl_ext] begins.
    if (AOptions.Number) {
        char number[32];
        std::snprintf(number, sizeof number, "%04lX\n", *AOptions.Number);
        config += "crlnumber = " + Write(folder / "crlnumber", number) + "\n";
    }
    config += "[crl_ext]\nauthorityKeyIdentifier = keyid:always\n";
    const std::vector<std::string> issuer = {"-config", Write(folder / "ca.cnf", config), "-keyfile",
                                             AIssuer.Key.string(), "-cert", AIssuer.Certificate.string()};
    for (const auto* revoked : ARevoked) {
        std::vector<std::string> command = {"openssl", "ca", "-revoke", revoked->Certificate.string()};
        command.insert(command.end(), issuer.begin(), issuer.end());
        RunOrThrow(command);
    }
    // The seven days count only when no -crl_nextupdate follows, as openssl ignores -crldays
    // beside it.
    std::vector<std::string> command = {"openssl", "ca", "-gencrl", "-crldays", "7", "-out", (folder / "crl.pem").string()};
    command.insert(command.end(), issuer.begin(), issuer.end());
    if (!AOptions.LastUpdate.empty()) {
        command.insert(command.end(), {"-crl_lastupdate", AOptions.LastUpdate});
    }
    if (!AOptions.NextUpdate.empty()) {
        command.insert(command.end(), {"-crl_nextupdate", AOptions.NextUpdate});
    }
    if (AOptions.Pss) {
        command.insert(command.end(), {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:digest"});
    }
    RunOrThrow(command);
    // openssl ca writes the list as PEM; a second command turns it into DER.
    RunOrThrow({"openssl", "crl", "-in", (folder / "crl.pem").string(), "-outform", "DER", "-out",
                (folder / "crl.der").string()});
    return ReadFileBytes(folder / "crl.der");
}

TOpenSslVerdict OpenSslVerify(const std::filesystem::path& ACertificate, const std::vector<std::filesystem::path>& AAnchors,
                              const std::vector<std::filesystem::path>& AIntermediates,
                              const std::vector<std::string>& AOptions)
{
    const auto folder = NewTestFolder("openssl-verify");
    // -CAfile and -untrusted can each read several certificates from one file, so every list is
    // joined into one.
    const auto joined = [&](const char* AName, const std::vector<std::filesystem::path>& AFiles) {
        std::string pem;
        for (const auto& file : AFiles) {
            pem += ReadTextFile(file);
        }
        return Write(folder / AName, pem);
    };
    std::vector<std::string> command = {"openssl", "verify", "-no-CApath", "-no-CAstore"};
    // Leaving -CAfile out would make openssl load its default file, so an empty list of anchors
    // has to be said explicitly; nothing is then trusted unless the further options add it.
    if (AAnchors.empty()) {
        command.push_back("-no-CAfile");
    } else {
        command.insert(command.end(), {"-CAfile", joined("anchors.pem", AAnchors)});
    }
    if (!AIntermediates.empty()) {
        command.insert(command.end(), {"-untrusted", joined("intermediates.pem", AIntermediates)});
    }
    // The options go before the certificate, which is positional.
    command.insert(command.end(), AOptions.begin(), AOptions.end());
    command.push_back(ACertificate.string());
    // RunProgram and not RunOrThrow: a rejected certificate is an answer here. Only an openssl
    // that cannot be started throws.
    const TProgramResult result = RunProgram(command);
    return {result.ExitCode == 0, result.Out + result.Err};
}

}  // namespace keurvink::test
