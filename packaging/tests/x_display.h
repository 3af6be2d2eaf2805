#pragma once

#include "packaging/tests/child_process.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace packaging::testing {

// An X server of the test's own (Xvfb, one 1024 × 768 × 24 screen, no TCP) on
// the display it picks and reports itself, and the tools run against it. The
// server is asked to end when this goes, so that it takes its display's lock
// and socket with it; one that does not end in time is killed.
class XDisplay {
public:
    // Starts Xvfb with `arguments` after its own; returns once it accepts
    // clients, or nothing, with `error` set to why (and what it wrote), when
    // it reports no display within `timeout`.
    static std::unique_ptr<XDisplay> Start(const std::vector<std::string>& arguments, std::string& error,
        std::chrono::milliseconds timeout = std::chrono::minutes(1));

    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":N"
    [[nodiscard]] const std::string& Name() const { return m_name; }
    [[nodiscard]] pid_t ServerPid() const { return m_server.Pid(); }
    [[nodiscard]] std::string ServerOutput() const { return m_server.Output(); }

    // ToolEnvironment() with DISPLAY set to this display.
    [[nodiscard]] std::vector<std::string> Environment() const;

    // Runs a tool (xdotool, xprop, ...) against the display to its end; past
    // `timeout` it is killed, its stack in the output.
    [[nodiscard]] CommandOutcome Tool(const std::vector<std::string>& arguments,
        std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

private:
    XDisplay(ChildProcess server, std::string name);

    ChildProcess m_server;
    std::string m_name;
};

} // namespace packaging::testing
