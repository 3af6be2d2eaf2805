#pragma once

#include <cstdint>
#include <string>

namespace platform::ini::testing {

// What a write of the value to [temp] korr through TIniFile did: "written", or
// the message of the failure it threw, as a text a child process can hand back.
[[nodiscard]] std::string WriteOutcome(const std::string& path, std::int32_t value);

} // namespace platform::ini::testing
