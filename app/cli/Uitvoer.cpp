/*
 * Carries a command's result to standard output or to a file. What is written to a TUitvoer that
 * names a file collects in a 64 KB TUitvoerBuffer, whose write loop stops for good at the first
 * error. That error stays behind as an errno until ControleerUitvoer turns it into an exception.
 * Sluit must be the last call: it flushes, closes and renames, in that order, and the destructor
 * clears up what Sluit did not finish.
 */
#include "Uitvoer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace keurvink::cli {
namespace {

constexpr std::size_t BufferSize = 1 << 16;

std::string Weergave(const std::string& ANaam)
{
    return ANaam == "-" ? "de standaarduitvoer" : "\"" + ANaam + "\"";
}

[[noreturn]] void RaiseSchrijffout(const std::string& ANaam, int AErrno)
{
    throw EUitvoerFout("De uitvoer naar " + Weergave(ANaam) +
                       " kan niet worden geschreven. Controleer of er ruimte op de schijf is en of het programma "
                       "dat de uitvoer leest nog loopt. (" +
                       std::strerror(AErrno) + ")");
}

[[noreturn]] void RaiseOpenfout(const std::string& ANaam, const std::string& AWaarom, int AErrno)
{
    throw EUitvoerFout("Het bestand " + Weergave(ANaam) + " kan niet worden aangemaakt" + AWaarom +
                       ". Controleer de naam en de rechten van de map." +
                       (AErrno != 0 ? " (" + std::string(std::strerror(AErrno)) + ")" : std::string()));
}

// The mode a new file gets from open(..., 0666): the process's umask applies.
mode_t NieuwBestandModus()
{
    // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives 0666
    // & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

TUitvoerBuffer::TUitvoerBuffer(int AFd) : FFd(AFd), FBuffer(std::make_unique_for_overwrite<char[]>(BufferSize))
{
    setp(FBuffer.get(), FBuffer.get() + BufferSize);
}

TUitvoerBuffer::~TUitvoerBuffer()
{
    Leeg();
}

bool TUitvoerBuffer::Schrijf(const char* AData, std::size_t ACount)
{
    // One write may take only part: when 60 of 100 bytes go out, the next round offers the last
    // 40. EINTR leaves FErrno at 0, so the same bytes are tried again; another error ends the loop
    // and makes each later call fail without writing.
    while (ACount > 0 && FErrno == 0) {
        const ssize_t written = ::write(FFd, AData, ACount);
        if (written < 0) {
            if (errno != EINTR) {
                FErrno = errno;
            }
            continue;
        }
        AData += written;
        ACount -= static_cast<std::size_t>(written);
    }
    return FErrno == 0;
}

bool TUitvoerBuffer::Leeg()
{
    const bool ok = Schrijf(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    // Emptied after a failure too: the unwritten bytes are dropped, and a command that goes on
    // writing finds room.
    setp(FBuffer.get(), FBuffer.get() + BufferSize);
    return ok;
}

TUitvoerBuffer::int_type TUitvoerBuffer::overflow(int_type ACharacter)
{
    if (!Leeg()) {
        return traits_type::eof();
    }
    // An eof argument means there is no character to store; not_eof then turns it into another
    // value, because returning eof would report a failure.
    if (!traits_type::eq_int_type(ACharacter, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ACharacter);
        pbump(1);
    }
    return traits_type::not_eof(ACharacter);
}

std::streamsize TUitvoerBuffer::xsputn(const char* AData, std::streamsize ACount)
{
    const auto count = static_cast<std::size_t>(ACount);
    // With 65000 bytes held, 536 are free: a piece of 500 is copied, while one of 1000 first
    // empties the buffer, so that the bytes keep their order.
    if (count <= static_cast<std::size_t>(epptr() - pptr())) {
        std::memcpy(pptr(), AData, count);
        pbump(static_cast<int>(count));
        return ACount;
    }
    // Large pieces go straight through, without a copy.
    if (!Leeg() || !Schrijf(AData, count)) {
        return 0;
    }
    return ACount;
}

int TUitvoerBuffer::sync()
{
    return Leeg() ? 0 : -1;
}

void ControleerUitvoer(std::ostream& AStream, const std::string& ANaam)
{
    AStream.flush();
    auto* buffer = dynamic_cast<TUitvoerBuffer*>(AStream.rdbuf());
    const int fout = buffer != nullptr ? buffer->Fout() : 0;
    if (fout != 0 || !AStream) {
        // A stream can have failed without an errno to show for it, for instance on a buffer of
        // another type; EIO then fills the message.
        RaiseSchrijffout(ANaam, fout != 0 ? fout : EIO);
    }
}

TUitvoer::TUitvoer(const std::string& ANaam, std::ostream& AStandaard, bool AGeheim) : FNaam(ANaam)
{
    if (IsStandaarduitvoer()) {
        // FFd stays -1 here, so Sluit only flushes and checks, and the borrowed stream is never
        // closed.
        FStream = &AStandaard;
        return;
    }
    struct stat info{};
    const bool exists = ::stat(ANaam.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        RaiseOpenfout(ANaam, ": het is een map", 0);
    }
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or a pipe: there is no file to put in place.
        FFd = ::open(ANaam.c_str(), O_WRONLY | O_CLOEXEC);
        if (FFd < 0) {
            RaiseOpenfout(ANaam, "", errno);
        }
    } else {
        // Through a link to its target, so that the link stays.
        std::error_code error;
        FDoel = exists ? std::filesystem::canonical(ANaam, error) : std::filesystem::path(ANaam);
        if (error) {
            RaiseOpenfout(ANaam, "", error.value());
        }
        std::filesystem::path folder = FDoel.parent_path();
        // The new file for uit/a.txt is uit/.a.txt.XXXXXX, in the same folder because rename
        // cannot cross file systems. mkostemp overwrites the X's in pattern itself.
        std::string pattern =
            (folder.empty() ? std::filesystem::path(".") : folder) / ("." + FDoel.filename().string() + ".XXXXXX");
        FFd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (FFd < 0) {
            RaiseOpenfout(ANaam, "", errno);
        }
        FTijdelijk = pattern;
        ::fchmod(FFd, AGeheim ? S_IRUSR | S_IWUSR : NieuwBestandModus());
    }
    FBuffer = std::make_unique<TUitvoerBuffer>(FFd);
    FEigenStream = std::make_unique<std::ostream>(FBuffer.get());
    FStream = FEigenStream.get();
}

TUitvoer::~TUitvoer()
{
    // Stream, buffer, descriptor: each uses the next, and the buffer's destructor may still write.
    FEigenStream.reset();
    FBuffer.reset();
    if (FFd >= 0) {
        ::close(FFd);
    }
    if (!FTijdelijk.empty()) {
        std::error_code ignored;
        std::filesystem::remove(FTijdelijk, ignored);
    }
}

void TUitvoer::Schrijf(TByteSpan ABytes)
{
    FStream->write(reinterpret_cast<const char*>(ABytes.data()), static_cast<std::streamsize>(ABytes.size()));
}

void TUitvoer::Schrijf(TStream& ABron)
{
    ABron.SetPosition(0);
    // Small enough to stay in the cache and not to be faulted in anew for
    // every message; a large one goes through it in pieces.
    std::vector<char> piece(64 << 10);
    for (std::size_t read; (read = ABron.Read(piece.data(), piece.size())) > 0;) {
        FStream->write(piece.data(), static_cast<std::streamsize>(read));
    }
}

void TUitvoer::Sluit()
{
    ControleerUitvoer(*FStream, FNaam);
    if (FFd < 0) {
        return;
    }
    const int fd = FFd;
    // Given up before the close, so that the destructor does not close the same number again when
    // this one fails.
    FFd = -1;
    if (::close(fd) != 0) {
        RaiseSchrijffout(FNaam, errno);
    }
    if (!FTijdelijk.empty()) {
        if (::rename(FTijdelijk.c_str(), FDoel.c_str()) != 0) {
            RaiseSchrijffout(FNaam, errno);
        }
        // Only after the rename: the destructor removes the file that is still named here.
        FTijdelijk.clear();
    }
}

}  // namespace keurvink::cli
