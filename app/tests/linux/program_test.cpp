// The real executable, started as a user or a session starts it: every way it
// is asked to end (the session's end, Ctrl+C) ends it through its close with
// status 0, in every state it can be in, and it leaves nothing behind.
#include "packaging/tests/child_process.h"
#include "platform/ini/testing/second_writer.h"
#include "platform/ini/testing/unprivileged_user.h"
#include "platform/process/linux/testing/wait_deadline.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using packaging::testing::ChildProcess;
using packaging::testing::Launch;
using packaging::testing::UnixAccount;
using platform::process::testing::StackOf;

// Bounds the wait for a program that does not end; a passing run never waits this long.
constexpr std::chrono::milliseconds kGuard = 60s;

std::string ReadWhole(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The account the program runs as: ourselves, or "nobody" when the tests run
// as root, whom no permission bit binds.
std::optional<UnixAccount> DesktopUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    // Only the tests' main thread looks accounts up.
    const passwd* user = ::getpwnam("nobody"); // NOLINT(concurrency-mt-unsafe)
    if (user == nullptr)
        return std::nullopt;
    return UnixAccount { user->pw_uid, user->pw_gid };
}

// A folder under /tmp that every user may enter, removed with all it holds.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        char name[] = "/tmp/zentio-program-XXXXXX";
        if (::mkdtemp(name) == nullptr || ::chmod(name, 0755) != 0)
            throw std::runtime_error("cannot make a temporary folder");
        m_path = name;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    [[nodiscard]] const fs::path& Path() const { return m_path; }

    // A folder in it that belongs to the program's user, as a home folder does.
    [[nodiscard]] fs::path UserFolder(const std::string& name, fs::perms permissions) const
    {
        fs::path folder = m_path / name;
        fs::create_directory(folder);
        fs::permissions(folder, permissions);
        if (const auto user = DesktopUser()) {
            EXPECT_EQ(::chown(folder.c_str(), user->uid, user->gid), 0) << folder;
        }
        return folder;
    }

private:
    fs::path m_path;
};

// A copy of the program in a folder of its own, so that the settings file
// beside it is the test's; the window program it loads lies beside it.
fs::path CopyOfTheProgram(const TemporaryFolder& folder)
{
    const auto readAndRun = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
        | fs::perms::others_read | fs::perms::others_exec;
    fs::path program = folder.Path() / "zentio-thermo";
    fs::copy_file(ZENTIO_PROGRAM, program);
    fs::permissions(program, readAndRun);
    const fs::path windowProgram = folder.Path() / fs::path(ZENTIO_WINDOW_PROGRAM).filename();
    fs::copy_file(ZENTIO_WINDOW_PROGRAM, windowProgram);
    fs::permissions(windowProgram, readAndRun);
    return program;
}

// Waits for the program's end; past the guard the failure names what was
// awaited and shows where the program's threads were stuck.
std::optional<int> WaitForEnd(ChildProcess& program, const std::string& awaited)
{
    std::optional<int> status = program.WaitForExit(kGuard);
    if (!status) {
        ADD_FAILURE() << awaited << ": the program still runs after " << kGuard.count() << " ms\n"
                      << StackOf(program.Pid()) << "its output:\n"
                      << program.Output();
    }
    return status;
}

// The settings file beside the program holds 3 and may not be written by the
// program's user (root's file in root's folder, or the user's own read-only
// file): the write-back at start fails and shows the error box.
fs::path ReadOnlySettingsHolding3(const fs::path& program)
{
    fs::path settings = program.parent_path() / "zentio-thermo.ini";
    std::ofstream(settings) << "[temp]\nkorr=3\n";
    fs::permissions(settings, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    return settings;
}

ChildProcess StartProgram(const fs::path& program, std::vector<std::string> environment,
    packaging::testing::SignalsAtStart signals = {})
{
    // In a TSan build: Qt's own threads live in Qt's uninstrumented code.
    environment.emplace_back("TSAN_OPTIONS=ignore_noninstrumented_modules=1");
    auto started
        = ChildProcess::Start(Launch { { program.string() }, environment, DesktopUser(), {} }, signals);
    if (!started)
        throw std::runtime_error(started.Error().Describe());
    return std::move(started).Value();
}

std::vector<std::string> OffscreenEnvironment()
{
    return { "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen", "LANG=C.UTF-8", "HOME=/nonexistent" };
}

// A bare X server made for the test, on the display it picks; its start has
// a deadline, and its end is the child's.
class XServer {
public:
    bool Start()
    {
        std::string error;
        auto started = packaging::testing::StartXvfb({ "-ac" }, error);
        EXPECT_TRUE(started.has_value()) << error;
        if (started)
            m_server.emplace(std::move(*started));
        return m_server.has_value();
    }

    // Asked to end first, so that the server takes its display's lock file with it.
    ~XServer()
    {
        if (!m_server)
            return;
        m_server->process.Signal(SIGTERM);
        EXPECT_TRUE(m_server->process.WaitForExit(kGuard).has_value())
            << "Xvfb still runs " << kGuard.count() << " ms after SIGTERM\n"
            << StackOf(m_server->process.Pid());
    }
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    [[nodiscard]] const std::string& Display() const { return m_server->display; }
    [[nodiscard]] pid_t Pid() const { return m_server->process.Pid(); }

private:
    std::optional<packaging::testing::XServer> m_server;
};

bool XvfbInstalled()
{
    return ::access("/usr/bin/Xvfb", X_OK) == 0;
}

// A client of the X server that is told of every top-level window mapped on
// it; made before the program starts, so that it misses none.
class WindowWatcher {
public:
    explicit WindowWatcher(const std::string& display)
        : m_connection(xcb_connect(display.c_str(), nullptr))
    {
        if (xcb_connection_has_error(m_connection) != 0)
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* error = xcb_request_check(m_connection,
            xcb_change_window_attributes_checked(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask));
        m_watching = error == nullptr;
        std::free(error);
        // Qt sets the title as UTF-8 in _NET_WM_NAME; WM_NAME may hold another encoding.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, 12, "_NET_WM_NAME"), nullptr);
        if (atom != nullptr)
            m_titleAtom = atom->atom;
        std::free(atom);
    }
    ~WindowWatcher() { xcb_disconnect(m_connection); }
    WindowWatcher(const WindowWatcher&) = delete;
    WindowWatcher& operator=(const WindowWatcher&) = delete;

    [[nodiscard]] bool Watching() const { return m_watching; }

    // Waits for a window with this title to be mapped; false when the guard passed first.
    bool WaitForWindow(const std::string& title)
    {
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
                const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                std::free(event);
                if (mapped && Title(window) == title) {
                    m_found = window;
                    return true;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (xcb_connection_has_error(m_connection) != 0 || left.count() <= 0)
                return false;
            pollfd readable { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
            ::poll(&readable, 1, static_cast<int>(left.count()));
        }
    }

    // The window the last successful wait found.
    [[nodiscard]] xcb_window_t Found() const { return m_found; }

    // Asks the window to close as a window manager's close button does: the
    // client message WM_DELETE_WINDOW of the protocols it takes part in.
    bool AskToClose(xcb_window_t window)
    {
        const xcb_atom_t protocols = Atom("WM_PROTOCOLS");
        const xcb_atom_t deleteWindow = Atom("WM_DELETE_WINDOW");
        if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE)
            return false;
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_generic_error_t* error = xcb_request_check(m_connection,
            xcb_send_event_checked(
                m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message)));
        const bool sent = error == nullptr;
        std::free(error);
        return sent;
    }

private:
    xcb_atom_t Atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    std::string Title(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_connection,
            xcb_get_property(m_connection, 0, window, m_titleAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        std::string title;
        if (reply != nullptr) {
            title.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return title;
    }

    xcb_connection_t* m_connection;
    bool m_watching = false;
    xcb_atom_t m_titleAtom = XCB_ATOM_WM_NAME;
    xcb_window_t m_found = XCB_WINDOW_NONE;
};

// The held display passes bytes only, not the descriptors of shared-memory images.
constexpr const char* kNoSharedMemory = "QT_XCB_NO_MITSHM=1";

// A display of its own between the program and a real X server. It takes the
// program's connection and holds it: the program has sent its greeting and
// waits for the server's answer inside Qt's start, as long as the display
// wants. Once released, it passes every byte both ways.
class HeldDisplay {
public:
    HeldDisplay() = default;
    HeldDisplay(const HeldDisplay&) = delete;
    HeldDisplay& operator=(const HeldDisplay&) = delete;

    ~HeldDisplay()
    {
        if (m_forwarder.joinable()) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &byte, 1);
            m_forwarder.join();
        }
        for (const int descriptor : { m_listener, m_client, m_stop[0], m_stop[1] }) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }

    // Listens on the first free display number from 100 on, where X clients look first
    // on Linux: the abstract socket "/tmp/.X11-unix/X<n>".
    bool Listen()
    {
        if (::pipe2(m_stop, O_CLOEXEC) != 0)
            return false;
        for (int number = 100; number < 200; ++number) {
            const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const socklen_t length = AbstractAddress(number);
            if (::bind(listener, reinterpret_cast<const sockaddr*>(&m_address), length) == 0
                && ::listen(listener, 4) == 0) {
                m_listener = listener;
                m_display = ":" + std::to_string(number);
                return true;
            }
            ::close(listener);
        }
        return false;
    }

    [[nodiscard]] const std::string& Display() const { return m_display; }

    // Waits until a client has connected and sent its first bytes; false when the guard passed first.
    bool WaitForGreeting()
    {
        if (!WaitReadable(m_listener))
            return false;
        m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_client >= 0 && WaitReadable(m_client);
    }

    // From now on the client talks to the real server, and so does every later client.
    bool Release(const std::string& serverDisplay)
    {
        m_serverNumber = std::stoi(serverDisplay.substr(1));
        const int server = ConnectTo(m_serverNumber);
        if (server < 0)
            return false;
        m_forwarder = std::thread([this, client = m_client, server] { Forward({ { client, server } }); });
        m_client = -1;
        return true;
    }

private:
    socklen_t AbstractAddress(int number)
    {
        m_address = {};
        m_address.sun_family = AF_UNIX;
        const std::string name = "/tmp/.X11-unix/X" + std::to_string(number);
        std::copy(name.begin(), name.end(), m_address.sun_path + 1);
        return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    }

    int ConnectTo(int number)
    {
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const socklen_t length = AbstractAddress(number);
        if (::connect(server, reinterpret_cast<const sockaddr*>(&m_address), length) == 0)
            return server;
        ::close(server);
        return -1;
    }

    static bool WaitReadable(int descriptor)
    {
        pollfd readable { descriptor, POLLIN, 0 };
        return ::poll(&readable, 1, static_cast<int>(kGuard.count())) == 1;
    }

    // Copies bytes between each client and its server connection until told to stop.
    void Forward(std::vector<std::pair<int, int>> pairs)
    {
        const int serverNumber = m_serverNumber;
        for (;;) {
            std::vector<pollfd> watched { { m_stop[0], POLLIN, 0 }, { m_listener, POLLIN, 0 } };
            for (const auto& [client, server] : pairs) {
                watched.push_back({ client, POLLIN, 0 });
                watched.push_back({ server, POLLIN, 0 });
            }
            if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
                break;
            if (watched[0].revents != 0)
                break;
            if (watched[1].revents != 0) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? ConnectTo(serverNumber) : -1;
                if (server >= 0)
                    pairs.emplace_back(client, server);
                else if (client >= 0)
                    ::close(client);
            }
            std::vector<std::pair<int, int>> open;
            for (std::size_t index = 0; index < pairs.size(); ++index) {
                const auto [client, server] = pairs[index];
                const bool clientOpen = Copy(watched[2 + 2 * index], server);
                const bool serverOpen = Copy(watched[3 + 2 * index], client);
                if (clientOpen && serverOpen) {
                    open.emplace_back(client, server);
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            pairs = std::move(open);
        }
        for (const auto& [client, server] : pairs) {
            ::close(client);
            ::close(server);
        }
    }

    // Passes on what became readable; false once that side has closed.
    static bool Copy(const pollfd& from, int to)
    {
        if (from.revents == 0)
            return true;
        char buffer[65536];
        const ssize_t length = ::read(from.fd, buffer, sizeof buffer);
        if (length <= 0)
            return false;
        for (ssize_t done = 0; done < length;) {
            const ssize_t written = ::write(to, buffer + done, static_cast<std::size_t>(length - done));
            if (written <= 0)
                return false;
            done += written;
        }
        return true;
    }

    int m_listener = -1;
    int m_client = -1;
    int m_stop[2] = { -1, -1 };
    int m_serverNumber = -1;
    sockaddr_un m_address {};
    std::string m_display;
    std::thread m_forwarder;
};

// The error box is titled with the application's title, the program's file name.
constexpr const char* kErrorBoxTitle = "zentio-thermo";
constexpr const char* kMainWindowTitle = " Zentio. USB термометр";

struct SignalCase {
    const char* name;
    int signal;

    friend void PrintTo(const SignalCase& row, std::ostream* out) { *out << row.name; }
};

const SignalCase kSignals[] = { { "SIGTERM", SIGTERM }, { "SIGHUP", SIGHUP }, { "SIGINT", SIGINT } };

std::string RowName(const ::testing::TestParamInfo<SignalCase>& row)
{
    return row.param.name;
}

class ProgramSignals : public ::testing::TestWithParam<SignalCase> {
protected:
    // Waits for the end: the exit status, or a failure when the program still runs past the guard.
    static void ExpectEndsWithStatusZero(ChildProcess& program)
    {
        const std::optional<int> status = WaitForEnd(program, "the end after the request");
        ASSERT_TRUE(status.has_value()) << "the request to end was not taken";
        EXPECT_EQ(*status, 0) << "128 + n: ended by signal n\n" << program.Output();
    }
};

TEST_P(ProgramSignals, SignalPendingAtTheStartEndsThroughTheClose)
{
    // The signal is there before the program's first instruction: whatever the
    // program does first, it must take the signal up as a request to close.
    TemporaryFolder folder;
    ChildProcess program
        = StartProgram(CopyOfTheProgram(folder), OffscreenEnvironment(), { GetParam().signal, {} });
    ExpectEndsWithStatusZero(program);
}

TEST_P(ProgramSignals, SignalPendingWhileTheStartUpErrorBoxWouldOpenEndsWithoutAnAnswer)
{
    ASSERT_TRUE(::geteuid() != 0 || DesktopUser().has_value())
        << "no account \"nobody\" to run the program as a normal user";
    TemporaryFolder folder;
    const fs::path program = CopyOfTheProgram(folder);
    const fs::path settings = ReadOnlySettingsHolding3(program);
    // Nobody answers the box: only the request can end the program.
    ChildProcess running = StartProgram(program, OffscreenEnvironment(), { GetParam().signal, {} });
    ExpectEndsWithStatusZero(running);
    EXPECT_EQ(ReadWhole(settings), "[temp]\nkorr=3\n");
}

TEST_P(ProgramSignals, SignalWhileTheStartUpErrorBoxIsOpenClosesItAndEnds)
{
    if (!XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    ASSERT_TRUE(::geteuid() != 0 || DesktopUser().has_value())
        << "no account \"nobody\" to run the program as a normal user";
    XServer server;
    ASSERT_TRUE(server.Start());
    WindowWatcher windows(server.Display());
    ASSERT_TRUE(windows.Watching());
    TemporaryFolder folder;
    const fs::path program = CopyOfTheProgram(folder);
    const fs::path settings = ReadOnlySettingsHolding3(program);
    const fs::path home = folder.UserFolder("home", fs::perms::owner_all);

    ChildProcess running = StartProgram(program,
        { "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.Display(), "LANG=C.UTF-8",
            "HOME=" + home.string() });
    ASSERT_TRUE(windows.WaitForWindow(kErrorBoxTitle)) << "no error box\n"
                                                       << StackOf(running.Pid()) << running.Output();
    running.Signal(GetParam().signal);
    ExpectEndsWithStatusZero(running);
    EXPECT_EQ(ReadWhole(settings), "[temp]\nkorr=3\n");
}

TEST_P(ProgramSignals, SignalWhileQtConnectsToTheDisplayEndsThroughTheClose)
{
    if (!XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    XServer server;
    ASSERT_TRUE(server.Start());
    HeldDisplay display;
    ASSERT_TRUE(display.Listen());
    TemporaryFolder folder;
    const fs::path home = folder.UserFolder("home", fs::perms::owner_all);
    ChildProcess program = StartProgram(CopyOfTheProgram(folder),
        { "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=xcb", "DISPLAY=" + display.Display(), "LANG=C.UTF-8",
            "HOME=" + home.string(), kNoSharedMemory });

    // The program is inside Qt's start, waiting for the display's answer: its
    // first moments, in which nothing of its own has run but main's first lines.
    ASSERT_TRUE(display.WaitForGreeting()) << program.Output();
    program.Signal(GetParam().signal);
    ASSERT_TRUE(display.Release(server.Display()));
    ExpectEndsWithStatusZero(program);
}

INSTANTIATE_TEST_SUITE_P(Requests, ProgramSignals, ::testing::ValuesIn(kSignals), RowName);

// A session's end, or a service manager, may send its request at any moment
// of the program's life, its first milliseconds too: while the loader maps
// and relocates the libraries, while their initialisers run, before main.
struct EarlySignalCase {
    SignalCase request;
    // After the exec, as this process saw it.
    std::chrono::milliseconds delay;

    friend void PrintTo(const EarlySignalCase& row, std::ostream* out)
    {
        *out << row.request.name << " " << row.delay.count() << " ms after the exec";
    }
};

std::vector<EarlySignalCase> EarlySignals()
{
    std::vector<EarlySignalCase> rows;
    for (const SignalCase& request : kSignals) {
        for (const auto delay : { 1ms, 2ms, 5ms, 10ms })
            rows.push_back({ request, delay });
    }
    return rows;
}

// Whether the process holds the signal: blocked, or caught by a handler of
// its own (from /proc: the main thread's mask, the process's handlers).
bool Holds(pid_t pid, int signal)
{
    std::istringstream status(ReadWhole(fs::path("/proc") / std::to_string(pid) / "status"));
    const std::uint64_t bit = std::uint64_t { 1 } << (signal - 1);
    std::uint64_t held = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigCgt:", 0) == 0)
            held |= std::stoull(line.substr(7), nullptr, 16);
    }
    return (held & bit) != 0;
}

// Starts in a row in which the signal came before the program could hold it,
// while the kernel was still making the process or the loader mapped the C
// library: a fraction of a millisecond, more on a busy machine. Such a start
// tells nothing of the program; the row is tried again.
constexpr int kStartsPerRow = 20;

class ProgramEarlySignals : public ::testing::TestWithParam<EarlySignalCase> { };

TEST_P(ProgramEarlySignals, SignalInTheFirstMillisecondsEndsThroughTheClose)
{
    const int signal = GetParam().request.signal;
    for (int start = 0; start < kStartsPerRow; ++start) {
        TemporaryFolder folder;
        ChildProcess program = StartProgram(CopyOfTheProgram(folder), OffscreenEnvironment());
        // NOTE: the delay is the input, not a wait for anything: the request
        // goes out at that moment, wherever the program is by then.
        std::this_thread::sleep_until(program.ExecutedAt() + GetParam().delay);
        // Once held, a signal stays held: blocked until the handlers are set, caught from then on.
        const bool held = Holds(program.Pid(), signal);
        program.Signal(signal);
        const std::optional<int> status = WaitForEnd(program, "the end after the request");
        ASSERT_TRUE(status.has_value()) << "the request to end was not taken";
        if (*status == 0)
            return;
        ASSERT_FALSE(held) << "exit status " << *status << " for a request the program held\n"
                           << program.Output();
        EXPECT_EQ(*status, 128 + signal) << program.Output();
    }
    ADD_FAILURE() << "in " << kStartsPerRow << " starts the program never held " << GetParam().request.name
                  << " " << GetParam().delay.count()
                  << " ms after its exec, and the signal's default action ended it every time";
}

INSTANTIATE_TEST_SUITE_P(Requests, ProgramEarlySignals, ::testing::ValuesIn(EarlySignals()),
    [](const ::testing::TestParamInfo<EarlySignalCase>& row) {
        return std::string(row.param.request.name) + "_" + std::to_string(row.param.delay.count()) + "ms";
    });

// nohup starts a program with SIGHUP ignored, a shell a background job with SIGINT ignored.
const SignalCase kIgnoredAtStart[] = { { "SIGHUP", SIGHUP }, { "SIGINT", SIGINT } };

class ProgramIgnoredSignals : public ProgramSignals { };

TEST_P(ProgramIgnoredSignals, SignalIgnoredAtTheStartStaysIgnored)
{
    if (!XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    XServer server;
    ASSERT_TRUE(server.Start());
    WindowWatcher windows(server.Display());
    ASSERT_TRUE(windows.Watching());
    HeldDisplay display;
    ASSERT_TRUE(display.Listen());
    TemporaryFolder folder;
    const fs::path home = folder.UserFolder("home", fs::perms::owner_all);
    ChildProcess program = StartProgram(CopyOfTheProgram(folder),
        { "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=xcb", "DISPLAY=" + display.Display(), "LANG=C.UTF-8",
            "HOME=" + home.string(), kNoSharedMemory },
        { {}, GetParam().signal });

    // Sent while the program starts: a request then would end it before its window is shown.
    ASSERT_TRUE(display.WaitForGreeting()) << program.Output();
    program.Signal(GetParam().signal);
    ASSERT_TRUE(display.Release(server.Display()));
    EXPECT_TRUE(windows.WaitForWindow(kMainWindowTitle))
        << "no main window: the ignored signal ended the program, or it is stuck\n"
        << StackOf(program.Pid()) << program.Output();
    program.Signal(SIGTERM);
    ExpectEndsWithStatusZero(program);
}

INSTANTIATE_TEST_SUITE_P(Requests, ProgramIgnoredSignals, ::testing::ValuesIn(kIgnoredAtStart), RowName);

TEST(ProgramUnderX, OpensOnABareXServerAndEndsWithStatusZero)
{
    if (!XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    XServer server;
    ASSERT_TRUE(server.Start());
    TemporaryFolder folder;
    const fs::path home = folder.UserFolder("home", fs::perms::owner_all);
    ChildProcess program = StartProgram(CopyOfTheProgram(folder),
        { "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=xcb", "DISPLAY=" + server.Display(), "LANG=C.UTF-8",
            "HOME=" + home.string() },
        { SIGTERM, {} });
    const std::optional<int> status = WaitForEnd(program, "the end at the pending SIGTERM");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << program.Output();
}

// Whether the process has the file open (from /proc: its descriptors' links).
bool HasOpen(pid_t pid, const fs::path& file)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", error)) {
        std::error_code unreadable;
        if (fs::read_symlink(entry.path(), unreadable) == file)
            return true;
    }
    return false;
}

// Where the program is when it is asked to end.
enum class Moment {
    WriteBackWaitsForTheLock, // the write-back at start has opened the lock file and waits on it
    ErrorBoxOpen, // the write-back at start gave up and its error box is shown
    WindowOpen, // the main window is shown; nothing was written back
};

struct LockHeldCase {
    const char* name;
    const char* stored; // the correction in the settings file at start
    Moment moment;
    bool closeTheWindow; // closed through WM_DELETE_WINDOW rather than sent SIGTERM

    friend void PrintTo(const LockHeldCase& row, std::ostream* out)
    {
        *out << row.name << " (korr=" << row.stored << ")";
    }
};

const LockHeldCase kLockHeldCases[] = {
    { "SIGTERM_WhileTheWriteBackWaits", "3", Moment::WriteBackWaitsForTheLock, false },
    { "SIGTERM_WhileTheErrorBoxIsOpen", "3", Moment::ErrorBoxOpen, false },
    { "Close_TheErrorBoxThenTheWindow", "3", Moment::ErrorBoxOpen, true },
    { "SIGTERM_WithTheWindowOpen", "0", Moment::WindowOpen, false },
    { "Close_WithTheWindowOpen", "0", Moment::WindowOpen, true },
};

// A hold longer than the wait for the program's end: a program that waited
// for the lock to end would be caught still running.
constexpr auto kHoldLongerThanTheGuard = 2 * kGuard;

class ProgramWithTheLockHeld : public ::testing::TestWithParam<LockHeldCase> { };

// A second writer holds the writers' lock of the settings file for longer
// than the test waits, and, where the tests run as root, another user holds
// every lock it can take on the program's folder and its files: asked to end
// by the session or closed by the user, the program ends with status 0 while
// the lock is still held, and the settings file stays whole.
TEST_P(ProgramWithTheLockHeld, EndsWithStatusZeroAndLeavesTheFileWhole)
{
    if (!XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    const LockHeldCase& row = GetParam();
    XServer server;
    ASSERT_TRUE(server.Start());
    WindowWatcher windows(server.Display());
    ASSERT_TRUE(windows.Watching());
    TemporaryFolder folder;
    const fs::path program = CopyOfTheProgram(folder);
    const fs::path settings = folder.Path() / "zentio-thermo.ini";
    const fs::path lock = folder.Path() / ".zentio-thermo.ini.lock";
    const std::string stored = std::string("[temp]\nkorr=") + row.stored + "\n";
    std::ofstream(settings) << stored;
    fs::permissions(settings,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    const fs::path home = folder.Path() / "home";
    fs::create_directory(home);

    // The program runs as this process's user, whose lock file the second
    // writer makes; the other user may read the folder and the settings file
    // but not open the lock file.
    platform::ini::testing::SecondWriter holder(lock.string(), kHoldLongerThanTheGuard);
    ASSERT_TRUE(holder.Holding()) << "the second writer did not take the lock";
    std::optional<platform::ini::testing::LockSquatter> squatter;
    if (platform::ini::testing::RunningAsRoot()) {
        squatter.emplace(folder.Path().string(),
            std::vector<std::string> { "zentio-thermo.ini", ".zentio-thermo.ini.lock" }, true);
        ASSERT_FALSE(squatter->Held().starts_with("failed")) << squatter->Held();
        EXPECT_NE(squatter->Held().find("flock folder"), std::string::npos) << squatter->Held();
        EXPECT_NE(squatter->Held().find("flock zentio-thermo.ini"), std::string::npos) << squatter->Held();
    }

    std::vector<std::string> environment { "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=xcb",
        "DISPLAY=" + server.Display(), "LANG=C.UTF-8", "HOME=" + home.string(),
        "TSAN_OPTIONS=ignore_noninstrumented_modules=1" };
    auto started = ChildProcess::Start(Launch { { program.string() }, environment, std::nullopt, {} }, {});
    ASSERT_TRUE(started) << started.Error().Describe();
    ChildProcess running = std::move(started).Value();

    switch (row.moment) {
    case Moment::WriteBackWaitsForTheLock: {
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (!HasOpen(running.Pid(), lock) && std::chrono::steady_clock::now() < deadline
            && !running.WaitForExit(10ms).has_value()) { }
        ASSERT_TRUE(HasOpen(running.Pid(), lock)) << "the write-back at start never opened the lock file\n"
                                                  << StackOf(running.Pid()) << running.Output();
        running.Signal(SIGTERM);
        break;
    }
    case Moment::ErrorBoxOpen:
        ASSERT_TRUE(windows.WaitForWindow(kErrorBoxTitle)) << "no error box for the write-back at start\n"
                                                           << StackOf(running.Pid()) << running.Output();
        if (row.closeTheWindow) {
            ASSERT_TRUE(windows.AskToClose(windows.Found()));
            ASSERT_TRUE(windows.WaitForWindow(kMainWindowTitle))
                << "no main window after the error box's close\n"
                << StackOf(running.Pid()) << running.Output();
            ASSERT_TRUE(windows.AskToClose(windows.Found()));
        } else {
            running.Signal(SIGTERM);
        }
        break;
    case Moment::WindowOpen:
        ASSERT_TRUE(windows.WaitForWindow(kMainWindowTitle)) << "no main window\n"
                                                             << StackOf(running.Pid()) << running.Output();
        if (row.closeTheWindow)
            ASSERT_TRUE(windows.AskToClose(windows.Found()));
        else
            running.Signal(SIGTERM);
        break;
    }

    const std::optional<int> status = WaitForEnd(running, "the end with the writers' lock held");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << running.Output();
    EXPECT_FALSE(platform::ini::testing::LockIsFree(lock.string()))
        << "the second writer let the lock go before the program ended";
    EXPECT_EQ(ReadWhole(settings), stored);
    for (const auto& entry : fs::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().filename().string().find("zentio-thermo.ini.new-"), std::string::npos)
            << entry.path() << " left beside the settings file";
}

INSTANTIATE_TEST_SUITE_P(Requests, ProgramWithTheLockHeld, ::testing::ValuesIn(kLockHeldCases),
    [](const ::testing::TestParamInfo<LockHeldCase>& row) { return std::string(row.param.name); });

// The processes whose parent is this process, by id and name.
std::vector<std::pair<pid_t, std::string>> OurChildren()
{
    std::vector<std::pair<pid_t, std::string>> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        // stat: pid (comm) state ppid ...; comm may hold blanks and parentheses.
        const std::string stat = ReadWhole(entry.path() / "stat");
        const std::size_t commEnd = stat.rfind(')');
        if (commEnd == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(commEnd + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid())
            children.emplace_back(
                std::stoi(name), stat.substr(stat.find('(') + 1, commEnd - stat.find('(') - 1));
    }
    return children;
}

std::vector<std::string> FilesUnder(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files.push_back(fs::relative(entry.path(), folder).string());
    return files;
}

struct SessionCase {
    const char* name;
    bool runtimeFolder;

    friend void PrintTo(const SessionCase& row, std::ostream* out) { *out << row.name; }
};

// While it lives, this process is the subreaper of everything it starts:
// a process whose parent ends becomes its child instead of init's. Given up
// on every way out of the test, a failed assertion too; else the whole test
// program would go on adopting what later tests leave behind.
class Subreaper {
public:
    Subreaper()
        : m_made(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0)
    {
    }
    ~Subreaper()
    {
        if (m_made)
            ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    Subreaper(const Subreaper&) = delete;
    Subreaper& operator=(const Subreaper&) = delete;

    [[nodiscard]] bool Made() const { return m_made; }

private:
    bool m_made;
};

class ProgramWithoutSessionBus : public ::testing::TestWithParam<SessionCase> { };

TEST_P(ProgramWithoutSessionBus, LeavesNoProcessAndWritesNothingUnderHome)
{
    if (!XvfbInstalled())
        GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    // Whatever the program starts and leaves behind becomes ours once it has ended.
    const Subreaper subreaper;
    ASSERT_TRUE(subreaper.Made()) << "prctl(PR_SET_CHILD_SUBREAPER) failed";
    XServer server;
    ASSERT_TRUE(server.Start());
    WindowWatcher windows(server.Display());
    ASSERT_TRUE(windows.Watching());
    TemporaryFolder folder;
    const fs::path home = folder.UserFolder("home", fs::perms::owner_all);
    // No DBUS_SESSION_BUS_ADDRESS, and no bus in the runtime folder, if there is one.
    std::vector<std::string> environment { "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=xcb",
        "DISPLAY=" + server.Display(), "LANG=C.UTF-8", "HOME=" + home.string() };
    if (GetParam().runtimeFolder)
        environment.push_back(
            "XDG_RUNTIME_DIR=" + folder.UserFolder("runtime", fs::perms::owner_all).string());

    std::optional<int> status;
    std::string output;
    {
        ChildProcess program = StartProgram(CopyOfTheProgram(folder), environment);
        EXPECT_TRUE(windows.WaitForWindow(kMainWindowTitle)) << "no main window\n"
                                                             << StackOf(program.Pid()) << program.Output();
        program.Signal(SIGTERM);
        status = WaitForEnd(program, "the end after SIGTERM");
        output = program.Output();
    }
    std::vector<std::string> leftBehind;
    for (const auto& [pid, name] : OurChildren()) {
        if (pid == server.Pid())
            continue;
        leftBehind.push_back(name);
        auto adopted = ChildProcess::Adopt(pid);
        if (!adopted) {
            ADD_FAILURE() << name << " (" << pid << "): " << adopted.Error().Describe();
            continue;
        }
        // A process left behind may be stuck or ignore SIGTERM.
        const std::string stack = StackOf(pid);
        adopted.Value().Signal(SIGKILL);
        EXPECT_TRUE(adopted.Value().WaitForExit(kGuard).has_value())
            << name << " (" << pid << ") left behind, still there after SIGKILL\n"
            << stack;
    }
    ASSERT_TRUE(status.has_value()) << output;
    EXPECT_EQ(*status, 0) << output;
    EXPECT_EQ(leftBehind, std::vector<std::string> {}) << "processes the program left running";
    EXPECT_EQ(FilesUnder(home), std::vector<std::string> {}) << "written under $HOME";
}

const SessionCase kSessions[] = { { "RuntimeFolderWithoutBus", true }, { "NoRuntimeFolder", false } };

INSTANTIATE_TEST_SUITE_P(Sessions, ProgramWithoutSessionBus, ::testing::ValuesIn(kSessions),
    [](const ::testing::TestParamInfo<SessionCase>& row) { return std::string(row.param.name); });

} // namespace
