/*
 * Reads text from memory or from an open file through one Read call, and presents such a text with
 * pieces replaced as a read-only stream. A file source remembers the file's state at opening, and
 * CheckUnchanged compares the file with it later. TSplicedTextStream copies nothing up front: its
 * constructor lays out stretches that point either into the source or into a piece, and Read walks
 * them, checking the source at the start and at the end.
 */
#include "keurvink/TextSource.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "keurvink/Exception.h"

namespace keurvink {
namespace {

[[noreturn]] void RaiseFileError(const std::string& AWhat, const std::filesystem::path& AFileName, int AErrno)
{
    throw EStreamError(AWhat + " \"" + AFileName.string() + "\": " + std::strerror(AErrno));
}

bool SameTime(const timespec& A, const timespec& B)
{
    return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec;
}

}  // namespace

// The view points straight into the text, so the buffer stays unused. An offset past the end is
// caught first because substr would throw for it.
std::string_view TTextView::Read(std::size_t AOffset, std::size_t ACount, std::string&) const
{
    return AOffset >= FText.size() ? std::string_view() : FText.substr(AOffset, ACount);
}

std::unique_ptr<TFileTextSource> TFileTextSource::OpenRegular(const std::filesystem::path& AFileName)
{
    // Without waiting: a FIFO opened for reading would wait for a writer,
    // and is not kept anyway.
    const int handle = ::open(AFileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        RaiseFileError("Cannot open", AFileName, errno);
    }
    // The status is taken from the open handle, not from the name, so it describes the very file
    // that will be read even if the name is given to another one.
    struct stat opened {};
    if (::fstat(handle, &opened) != 0) {
        // Kept because close may overwrite errno.
        const int error = errno;
        ::close(handle);
        RaiseFileError("Cannot read", AFileName, error);
    }
    if (!S_ISREG(opened.st_mode)) {
        ::close(handle);
        return nullptr;
    }
    return std::unique_ptr<TFileTextSource>(new TFileTextSource(AFileName, handle, opened));
}

TFileTextSource::TFileTextSource(std::filesystem::path AFileName, int AHandle, const struct stat& AOpened)
    : FFileName(std::move(AFileName)), FHandle(AHandle), FOpened(AOpened)
{
}

// The object owns the handle that OpenRegular passed to it.
TFileTextSource::~TFileTextSource()
{
    ::close(FHandle);
}

// The result points into ABuffer and holds only until that buffer is changed. The count is cut to
// what lies before Size(): with a size of 10, asking for 5 bytes at offset 8 gives 2.
std::string_view TFileTextSource::Read(std::size_t AOffset, std::size_t ACount, std::string& ABuffer) const
{
    const std::size_t wanted = AOffset >= Size() ? 0 : std::min(ACount, Size() - AOffset);
    ABuffer.resize(wanted);
    std::size_t done = 0;
    while (done < wanted) {
        // pread may return fewer bytes than asked for, hence the loop. It takes its own offset and
        // leaves the handle's file position alone.
        const ssize_t read = ::pread(FHandle, ABuffer.data() + done, wanted - done, static_cast<off_t>(AOffset + done));
        if (read < 0 && errno == EINTR) {
            continue;
        }
        if (read < 0) {
            RaiseFileError("Cannot read", FFileName, errno);
        }
        if (read == 0) {
            // Shorter than when it was opened: someone is changing it.
            CheckUnchanged();
            break;
        }
        done += static_cast<std::size_t>(read);
    }
    return std::string_view(ABuffer.data(), done);
}

void TFileTextSource::CheckUnchanged() const
{
    struct stat now {};
    if (::fstat(FHandle, &now) != 0) {
        RaiseFileError("Cannot read", FFileName, errno);
    }
    // The change time is compared too because it moves even when a program sets the modification
    // time back after writing.
    if (now.st_dev != FOpened.st_dev || now.st_ino != FOpened.st_ino || now.st_size != FOpened.st_size ||
        !SameTime(now.st_mtim, FOpened.st_mtim) || !SameTime(now.st_ctim, FOpened.st_ctim)) {
        throw EStreamError("The file \"" + FFileName.string() + "\" changed while it was being read");
    }
}

// Device and inode together identify a file, so another name or a hard link for it also matches. A
// handle that cannot be examined counts as a different file.
bool TFileTextSource::IsOpenAs(int AHandle) const
{
    struct stat other {};
    return ::fstat(AHandle, &other) == 0 && other.st_dev == FOpened.st_dev && other.st_ino == FOpened.st_ino;
}

std::string ReadAllText(const TTextSource& ASource)
{
    std::string buffer;
    const std::string_view text = ASource.Read(0, ASource.Size(), buffer);
    // The source filled our buffer, so it is returned without a second copy, cut to the bytes
    // really read. A source that returns a view of its own memory is copied below.
    if (!buffer.empty() && text.data() == buffer.data()) {
        buffer.resize(text.size());
        return buffer;
    }
    return std::string(text);
}

// Pieces must come in order of their offsets in the source and must not overlap; two may share an
// offset if the first removes nothing. With "abcdef" and a piece that removes 1 byte at 2 and puts
// in "XY", the stretches are 2 source bytes from 0, the 2 new bytes, and 3 source bytes from 3:
// "abXYdef", FSize 7.
TSplicedTextStream::TSplicedTextStream(std::shared_ptr<const TTextSource> ASource, std::vector<TTextPiece> APieces)
    : FSource(std::move(ASource)), FPieces(std::move(APieces))
{
    std::size_t copied = 0;
    auto add = [this](std::size_t ALength, std::size_t ASourceOffset, const std::string* AText) {
        if (ALength > 0) {
            // Empty stretches are left out, so each Start is greater than the one before, as the
            // search in Read needs. AText points into FPieces, which therefore must not change
            // afterwards.
            FStretches.push_back({FSize, ALength, ASourceOffset, AText});
            FSize += ALength;
        }
    };
    for (const TTextPiece& piece : FPieces) {
        if (piece.Offset < copied || piece.Offset + piece.Removed > FSource->Size()) {
            throw EStreamError("A piece of text has no place in the text it is put into");
        }
        add(piece.Offset - copied, copied, nullptr);
        add(piece.Text.size(), 0, &piece.Text);
        copied = piece.Offset + piece.Removed;
    }
    add(FSource->Size() - copied, copied, nullptr);
}

std::size_t TSplicedTextStream::Read(void* ABuffer, std::size_t ACount)
{
    if (FPosition == 0 && ACount > 0) {
        FSource->CheckUnchanged();
    }
    auto* out = static_cast<char*>(ABuffer);
    std::size_t done = 0;
    // Finds the first stretch that starts after the position; the one before it holds the
    // position. In "abXYdef" position 5 leads to the stretch starting at 4, 1 byte into it, which
    // is source offset 4, the "e".
    auto stretch = std::upper_bound(FStretches.begin(), FStretches.end(), FPosition,
                                    [](std::size_t APosition, const TStretch& A) { return APosition < A.Start; });
    if (stretch != FStretches.begin()) {
        --stretch;
    }
    for (; done < ACount && stretch != FStretches.end() && FPosition < FSize; ++stretch) {
        const std::size_t into = FPosition - stretch->Start;
        if (into >= stretch->Length) {
            continue;
        }
        const std::size_t count = std::min(ACount - done, stretch->Length - into);
        const std::string_view bytes = stretch->Text != nullptr
                                           ? std::string_view(*stretch->Text).substr(into, count)
                                           : FSource->Read(stretch->SourceOffset + into, count, FBuffer);
        if (bytes.size() != count) {
            // A changed file gets its own, clearer message; the general one is for a source that
            // comes up short without a visible change.
            FSource->CheckUnchanged();
            throw EStreamError("The text ended before its end");
        }
        std::memcpy(out + done, bytes.data(), count);
        done += count;
        FPosition += count;
    }
    // Checked before the last bytes are handed over, so a caller that reads from start to end
    // learns of a change instead of taking a mixture for the whole text. Further reads at the end
    // return 0 without another check.
    if (done > 0 && FPosition == FSize) {
        FSource->CheckUnchanged();
    }
    return done;
}

std::size_t TSplicedTextStream::Write(const void*, std::size_t)
{
    throw EStreamError("The stream of a text with pieces put in cannot be written");
}

std::int64_t TSplicedTextStream::Seek(std::int64_t AOffset, TSeekOrigin AOrigin)
{
    return SeekIn(FSize, FPosition, AOffset, AOrigin);
}

std::string SplicedText(std::shared_ptr<const TTextSource> ASource, std::vector<TTextPiece> APieces)
{
    // The constructor rejects misplaced pieces before memory for the whole text is taken.
    TSplicedTextStream spliced(std::move(ASource), std::move(APieces));
    std::string text(static_cast<std::size_t>(spliced.Size()), '\0');
    spliced.ReadBuffer(text.data(), text.size());
    return text;
}

void TSplicedTextStream::SetSize(std::int64_t)
{
    throw EStreamError("The stream of a text with pieces put in cannot be resized");
}

}  // namespace keurvink
