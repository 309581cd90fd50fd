/*
 * Maps a numeric digest type to its algorithm identifiers and an identifier back to its digest
 * type, from one constant table read in both directions. SignatureAlgorithmsFor finds the row by
 * number and uses the reverse lookup to decide whether the caller's digest identifier may stand.
 * The reverse lookups compare exactly, case included, and give no value for an identifier the
 * table lacks.
 */
#include "clSoapSignatureAlgorithms.h"

#include <algorithm>
#include <array>

namespace keurvink {
namespace {

struct THashIdentifiers {
    std::uint32_t DigestType;
    // The standard identifier first.
    std::array<std::string_view, 2> DigestMethods;
    std::string_view SignatureMethod;
};

constexpr THashIdentifiers Hashes[] = {
    {0x8004, {"http://www.w3.org/2000/09/xmldsig#sha1", ""}, "http://www.w3.org/2000/09/xmldsig#rsa-sha1"},
    {0x800C,
     {"http://www.w3.org/2001/04/xmlenc#sha256", "http://www.w3.org/2001/04/xmldsig-more#sha256"},
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"},
    {0x800D,
     {"http://www.w3.org/2001/04/xmldsig-more#sha384", "http://www.w3.org/2001/04/xmlenc#sha384"},
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha384"},
    {0x800E,
     {"http://www.w3.org/2001/04/xmlenc#sha512", "http://www.w3.org/2001/04/xmldsig-more#sha512"},
     "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512"},
};

const THashIdentifiers* Find(std::uint32_t ADigestType)
{
    const auto* found = std::find_if(std::begin(Hashes), std::end(Hashes),
                                     [&](const THashIdentifiers& AHash) { return AHash.DigestType == ADigestType; });
    return found != std::end(Hashes) ? found : nullptr;
}

}  // namespace

TSignatureAlgorithms SignatureAlgorithmsFor(std::uint32_t ADigestType, const std::string& ADigestMethod,
                                            const std::string& ASignatureMethod)
{
    const THashIdentifiers* hash = Find(ADigestType);
    if (hash == nullptr) {
        // A digest type outside the table cannot be checked, so the caller's two identifiers pass
        // through unchanged.
        return {ADigestMethod, ASignatureMethod};
    }
    TSignatureAlgorithms algorithms{std::string(hash->DigestMethods[0]), std::string(hash->SignatureMethod)};
    // The caller's spelling is kept only if it names the same hash. For 0x800C the
    // "xmldsig-more#sha256" form stays, while a sha1 identifier gives way to "xmlenc#sha256". The
    // signature identifier comes from the table either way.
    if (DigestTypeOfDigestMethod(ADigestMethod) == ADigestType) {
        algorithms.DigestMethod = ADigestMethod;
    }
    return algorithms;
}

std::optional<std::uint32_t> DigestTypeOfDigestMethod(std::string_view AIdentifier)
{
    for (const THashIdentifiers& hash : Hashes) {
        for (const std::string_view method : hash.DigestMethods) {
            // Empty entries are passed over, so an empty identifier never yields a digest type.
            if (!method.empty() && method == AIdentifier) {
                return hash.DigestType;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> DigestTypeOfSignatureMethod(std::string_view AIdentifier)
{
    for (const THashIdentifiers& hash : Hashes) {
        if (hash.SignatureMethod == AIdentifier) {
            return hash.DigestType;
        }
    }
    return std::nullopt;
}

}  // namespace keurvink
