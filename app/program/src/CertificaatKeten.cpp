/*
 * Collects the members of a certificate's chain with the trust status of each, and puts such a
 * status into Dutch words. BouwKeten borrows the store's OnCertificateVerified event for one
 * Verify call, records a member for each event, and then gives the first member what only the
 * chain as a whole reports. StatusTeksten cuts a status into phrases; StatusZin joins them, and
 * "in orde" stands for a status without any bit set.
 */
#include "keurvink/program/CertificaatKeten.h"

#include <cstdio>
#include <utility>

#include "keurvink/platform/CertChain.h"
#include "keurvink/program/CertificaatGegevens.h"

namespace keurvink {
namespace {

// Puts the store's own handler back, also when Verify raises.
class THandlerTerug {
public:
    explicit THandlerTerug(TclCertificateStore& AStore) : FStore(AStore), FHandler(AStore.OnCertificateVerified) {}
    ~THandlerTerug() { FStore.OnCertificateVerified = std::move(FHandler); }
    THandlerTerug(const THandlerTerug&) = delete;
    THandlerTerug& operator=(const THandlerTerug&) = delete;

private:
    TclCertificateStore& FStore;
    TclCertificateVerifiedEvent FHandler;
};

}  // namespace

TKeten BouwKeten(TclCertificateStore& AStore, TclCertificate& ACertificate)
{
    TKeten chain;
    // Has to come before the assignment below, because it copies the handler in place at this
    // moment. Declared after chain, it is also destroyed before chain, so the lambda that refers
    // to chain has left the store by then.
    const THandlerTerug restore(AStore);
    AStore.OnCertificateVerified = [&chain](TObject*, TclCertificate* AMember, std::uint32_t AStatus, std::uint32_t) {
        chain.Leden.push_back({AMember->IssuedTo(), AMember->SerialNumber(), Beschrijving(*AMember), AStatus});
    };
    chain.Status = AStore.Verify(&ACertificate);
    // A condition of the chain as a whole (a missing issuer) belongs to its
    // top member, the one whose issuer is not there: otherwise every member
    // would read "in orde" beside a chain that is not.
    std::uint32_t ofMembers = 0;
    for (const auto& member : chain.Leden) {
        ofMembers |= member.Status;
    }
    // Example: members with status 0x1 and 0x0 in a chain with status 0x10001 give ofMembers 0x1,
    // so only 0x10000 is added to the first member. Without members the condition stays in
    // chain.Status alone.
    if (!chain.Leden.empty()) {
        chain.Leden.front().Status |= chain.Status & ~ofMembers;
    }
    return chain;
}

std::vector<std::string> StatusTeksten(std::uint32_t AStatus)
{
    namespace trust = platform::trust;
    // The order here is the order of the phrases in the result. An entry may cover several bits:
    // the four name constraint bits together give one phrase, however many of them are set.
    static const std::vector<std::pair<std::uint32_t, const char*>> texts = {
        {trust::IsNotTimeValid, "niet geldig op dit moment (verlopen of nog niet geldig)"},
        {trust::IsRevoked, "ingetrokken"},
        {trust::IsNotSignatureValid, "handtekening klopt niet"},
        {trust::IsNotValidForUsage, "niet bedoeld voor dit gebruik"},
        {trust::IsUntrustedRoot, "root wordt niet vertrouwd"},
        {trust::RevocationStatusUnknown, "intrekkingsstatus onbekend"},
        {trust::IsOfflineRevocation, "geen intrekkingslijst beschikbaar"},
        {trust::InvalidExtension, "ongeldige of niet-aanvaarde extensie"},
        {trust::InvalidPolicyConstraints, "beleidsbeperkingen niet gehaald"},
        {trust::InvalidBasicConstraints, "mag geen certificaten uitgeven"},
        {trust::InvalidNameConstraints | trust::HasNotSupportedNameConstraint | trust::HasNotPermittedNameConstraint |
             trust::HasExcludedNameConstraint,
         "naambeperkingen niet gehaald"},
        {trust::IsPartialChain, "keten onvolledig: een uitgever ontbreekt"},
        {trust::HasWeakSignature, "zwakke handtekening"},
        {trust::HasNotSupportedCriticalExt, "onbekende kritieke extensie"},
    };
    std::vector<std::string> found;
    std::uint32_t named = 0;
    for (const auto& [bits, text] : texts) {
        // Collected for every entry, matching or not, so that rest below holds just the bits no
        // entry covers.
        named |= bits;
        if (AStatus & bits) {
            found.emplace_back(text);
        }
    }
    // A condition without words of its own must still not read as "in orde".
    if (const std::uint32_t rest = AStatus & ~named; rest != 0) {
        // "0x", eight digits and the closing null take 11 of the 16 places.
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", rest);
        found.push_back(std::string("andere vertrouwensfout (") + code + ")");
    }
    return found;
}

std::string StatusZin(std::uint32_t AStatus)
{
    // Still empty means no phrase came before, so no separator is needed: revoked plus untrusted
    // root gives "ingetrokken; root wordt niet vertrouwd".
    std::string joined;
    for (const auto& text : StatusTeksten(AStatus)) {
        joined += (joined.empty() ? "" : "; ") + text;
    }
    return joined.empty() ? "in orde" : joined;
}

}  // namespace keurvink
