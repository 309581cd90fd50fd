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

// One verdict per message file, each verifier run once for all of them.
TVerdicts VerifyWithXmlsec1(const std::vector<std::filesystem::path>& AMessages,
                            const std::filesystem::path& ACertificatePem);
TVerdicts VerifyWithZeep(const std::vector<std::filesystem::path>& AMessages,
                         const std::filesystem::path& ACertificatePem);
TVerdicts VerifyWithSantuario(const std::vector<std::filesystem::path>& AMessages,
                              const std::filesystem::path& ACertificatePem);

}  // namespace keurvink::test
