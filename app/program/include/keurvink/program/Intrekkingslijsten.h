#pragma once
// Revocation lists in words, for the certificate manager and the
// command-line tool: what a list is, whether it is out of date, and what
// importing it did.
#include <optional>
#include <string>

#include "keurvink/DateTime.h"
#include "keurvink/platform/RevocationLists.h"

namespace keurvink {

// The list's date of issue and the date by which its issuer promises the
// next one, in local time; none when it promises none.
TDateTime LijstUitgegevenOp(const platform::TCrlInfo& AList);
std::optional<TDateTime> LijstVolgendeUiterlijk(const platform::TCrlInfo& AList);

// Whether the next list was due before ANow: this one is out of date, and
// the chain check takes no answer from it.
bool IsLijstVerlopen(const platform::TCrlInfo& AList, TDateTime ANow);

// "van Staat der Nederlanden Private Services CA - G1, uitgegeven op
// 18-12-2026 07:55, volgende uiterlijk 25-12-2026 07:55, 3 ingetrokken
// certificaten".
std::string LijstBeschrijving(const platform::TCrlInfo& AList);

// What importing the list did, as one sentence:
// "Intrekkingslijst geïmporteerd: van ...".
std::string LijstUitkomst(const platform::TCrlImportResult& AResult);

// Whether importing stored it (new, or in place of an older one).
bool IsLijstGeplaatst(const platform::TCrlImportResult& AResult);

}  // namespace keurvink
