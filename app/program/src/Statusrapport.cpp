/*
 * Builds the status report as a list of byte pieces and writes them one after another to a file in
 * the temporary folder. Text is converted to the ANSI code page, and each piece is held to
 * MaxStukBytes. Every piece but the first begins with CR LF instead of ending in it, so the report
 * does not close with a line break of its own.
 */
#include "keurvink/program/Statusrapport.h"

#include "keurvink/Streams.h"
#include "keurvink/Unicode.h"
#include "keurvink/platform/CodePage.h"
#include "keurvink/program/FileUtils.h"

namespace keurvink {
namespace {

void Begrens(TBytes& ABytes)
{
    if (ABytes.size() > MaxStukBytes) {
        ABytes.resize(MaxStukBytes);
    }
}

// The text cut to 255 characters, in the ANSI code page, cut to 255 bytes.
TBytes AnsiStuk(const std::string& AText)
{
    std::u16string text = Utf8ToUtf16(AText);
    if (text.size() > MaxStukBytes) {
        text.resize(MaxStukBytes);
    }
    TBytes bytes = platform::TextToAnsi(text);
    Begrens(bytes);
    return bytes;
}

// CR LF and the text, 255 bytes in all.
TBytes RegelStuk(const std::string& AText)
{
    // The line break counts towards the limit, so at most 253 bytes of the text remain.
    TBytes piece{'\r', '\n'};
    const TBytes text = AnsiStuk(AText);
    piece.insert(piece.end(), text.begin(), text.end());
    Begrens(piece);
    return piece;
}

// The 64-bit suffix is added after the first cut and then cut again: when the text already fills
// 255 bytes, nothing of it is left.
TBytes VersieStuk(const platform::TSystemInfo& ASysteem)
{
    TBytes piece =
        AnsiStuk(" Versie " KEURVINK_VERSION " op " + ASysteem.ProductText + " / " + ASysteem.ServicePackText);
    if (ASysteem.Is64Bit) {
        const TBytes suffix = BytesOf(" / 64 bit");
        piece.insert(piece.end(), suffix.begin(), suffix.end());
        Begrens(piece);
    }
    return piece;
}

}  // namespace

std::vector<TBytes> StatusrapportStukken(const TStatusrapport& ARapport)
{
    std::vector<TBytes> pieces{VersieStuk(ARapport.Systeem)};
    for (const std::string& line : ARapport.Zoekresultaat) {
        pieces.push_back(RegelStuk(line));
    }
    pieces.push_back(RegelStuk(ARapport.Testresultaat));
    pieces.push_back(RegelStuk(ARapport.UitgegevenAan));
    pieces.push_back(RegelStuk(ARapport.UitgegevenDoor));
    pieces.push_back(RegelStuk(FormatDateTime("dd-mm-yyyy", ARapport.GeldigTot)));
    for (const TKeurresultaat& result : ARapport.Keuring) {
        pieces.push_back(RegelStuk(std::string("Keuring ") + Naam(result.Punt) + ": " + Naam(result.Oordeel) + " - " +
                                   result.Toelichting));
    }
    return pieces;
}

// APad is set only after the last piece is written, so it keeps its old value when creating or
// writing the file throws.
void SchrijfStatusrapport(const TStatusrapport& ARapport, std::string& APad)
{
    std::string folder;
    GetTempDir(folder);
    const std::string pad = folder + "/" + StatusrapportBestandsnaam;
    // The folder is the user's own; a link put in the file's place is
    // refused rather than followed.
    TFileStream file(pad, TFileMode::fmCreate, {.Permissions = 0600, .FollowLinks = false});
    for (const TBytes& piece : StatusrapportStukken(ARapport)) {
        file.WriteBytes(piece);
    }
    APad = pad;
}

// nn is the minutes, since mm is the month: 5 March 2024 at 14:07:09 gives
// PKIstatus-20240305-140709.txt.
std::string StatusrapportNaam(TDateTime AMoment)
{
    return "PKIstatus-" + FormatDateTime("yyyymmdd-hhnnss", AMoment) + ".txt";
}

}  // namespace keurvink
