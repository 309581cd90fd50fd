/*
 * Names, lists and opens certificate stores, reports the certificates in them that could not be
 * read, and removes a certificate with or without its key. Store names are compared in upper case
 * throughout, while a store that is not one of the fixed three keeps its own spelling. Removal
 * runs inside a store transaction that counts only once it is committed.
 */
#include "keurvink/program/CertificaatStores.h"

#include <algorithm>
#include <map>

#include "keurvink/Strings.h"
#include "keurvink/platform/CertStore.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/platform/StoreTransaction.h"
#include "keurvink/program/CertificaatSleutel.h"

namespace keurvink {
namespace {

// Kept in upper case, because Storenamen compares these with names it has put in upper case first.
const std::vector<std::string> VasteStores = {"MY", "CA", "ROOT"};

}  // namespace

std::string StoreWeergavenaam(const std::string& AStoreName)
{
    static const std::map<std::string, std::string> names = {
        {"MY", "Persoonlijk"},
        {"CA", "Tussenliggende certificeringsinstanties"},
        {"ROOT", "Vertrouwde basiscertificeringsinstanties"},
    };
    const auto it = names.find(AsciiUpperCase(AStoreName));
    return it != names.end() ? it->second : AStoreName;
}

std::string LocatieTekst(TclCertificateStoreLocation ALocation)
{
    return ALocation == TclCertificateStoreLocation::slLocalMachine ? "lokale computer" : "huidige gebruiker";
}

std::vector<std::string> Storenamen(TclCertificateStoreLocation ALocation)
{
    // The fixed stores come first and are listed even when the platform does not report them. One
    // it reports as "Root" matches "ROOT" and is not added a second time.
    std::vector<std::string> names = VasteStores;
    for (const auto& present : platform::EnumSystemStores(PlatformLocation(ALocation))) {
        if (std::find(VasteStores.begin(), VasteStores.end(), AsciiUpperCase(present)) == VasteStores.end()) {
            names.push_back(present);
        }
    }
    return names;
}

void OpenStore(TclCertificateStore& AStore, const std::string& AName, TclCertificateStoreLocation ALocation)
{
    AStore.Open(AName, ALocation);
    // The handle tells whether opening worked; the error text is asked for straight away, before
    // another platform call can replace it.
    if (!AStore.StoreHandle()) {
        throw Exception("De store " + AName + " (" + LocatieTekst(ALocation) + ") kan niet worden geopend: " +
                        platform::GetLastErrorText());
    }
}

std::vector<std::string> OnleesbareCertificaten(const TclCertificateStore& AStore)
{
    std::vector<std::string> lines;
    for (const std::string& reason : AStore.Unreadable()) {
        lines.push_back("Een certificaat in de store " + AStore.StoreName() + " (" +
                        LocatieTekst(AStore.StoreLocation()) +
                        ") is beschadigd en kan niet worden gelezen; het is overgeslagen en de andere certificaten "
                        "zijn gewoon te gebruiken. Importeer het certificaat zo nodig opnieuw. (" +
                        reason + ")");
    }
    return lines;
}

TSleutelNaVerwijderen VerwijderCertificaat(TclCertificateStore& AStore, TclCertificate& ACertificate,
                                           bool AMetSleutel)
{
    const bool linked = platform::GetKeyProvInfo(*ACertificate.Context()).has_value();
    // Certificate and key go together or not at all.
    platform::TStoreTransaction transaction(PlatformLocation(AStore.StoreLocation()));
    // VerwijderSleutel reads the key information from ACertificate again after this, so the object
    // must remain usable once it is out of the store.
    AStore.Uninstall(&ACertificate);
    // Stays Behouden both when the caller wants to keep the key and when no key was linked.
    TSleutelNaVerwijderen result = TSleutelNaVerwijderen::Behouden;
    if (AMetSleutel && linked) {
        result = VerwijderSleutel(ACertificate) ? TSleutelNaVerwijderen::Verwijderd : TSleutelNaVerwijderen::WasErAlNiet;
    }
    // An exception from the steps above skips this line, and the transaction then ends
    // uncommitted.
    transaction.Commit();
    return result;
}

}  // namespace keurvink
