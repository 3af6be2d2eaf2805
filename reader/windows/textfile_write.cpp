#include "reader/textfile_write.h"

#include "platform/text/windows/wide_text.h"

#include <algorithm>
#include <string>
#include <windows.h>

// <windows.h> names ReplaceFileW so; the reader means its own.
#undef ReplaceFile

namespace reader {

namespace {

std::string Failure(const std::string& what)
{
    return what + ": Windows error " + std::to_string(::GetLastError());
}

} // namespace

std::string TemporaryNameFor(const std::string& path)
{
    // The process id keeps two readers given the same path from writing into one temporary file.
    return path + "." + std::to_string(::GetCurrentProcessId()) + ".tmp";
}

std::string ReplaceFile(const std::string& path, std::string_view content)
{
    const auto temporary = TemporaryNameFor(path);
    const auto wideTemporary = platform::text::WideFromUtf8(temporary);
    const auto widePath = platform::text::WideFromUtf8(path);
    // NOTE: a new file every time, never one found under the name: what a
    // crash left there is removed first, and CREATE_NEW fails on a file that
    // appears in between rather than writing into it.
    if (::DeleteFileW(wideTemporary.c_str()) == FALSE && ::GetLastError() != ERROR_FILE_NOT_FOUND
        && ::GetLastError() != ERROR_PATH_NOT_FOUND)
        return Failure("delete " + temporary);
    const HANDLE file = ::CreateFileW(
        wideTemporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Failure("create " + temporary);
    std::string failure;
    while (!content.empty()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1U << 30U));
        if (::WriteFile(file, content.data(), chunk, &written, nullptr) == FALSE) {
            failure = Failure("write " + temporary);
            break;
        }
        content.remove_prefix(written);
    }
    if (::CloseHandle(file) == FALSE && failure.empty())
        failure = Failure("close " + temporary);
    // One step that readers of the file never see half done: they open either
    // the old file or the new one.
    if (failure.empty()
        && ::MoveFileExW(wideTemporary.c_str(), widePath.c_str(), MOVEFILE_REPLACE_EXISTING) == FALSE)
        failure = Failure("rename to " + path);
    if (!failure.empty())
        ::DeleteFileW(wideTemporary.c_str());
    return failure;
}

} // namespace reader
