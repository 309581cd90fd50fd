/*
 * Turns command-line options into a store location and into one certificate of an open store. The
 * store's own certificates become the candidates, and the overload that takes a list does the
 * matching.
 */
#include "Certificaten.h"

#include "CertificaatKeuze.h"

namespace keurvink::cli {

TclCertificateStoreLocation LocatieVan(const TCliOptions& AOptions)
{
    return AOptions.Has("machine") ? TclCertificateStoreLocation::slLocalMachine
                                   : TclCertificateStoreLocation::slCurrentUser;
}

TclCertificate& KiesCertificaat(TclCertificateStore& AStore, const TCliOptions& AOptions)
{
    if (!IsCertificaatGenoemd(AOptions)) {
        throw TCliUsageError("Noem het certificaat met --serienummer SERIENUMMER en zo nodig --uitgever UITGEVER "
                             "('keurvink-cli certificaten lijst' toont ze).");
    }
    // Borrowed pointers: the store must outlive the use of the chosen certificate.
    std::vector<TclCertificate*> candidates;
    for (int i = 0; i < AStore.Items().Count(); ++i) {
        candidates.push_back(AStore.Items()[i]);
    }
    // The braced texts are the wording for messages, so that these name this store and the command
    // that lists it.
    return KiesCertificaat(candidates, AOptions,
                           {"certificaat", "certificaten", "in de store " + AStore.StoreName(),
                            "'keurvink-cli certificaten lijst --store " + AStore.StoreName() + "' toont ze."});
}

}  // namespace keurvink::cli
