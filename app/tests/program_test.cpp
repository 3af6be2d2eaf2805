#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The environment of this test with `changes` ("NAME=value") put in.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& change : changes)
            replaced = replaced || text.starts_with(change.substr(0, change.find('=') + 1));
        if (!replaced)
            result.push_back(text);
    }
    result.insert(result.end(), changes.begin(), changes.end());
    return result;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Starts `program` with the two termination signals blocked, as they would
// be pending at any moment of its start, and sends `signal` at once. The
// program must take it up once its loop runs, close through the close query
// and end with status 0, instead of dying by the signal.
int RunAndSignal(const std::string& program, int signal, const std::vector<std::string>& environment)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &blocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> arguments { program };
    std::vector<std::string> variables = EnvironmentWith(environment);
    std::vector<char*> argv = Pointers(arguments);
    std::vector<char*> envp = Pointers(variables);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        return -1;
    ::kill(child, signal);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

struct SignalCase {
    const char* name;
    int signal;
};

const SignalCase kSignals[] = { { "SIGTERM", SIGTERM }, { "SIGHUP", SIGHUP } };

class ProgramTest : public ::testing::TestWithParam<SignalCase> { };

TEST_P(ProgramTest, SessionEndSignalClosesTheWindowWithStatusZero)
{
    const int status = RunAndSignal(ZENTIO_PROGRAM, GetParam().signal, { "QT_QPA_PLATFORM=offscreen" });
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramTest, ::testing::ValuesIn(kSignals),
    [](const ::testing::TestParamInfo<SignalCase>& row) { return std::string(row.param.name); });

// A bare X server made for the test; it tells its display number through a pipe once it is ready.
class XServer {
public:
    bool Start()
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return false;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            const std::string descriptor = std::to_string(ready[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", descriptor.c_str(), "-screen", "0", "640x480x24",
                "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        std::string number;
        char character = 0;
        while (::read(ready[0], &character, 1) == 1 && character != '\n')
            number += character;
        ::close(ready[0]);
        m_display = ":" + number;
        return !number.empty();
    }

    ~XServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    [[nodiscard]] const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

bool XvfbInstalled()
{
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        if (::access((folders.substr(start, end - start) + "/Xvfb").c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

TEST(ProgramUnderX, OpensOnABareXServerAndEndsWithStatusZero)
{
    if (!XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    XServer server;
    ASSERT_TRUE(server.Start());
    // Under the TSan build: on X, Qt runs a D-Bus thread of its own. Qt is not
    // instrumented, so ThreadSanitizer would take Qt's own locking for races.
    const int status = RunAndSignal(ZENTIO_PROGRAM, SIGTERM,
        { "QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.Display(),
            "TSAN_OPTIONS=ignore_noninstrumented_modules=1" });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
