#pragma once
// The algorithm identifiers of XML Signature for the platform's hash
// identifiers, so that what a signature says it used is what it used.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keurvink {

struct TSignatureAlgorithms {
    std::string DigestMethod;
    std::string SignatureMethod;
};

// The identifiers to write for ADigestType: the caller's texts where they
// name that hash, else the standard identifiers of it. An unknown hash
// keeps the caller's texts (creating the hash fails anyway).
TSignatureAlgorithms SignatureAlgorithmsFor(std::uint32_t ADigestType, const std::string& ADigestMethod,
                                            const std::string& ASignatureMethod);

// The hash a digest or an RSA signature method identifier names; nothing
// for an identifier of anything else.
std::optional<std::uint32_t> DigestTypeOfDigestMethod(std::string_view AIdentifier);
std::optional<std::uint32_t> DigestTypeOfSignatureMethod(std::string_view AIdentifier);

}  // namespace keurvink
