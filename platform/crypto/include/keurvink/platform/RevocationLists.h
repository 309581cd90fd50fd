#pragma once
// Certificate revocation lists (CRLs): reading them, and the lists "at hand"
// of a store location, the files in its folder "crl", where the chain check
// finds them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/platform/DataFolder.h"

namespace keurvink::platform {

// Revocation lists of large CAs run to tens of megabytes.
constexpr std::size_t MaxCrlFileSize = 64 * 1024 * 1024;

struct TCrlInfo {
    std::string Issuer;      // the issuer's simple display name (its common name, ...)
    std::string IssuerName;  // the issuer's whole name as X.500 text
    std::int64_t ThisUpdateUnixMs = 0;
    std::optional<std::int64_t> NextUpdateUnixMs;  // none: the issuer promises no next list
    std::size_t RevokedCount = 0;
    // The CRL number in hexadecimal (upper case, as serial numbers are
    // shown); none when the list has none.
    std::optional<std::string> Number;
    // The file of the folder "crl" that holds the list; empty for a list
    // that is not stored.
    std::string FileName;
};

// One list: its encoding and what it says of itself.
struct TRevocationList {
    TBytes Der;
    TCrlInfo Info;
};

// The lists of DER bytes (one list, or several one after another) or of
// PEM text (every "X509 CRL" block; other blocks and text around them are
// passed over). Bytes that hold no list give none, and so does DER of which
// any part is not a list (a certificate, a PKCS#7 file). A PEM block of a
// list that does not decode, or a list without a readable date of issue,
// raises EclCryptError (code::Asn1Corrupt).
std::vector<TRevocationList> ReadRevocationLists(TByteSpan AContent);

// The lists at hand of the location, by the name of their file. Files whose
// name starts with "." are passed over, as is a file that holds no list or
// cannot be read.
std::vector<TCrlInfo> ListRevocationLists(TStoreLocation ALocation);

// What storing a list does. Lists are "the same list" when they have the
// same issuer name, authority key identifier and scope (issuing
// distribution point): the CA's current list replaces its older ones.
enum class TCrlImportOutcome {
    Added,     // no list of its kind was at hand
    Replaced,  // it replaced an older list of its kind
    Unchanged, // a list of its kind as new as this one (that very list, usually) is at hand: nothing written
    Older      // a newer list of its kind is at hand: kept, this one not stored
};

struct TCrlImportResult {
    TCrlInfo Info;  // of the list given; FileName where it is (or would be) stored, empty when Older
    TCrlImportOutcome Outcome = TCrlImportOutcome::Added;
};

// What ImportRevocationLists would do, without writing anything.
std::vector<TCrlImportResult> PlanRevocationListImport(TStoreLocation ALocation,
                                                       const std::vector<TRevocationList>& ALists);
// Stores the lists in the location's folder "crl" (made, mode 0700, when
// missing): each a new file of mode 0600 written beside its name and renamed
// into place. Newer is a higher CRL number where both lists have one, else
// a later date of issue. A file that held only lists this one replaces is
// removed. Raises EclCryptError when the folder cannot be made or a file
// cannot be written; lists stored before the failure stay.
std::vector<TCrlImportResult> ImportRevocationLists(TStoreLocation ALocation,
                                                    const std::vector<TRevocationList>& ALists);
// Removes the file of the folder "crl" that ListRevocationLists named.
// Raises EclCryptError (code::NotFound) when there is none, or for a name
// that is not a plain file name.
void RemoveRevocationList(TStoreLocation ALocation, const std::string& AFileName);

}  // namespace keurvink::platform
