#include "platform/ini/file_content.h"

#include "platform/text/windows/wide_text.h"

#include <random>
#include <utility>
#include <windows.h>

// Paths are UTF-8 and go to the system as UTF-16. Errors are reported with
// the errno value closest to the system's error code, as on every system.
namespace platform::ini {

namespace {

int ErrnoFor(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

// The error of the call that has just failed, taken from GetLastError.
SystemError LastError(std::string call)
{
    return { std::move(call), ErrnoFor(::GetLastError()) };
}

// Closes the handle it holds when it goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle)
        : m_handle(handle)
    {
    }
    Handle(Handle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE))
    {
    }
    Handle& operator=(Handle&& other) noexcept
    {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    ~Handle()
    {
        if (IsOpen())
            ::CloseHandle(m_handle);
    }

    [[nodiscard]] HANDLE Get() const { return m_handle; }
    [[nodiscard]] bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }

    // Closes now, so that a failure of the close is seen.
    [[nodiscard]] Status Close()
    {
        if (::CloseHandle(std::exchange(m_handle, INVALID_HANDLE_VALUE)) == 0)
            return LastError("CloseHandle");
        return {};
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An existing file or folder; folders too, so that one can be told apart.
Result<Handle> OpenExisting(const std::wstring& path, DWORD access, const std::string& call)
{
    Handle handle(::CreateFileW(
        path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.IsOpen())
        return LastError(call);
    return handle;
}

// Fails for anything but a regular file on a disk.
Status CheckRegularFile(HANDLE file, const std::string& path)
{
    if (::GetFileType(file) != FILE_TYPE_DISK)
        return SystemError { "open " + path, EINVAL };
    BY_HANDLE_FILE_INFORMATION information {};
    if (::GetFileInformationByHandle(file, &information) == 0)
        return LastError("GetFileInformationByHandle " + path);
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return SystemError { "open " + path, EISDIR };
    return {};
}

// The whole content of the open regular file, within the limit.
Result<std::string> ReadAll(HANDLE file, const std::string& path)
{
    if (Status regular = CheckRegularFile(file, path); !regular)
        return regular.Error();
    LARGE_INTEGER size {};
    if (::GetFileSizeEx(file, &size) == 0)
        return LastError("GetFileSizeEx " + path);
    if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > kLargestFileContent)
        return SystemError { "read " + path, EFBIG };

    std::string content;
    content.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[65536];
    for (;;) {
        DWORD length = 0;
        if (::ReadFile(file, buffer, sizeof buffer, &length, nullptr) == 0)
            return LastError("read " + path);
        if (length == 0)
            return content;
        // The file may have grown since it was measured.
        if (content.size() + length > kLargestFileContent)
            return SystemError { "read " + path, EFBIG };
        content.append(buffer, length);
    }
}

Status WriteAll(HANDLE file, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > (1U << 30) ? (1U << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (::WriteFile(file, bytes.data(), chunk, &written, nullptr) == 0)
            return LastError("WriteFile");
        bytes.remove_prefix(written);
    }
    return {};
}

// The path of the file behind every link and junction on the way.
Result<std::wstring> FinalPath(HANDLE file, const std::string& path)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(
            file, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return LastError("GetFinalPathNameByHandle " + path);
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(length + 1);
    }
}

Result<std::wstring> FullPath(const std::wstring& path, const std::string& utf8Path)
{
    const DWORD length = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return LastError("GetFullPathName " + utf8Path);
    std::wstring full(length, L'\0');
    const DWORD written = ::GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length)
        return LastError("GetFullPathName " + utf8Path);
    full.resize(written);
    return full;
}

// Where an edit writes: the file itself, behind any link, as a full path.
Result<std::wstring> Target(const std::wstring& path, const std::string& utf8Path)
{
    auto existing = OpenExisting(path, FILE_READ_ATTRIBUTES, "open " + utf8Path);
    if (existing) {
        if (Status regular = CheckRegularFile(existing.Value().Get(), utf8Path); !regular)
            return regular.Error();
        return FinalPath(existing.Value().Get(), utf8Path);
    }
    if (existing.Error().code != ENOENT)
        return existing.Error();
    return FullPath(path, utf8Path);
}

std::size_t NameStart(const std::wstring& path)
{
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? 0 : separator + 1;
}

// Writers of one folder take turns through a mutex named after the folder's
// identity on its volume, whatever path leads to it. Held until it goes; a
// folder that cannot be opened, or a mutex that cannot be made, leaves the
// edit unlocked, still whole.
class FolderLock {
public:
    explicit FolderLock(const std::wstring& filePath)
    {
        Handle folder(::CreateFileW(filePath.substr(0, NameStart(filePath)).c_str(), FILE_READ_ATTRIBUTES,
            kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION information {};
        if (!folder.IsOpen() || ::GetFileInformationByHandle(folder.Get(), &information) == 0)
            return;
        const std::wstring name = L"Global\\zentio-ini-" + std::to_wstring(information.dwVolumeSerialNumber)
            + L"-" + std::to_wstring(information.nFileIndexHigh) + L"-"
            + std::to_wstring(information.nFileIndexLow);
        m_mutex = Handle(::CreateMutexW(nullptr, FALSE, name.c_str()));
        // A writer that ended while it held the mutex leaves it abandoned, and
        // the file as it was before or after that writer's rename.
        if (m_mutex.IsOpen()) {
            const DWORD waited = ::WaitForSingleObject(m_mutex.Get(), INFINITE);
            m_held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock()
    {
        if (m_held)
            ::ReleaseMutex(m_mutex.Get());
    }

private:
    Handle m_mutex;
    bool m_held = false;
};

// A name beside the file for a new file, made after its name so that one left
// behind by a crash is recognisable; the file's name is cut so that the new
// one still fits the limit of a name.
class SiblingNames {
public:
    explicit SiblingNames(const std::wstring& path)
    {
        constexpr std::size_t kLongestName = 255;
        constexpr std::size_t kSuffixLength = 11; // ".new-" and six letters
        const std::size_t nameStart = NameStart(path);
        m_prefix
            = path.substr(0, nameStart) + path.substr(nameStart, kLongestName - kSuffixLength) + L".new-";
    }

    [[nodiscard]] std::wstring Next()
    {
        static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
        std::uniform_int_distribution<std::size_t> pick(0, std::size(kLetters) - 2);
        std::wstring name = m_prefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(m_random)];
        return name;
    }

private:
    std::wstring m_prefix;
    std::random_device m_random;
};

// A complete new file beside `target` holding `content`, flushed to the disk.
// Returns its path.
Result<std::wstring> PrepareNewFile(
    const std::wstring& target, std::string_view content, const std::string& path)
{
    constexpr int kNameAttempts = 100;
    SiblingNames names(target);
    std::wstring newPath;
    Handle file;
    for (int attempt = 0; !file.IsOpen(); ++attempt) {
        newPath = names.Next();
        file = Handle(::CreateFileW(
            newPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.IsOpen() && (::GetLastError() != ERROR_FILE_EXISTS || attempt == kNameAttempts))
            return LastError("create a new file beside " + path);
    }
    auto fail = [&](SystemError error) -> Result<std::wstring> {
        if (file.IsOpen())
            (void)file.Close();
        ::DeleteFileW(newPath.c_str());
        return error;
    };
    if (Status written = WriteAll(file.Get(), content); !written)
        return fail(written.Error());
    if (::FlushFileBuffers(file.Get()) == 0)
        return fail(LastError("FlushFileBuffers"));
    if (Status closed = file.Close(); !closed)
        return fail(closed.Error());
    return newPath;
}

// One rename in the file system: whoever opens the file finds the old content
// or the new. The write-through returns once it is on the disk.
//
// Windows refuses to rename over a file while any handle to it is open, even
// one that shares deletion: a reader of the file, such as another instance at
// its start, makes the rename fail for as long as it reads. Such a reader holds
// the file for moments, so the rename is tried again for a while, backing off,
// before the write counts as failed.
Status RenameOver(const std::wstring& newPath, const std::wstring& target, const std::string& path)
{
    constexpr DWORD kLongestPause = 64; // ms
    constexpr DWORD kPatience = 2000; // ms in all
    DWORD waited = 0;
    for (DWORD pause = 1;; pause = pause < kLongestPause ? pause * 2 : kLongestPause) {
        if (::MoveFileExW(newPath.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
            != 0)
            return {};
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || waited >= kPatience)
            return SystemError { "rename " + path, ErrnoFor(error) };
        ::Sleep(pause);
        waited += pause;
    }
}

} // namespace

Result<std::string> ReadFileContent(const std::string& path)
{
    if (path.empty())
        return SystemError { "open", ENOENT };
    auto file = OpenExisting(text::WideFromUtf8(path), GENERIC_READ, "open " + path);
    if (!file)
        return file.Error();
    return ReadAll(file.Value().Get(), path);
}

Status EditFileContent(const std::string& path, const std::function<std::string(std::string_view)>& edit)
{
    if (path.empty())
        return SystemError { "open", ENOENT };
    const std::wstring widePath = text::WideFromUtf8(path);
    auto given = FullPath(widePath, path);
    if (!given)
        return given.Error();
    // The lock goes first: even the look-up of the file behind a link holds a
    // handle that would make another writer's rename fail.
    const FolderLock lock(given.Value());
    auto target = Target(widePath, path);
    if (!target)
        return target.Error();

    // Only a file this process may write is replaced: a read-only file, or one
    // shut to this user, stays as it is.
    std::string content;
    if (auto oldFile = OpenExisting(target.Value(), GENERIC_READ | GENERIC_WRITE, "open " + path); oldFile) {
        auto read = ReadAll(oldFile.Value().Get(), path);
        if (!read)
            return read.Error();
        content = std::move(read.Value());
    } else if (oldFile.Error().code != ENOENT) {
        return oldFile.Error();
    }

    const std::string updated = edit(content);
    content.clear();
    content.shrink_to_fit();
    if (updated.size() > kLargestFileContent)
        return SystemError { "write " + path, EFBIG };

    auto prepared = PrepareNewFile(target.Value(), updated, path);
    if (!prepared)
        return prepared.Error();
    if (Status renamed = RenameOver(prepared.Value(), target.Value(), path); !renamed) {
        ::DeleteFileW(prepared.Value().c_str());
        return renamed.Error();
    }
    return {};
}

Status FlushFile(const std::string& path)
{
    if (path.empty())
        return SystemError { "open", ENOENT };
    // FlushFileBuffers needs a handle that may write.
    auto file = OpenExisting(text::WideFromUtf8(path), GENERIC_WRITE, "open " + path);
    if (!file)
        return file.Error();
    if (Status regular = CheckRegularFile(file.Value().Get(), path); !regular)
        return regular.Error();
    if (::FlushFileBuffers(file.Value().Get()) == 0)
        return LastError("FlushFileBuffers " + path);
    return {};
}

} // namespace platform::ini
