#pragma once
#include <string>

namespace keurvink {

// A bare test of opening the current user's personal store "MY". AMessage
// is set to each step before it runs, so that on failure it names the step,
// followed by CR LF and the error's message; on success it reads
// "Openen van de certificate-store is gelukt.". Ordinary errors are
// reported in AMessage, never raised.
void TestCertStoreOpen(std::string& AMessage);

}  // namespace keurvink
