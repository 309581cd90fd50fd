#include "Pkcs7Bestanden.h"

#include <iostream>
#include <ostream>

#include "keurvink/Exception.h"
#include "keurvink/Streams.h"
#include "keurvink/cert/clArmour.h"

namespace keurvink::cli {
namespace {

[[noreturn]] void TeGroot(const std::string& ANaam)
{
    throw Exception((ANaam == "-" ? std::string("De standaardinvoer") : "Het bestand \"" + ANaam + "\"") +
                    " is groter dan " + std::to_string(MaxInvoer >> 20) + " MB.");
}

TBytes LeesStandaardinvoer()
{
    TBytes bytes;
    char piece[1 << 16];
    while (std::cin.read(piece, sizeof piece) || std::cin.gcount() > 0) {
        bytes.insert(bytes.end(), piece, piece + std::cin.gcount());
        if (static_cast<std::int64_t>(bytes.size()) > MaxInvoer) {
            TeGroot("-");
        }
    }
    if (std::cin.bad()) {
        throw Exception("De standaardinvoer kan niet worden gelezen.");
    }
    return bytes;
}

}  // namespace

TBytes LeesInvoer(const std::string& ANaam)
{
    if (ANaam == "-") {
        return LeesStandaardinvoer();
    }
    try {
        TFileStream file(ANaam, TFileMode::fmOpenRead);
        if (file.Size() > MaxInvoer) {
            TeGroot(ANaam);
        }
        return file.ReadToEnd();
    } catch (const EStreamError& error) {
        throw Exception("Het bestand \"" + ANaam + "\" kan niet worden gelezen (" + error.Message() + ").");
    }
}

TBytes LeesBericht(const std::string& ANaam)
{
    TBytes bytes = LeesInvoer(ANaam);
    // DER starts with a SEQUENCE tag; only text can be armoured.
    if (!bytes.empty() && bytes.front() == '-') {
        TMemoryStream text(std::move(bytes));
        try {
            return ReadArmouredOrDer(text, MessageArmour);
        } catch (const Exception& error) {
            throw Exception("De PEM-tekst van \"" + ANaam + "\" is onleesbaar (" + error.Message() + ").");
        }
    }
    return bytes;
}

void SchrijfUitvoer(const std::optional<std::string>& AUitvoer, TByteSpan ABytes, TCliContext& AContext,
                    bool AGeheim)
{
    if (!AUitvoer || *AUitvoer == "-") {
        AContext.Out.write(reinterpret_cast<const char*>(ABytes.data()), static_cast<std::streamsize>(ABytes.size()));
        AContext.Out.flush();
        if (!AContext.Out) {
            throw Exception("Het resultaat kan niet naar de standaarduitvoer worden geschreven.");
        }
        return;
    }
    try {
        TFileOptions options;
        if (AGeheim) {
            options.Permissions = 0600;
        }
        TFileStream file(*AUitvoer, TFileMode::fmCreate, options);
        file.WriteBytes(ABytes);
    } catch (const EStreamError& error) {
        throw Exception("Het bestand \"" + *AUitvoer + "\" kan niet worden geschreven (" + error.Message() + ").");
    }
}

}  // namespace keurvink::cli
