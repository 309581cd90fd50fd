/*
 * Keeps certificates and their properties in two kinds of store behind one interface: a list in
 * memory and rows in an SQLite database. A context handed out carries an entry, its store and an
 * id, and Delete finds the certificate again by that id. Contexts of the memory store share its
 * entries, so a changed property needs no writing; the database store builds new entries at each
 * read and writes changes back. The base class searches by walking Enumerate, which the database
 * store replaces with queries on stored columns.
 */
#include "keurvink/platform/CertStore.h"

#include <algorithm>
#include <cstdint>
#include <map>

#include "CertIndex.h"
#include "Database.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CryptErrors.h"

namespace keurvink::platform {
namespace {

bool SameBytes(TByteSpan A, TByteSpan B)
{
    return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin());
}

// A copy of a certificate for another store: the parsed certificate is
// shared, the properties are copied.
std::shared_ptr<TCertEntry> CopyEntry(const TCertContext& ASource)
{
    auto entry = std::make_shared<TCertEntry>();
    entry->Der = ASource.Encoded();
    entry->Sha1 = ASource.Sha1();
    entry->Certificate = ASource.Entry()->Certificate;
    entry->Properties = ASource.Properties();
    return entry;
}

// Holds the entries in the order they were added. FCopies must agree with FEntries at all times:
// Add takes a missing hash to mean that no copy exists and then skips the search.
class TMemoryCertStore final : public TCertStore {
public:
    std::vector<PCertContext> Enumerate() override
    {
        std::vector<PCertContext> contexts;
        contexts.reserve(FEntries.size());
        for (const auto& [id, entry] : FEntries) {
            // The context gets the entry itself, not a copy, and a shared pointer to the store,
            // which therefore lives on while contexts do.
            contexts.push_back(std::make_shared<TCertContext>(entry, shared_from_this(), id));
        }
        return contexts;
    }

    // Two certificates count as the same when their SHA-1 hashes are equal. Without a copy
    // ADisposition plays no part. With one, New throws, UseExisting hands out the old entry with
    // its old properties, ReplaceExisting puts a new entry under the old id, and Always adds a
    // second entry.
    PCertContext Add(const TCertContext& ACertificate, TAddDisposition ADisposition) override
    {
        // Looked for only when a copy is there: a bundle of thousands must
        // not compare each new certificate with all before it.
        auto existing = FEntries.end();
        if (FCopies.count(ACertificate.Sha1()) != 0) {
            // Finds the earliest copy when Always has stored several.
            existing = std::find_if(FEntries.begin(), FEntries.end(),
                                    [&](const auto& item) { return SameBytes(item.second->Sha1, ACertificate.Sha1()); });
        }
        if (existing != FEntries.end()) {
            switch (ADisposition) {
            case TAddDisposition::New:
                RaiseCryptError(code::Exists);
            case TAddDisposition::UseExisting:
                return std::make_shared<TCertContext>(existing->second, shared_from_this(), existing->first);
            case TAddDisposition::ReplaceExisting:
                // Contexts handed out before keep the former entry alive and no longer share
                // properties with the store.
                existing->second = CopyEntry(ACertificate);
                return std::make_shared<TCertContext>(existing->second, shared_from_this(), existing->first);
            case TAddDisposition::Always:
                break;
            }
        }
        // Ids only grow and are not used again after a deletion, so the context of a deleted entry
        // cannot match a later one.
        const std::int64_t id = ++FLastId;
        FEntries.emplace_back(id, CopyEntry(ACertificate));
        ++FCopies[ACertificate.Sha1()];
        return std::make_shared<TCertContext>(FEntries.back().second, shared_from_this(), id);
    }

    void Delete(const TCertContext& ACertificate) override
    {
        // Goes by id, not by hash, so that of several copies only the one the context stands for
        // is removed.
        const auto it = std::find_if(FEntries.begin(), FEntries.end(),
                                     [&](const auto& item) { return item.first == ACertificate.RowId(); });
        if (it == FEntries.end()) {
            RaiseCryptError(code::NotFound);
        }
        // Must come before the entry is erased, as its hash is read here. With two copies the
        // count drops to 1 and the key stays; at 0 the key has to go, since Add asks only whether
        // it is there.
        if (const auto copies = FCopies.find(it->second->Sha1); copies != FCopies.end() && --copies->second == 0) {
            FCopies.erase(copies);
        }
        FEntries.erase(it);
    }

    const std::string& Name() const override { return FName; }

protected:
    // The context and the store share the entry: nothing more to write.
    void WriteProperty(const TCertContext&, std::uint32_t, const std::optional<TBytes>&) override {}

private:
    std::vector<std::pair<std::int64_t, std::shared_ptr<TCertEntry>>> FEntries;
    std::map<TBytes, int> FCopies;  // entries per SHA-1 hash
    std::int64_t FLastId = 0;
    std::string FName;
};

// A store is a row of the stores table; its certificates refer to it by FStoreId, and the
// properties refer to the certificates. A change made up of several statements takes effect with
// the Commit at its end, and a throw on the way leaves without committing.
class TSqliteCertStore final : public TCertStore {
public:
    // The store of that name, made when ACreate asks for it; null when it is
    // not there and not made.
    static std::shared_ptr<TSqliteCertStore> Open(std::shared_ptr<TDatabase> ADatabase, const std::string& AName,
                                                  bool ACreate)
    {
        std::int64_t id = FindStoreId(*ADatabase, AName);
        if (id == 0 && ACreate) {
            TTransaction transaction(*ADatabase);
            // Another process may add the same name between the first lookup and this insert. OR
            // IGNORE lets the insert pass over a conflict, and the second lookup finds the row no
            // matter who made it.
            ADatabase->Prepare("INSERT OR IGNORE INTO stores(name) VALUES(?)").Bind(1, AName).Run();
            transaction.Commit();
            id = FindStoreId(*ADatabase, AName);
        }
        return id == 0 ? nullptr : std::make_shared<TSqliteCertStore>(std::move(ADatabase), AName, id);
    }

    TSqliteCertStore(std::shared_ptr<TDatabase> ADatabase, std::string AName, std::int64_t AStoreId)
        : FDatabase(std::move(ADatabase)), FName(std::move(AName)), FStoreId(AStoreId)
    {
    }

    std::vector<PCertContext> Enumerate() override
    {
        // The properties and the certificates as they are at one moment,
        // with the file locked once.
        TTransaction snapshot(*FDatabase, TTransaction::TKind::Read);
        // Gathered first and keyed by certificate id, so that two queries serve the whole store
        // instead of one more for each certificate.
        std::map<std::int64_t, std::map<std::uint32_t, TBytes>> properties;
        TStatement readProperties = FDatabase->Prepare(
            "SELECT p.certificate_id, p.prop_id, p.value FROM properties p "
            "JOIN certificates c ON c.id = p.certificate_id WHERE c.store_id = ?");
        readProperties.Bind(1, FStoreId);
        while (readProperties.Step()) {
            properties[readProperties.ColumnInt(0)][static_cast<std::uint32_t>(readProperties.ColumnInt(1))] =
                readProperties.ColumnBlob(2);
        }

        std::vector<PCertContext> contexts;
        std::vector<std::string> unreadable;
        TStatement readCertificates =
            FDatabase->Prepare("SELECT id, der FROM certificates WHERE store_id = ? ORDER BY id");
        readCertificates.Bind(1, FStoreId);
        while (readCertificates.Step()) {
            const std::int64_t id = readCertificates.ColumnInt(0);
            std::shared_ptr<TCertEntry> entry;
            try {
                // One damaged encoding must not hide the rest of the store: it is noted with its
                // id and the error, and the walk goes on.
                entry = TCertEntry::Parse(readCertificates.ColumnBlobView(1));
            } catch (const EclCryptError& error) {
                unreadable.push_back("Certificate " + std::to_string(id) + " of the store \"" + FName +
                                     "\" in \"" + FDatabase->FileName().string() + "\": " + error.Message());
                continue;
            }
            if (auto it = properties.find(id); it != properties.end()) {
                entry->Properties = std::move(it->second);
            }
            contexts.push_back(std::make_shared<TCertContext>(std::move(entry), shared_from_this(), id));
        }
        // Set only after all rows were read, so Unreadable tells about the last such Enumerate.
        // The Find methods pass over damaged rows without a note here.
        FUnreadable = std::move(unreadable);
        snapshot.Commit();
        return contexts;
    }

    std::vector<std::string> Unreadable() const override { return FUnreadable; }

    // Unlike in the memory store, Always acts as ReplaceExisting here, and a replacement is a new
    // row, not new content in the old one. Lookup, removal and insert share one transaction, so
    // that others find the old copy or the new one but no gap between them.
    PCertContext Add(const TCertContext& ACertificate, TAddDisposition ADisposition) override
    {
        auto entry = CopyEntry(ACertificate);
        TTransaction transaction(*FDatabase);
        TStatement find = FDatabase->Prepare("SELECT id FROM certificates WHERE store_id = ? AND sha1 = ?");
        find.Bind(1, FStoreId).Bind(2, entry->Sha1);
        if (find.Step()) {
            const std::int64_t existingId = find.ColumnInt(0);
            switch (ADisposition) {
            case TAddDisposition::New:
                RaiseCryptError(code::Exists);
            case TAddDisposition::UseExisting: {
                // Read back from the database, so that the context has the stored properties and
                // not those of ACertificate.
                TStatement row = FDatabase->Prepare("SELECT id, der FROM certificates WHERE id = ?");
                row.Bind(1, existingId);
                auto contexts = ReadRows(row);
                transaction.Commit();
                // The row was found a moment ago in this same transaction, so an empty result
                // means that its encoding does not parse.
                if (contexts.empty()) {
                    RaiseCryptError(code::NotFound);
                }
                return contexts.front();
            }
            case TAddDisposition::ReplaceExisting:
            case TAddDisposition::Always:
                // A system store keeps one copy of an encoding, as the
                // Windows stores do, so a second copy replaces the first.
                FDatabase->Prepare("DELETE FROM certificates WHERE id = ?").Bind(1, existingId).Run();
                break;
            }
        }
        // The entry parsed, so its fields are there.
        const TCertIndex index = CertIndexOf(entry->Der, entry->Certificate.get()).value_or(TCertIndex{});
        // The last three columns serve the searches: subject_hash for FindBySubject, issuer and
        // serial for FindByIssuerAndSerial. A change in how CertIndexOf derives them would leave
        // the rows already stored out of step with the queries.
        FDatabase
            ->Prepare("INSERT INTO certificates(store_id, sha1, der, subject_hash, issuer, serial) "
                      "VALUES(?, ?, ?, ?, ?, ?)")
            .Bind(1, FStoreId)
            .Bind(2, entry->Sha1)
            .Bind(3, entry->Der)
            .Bind(4, index.SubjectHash)
            .Bind(5, index.Issuer)
            .Bind(6, index.Serial)
            .Run();
        // Read before the property rows go in, since a later insert can change it.
        const std::int64_t id = FDatabase->LastInsertRowId();
        for (const auto& [propId, value] : entry->Properties) {
            FDatabase->Prepare("INSERT INTO properties(certificate_id, prop_id, value) VALUES(?, ?, ?)")
                .Bind(1, id)
                .Bind(2, static_cast<std::int64_t>(propId))
                .Bind(3, value)
                .Run();
        }
        transaction.Commit();
        return std::make_shared<TCertContext>(std::move(entry), shared_from_this(), id);
    }

    void Delete(const TCertContext& ACertificate) override
    {
        TTransaction transaction(*FDatabase);
        FDatabase->Prepare("DELETE FROM certificates WHERE id = ? AND store_id = ?")
            .Bind(1, ACertificate.RowId())
            .Bind(2, FStoreId)
            .Run();
        // No row changed: the certificate is already gone, or its id belongs to another store,
        // whose rows the store_id condition leaves alone.
        if (FDatabase->Changes() == 0) {
            RaiseCryptError(code::NotFound);
        }
        transaction.Commit();
    }

    PCertContext FindByIssuerAndSerial(TByteSpan AIssuerDer, TByteSpan ASerial) override
    {
        TStatement rows = FDatabase->Prepare(
            "SELECT id, der FROM certificates WHERE store_id = ? AND serial = ? AND issuer = ? ORDER BY id");
        rows.Bind(1, FStoreId).Bind(2, ASerial).Bind(3, AIssuerDer);
        // The limit counts parsed entries, so a damaged first row does not keep a readable second
        // one from being found.
        auto contexts = ReadRows(rows, 1);
        return contexts.empty() ? nullptr : contexts.front();
    }

    std::vector<PCertContext> FindBySubject(TByteSpan ANameDer) override
    {
        const TNameKey name(ANameDer);
        // A name that is not valid matches nothing, so the database is not asked.
        if (!name.Valid()) {
            return {};
        }
        TStatement rows = FDatabase->Prepare(
            "SELECT id, der FROM certificates WHERE store_id = ? AND subject_hash = ? ORDER BY id");
        rows.Bind(1, FStoreId).Bind(2, name.Hash());
        auto contexts = ReadRows(rows);
        // Another name with the same hash is no match.
        std::erase_if(contexts, [&](const PCertContext& AContext) { return !name.IsSubjectOf(AContext->Certificate()); });
        return contexts;
    }

    const std::string& Name() const override { return FName; }

protected:
    // An empty optional removes the property, while a value of zero length is stored as a value.
    // Removing a property that is not there is no error.
    void WriteProperty(const TCertContext& ACertificate, std::uint32_t AId,
                       const std::optional<TBytes>& AValue) override
    {
        TTransaction transaction(*FDatabase);
        TStatement exists = FDatabase->Prepare("SELECT 1 FROM certificates WHERE id = ? AND store_id = ?");
        exists.Bind(1, ACertificate.RowId()).Bind(2, FStoreId);
        if (!exists.Step()) {
            // The certificate was removed from the store in the meantime.
            RaiseCryptError(code::NotFound);
        }
        if (AValue) {
            FDatabase->Prepare("INSERT OR REPLACE INTO properties(certificate_id, prop_id, value) VALUES(?, ?, ?)")
                .Bind(1, ACertificate.RowId())
                .Bind(2, static_cast<std::int64_t>(AId))
                .Bind(3, *AValue)
                .Run();
        } else {
            FDatabase->Prepare("DELETE FROM properties WHERE certificate_id = ? AND prop_id = ?")
                .Bind(1, ACertificate.RowId())
                .Bind(2, static_cast<std::int64_t>(AId))
                .Run();
        }
        transaction.Commit();
    }

private:
    // The contexts of the rows (id, der) that ARows gives, with their
    // properties, at most ALimit of them. An entry whose encoding no longer
    // parses is passed over, as Enumerate passes it over.
    std::vector<PCertContext> ReadRows(TStatement& ARows, std::size_t ALimit = SIZE_MAX)
    {
        // The rows and their properties as they are at one moment.
        TTransaction snapshot(*FDatabase, TTransaction::TKind::Read);
        std::vector<PCertContext> contexts;
        while (contexts.size() < ALimit && ARows.Step()) {
            const std::int64_t id = ARows.ColumnInt(0);
            std::shared_ptr<TCertEntry> entry;
            try {
                entry = TCertEntry::Parse(ARows.ColumnBlobView(1));
            } catch (const EclCryptError&) {
                continue;
            }
            TStatement properties = FDatabase->Prepare("SELECT prop_id, value FROM properties WHERE certificate_id = ?");
            properties.Bind(1, id);
            while (properties.Step()) {
                entry->Properties[static_cast<std::uint32_t>(properties.ColumnInt(0))] = properties.ColumnBlob(1);
            }
            contexts.push_back(std::make_shared<TCertContext>(std::move(entry), shared_from_this(), id));
        }
        ARows.Reset();  // a read left unfinished ends with the snapshot
        snapshot.Commit();
        return contexts;
    }

    // 0 means that no store has the name; Open relies on no row having that id.
    static std::int64_t FindStoreId(TDatabase& ADatabase, const std::string& AName)
    {
        TStatement find = ADatabase.Prepare("SELECT id FROM stores WHERE name = ?");
        find.Bind(1, AName);
        return find.Step() ? find.ColumnInt(0) : 0;
    }

    std::shared_ptr<TDatabase> FDatabase;
    std::string FName;
    std::int64_t FStoreId = 0;
    std::vector<std::string> FUnreadable;
};

}  // namespace

// Compares the encoded issuer and serial byte for byte, so two encodings of the same name do not
// match. The first hit in the order of Enumerate wins, and null means none.
PCertContext TCertStore::FindByIssuerAndSerial(TByteSpan AIssuerDer, TByteSpan ASerial)
{
    for (auto& context : Enumerate()) {
        if (SameBytes(IssuerNameDer(*context), AIssuerDer) && SameBytes(SerialNumberDer(*context), ASerial)) {
            return context;
        }
    }
    return nullptr;
}

// Gives all matches, not just the first, because a renewed certificate usually keeps its subject.
std::vector<PCertContext> TCertStore::FindBySubject(TByteSpan ANameDer)
{
    const TNameKey name(ANameDer);
    std::vector<PCertContext> found;
    for (auto& context : Enumerate()) {
        if (name.IsSubjectOf(context->Certificate())) {
            found.push_back(std::move(context));
        }
    }
    return found;
}

HCertStore OpenSystemStore(const std::string& AName, TStoreLocation ALocation)
{
    if (AName.empty()) {
        RaiseCryptError(code::InvalidParameter, "A system store needs a name");
    }
    return TSqliteCertStore::Open(TDatabase::ForLocation(ALocation), AName, true);
}

// Gives null for a missing store and adds no row for it, so the result must be tested before use;
// OpenSystemStore makes the store instead.
HCertStore OpenExistingSystemStore(const std::string& AName, TStoreLocation ALocation)
{
    if (AName.empty()) {
        RaiseCryptError(code::InvalidParameter, "A system store needs a name");
    }
    return TSqliteCertStore::Open(TDatabase::ForLocation(ALocation), AName, false);
}

std::vector<std::string> EnumSystemStores(TStoreLocation ALocation)
{
    const auto database = TDatabase::ForLocation(ALocation);
    std::vector<std::string> names;
    // NOCASE puts "my" before "Root", where plain byte order would put the capital first.
    TStatement read = database->Prepare("SELECT name FROM stores ORDER BY name COLLATE NOCASE");
    while (read.Step()) {
        names.push_back(read.ColumnText(0));
    }
    return names;
}

HCertStore OpenMemoryStore()
{
    return std::make_shared<TMemoryCertStore>();
}

// Works for either kind of store, as the context knows its own and Delete is virtual. The context
// keeps its entry, so its encoding can still be read afterwards.
void DeleteCertificateFromStore(const TCertContext& ACertificate)
{
    if (!ACertificate.Store()) {
        RaiseCryptError(code::InvalidParameter, "The certificate does not belong to a store");
    }
    ACertificate.Store()->Delete(ACertificate);
}

}  // namespace keurvink::platform
