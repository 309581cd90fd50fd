/*
 * Finds out what state a certificate's private key is in, words that state in Dutch, and deletes
 * the key. The link is no more than key provider information on the certificate, so SleutelVan
 * also acquires the key to learn whether it is there and fits.
 */
#include "keurvink/program/CertificaatSleutel.h"

#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"

namespace keurvink {

bool IsGekoppeldAanSleutel(const TclCertificate& ACertificate)
{
    return platform::GetKeyProvInfo(*ACertificate.Context()).has_value();
}

TSleutel SleutelVan(const TclCertificate& ACertificate)
{
    if (!IsGekoppeldAanSleutel(ACertificate)) {
        return TSleutel::Geen;
    }
    try {
        // The compare flag has the key checked against the certificate's public key; a mismatch
        // arrives below as BadPublicKey. Any other EclCryptError, also one from GetUserKey, counts
        // as Ontbreekt.
        const auto key = platform::AcquireCertificatePrivateKey(*ACertificate.Context(), platform::AcquireCompareKeyFlag);
        return key.Provider->GetUserKey(key.KeySpec)->Exportable() ? TSleutel::Exporteerbaar : TSleutel::Aanwezig;
    } catch (const EclCryptError& error) {
        return error.ErrorCode() == platform::code::BadPublicKey ? TSleutel::PastNiet : TSleutel::Ontbreekt;
    }
}

std::string SleutelTekst(TSleutel ASleutel, const TclCertificate& ACertificate)
{
    switch (ASleutel) {
    case TSleutel::Geen: return "geen";
    case TSleutel::Ontbreekt: return "gekoppeld, maar niet aanwezig (" + ACertificate.PrivateKey() + ")";
    case TSleutel::PastNiet: return "aanwezig, maar hoort niet bij dit certificaat (" + ACertificate.PrivateKey() + ")";
    case TSleutel::Aanwezig: return "aanwezig en bruikbaar, niet exporteerbaar";
    case TSleutel::Exporteerbaar: return "aanwezig en bruikbaar, exporteerbaar";
    }
    // Reached only with a value outside the enumeration.
    return {};
}

bool VerwijderSleutel(const TclCertificate& ACertificate)
{
    const auto info = platform::GetKeyProvInfo(*ACertificate.Context());
    if (!info) {
        return false;
    }
    try {
        // With AcquireDeleteKeyset this call deletes the container instead of opening it. Of the
        // stored flags only the machine bit is passed on, so that a machine key is looked for
        // among the machine's keys.
        platform::TKeyProvider::Acquire(info->ContainerName, info->ProviderName, info->ProviderType,
                                        platform::AcquireDeleteKeyset | (info->Flags & platform::AcquireMachineKeyset));
        return true;
    } catch (const EclCryptError&) {
        // Two certificates may share one container: gone already.
        return false;
    }
}

}  // namespace keurvink
