#pragma once
// Independent XML-Signature verifiers run on signed SOAP messages: xmlsec1
// (C, libxml2), python zeep (the WS-Security checks of a SOAP client, over
// xmlsec) and Apache Santuario (Java, a canonicalizer of its own). Each
// checks the signature with the given certificate, with the wsu Id and the
// plain Id attributes registered as identifiers.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace keurvink::test {

struct TVerdict {
    bool Valid = false;
    std::string Detail;  // the verifier's complaint when not valid
};

using TVerdicts = std::map<std::filesystem::path, TVerdict>;

// The xmlsec1 command that checks a message's signature with the
// certificate, every element that a message here carries an Id on
// registered as an identifier; the message's file goes after it.
std::vector<std::string> Xmlsec1VerifyCommand(const std::filesystem::path& ACertificatePem);

// One verdict per message file, each verifier run once for all of them.
TVerdicts VerifyWithXmlsec1(const std::vector<std::filesystem::path>& AMessages,
                            const std::filesystem::path& ACertificatePem);
TVerdicts VerifyWithZeep(const std::vector<std::filesystem::path>& AMessages,
                         const std::filesystem::path& ACertificatePem);
TVerdicts VerifyWithSantuario(const std::vector<std::filesystem::path>& AMessages,
                              const std::filesystem::path& ACertificatePem);

// Signs AEnvelope with python zeep: ABinary gives a BinarySecurityToken by
// direct reference, otherwise the certificate and its issuer and serial
// number in a SecurityTokenReference. Throws when zeep fails.
void SignWithZeep(bool ABinary, const std::filesystem::path& AKeyPem, const std::filesystem::path& ACertificatePem,
                  const std::filesystem::path& AEnvelope, const std::filesystem::path& ASigned);

}  // namespace keurvink::test
