#pragma once
// Where keurvink-cli writes its results: standard output, or a file the
// user names ("-" is standard output). A write that fails (a full disk, a
// reader that went away) is an error with exit code 2, never a silent loss,
// and it leaves no half-written file behind.
#include <filesystem>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "keurvink/Bytes.h"
#include "keurvink/Exception.h"
#include "keurvink/Streams.h"

namespace keurvink::cli {

// A write that failed: the Dutch message names the target and what to do.
class EUitvoerFout : public Exception {
public:
    using Exception::Exception;
};

// A stream buffer on a file descriptor that remembers the first failed
// write (its errno) and drops everything after it, so that a command can
// finish and the failure is reported once, at the end.
class TUitvoerBuffer : public std::streambuf {
public:
    explicit TUitvoerBuffer(int AFd);
    ~TUitvoerBuffer() override;
    TUitvoerBuffer(const TUitvoerBuffer&) = delete;
    TUitvoerBuffer& operator=(const TUitvoerBuffer&) = delete;

    // The errno of the first failed write; 0 while all went well.
    int Fout() const noexcept { return FErrno; }

protected:
    int_type overflow(int_type ACharacter) override;
    std::streamsize xsputn(const char* AData, std::streamsize ACount) override;
    int sync() override;

private:
    bool Schrijf(const char* AData, std::size_t ACount);
    bool Leeg();

    int FFd;
    // Not cleared when made: a page of it is touched only when output
    // reaches it, and most commands write far less than the whole buffer.
    std::unique_ptr<char[]> FBuffer;
    int FErrno = 0;
};

// Flushes AStream and raises EUitvoerFout (naming ANaam) when anything
// written to it failed.
void ControleerUitvoer(std::ostream& AStream, const std::string& ANaam);

// One result written to the file ANaam, or to AStandaard (the command's
// standard output) for "-". A regular file is written as a new file beside
// its target and renamed into place by Sluit, so that a failed write leaves
// neither half a file nor a changed old one; a device or a pipe is written
// directly. Without Sluit (an error on the way) the new file is removed.
// A secret result (AGeheim: decrypted content) gets a file only its owner
// can read.
class TUitvoer {
public:
    TUitvoer(const std::string& ANaam, std::ostream& AStandaard, bool AGeheim = false);
    ~TUitvoer();
    TUitvoer(const TUitvoer&) = delete;
    TUitvoer& operator=(const TUitvoer&) = delete;

    bool IsStandaarduitvoer() const noexcept { return FNaam == "-"; }
    std::ostream& Stream() noexcept { return *FStream; }
    void Schrijf(TByteSpan ABytes);
    // The stream's bytes from its start, in pieces.
    void Schrijf(TStream& ABron);
    // Raises EUitvoerFout when a write failed.
    void Sluit();

private:
    std::string FNaam;
    std::filesystem::path FDoel;       // the file that Sluit puts in place
    std::filesystem::path FTijdelijk;  // the new file until then; empty when written directly
    int FFd = -1;
    std::unique_ptr<TUitvoerBuffer> FBuffer;
    std::unique_ptr<std::ostream> FEigenStream;
    std::ostream* FStream = nullptr;
};

}  // namespace keurvink::cli
