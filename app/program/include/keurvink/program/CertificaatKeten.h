#pragma once
// A certificate's chain of trust, each member with its trust status in
// Dutch words.
#include <cstdint>
#include <string>
#include <vector>

#include "keurvink/cert/clCertificateStore.h"

namespace keurvink {

struct TKetenlid {
    std::string UitgegevenAan;
    std::string Serienummer;
    std::string Beschrijving;  // as Beschrijving() gives it
    std::uint32_t Status = 0;  // the member's trust error status
};

struct TKeten {
    std::vector<TKetenlid> Leden;  // from the root end to the certificate itself
    std::uint32_t Status = 0;      // the chain's trust error status; 0 is in order
};

// Builds the chain with the store's Verify (its location and revocation
// flags count). A condition of the chain that no member carries goes to the
// top member, so that a chain not in order always shows a member that is
// not. The store's OnCertificateVerified is restored afterwards. Raises
// what Verify raises.
TKeten BouwKeten(TclCertificateStore& AStore, TclCertificate& ACertificate);

// The conditions of a trust error status, in Dutch, in a fixed order.
std::vector<std::string> StatusTeksten(std::uint32_t AStatus);
// The conditions joined by "; ", or "in orde" for none.
std::string StatusZin(std::uint32_t AStatus);

}  // namespace keurvink
