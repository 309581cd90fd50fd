/*
 * Loads the certificates of a platform store into a list of objects and releases them again. Each
 * Open closes what was open, records name and location, gets a handle and passes it to
 * InternalLoad, which appends one object per context. The three forms differ in how they treat a
 * store that cannot be opened: the first throws, the second stays closed silently, the third
 * accepts a null handle as an empty store.
 */
#include "keurvink/cert/clCertificateStore.h"

#include "Guarded.h"
#include "StoreSupport.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Pfx.h"

namespace keurvink {

using detail::Guarded;

// FValidTo is computed from FValidFrom, so FValidFrom must be declared first in the class.
TclCertificateStore::TclCertificateStore() : FValidFrom(Today()), FValidTo(FValidFrom + 365) {}

TclCertificateStore::~TclCertificateStore()
{
    Close();
}

void TclCertificateStore::Open(const std::string& AStoreName)
{
    Guarded("TclCertificateStore.Open: Close()", [&] { Close(); });
    FStoreName = AStoreName;
    FStoreLocation = TclCertificateStoreLocation::slCurrentUser;
    Guarded("TclCertificateStore.Open: CertOpenSystemStore(nil, PclChar(GetTclString(StoreName)))", [&] {
        try {
            FStoreHandle = platform::OpenSystemStore(FStoreName, platform::TStoreLocation::CurrentUser);
        } catch (const EclCryptError&) {
            // No handle: reported below with the platform's text.
            FStoreHandle.reset();
        }
    });
    if (!FStoreHandle) {
        // The text comes from the platform's last error, so no other platform call belongs between
        // the failed opening and this line.
        throw Exception("TclCertificateStore.Open: FStoreHandle = nil\r\n" + platform::GetLastErrorText());
    }
    Guarded("TclCertificateStore.Open: InternalLoad(FStoreHandle)", [&] { InternalLoad(FStoreHandle); });
}

void TclCertificateStore::Open(const std::string& AStoreName, TclCertificateStoreLocation AStoreLocation)
{
    Close();
    FStoreName = AStoreName;
    FStoreLocation = AStoreLocation;
    try {
        FStoreHandle = platform::OpenSystemStore(FStoreName, PlatformLocation(FStoreLocation));
    } catch (const EclCryptError&) {
        // This form reports no failure: the store stays closed.
        return;
    }
    InternalLoad(FStoreHandle);
}

void TclCertificateStore::Open(platform::HCertStore AStoreHandle)
{
    Close();
    FStoreName.clear();
    FStoreLocation = TclCertificateStoreLocation::slCurrentUser;
    FStoreHandle = std::move(AStoreHandle);
    if (FStoreHandle) {
        InternalLoad(FStoreHandle);
    }
}

void TclCertificateStore::Close()
{
    // The certificates first: no certificate outlives the key it is linked to.
    FList.Clear();
    FTemporaryKeys.clear();
    FUnreadable.clear();
    FStoreHandle.reset();
}

void TclCertificateStore::InternalLoad(const platform::HCertStore& AStore)
{
    // Loading appends; it never removes what Items already holds.
    const auto contexts = Guarded(
        "TclCertificateStore.InternalLoad: hCertContext := CertEnumCertificatesInStore(hStore, hCertContext)",
        [&] { return AStore->Enumerate(); });
    // Replaced on each load, while the list grows.
    FUnreadable = AStore->Unreadable();
    for (const auto& context : contexts) {
        // If one certificate fails to load, those added before it stay in the list.
        Guarded("TclCertificateStore.InternalLoad: Items.Add(TclCertificate.Create(hCertContext))",
                [&] { FList.Add(std::make_unique<TclCertificate>(context)); });
    }
}

void TclCertificateStore::NotifyCertificateVerified(TclCertificate* ACertificate, std::uint32_t ATrustStatus,
                                                    std::uint32_t ATrustInfo)
{
    if (OnCertificateVerified) {
        OnCertificateVerified(this, ACertificate, ATrustStatus, ATrustInfo);
    }
}

}  // namespace keurvink
