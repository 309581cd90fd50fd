#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "keurvink/Bytes.h"
#include "keurvink/Exception.h"

namespace keurvink {

// How much outside input a reader takes in one piece: a larger input is
// refused instead of filling memory (or never ending, as /dev/zero would).
constexpr std::size_t DefaultInputLimit = 10 * 1024 * 1024;  // certificates, PFX, keys, requests

// The input is larger than its reader takes.
class EInputTooLarge : public EStreamError {
public:
    // "The input is larger than 10 MB", or with AWhat "The file "x" is ...".
    explicit EInputTooLarge(std::size_t ALimit, const std::string& AWhat = "The input");
    std::size_t Limit() const noexcept { return FLimit; }

private:
    std::size_t FLimit;
};

// A size as people read it: "10 MB", "4 KB", "100 bytes".
std::string SizeText(std::size_t ABytes);

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// Moves APosition of a stream of ASize bytes as Seek does and returns it; a
// place before the start raises EStreamError.
std::int64_t SeekIn(std::size_t ASize, std::size_t& APosition, std::int64_t AOffset, TSeekOrigin AOrigin);

// A sequence of bytes with a position, as files and memory buffers offer it.
class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Read and Write move the position and return the number of bytes done.
    virtual std::size_t Read(void* ABuffer, std::size_t ACount) = 0;
    virtual std::size_t Write(const void* ABuffer, std::size_t ACount) = 0;
    virtual std::int64_t Seek(std::int64_t AOffset, TSeekOrigin AOrigin) = 0;
    virtual std::int64_t Size();
    virtual void SetSize(std::int64_t ASize) = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t APosition) { Seek(APosition, TSeekOrigin::soBeginning); }

    // Whole transfers; a short read or write raises EStreamError.
    void ReadBuffer(void* ABuffer, std::size_t ACount);
    void WriteBuffer(const void* ABuffer, std::size_t ACount);
    void WriteBytes(TByteSpan ABytes) { WriteBuffer(ABytes.data(), ABytes.size()); }
    void WriteString(std::string_view AText) { WriteBuffer(AText.data(), AText.size()); }

    // The bytes from the position to the end; the position ends at the end.
    virtual TBytes ReadToEnd();
    // The same, but more than ALimit bytes raise EInputTooLarge. Reads
    // without seeking, so pipes and devices work as well as files.
    TBytes ReadToEndAtMost(std::size_t ALimit);
    // Copies ACount bytes from ASource's position; 0 copies all of ASource
    // from its start.
    std::int64_t CopyFrom(TStream& ASource, std::int64_t ACount);
};

class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(TBytes AData) : FData(std::move(AData)) {}
    explicit TMemoryStream(std::string_view AData) : FData(BytesOf(AData)) {}

    std::size_t Read(void* ABuffer, std::size_t ACount) override;
    std::size_t Write(const void* ABuffer, std::size_t ACount) override;
    std::int64_t Seek(std::int64_t AOffset, TSeekOrigin AOrigin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
    void SetSize(std::int64_t ASize) override;
    TBytes ReadToEnd() override;
    void Clear();

    const TBytes& Bytes() const noexcept { return FData; }
    std::string AsString() const { return StringOfBytes(FData); }

private:
    TBytes FData;
    std::size_t FPosition = 0;
};

// Reads bytes held elsewhere, without copying them: a large message is
// handed on as it stands. The bytes must stay as they are while the stream
// is in use; writing raises EStreamError.
class TMemoryViewStream final : public TStream {
public:
    explicit TMemoryViewStream(TByteSpan AData) : FData(AData) {}

    std::size_t Read(void* ABuffer, std::size_t ACount) override;
    std::size_t Write(const void* ABuffer, std::size_t ACount) override;
    std::int64_t Seek(std::int64_t AOffset, TSeekOrigin AOrigin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
    void SetSize(std::int64_t ASize) override;

private:
    TByteSpan FData;
    std::size_t FPosition = 0;
};

enum class TFileMode {
    fmCreate,        // create, or empty an existing file; read and write
    fmOpenRead,      // an existing file, read only
    fmOpenReadWrite  // an existing file, read and write
};

struct TFileOptions {
    unsigned Permissions = 0666;  // for a file that is created (umask applies)
    bool FollowLinks = true;      // false: a symbolic link as last part fails
};

class TFileStream final : public TStream {
public:
    // Raises EStreamError with the file system's reason when the file cannot
    // be opened or created.
    TFileStream(const std::filesystem::path& AFileName, TFileMode AMode, TFileOptions AOptions = {});
    ~TFileStream() override;

    std::size_t Read(void* ABuffer, std::size_t ACount) override;
    std::size_t Write(const void* ABuffer, std::size_t ACount) override;
    std::int64_t Seek(std::int64_t AOffset, TSeekOrigin AOrigin) override;
    void SetSize(std::int64_t ASize) override;

    const std::filesystem::path& FileName() const noexcept { return FFileName; }

private:
    std::filesystem::path FFileName;
    int FHandle = -1;
};

// Reads or writes a whole file.
TBytes ReadFileBytes(const std::filesystem::path& AFileName);
// A whole file of at most ALimit bytes; a larger one raises EInputTooLarge
// naming the file. Pipes, devices and /dev/stdin are read as streams.
TBytes ReadFileBytes(const std::filesystem::path& AFileName, std::size_t ALimit);
// All of standard input, at most ALimit bytes; more raises EInputTooLarge
// naming it, a failed read EStreamError.
TBytes ReadStandardInput(std::size_t ALimit);
// A whole file as text, in one read.
std::string ReadFileText(const std::filesystem::path& AFileName);
void WriteFileBytes(const std::filesystem::path& AFileName, TByteSpan ABytes);

}  // namespace keurvink
