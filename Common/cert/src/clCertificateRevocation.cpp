// The revocation lists at hand of the store's location.
#include "keurvink/cert/clCertificateStore.h"

namespace keurvink {

std::vector<platform::TRevocationList> TclCertificateStore::ReadRevocationLists(TByteSpan AData)
{
    // This only parses; no store location is read or changed.
    return platform::ReadRevocationLists(AData);
}

std::vector<platform::TCrlInfo> TclCertificateStore::RevocationLists() const
{
    return platform::ListRevocationLists(PlatformLocation(FStoreLocation));
}

// Takes the same lists and gives the same kind of result as ImportRevocationLists, but is const,
// so a caller can show the outcome before importing.
std::vector<platform::TCrlImportResult> TclCertificateStore::PlanRevocationLists(
    const std::vector<platform::TRevocationList>& ALists) const
{
    return platform::PlanRevocationListImport(PlatformLocation(FStoreLocation), ALists);
}

std::vector<platform::TCrlImportResult> TclCertificateStore::ImportRevocationLists(
    const std::vector<platform::TRevocationList>& ALists)
{
    return platform::ImportRevocationLists(PlatformLocation(FStoreLocation), ALists);
}

void TclCertificateStore::RemoveRevocationList(const platform::TCrlInfo& AList)
{
    // Only the file name is used, so AList must come from RevocationLists with the same store
    // location still set.
    platform::RemoveRevocationList(PlatformLocation(FStoreLocation), AList.FileName);
}

}  // namespace keurvink
