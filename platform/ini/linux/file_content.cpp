#include "platform/ini/file_content.h"

#include "platform/base/linux/file_descriptor.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::ini {

namespace {

using platform::linux_system::FileDescriptor;

// `name` opened relative to the folder `folder` (AT_FDCWD: the working folder).
Result<FileDescriptor> OpenAt(int folder, const std::string& name, int flags, mode_t mode = 0)
{
    int descriptor;
    do
        descriptor = ::openat(folder, name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return SystemError::FromErrno("open " + name);
    return FileDescriptor(descriptor);
}

Status WriteAll(int descriptor, std::string_view bytes)
{
    off_t offset = 0;
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(descriptor, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return SystemError::FromErrno("pwrite");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return {};
}

// The whole content of the open regular file, within the limit.
Result<std::string> ReadAll(int descriptor, const std::string& path)
{
    struct stat status { };
    if (::fstat(descriptor, &status) != 0)
        return SystemError::FromErrno("fstat " + path);
    if (!S_ISREG(status.st_mode))
        return SystemError { "open " + path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL };
    if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > kLargestFileContent)
        return SystemError { "read " + path, EFBIG };

    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t length = ::pread(descriptor, buffer, sizeof buffer, static_cast<off_t>(content.size()));
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return SystemError::FromErrno("read " + path);
        }
        if (length == 0)
            return content;
        // The file may have grown since it was measured.
        if (content.size() + static_cast<std::size_t>(length) > kLargestFileContent)
            return SystemError { "read " + path, EFBIG };
        content.append(buffer, static_cast<std::size_t>(length));
    }
}

// Where a path leads: the folder that holds the file (opened as a place only)
// and the file's name in it. The file itself may be missing.
struct Location {
    FileDescriptor folder;
    std::string name;
};

std::deque<std::string> NamesOf(std::string_view path)
{
    std::deque<std::string> names;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        if (slash != 0)
            names.emplace_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return names;
}

// Whether a link with this status, found in a folder with this status, may be
// followed (see file_content.h).
bool MayFollow(const struct stat& link, const struct stat& folder)
{
    if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return true;
    return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

Result<Location> Locate(const std::string& path)
{
    if (path.empty())
        return SystemError { "open", ENOENT };
    constexpr int kPlaceFlags = O_PATH | O_NOFOLLOW;
    constexpr int kMaximumLinks = 40; // as the kernel allows in one lookup

    auto folder = OpenAt(AT_FDCWD, path.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY);
    if (!folder)
        return folder.Error();
    FileDescriptor current = std::move(folder.Value());
    std::deque<std::string> names = NamesOf(path);
    int links = 0;
    while (!names.empty()) {
        std::string name = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();

        auto entry = OpenAt(current.Get(), name, kPlaceFlags);
        if (!entry) {
            if (last && entry.Error().code == ENOENT)
                return Location { std::move(current), std::move(name) };
            return SystemError { "open " + path, entry.Error().code };
        }
        struct stat status { };
        if (::fstat(entry.Value().Get(), &status) != 0)
            return SystemError::FromErrno("fstat " + path);

        if (S_ISLNK(status.st_mode)) {
            struct stat folderStatus { };
            if (::fstat(current.Get(), &folderStatus) != 0)
                return SystemError::FromErrno("fstat " + path);
            if (!MayFollow(status, folderStatus))
                return SystemError { "follow " + path, EACCES };
            if (++links > kMaximumLinks)
                return SystemError { "follow " + path, ELOOP };
            std::vector<char> buffer(PATH_MAX);
            const ssize_t length = ::readlinkat(entry.Value().Get(), "", buffer.data(), buffer.size());
            if (length < 0)
                return SystemError::FromErrno("readlink " + path);
            if (length == 0)
                return SystemError { "readlink " + path, ENOENT };
            if (static_cast<std::size_t>(length) == buffer.size())
                return SystemError { "readlink " + path, ENAMETOOLONG };
            const std::string_view linkText(buffer.data(), static_cast<std::size_t>(length));
            if (linkText.starts_with('/')) {
                auto root = OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
                if (!root)
                    return root.Error();
                current = std::move(root.Value());
            }
            std::deque<std::string> linkNames = NamesOf(linkText);
            names.insert(names.begin(), linkNames.begin(), linkNames.end());
            if (names.empty()) // a link to "/"
                return SystemError { "open " + path, EISDIR };
            continue;
        }
        if (last)
            return Location { std::move(current), std::move(name) };
        if (!S_ISDIR(status.st_mode))
            return SystemError { "open " + path, ENOTDIR };
        current = std::move(entry.Value());
    }
    return SystemError { "open " + path, EISDIR }; // the path names a folder ("/", "a/")
}

// A name beside the file `name` for a new file, made after its name so that
// one left behind by a crash is recognisable.
class SiblingNames {
public:
    explicit SiblingNames(const std::string& name)
        : m_prefix(name.substr(0, NAME_MAX - kSuffixLength) + ".new-")
    {
    }

    [[nodiscard]] std::string Next()
    {
        std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
        std::string name = m_prefix;
        for (std::size_t i = 0; i < kLetterCount; ++i)
            name += kLetters[pick(m_random)];
        return name;
    }

    // Whether `name` is one that Next could have given.
    [[nodiscard]] bool IsOne(std::string_view name) const
    {
        if (name.size() != m_prefix.size() + kLetterCount || !name.starts_with(m_prefix))
            return false;
        const std::string_view letters(kLetters, sizeof kLetters - 1);
        return name.substr(m_prefix.size()).find_first_not_of(letters) == std::string_view::npos;
    }

private:
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static constexpr std::size_t kLetterCount = 6;
    static constexpr std::size_t kSuffixLength = 5 + kLetterCount; // ".new-" and the letters
    std::string m_prefix;
    std::random_device m_random;
};

constexpr int kNameAttempts = 100;

enum class NewFileKind {
    // Made without a name and named only when it is complete, so that a crash
    // while it is written leaves nothing behind.
    UnnamedFirst,
    Named,
};

// The owner, group and permission bits of the old file for the new one, as far
// as this process may give them: a process that is not the old owner makes the
// new file its own, and keeps the group when it belongs to it. The permission
// bits stay; set-user-ID and set-group-ID only with the owner and group.
Status TakeOverStatus(int file, const struct stat& oldStatus)
{
    struct stat newStatus { };
    if (::fstat(file, &newStatus) != 0)
        return SystemError::FromErrno("fstat");
    auto refused = [] { return errno == EPERM || errno == EINVAL; };
    bool whole = true;
    // The owner goes first: a change of owner clears the set-user-ID and set-group-ID bits.
    if (newStatus.st_uid != oldStatus.st_uid || newStatus.st_gid != oldStatus.st_gid) {
        if (::fchown(file, oldStatus.st_uid, oldStatus.st_gid) != 0) {
            if (!refused())
                return SystemError::FromErrno("fchown");
            whole = false;
            if (newStatus.st_gid != oldStatus.st_gid
                && ::fchown(file, static_cast<uid_t>(-1), oldStatus.st_gid) != 0 && !refused())
                return SystemError::FromErrno("fchown");
        }
    }
    if (::fchmod(file, oldStatus.st_mode & (whole ? 07777 : 0777)) != 0)
        return SystemError::FromErrno("fchmod");
    return {};
}

// A complete new file beside the old one, still open; `name` is empty while
// it has none.
struct NewFile {
    std::string name;
    FileDescriptor file;
};

// A complete new file in `folder` beside the file `name`: `content` written
// and synced, with the status of `oldStatus` when there is an old file. An
// unnamed one is named only by ReplaceWith, so that a crash before leaves
// nothing behind.
Result<NewFile> PrepareNewFile(int folder, const std::string& name, const struct stat* oldStatus,
    std::string_view content, NewFileKind kind)
{
    const mode_t mode = oldStatus != nullptr ? 0600 : 0666;
    NewFile made;
    if (kind == NewFileKind::UnnamedFirst) {
        auto unnamed = OpenAt(folder, ".", O_WRONLY | O_TMPFILE, mode);
        const int code = unnamed ? 0 : unnamed.Error().code;
        if (code == EOPNOTSUPP || code == EISDIR || code == EINVAL) // the file system has no unnamed files
            return PrepareNewFile(folder, name, oldStatus, content, NewFileKind::Named);
        if (!unnamed)
            return unnamed.Error();
        made.file = std::move(unnamed.Value());
    } else {
        SiblingNames names(name);
        for (int attempt = 0; !made.file.Valid(); ++attempt) {
            made.name = names.Next();
            auto named = OpenAt(folder, made.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
            if (named)
                made.file = std::move(named.Value());
            else if (named.Error().code != EEXIST || attempt == kNameAttempts)
                return named.Error();
        }
    }

    auto fail = [&](SystemError error) -> Result<NewFile> {
        if (!made.name.empty())
            ::unlinkat(folder, made.name.c_str(), 0);
        return error;
    };
    if (Status written = WriteAll(made.file.Get(), content); !written)
        return fail(written.Error());
    if (oldStatus != nullptr) {
        if (Status taken = TakeOverStatus(made.file.Get(), *oldStatus); !taken)
            return fail(taken.Error());
    }
    if (::fsync(made.file.Get()) != 0)
        return fail(SystemError::FromErrno("fsync"));
    return made;
}

// How ReplaceWith ended.
enum class Replaced {
    Done,
    NoProc, // an unnamed file cannot be named here: make a named one
};

Result<Replaced> RenameOver(int folder, const std::string& newName, const std::string& name)
{
    if (::renameat(folder, newName.c_str(), folder, name.c_str()) != 0) {
        const SystemError error = SystemError::FromErrno("rename");
        ::unlinkat(folder, newName.c_str(), 0);
        return error;
    }
    return Replaced::Done;
}

// Puts the complete new file in place of the file `name` by one rename. An
// unnamed file is first linked to a name of its own beside it, through its
// /proc path (naming it by its descriptor alone takes a privilege); a writer
// killed between that link and the rename leaves the name behind, and nothing
// can close that gap, so nothing else is done in it: the link is followed by
// the rename at once, and the /proc path is looked up once before the link, so
// that the link finds the path's entries in the system's caches instead of
// making them (about a fifth of the link's time on ext4).
Result<Replaced> ReplaceWith(int folder, const std::string& name, const NewFile& made)
{
    if (!made.name.empty())
        return RenameOver(folder, made.name, name);
    const std::string self = "/proc/self/fd/" + std::to_string(made.file.Get());
    struct stat ignored { };
    if (::fstatat(AT_FDCWD, self.c_str(), &ignored, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return Replaced::NoProc;
    SiblingNames names(name);
    for (int attempt = 0;; ++attempt) {
        const std::string candidate = names.Next();
        if (::linkat(AT_FDCWD, self.c_str(), folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return RenameOver(folder, candidate, name);
        if (errno == ENOENT)
            return Replaced::NoProc;
        if (errno != EEXIST || attempt == kNameAttempts)
            return SystemError::FromErrno("linkat");
    }
}

// The writers' lock of a settings file: a file of its own beside it,
// ".NAME.lock", that only those who may write the settings file can open. A
// lock on the folder itself, or on a file that others may open, could be
// taken by anyone who can read it, and would stall every writer for as long
// as they liked.
//
// Nobody takes it where the folder may not be written (the write fails
// anyway), and a lock file that others may open, or that is not a regular
// file, is not waited on unless this process owns it and can close it. The wait
// is bounded by kLockPatience.
constexpr auto kLockPatience = std::chrono::milliseconds(500);

std::string LockName(const std::string& name)
{
    constexpr std::size_t kDecoration = 6; // "." and ".lock"
    return "." + name.substr(0, NAME_MAX - kDecoration) + ".lock";
}

// The permission bits of the lock: the group may open it where it may write
// the settings file, nobody else.
mode_t LockMode(const struct stat& folderStatus, const struct stat* settingsStatus)
{
    if ((folderStatus.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return 0600; // only the folder's owner can replace the file
    if (settingsStatus == nullptr) {
        // The new file will have what the umask allows of 0666.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return 0660 & ~mask;
    }
    return settingsStatus->st_mode & 0660;
}

enum class LockState {
    Held,
    Unlocked, // no lock to take: the edit goes on alone, still whole
};

enum class LockWait { Taken, TimedOut, NotSupported };

// What a waiting thread and the writer that gave up on it share.
struct PendingLock {
    std::mutex mutex;
    std::condition_variable taken;
    bool done = false;
};

// Takes the exclusive lock on the open file `lock`, waiting at most kLockPatience.
//
// A free lock is taken at once. A held one is waited for by a thread of its
// own in a blocking flock on a duplicate of the descriptor (the lock belongs
// to the open file, which both share): the kernel wakes a blocked waiter the
// moment the lock goes, so a writer that releases it and takes it again at
// once cannot starve this one, as it could a waiter that only polls. When the
// patience runs out, the thread is left to take the lock whenever it comes and
// to drop it at once; nobody waits for that thread, not the close of the
// window and not the end of the process.
LockWait WaitForLock(int lock)
{
    for (;;) {
        if (::flock(lock, LOCK_EX | LOCK_NB) == 0)
            return LockWait::Taken;
        if (errno == EWOULDBLOCK)
            break;
        if (errno != EINTR)
            return LockWait::NotSupported;
    }
    const int duplicate = ::fcntl(lock, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return LockWait::TimedOut;
    auto pending = std::make_shared<PendingLock>();
    try {
        std::thread([pending, duplicate] {
            while (::flock(duplicate, LOCK_EX) != 0 && errno == EINTR) { }
            const std::lock_guard hold(pending->mutex);
            // While the writer waits, its own descriptor keeps the lock after
            // this close; once it has given up and closed that, this close
            // releases the lock.
            ::close(duplicate);
            pending->done = true;
            pending->taken.notify_one();
        }).detach();
    } catch (const std::system_error&) {
        ::close(duplicate);
        return LockWait::TimedOut;
    }
    std::unique_lock hold(pending->mutex);
    if (pending->taken.wait_for(hold, kLockPatience, [&] { return pending->done; }))
        return LockWait::Taken;
    return LockWait::TimedOut;
}

// Whether the lock file was made by someone who may write the settings file
// anyway: a stranger's lock in a shared folder (as /tmp is) is not waited on.
bool TrustedLockOwner(const struct stat& lock, const struct stat& folder, const struct stat* settings)
{
    if (lock.st_uid == ::geteuid() || lock.st_uid == folder.st_uid)
        return true;
    if (settings != nullptr && lock.st_uid == settings->st_uid)
        return true;
    // In a folder that a group may write and everyone else may not, any member may have made it.
    return (folder.st_mode & S_IWOTH) == 0 && (folder.st_mode & S_IWGRP) != 0 && lock.st_gid == folder.st_gid;
}

// Takes the writers' lock into `lock`, trying without blocking until the
// patience runs out; that is a failure (EWOULDBLOCK).
Result<LockState> TakeLock(
    int folder, const std::string& name, const struct stat* settingsStatus, FileDescriptor& lock)
{
    if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return LockState::Unlocked;
    struct stat folderStatus { };
    if (::fstat(folder, &folderStatus) != 0)
        return SystemError::FromErrno("fstat");
    const mode_t mode = LockMode(folderStatus, settingsStatus);
    const std::string lockName = LockName(name);
    constexpr int kLockFlags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK;
    auto opened = OpenAt(folder, lockName, kLockFlags, mode);
    if (!opened)
        return LockState::Unlocked;
    struct stat status { };
    if (::fstat(opened.Value().Get(), &status) != 0 || !S_ISREG(status.st_mode)
        || !TrustedLockOwner(status, folderStatus, settingsStatus))
        return LockState::Unlocked;
    if ((status.st_mode & ~mode & 0777) != 0) {
        // Open to others: they may have opened it and hold it still, so new
        // bits would not keep them out; only its owner can put a new file there.
        if (status.st_uid != ::geteuid() || ::unlinkat(folder, lockName.c_str(), 0) != 0)
            return LockState::Unlocked;
        opened = OpenAt(folder, lockName, kLockFlags | O_EXCL, mode);
        if (!opened || ::fstat(opened.Value().Get(), &status) != 0)
            return LockState::Unlocked;
    }
    // Narrowed by the umask when it was made: the group's writers must open it too.
    if ((status.st_mode & 07777) != mode && status.st_uid == ::geteuid())
        (void)::fchmod(opened.Value().Get(), mode);

    switch (WaitForLock(opened.Value().Get())) {
    case LockWait::Taken:
        break;
    case LockWait::TimedOut:
        return SystemError { "lock " + name, EWOULDBLOCK };
    case LockWait::NotSupported:
        return LockState::Unlocked; // a file system without locks
    }
    lock = std::move(opened.Value());
    return LockState::Held;
}

// Removes the new files that writers killed between naming and renaming
// left beside the file `name`: this system's own names only, regular files
// only. Called only while the lock is held, so that no live writer's file goes.
void RemoveLeftovers(int folder, const std::string& name)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return;
    DIR* entries = ::fdopendir(listed);
    if (entries == nullptr) {
        ::close(listed);
        return;
    }
    const SiblingNames names(name);
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(entries)) {
        if (names.IsOne(entry->d_name))
            leftovers.emplace_back(entry->d_name);
    }
    for (const std::string& leftover : leftovers) {
        struct stat status { };
        if (::fstatat(::dirfd(entries), leftover.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(status.st_mode))
            (void)::unlinkat(::dirfd(entries), leftover.c_str(), 0);
    }
    ::closedir(entries);
}

} // namespace

Result<std::string> ReadFileContent(const std::string& path)
{
    auto location = Locate(path);
    if (!location)
        return location.Error();
    auto file
        = OpenAt(location.Value().folder.Get(), location.Value().name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!file)
        return SystemError { "open " + path, file.Error().code };
    return ReadAll(file.Value().Get(), path);
}

Status EditFileContent(const std::string& path, const std::function<std::string(std::string_view)>& edit)
{
    auto location = Locate(path);
    if (!location)
        return location.Error();
    const int folder = location.Value().folder.Get();
    const std::string& name = location.Value().name;

    // The settings file's status only sets the lock file's permission bits;
    // what is read and replaced is settled under the lock.
    struct stat settingsStatus { };
    const bool settingsSeen = ::fstatat(folder, name.c_str(), &settingsStatus, AT_SYMLINK_NOFOLLOW) == 0;
    if (settingsSeen && !S_ISREG(settingsStatus.st_mode)) // nothing this system replaces, so no lock for it
        return SystemError { "open " + path, S_ISDIR(settingsStatus.st_mode) ? EISDIR : EINVAL };
    FileDescriptor lock;
    auto locked = TakeLock(folder, name, settingsSeen ? &settingsStatus : nullptr, lock);
    if (!locked)
        return locked.Error();
    if (locked.Value() == LockState::Held)
        RemoveLeftovers(folder, name);

    // The old file, opened for reading and writing: proof that it may be
    // written, and where the old content and status come from.
    std::string content;
    struct stat oldStatus { };
    bool oldFileExists = false;
    if (auto oldFile = OpenAt(folder, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK); oldFile) {
        auto old = ReadAll(oldFile.Value().Get(), path);
        if (!old)
            return old.Error();
        if (::fstat(oldFile.Value().Get(), &oldStatus) != 0)
            return SystemError::FromErrno("fstat " + path);
        content = std::move(old.Value());
        oldFileExists = true;
    } else if (oldFile.Error().code != ENOENT) {
        return SystemError { "open " + path, oldFile.Error().code };
    }

    const std::string updated = edit(content);
    content.clear();
    content.shrink_to_fit();
    if (updated.size() > kLargestFileContent)
        return SystemError { "write " + path, EFBIG };

    const struct stat* takenStatus = oldFileExists ? &oldStatus : nullptr;
    auto prepared = PrepareNewFile(folder, name, takenStatus, updated, NewFileKind::UnnamedFirst);
    if (!prepared)
        return prepared.Error();
    auto replaced = ReplaceWith(folder, name, prepared.Value());
    if (replaced && replaced.Value() == Replaced::NoProc) {
        prepared = PrepareNewFile(folder, name, takenStatus, updated, NewFileKind::Named);
        if (!prepared)
            return prepared.Error();
        replaced = ReplaceWith(folder, name, prepared.Value());
    }
    if (!replaced)
        return SystemError { replaced.Error().call + " " + path, replaced.Error().code };
    // Synced already: the close after the rename cannot lose what was written.
    (void)prepared.Value().file.Close();

    // The rename is done and seen by everyone; syncing the folder only makes it
    // last through a power cut, and some file systems cannot sync a folder.
    if (auto opened = OpenAt(folder, ".", O_RDONLY | O_DIRECTORY); opened)
        (void)::fsync(opened.Value().Get());
    return {};
}

Status FlushFile(const std::string& path)
{
    auto location = Locate(path);
    if (!location)
        return location.Error();
    auto file
        = OpenAt(location.Value().folder.Get(), location.Value().name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!file)
        return file.Error();
    if (::fsync(file.Value().Get()) != 0)
        return SystemError::FromErrno("fsync " + path);
    return {};
}

} // namespace platform::ini
