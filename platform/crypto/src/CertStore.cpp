#include "keurvink/platform/CertStore.h"

#include <algorithm>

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

class TMemoryCertStore final : public TCertStore {
public:
    std::vector<PCertContext> Enumerate() override
    {
        std::vector<PCertContext> contexts;
        contexts.reserve(FEntries.size());
        for (const auto& [id, entry] : FEntries) {
            contexts.push_back(std::make_shared<TCertContext>(entry, shared_from_this(), id));
        }
        return contexts;
    }

    PCertContext Add(const TCertContext& ACertificate, TAddDisposition ADisposition) override
    {
        auto existing = std::find_if(FEntries.begin(), FEntries.end(),
                                     [&](const auto& item) { return SameBytes(item.second->Sha1, ACertificate.Sha1()); });
        if (existing != FEntries.end()) {
            switch (ADisposition) {
            case TAddDisposition::New:
                RaiseCryptError(code::Exists);
            case TAddDisposition::UseExisting:
                return std::make_shared<TCertContext>(existing->second, shared_from_this(), existing->first);
            case TAddDisposition::ReplaceExisting:
                existing->second = CopyEntry(ACertificate);
                return std::make_shared<TCertContext>(existing->second, shared_from_this(), existing->first);
            case TAddDisposition::Always:
                break;
            }
        }
        const std::int64_t id = ++FLastId;
        FEntries.emplace_back(id, CopyEntry(ACertificate));
        return std::make_shared<TCertContext>(FEntries.back().second, shared_from_this(), id);
    }

    void Delete(const TCertContext& ACertificate) override
    {
        const auto it = std::find_if(FEntries.begin(), FEntries.end(),
                                     [&](const auto& item) { return item.first == ACertificate.RowId(); });
        if (it == FEntries.end()) {
            RaiseCryptError(code::NotFound);
        }
        FEntries.erase(it);
    }

    const std::string& Name() const override { return FName; }

protected:
    // The context and the store share the entry: nothing more to write.
    void WriteProperty(const TCertContext&, std::uint32_t, const std::optional<TBytes>&) override {}

private:
    std::vector<std::pair<std::int64_t, std::shared_ptr<TCertEntry>>> FEntries;
    std::int64_t FLastId = 0;
    std::string FName;
};

class TSqliteCertStore final : public TCertStore {
public:
    TSqliteCertStore(std::shared_ptr<TDatabase> ADatabase, std::string AName)
        : FDatabase(std::move(ADatabase)), FName(std::move(AName))
    {
        FStoreId = FindStoreId();
        if (FStoreId == 0) {
            TTransaction transaction(*FDatabase);
            FDatabase->Prepare("INSERT OR IGNORE INTO stores(name) VALUES(?)").Bind(1, FName).Run();
            transaction.Commit();
            FStoreId = FindStoreId();
        }
    }

    std::vector<PCertContext> Enumerate() override
    {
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
        FUnreadable = std::move(unreadable);
        return contexts;
    }

    std::vector<std::string> Unreadable() const override { return FUnreadable; }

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
                transaction.Commit();
                for (auto& context : Enumerate()) {
                    if (context->RowId() == existingId) {
                        return context;
                    }
                }
                RaiseCryptError(code::NotFound);
            }
            case TAddDisposition::ReplaceExisting:
            case TAddDisposition::Always:
                // A system store keeps one copy of an encoding, as the
                // Windows stores do, so a second copy replaces the first.
                FDatabase->Prepare("DELETE FROM certificates WHERE id = ?").Bind(1, existingId).Run();
                break;
            }
        }
        FDatabase->Prepare("INSERT INTO certificates(store_id, sha1, der) VALUES(?, ?, ?)")
            .Bind(1, FStoreId)
            .Bind(2, entry->Sha1)
            .Bind(3, entry->Der)
            .Run();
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
        if (FDatabase->Changes() == 0) {
            RaiseCryptError(code::NotFound);
        }
        transaction.Commit();
    }

    const std::string& Name() const override { return FName; }

protected:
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
    std::int64_t FindStoreId()
    {
        TStatement find = FDatabase->Prepare("SELECT id FROM stores WHERE name = ?");
        find.Bind(1, FName);
        return find.Step() ? find.ColumnInt(0) : 0;
    }

    std::shared_ptr<TDatabase> FDatabase;
    std::string FName;
    std::int64_t FStoreId = 0;
    std::vector<std::string> FUnreadable;
};

}  // namespace

PCertContext TCertStore::FindByIssuerAndSerial(TByteSpan AIssuerDer, TByteSpan ASerial)
{
    for (auto& context : Enumerate()) {
        if (SameBytes(IssuerNameDer(*context), AIssuerDer) && SameBytes(SerialNumberDer(*context), ASerial)) {
            return context;
        }
    }
    return nullptr;
}

HCertStore OpenSystemStore(const std::string& AName, TStoreLocation ALocation)
{
    if (AName.empty()) {
        RaiseCryptError(code::InvalidParameter, "A system store needs a name");
    }
    return std::make_shared<TSqliteCertStore>(TDatabase::ForLocation(ALocation), AName);
}

std::vector<std::string> EnumSystemStores(TStoreLocation ALocation)
{
    const auto database = TDatabase::ForLocation(ALocation);
    std::vector<std::string> names;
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

void DeleteCertificateFromStore(const TCertContext& ACertificate)
{
    if (!ACertificate.Store()) {
        RaiseCryptError(code::InvalidParameter, "The certificate does not belong to a store");
    }
    ACertificate.Store()->Delete(ACertificate);
}

}  // namespace keurvink::platform
