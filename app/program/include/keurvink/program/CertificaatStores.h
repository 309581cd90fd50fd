#pragma once
// The certificate stores as the user sees them: their Dutch names, which
// ones there are, opening one, and taking a certificate out.
#include <string>
#include <vector>

#include "keurvink/cert/clCertificateStore.h"

namespace keurvink {

// "Persoonlijk" for MY, "Tussenliggende certificeringsinstanties" for CA,
// "Vertrouwde basiscertificeringsinstanties" for ROOT (letter case
// ignored, as in store names); any other store by its own name.
std::string StoreWeergavenaam(const std::string& AStoreName);

// "huidige gebruiker" or "lokale computer".
std::string LocatieTekst(TclCertificateStoreLocation ALocation);

// The stores to offer at the location: MY, CA and ROOT always, in that
// order, then every other store present there, by name. Raises
// EclCryptError when the location's store file cannot be used.
std::vector<std::string> Storenamen(TclCertificateStoreLocation ALocation);

// Opens the store and loads it; a store that cannot be opened raises
// Exception with a Dutch message and the platform's reason.
void OpenStore(TclCertificateStore& AStore, const std::string& AName, TclCertificateStoreLocation ALocation);

// For each certificate that the store's last load passed over because it
// could not be read: a Dutch line that says so and what to do, the
// technical reason after it. Empty when every certificate was read.
std::vector<std::string> OnleesbareCertificaten(const TclCertificateStore& AStore);

// What became of the private key when its certificate was removed.
enum class TSleutelNaVerwijderen {
    Behouden,     // not asked to remove it, or there was none
    Verwijderd,   // its container is gone
    WasErAlNiet   // asked, but the container was not there
};

// Removes the certificate from the store it belongs to and, with
// AMetSleutel, the key container it is linked to. The certificate object
// stays valid. Raises EclCryptError when the store refuses; the key is then
// left alone.
TSleutelNaVerwijderen VerwijderCertificaat(TclCertificateStore& AStore, TclCertificate& ACertificate,
                                           bool AMetSleutel);

}  // namespace keurvink
