#include "platform/ini/file_content.h"

#include "platform/text/windows/wide_text.h"

#include <cerrno>
#include <utility>
#include <windows.h>

// The Windows side of the settings file: the new content goes into a new file
// beside the old one and replaces it with MoveFileEx, so a crash or a full
// disk leaves either the old file or the new one.
namespace platform::ini {

namespace {

// The C library's code for a Win32 error, the one that SystemError describes.
int ErrorCode(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    default:
        return EIO;
    }
}

SystemError LastError(std::string call)
{
    return { std::move(call), ErrorCode(GetLastError()) };
}

class Handle {
public:
    explicit Handle(HANDLE handle)
        : m_handle(handle)
    {
    }
    ~Handle()
    {
        if (Valid())
            CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    [[nodiscard]] bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

Result<std::string> ReadAll(HANDLE file, const std::string& path)
{
    LARGE_INTEGER size {};
    if (GetFileSizeEx(file, &size) == FALSE)
        return LastError("GetFileSizeEx " + path);
    if (static_cast<unsigned long long>(size.QuadPart) > kLargestFileContent)
        return SystemError { "read " + path, EFBIG };
    std::string content(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        DWORD read = 0;
        if (ReadFile(file, content.data() + done, static_cast<DWORD>(content.size() - done), &read, nullptr)
            == FALSE)
            return LastError("ReadFile " + path);
        if (read == 0)
            break;
        done += read;
    }
    content.resize(done);
    return content;
}

} // namespace

Result<std::string> ReadFileContent(const std::string& path)
{
    const std::wstring widePath = platform::text::WideFromUtf8(path);
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return SystemError { "open " + path, ENOENT };
    const Handle file(
        CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return LastError("open " + path);
    return ReadAll(file.Get(), path);
}

Status EditFileContent(const std::string& path, const std::function<std::string(std::string_view)>& edit)
{
    const std::wstring widePath = platform::text::WideFromUtf8(path);
    // The old file must be one that may be written: a read-only file stays as it is.
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return SystemError { "open " + path, EACCES };
    std::string old;
    if (exists) {
        const Handle file(CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid())
            return LastError("open " + path);
        Result<std::string> content = ReadAll(file.Get(), path);
        if (!content)
            return content.Error();
        old = std::move(content.Value());
    }
    const std::string content = edit(old);
    if (content.size() > kLargestFileContent)
        return SystemError { "write " + path, EFBIG };

    const std::wstring newPath = widePath + L".new";
    {
        const Handle file(CreateFileW(
            newPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Valid())
            return LastError("create " + path + ".new");
        DWORD written = 0;
        const bool wrote
            = WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr)
                != FALSE
            && written == content.size() && FlushFileBuffers(file.Get()) != FALSE;
        if (!wrote) {
            const SystemError error = LastError("write " + path + ".new");
            DeleteFileW(newPath.c_str());
            return error;
        }
    }
    if (MoveFileExW(newPath.c_str(), widePath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
        == FALSE) {
        const SystemError error = LastError("rename " + path);
        DeleteFileW(newPath.c_str());
        return error;
    }
    return {};
}

Status FlushFile(const std::string& path)
{
    const Handle file(CreateFileW(platform::text::WideFromUtf8(path).c_str(), GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid())
        return LastError("open " + path);
    if (FlushFileBuffers(file.Get()) == FALSE)
        return LastError("FlushFileBuffers " + path);
    return {};
}

} // namespace platform::ini
