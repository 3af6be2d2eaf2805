#include "platform/ini/file_content.h"

#include "platform/text/windows/wide_text.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#include <windows.h>
#include <winternl.h>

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

    // Gives the handle up without closing it.
    [[nodiscard]] HANDLE Release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }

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
        std::uniform_int_distribution<std::size_t> pick(0, std::size(kLetters) - 2);
        std::wstring name = m_prefix;
        for (std::size_t i = 0; i < kLetterCount; ++i)
            name += kLetters[pick(m_random)];
        return name;
    }

    // The folder part of the names, and the pattern that finds candidates in it.
    [[nodiscard]] std::wstring Folder() const { return m_prefix.substr(0, NameStart(m_prefix)); }
    [[nodiscard]] std::wstring Pattern() const { return m_prefix + L"*"; }

    // Whether the name (without its folder) is one that Next could have given.
    // Names on Windows match regardless of letter case.
    [[nodiscard]] bool IsOne(const std::wstring& name) const
    {
        const std::wstring prefix = m_prefix.substr(NameStart(m_prefix));
        if (name.size() != prefix.size() + kLetterCount
            || ::CompareStringOrdinal(name.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                   static_cast<int>(prefix.size()), TRUE)
                != CSTR_EQUAL)
            return false;
        for (std::size_t i = prefix.size(); i < name.size(); ++i) {
            const wchar_t c = name[i];
            if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')))
                return false;
        }
        return true;
    }

private:
    static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr std::size_t kLetterCount = 6;
    std::wstring m_prefix;
    std::random_device m_random;
};

// The writers' lock of a settings file: a file of its own beside it,
// ".NAME.lock", made with the permissions the folder gives its new files, and
// locked with LockFileEx. A named object could be made first, and held, by
// anyone in any session; a file in the folder only by those who may make files
// there, and they may replace the settings file anyway. A folder that does not
// let the lock file be made or opened leaves the edit unlocked, still whole
// (and such a folder mostly forbids the new file too). The wait is bounded by
// kLockPatience; then the edit fails.
constexpr auto kLockPatience = std::chrono::milliseconds(500);

std::wstring LockPath(const std::wstring& target)
{
    constexpr std::size_t kLongestName = 255;
    constexpr std::size_t kDecoration = 6; // "." and ".lock"
    const std::size_t nameStart = NameStart(target);
    return target.substr(0, nameStart) + L"." + target.substr(nameStart, kLongestName - kDecoration)
        + L".lock";
}

bool LockRegion(HANDLE file, DWORD flags)
{
    OVERLAPPED region {};
    return ::LockFileEx(file, flags, 0, 1, 0, &region) != 0;
}

// What a waiting thread and the writer that may give up on it share.
struct PendingLock {
    std::mutex mutex;
    std::condition_variable taken;
    bool done = false;
    bool abandoned = false;
};

class WritersLock {
public:
    // `held` false: there is no lock to take, and the edit goes on alone.
    static Result<WritersLock> Take(const std::wstring& target, const std::string& path)
    {
        WritersLock lock;
        lock.m_file = Handle(::CreateFileW(LockPath(target).c_str(), GENERIC_READ, kShareAll, nullptr,
            OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!lock.m_file.IsOpen() || !CheckRegularFile(lock.m_file.Get(), path))
            return WritersLock {};
        if (LockRegion(lock.m_file.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)) {
            lock.m_held = true;
            return lock;
        }
        if (::GetLastError() != ERROR_LOCK_VIOLATION && ::GetLastError() != ERROR_IO_PENDING)
            return WritersLock {}; // a file system without locks
        if (!lock.WaitForLock())
            return SystemError { "lock " + path, EWOULDBLOCK };
        lock.m_held = true;
        return lock;
    }

    WritersLock() = default;
    WritersLock(WritersLock&&) noexcept = default;
    WritersLock& operator=(WritersLock&&) noexcept = default;
    WritersLock(const WritersLock&) = delete;
    WritersLock& operator=(const WritersLock&) = delete;
    // The close of the handle releases the lock.
    ~WritersLock() = default;

    [[nodiscard]] bool Held() const { return m_held; }

private:
    // A held lock is waited for by a thread of its own in a blocking
    // LockFileEx, which the system wakes the moment the lock goes, so that a
    // writer that releases it and takes it again at once cannot starve this
    // one as it could a waiter that polls. When the patience runs out the
    // thread is left with the handle: it closes it (and so drops the lock) once
    // it has the lock; nobody waits for it.
    bool WaitForLock()
    {
        auto pending = std::make_shared<PendingLock>();
        const HANDLE file = m_file.Get();
        try {
            std::thread([pending, file] {
                const bool locked = LockRegion(file, LOCKFILE_EXCLUSIVE_LOCK);
                const std::lock_guard hold(pending->mutex);
                if (pending->abandoned) {
                    ::CloseHandle(file);
                    return;
                }
                pending->done = locked;
                pending->abandoned = !locked; // a failed wait: the writer closes the handle itself
                pending->taken.notify_one();
            }).detach();
        } catch (const std::system_error&) {
            return false;
        }
        std::unique_lock hold(pending->mutex);
        pending->taken.wait_for(hold, kLockPatience, [&] { return pending->done || pending->abandoned; });
        if (pending->done)
            return true;
        if (!pending->abandoned) {
            pending->abandoned = true;
            (void)m_file.Release(); // the thread closes it
        }
        return false;
    }

    Handle m_file;
    bool m_held = false;
};

// Removes the new files that writers killed between the rename's preparation
// and the rename left beside the file: this system's own names only, files
// only. Called only while the lock is held, so that no live writer's file goes.
void RemoveLeftovers(const std::wstring& target)
{
    const SiblingNames names(target);
    WIN32_FIND_DATAW found {};
    const HANDLE search = ::FindFirstFileW(names.Pattern().c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::wstring> leftovers;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0
            && names.IsOne(found.cFileName))
            leftovers.emplace_back(names.Folder() + found.cFileName);
    } while (::FindNextFileW(search, &found) != 0);
    ::FindClose(search);
    for (const std::wstring& leftover : leftovers)
        ::DeleteFileW(leftover.c_str());
}

// Marks the open file to go when its last handle closes, or takes that back.
bool SetDeletePending(HANDLE file, bool pending)
{
    FILE_DISPOSITION_INFO disposition {};
    disposition.DeleteFile = pending ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// A complete new file beside `target` holding `content`, flushed to the disk
// and still open. It is delete-pending from its making until just before its
// rename, so that a writer that ends in between (killed or crashed) leaves
// nothing behind: the system deletes it with the writer's last handle.
struct NewFile {
    std::wstring path;
    Handle file;
};

Result<NewFile> PrepareNewFile(const std::wstring& target, std::string_view content, const std::string& path)
{
    constexpr int kNameAttempts = 100;
    SiblingNames names(target);
    NewFile made;
    for (int attempt = 0; !made.file.IsOpen(); ++attempt) {
        made.path = names.Next();
        made.file = Handle(::CreateFileW(made.path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
            FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!made.file.IsOpen() && (::GetLastError() != ERROR_FILE_EXISTS || attempt == kNameAttempts))
            return LastError("create a new file beside " + path);
    }
    if (!SetDeletePending(made.file.Get(), true)) {
        const SystemError error = LastError("delete-pending " + path);
        (void)made.file.Close();
        ::DeleteFileW(made.path.c_str());
        return error;
    }
    // From here on the close deletes it.
    if (Status written = WriteAll(made.file.Get(), content); !written)
        return written.Error();
    if (::FlushFileBuffers(made.file.Get()) == 0)
        return LastError("FlushFileBuffers");
    return made;
}

using SetInformationFile = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, FILE_INFORMATION_CLASS);
using StatusToError = ULONG(NTAPI*)(LONG);

// A rename of an open file to `name` in the open folder `folder`, replacing
// what is there, made ready beforehand so that running it is one call to the
// system. The name is given relative to the folder's handle, so the system has
// no path to walk in the moment between the end of the file's delete-pending
// state and its rename.
class RenameByHandle {
public:
    RenameByHandle(HANDLE folder, const std::wstring& name)
        : m_buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t))
    {
        const HMODULE system = ::GetModuleHandleW(L"ntdll.dll");
        if (system != nullptr) {
            m_setInformation = reinterpret_cast<SetInformationFile>(
                reinterpret_cast<void*>(::GetProcAddress(system, "NtSetInformationFile")));
            m_toError = reinterpret_cast<StatusToError>(
                reinterpret_cast<void*>(::GetProcAddress(system, "RtlNtStatusToDosError")));
        }
        // The structure ends in the name, which runs on past it.
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(m_buffer.data());
        rename->ReplaceIfExists = TRUE;
        rename->RootDirectory = folder;
        rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        std::copy(name.begin(), name.end(), rename->FileName);
    }

    // Whether the system has what the rename needs; GetLastError tells when not.
    [[nodiscard]] bool Ready() const
    {
        if (m_setInformation != nullptr && m_toError != nullptr)
            return true;
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return false;
    }

    // Renames `file`; GetLastError tells why it failed.
    bool Run(HANDLE file)
    {
        IO_STATUS_BLOCK done {};
        const LONG status = m_setInformation(
            file, &done, m_buffer.data(), static_cast<ULONG>(m_buffer.size()), FileRenameInformation);
        if (status < 0) {
            ::SetLastError(m_toError(status));
            return false;
        }
        return true;
    }

private:
    std::vector<unsigned char> m_buffer;
    SetInformationFile m_setInformation = nullptr;
    StatusToError m_toError = nullptr;
};

// One rename in the file system, by the new file's own handle: whoever opens
// the file finds the old content or the new. The new file stops being
// delete-pending only for the rename; a failed rename makes it so again.
//
// Windows refuses to rename over a file while any handle to it is open, even
// one that shares deletion: a reader of the file, such as another instance at
// its start, makes the rename fail for as long as it reads. Such a reader holds
// the file for moments, so the rename is tried again for a while, backing off,
// before the write counts as failed.
Status RenameOver(NewFile& made, const std::wstring& target, const std::string& path)
{
    constexpr DWORD kLongestPause = 64; // ms
    constexpr DWORD kPatience = 2000; // ms in all
    const Handle folder(::CreateFileW(target.substr(0, NameStart(target)).c_str(),
        FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder.IsOpen())
        return LastError("open the folder of " + path);
    // A folder, not a file of its name. The question also makes the system
    // ready to use the handle: under Wine the first use of a handle fetches
    // the Unix descriptor behind it from the server, one more request that
    // would otherwise fall inside the rename's gap.
    FILE_BASIC_INFO folderInformation {};
    if (::GetFileInformationByHandleEx(
            folder.Get(), FileBasicInfo, &folderInformation, sizeof folderInformation)
        == 0)
        return LastError("GetFileInformationByHandleEx the folder of " + path);
    if ((folderInformation.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return SystemError { "open the folder of " + path, ENOTDIR };
    RenameByHandle rename(folder.Get(), target.substr(NameStart(target)));
    if (!rename.Ready())
        return LastError("rename " + path);
    DWORD waited = 0;
    for (DWORD pause = 1;; pause = pause < kLongestPause ? pause * 2 : kLongestPause) {
        if (!SetDeletePending(made.file.Get(), false))
            return LastError("keep " + path);
        if (rename.Run(made.file.Get()))
            break;
        const DWORD error = ::GetLastError();
        (void)SetDeletePending(made.file.Get(), true);
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || waited >= kPatience)
            return SystemError { "rename " + path, ErrnoFor(error) };
        ::Sleep(pause);
        waited += pause;
    }
    (void)made.file.Close();
    return {};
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
    // The lock lies beside the file itself, whatever link leads to it. The
    // look-up holds a handle for moments, which another writer's rename
    // outlasts by trying again.
    auto target = Target(widePath, path);
    if (!target)
        return target.Error();
    auto lock = WritersLock::Take(target.Value(), path);
    if (!lock)
        return lock.Error();
    if (lock.Value().Held())
        RemoveLeftovers(target.Value());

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
    return RenameOver(prepared.Value(), target.Value(), path);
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
