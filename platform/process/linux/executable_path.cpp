#include "platform/process/executable_path.h"

#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::process {

namespace {

constexpr const char* kRunningExecutable = "/proc/self/exe";
constexpr std::string_view kDeletedMark = " (deleted)";

std::string ReadRunningExecutableLink()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink(kRunningExecutable, buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

// Whether `path` names the very file that runs (the system's link leads to
// the file even after it was removed).
bool NamesTheRunningFile(const std::string& path)
{
    struct stat named { };
    struct stat running { };
    return ::stat(path.c_str(), &named) == 0 && ::stat(kRunningExecutable, &running) == 0
        && named.st_dev == running.st_dev && named.st_ino == running.st_ino;
}

} // namespace

std::string ExecutablePath()
{
    std::string path = ReadRunningExecutableLink();
    if (path.ends_with(kDeletedMark) && !NamesTheRunningFile(path))
        path.resize(path.size() - kDeletedMark.size());
    return path;
}

} // namespace platform::process
