#pragma once

#include "platform/base/result.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform::ini {

// The largest file this system reads or writes, in bytes (16 MiB). A larger
// file, or an edit that would make one, fails with EFBIG and the file stays as
// it is: every edit reads and rewrites the whole file, and a file that grew
// past all reason must not cost the program its memory.
inline constexpr std::size_t kLargestFileContent = std::size_t { 16 } << 20;

// How a path is followed to the file it names.
//
// The path is looked up one name at a time, each through the descriptor of the
// folder before it, and a symbolic link is read through the descriptor of the
// very link that was looked up; so the file a path leads to is settled once,
// and everything after that happens through descriptors of the folder it was
// found in. No name is ever looked up a second time.
//
// A symbolic link is not followed when someone else could have put it there
// behind the folder owner's back: in a folder that others than its owner may
// write (the group or every user), a link that belongs neither to this process
// nor to the folder's owner fails with EACCES. This is the rule that the
// kernel's fs.protected_symlinks applies to sticky world-writable folders,
// applied whatever that setting is, and to group-writable folders as well.
// At most 40 links are followed (ELOOP beyond).

// The whole content of a regular file. Fails with ENOENT when it is missing,
// for anything that is not a regular file, and for a file over the limit.
[[nodiscard]] Result<std::string> ReadFileContent(const std::string& path);

// Replaces the file's content with what `edit` makes of it (its argument is
// the current content, empty when the file is missing), so that neither a
// crash nor a full disk can leave the file damaged: the new content goes into
// a new file in the same folder (on Linux unnamed until it is complete where
// the file system allows, on Windows delete-pending until its rename), is
// synced, takes the old file's owner, group and permission bits as far as the
// system lets this process give them (the permission bits always), and is
// renamed over the old file. A missing file is created with the permission
// bits the umask allows.
//
// Writers of one file exclude each other from the reading of the old content
// until the rename through a lock file of their own beside it, ".NAME.lock",
// which only those who may write the file can open. On Linux its permission
// bits are the file's masked to 0660 (0600 in a folder only its owner may
// write), a lock file that is open to others is replaced by its owner and not
// waited on by anyone else, and a stranger's lock file in a shared folder is
// not waited on either; on Windows it has the permissions the folder gives
// its new files. Where the folder may not be written there is no lock (the edit
// fails anyway). An edit waits at most 500 ms for the lock, then fails as a
// write does (EWOULDBLOCK) and the file stays as it is. Under the lock, new
// files that a writer killed between naming and renaming left beside the file
// (NAME.new-XXXXXX, this system's names only) are removed.
//
// It never writes more than may be written: a file that exists but may not be
// opened for reading and writing, or is not a regular file, is a failure and
// stays as it is. The file is never written in place, so a folder that forbids
// a new file, or forbids replacing this one, is a failure too.
[[nodiscard]] Status EditFileContent(
    const std::string& path, const std::function<std::string(std::string_view)>& edit);

// Asks the system to put what it holds back for the file onto the disk.
[[nodiscard]] Status FlushFile(const std::string& path);

} // namespace platform::ini
