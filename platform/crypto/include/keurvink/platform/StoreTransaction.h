#pragma once
#include <cstdint>
#include <memory>

#include "keurvink/platform/DataFolder.h"

namespace keurvink::platform {

class TDatabase;
class TTransaction;

// Makes several changes to the certificate stores and key containers of one
// location one transaction: every change this process makes there while it
// is open becomes part of it, and none is kept unless Commit is called, not
// even when the process is killed. Other processes wait to write meanwhile,
// so keep it short and ask the user nothing while it is open.
class TStoreTransaction {
public:
    // Raises EclCryptError when the location's store file cannot be used.
    explicit TStoreTransaction(TStoreLocation ALocation);
    // The same for the key containers that TKeyProvider::Acquire flags
    // select (AcquireMachineKeyset, AcquireInMemoryKeyset).
    static TStoreTransaction ForKeyset(std::uint32_t AAcquireFlags);
    ~TStoreTransaction();
    TStoreTransaction(const TStoreTransaction&) = delete;
    TStoreTransaction& operator=(const TStoreTransaction&) = delete;

    void Commit();

private:
    explicit TStoreTransaction(std::shared_ptr<TDatabase> ADatabase);

    std::shared_ptr<TDatabase> FDatabase;
    std::unique_ptr<TTransaction> FTransaction;
};

// Reads the certificate stores and key containers of one location as they
// are at one moment: every read this process makes there while it is open
// sees the same content, and many small reads go faster, since the file is
// locked once instead of for each. Other processes read meanwhile but wait
// to write, so keep it short, ask the user nothing and change nothing while
// it is open.
class TStoreSnapshot {
public:
    // Raises EclCryptError when the location's store file cannot be used.
    explicit TStoreSnapshot(TStoreLocation ALocation);
    ~TStoreSnapshot();
    TStoreSnapshot(const TStoreSnapshot&) = delete;
    TStoreSnapshot& operator=(const TStoreSnapshot&) = delete;

private:
    std::shared_ptr<TDatabase> FDatabase;
    std::unique_ptr<TTransaction> FTransaction;
};

}  // namespace keurvink::platform
