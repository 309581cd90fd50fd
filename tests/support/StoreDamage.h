#pragma once
// A store file damaged as a failing disk or a killed writer of another
// program would leave it, for tests of what the program does with it.
#include "keurvink/Bytes.h"

namespace keurvink::test {

// Cuts the stored bytes of the current user's certificate with this DER
// short, so that the certificate no longer parses and a load passes it over
// as unreadable. The rest of the store stays as it was.
void DamageStoredCertificate(TByteSpan ADer);

}  // namespace keurvink::test
