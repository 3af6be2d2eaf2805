#include "platform/process/executable_path.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A folder of its own for the copies of the printing program.
class ExecutablePathTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "zentio-exe-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = fs::canonical(pattern);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path CopyOfPrinter(const fs::path& name)
    {
        fs::path path = m_folder / name;
        fs::create_directories(path.parent_path());
        fs::copy_file(PRINT_EXECUTABLE_PATH, path);
        return path;
    }

    // Starts `program`, runs `whileRunning`, then lets it print its executable path.
    static std::string PathPrintedBy(
        const fs::path& program, const std::function<void()>& whileRunning = [] {})
    {
        int input[2];
        int output[2];
        EXPECT_EQ(::pipe(input), 0);
        EXPECT_EQ(::pipe(output), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        posix_spawn_file_actions_addclose(&actions, input[1]);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        const std::string programText = program.string();
        char* arguments[] = { const_cast<char*>(programText.c_str()), nullptr };
        pid_t child = 0;
        const int spawned = ::posix_spawn(&child, programText.c_str(), &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        EXPECT_EQ(spawned, 0);

        // The program runs once its image is loaded; the line below it waits for
        // is only written after that, so whileRunning acts on a running program.
        whileRunning();
        EXPECT_EQ(::write(input[1], "\n", 1), 1);
        ::close(input[1]);
        std::string printed;
        char buffer[4096];
        for (ssize_t length; (length = ::read(output[0], buffer, sizeof buffer)) > 0;)
            printed.append(buffer, static_cast<std::size_t>(length));
        ::close(output[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return printed;
    }

    fs::path m_folder;
};

TEST_F(ExecutablePathTest, NamesTheFileThatRuns)
{
    const fs::path program = CopyOfPrinter("bin.d/zentio-thermo");
    EXPECT_EQ(PathPrintedBy(program), program.string());
}

TEST_F(ExecutablePathTest, SymbolicLinksLeadToTheRealFile)
{
    const fs::path real = CopyOfPrinter("real.d/zentio-thermo.bin");
    fs::create_symlink(real, m_folder / "link");
    fs::create_directory_symlink(m_folder / "real.d", m_folder / "linked.d");
    EXPECT_EQ(PathPrintedBy(m_folder / "link"), real.string());
    EXPECT_EQ(PathPrintedBy(m_folder / "linked.d/zentio-thermo.bin"), real.string());
}

TEST_F(ExecutablePathTest, RemovedWhileRunningKeepsItsPath)
{
    const fs::path program = CopyOfPrinter("zentio-thermo");
    EXPECT_EQ(PathPrintedBy(program, [&] { fs::remove(program); }), program.string());
}

TEST_F(ExecutablePathTest, ReplacedWhileRunningKeepsItsPath)
{
    const fs::path program = CopyOfPrinter("zentio-thermo");
    const fs::path update = CopyOfPrinter("zentio-thermo.update");
    EXPECT_EQ(PathPrintedBy(program, [&] { fs::rename(update, program); }), program.string());
}

TEST_F(ExecutablePathTest, NameThatEndsInTheDeletedMarkIsKept)
{
    const fs::path program = CopyOfPrinter("zentio-thermo (deleted)");
    EXPECT_EQ(PathPrintedBy(program), program.string());
}

TEST(ExecutablePath, ThisTestProgram)
{
    EXPECT_EQ(platform::process::ExecutablePath(), fs::canonical("/proc/self/exe").string());
}

} // namespace
