#pragma once
// The bytes of a text, read where they are used, a piece at a time: a large
// message can stay in its file while its tree is built and while the signed
// message is written, instead of being held whole beside the tree.
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "keurvink/Streams.h"

namespace keurvink {

class TTextSource {
public:
    virtual ~TTextSource() = default;
    TTextSource() = default;
    TTextSource(const TTextSource&) = delete;
    TTextSource& operator=(const TTextSource&) = delete;

    virtual std::size_t Size() const = 0;
    // Up to ACount bytes from AOffset, fewer only at the end: a view of the
    // source's own memory or of ABuffer, good until ABuffer is used again.
    // Raises EStreamError when the bytes cannot be read.
    virtual std::string_view Read(std::size_t AOffset, std::size_t ACount, std::string& ABuffer) const = 0;
    // Raises EStreamError when the source no longer holds what it held when
    // it was opened, so that nothing is made of two different texts.
    virtual void CheckUnchanged() const {}
};

// A text held in memory by the caller, which keeps it as it is while the
// view is in use.
class TTextView final : public TTextSource {
public:
    explicit TTextView(std::string_view AText) : FText(AText) {}
    std::size_t Size() const override { return FText.size(); }
    std::string_view Read(std::size_t AOffset, std::size_t ACount, std::string& ABuffer) const override;

private:
    std::string_view FText;
};

// A regular file, read with pread. Whether it changed is told by what the
// file system keeps of it (device, inode, size, modification and change
// time), as archivers tell a file that changed while they read it.
class TFileTextSource final : public TTextSource {
public:
    // The file opened for reading, or nullptr when it is not a regular file
    // (a pipe or a device is read as a stream instead). Raises EStreamError
    // with the system's reason when it cannot be opened.
    static std::unique_ptr<TFileTextSource> OpenRegular(const std::filesystem::path& AFileName);
    ~TFileTextSource() override;

    std::size_t Size() const override { return static_cast<std::size_t>(FOpened.st_size); }
    std::string_view Read(std::size_t AOffset, std::size_t ACount, std::string& ABuffer) const override;
    void CheckUnchanged() const override;
    // Whether AHandle is open on this same file.
    bool IsOpenAs(int AHandle) const;

    const std::filesystem::path& FileName() const noexcept { return FFileName; }

private:
    TFileTextSource(std::filesystem::path AFileName, int AHandle, const struct stat& AOpened);

    std::filesystem::path FFileName;
    int FHandle;
    struct stat FOpened;
};

// The whole text in memory.
std::string ReadAllText(const TTextSource& ASource);

// A change to a text: at Offset, Removed bytes give way to Text.
struct TTextPiece {
    std::size_t Offset;
    std::size_t Removed;
    std::string Text;
};

// The text of a source with pieces put in (in the order of their offsets,
// within the text), read as a stream without making the whole text: a large
// message goes out from its file. The source is checked to be unchanged
// before the first byte and after the last; a change raises EStreamError.
class TSplicedTextStream final : public TStream {
public:
    TSplicedTextStream(std::shared_ptr<const TTextSource> ASource, std::vector<TTextPiece> APieces);

    std::size_t Read(void* ABuffer, std::size_t ACount) override;
    std::size_t Write(const void* ABuffer, std::size_t ACount) override;
    std::int64_t Seek(std::int64_t AOffset, TSeekOrigin AOrigin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FSize); }
    void SetSize(std::int64_t ASize) override;

private:
    // A stretch of the stream: bytes of the source from SourceOffset, or
    // the text of a piece.
    struct TStretch {
        std::size_t Start;
        std::size_t Length;
        std::size_t SourceOffset;
        const std::string* Text;
    };
    std::shared_ptr<const TTextSource> FSource;
    std::vector<TTextPiece> FPieces;
    std::vector<TStretch> FStretches;
    std::size_t FSize = 0;
    std::size_t FPosition = 0;
    std::string FBuffer;
};

// The text of ASource with APieces put in, whole in memory.
std::string SplicedText(std::shared_ptr<const TTextSource> ASource, std::vector<TTextPiece> APieces);

}  // namespace keurvink
