// The main window on a real X server (Xvfb) under real window managers: what
// the window asks of the frame, and an empty title after a report without
// data bytes, read back with xprop as the window manager reads it.
#include "packaging/tests/child_process.h"
#include "packaging/tests/x_display.h"
#include "platform/process/linux/testing/wait_deadline.h"

#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using packaging::testing::ChildProcess;
using packaging::testing::CommandOutcome;
using packaging::testing::Launch;
using packaging::testing::RunCommand;
using packaging::testing::ToolAvailable;
using packaging::testing::ToolEnvironment;
using packaging::testing::XDisplay;
using platform::process::testing::StackOf;

// Generous: the machine may be busy with other builds and tests.
constexpr auto kDeadline = 60s;

// Runs `probe` until it gives true or the deadline passes. Each probe is a
// tool run against the X server, which answers at once; the pause between
// probes only spaces them out.
bool WaitUntil(const std::function<bool()>& probe)
{
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!probe()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// An X server of our own on the display it picks, with a window manager.
class Desktop {
public:
    static std::unique_ptr<Desktop> Start(
        const std::vector<std::string>& windowManager, const std::string& startedMark, std::string& error)
    {
        // No reset when the last client goes (a probe, say).
        std::unique_ptr<XDisplay> display = XDisplay::Start({ "-noreset" }, error, 60s);
        if (!display)
            return nullptr;
        std::unique_ptr<Desktop> desktop(new Desktop(std::move(display)));
        // The window manager starts once the server answers a client.
        if (!WaitUntil([&] { return desktop->Tool({ "xprop", "-root", "WM_NAME" }).exitStatus == 0; })) {
            error = "the X server does not answer: " + desktop->ServerOutput();
            return nullptr;
        }
        auto manager
            = ChildProcess::Start(Launch { windowManager, desktop->Environment(), std::nullopt, {} });
        if (!manager) {
            error = manager.Error().Describe();
            return nullptr;
        }
        desktop->m_windowManager.emplace(std::move(manager).Value());
        // The window manager is up once it has set its mark on the root window.
        if (!WaitUntil([&] {
                const CommandOutcome mark = desktop->Tool({ "xprop", "-root", startedMark });
                return mark.exitStatus == 0 && !mark.output.empty()
                    && mark.output.find("not found") == std::string::npos;
            })) {
            error = "the window manager did not start: " + desktop->m_windowManager->Output()
                + "\nXvfb: " + desktop->ServerOutput();
            return nullptr;
        }
        return desktop;
    }

    // The window manager is asked to end before the server (which goes with
    // its display's lock and socket), so that it does not see the server go.
    ~Desktop()
    {
        if (m_windowManager) {
            m_windowManager->Signal(SIGTERM);
            (void)m_windowManager->WaitForExit(kDeadline);
        }
    }

    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    [[nodiscard]] std::string ServerOutput() const { return m_display->ServerOutput(); }

    // Where the window manager stands, for a window it has not taken in.
    [[nodiscard]] std::string WindowManagerState() const
    {
        if (!m_windowManager)
            return "no window manager";
        return "window manager output: " + m_windowManager->Output() + "\nits stack:\n"
            + StackOf(m_windowManager->Pid());
    }

    [[nodiscard]] std::vector<std::string> Environment() const
    {
        std::vector<std::string> environment = m_display->Environment();
        environment.push_back("HOME=" + m_home.path().toStdString());
        environment.push_back("XDG_RUNTIME_DIR=" + m_home.path().toStdString());
        environment.push_back("QT_QPA_PLATFORM=xcb");
        // In a TSan build: Qt's xcb and D-Bus threads run in Qt's own, uninstrumented code.
        environment.push_back("TSAN_OPTIONS=ignore_noninstrumented_modules=1");
        return environment;
    }

    [[nodiscard]] CommandOutcome Tool(const std::vector<std::string>& arguments) const
    {
        return RunCommand(Launch { arguments, Environment(), std::nullopt, {} }, kDeadline);
    }

    // Text of one property of a window as xprop prints it ("NAME(TYPE) = value").
    [[nodiscard]] std::string Property(const std::string& window, const std::string& name) const
    {
        return FirstLine(Tool({ "xprop", "-id", window, name }).output);
    }

private:
    explicit Desktop(std::unique_ptr<XDisplay> display)
        : m_display(std::move(display))
    {
    }

    std::unique_ptr<XDisplay> m_display;
    QTemporaryDir m_home;
    std::optional<ChildProcess> m_windowManager;
};

struct WindowManagerCase {
    const char* name;
    std::vector<std::string> command;
    // Whether it takes the minimise and maximise functions from the Motif
    // hints. Openbox never does: it keeps both for every normal window.
    bool followsTheFunctions;
    // The root window's property that tells it takes windows in. Openbox names
    // itself there (_NET_SUPPORTING_WM_CHECK) before its start is over, and a
    // window mapped in between was seen to stay unmapped, Openbox idle: its
    // start-up command, run once it has started, sets a mark of the test's own.
    const char* startedMark;

    friend void PrintTo(const WindowManagerCase& row, std::ostream* out)
    {
        *out << row.name << " (command " << ::testing::PrintToString(row.command) << ", followsTheFunctions "
             << ::testing::PrintToString(row.followsTheFunctions) << ", started at " << row.startedMark
             << ")";
    }
};

const WindowManagerCase kWindowManagers[] = {
    { "openbox",
        { "openbox", "--startup", "xprop -root -f _ZENTIO_WM_STARTED 8s -set _ZENTIO_WM_STARTED started" },
        false, "_ZENTIO_WM_STARTED" },
    { "xfwm4", { "xfwm4", "--compositor=off" }, true, "_NET_SUPPORTING_WM_CHECK" },
};

class WindowManagerTest : public ::testing::TestWithParam<WindowManagerCase> {
protected:
    void SetUp() override
    {
        for (const std::string& tool :
            std::vector<std::string> { "Xvfb", "xprop", "xdotool", GetParam().command.front() }) {
            if (!ToolAvailable(tool))
                GTEST_SKIP() << tool
                             << " is missing (Debian packages xvfb, x11-utils, xdotool, openbox, xfwm4)";
        }
        std::string error;
        m_desktop = Desktop::Start(GetParam().command, GetParam().startedMark, error);
        ASSERT_TRUE(m_desktop) << error;
    }

    // Starts a window program and gives the X window of its main window once
    // the window manager has taken it in (it has set the window's allowed actions).
    std::string StartWindow(const std::vector<std::string>& arguments)
    {
        auto started = ChildProcess::Start(Launch { arguments, m_desktop->Environment(), std::nullopt, {} });
        if (!started) {
            ADD_FAILURE() << started.Error().Describe();
            return {};
        }
        m_program.emplace(std::move(started).Value());
        const CommandOutcome search = m_desktop->Tool(
            { "xdotool", "search", "--sync", "--onlyvisible", "--classname", "^zentio-thermo$" });
        std::string window = FirstLine(search.output);
        if (window.empty() || !WaitUntil([&] {
                return m_desktop->Property(window, "_NET_WM_ALLOWED_ACTIONS").find(" = ")
                    != std::string::npos;
            })) {
            // A program still running without its window: where it stands.
            const bool running = !m_program->WaitForExit(std::chrono::milliseconds(0));
            ADD_FAILURE() << "no managed window: " << m_program->Output()
                          << "\nxdotool search: " << search.output << "\nXvfb: " << m_desktop->ServerOutput()
                          << (running ? "\nthe program's stack:\n" + StackOf(m_program->Pid()) : "") << "\n"
                          << m_desktop->WindowManagerState() << "\nthe windows on the display:\n"
                          << m_desktop->Tool({ "xwininfo", "-root", "-tree" }).output;
            return {};
        }
        return window;
    }

    void TearDown() override
    {
        if (!m_program)
            return;
        m_program->Signal(SIGTERM);
        EXPECT_EQ(m_program->WaitForExit(kDeadline), 0) << m_program->Output();
    }

    std::unique_ptr<Desktop> m_desktop;
    std::optional<ChildProcess> m_program;
};

TEST_P(WindowManagerTest, FrameHasATitleAndACloseButtonOnlyAndTheWindowKeepsItsTaskbarEntry)
{
    const std::string window = StartWindow({ ZENTIO_PROGRAM });
    ASSERT_FALSE(window.empty());

    // Functions: resize, move, close. Decorations: border, sizing handles, title.
    // No window menu (its icon), no minimise or maximise.
    EXPECT_EQ(m_desktop->Property(window, "_MOTIF_WM_HINTS"),
        "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x26, 0xe, 0x0, 0x0");
    const std::string actions = m_desktop->Property(window, "_NET_WM_ALLOWED_ACTIONS");
    for (const char* allowed : { "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE" })
        EXPECT_NE(actions.find(allowed), std::string::npos) << allowed << " in " << actions;
    if (GetParam().followsTheFunctions) {
        for (const char* refused :
            { "_NET_WM_ACTION_MINIMIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT" })
            EXPECT_EQ(actions.find(refused), std::string::npos) << refused << " in " << actions;
    }

    // A normal window, listed by the window manager for the taskbar, not skipped by it.
    EXPECT_EQ(m_desktop->Property(window, "_NET_WM_WINDOW_TYPE"),
        "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL");
    EXPECT_EQ(m_desktop->Property(window, "_NET_WM_STATE").find("SKIP_TASKBAR"), std::string::npos);
    const std::string clients = FirstLine(m_desktop->Tool({ "xprop", "-root", "_NET_CLIENT_LIST" }).output);
    char hexadecimal[32];
    std::snprintf(hexadecimal, sizeof hexadecimal, "0x%lx", std::stoul(window));
    EXPECT_NE(clients.find(hexadecimal), std::string::npos) << clients;

    // No size limits: the window manager is told no minimum or maximum size.
    const std::string sizeHints = m_desktop->Tool({ "xprop", "-id", window, "WM_NORMAL_HINTS" }).output;
    EXPECT_EQ(sizeHints.find("minimum size"), std::string::npos) << sizeHints;
    EXPECT_EQ(sizeHints.find("maximum size"), std::string::npos) << sizeHints;
}

TEST_P(WindowManagerTest, AReportWithoutDataBytesLeavesBothWindowNamesEmpty)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string window
        = StartWindow({ ZENTIO_EMPTY_REPORT_WINDOW, folder.path().toStdString() + "/zentio-thermo" });
    ASSERT_FALSE(window.empty());
    // The report comes on the loop's first pass; wait for the title it leaves.
    EXPECT_TRUE(WaitUntil([&] { return m_desktop->Property(window, "WM_NAME") == "WM_NAME(STRING) = "; }))
        << m_desktop->Property(window, "WM_NAME");
    EXPECT_EQ(m_desktop->Property(window, "_NET_WM_NAME"), "_NET_WM_NAME(UTF8_STRING) = ");
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, WindowManagerTest, ::testing::ValuesIn(kWindowManagers),
    [](const ::testing::TestParamInfo<WindowManagerCase>& row) { return std::string(row.param.name); });

} // namespace
