#include "reader/textfile_write.h"

#include "platform/base/result.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reader {

std::string TemporaryNameFor(const std::string& path)
{
    // The process id keeps two readers given the same path from writing into one temporary file.
    return path + "." + std::to_string(::getpid()) + ".tmp";
}

std::string ReplaceFile(const std::string& path, std::string_view content)
{
    const auto temporary = TemporaryNameFor(path);
    // NOTE: a new file every time, never one found under the name: what a
    // crash left there is removed first, and in a folder others can write to,
    // a file or link of theirs under that name makes the write fail instead of
    // sending our text into a file they chose.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
        return platform::SystemError::FromErrno("unlink " + temporary).Describe();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return platform::SystemError::FromErrno("open " + temporary).Describe();
    std::string failure;
    if (::fchmod(fd, 0644) != 0)
        failure = platform::SystemError::FromErrno("fchmod " + temporary).Describe();
    while (failure.empty() && !content.empty()) {
        const auto written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failure = platform::SystemError::FromErrno("write " + temporary).Describe();
            break;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    if (::close(fd) != 0 && failure.empty())
        failure = platform::SystemError::FromErrno("close " + temporary).Describe();
    if (failure.empty() && ::rename(temporary.c_str(), path.c_str()) != 0)
        failure = platform::SystemError::FromErrno("rename to " + path).Describe();
    if (!failure.empty())
        ::unlink(temporary.c_str());
    return failure;
}

} // namespace reader
