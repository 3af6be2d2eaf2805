// Linked into every test executable. Standard output goes to a pipe under
// CTest and would be block-buffered: what a test printed just before it
// crashed or hung would be lost with the buffer. Line by line it reaches the
// log as it is printed.

#include <cstdio>

namespace {

[[maybe_unused]] const int g_lineBuffered = std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

} // namespace
