#include "platform/ini/file_content.h"

#include <climits>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::ini {

namespace {

// Closes the descriptor it holds when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    [[nodiscard]] int Get() const { return m_descriptor; }
    [[nodiscard]] bool IsOpen() const { return m_descriptor >= 0; }

    // Closes now, so that a failure of the close is seen.
    [[nodiscard]] Status Close()
    {
        const int descriptor = std::exchange(m_descriptor, -1);
        if (::close(descriptor) != 0 && errno != EINTR)
            return SystemError::FromErrno("close");
        return {};
    }

private:
    int m_descriptor = -1;
};

Result<FileDescriptor> Open(const std::string& path, int flags, mode_t mode = 0)
{
    int descriptor;
    do
        descriptor = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return SystemError::FromErrno("open " + path);
    return FileDescriptor(descriptor);
}

Status WriteAll(int descriptor, std::string_view bytes, off_t offset)
{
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

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that writing to `path` reaches: symbolic links followed to the end,
// even to a file that does not exist yet.
Result<std::string> FinalTarget(std::string path)
{
    constexpr int kMaximumLinks = 40; // as the kernel allows in one lookup
    for (int links = 0; links < kMaximumLinks; ++links) {
        struct stat status { };
        if (::lstat(path.c_str(), &status) != 0)
            return errno == ENOENT ? Result<std::string>(std::move(path))
                                   : SystemError::FromErrno("lstat " + path);
        if (!S_ISLNK(status.st_mode))
            return path;
        std::vector<char> buffer(PATH_MAX);
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return SystemError::FromErrno("readlink " + path);
        if (static_cast<std::size_t>(length) == buffer.size())
            return SystemError { "readlink " + path, ENAMETOOLONG };
        const std::string_view linkText(buffer.data(), static_cast<std::size_t>(length));
        if (linkText.starts_with('/'))
            path = linkText;
        else
            path = DirectoryOf(path).append("/").append(linkText);
    }
    return SystemError { "readlink " + path, ELOOP };
}

// A name beside `target` for a new file, made after the target's name so that
// one left behind by a crash is recognisable.
class SiblingNames {
public:
    explicit SiblingNames(const std::string& target)
    {
        const std::size_t slash = target.rfind('/');
        const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        constexpr std::size_t kSuffixLength = 11; // ".new-" and six letters
        m_prefix = DirectoryOf(target) + "/" + target.substr(nameStart, NAME_MAX - kSuffixLength) + ".new-";
    }

    [[nodiscard]] std::string Next()
    {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
        std::string name = m_prefix;
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(m_random)];
        return name;
    }

private:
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

// A complete new file beside `target`: `content` written and synced, with the
// owner and permission bits of `oldStatus` when there is an old file. Returns
// its path. EACCES or EPERM mean the folder forbids the new file, or the old
// owner cannot be given to it.
Result<std::string> PrepareNewFile(
    const std::string& target, const struct stat* oldStatus, std::string_view content, NewFileKind kind)
{
    SiblingNames names(target);
    const mode_t mode = oldStatus != nullptr ? 0600 : 0666;
    std::string path;
    FileDescriptor file;
    if (kind == NewFileKind::UnnamedFirst) {
        auto unnamed = Open(DirectoryOf(target), O_WRONLY | O_TMPFILE, mode);
        const int code = unnamed ? 0 : unnamed.Error().code;
        if (code == EOPNOTSUPP || code == EISDIR || code == EINVAL) // the file system has no unnamed files
            return PrepareNewFile(target, oldStatus, content, NewFileKind::Named);
        if (!unnamed)
            return unnamed.Error();
        file = std::move(unnamed.Value());
    } else {
        for (int attempt = 0; !file.IsOpen(); ++attempt) {
            path = names.Next();
            auto named = Open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
            if (named)
                file = std::move(named.Value());
            else if (named.Error().code != EEXIST || attempt == kNameAttempts)
                return named.Error();
        }
    }

    auto fail = [&path](SystemError error) -> Result<std::string> {
        if (!path.empty())
            ::unlink(path.c_str());
        return error;
    };
    if (Status written = WriteAll(file.Get(), content, 0); !written)
        return fail(written.Error());
    if (oldStatus != nullptr) {
        struct stat newStatus { };
        if (::fstat(file.Get(), &newStatus) != 0)
            return fail(SystemError::FromErrno("fstat"));
        // The owner goes first: a change of owner clears the set-user-ID and set-group-ID bits.
        if ((newStatus.st_uid != oldStatus->st_uid || newStatus.st_gid != oldStatus->st_gid)
            && ::fchown(file.Get(), oldStatus->st_uid, oldStatus->st_gid) != 0)
            return fail(SystemError::FromErrno("fchown"));
        if (::fchmod(file.Get(), oldStatus->st_mode & 07777) != 0)
            return fail(SystemError::FromErrno("fchmod"));
    }
    if (::fsync(file.Get()) != 0)
        return fail(SystemError::FromErrno("fsync"));

    if (path.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
        for (int attempt = 0; path.empty(); ++attempt) {
            std::string candidate = names.Next();
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
                path = std::move(candidate);
            else if (errno == ENOENT) // no /proc to name the file through
                return PrepareNewFile(target, oldStatus, content, NewFileKind::Named);
            else if (errno != EEXIST || attempt == kNameAttempts)
                return SystemError::FromErrno("linkat");
        }
    }
    if (Status closed = file.Close(); !closed)
        return fail(closed.Error());
    return path;
}

bool FolderForbids(int code)
{
    return code == EACCES || code == EPERM;
}

// Writes `content` into the open file itself, putting `previousContent` back
// when that fails half-way.
Status WriteInPlace(FileDescriptor file, std::string_view previousContent, std::string_view content)
{
    Status written = WriteAll(file.Get(), content, 0);
    if (written && ::ftruncate(file.Get(), static_cast<off_t>(content.size())) != 0)
        written = SystemError::FromErrno("ftruncate");
    if (written && ::fsync(file.Get()) != 0)
        written = SystemError::FromErrno("fsync");
    if (!written) {
        (void)WriteAll(file.Get(), previousContent, 0);
        (void)::ftruncate(file.Get(), static_cast<off_t>(previousContent.size()));
        (void)::fsync(file.Get());
        return written;
    }
    return file.Close();
}

} // namespace

Result<std::string> ReadFileContent(const std::string& path)
{
    auto file = Open(path, O_RDONLY | O_NONBLOCK);
    if (!file)
        return file.Error();
    struct stat status { };
    if (::fstat(file.Value().Get(), &status) != 0)
        return SystemError::FromErrno("fstat " + path);
    if (!S_ISREG(status.st_mode))
        return SystemError { "open " + path, S_ISDIR(status.st_mode) ? EISDIR : EINVAL };

    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t length = ::read(file.Value().Get(), buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            return SystemError::FromErrno("read " + path);
        }
        if (length == 0)
            return content;
        content.append(buffer, static_cast<std::size_t>(length));
    }
}

Status ReplaceFileContent(const std::string& path, std::string_view previousContent, std::string_view content)
{
    if (path.empty())
        return SystemError { "open", ENOENT };
    auto resolved = FinalTarget(path);
    if (!resolved)
        return resolved.Error();
    const std::string& target = resolved.Value();

    // The old file, opened for writing: proof that it may be written, and the
    // way in when the folder forbids a new file.
    FileDescriptor oldFile;
    struct stat oldStatus { };
    if (::lstat(target.c_str(), &oldStatus) == 0) {
        if (!S_ISREG(oldStatus.st_mode))
            return SystemError { "open " + target, S_ISDIR(oldStatus.st_mode) ? EISDIR : EINVAL };
        auto opened = Open(target, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
        if (!opened)
            return opened.Error();
        oldFile = std::move(opened.Value());
        if (::fstat(oldFile.Get(), &oldStatus) != 0)
            return SystemError::FromErrno("fstat " + target);
    } else if (errno != ENOENT) {
        return SystemError::FromErrno("lstat " + target);
    }

    auto prepared
        = PrepareNewFile(target, oldFile.IsOpen() ? &oldStatus : nullptr, content, NewFileKind::UnnamedFirst);
    if (!prepared) {
        if (oldFile.IsOpen() && FolderForbids(prepared.Error().code))
            return WriteInPlace(std::move(oldFile), previousContent, content);
        return prepared.Error();
    }
    const std::string& newPath = prepared.Value();
    if (::rename(newPath.c_str(), target.c_str()) != 0) {
        const SystemError error = SystemError::FromErrno("rename " + newPath);
        ::unlink(newPath.c_str());
        // A sticky folder forbids replacing a file of another owner.
        if (oldFile.IsOpen() && FolderForbids(error.code))
            return WriteInPlace(std::move(oldFile), previousContent, content);
        return error;
    }

    // The rename is done and seen by everyone; syncing the folder only makes it
    // last through a power cut, and some file systems cannot sync a folder.
    if (auto folder = Open(DirectoryOf(target), O_RDONLY | O_DIRECTORY); folder)
        (void)::fsync(folder.Value().Get());
    return {};
}

Status FlushFile(const std::string& path)
{
    auto file = Open(path, O_RDONLY | O_NONBLOCK);
    if (!file)
        return file.Error();
    if (::fsync(file.Value().Get()) != 0)
        return SystemError::FromErrno("fsync " + path);
    return {};
}

} // namespace platform::ini
