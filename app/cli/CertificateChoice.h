#pragma once
// Which certificate of the personal store a command uses: the valid one
// named by --serienummer (and, where that is not unique, --uitgever), or the
// only valid one.
#include <string>

#include "CliCommand.h"
#include "keurvink/program/GeldigeCertificaten.h"

namespace keurvink::cli {

// The options that name a certificate, for TCliOptions.
inline const std::vector<std::string> CertificateOptions = {"serienummer", "uitgever"};

// Initialises the finder and returns the chosen certificate (borrowed from
// the finder). Raises TCliNoCertificate with a Dutch message when none or
// more than one fits.
TclCertificate* ChooseCertificate(TGeldigeCertificaten& AFinder, const TCliOptions& AOptions);

// No certificate fits: the command's answer is "no" (exit 1), not a usage error.
class TCliNoCertificate : public TCliUsageError {
public:
    using TCliUsageError::TCliUsageError;
};

}  // namespace keurvink::cli
