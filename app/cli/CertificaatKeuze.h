#pragma once
// Which certificate a command means. Users copy serial numbers and issuers
// from many places ("0a:1b", "0A 1B", "0a1b"; the issuer's whole name or a
// part of it), so every command reads them the same forgiving way, and says
// so plainly when they fit more than one certificate.
#include <string>
#include <string_view>
#include <vector>

#include "CliCommand.h"
#include "keurvink/cert/clCertificate.h"
#include "keurvink/program/GeldigeCertificaten.h"

namespace keurvink::cli {

// The options that name a certificate, for TCliOptions.
inline const std::vector<std::string> CertificaatOpties = {"serienummer", "uitgever"};

// A serial number as compared: blanks and colons dropped, letters in upper
// case, leading zeros dropped ("00:0a" is "A").
std::string GenormaliseerdSerienummer(std::string_view ASerial);

// Whether --serienummer or --uitgever is given.
bool IsCertificaatGenoemd(const TCliOptions& AOptions);

// Whether --verzamelcertificaat is given; with --serienummer or --uitgever
// beside it raises TCliUsageError, since there is only one collective
// certificate a day.
bool IsVerzamelcertificaatGevraagd(const TCliOptions& AOptions);

// The certificates among ACandidates that --serienummer and --uitgever
// name: the serial number compared as above; the issuer by its whole
// display name (IssuedBy, ASCII letter case ignored), or else by a part of
// it. Without either option, all of them.
std::vector<TclCertificate*> GenoemdeCertificaten(const std::vector<TclCertificate*>& ACandidates,
                                                  const TCliOptions& AOptions);

// Where a command looked for certificates, for its messages.
struct TZoekplek {
    std::string Wat;       // "geldig certificaat"
    std::string Meervoud;  // "geldige certificaten"
    std::string Waar;  // "in het persoonlijke certificaatarchief"
    std::string Hint;  // the command that lists them
};

// The valid certificates of the personal store.
extern const TZoekplek PersoonlijkArchief;

// The one certificate that the options name among ACandidates. None raises
// TCliNegative (exit 1); several raise TCliUsageError (exit 2) listing
// them, so that the user can say which.
TclCertificate& KiesCertificaat(const std::vector<TclCertificate*>& ACandidates, const TCliOptions& AOptions,
                                const TZoekplek& APlek);

// Initialises the finder (the valid certificates of the personal store) and
// returns the one the options name, borrowed from the finder, as
// KiesCertificaat does; without options the only valid one. A store that
// cannot be read raises Exception with a Dutch message first.
TclCertificate& KiesGeldigCertificaat(TGeldigeCertificaten& AFinder, const TCliOptions& AOptions);

// Initialises the finder; a store that cannot be read raises Exception
// with a Dutch message that says what to do, the finder's text after it.
void LeesGeldigeCertificaten(TGeldigeCertificaten& AFinder);

// The finder's certificates as a list.
std::vector<TclCertificate*> Lijst(const TGeldigeCertificaten& AFinder);

}  // namespace keurvink::cli
