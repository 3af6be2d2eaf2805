#pragma once

#include <string>
#include <string_view>

namespace reader {

// The name a file is written under before it replaces `path`: beside it, so
// the rename stays on one file system, and not ending in ".prom", so the
// textfile collector never reads half a file.
[[nodiscard]] std::string TemporaryNameFor(const std::string& path);

// Replaces the file at `path` with `content` in one rename, mode 0644 whatever
// the umask. Empty on success, else what failed.
[[nodiscard]] std::string ReplaceFile(const std::string& path, std::string_view content);

} // namespace reader
