#pragma once
// What the subcommands of "keurvink-cli certificaten" share: which store,
// which certificate, and how a certificate is named in a message.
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
std::string LocatieTekst(TclCertificateStoreLocation ALocation);

// Opens the store and loads it; a store that cannot be opened raises with
// a Dutch message and the platform's reason.
void OpenStore(TclCertificateStore& AStore, const std::string& AName, TclCertificateStoreLocation ALocation);

// The certificate of the open store named by --serienummer (the serial
// number in hexadecimal; letter case, blanks and colons do not matter) and,
// where that is not unique, --uitgever (IssuedBy, letter case ignored).
// None raises TNietGevonden; several raise TCliUsageError.
TclCertificate& KiesCertificaat(TclCertificateStore& AStore, const TCliOptions& AOptions);

// "Jan Jansen (serienummer 0A1B)".
std::string Beschrijving(const TclCertificate& ACertificate);

// What the certificate's key-provider information leads to.
enum class TSleutel {
    Geen,          // no link to a key
    Ontbreekt,     // linked, but the container or key pair is not there
    Aanwezig,      // there, and may not leave its container
    Exporteerbaar  // there, and may be exported
};
TSleutel SleutelVan(const TclCertificate& ACertificate);

// The subcommand "importeer".
int Importeer(const std::vector<std::string>& AArguments, TCliContext& AContext);

}  // namespace keurvink::cli
