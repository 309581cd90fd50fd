/*
 * Decides which certificates count as PKIoverheid roots and gathers the service OIDs, from data
 * files installed with the program plus what the user or the site adds. Laad finds the data
 * folder, reads the fingerprint table and the OID table, loads the root certificates into a memory
 * store and last appends the OIDs from the settings. The fingerprint table has to come before the
 * built-in roots, because each of those is looked up in it. Damaged data or a malformed setting
 * ends loading with an exception, so no half-filled object is returned. Later lookups identify a
 * certificate by its SHA-256 fingerprint.
 */
#include "keurvink/program/PkiOverheid.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "keurvink/Exception.h"
#include "keurvink/Streams.h"
#include "keurvink/Strings.h"
#include "keurvink/platform/CertChain.h"
#include "keurvink/platform/CertProfile.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Pem.h"
#include "keurvink/platform/Settings.h"

namespace keurvink {
namespace {

constexpr const char* FingerprintTable = "fingerprints.tsv";
constexpr const char* PolicyTable = "dienst-oids.tsv";
constexpr const char* EigenWortelNaam = "pkioverheid-wortels.pem";
// The data files are small; anything larger is not ours.
constexpr std::size_t MaxGegevensBestand = 1024 * 1024;

// An unset and an empty variable both give the two standard folders. For "/a::b:/c" the parts are
// "/a", "", "b" and "/c", of which "/a" and "/c" are kept, in that order.
std::vector<std::filesystem::path> XdgDataDirs()
{
    const char* value = std::getenv("XDG_DATA_DIRS");
    const std::string folders = value != nullptr && *value != '\0' ? value : "/usr/local/share:/usr/share";
    std::vector<std::filesystem::path> found;
    std::size_t start = 0;
    while (start <= folders.size()) {
        // At the last part find gives npos, which min turns into the length; start then becomes
        // size + 1 and the loop ends.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        // Relative entries are ignored, as the base directory rules ask.
        if (const std::string folder = folders.substr(start, end - start); !folder.empty() && folder.front() == '/') {
            found.emplace_back(folder);
        }
        start = end + 1;
    }
    return found;
}

// The lines of a table file that carry data: neither empty nor a comment,
// split at tabs.
std::vector<std::vector<std::string>> TabelRegels(const std::filesystem::path& AFile)
{
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : SplitLines(ReadFileText(AFile))) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Adjacent tabs give an empty field, and what follows the last tab is added even when
        // empty, so a row has at least one field and a line with two tabs gives exactly three.
        for (std::size_t tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', start)) {
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        fields.push_back(line.substr(start));
        rows.push_back(std::move(fields));
    }
    return rows;
}

// Accepts exactly 64 hex digits in either case, which make 32 bytes; another length or character
// gives nullopt. The length check also keeps AText[i + 1] within the text.
std::optional<TBytes> Sha256UitHex(const std::string& AText)
{
    if (AText.size() != 64) {
        return std::nullopt;
    }
    TBytes bytes;
    for (std::size_t i = 0; i < AText.size(); i += 2) {
        const auto nibble = [](char c) -> int {
            if (AsciiIsDigit(c)) {
                return c - '0';
            }
            const char lower = AsciiToLower(c);
            return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
        };
        const int high = nibble(AText[i]);
        const int low = nibble(AText[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For "a7" this is 10 * 16 + 7 = 167.
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

// digit tells whether the current arc has a digit yet, so a dot is accepted only after one. "2.16"
// passes with arcs at 1; "2" fails for lack of a dot, and "2..16", ".2" and "2." fail on an empty
// arc.
bool IsOid(const std::string& AText)
{
    // Arcs of digits separated by single dots, at least two of them.
    bool digit = false;
    int arcs = 0;
    for (const char c : AText) {
        if (AsciiIsDigit(c)) {
            digit = true;
        } else if (c == '.' && digit) {
            digit = false;
            ++arcs;
        } else {
            return false;
        }
    }
    return digit && arcs >= 1;
}

// Being noreturn, it lets Laad use a checked value right after the call without a further test.
[[noreturn]] void Beschadigd(const std::filesystem::path& AFile, const std::string& AReden)
{
    throw Exception("De PKIoverheid-gegevens van Keurvink in " + AFile.string() + " zijn beschadigd (" + AReden +
                    "). Installeer Keurvink opnieuw.");
}

// A file may hold several certificates; each block becomes its own context. Read and decode errors
// pass to the caller, which adds the file name for the user's or site's own files.
std::vector<platform::PCertContext> CertificatenUit(const std::filesystem::path& AFile)
{
    std::vector<platform::PCertContext> found;
    const TBytes text = ReadFileBytes(AFile, MaxGegevensBestand);
    for (const TBytes& der : platform::ReadPemBlocks(text, platform::TPemKind::Certificate)) {
        found.push_back(platform::CreateCertificateContext(der));
    }
    return found;
}

}  // namespace

// Tries the folder beside the program first, so /opt/k/bin/keurvink finds
// /opt/k/share/keurvink/pkioverheid before anything under XDG_DATA_DIRS. A candidate counts only
// if it holds the fingerprint table as a regular file; the first that does wins, and nothing is
// merged from the others.
std::filesystem::path PkiOverheidGegevensMap()
{
    std::vector<std::filesystem::path> candidates;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        candidates.push_back(self.parent_path().parent_path() / "share" / "keurvink" / "pkioverheid");
    }
    for (const auto& folder : XdgDataDirs()) {
        candidates.push_back(folder / "keurvink" / "pkioverheid");
    }
    for (const auto& candidate : candidates) {
        if (std::filesystem::is_regular_file(candidate / FingerprintTable, error)) {
            return candidate;
        }
    }
    throw Exception("De PKIoverheid-gegevens van Keurvink ontbreken: geen map share/keurvink/pkioverheid naast het "
                    "programma of onder $XDG_DATA_DIRS. Installeer Keurvink opnieuw.");
}

// Lists the files with additional roots that exist, the user's folder first and then the folder of
// each site settings file. An empty list is a normal result, and a path that cannot be examined is
// passed over like an absent one.
std::vector<std::filesystem::path> EigenWortelBestanden()
{
    std::vector<std::filesystem::path> folders{platform::ConfigHome() / "keurvink"};
    for (const auto& site : platform::TSettings::SiteFileNames()) {
        folders.push_back(site.parent_path());
    }
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& folder : folders) {
        if (std::filesystem::exists(folder / EigenWortelNaam, error)) {
            files.push_back(folder / EigenWortelNaam);
        }
    }
    return files;
}

TPkiOverheid TPkiOverheid::Laad()
{
    TPkiOverheid result;
    result.FWortels = platform::OpenMemoryStore();
    const std::filesystem::path folder = PkiOverheidGegevensMap();

    for (const auto& row : TabelRegels(folder / FingerprintTable)) {
        // A row of another width gives nullopt without touching row[2], so the one test below
        // covers both a wrong column count and a bad hash.
        const auto sha256 = row.size() == 3 ? Sha256UitHex(row[2]) : std::nullopt;
        if (!sha256) {
            Beschadigd(folder / FingerprintTable, "een regel is geen generatie, naam en SHA-256");
        }
        result.FBekend.push_back({row[0], row[1], *sha256});
    }
    for (const auto& row : TabelRegels(folder / PolicyTable)) {
        // Only the first column is checked and kept; further columns are free text to this code.
        if (row.empty() || !IsOid(row[0])) {
            Beschadigd(folder / PolicyTable, "een regel begint niet met een OID");
        }
        result.FDienstOids.push_back(row[0]);
    }

    // Every .pem file of the folder is a built-in root, but only when it is
    // one of the genuine roots the table names: a file slipped in beside
    // them must not become a trust anchor.
    std::vector<std::filesystem::path> pemFiles;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".pem") {
            pemFiles.push_back(entry.path());
        }
    }
    // directory_iterator promises no order; sorting keeps the order of the roots, and which bad
    // file is reported first, the same on each run.
    std::sort(pemFiles.begin(), pemFiles.end());
    for (const auto& file : pemFiles) {
        for (const auto& root : CertificatenUit(file)) {
            // One certificate missing from the table stops the whole load; it is not merely
            // skipped.
            if (result.BekendeCa(*root) == nullptr) {
                Beschadigd(file, "de root staat niet in " + std::string(FingerprintTable));
            }
            // Each root goes into both the list and the store, so that IsPkiOverheidWortel agrees
            // with what FWortels holds. A root met twice repeats its fingerprint in the list,
            // which changes no lookup.
            result.FEigenWortels.push_back(platform::Sha256Fingerprint(*root));
            result.FWortels->Add(*root, platform::TAddDisposition::UseExisting);
        }
    }

    // These roots are not looked up in the fingerprint table, so a root that the table lacks can
    // be added here. They share FEigenWortels with the built-in ones and are treated alike from
    // then on.
    for (const auto& file : EigenWortelBestanden()) {
        try {
            for (const auto& root : CertificatenUit(file)) {
                result.FEigenWortels.push_back(platform::Sha256Fingerprint(*root));
                result.FWortels->Add(*root, platform::TAddDisposition::UseExisting);
            }
        } catch (const std::exception& error) {
            // Unlike the installed data, this file is not restored by a new installation, so the
            // message names it and asks to repair or remove it.
            throw Exception("Het bestand met eigen PKIoverheid-roots " + file.string() +
                            " kan niet worden gelezen: herstel of verwijder het. (" + error.what() + ")");
        }
    }

    // The setting adds to the OIDs of the table and replaces none of them.
    if (const auto extra = platform::TSettings::Load().Get("PKIoverheidDienstOids")) {
        std::size_t start = 0;
        while (start <= extra->size()) {
            const std::size_t end = std::min(extra->find(',', start), extra->size());
            std::string oid = extra->substr(start, end - start);
            // For a part of only spaces find_first_not_of gives npos and the erase empties it; on
            // the next line npos + 1 is 0, which is valid on an empty string. Such parts, as after
            // a trailing comma, are then skipped.
            oid.erase(0, oid.find_first_not_of(' '));
            oid.erase(oid.find_last_not_of(' ') + 1);
            if (!oid.empty()) {
                if (!IsOid(oid)) {
                    throw Exception("De instelling PKIoverheidDienstOids bevat \"" + oid +
                                    "\", wat geen OID is. Zet er OID's in, gescheiden door komma's, zoals "
                                    "2.16.528.1.1003.1.2.8.6.");
                }
                result.FDienstOids.push_back(oid);
            }
            start = end + 1;
        }
    }
    return result;
}

// The list is tried first, so an added root counts even when it is absent from the table.
bool TPkiOverheid::IsPkiOverheidWortel(const platform::TCertContext& ACertificate) const
{
    const TBytes fingerprint = platform::Sha256Fingerprint(ACertificate);
    if (std::find(FEigenWortels.begin(), FEigenWortels.end(), fingerprint) != FEigenWortels.end()) {
        return true;
    }
    // The table holds intermediate CAs too; only one issued by itself is a root.
    return BekendeCa(ACertificate) != nullptr && platform::IsSelfSignedCertificate(ACertificate);
}

// Returns a pointer into FBekend, or nullptr for an unknown certificate. The pointer is valid only
// while this object lives and FBekend is unchanged.
const TBekendeCa* TPkiOverheid::BekendeCa(const platform::TCertContext& ACertificate) const
{
    const TBytes fingerprint = platform::Sha256Fingerprint(ACertificate);
    const auto found =
        std::find_if(FBekend.begin(), FBekend.end(), [&](const TBekendeCa& AKnown) { return AKnown.Sha256 == fingerprint; });
    return found != FBekend.end() ? &*found : nullptr;
}

}  // namespace keurvink
