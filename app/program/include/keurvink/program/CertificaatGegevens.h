#pragma once
// A certificate in words, for the certificate manager and the command-line
// tool: how it is named in a message, its purposes, fingerprints, validity
// and every decoded field.
#include <string>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/DateTime.h"
#include "keurvink/cert/clCertificate.h"

namespace keurvink {

// "Jan Jansen (serienummer 0A1B)".
std::string Beschrijving(const TclCertificate& ACertificate);

// "geldig", "verlopen" or "nog niet geldig" at ANow; both bounds inclusive.
std::string Geldigheid(const TclCertificate& ACertificate, TDateTime ANow);

// The enhanced key usage OIDs of a Usage text (separated by "," or ";") by
// their Dutch names, joined by ", "; an unknown OID by its display name or
// itself. An empty Usage permits every use: "<Alle>".
std::string Doeleinden(const std::string& AUsage);
// The same for a certificate, which may permit no use at all: "<Geen>".
std::string Doeleinden(const TclCertificate& ACertificate);

// Fingerprints over the certificate's DER bytes, written as upper-case
// hexadecimal pairs joined by ":" (as "openssl x509 -fingerprint" does).
std::string Vingerafdruk(TByteSpan ADigest);
std::string Sha1Vingerafdruk(const TclCertificate& ACertificate);
std::string Sha256Vingerafdruk(const TclCertificate& ACertificate);

// Every field of the certificate with a Dutch label, in the order the
// details show them; absent values read "(geen)".
struct TVeld {
    std::string Naam;
    std::string Waarde;
};
std::vector<TVeld> Certificaatvelden(const TclCertificate& ACertificate, TDateTime ANow);

}  // namespace keurvink
