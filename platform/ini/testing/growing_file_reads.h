#pragma once

#include <string>

namespace platform::ini::testing {

// Reads the file whole through ReadFileContent, over and over, while a writer
// of the caller's keeps growing it from below kLargestFileContent to past it
// and starts again: at least `leastReads` reads, and on until one read has
// been refused (EFBIG), since under load the writer may not pass the limit for
// a while; at most 30 s. Fails the test when a read took more than the limit,
// when a read failed otherwise, and when no read was refused in those 30 s.
// Records the counts as the test's properties reads_within_the_limit and
// reads_refused.
void ReadGrowingFileUntilOneReadIsRefused(const std::string& path, int leastReads);

} // namespace platform::ini::testing
