/*
 * Writes a whole file so that its name shows either the old content or the complete new one. The
 * bytes go to a file without a name, or to a temporary one where that is impossible, and are
 * synced to disk before the target name is linked or renamed to them. The folder is synced last.
 * Both ways create the file with access for its owner only.
 */
#include "keurvink/PrivateFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "keurvink/Exception.h"

namespace keurvink {
namespace {

[[noreturn]] void RaiseWriteError(const std::filesystem::path& AFileName, const std::string& AReason)
{
    throw EStreamError("Cannot write file \"" + AFileName.string() + "\". " + AReason);
}

[[noreturn]] void RaiseWriteErrno(const std::filesystem::path& AFileName, int AErrno)
{
    RaiseWriteError(AFileName, std::strerror(AErrno));
}

// Owns a file descriptor and closes it on every way out of a scope, exceptions included. A
// negative value is accepted and means that opening failed, so callers check Get(). Copying is
// barred because two owners would close the same number twice.
class THandle {
public:
    explicit THandle(int AHandle) : FHandle(AHandle) {}
    ~THandle()
    {
        if (FHandle >= 0) {
            ::close(FHandle);
        }
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    int Get() const noexcept { return FHandle; }

private:
    int FHandle;
};

void RefuseAnythingButARegularFile(const std::filesystem::path& AFileName)
{
    struct stat info {};
    // lstat looks at the link itself where stat would follow it. A rename would replace the link
    // and not the file behind it, hence the refusal below. A missing target is fine: it will be
    // created.
    if (::lstat(AFileName.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return;
        }
        RaiseWriteErrno(AFileName, errno);
    }
    if (S_ISLNK(info.st_mode)) {
        RaiseWriteError(AFileName, "It is a symbolic link; name the file itself");
    }
    if (!S_ISREG(info.st_mode)) {
        RaiseWriteError(AFileName, "It is not a regular file");
    }
}

void WriteAll(int AHandle, TByteSpan ABytes, const std::filesystem::path& AFileName)
{
    std::size_t done = 0;
    while (done < ABytes.size()) {
        // write may take fewer bytes than offered, so the loop goes on from where it stopped;
        // EINTR only means that a signal came in between.
        const ssize_t n = ::write(AHandle, ABytes.data() + done, ABytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            RaiseWriteErrno(AFileName, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // Must be done before the file gets its final name, or a power cut could leave that name on
    // incomplete content.
    if (::fsync(AHandle) != 0) {
        RaiseWriteErrno(AFileName, errno);
    }
}

// A name beside the target that no one uses, for the moment before the
// rename: ".name.1a2b3c4d5e6f7a8b.tmp".
std::filesystem::path TemporaryName(const std::filesystem::path& AFileName)
{
    std::uint8_t random[8] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        RaiseWriteErrno(AFileName, errno);
    }
    static const char* const Hex = "0123456789abcdef";
    std::string suffix;
    for (const std::uint8_t byte : random) {
        suffix += Hex[byte >> 4];
        suffix += Hex[byte & 0x0F];
    }
    // The name lies in the target's own folder because rename cannot cross file systems.
    return AFileName.parent_path() / ("." + AFileName.filename().string() + "." + suffix + ".tmp");
}

// Makes a new name in the folder durable.
void SyncFolder(const std::filesystem::path& AFolder)
{
    const THandle folder(::open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() >= 0) {
        ::fsync(folder.Get());
    }
}

// Renames the temporary file over the target; the temporary file is removed
// when that fails.
void MoveIntoPlace(const std::filesystem::path& ATemporary, const std::filesystem::path& AFileName,
                   const std::filesystem::path& AFolder)
{
    if (::rename(ATemporary.c_str(), AFileName.c_str()) != 0) {
        // unlink may change errno, so the reason for the failed rename is kept first.
        const int error = errno;
        ::unlink(ATemporary.c_str());
        RaiseWriteErrno(AFileName, error);
    }
    SyncFolder(AFolder);
}

// An unnamed file in the folder (O_TMPFILE): a process killed while writing
// leaves nothing behind. False when the file system cannot make one, or the
// file cannot be given a name.
bool WriteUnnamed(const std::filesystem::path& AFileName, const std::filesystem::path& AFolder, TByteSpan ABytes)
{
    const THandle file(::open(AFolder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (file.Get() < 0) {
        return false;
    }
    WriteAll(file.Get(), ABytes, AFileName);
    const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
    // A new name is linked straight to the finished file; an existing one is
    // replaced by a rename, which a link cannot do.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, AFileName.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        SyncFolder(AFolder);
        return true;
    }
    // Anything but an existing target means this way does not work here. Closing the handle
    // discards the unnamed file, and the caller writes the bytes again under a temporary name.
    if (errno != EEXIST) {
        return false;
    }
    const std::filesystem::path temporary = TemporaryName(AFileName);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
        return false;
    }
    MoveIntoPlace(temporary, AFileName, AFolder);
    return true;
}

void WriteNamed(const std::filesystem::path& AFileName, const std::filesystem::path& AFolder, TByteSpan ABytes)
{
    const std::filesystem::path temporary = TemporaryName(AFileName);
    {
        // O_EXCL makes the open fail if the name already exists, so no other file is overwritten.
        // The inner block closes the handle before the rename.
        const THandle file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.Get() < 0) {
            RaiseWriteErrno(AFileName, errno);
        }
        try {
            WriteAll(file.Get(), ABytes, AFileName);
        } catch (...) {
            ::unlink(temporary.c_str());
            throw;
        }
    }
    MoveIntoPlace(temporary, AFileName, AFolder);
}

}  // namespace

void WritePrivateFile(const std::filesystem::path& AFileName, TByteSpan ABytes)
{
    RefuseAnythingButARegularFile(AFileName);
    // A bare file name has an empty parent path, which open would reject; "." stands for the
    // current folder.
    const std::filesystem::path folder = AFileName.has_parent_path() ? AFileName.parent_path() : ".";
    // Only a false result leads to the second way. A real write error, such as a full disk, is
    // thrown and ends the attempt.
    if (!WriteUnnamed(AFileName, folder, ABytes)) {
        WriteNamed(AFileName, folder, ABytes);
    }
}

}  // namespace keurvink
