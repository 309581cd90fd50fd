#pragma once
// What the subcommands of "keurvink-cli certificaten" share: which store,
// which certificate. How certificates are named, read and placed is the
// program's (keurvink/program/Certificaat*.h), shared with the window.
#include <string>

#include "CliCommand.h"
#include "keurvink/cert/clCertificateStore.h"

namespace keurvink::cli {

// --machine chooses the local machine's stores.
TclCertificateStoreLocation LocatieVan(const TCliOptions& AOptions);

// The certificate of the open store named by --serienummer and --uitgever
// (at least one of them), read as every command reads them (see
// CertificaatKeuze.h). None raises TCliNegative; several raise
// TCliUsageError.
TclCertificate& KiesCertificaat(TclCertificateStore& AStore, const TCliOptions& AOptions);

// The subcommand "importeer" and its help.
int Importeer(const std::vector<std::string>& AArguments, TCliContext& AContext);
extern const char* const ImporteerHelp;

}  // namespace keurvink::cli
