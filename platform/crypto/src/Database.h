#pragma once
// The SQLite file that holds the certificate stores and key containers of
// one location. Every write runs in an immediate transaction, so two
// processes writing at once wait for each other instead of losing data, and a
// crash leaves either the old or the new content. A write made while a
// transaction is open becomes part of it, so that a change made of several
// steps (an import with its key containers) is kept whole or not at all.
#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "keurvink/Bytes.h"
#include "keurvink/CFree.h"
#include "keurvink/platform/DataFolder.h"

namespace keurvink::platform {

class TStatement;

class TDatabase {
public:
    // The open database of a location, shared within the process and kept
    // open for its life: opening one (the file's checks, its schema, the
    // statements) costs more than most of what is done with it. It serves
    // as long as it stands for the file at the location's path: a file put
    // in its place (a backup brought back) or changed by another version is
    // opened anew, with all the checks. Creates folder and file on first
    // use; refuses a damaged file or one of another program without writing
    // to it. Raises EclCryptError.
    static std::shared_ptr<TDatabase> ForLocation(TStoreLocation ALocation);
    // The key containers that belong to this process alone
    // (AcquireInMemoryKeyset): a database in memory that never reaches the
    // disk and ends with the process. Freed pages are overwritten, so a
    // removed key does not linger in the process's memory either.
    static std::shared_ptr<TDatabase> InMemory();
    // The database of the key containers that Acquire flags select: this
    // process's (AcquireInMemoryKeyset), the local machine's
    // (AcquireMachineKeyset) or the current user's.
    static std::shared_ptr<TDatabase> ForKeyset(std::uint32_t AAcquireFlags);

    explicit TDatabase(const std::filesystem::path& AFileName);
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    // A statement of this text. Each connection prepares a text once and
    // keeps the statement for its next use: a store goes through thousands
    // of certificates with the same few statements.
    TStatement Prepare(const char* ASql);
    void Exec(const char* ASql);
    std::int64_t LastInsertRowId() const;
    int Changes() const;
    bool InTransaction() const;
    const std::filesystem::path& FileName() const noexcept { return FFileName; }

    [[noreturn]] void Raise(const std::string& AWhat) const;

private:
    friend class TTransaction;
    friend class TStatement;
    using TStatementPtr = std::unique_ptr<sqlite3_stmt, CFree<&::sqlite3_finalize>>;
    struct TInMemory {};

    explicit TDatabase(TInMemory);
    void CheckAndInitialize();
    // Whether this connection still reads the file at its path, as ours and
    // of this version.
    bool StandsForFile();
    // Takes back a statement that is done with, ready for its next use.
    void Recycle(std::string ASql, TStatementPtr AStatement) noexcept;
    // The first column of the first row of a query, or 0 without a row.
    std::int64_t ReadInteger(const char* ASql);

    std::filesystem::path FFileName;
    // The file that was checked and opened.
    dev_t FDevice = 0;
    ino_t FInode = 0;
    std::unique_ptr<sqlite3, CFree<&::sqlite3_close_v2>> FHandle;
    // After FHandle, so that they are finalized before it closes.
    std::unordered_multimap<std::string, TStatementPtr> FIdle;
    int FSavepoints = 0;  // nesting depth of the open transaction
};

// A prepared statement; parameters are numbered from 1.
class TStatement {
public:
    TStatement(TDatabase& ADatabase, std::string ASql, sqlite3_stmt* AStatement)
        : FDatabase(&ADatabase), FSql(std::move(ASql)), FHandle(AStatement)
    {
    }
    // Gives the statement back to its connection.
    ~TStatement();
    TStatement(TStatement&&) noexcept = default;
    TStatement& operator=(TStatement&&) = delete;

    TStatement& Bind(int AIndex, std::int64_t AValue);
    TStatement& Bind(int AIndex, const std::string& AValue);
    TStatement& Bind(int AIndex, TByteSpan AValue);
    // True while a row is available.
    bool Step();
    void Run() { while (Step()) {} }
    // Ready to run again, with new parameters.
    void Reset();
    std::int64_t ColumnInt(int AColumn) const;
    std::string ColumnText(int AColumn) const;
    TBytes ColumnBlob(int AColumn) const;
    TByteSpan ColumnBlobView(int AColumn) const;

private:
    TDatabase* FDatabase;  // borrowed: the connection outlives its statements
    std::string FSql;
    TDatabase::TStatementPtr FHandle;
};

// BEGIN IMMEDIATE ... COMMIT, or inside an open transaction a savepoint of
// it; rolled back when left without Commit.
class TTransaction {
public:
    // A read transaction takes no lock until its first read and then keeps
    // the file from changing until it ends; nothing may be written in it.
    enum class TKind { Write, Read };
    explicit TTransaction(TDatabase& ADatabase, TKind AKind = TKind::Write);
    ~TTransaction();
    TTransaction(const TTransaction&) = delete;
    TTransaction& operator=(const TTransaction&) = delete;
    void Commit();

private:
    TDatabase& FDatabase;
    std::string FSavepoint;  // empty for the outermost transaction
    bool FOpen = true;
};

}  // namespace keurvink::platform
