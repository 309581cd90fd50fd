/*
 * Finds the web addresses that a certificate names for its revocation lists and for its issuer's
 * certificates, and turns what an issuer address returns into a memory store. Both extractors
 * decode one extension, walk its entries and pass the candidate names through AddUrl, which drops
 * what is not http or https. A certificate without the extension gives an empty list, not an
 * error. Fetching happens between the extractors and ReadCaIssuersResponse and is left to the
 * caller.
 */
#include "keurvink/platform/CertLocations.h"

#include <algorithm>

#include "OpenSsl.h"
#include "keurvink/Strings.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/MessageCertificates.h"
#include "keurvink/platform/Pem.h"

namespace keurvink::platform {
namespace {

using DistPointsPtr = std::unique_ptr<CRL_DIST_POINTS, CFree<&::CRL_DIST_POINTS_free>>;
using InfoAccessPtr = std::unique_ptr<AUTHORITY_INFO_ACCESS, CFree<&::AUTHORITY_INFO_ACCESS_free>>;

// An address the HTTP client can fetch: http or https, printable ASCII
// without blanks.
bool IsHttpUrl(const std::string& AUrl)
{
    const std::string lower = AsciiLowerCase(AUrl);
    return (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) &&
           std::all_of(AUrl.begin(), AUrl.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

void AddUrl(const GENERAL_NAME* AName, std::vector<std::string>& AUrls)
{
    if (AName == nullptr || AName->type != GEN_URI || AName->d.uniformResourceIdentifier == nullptr) {
        return;
    }
    const ASN1_IA5STRING* uri = AName->d.uniformResourceIdentifier;
    // Built with its length, because the string may hold a zero byte; that byte then reaches
    // IsHttpUrl, which turns the address down instead of seeing a shortened one.
    std::string url(reinterpret_cast<const char*>(::ASN1_STRING_get0_data(uri)),
                    static_cast<std::size_t>(::ASN1_STRING_length(uri)));
    if (IsHttpUrl(url)) {
        AUrls.push_back(std::move(url));
    }
}

HCertStore StoreOfCertificates(const std::vector<TBytes>& ACertificates)
{
    HCertStore store = OpenMemoryStore();
    for (const TBytes& der : ACertificates) {
        // A certificate listed twice ends up in the store once.
        store->Add(*CreateCertificateContext(der), TAddDisposition::UseExisting);
    }
    return store;
}

}  // namespace

std::vector<std::string> CrlDistributionPointUrls(const TCertContext& ACertificate)
{
    std::vector<std::string> urls;
    const DistPointsPtr points(static_cast<CRL_DIST_POINTS*>(
        ::X509_get_ext_d2i(ACertificate.Certificate(), NID_crl_distribution_points, nullptr, nullptr)));
    ::ERR_clear_error();
    for (int i = 0; points && i < sk_DIST_POINT_num(points.get()); ++i) {
        const DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
        if (point->distpoint == nullptr || point->distpoint->type != 0) {
            continue;  // a name relative to the issuer's: no address
        }
        const GENERAL_NAMES* names = point->distpoint->name.fullname;
        for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
            AddUrl(sk_GENERAL_NAME_value(names, j), urls);
        }
    }
    return urls;
}

std::vector<std::string> CaIssuersUrls(const TCertContext& ACertificate)
{
    std::vector<std::string> urls;
    const InfoAccessPtr access(static_cast<AUTHORITY_INFO_ACCESS*>(
        ::X509_get_ext_d2i(ACertificate.Certificate(), NID_info_access, nullptr, nullptr)));
    ::ERR_clear_error();
    for (int i = 0; access && i < sk_ACCESS_DESCRIPTION_num(access.get()); ++i) {
        const ACCESS_DESCRIPTION* description = sk_ACCESS_DESCRIPTION_value(access.get(), i);
        // The same extension also lists OCSP responders, which do not hand out certificates.
        if (::OBJ_obj2nid(description->method) == NID_ad_ca_issuers) {
            AddUrl(description->location, urls);
        }
    }
    return urls;
}

HCertStore ReadCaIssuersResponse(TByteSpan AContent)
{
    if (IsPemText(AContent)) {
        // Certificate blocks win over message blocks, and of several messages only the first is
        // read.
        const std::vector<TBytes> certificates = ReadPemBlocks(AContent, TPemKind::Certificate);
        if (!certificates.empty()) {
            return StoreOfCertificates(certificates);
        }
        const std::vector<TBytes> messages = ReadPemBlocks(AContent, TPemKind::Message);
        if (!messages.empty()) {
            return GetMessageCertificates(messages.front());
        }
    } else {
        // Binary content carries no label, so it is tried as one certificate first and then as a
        // PKCS #7 message.
        try {
            return StoreOfCertificates({TBytes(AContent.begin(), AContent.end())});
        } catch (const EclCryptError&) {
            try {
                return GetMessageCertificates(AContent);
            } catch (const EclCryptError&) {
                // Neither: said below.
            }
        }
    }
    // Reached also by PEM text that has neither kind of block.
    RaiseCryptError(code::Asn1Corrupt,
                    ErrorText(code::Asn1Corrupt) + " (neither a certificate nor a PKCS #7 message with certificates)");
}

}  // namespace keurvink::platform
