#pragma once
// The pre-flight check (keuring) of one certificate: would Digipoort take
// a message signed with it? Ten checks, each with an outcome and a Dutch
// line that says what is wrong and what to do. The window's test step, the
// command `keurvink-cli keur` and the status report use it.
#include <functional>
#include <string>
#include <vector>

#include "keurvink/Bytes.h"
#include "keurvink/DateTime.h"
#include "keurvink/cert/clCertificate.h"

namespace keurvink {

// The checks, in the order they are reported.
enum class TKeurpunt {
    PrivateKey,
    Validity,
    Chain,
    PkiOverheidRoot,
    ServicesPolicy,
    KeyUsage,
    Oin,
    KeyLength,
    SignatureAlgorithm,
    Revocation
};
inline constexpr int AantalKeurpunten = 10;

enum class TKeuroordeel { Ok, Warning, Error, Unknown };

struct TKeurresultaat {
    TKeurpunt Punt;
    TKeuroordeel Oordeel;
    // What was found and, when it is not in order, what to do (Dutch).
    std::string Toelichting;
};

struct TKeuring {
    // One result per check, all ten, in the order of TKeurpunt.
    std::vector<TKeurresultaat> Resultaten;
    // Lines beside the results: what could not be fetched, and why.
    std::vector<std::string> Meldingen;

    // No check is an error (warnings and unknowns allowed).
    bool Gereed() const;
    const TKeurresultaat& operator[](TKeurpunt APunt) const;
};

// Fetches the content of an http(s) address, or raises an error whose
// message says why (in Dutch).
using TOphalen = std::function<TBytes(const std::string& AAdres)>;

struct TKeuropties {
    // Fetches missing CA certificates from the certificate's
    // authorityInfoAccess address and revocation lists from the CRL
    // distribution points, with Ophalen.
    bool Online = false;
    TOphalen Ophalen;
    // The moment the dates are judged at (local time).
    NowFunction Nu = &keurvink::Now;
};

// Checks the certificate. Raises Exception (Dutch) only when the check
// itself cannot run: Keurvink's PKIoverheid data is missing or damaged, a
// user's root file or the setting PKIoverheidDienstOids cannot be read, or
// the certificate stores cannot be opened. What the certificate lacks is
// an outcome, never an error.
TKeuring Keur(const TclCertificate& ACertificate, const TKeuropties& AOpties = {});

// "PrivateKey", "Validity", ...: the names scripts read.
const char* Naam(TKeurpunt APunt);
// "ok", "warning", "error", "unknown".
const char* Naam(TKeuroordeel AOordeel);
// The Dutch names the user reads: "Privésleutel", "in orde", ...
std::string Omschrijving(TKeurpunt APunt);
std::string Omschrijving(TKeuroordeel AOordeel);

// One line of the check for the user: "Geldigheid: waarschuwing. <toelichting>".
std::string KeurRegel(const TKeurresultaat& AResultaat);

}  // namespace keurvink
