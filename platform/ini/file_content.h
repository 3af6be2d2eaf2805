#pragma once

#include "platform/base/result.h"

#include <string>
#include <string_view>

namespace platform::ini {

// The whole content of a regular file (through symbolic links). Fails with
// ENOENT when it is missing, and for anything that is not a regular file.
[[nodiscard]] Result<std::string> ReadFileContent(const std::string& path);

// Gives the file `content` so that neither a crash nor a full disk can leave
// it damaged: the content goes into a new file in the same folder, is synced,
// takes the old file's owner and permission bits, and is renamed over the old
// file. A symbolic link is written through to the file it names, and a missing
// file is created (with the permission bits the umask allows).
//
// It never writes more than may be written: a file that exists but may not be
// opened for writing, or is not a regular file, is a failure and stays as it
// is. Where the folder forbids new files (or forbids replacing this one) but
// the file itself may be written, or the old owner cannot be kept, the content
// is written into the file in place; that way is not proof against a crash,
// and on a failure half-way `previousContent` (what the file held when it was
// read) is put back as far as the system allows.
[[nodiscard]] Status ReplaceFileContent(
    const std::string& path, std::string_view previousContent, std::string_view content);

// Asks the system to put what it holds back for the file onto the disk.
[[nodiscard]] Status FlushFile(const std::string& path);

} // namespace platform::ini
