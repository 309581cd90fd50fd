/*
 * Reads and writes bytes through one stream interface, over memory, files and the standard input.
 * The base class builds its larger operations, such as measuring, exact reads, reading to the end
 * and copying, from the Read, Write and Seek that a concrete stream supplies. Both memory streams
 * share the same helpers for reading and seeking. A Read that returns 0 for a non-zero count means
 * the end of the data, and failures are raised as EStreamError.
 */
#include "keurvink/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "keurvink/Exception.h"

namespace keurvink {

std::int64_t TStream::Size()
{
    // Measures by seeking to the end and back, so it needs a stream that can seek; the position is
    // the same afterwards.
    const std::int64_t position = Position();
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* ABuffer, std::size_t ACount)
{
    // Read may return less than asked; here that is an error. The stream has then already moved
    // past the bytes it did deliver.
    if (Read(ABuffer, ACount) != ACount) {
        throw EStreamError("Stream read error");
    }
}

void TStream::WriteBuffer(const void* ABuffer, std::size_t ACount)
{
    if (Write(ABuffer, ACount) != ACount) {
        throw EStreamError("Stream write error");
    }
}

EInputTooLarge::EInputTooLarge(std::size_t ALimit, const std::string& AWhat)
    : EStreamError(AWhat + " is larger than " + SizeText(ALimit)), FLimit(ALimit)
{
}

std::string SizeText(std::size_t ABytes)
{
    constexpr std::size_t Kilo = 1024;
    // A larger unit is used only when it fits exactly, so the text states the true limit: 2048
    // gives "2 KB" but 1536 gives "1536 bytes".
    if (ABytes >= Kilo * Kilo && ABytes % (Kilo * Kilo) == 0) {
        return std::to_string(ABytes / (Kilo * Kilo)) + " MB";
    }
    if (ABytes >= Kilo && ABytes % Kilo == 0) {
        return std::to_string(ABytes / Kilo) + " KB";
    }
    return std::to_string(ABytes) + (ABytes == 1 ? " byte" : " bytes");
}

TBytes TStream::ReadToEnd()
{
    return ReadToEndAtMost(std::numeric_limits<std::size_t>::max());
}

TBytes TStream::ReadToEndAtMost(std::size_t ALimit)
{
    TBytes bytes;
    std::uint8_t chunk[65536];
    for (;;) {
        // One byte more than the limit tells a full input from a larger one.
        const std::size_t room = ALimit - bytes.size();
        // With a limit of 10 and 10 bytes read, room is 0 and one more byte is asked for: getting
        // none ends the loop, getting one raises. The 1 is added only to a small room, so the
        // maximum limit of ReadToEnd cannot overflow.
        const std::size_t n = Read(chunk, room < sizeof chunk ? room + 1 : sizeof chunk);
        if (n == 0) {
            break;
        }
        if (n > room) {
            throw EInputTooLarge(ALimit);
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

std::int64_t TStream::CopyFrom(TStream& ASource, std::int64_t ACount)
{
    // A count of 0 means the whole source from its beginning; any other count starts at the
    // source's current position.
    if (ACount == 0) {
        ASource.SetPosition(0);
        ACount = ASource.Size();
    }
    // A memory stream hands over its bytes in one piece.
    if (auto* memory = dynamic_cast<TMemoryStream*>(&ASource)) {
        const std::int64_t position = memory->Position();
        // Checked before writing, so a source that is too short leaves the target untouched. The
        // chunked loop below may already have written some chunks when it finds out.
        if (position + ACount > memory->Size()) {
            throw EStreamError("Stream read error");
        }
        WriteBuffer(memory->Bytes().data() + position, static_cast<std::size_t>(ACount));
        // The bytes were taken without Read, so the position is moved on by hand.
        memory->SetPosition(position + ACount);
        return ACount;
    }
    std::uint8_t chunk[65536];
    std::int64_t left = ACount;
    while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, sizeof chunk));
        ASource.ReadBuffer(chunk, want);
        WriteBuffer(chunk, want);
        left -= static_cast<std::int64_t>(want);
    }
    return ACount;
}

namespace {

// Reading and seeking in bytes held in memory, owned or not.
std::size_t ReadFrom(TByteSpan AData, std::size_t& APosition, void* ABuffer, std::size_t ACount)
{
    // A position beyond the end is allowed after a seek; without this test the subtraction below
    // would wrap to a huge count.
    if (APosition >= AData.size()) {
        return 0;
    }
    const std::size_t n = std::min(ACount, AData.size() - APosition);
    std::memcpy(ABuffer, AData.data() + APosition, n);
    APosition += n;
    return n;
}

}  // namespace

std::int64_t SeekIn(std::size_t ASize, std::size_t& APosition, std::int64_t AOffset, TSeekOrigin AOrigin)
{
    std::int64_t base = 0;
    switch (AOrigin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = static_cast<std::int64_t>(APosition); break;
    case TSeekOrigin::soEnd: base = static_cast<std::int64_t>(ASize); break;
    }
    // With 10 bytes, -3 from the end gives 7. A target beyond the end is accepted, while one
    // before the beginning raises and leaves the position as it was.
    const std::int64_t target = base + AOffset;
    if (target < 0) {
        throw EStreamError("Invalid stream position");
    }
    APosition = static_cast<std::size_t>(target);
    return target;
}

std::size_t TMemoryStream::Read(void* ABuffer, std::size_t ACount)
{
    return ReadFrom(FData, FPosition, ABuffer, ACount);
}

std::size_t TMemoryStream::Write(const void* ABuffer, std::size_t ACount)
{
    // Leaves before the gap is filled, so an empty write beyond the end does not enlarge the
    // stream.
    if (ACount == 0) {
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(ABuffer);
    // After a seek beyond the end, the gap is filled with zeros.
    if (FPosition > FData.size()) {
        FData.resize(FPosition);
    }
    // Overwrite what is there, append the rest (growing geometrically,
    // without filling first).
    const std::size_t overwrite = std::min(ACount, FData.size() - FPosition);
    if (overwrite > 0) {
        std::memcpy(FData.data() + FPosition, bytes, overwrite);
    }
    FData.insert(FData.end(), bytes + overwrite, bytes + ACount);
    FPosition += ACount;
    return ACount;
}

TBytes TMemoryStream::ReadToEnd()
{
    if (FPosition >= FData.size()) {
        return {};
    }
    // The size is known, so the rest is copied in one allocation instead of chunk by chunk.
    TBytes rest(FData.begin() + static_cast<std::ptrdiff_t>(FPosition), FData.end());
    FPosition = FData.size();
    return rest;
}

std::int64_t TMemoryStream::Seek(std::int64_t AOffset, TSeekOrigin AOrigin)
{
    return SeekIn(FData.size(), FPosition, AOffset, AOrigin);
}

void TMemoryStream::SetSize(std::int64_t ASize)
{
    FData.resize(static_cast<std::size_t>(ASize));
    // Shrinking pulls the position back to the new end; growing adds zeros and leaves it in place.
    FPosition = std::min(FPosition, FData.size());
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPosition = 0;
}

std::size_t TMemoryViewStream::Read(void* ABuffer, std::size_t ACount)
{
    return ReadFrom(FData, FPosition, ABuffer, ACount);
}

std::size_t TMemoryViewStream::Write(const void*, std::size_t)
{
    throw EStreamError("The stream cannot be written");
}

std::int64_t TMemoryViewStream::Seek(std::int64_t AOffset, TSeekOrigin AOrigin)
{
    return SeekIn(FData.size(), FPosition, AOffset, AOrigin);
}

void TMemoryViewStream::SetSize(std::int64_t)
{
    throw EStreamError("The stream cannot be written");
}

namespace {

[[noreturn]] void RaiseFileError(const char* AWhat, const std::filesystem::path& AFileName, int AErrno)
{
    throw EStreamError(std::string(AWhat) + " \"" + AFileName.string() + "\". " + std::strerror(AErrno));
}

}  // namespace

TFileStream::TFileStream(const std::filesystem::path& AFileName, TFileMode AMode, TFileOptions AOptions)
    : FFileName(AFileName)
{
    int flags = O_CLOEXEC;
    switch (AMode) {
    case TFileMode::fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case TFileMode::fmOpenRead: flags |= O_RDONLY; break;
    case TFileMode::fmOpenReadWrite: flags |= O_RDWR; break;
    }
    if (!AOptions.FollowLinks) {
        // Applies to the last part of the path only; links among the folders are still followed.
        flags |= O_NOFOLLOW;
    }
    FHandle = ::open(AFileName.c_str(), flags, AOptions.Permissions);
    if (FHandle < 0) {
        RaiseFileError(AMode == TFileMode::fmCreate ? "Cannot create file" : "Cannot open file", AFileName, errno);
    }
    struct stat info{};
    // Opening a folder for reading succeeds, and only a later read would fail, so it is refused
    // here. The destructor does not run when a constructor throws, which is why the handle is
    // closed by hand.
    if (::fstat(FHandle, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(FHandle);
        FHandle = -1;
        RaiseFileError("Cannot open file", AFileName, EISDIR);
    }
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0) {
        ::close(FHandle);
    }
}

std::size_t TFileStream::Read(void* ABuffer, std::size_t ACount)
{
    std::size_t done = 0;
    auto* out = static_cast<char*>(ABuffer);
    // Goes on until the buffer is full or the file ends, so a short result means the end of the
    // file.
    while (done < ACount) {
        const ssize_t n = ::read(FHandle, out + done, ACount - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseFileError("Cannot read file", FFileName, errno);
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t TFileStream::Write(const void* ABuffer, std::size_t ACount)
{
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(ABuffer);
    while (done < ACount) {
        // Repeats after partial writes, so the method returns the full count or raises.
        const ssize_t n = ::write(FHandle, in + done, ACount - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseFileError("Cannot write file", FFileName, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::int64_t TFileStream::Seek(std::int64_t AOffset, TSeekOrigin AOrigin)
{
    int whence = SEEK_SET;
    if (AOrigin == TSeekOrigin::soCurrent) {
        whence = SEEK_CUR;
    } else if (AOrigin == TSeekOrigin::soEnd) {
        whence = SEEK_END;
    }
    const off_t result = ::lseek(FHandle, static_cast<off_t>(AOffset), whence);
    if (result < 0) {
        RaiseFileError("Cannot seek in file", FFileName, errno);
    }
    return result;
}

void TFileStream::SetSize(std::int64_t ASize)
{
    // The file position stays where it is, unlike in the memory stream; added bytes read as zeros.
    if (::ftruncate(FHandle, static_cast<off_t>(ASize)) != 0) {
        RaiseFileError("Cannot resize file", FFileName, errno);
    }
}

TBytes ReadFileBytes(const std::filesystem::path& AFileName)
{
    TFileStream file(AFileName, TFileMode::fmOpenRead);
    return file.ReadToEnd();
}

TBytes ReadFileBytes(const std::filesystem::path& AFileName, std::size_t ALimit)
{
    TFileStream file(AFileName, TFileMode::fmOpenRead);
    try {
        return file.ReadToEndAtMost(ALimit);
    } catch (const EInputTooLarge&) {
        // Raised anew because ReadToEndAtMost does not know the file name to put in the message.
        throw EInputTooLarge(ALimit, "The file \"" + AFileName.string() + "\"");
    }
}

TBytes ReadStandardInput(std::size_t ALimit)
{
    // Standard input as a stream that only reads: a pipe, a terminal or a
    // socket cannot seek, and is not ours to close.
    class TStandardInput final : public TStream {
    public:
        std::size_t Read(void* ABuffer, std::size_t ACount) override
        {
            for (;;) {
                // Returns whatever one read delivers, which from a pipe or terminal may be less
                // than asked. ReadToEndAtMost copes, since it stops only at 0.
                const ssize_t n = ::read(STDIN_FILENO, ABuffer, ACount);
                if (n >= 0) {
                    return static_cast<std::size_t>(n);
                }
                if (errno != EINTR) {
                    throw EStreamError(std::string("Cannot read the standard input. ") + std::strerror(errno));
                }
            }
        }
        std::size_t Write(const void*, std::size_t) override { throw EStreamError("Stream write error"); }
        std::int64_t Seek(std::int64_t, TSeekOrigin) override { throw EStreamError("Invalid stream position"); }
        void SetSize(std::int64_t) override { throw EStreamError("Invalid stream position"); }
    } input;
    try {
        return input.ReadToEndAtMost(ALimit);
    } catch (const EInputTooLarge&) {
        throw EInputTooLarge(ALimit, "The standard input");
    }
}

std::string ReadFileText(const std::filesystem::path& AFileName)
{
    TFileStream file(AFileName, TFileMode::fmOpenRead);
    std::string text(static_cast<std::size_t>(file.Size()), '\0');
    // The file may have become shorter since it was measured; the text is cut to what was read, so
    // no zero characters remain at its end.
    text.resize(file.Read(text.data(), text.size()));
    return text;
}

void WriteFileBytes(const std::filesystem::path& AFileName, TByteSpan ABytes)
{
    // Opening with fmCreate empties an existing file before the first byte is written.
    TFileStream file(AFileName, TFileMode::fmCreate);
    file.WriteBytes(ABytes);
}

}  // namespace keurvink
