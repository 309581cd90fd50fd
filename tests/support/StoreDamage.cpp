/*
 * Shortens one stored certificate directly through SQLite, past the program's own store code, and
 * throws unless exactly one row was changed.
 */
#include "StoreDamage.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "keurvink/platform/DataFolder.h"

namespace keurvink::test {

void DamageStoredCertificate(TByteSpan ADer)
{
    const auto file = platform::LocationFolder(platform::TStoreLocation::CurrentUser) / "store.db";
    sqlite3* raw = nullptr;
    const int opened = ::sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // SQLite can hand out a handle even when opening fails, so it gets its owner before the check.
    const std::unique_ptr<sqlite3, decltype(&::sqlite3_close)> database(raw, ::sqlite3_close);
    sqlite3_stmt* rawStatement = nullptr;
    if (opened != SQLITE_OK || ::sqlite3_prepare_v2(raw, "UPDATE certificates SET der = substr(der, 1, 100) WHERE der = ?",
                                                    -1, &rawStatement, nullptr) != SQLITE_OK) {
        throw std::runtime_error("Cannot open the store file " + file.string());
    }
    // Declared after the database, so it is finalized first: sqlite3_close refuses to close while
    // a statement is open.
    const std::unique_ptr<sqlite3_stmt, decltype(&::sqlite3_finalize)> statement(rawStatement, ::sqlite3_finalize);
    ::sqlite3_bind_blob(rawStatement, 1, ADer.data(), static_cast<int>(ADer.size()), SQLITE_TRANSIENT);
    if (::sqlite3_step(rawStatement) != SQLITE_DONE || ::sqlite3_changes(raw) != 1) {
        throw std::runtime_error("The certificate is not in the store file " + file.string());
    }
}

}  // namespace keurvink::test
