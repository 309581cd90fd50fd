/*
 * Keeps certificate revocation lists as files in a "crl" folder for each store location, and
 * reads, lists, imports and removes them. Content in DER or PEM is split into single encodings and
 * parsed, and each list gets a kind that tells which lists can replace each other. Decide compares
 * a new list with those of its kind on disk and settles the outcome; the planning call stops
 * there, while the import also writes and deletes files. Imports and removals hold a lock on the
 * folder while they change it, and readers work without one.
 */
#include "keurvink/platform/RevocationLists.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "CrlSupport.h"
#include "keurvink/PrivateFile.h"
#include "keurvink/Streams.h"
#include "keurvink/platform/CertInfo.h"
#include "keurvink/platform/CryptErrors.h"
#include "keurvink/platform/Pem.h"

namespace keurvink::platform {
namespace {

using AuthorityKeyIdPtr = std::unique_ptr<AUTHORITY_KEYID, CFree<&::AUTHORITY_KEYID_free>>;
using Asn1IntegerPtr = std::unique_ptr<ASN1_INTEGER, CFree<&::ASN1_INTEGER_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, CFree<&::BN_free>>;

std::filesystem::path CrlFolder(TStoreLocation ALocation)
{
    return LocationFolder(ALocation) / "crl";
}

[[noreturn]] void RaiseUnreadable(const std::string& AWhat)
{
    const std::string reason = OpenSslErrorText();
    RaiseCryptError(code::Asn1Corrupt, ErrorText(code::Asn1Corrupt) + " (" + AWhat +
                                           (reason.empty() ? std::string() : ": " + reason) + ")");
}

// Null when the extension is absent, occurs twice or does not decode; callers treat all of these
// as a list without a number.
Asn1IntegerPtr CrlNumberOf(const X509_CRL* ACrl)
{
    return Asn1IntegerPtr(static_cast<ASN1_INTEGER*>(::X509_CRL_get_ext_d2i(ACrl, NID_crl_number, nullptr, nullptr)));
}

// Gives the number in hexadecimal, so 255 becomes "FF". It goes through a big number because a CRL
// number may be longer than any built-in integer.
std::optional<std::string> NumberText(const ASN1_INTEGER* ANumber)
{
    if (ANumber == nullptr) {
        return std::nullopt;
    }
    const BignumPtr number(::ASN1_INTEGER_to_BN(ANumber, nullptr));
    char* hex = number ? ::BN_bn2hex(number.get()) : nullptr;
    if (hex == nullptr) {
        return std::nullopt;
    }
    // OpenSSL allocated the text, so it is released with OpenSSL's free after the copy is made.
    const std::unique_ptr<char, TOpenSslFree> owned(hex);
    return std::string(hex);
}

// Describes a list for display. The date of issue is required and its absence raises; the next
// update and the number may be missing. FileName is left for the caller, since a parsed list does
// not know its file.
TCrlInfo InfoOf(const X509_CRL* ACrl)
{
    TCrlInfo info;
    const TBytes issuer = NameDer(::X509_CRL_get_issuer(ACrl));
    info.Issuer = SimpleDisplayName(issuer);
    info.IssuerName = NameToString(issuer, NameStrX500);
    const std::optional<std::int64_t> thisUpdate = UnixMsOf(::X509_CRL_get0_lastUpdate(ACrl));
    if (!thisUpdate) {
        RaiseUnreadable("a revocation list without a readable date of issue");
    }
    info.ThisUpdateUnixMs = *thisUpdate;
    info.NextUpdateUnixMs = UnixMsOf(::X509_CRL_get0_nextUpdate(ACrl));
    const STACK_OF(X509_REVOKED)* revoked = ::X509_CRL_get_REVOKED(const_cast<X509_CRL*>(ACrl));
    // OpenSSL gives null instead of an empty stack for a list that revokes nothing, which counts
    // as 0.
    info.RevokedCount = revoked != nullptr ? static_cast<std::size_t>(sk_X509_REVOKED_num(revoked)) : 0;
    info.Number = NumberText(CrlNumberOf(ACrl).get());
    ::ERR_clear_error();
    return info;
}

// The DER encodings one after another that fill the bytes, split by their
// headers (each is parsed once, later); none when the bytes are not so made.
std::vector<TBytes> DerPieces(TByteSpan AContent)
{
    std::vector<TBytes> pieces;
    const unsigned char* in = AContent.data();
    const unsigned char* const end = AContent.data() + AContent.size();
    // Each turn takes one encoding, and the loop ends exactly at the end of the bytes. One bad
    // header drops all pieces found before it, and empty content gives no pieces.
    while (in < end) {
        // The call below moves the pointer past the header, so the start is kept to include the
        // header in the piece. A header of 4 bytes with a length of 256 gives a piece of 260
        // bytes.
        const unsigned char* start = in;
        long length = 0;
        int tag = 0;
        int objectClass = 0;
        // The result has 0x80 set on an error, 0x20 for a constructed value and 0x01 added for an
        // indefinite length. Comparing with exactly 0x20 thus also refuses 0x21, and the tag must
        // be a plain SEQUENCE.
        const int form = ::ASN1_get_object(&in, &length, &tag, &objectClass, static_cast<long>(end - in));
        // Definite lengths only, as DER has them.
        if ((form & 0x80) != 0 || form != V_ASN1_CONSTRUCTED || tag != V_ASN1_SEQUENCE ||
            objectClass != V_ASN1_UNIVERSAL || length > end - in) {
            ::ERR_clear_error();
            return {};
        }
        in += length;
        pieces.emplace_back(start, in);
    }
    return pieces;
}

// The encodings of the lists of DER bytes or PEM text, not parsed yet.
std::vector<TBytes> ListEncodings(TByteSpan AContent)
{
    return IsPemText(AContent) ? ReadPemBlocks(AContent, TPemKind::RevocationList) : DerPieces(AContent);
}

// Which lists stand for each other: the issuer's name, the key it signs
// with and the part of its certificates the list covers.
TBytes KindOf(const X509_CRL* ACrl)
{
    TBytes kind = NameDer(::X509_CRL_get_issuer(ACrl));
    kind.push_back(0);
    const AuthorityKeyIdPtr authority(
        static_cast<AUTHORITY_KEYID*>(::X509_CRL_get_ext_d2i(ACrl, NID_authority_key_identifier, nullptr, nullptr)));
    // The key identifier is optional within the extension, so its presence is tested apart from
    // that of the extension.
    if (authority && authority->keyid != nullptr) {
        const unsigned char* id = ::ASN1_STRING_get0_data(authority->keyid);
        kind.insert(kind.end(), id, id + ::ASN1_STRING_length(authority->keyid));
    }
    kind.push_back(0);
    // The extension is compared in its raw encoding, without decoding it: lists whose scope is
    // encoded differently count as different kinds.
    if (const int at = ::X509_CRL_get_ext_by_NID(ACrl, NID_issuing_distribution_point, -1); at >= 0) {
        const ASN1_OCTET_STRING* scope = ::X509_EXTENSION_get_data(::X509_CRL_get_ext(ACrl, at));
        const unsigned char* data = ::ASN1_STRING_get0_data(scope);
        kind.insert(kind.end(), data, data + ::ASN1_STRING_length(scope));
    }
    ::ERR_clear_error();
    return kind;
}

// The file a list of that kind is stored in.
std::string FileNameOf(const TBytes& AKind)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    ::SHA256(AKind.data(), AKind.size(), digest);
    // Half of the 32 digest bytes is used. The name depends on the kind alone, so a newer list
    // takes the place of an older one that was stored under this name.
    std::string name = HexOf(TByteSpan(digest, 16));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name + ".crl";
}

// Whether list A is newer than list B: the higher CRL number where both
// have one, else the later date of issue.
int CompareAge(const X509_CRL* A, const X509_CRL* B)
{
    const Asn1IntegerPtr numberA = CrlNumberOf(A);
    const Asn1IntegerPtr numberB = CrlNumberOf(B);
    ::ERR_clear_error();
    // Both numbers are needed: if list A has number 12 and list B has none, the dates decide.
    if (numberA && numberB) {
        return ::ASN1_INTEGER_cmp(numberA.get(), numberB.get());
    }
    int days = 0;
    int seconds = 0;
    // The difference runs from B to A, so it is positive when A is later. With B issued on the 1st
    // at noon and A on the 3rd at 18:00 it is 2 days and 21600 seconds, which gives 1. Dates that
    // cannot be compared give 0, as if equal.
    if (::ASN1_TIME_diff(&days, &seconds, ::X509_CRL_get0_lastUpdate(B), ::X509_CRL_get0_lastUpdate(A)) != 1) {
        return 0;
    }
    return days > 0 || seconds > 0 ? 1 : (days < 0 || seconds < 0 ? -1 : 0);
}

// A list parsed, with its kind.
struct TParsed {
    CrlPtr Crl;
    TBytes Der;
    TBytes Kind;
};

// The strict way to parse, for lists a caller wants to import: one that does not decode raises
// here, while ListsOfFile passes over it.
TParsed Parse(const TBytes& ADer)
{
    CrlPtr crl = ParseDerCrl(ADer);
    if (!crl) {
        RaiseUnreadable("a revocation list that does not decode");
    }
    TBytes kind = KindOf(crl.get());
    return {std::move(crl), ADer, std::move(kind)};
}

// One file of the folder: its name and the lists it holds.
struct TStoredFile {
    std::string Name;
    std::vector<TParsed> Lists;
};

// The lists of a file; an unreadable file, or one that holds no list,
// holds none at hand.
std::vector<TParsed> ListsOfFile(const std::filesystem::path& AFile)
{
    std::vector<TParsed> lists;
    try {
        for (const TBytes& der : ListEncodings(ReadFileBytes(AFile, MaxCrlFileSize))) {
            // A list that does not decode is passed over and the others in the file still count.
            // An exception while reading or splitting, by contrast, makes the whole file count as
            // empty.
            if (CrlPtr crl = ParseDerCrl(der)) {
                lists.push_back({std::move(crl), der, {}});
                lists.back().Kind = KindOf(lists.back().Crl.get());
            }
        }
    } catch (const Exception&) {
        return {};
    }
    return lists;
}

// Reads the whole folder anew on every call. A folder that does not exist gives no files and no
// error, since nothing may have been imported yet.
std::vector<TStoredFile> StoredFiles(TStoreLocation ALocation)
{
    std::vector<TStoredFile> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(CrlFolder(ALocation), error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || !entry.is_regular_file(error)) {
            continue;  // the lock, a file being written
        }
        TStoredFile file{name, ListsOfFile(entry.path())};
        if (!file.Lists.empty()) {
            files.push_back(std::move(file));
        }
    }
    // Directory order is arbitrary; sorting keeps listings and the choices in Decide the same from
    // run to run.
    std::sort(files.begin(), files.end(), [](const auto& A, const auto& B) { return A.Name < B.Name; });
    ::ERR_clear_error();
    return files;
}

// Holds the folder's lock: imports and removals of several processes take
// turns, so that none removes a list another just stored. Readers need no
// lock: a file is renamed into place whole.
class TFolderLock {
public:
    // Waits until no other holder is left. The lock file is made when needed and never removed
    // here; a symbolic link in its place is refused, and a program started meanwhile does not
    // inherit the handle.
    explicit TFolderLock(const std::filesystem::path& AFolder)
        : FHandle(::open((AFolder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (FHandle < 0 || ::flock(FHandle, LOCK_EX) != 0) {
            // Saved at once, because close may change errno. The handle must be closed here since
            // the destructor does not run when a constructor throws.
            const int error = errno;
            if (FHandle >= 0) {
                ::close(FHandle);
            }
            RaiseCryptError(code::AccessDenied, "Cannot lock the folder \"" + AFolder.string() + "\": " +
                                                    std::strerror(error));
        }
    }
    // Closing the handle also gives up the lock.
    ~TFolderLock() { ::close(FHandle); }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

private:
    int FHandle;
};

// What storing a list does to the folder: the outcome, the file it goes
// to, and the files that then hold nothing but older lists of its kind.
struct TDecision {
    TCrlImportResult Result;
    std::vector<std::string> Superseded;
};

// Settles what becomes of AList and updates AFiles as if it had been stored, without touching the
// disk. Later lists of the same batch are thus compared with it too: with numbers 6 and then 5 of
// one kind, the second comes out as Older.
TDecision Decide(std::vector<TStoredFile>& AFiles, const TParsed& AList)
{
    TDecision decision;
    decision.Result.Info = InfoOf(AList.Crl.get());
    decision.Result.Info.FileName = FileNameOf(AList.Kind);
    bool replaces = false;
    for (const TStoredFile& file : AFiles) {
        for (const TParsed& stored : file.Lists) {
            if (stored.Kind != AList.Kind) {
                continue;
            }
            const int age = CompareAge(AList.Crl.get(), stored.Crl.get());
            // One stored list that is as new or newer settles it, even after older ones were seen:
            // with 5 and 7 stored, 6 is Older. An equal list reports the file that holds it, and
            // an older one reports no file.
            if (age <= 0) {
                decision.Result.Outcome = age == 0 ? TCrlImportOutcome::Unchanged : TCrlImportOutcome::Older;
                decision.Result.Info.FileName = age == 0 ? file.Name : std::string();
                return decision;
            }
            replaces = true;
        }
    }
    decision.Result.Outcome = replaces ? TCrlImportOutcome::Replaced : TCrlImportOutcome::Added;
    // The files of older lists of its kind go, unless they hold other lists
    // too (a bundle put there by hand): the chain check takes the newest.
    for (auto file = AFiles.begin(); file != AFiles.end();) {
        // The loop above returned unless every stored list of this kind is older, so comparing the
        // kind is enough here.
        const bool onlyOlder = std::all_of(file->Lists.begin(), file->Lists.end(),
                                           [&](const TParsed& AStored) { return AStored.Kind == AList.Kind; });
        if (onlyOlder || file->Name == decision.Result.Info.FileName) {
            // The file under the target name is overwritten by the import; were it listed as
            // superseded, the list just written would be deleted.
            if (file->Name != decision.Result.Info.FileName) {
                decision.Superseded.push_back(file->Name);
            }
            file = AFiles.erase(file);
        } else {
            ++file;
        }
    }
    AFiles.push_back({decision.Result.Info.FileName, {AList}});
    return decision;
}

// Parses all lists before any is used, so one bad list raises before the folder is changed.
std::vector<TParsed> Parsed(const std::vector<TRevocationList>& ALists)
{
    std::vector<TParsed> parsed;
    for (const auto& list : ALists) {
        parsed.push_back(Parse(list.Der));
    }
    return parsed;
}

// Keeps a caller's name within the folder: "../x" fails on its slash, and ".lock" and ".." fail on
// the leading dot. A zero byte would end the path early in system calls. StoredFiles passes over
// names with a leading dot as well.
bool IsPlainFileName(const std::string& AName)
{
    return !AName.empty() && AName[0] != '.' && AName.find('/') == std::string::npos && AName.find('\0') == std::string::npos;
}

}  // namespace

CrlPtr ParseDerCrl(TByteSpan ADer)
{
    const unsigned char* in = ADer.data();
    X509_CRL* crl = ::d2i_X509_CRL(nullptr, &in, static_cast<long>(ADer.size()));
    // The whole input must be one list. The decoder stops after the first structure, so bytes left
    // over are found by comparing the pointer with the end. Freeing null does nothing, so both
    // failures share this branch.
    if (crl == nullptr || in != ADer.data() + ADer.size()) {
        ::X509_CRL_free(crl);
        ::ERR_clear_error();
        return nullptr;
    }
    return CrlPtr(crl, ::X509_CRL_free);
}

// Tells content that is no revocation list from a damaged one: DER that does not fit gives an
// empty result, so a caller can try another format, while PEM text labelled as a list but not
// decoding raises. In DER, one bad piece also discards the lists before it.
std::vector<TRevocationList> ReadRevocationLists(TByteSpan AContent)
{
    const bool pem = IsPemText(AContent);
    std::vector<TRevocationList> lists;
    for (const TBytes& der : ListEncodings(AContent)) {
        const CrlPtr crl = ParseDerCrl(der);
        if (!crl) {
            if (!pem) {
                return {};  // DER of something else
            }
            // Counts from 1 for the reader: after two good lists the message names list 3.
            RaiseUnreadable("revocation list " + std::to_string(lists.size() + 1) + " of the PEM text");
        }
        lists.push_back({der, InfoOf(crl.get())});
    }
    return lists;
}

// Hands over every stored list, older ones of the same kind included; choosing among them is left
// to the caller.
std::vector<CrlPtr> CrlsAtHand(TStoreLocation ALocation)
{
    std::vector<CrlPtr> crls;
    for (auto& file : StoredFiles(ALocation)) {
        for (auto& list : file.Lists) {
            crls.push_back(std::move(list.Crl));
        }
    }
    return crls;
}

std::vector<TCrlInfo> ListRevocationLists(TStoreLocation ALocation)
{
    std::vector<TCrlInfo> infos;
    for (const auto& file : StoredFiles(ALocation)) {
        for (const auto& list : file.Lists) {
            try {
                // InfoOf raises before anything is added, so a list without a readable date leaves
                // no half-filled entry.
                infos.push_back(InfoOf(list.Crl.get()));
                infos.back().FileName = file.Name;
            } catch (const EclCryptError&) {
                // A list put there by hand whose date cannot be read, as a
                // file that holds none.
            }
        }
    }
    return infos;
}

// Foretells what an import would do, through the same Decide and without writing. It takes no
// lock, so the outcome may differ if another process changes the folder before the import.
std::vector<TCrlImportResult> PlanRevocationListImport(TStoreLocation ALocation,
                                                       const std::vector<TRevocationList>& ALists)
{
    std::vector<TStoredFile> files = StoredFiles(ALocation);
    std::vector<TCrlImportResult> results;
    for (const TParsed& list : Parsed(ALists)) {
        results.push_back(Decide(files, list).Result);
    }
    return results;
}

// Stores the lists that are new or newer and reports one result for each list, in the order given.
// If a write fails, the lists written before it stay.
std::vector<TCrlImportResult> ImportRevocationLists(TStoreLocation ALocation,
                                                    const std::vector<TRevocationList>& ALists)
{
    const std::vector<TParsed> lists = Parsed(ALists);
    const std::filesystem::path folder = CrlFolder(ALocation);
    EnsurePrivateFolder(LocationFolder(ALocation));
    EnsurePrivateFolder(folder);
    // The folder must exist before its lock file can be made, and it must be read after the lock
    // is held, or a decision could rest on files that another import is replacing.
    const TFolderLock lock(folder);
    std::vector<TStoredFile> files = StoredFiles(ALocation);
    std::vector<TCrlImportResult> results;
    for (const TParsed& list : lists) {
        const TDecision decision = Decide(files, list);
        if (decision.Result.Outcome == TCrlImportOutcome::Added || decision.Result.Outcome == TCrlImportOutcome::Replaced) {
            try {
                WritePrivateFile(folder / decision.Result.Info.FileName, list.Der);
            } catch (const EStreamError& error) {
                RaiseCryptError(code::AccessDenied, error.Message());
            }
            // Older files go only after the new list is written, so an interruption leaves a list
            // too many and not a gap. A failed removal is ignored because the file that stays
            // holds only older lists.
            for (const std::string& superseded : decision.Superseded) {
                std::error_code ignored;
                std::filesystem::remove(folder / superseded, ignored);
            }
        }
        results.push_back(decision.Result);
    }
    return results;
}

// Removes a file with everything in it, so a bundle loses all its lists at once. A name that is
// not plain, a missing folder and a missing file give the same NotFound error.
void RemoveRevocationList(TStoreLocation ALocation, const std::string& AFileName)
{
    const std::filesystem::path folder = CrlFolder(ALocation);
    if (!IsPlainFileName(AFileName)) {
        RaiseCryptError(code::NotFound, ErrorText(code::NotFound) + " (no revocation list \"" + AFileName + "\")");
    }
    std::error_code error;
    // Tested before locking, since without the folder the lock file could not be made and the
    // caller would get AccessDenied instead of NotFound.
    if (!std::filesystem::is_directory(folder, error)) {
        RaiseCryptError(code::NotFound, ErrorText(code::NotFound) + " (no revocation list \"" + AFileName + "\")");
    }
    const TFolderLock lock(folder);
    // Looks at the entry itself and does not follow a symbolic link, so a link counts as not
    // found. The test runs under the lock, so no other import or removal can take the file away
    // before the next step.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(folder / AFileName, error))) {
        RaiseCryptError(code::NotFound, ErrorText(code::NotFound) + " (no revocation list \"" + AFileName + "\")");
    }
    if (!std::filesystem::remove(folder / AFileName, error)) {
        RaiseCryptError(code::AccessDenied, "Cannot remove \"" + (folder / AFileName).string() + "\": " + error.message());
    }
}

}  // namespace keurvink::platform
