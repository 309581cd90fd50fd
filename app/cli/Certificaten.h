#pragma once
// What the subcommands of "keurvink-cli certificaten" share: which store,
// which certificate. How certificates are named, read and placed is the
// program's (keurvink/program/Certificaat*.h), shared with the window.
#include <string>

#include "CliCommand.h"
#include "keurvink/Exception.h"
#include "keurvink/cert/clCertificateStore.h"

namespace keurvink::cli {

// The certificate a subcommand names is not there: its own exit code.
class TNietGevonden : public Exception {
public:
    using Exception::Exception;
};

// --machine chooses the local machine's stores.
TclCertificateStoreLocation LocatieVan(const TCliOptions& AOptions);

// The certificate of the open store named by --serienummer (the serial
// number in hexadecimal; letter case, blanks and colons do not matter) and,
// where that is not unique, --uitgever (IssuedBy, letter case ignored).
// None raises TNietGevonden; several raise TCliUsageError.
TclCertificate& KiesCertificaat(TclCertificateStore& AStore, const TCliOptions& AOptions);

// The subcommand "importeer".
int Importeer(const std::vector<std::string>& AArguments, TCliContext& AContext);

}  // namespace keurvink::cli
