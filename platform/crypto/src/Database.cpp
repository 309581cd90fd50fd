#include "Database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "CertIndex.h"
#include "KeyIndex.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Keys.h"
#include "keurvink/platform/StoreTransaction.h"

namespace keurvink::platform {
namespace {

// "KVRK": marks a file as Keurvink's store, so that we never take over (and
// never write into) a database of another program.
constexpr std::int64_t ApplicationId = 0x4B56524B;
// The version of the tables this program writes. A file of an older version
// is brought up to it when it is opened; one of a newer version is refused,
// since this program cannot know what it would break there.
constexpr std::int64_t SchemaVersion = 2;
constexpr int BusyTimeoutMs = 15000;
// What the rollback journal keeps of its size after a large transaction.
constexpr int JournalSizeLimit = 1 << 20;

// Every file starts as version 1 and goes through the same steps up, so that
// a new file and an old one brought up to date are alike.
constexpr const char* SchemaVersion1 = R"sql(
CREATE TABLE stores(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE
);
CREATE TABLE certificates(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  store_id INTEGER NOT NULL REFERENCES stores(id) ON DELETE CASCADE,
  sha1 BLOB NOT NULL,
  der BLOB NOT NULL,
  UNIQUE(store_id, sha1)
);
CREATE TABLE properties(
  certificate_id INTEGER NOT NULL REFERENCES certificates(id) ON DELETE CASCADE,
  prop_id INTEGER NOT NULL,
  value BLOB NOT NULL,
  PRIMARY KEY(certificate_id, prop_id)
);
CREATE TABLE key_containers(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  provider TEXT NOT NULL,
  name TEXT NOT NULL,
  UNIQUE(provider, name)
);
CREATE TABLE key_pairs(
  container_id INTEGER NOT NULL REFERENCES key_containers(id) ON DELETE CASCADE,
  key_spec INTEGER NOT NULL,
  exportable INTEGER NOT NULL,
  private_key BLOB NOT NULL,
  PRIMARY KEY(container_id, key_spec)
);
)sql";

// Version 2: beside each certificate, the hash of its subject name and its
// issuer and serial number, each indexed, so that a chain is built and a
// certificate found by reading only the certificates that match. An entry
// whose encoding is damaged gets none; it is found by no look-up, as the
// enumeration passes it over.
void AddCertificateIndex(TDatabase& ADatabase)
{
    ADatabase.Exec("ALTER TABLE certificates ADD COLUMN subject_hash INTEGER;"
                   "ALTER TABLE certificates ADD COLUMN issuer BLOB;"
                   "ALTER TABLE certificates ADD COLUMN serial BLOB;");
    std::vector<std::pair<std::int64_t, TCertIndex>> indexes;
    TStatement read = ADatabase.Prepare("SELECT id, der FROM certificates");
    while (read.Step()) {
        if (auto index = CertIndexOf(read.ColumnBlobView(1))) {
            indexes.emplace_back(read.ColumnInt(0), std::move(*index));
        }
    }
    TStatement write = ADatabase.Prepare("UPDATE certificates SET subject_hash = ?, issuer = ?, serial = ? WHERE id = ?");
    for (const auto& [id, index] : indexes) {
        write.Bind(1, index.SubjectHash).Bind(2, index.Issuer).Bind(3, index.Serial).Bind(4, id).Run();
        write.Reset();
    }
    ADatabase.Exec("CREATE INDEX certificates_by_subject ON certificates(store_id, subject_hash);"
                   "CREATE INDEX certificates_by_serial ON certificates(store_id, serial);");
}

// Version 2 also: beside each key pair its public half as OpenSSL encodes
// it, indexed, so that the container of a certificate's key is found
// without reading every private key of the location. A pair that cannot be
// read gets none and holds no key to find.
void AddKeyPairIndex(TDatabase& ADatabase)
{
    ADatabase.Exec("ALTER TABLE key_pairs ADD COLUMN public_key BLOB;");
    std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, TBytes>> indexes;
    TStatement read = ADatabase.Prepare("SELECT container_id, key_spec, private_key FROM key_pairs");
    while (read.Step()) {
        if (auto index = PublicKeyIndexOfPkcs8(read.ColumnBlobView(2))) {
            indexes.emplace_back(std::pair{read.ColumnInt(0), read.ColumnInt(1)}, std::move(*index));
        }
    }
    TStatement write = ADatabase.Prepare("UPDATE key_pairs SET public_key = ? WHERE container_id = ? AND key_spec = ?");
    for (const auto& [pair, index] : indexes) {
        write.Bind(1, index).Bind(2, pair.first).Bind(3, pair.second).Run();
        write.Reset();
    }
    ADatabase.Exec("CREATE INDEX key_pairs_by_public_key ON key_pairs(public_key);");
}

// Brings the tables of a file of version AFrom up to SchemaVersion.
void Upgrade(TDatabase& ADatabase, std::int64_t AFrom)
{
    if (AFrom < 2) {
        AddCertificateIndex(ADatabase);
        AddKeyPairIndex(ADatabase);
    }
    ADatabase.Exec(("PRAGMA user_version = " + std::to_string(SchemaVersion)).c_str());
}

[[noreturn]] void RaiseFileError(const std::filesystem::path& AFileName, const std::string& AReason)
{
    RaiseCryptError(code::FileCorrupt,
                    "The store file \"" + AFileName.string() + "\" cannot be used: " + AReason);
}

// Creates the file with mode 0600 before SQLite opens it, so that it never
// exists with looser permissions, and checks an existing one. Returns what
// identifies the file.
struct stat PrepareFile(const std::filesystem::path& AFileName)
{
    const int fd = ::open(AFileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        RaiseCryptError(code::AccessDenied, "Cannot create the store file \"" + AFileName.string() + "\": " +
                                                std::strerror(errno));
    }
    struct stat info{};
    if (::lstat(AFileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        RaiseFileError(AFileName, "it is not a regular file");
    }
    if (info.st_uid != ::geteuid()) {
        RaiseFileError(AFileName, "it belongs to another user");
    }
    if ((info.st_mode & 077) != 0) {
        ::chmod(AFileName.c_str(), 0600);
    }
    return info;
}

// The page cache takes a page at a time as the store is read, instead of
// room for twenty pages at the first read: a short command reads few pages,
// and every fresh page of memory costs a fault. Must come before SQLite's
// first use; where something else in the process used it first, the call
// changes nothing and says so, which is fine.
void ConfigureLibrary()
{
    static const int configured = ::sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    static_cast<void>(configured);
}

}  // namespace

std::shared_ptr<TDatabase> TDatabase::ForLocation(TStoreLocation ALocation)
{
    struct TKept {
        pid_t Process = 0;
        std::shared_ptr<TDatabase> Database;
    };
    static std::map<TStoreLocation, TKept> kept;
    // A connection must not cross a fork: the child leaves its parent's
    // alone, neither using nor closing it.
    static std::vector<std::shared_ptr<TDatabase>> ofParent;
    const std::filesystem::path folder = LocationFolder(ALocation);
    TKept& entry = kept[ALocation];
    if (entry.Database && entry.Process != ::getpid()) {
        ofParent.push_back(std::move(entry.Database));
    }
    // Its folder was checked when it was opened.
    if (entry.Database && entry.Database->FFileName == folder / "store.db" && entry.Database->StandsForFile()) {
        return entry.Database;
    }
    EnsurePrivateFolder(folder);
    entry.Database = std::make_shared<TDatabase>(folder / "store.db");
    entry.Process = ::getpid();
    return entry.Database;
}

TDatabase::TDatabase(const std::filesystem::path& AFileName) : FFileName(AFileName)
{
    const struct stat info = PrepareFile(AFileName);
    FDevice = info.st_dev;
    FInode = info.st_ino;
    ConfigureLibrary();
    sqlite3* handle = nullptr;
    const int rc = ::sqlite3_open_v2(AFileName.c_str(), &handle,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    FHandle.reset(handle);
    if (rc != SQLITE_OK) {
        Raise("open");
    }
    ::sqlite3_busy_timeout(handle, BusyTimeoutMs);
    CheckAndInitialize();
    // The rollback journal stays beside the file between transactions, its
    // header wiped at each commit: writing into a file whose blocks are
    // there makes each flush to the disk a flush of data alone, where making
    // and removing the journal every time costs the file system a commit of
    // its own for each. Synchronous stays FULL: every commit is on the disk
    // when it returns. Set once the file is known to be ours: leaving
    // another program's WAL mode would write to its file.
    Exec("PRAGMA journal_mode = PERSIST");
    Exec(("PRAGMA journal_size_limit = " + std::to_string(JournalSizeLimit)).c_str());
}

std::shared_ptr<TDatabase> TDatabase::InMemory()
{
    static const std::shared_ptr<TDatabase> database(new TDatabase(TInMemory{}));
    return database;
}

std::shared_ptr<TDatabase> TDatabase::ForKeyset(std::uint32_t AAcquireFlags)
{
    if (AAcquireFlags & AcquireInMemoryKeyset) {
        return InMemory();
    }
    return ForLocation(AAcquireFlags & AcquireMachineKeyset ? TStoreLocation::LocalMachine : TStoreLocation::CurrentUser);
}

TDatabase::TDatabase(TInMemory) : FFileName("(key containers in memory)")
{
    ConfigureLibrary();
    sqlite3* handle = nullptr;
    const int rc = ::sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    FHandle.reset(handle);
    if (rc != SQLITE_OK) {
        Raise("open");
    }
    Exec("PRAGMA secure_delete = ON");
    CheckAndInitialize();
}

std::int64_t TDatabase::ReadInteger(const char* ASql)
{
    TStatement statement = Prepare(ASql);
    return statement.Step() ? statement.ColumnInt(0) : 0;
}

void TDatabase::CheckAndInitialize()
{
    std::int64_t applicationId = ReadInteger("PRAGMA application_id");
    if (applicationId == 0) {
        TTransaction transaction(*this);
        applicationId = ReadInteger("PRAGMA application_id");
        if (applicationId == 0) {
            if (ReadInteger("SELECT count(*) FROM sqlite_master") != 0) {
                RaiseFileError(FFileName, "it is a database of another program");
            }
            // Made and brought up to date in one transaction: one write
            // to the disk instead of one for each step.
            Exec(SchemaVersion1);
            Exec(("PRAGMA application_id = " + std::to_string(ApplicationId)).c_str());
            Upgrade(*this, 1);
            applicationId = ApplicationId;
        }
        transaction.Commit();
    }
    if (applicationId != ApplicationId) {
        RaiseFileError(FFileName, "it is a database of another program");
    }
    std::int64_t version = ReadInteger("PRAGMA user_version");
    if (version >= 1 && version < SchemaVersion) {
        // Another process may be bringing it up to date at the same moment:
        // the version is read again once the file is ours to write.
        TTransaction transaction(*this);
        version = ReadInteger("PRAGMA user_version");
        if (version >= 1 && version < SchemaVersion) {
            Upgrade(*this, version);
            version = SchemaVersion;
        }
        transaction.Commit();
    }
    if (version > SchemaVersion) {
        RaiseFileError(FFileName, "it was written by a newer version of Keurvink");
    }
    if (version != SchemaVersion) {
        RaiseFileError(FFileName, "it was written by another version of Keurvink");
    }
    Exec("PRAGMA foreign_keys = ON");
}

bool TDatabase::StandsForFile()
{
    if (InTransaction()) {
        // Everything done while a transaction is open goes to its file.
        return true;
    }
    struct stat info{};
    if (::lstat(FFileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != FDevice ||
        info.st_ino != FInode) {
        return false;
    }
    try {
        // From the file's header, which SQLite reads again when another
        // process changed the file; the statements of the checks at open.
        return ReadInteger("PRAGMA application_id") == ApplicationId &&
               ReadInteger("PRAGMA user_version") == SchemaVersion;
    } catch (const EclCryptError&) {
        // A damaged file: a new connection says what is wrong with it.
        return false;
    }
}

void TDatabase::Raise(const std::string& AWhat) const
{
    const int rc = FHandle ? ::sqlite3_extended_errcode(FHandle.get()) : SQLITE_CANTOPEN;
    const std::string reason = FHandle ? ::sqlite3_errmsg(FHandle.get()) : "cannot open";
    const int primary = rc & 0xFF;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
        RaiseFileError(FFileName, "it is damaged or not a database (" + reason + ")");
    }
    RaiseCryptError(code::InternalError,
                    "The store file \"" + FFileName.string() + "\" could not be used (" + AWhat + ": " + reason + ")");
}

TStatement TDatabase::Prepare(const char* ASql)
{
    std::string sql(ASql);
    if (const auto idle = FIdle.find(sql); idle != FIdle.end()) {
        TStatementPtr statement = std::move(idle->second);
        FIdle.erase(idle);
        return TStatement(*this, std::move(sql), statement.release());
    }
    sqlite3_stmt* statement = nullptr;
    if (::sqlite3_prepare_v3(FHandle.get(), ASql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
        Raise("prepare");
    }
    return TStatement(*this, std::move(sql), statement);
}

void TDatabase::Recycle(std::string ASql, TStatementPtr AStatement) noexcept
{
    // Ends a read that was left unfinished, as finalizing would.
    ::sqlite3_reset(AStatement.get());
    ::sqlite3_clear_bindings(AStatement.get());
    try {
        FIdle.emplace(std::move(ASql), std::move(AStatement));
    } catch (...) {
        // Not kept: finalized when AStatement goes.
    }
}

void TDatabase::Exec(const char* ASql)
{
    if (::sqlite3_exec(FHandle.get(), ASql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        Raise("exec");
    }
}

std::int64_t TDatabase::LastInsertRowId() const
{
    return ::sqlite3_last_insert_rowid(FHandle.get());
}

int TDatabase::Changes() const
{
    return ::sqlite3_changes(FHandle.get());
}

bool TDatabase::InTransaction() const
{
    return ::sqlite3_get_autocommit(FHandle.get()) == 0;
}

TStatement& TStatement::Bind(int AIndex, std::int64_t AValue)
{
    ::sqlite3_bind_int64(FHandle.get(), AIndex, AValue);
    return *this;
}

TStatement& TStatement::Bind(int AIndex, const std::string& AValue)
{
    ::sqlite3_bind_text(FHandle.get(), AIndex, AValue.data(), static_cast<int>(AValue.size()), SQLITE_TRANSIENT);
    return *this;
}

TStatement& TStatement::Bind(int AIndex, TByteSpan AValue)
{
    // An empty blob must still be a blob, not NULL.
    static const std::uint8_t empty = 0;
    ::sqlite3_bind_blob(FHandle.get(), AIndex, AValue.empty() ? &empty : AValue.data(),
                        static_cast<int>(AValue.size()), SQLITE_TRANSIENT);
    return *this;
}

TStatement::~TStatement()
{
    if (FHandle) {
        FDatabase->Recycle(std::move(FSql), std::move(FHandle));
    }
}

void TStatement::Reset()
{
    ::sqlite3_reset(FHandle.get());
    ::sqlite3_clear_bindings(FHandle.get());
}

bool TStatement::Step()
{
    const int rc = ::sqlite3_step(FHandle.get());
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    FDatabase->Raise("step");
}

std::int64_t TStatement::ColumnInt(int AColumn) const
{
    return ::sqlite3_column_int64(FHandle.get(), AColumn);
}

std::string TStatement::ColumnText(int AColumn) const
{
    const auto* text = ::sqlite3_column_text(FHandle.get(), AColumn);
    const int length = ::sqlite3_column_bytes(FHandle.get(), AColumn);
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
}

TByteSpan TStatement::ColumnBlobView(int AColumn) const
{
    const auto* data = static_cast<const std::uint8_t*>(::sqlite3_column_blob(FHandle.get(), AColumn));
    const int length = ::sqlite3_column_bytes(FHandle.get(), AColumn);
    return data == nullptr ? TByteSpan() : TByteSpan(data, static_cast<std::size_t>(length));
}

TBytes TStatement::ColumnBlob(int AColumn) const
{
    const TByteSpan view = ColumnBlobView(AColumn);
    return TBytes(view.begin(), view.end());
}

// The statements that open and close transactions are prepared once and
// kept like the others: an import of thousands of certificates opens a
// savepoint for each.
TTransaction::TTransaction(TDatabase& ADatabase, TKind AKind) : FDatabase(ADatabase)
{
    if (FDatabase.InTransaction()) {
        FSavepoint = "step" + std::to_string(++FDatabase.FSavepoints);
        try {
            FDatabase.Prepare(("SAVEPOINT " + FSavepoint).c_str()).Run();
        } catch (...) {
            --FDatabase.FSavepoints;
            throw;
        }
    } else {
        FDatabase.Prepare(AKind == TKind::Write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED").Run();
    }
}

TTransaction::~TTransaction()
{
    if (FOpen) {
        try {
            if (FSavepoint.empty()) {
                FDatabase.Exec("ROLLBACK");
            } else {
                FDatabase.Exec(("ROLLBACK TO " + FSavepoint + "; RELEASE " + FSavepoint).c_str());
            }
        } catch (...) {
            // Nothing more can be done; SQLite rolls back on close as well.
        }
    }
    if (!FSavepoint.empty()) {
        --FDatabase.FSavepoints;
    }
}

void TTransaction::Commit()
{
    const std::string sql = FSavepoint.empty() ? std::string("COMMIT") : "RELEASE " + FSavepoint;
    FDatabase.Prepare(sql.c_str()).Run();
    FOpen = false;
}

TStoreTransaction::TStoreTransaction(TStoreLocation ALocation) : TStoreTransaction(TDatabase::ForLocation(ALocation)) {}

TStoreTransaction::TStoreTransaction(std::shared_ptr<TDatabase> ADatabase)
    : FDatabase(std::move(ADatabase)), FTransaction(std::make_unique<TTransaction>(*FDatabase))
{
}

TStoreTransaction TStoreTransaction::ForKeyset(std::uint32_t AAcquireFlags)
{
    return TStoreTransaction(TDatabase::ForKeyset(AAcquireFlags));
}

TStoreTransaction::~TStoreTransaction() = default;

void TStoreTransaction::Commit()
{
    FTransaction->Commit();
}

TStoreSnapshot::TStoreSnapshot(TStoreLocation ALocation)
    : FDatabase(TDatabase::ForLocation(ALocation)),
      FTransaction(std::make_unique<TTransaction>(*FDatabase, TTransaction::TKind::Read))
{
}

TStoreSnapshot::~TStoreSnapshot() = default;

}  // namespace keurvink::platform
