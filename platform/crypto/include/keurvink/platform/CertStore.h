#pragma once
#include <memory>
#include <string>
#include <vector>

#include "keurvink/platform/CertContext.h"
#include "keurvink/platform/DataFolder.h"

namespace keurvink::platform {

// What adding a certificate that the store already holds does.
enum class TAddDisposition {
    New = 1,              // fail with the already-exists code
    UseExisting = 2,      // keep the one there and return it
    ReplaceExisting = 3,  // replace it (properties of the new one)
    Always = 4            // add a second copy
};

// A certificate store: persistent system stores and in-process memory
// stores share this interface. Handles are shared pointers; a store lives
// while a handle or one of its contexts refers to it.
class TCertStore : public std::enable_shared_from_this<TCertStore> {
public:
    virtual ~TCertStore() = default;

    // The certificates, in the order they were added. A stored certificate
    // that cannot be read (a damaged entry of the store file) is passed over,
    // so that the others stay usable, and named by Unreadable.
    virtual std::vector<PCertContext> Enumerate() = 0;
    // Why each entry the last Enumerate passed over could not be read.
    virtual std::vector<std::string> Unreadable() const { return {}; }
    // Adds a copy of the certificate with its properties; returns the
    // store's context. Raises EclCryptError (code::Exists for New).
    virtual PCertContext Add(const TCertContext& ACertificate, TAddDisposition ADisposition) = 0;
    // Removes the certificate that the context shows. Raises EclCryptError.
    virtual void Delete(const TCertContext& ACertificate) = 0;

    // The first certificate with this issuer name (DER, compared byte for
    // byte) and serial number (content octets of the DER integer), or null.
    virtual PCertContext FindByIssuerAndSerial(TByteSpan AIssuerDer, TByteSpan ASerial);
    // The certificates whose subject is this name (DER), compared as X.509
    // compares names when it looks for an issuer (letter case and blanks of
    // text values do not count), in the order they were added. A persistent
    // store reads only those, not the whole store; bytes that are not a name
    // match nothing.
    virtual std::vector<PCertContext> FindBySubject(TByteSpan ANameDer);

    virtual const std::string& Name() const = 0;

protected:
    friend class TCertContext;
    // Writes a property of a context that belongs to this store.
    virtual void WriteProperty(const TCertContext& ACertificate, std::uint32_t AId,
                               const std::optional<TBytes>& AValue) = 0;
};

using HCertStore = std::shared_ptr<TCertStore>;

// The system store of that name (letter case ignored) at the location,
// created on first open. Raises EclCryptError.
HCertStore OpenSystemStore(const std::string& AName, TStoreLocation ALocation);
// The same without making it: null when no store of that name was opened
// at the location yet. Writes nothing. Raises EclCryptError.
HCertStore OpenExistingSystemStore(const std::string& AName, TStoreLocation ALocation);
// The names of the system stores present at the location (every store
// opened there at least once), in the letter case of their first opening,
// ordered by name without regard to case. Raises EclCryptError.
std::vector<std::string> EnumSystemStores(TStoreLocation ALocation);
// A new, empty store that lives in the process only.
HCertStore OpenMemoryStore();

// Removes the certificate from the store its context belongs to.
void DeleteCertificateFromStore(const TCertContext& ACertificate);

}  // namespace keurvink::platform
