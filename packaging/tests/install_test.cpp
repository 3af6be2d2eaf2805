// The install tree and the portable archive as a user gets them, checked with
// the standard validators, and the installed program run by a normal user on
// a virtual X display: the correction typed in is kept beside the executable
// and is there again after a restart.
#include "packaging/tests/child_process.h"
#include "packaging/tests/x_display.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using packaging::testing::ChildProcess;
using packaging::testing::CommandOutcome;
using packaging::testing::Launch;
using packaging::testing::RunCommand;
using packaging::testing::ToolAvailable;
using packaging::testing::ToolEnvironment;
using packaging::testing::UnixAccount;
using packaging::testing::XDisplay;

const std::string kBinaryDir = ZENTIO_BINARY_DIR;
const std::string kPackageFileName = ZENTIO_PACKAGE_FILE_NAME;

std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// A folder under /tmp that every user may enter, removed with all it holds.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        char name[] = "/tmp/zentio-packaging-XXXXXX";
        if (::mkdtemp(name) == nullptr || ::chmod(name, 0755) != 0)
            throw std::runtime_error("cannot make a temporary folder");
        m_path = name;
    }
    ~TemporaryFolder()
    {
        // Folders closed to writing for a test are opened again, so that they can go.
        std::error_code ignored;
        for (auto entry = fs::recursive_directory_iterator(m_path, ignored);
             entry != fs::recursive_directory_iterator(); entry.increment(ignored)) {
            if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
                fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    [[nodiscard]] const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

CommandOutcome RunTool(std::vector<std::string> arguments, std::optional<UnixAccount> account = std::nullopt)
{
    Launch launch { std::move(arguments), ToolEnvironment(), account, std::nullopt };
    return RunCommand(launch);
}

// `cmake --install` of this build tree into the prefix, as a user runs it.
CommandOutcome InstallInto(const fs::path& prefix)
{
    return RunTool({ ZENTIO_CMAKE_COMMAND, "--install", kBinaryDir, "--prefix", prefix.string() });
}

// The account that plays the desktop user: ourselves, or "nobody" when the
// tests run as root (as they do in CI), since root may write anywhere.
std::optional<UnixAccount> DesktopUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    // Only the tests' main thread looks accounts up.
    const passwd* user = ::getpwnam("nobody"); // NOLINT(concurrency-mt-unsafe)
    const group* users = ::getgrnam("nogroup"); // NOLINT(concurrency-mt-unsafe)
    if (user == nullptr)
        return std::nullopt;
    return UnixAccount { user->pw_uid, users != nullptr ? users->gr_gid : user->pw_gid };
}

// Gives the folder and all it holds to the desktop user, as if the user had made it.
void HandToDesktopUser(const fs::path& folder)
{
    const auto user = DesktopUser();
    if (!user)
        return;
    ASSERT_EQ(::lchown(folder.c_str(), user->uid, user->gid), 0) << folder;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        ASSERT_EQ(::lchown(entry.path().c_str(), user->uid, user->gid), 0) << entry.path();
}

// ---- The install tree ------------------------------------------------------

class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TemporaryFolder();
        // A blank in the prefix, as in a home folder "/home/Ivan Petrov".
        s_prefix = s_folder->Path() / "user prefix";
        s_install = new CommandOutcome(InstallInto(s_prefix));
    }
    static void TearDownTestSuite()
    {
        delete s_install;
        delete s_folder;
    }
    void SetUp() override { ASSERT_EQ(s_install->exitStatus, 0) << s_install->output; }

    static inline TemporaryFolder* s_folder = nullptr;
    static inline fs::path s_prefix;
    static inline CommandOutcome* s_install = nullptr;
};

TEST_F(InstalledTree, PutsEveryFileWhereTheDesktopLooks)
{
    const char* expected[] = {
        "bin/zentio-thermo",
        "bin/zentio-thermo-read",
        "bin/zentio-thermo-window.so",
        "share/applications/zentio-thermo.desktop",
        "share/icons/hicolor/scalable/apps/zentio-thermo.svg",
        "share/metainfo/ru.zentio.thermo.metainfo.xml",
        "lib/udev/rules.d/70-zentio-thermo.rules",
    };
    for (const char* file : expected)
        EXPECT_TRUE(fs::is_regular_file(s_prefix / file)) << file;
    EXPECT_EQ(::access((s_prefix / "bin/zentio-thermo").c_str(), X_OK), 0);
}

TEST_F(InstalledTree, LeavesThePortableFilesOut)
{
    // The portable folder's settings file and README belong in the archive only:
    // a settings file shipped into bin/ would overwrite the user's correction.
    for (const char* file :
        { "bin/zentio-thermo.ini", "bin/README.txt", "zentio-thermo", "README.txt", "zentio-thermo.ini" })
        EXPECT_FALSE(fs::exists(s_prefix / file)) << file;
}

TEST_F(InstalledTree, DesktopEntryPassesDesktopFileValidate)
{
    if (!ToolAvailable("desktop-file-validate"))
        GTEST_SKIP() << "desktop-file-validate is missing (Debian package desktop-file-utils)";
    const CommandOutcome outcome = RunTool(
        { "desktop-file-validate", (s_prefix / "share/applications/zentio-thermo.desktop").string() });
    EXPECT_EQ(outcome.exitStatus, 0) << outcome.output;
    EXPECT_EQ(outcome.output, "") << "warnings or hints";
}

TEST_F(InstalledTree, DesktopEntryStartsTheInstalledProgram)
{
    const std::string entry = ReadFile(s_prefix / "share/applications/zentio-thermo.desktop");
    // The prefix has a blank, so the path is quoted.
    EXPECT_NE(entry.find("\nExec=\"" + (s_prefix / "bin/zentio-thermo").string() + "\"\n"), std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nIcon=zentio-thermo\n"), std::string::npos) << entry;
}

TEST_F(InstalledTree, MetainfoPassesAppstreamValidation)
{
    if (!ToolAvailable("appstreamcli"))
        GTEST_SKIP() << "appstreamcli is missing (Debian package appstream)";
    const CommandOutcome single = RunTool({ "appstreamcli", "validate", "--no-net", "--pedantic",
        (s_prefix / "share/metainfo/ru.zentio.thermo.metainfo.xml").string() });
    EXPECT_EQ(single.exitStatus, 0) << single.output;
    // The whole tree: the metainfo's launchable desktop entry and its icon are found.
    const CommandOutcome tree
        = RunTool({ "appstreamcli", "validate-tree", "--no-net", "--pedantic", s_prefix.string() });
    EXPECT_EQ(tree.exitStatus, 0) << tree.output;
}

TEST_F(InstalledTree, TellsWhereTheUdevRuleMustGo)
{
    // A prefix that udev does not read: the install says how to put the rule where it does.
    EXPECT_NE(s_install->output.find("udev does not read"), std::string::npos) << s_install->output;
    EXPECT_NE(s_install->output.find("/etc/udev/rules.d/"), std::string::npos) << s_install->output;
}

// ---- The portable archive --------------------------------------------------

// Makes the portable archive into the folder; its path, or empty with a failure added.
fs::path PackPortableArchive(const fs::path& folder)
{
    const CommandOutcome pack = RunTool(
        { ZENTIO_CPACK_COMMAND, "--config", kBinaryDir + "/CPackConfig.cmake", "-B", folder.string() });
    fs::path archive = folder / (kPackageFileName + ".tar.gz");
    if (pack.exitStatus != 0 || !fs::is_regular_file(archive)) {
        ADD_FAILURE() << "cpack failed or made no " << archive << "\n" << pack.output;
        return {};
    }
    fs::permissions(archive,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    return archive;
}

TEST(PortableArchive, HoldsTheProgramItsSettingsTheRuleAndReadme)
{
    TemporaryFolder folder;
    const fs::path archive = PackPortableArchive(folder.Path());
    ASSERT_FALSE(archive.empty());
    const CommandOutcome listing = RunTool({ "tar", "-tzvf", archive.string() });
    ASSERT_EQ(listing.exitStatus, 0) << listing.output;

    // Each line: mode owner size date time name.
    std::map<std::string, std::string> modes;
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string mode;
        std::string owner;
        std::string size;
        std::string date;
        std::string time;
        std::string name;
        fields >> mode >> owner >> size >> date >> time >> name;
        if (!name.empty() && name.back() != '/')
            modes[name] = mode;
    }
    const std::string top = kPackageFileName + "/";
    const std::map<std::string, std::string> expected = {
        { top + "zentio-thermo", "-rwxr-xr-x" },
        { top + "zentio-thermo-read", "-rwxr-xr-x" },
        { top + "zentio-thermo-window.so", "-rw-r--r--" },
        { top + "zentio-thermo.ini", "-rw-r--r--" },
        { top + "70-zentio-thermo.rules", "-rw-r--r--" },
        { top + "README.txt", "-rw-r--r--" },
    };
    EXPECT_EQ(modes, expected) << listing.output;
}

// ---- A normal user keeps the correction ------------------------------------

// The correction as the settings file holds it: the text of korr in [temp].
std::optional<std::string> StoredCorrection(const fs::path& settingsFile)
{
    std::ifstream file(settingsFile);
    bool inTemp = false;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with('['))
            inTemp = line == "[temp]";
        else if (inTemp && line.starts_with("korr="))
            return line.substr(5);
    }
    return std::nullopt;
}

// Waits, woken by the folder's change events, until the settings file holds
// the expected correction.
bool WaitForStoredCorrection(
    const fs::path& settingsFile, const std::string& expected, std::chrono::milliseconds timeout)
{
    const int watcher = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watcher < 0)
        return false;
    // The folder of the file itself, where the settings file is a link to it.
    std::error_code ignored;
    const fs::path folder = fs::weakly_canonical(settingsFile, ignored).parent_path();
    ::inotify_add_watch(watcher, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY | IN_CREATE);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool found = false;
    while (!(found = StoredCorrection(settingsFile) == expected)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd changed { watcher, POLLIN, 0 };
        if (left.count() <= 0 || ::poll(&changed, 1, static_cast<int>(left.count())) <= 0)
            break;
        char events[4096];
        while (::read(watcher, events, sizeof events) > 0) { }
    }
    ::close(watcher);
    return found;
}

class UserSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : { "Xvfb", "xdotool" }) {
            if (!ToolAvailable(tool)) {
                GTEST_SKIP() << tool << " is missing (Debian packages xvfb, xdotool)";
            }
        }
        if (::geteuid() == 0) {
            ASSERT_TRUE(DesktopUser().has_value())
                << "no account \"nobody\" to run the program as a normal user";
        }
        // Programs started through a launcher that ends at once become our children.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        std::string error;
        // Only processes of this machine reach it; the user's client must not need our cookie.
        m_display = XDisplay::Start({ "-ac" }, error, 30s);
        ASSERT_TRUE(m_display) << error;

        // The user's home and runtime folders, as a login session has them; a
        // blank in the home's name, which the menu entry's Exec line must quote.
        m_home = m_folder.Path() / "home of Ivan";
        m_runtime = m_folder.Path() / "runtime";
        fs::create_directories(m_home);
        fs::create_directories(m_runtime);
        fs::permissions(m_runtime, fs::perms::owner_all);
        HandToDesktopUser(m_home);
        HandToDesktopUser(m_runtime);
    }

    // The environment of the user's desktop session on the virtual display.
    std::vector<std::string> SessionEnvironment() const
    {
        return { "PATH=/usr/bin:/bin", "HOME=" + m_home.string(), "XDG_RUNTIME_DIR=" + m_runtime.string(),
            "DISPLAY=" + m_display->Name(), "QT_QPA_PLATFORM=xcb", "LANG=C.UTF-8",
            // In a TSan build: Qt's xcb thread lives in Qt's own, uninstrumented code.
            "TSAN_OPTIONS=ignore_noninstrumented_modules=1" };
    }

    // The program started by the user: by its path, or through the menu entry
    // as the desktop's launcher reads it (gio launch: Exec line, quoting and all).
    ChildProcess StartProgram(
        const fs::path& executable, const std::optional<fs::path>& menuEntry = std::nullopt)
    {
        if (!menuEntry) {
            auto started = ChildProcess::Start(
                Launch { { executable.string() }, SessionEnvironment(), DesktopUser(), {} });
            if (!started)
                throw std::runtime_error(started.Error().Describe());
            return std::move(started).Value();
        }
        const CommandOutcome launched = RunCommand(
            Launch { { "gio", "launch", menuEntry->string() }, SessionEnvironment(), DesktopUser(), {} });
        if (launched.exitStatus != 0)
            throw std::runtime_error("gio launch failed: " + launched.output);
        // The launcher has ended, so the program is ours to wait for (we are its subreaper).
        const CommandOutcome window
            = Xdotool({ "search", "--sync", "--onlyvisible", "--classname", "^zentio-thermo$" });
        const CommandOutcome owner = Xdotool({ "getwindowpid", FirstLine(window.output) });
        const pid_t pid = static_cast<pid_t>(std::atoi(owner.output.c_str()));
        if (pid <= 0)
            throw std::runtime_error("no window of the program: " + window.output + owner.output);
        auto adopted = ChildProcess::Adopt(pid);
        if (!adopted)
            throw std::runtime_error(adopted.Error().Describe());
        std::error_code error;
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error), executable)
            << "the menu entry started another program";
        return std::move(adopted).Value();
    }

    [[nodiscard]] CommandOutcome Xdotool(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), "xdotool");
        return m_display->Tool(arguments, 30s);
    }

    // The program's visible windows; waits for the first one when asked to.
    std::vector<std::string> VisibleWindows(const ChildProcess& program, bool waitForOne)
    {
        std::vector<std::string> arguments { "search" };
        if (waitForOne)
            arguments.push_back("--sync");
        arguments.insert(arguments.end(), { "--onlyvisible", "--pid", std::to_string(program.Pid()) });
        const CommandOutcome found = Xdotool(arguments);
        std::vector<std::string> windows;
        std::istringstream lines(found.output);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) != 0)
                windows.push_back(line);
        }
        return windows;
    }

    // Real key presses, through the X server's test extension, into the
    // focused window: the window's focus goes to the correction field.
    void Press(const std::string& window, const std::vector<std::string>& xdotoolCommand)
    {
        const CommandOutcome focused = Xdotool({ "windowfocus", "--sync", window });
        ASSERT_EQ(focused.exitStatus, 0) << focused.output;
        const CommandOutcome pressed = Xdotool(xdotoolCommand);
        ASSERT_EQ(pressed.exitStatus, 0) << pressed.output;
    }

    void CloseWithSigterm(ChildProcess& program)
    {
        program.Signal(SIGTERM);
        const std::optional<int> status = program.WaitForExit(30s);
        ASSERT_TRUE(status.has_value()) << "still running 30 s after SIGTERM\n" << program.Output();
        EXPECT_EQ(*status, 0) << program.Output();
    }

    // Types a correction, closes, starts again, and steps it with the Up key:
    // the file beside the executable follows each time, and no error box opens.
    void ChangeCorrectionAndRestart(
        const fs::path& executable, const std::optional<fs::path>& menuEntry = std::nullopt)
    {
        const fs::path settingsFile = executable.parent_path() / "zentio-thermo.ini";
        {
            ChildProcess program = StartProgram(executable, menuEntry);
            const std::vector<std::string> windows = VisibleWindows(program, true);
            ASSERT_EQ(windows.size(), 1u) << program.Output();
            // Select the field's text and type over it: "-" (0), "-1", "-12".
            Press(windows[0], { "key", "--delay", "50", "ctrl+a" });
            Press(windows[0], { "type", "--delay", "50", "--", "-12" });
            ASSERT_TRUE(WaitForStoredCorrection(settingsFile, "-12", 30s))
                << "the settings file holds " << StoredCorrection(settingsFile).value_or("nothing") << "\n"
                << program.Output();
            EXPECT_EQ(VisibleWindows(program, false), windows) << "another window (an error box?) is open";
            CloseWithSigterm(program);
        }
        EXPECT_EQ(StoredCorrection(settingsFile), "-12");
        {
            ChildProcess program = StartProgram(executable, menuEntry);
            const std::vector<std::string> windows = VisibleWindows(program, true);
            ASSERT_EQ(windows.size(), 1u) << program.Output();
            // Up steps from the value the field was loaded with.
            Press(windows[0], { "key", "Up" });
            ASSERT_TRUE(WaitForStoredCorrection(settingsFile, "-11", 30s))
                << "the settings file holds " << StoredCorrection(settingsFile).value_or("nothing") << "\n"
                << program.Output();
            EXPECT_EQ(VisibleWindows(program, false), windows) << "another window (an error box?) is open";
            CloseWithSigterm(program);
        }
    }

    TemporaryFolder m_folder;
    std::unique_ptr<XDisplay> m_display;
    fs::path m_home;
    fs::path m_runtime;
};

TEST_F(UserSettings, UserPrefixInstallKeepsTheCorrection)
{
    // cmake --install build --prefix ~/.local: the user's own files, and the
    // menu entry in ~/.local/share/applications. (Run as root here, then
    // handed over: the install writes its manifest into the build tree, which
    // belongs to root in this test.)
    if (!ToolAvailable("gio")) {
        GTEST_SKIP()
            << "gio, the launcher that reads the menu entry, is missing (Debian package libglib2.0-bin)";
    }
    const fs::path prefix = m_home / ".local";
    const CommandOutcome install = InstallInto(prefix);
    ASSERT_EQ(install.exitStatus, 0) << install.output;
    HandToDesktopUser(prefix);
    // Started from the menu both times, as the user does.
    ChangeCorrectionAndRestart(
        prefix / "bin/zentio-thermo", prefix / "share/applications/zentio-thermo.desktop");
}

TEST_F(UserSettings, PortableArchiveUnpackedByTheUserKeepsTheCorrection)
{
    const fs::path archive = PackPortableArchive(m_folder.Path());
    ASSERT_FALSE(archive.empty());
    const fs::path programs = m_home / "programs";
    fs::create_directories(programs);
    HandToDesktopUser(programs);
    const CommandOutcome unpack
        = RunTool({ "tar", "-xzf", archive.string(), "-C", programs.string() }, DesktopUser());
    ASSERT_EQ(unpack.exitStatus, 0) << unpack.output;
    const fs::path executable = programs / kPackageFileName / "zentio-thermo";
    EXPECT_EQ(StoredCorrection(executable.parent_path() / "zentio-thermo.ini"), "0");
    ChangeCorrectionAndRestart(executable);
}

// The folder of a system-wide install as /usr/bin is: the user may not write into it.
void CloseFolderToUser(const fs::path& folder)
{
    if (::geteuid() != 0)
        fs::permissions(folder,
            fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
                | fs::perms::others_read | fs::perms::others_exec);
}

TEST_F(UserSettings, SystemWideInstallWithASharedSettingsFileKeepsTheCorrection)
{
    // The administrator's way for a shared correction: the program's folder
    // stays closed to the users, and the settings file there is a link to a
    // file in a folder of its own that the users' group may write (set-group-ID,
    // so that every new file in it belongs to the group).
    const fs::path prefix = m_folder.Path() / "system";
    const CommandOutcome install = InstallInto(prefix);
    ASSERT_EQ(install.exitStatus, 0) << install.output;
    const fs::path shared = m_folder.Path() / "var-lib-zentio-thermo";
    fs::create_directories(shared);
    const fs::path sharedFile = shared / "zentio-thermo.ini";
    std::ofstream(sharedFile) << "[temp]\nkorr=0\n";
    const auto user = DesktopUser();
    if (user) {
        ASSERT_EQ(::chown(shared.c_str(), 0, user->gid), 0);
        ASSERT_EQ(::chown(sharedFile.c_str(), 0, user->gid), 0);
    }
    ASSERT_EQ(::chmod(shared.c_str(), 02770), 0);
    ASSERT_EQ(::chmod(sharedFile.c_str(), 0664), 0);
    fs::create_symlink(sharedFile, prefix / "bin/zentio-thermo.ini");
    CloseFolderToUser(prefix / "bin");

    ChangeCorrectionAndRestart(prefix / "bin/zentio-thermo");
    EXPECT_TRUE(fs::is_symlink(prefix / "bin/zentio-thermo.ini"));
    struct stat status { };
    ASSERT_EQ(::stat(sharedFile.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
    if (user) {
        EXPECT_EQ(status.st_gid, user->gid);
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(shared))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Beside the file, the writers' lock, which only the group may open.
    EXPECT_EQ(names, (std::vector<std::string> { ".zentio-thermo.ini.lock", "zentio-thermo.ini" }));
    struct stat lockStatus { };
    ASSERT_EQ(::stat((shared / ".zentio-thermo.ini.lock").c_str(), &lockStatus), 0);
    EXPECT_EQ(lockStatus.st_mode & 07777, 0660u);
    if (user) {
        EXPECT_EQ(lockStatus.st_gid, user->gid);
    }
}

TEST_F(UserSettings, SystemWideInstallShowsTheErrorBoxAtAChange)
{
    // The program's folder is not the user's (as /usr/bin): the settings file
    // cannot be written, and the change ends in the error box.
    const fs::path prefix = m_folder.Path() / "system";
    const CommandOutcome install = InstallInto(prefix);
    ASSERT_EQ(install.exitStatus, 0) << install.output;
    CloseFolderToUser(prefix / "bin");

    ChildProcess program = StartProgram(prefix / "bin/zentio-thermo");
    const std::vector<std::string> windows = VisibleWindows(program, true);
    ASSERT_EQ(windows.size(), 1u) << program.Output();
    Press(windows[0], { "key", "Up" });
    const CommandOutcome errorBox = Xdotool({ "search", "--sync", "--onlyvisible", "--pid",
        std::to_string(program.Pid()), "--name", "^Zentio-thermo$" });
    EXPECT_EQ(errorBox.exitStatus, 0) << "no error box\n" << errorBox.output << program.Output();
    EXPECT_FALSE(fs::exists(prefix / "bin/zentio-thermo.ini"));
    // The session's end still closes it while the box is open.
    CloseWithSigterm(program);
}

} // namespace
