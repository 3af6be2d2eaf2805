#include "packaging/tests/x_display.h"

#include <csignal>
#include <utility>

namespace packaging::testing {

std::unique_ptr<XDisplay> XDisplay::Start(
    const std::vector<std::string>& arguments, std::string& error, std::chrono::milliseconds timeout)
{
    std::optional<XServer> server = StartXvfb(arguments, error, timeout);
    if (!server)
        return nullptr;
    return std::unique_ptr<XDisplay>(new XDisplay(std::move(server->process), server->display));
}

XDisplay::XDisplay(ChildProcess server, std::string name)
    : m_server(std::move(server))
    , m_name(std::move(name))
{
}

XDisplay::~XDisplay()
{
    m_server.Signal(SIGTERM);
    // One that does not end goes with the child's SIGKILL.
    (void)m_server.WaitForExit(std::chrono::seconds(30));
}

std::vector<std::string> XDisplay::Environment() const
{
    std::vector<std::string> environment = ToolEnvironment();
    environment.push_back("DISPLAY=" + m_name);
    return environment;
}

CommandOutcome XDisplay::Tool(
    const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) const
{
    return RunCommand(Launch { arguments, Environment(), std::nullopt, std::nullopt }, timeout);
}

} // namespace packaging::testing
