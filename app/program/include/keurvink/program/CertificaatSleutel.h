#pragma once
// The private key behind a certificate: whether it is there and can be
// used, in words, and removing its container.
#include <string>

#include "keurvink/cert/clCertificate.h"

namespace keurvink {

// What the certificate's key-provider information leads to. The order
// matters: from Aanwezig on, the key is there and belongs to the certificate.
enum class TSleutel {
    Geen,          // no link to a key
    Ontbreekt,     // linked, but the container or key pair is not there
    PastNiet,      // there, but its public half is not the certificate's
    Aanwezig,      // there, usable, and may not leave its container
    Exporteerbaar  // there, usable, and may be exported
};
TSleutel SleutelVan(const TclCertificate& ACertificate);
// Whether the certificate is linked to a key (SleutelVan is not Geen),
// without looking at the key itself.
bool IsGekoppeldAanSleutel(const TclCertificate& ACertificate);

// "geen", "aanwezig en bruikbaar, exporteerbaar", ... (small letters, to
// stand after a label).
std::string SleutelTekst(TSleutel ASleutel, const TclCertificate& ACertificate);

// Removes the key container the certificate is linked to. False when there
// was no link or the container was gone already.
bool VerwijderSleutel(const TclCertificate& ACertificate);

}  // namespace keurvink
