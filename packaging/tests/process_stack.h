#pragma once

#include <string>
#include <sys/types.h>

namespace packaging::testing {

// The stacks of every thread of a running process, as eu-stack (elfutils)
// prints them, or gdb where eu-stack is missing; for the message of a wait
// that ran past its deadline. Bounded in time itself: a tool that does not
// end within 30 s is killed, and the text says so. Reading another process's
// stack takes the right to trace it (the same user, or root).
std::string ProcessStack(pid_t pid);

} // namespace packaging::testing
