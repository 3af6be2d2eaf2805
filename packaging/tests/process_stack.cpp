#include "packaging/tests/process_stack.h"

#include "packaging/tests/child_process.h"

#include <chrono>

namespace packaging::testing {

std::string ProcessStack(pid_t pid)
{
    using namespace std::chrono_literals;
    const std::string id = std::to_string(pid);
    std::string heading = "stack of process " + id;
    CommandOutcome outcome;
    if (ToolAvailable("eu-stack")) {
        heading += " (eu-stack):\n";
        outcome = RunCommand({ { "eu-stack", "-p", id }, ToolEnvironment(), {}, {} }, 30s);
    } else if (ToolAvailable("gdb")) {
        heading += " (gdb):\n";
        outcome = RunCommand(
            { { "gdb", "-batch", "-nx", "-p", id, "-ex", "thread apply all bt" }, ToolEnvironment(), {}, {} },
            30s);
    } else {
        return heading + ": neither eu-stack (elfutils) nor gdb is installed\n";
    }
    return heading + outcome.output;
}

} // namespace packaging::testing
