#include "platform/ini/testing/unprivileged_user.h"

#include "platform/base/linux/file_descriptor.h"

#include <cerrno>
#include <exception>
#include <grp.h>
#include <gtest/gtest.h>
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

} // namespace platform::ini::testing
