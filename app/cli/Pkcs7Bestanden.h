#pragma once
// The files of "keurvink-cli pkcs7": what it reads (a file or standard
// input, within a size limit) and where its result goes (a file or
// standard output).
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <string>

#include "CliCommand.h"
#include "keurvink/Bytes.h"

namespace keurvink::cli {

// Larger input is refused: it is held in memory, several times over.
constexpr std::int64_t MaxInvoer = std::int64_t{512} << 20;

// Input held in memory. A file is read straight into a buffer that was not
// zeroed first: for a large file, touching every page once more costs as
// much as the reading.
class TInvoer {
public:
    explicit TInvoer(TBytes ABytes) : FBytes(std::move(ABytes)), FView(FBytes) {}
    TInvoer(std::unique_ptr<std::uint8_t[]> AData, std::size_t ASize)
        : FData(std::move(AData)), FView(FData.get(), ASize)
    {
    }
    TInvoer(TInvoer&& AOther) noexcept
        : FBytes(std::move(AOther.FBytes)), FData(std::move(AOther.FData)), FView(std::exchange(AOther.FView, {}))
    {
    }
    TInvoer& operator=(TInvoer&&) = delete;
    ~TInvoer();

    TByteSpan Bytes() const noexcept { return FView; }

private:
    TBytes FBytes;
    std::unique_ptr<std::uint8_t[]> FData;
    TByteSpan FView;
};

// The bytes of the file, or of standard input for "-". A file that cannot
// be read, or input larger than MaxInvoer, raises Exception in Dutch.
TInvoer LeesInvoer(const std::string& ANaam);

// A message as DER: armoured input ("-----BEGIN PKCS7-----" or "CMS") is
// decoded, anything else is taken as it is.
TInvoer LeesBericht(const std::string& ANaam);

// Writes the result to the file AUitvoer (created or emptied only now that
// the result is complete), or to standard output when it is absent or "-".
// A file for decrypted content (AGeheim) is created readable by its owner
// only. A failed write raises Exception in Dutch.
void SchrijfUitvoer(const std::optional<std::string>& AUitvoer, TByteSpan ABytes, TCliContext& AContext,
                    bool AGeheim = false);

}  // namespace keurvink::cli
