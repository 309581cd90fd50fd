#pragma once
// Files that hold keys or certificates, written so that nobody else can read
// them, no half-written file is ever seen, and a link cannot redirect them.
#include <filesystem>

#include "keurvink/Bytes.h"

namespace keurvink {

// Writes the bytes as the whole content of AFileName: into a new file of mode
// 0600 in the same folder, flushed to disk, then renamed over the name, so
// that the name shows the old content or the new one, never a mix and never
// with the old file's (perhaps looser) mode. A symbolic link or anything but
// a regular file in AFileName's place is refused and left alone. Raises
// EStreamError with the file system's reason; the old file then stays.
void WritePrivateFile(const std::filesystem::path& AFileName, TByteSpan ABytes);

}  // namespace keurvink
