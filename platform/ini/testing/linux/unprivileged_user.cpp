#include "platform/ini/testing/unprivileged_user.h"

#include "platform/base/linux/file_descriptor.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace platform::ini::testing {

namespace {

constexpr uid_t kNobody = 65534;

void WriteWhole(int descriptor, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written <= 0)
            return;
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

bool RunningAsRoot()
{
    return ::geteuid() == 0;
}

void GiveToUnprivilegedUser(const std::string& path)
{
    if (RunningAsRoot()) {
        ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
}

std::string RunAsUnprivilegedUser(const std::function<std::string()>& body)
{
    if (!RunningAsRoot())
        return body();

    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "failed: pipe";
    platform::linux_system::FileDescriptor fromChild(pipeEnds[0]);
    platform::linux_system::FileDescriptor toParent(pipeEnds[1]);
    const pid_t child = ::fork();
    if (child < 0)
        return "failed: fork";
    if (child == 0) {
        fromChild = {};
        std::string answer;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            answer = "failed: cannot drop to nobody";
        } else {
            try {
                answer = body();
            } catch (const std::exception& error) {
                answer = std::string("failed: exception ") + error.what();
            }
        }
        WriteWhole(toParent.Get(), answer);
        ::_exit(0);
    }
    // Closed here, so that the reads below end when the child's end goes with it.
    toParent = {};
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t length = ::read(fromChild.Get(), buffer, sizeof buffer);
        if (length > 0)
            answer.append(buffer, static_cast<std::size_t>(length));
        else if (length == 0 || errno != EINTR)
            break;
    }
    fromChild = {};
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "failed: child ended abnormally";
    return answer;
}

int RerunCurrentTestAsUnprivilegedUser()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string program = "/proc/self/exe";
    std::vector<char*> arguments { program.data(), filter.data(), nullptr };

    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Only system calls between fork and exec: the parent may have threads.
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0)
            ::execv(program.c_str(), arguments.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// Reads from `descriptor` until `done` says so, the other end goes, or the
// deadline; true when `done` says so, or when the other end went.
bool ReadUntil(int descriptor, std::string& text, std::chrono::steady_clock::time_point deadline,
    const std::function<bool(const std::string&)>& done)
{
    char buffer[4096];
    while (!done(text)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd wait { descriptor, POLLIN, 0 };
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(length));
    }
    return true;
}

constexpr auto kHolderPatience = std::chrono::seconds(20);

} // namespace

LockSquatter::LockSquatter(
    const std::string& folder, const std::vector<std::string>& names, bool createMissing)
{
    // Everything the holder needs is made before the fork.
    struct Target {
        std::string path;
        std::string label;
    };
    std::vector<Target> targets { { folder, "folder" } };
    for (const std::string& name : names)
        targets.push_back({ std::string(folder).append("/").append(name), name });
    std::vector<std::string> lines;
    for (const Target& target : targets) {
        lines.push_back("flock " + target.label + "\n");
        lines.push_back("posix " + target.label + "\n");
        lines.push_back("ofd " + target.label + "\n");
    }
    static constexpr char kEnd[] = "end\n";

    int release[2];
    int answers[2];
    if (::pipe2(release, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
        m_held = "failed: pipe";
        return;
    }
    const pid_t holder = ::fork();
    if (holder < 0) {
        m_held = "failed: fork";
        return;
    }
    if (holder == 0) {
        ::close(release[1]);
        ::close(answers[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(1);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const char* path = targets[i].path.c_str();
            int file = -1;
            bool writable = false;
            if (i == 0) {
                file = ::open(path, O_RDONLY | O_DIRECTORY);
            } else {
                file = ::open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
                writable = file >= 0;
                if (file < 0)
                    file = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
                if (file < 0 && createMissing) {
                    file = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0640);
                    writable = file >= 0;
                }
            }
            if (file < 0)
                continue;
            auto tell = [&](const std::string& line) {
                [[maybe_unused]] const ssize_t told = ::write(answers[1], line.data(), line.size());
            };
            if (::flock(file, LOCK_EX | LOCK_NB) == 0 || ::flock(file, LOCK_SH | LOCK_NB) == 0)
                tell(lines[3 * i]);
            struct flock record { };
            record.l_type = writable ? F_WRLCK : F_RDLCK;
            record.l_whence = SEEK_SET;
            if (::fcntl(file, F_SETLK, &record) == 0)
                tell(lines[3 * i + 1]);
            // A second descriptor: an open-file lock and a POSIX lock of one process do not mix on one file.
            const int second = ::open(path, (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK);
            struct flock openFileRecord { };
            openFileRecord.l_type = writable ? F_WRLCK : F_RDLCK;
            openFileRecord.l_whence = SEEK_SET;
            if (second >= 0 && ::fcntl(second, F_OFD_SETLK, &openFileRecord) == 0)
                tell(lines[3 * i + 2]);
        }
        [[maybe_unused]] const ssize_t told = ::write(answers[1], kEnd, sizeof kEnd - 1);
        char byte;
        while (::read(release[0], &byte, 1) != 0) { }
        ::_exit(0);
    }
    ::close(release[0]);
    ::close(answers[1]);
    m_holder = holder;
    m_release = release[1];
    m_answers = answers[0];
    std::string told;
    if (!ReadUntil(m_answers, told, std::chrono::steady_clock::now() + kHolderPatience,
            [](const std::string& text) { return text.ends_with(kEnd); })
        || !told.ends_with(kEnd)) {
        m_held = "failed: the holder did not tell what it holds: " + told;
        return;
    }
    m_held = told.substr(0, told.size() - (sizeof kEnd - 1));
}

LockSquatter::~LockSquatter()
{
    if (m_holder < 0)
        return;
    ::close(m_release);
    // The holder's end of the answers goes when it ends.
    std::string rest;
    const bool ended = ReadUntil(m_answers, rest, std::chrono::steady_clock::now() + kHolderPatience,
        [](const std::string&) { return false; });
    ::close(m_answers);
    if (!ended) {
        ADD_FAILURE() << "the lock holder did not end when released; killed";
        ::kill(m_holder, SIGKILL);
    }
    int status = 0;
    while (::waitpid(m_holder, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace platform::ini::testing
