/*
 * Reads the input of the pkcs7 subcommands into memory and writes their result. A file and
 * standard input end in the same TInvoer, within the same limit, and stream errors are turned into
 * Dutch messages that name the source. LeesBericht builds on LeesInvoer and unwraps PEM, so that
 * its callers see only the message bytes.
 */
#include "Pkcs7Bestanden.h"

#include "Uitvoer.h"

#include <ostream>

#include "keurvink/CryptData.h"
#include "keurvink/Exception.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/Pem.h"

namespace keurvink::cli {
namespace {

// Being noreturn, it lets LeesStandaardinvoer call it from a catch block without a return value
// after it. The shift turns bytes back into megabytes: 512 << 20 gives "512 MB".
[[noreturn]] void TeGroot(const std::string& ANaam)
{
    throw Exception((ANaam == "-" ? std::string("De standaardinvoer") : "Het bestand \"" + ANaam + "\"") +
                    " is groter dan " + std::to_string(MaxInvoer >> 20) + " MB.");
}

TBytes LeesStandaardinvoer()
{
    try {
        return ReadStandardInput(static_cast<std::size_t>(MaxInvoer));
    } catch (const EInputTooLarge&) {
        TeGroot("-");
    } catch (const EStreamError& error) {
        throw Exception("De standaardinvoer kan niet worden gelezen (" + error.Message() + ").");
    }
}

}  // namespace

TInvoer::~TInvoer()
{
    // What was read may be secret (content to encrypt, for one).
    SecureWipe(const_cast<std::uint8_t*>(FView.data()), FView.size());
}

TInvoer LeesInvoer(const std::string& ANaam)
{
    if (ANaam == "-") {
        return TInvoer(LeesStandaardinvoer());
    }
    try {
        TFileStream file(ANaam, TFileMode::fmOpenRead);
        const std::int64_t size = file.Size();
        if (size > MaxInvoer) {
            TeGroot(ANaam);
        }
        // One byte more than the file's size is asked for, to notice growth without a second look
        // at the size. For a file of 100 bytes, a read of 100 or less is complete; 101 means more
        // has been added, and the rest is fetched below.
        auto data = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size) + 1);
        const std::size_t read = file.Read(data.get(), static_cast<std::size_t>(size) + 1);
        if (read <= static_cast<std::size_t>(size)) {
            return TInvoer(std::move(data), read);
        }
        // The file grew while it was read: take it as it is now.
        TBytes bytes(data.get(), data.get() + read);
        const TBytes rest = file.ReadToEnd();
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        // The limit is tested again because the first test saw only the size before the file grew.
        if (static_cast<std::int64_t>(bytes.size()) > MaxInvoer) {
            TeGroot(ANaam);
        }
        return TInvoer(std::move(bytes));
    } catch (const EStreamError& error) {
        throw Exception("Het bestand \"" + ANaam + "\" kan niet worden gelezen (" + error.Message() + ").");
    }
}

TInvoer LeesBericht(const std::string& ANaam)
{
    TInvoer input = LeesInvoer(ANaam);
    if (!platform::IsPemText(input.Bytes())) {
        return input;
    }
    std::vector<TBytes> messages;
    try {
        messages = platform::ReadPemBlocks(input.Bytes(), platform::TPemKind::Message);
    } catch (const Exception& error) {
        throw Exception("De PEM-tekst van \"" + ANaam + "\" is onleesbaar (" + error.Message() + ").");
    }
    if (messages.empty()) {
        throw Exception("In de PEM-tekst van \"" + ANaam + "\" staat geen PKCS#7-bericht (geen regel \"-----BEGIN PKCS7-----\").");
    }
    // Only the first message block is used; further ones in the same text are ignored.
    return TInvoer(std::move(messages.front()));
}

void SchrijfUitvoer(const std::optional<std::string>& AUitvoer, TByteSpan ABytes, TCliContext& AContext,
                    bool AGeheim)
{
    TUitvoer uitvoer(AUitvoer.value_or("-"), AContext.Out, AGeheim);
    uitvoer.Schrijf(ABytes);
    uitvoer.Sluit();
}

}  // namespace keurvink::cli
