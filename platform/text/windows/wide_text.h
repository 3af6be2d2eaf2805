#pragma once

#include <string>
#include <string_view>

// Texts are UTF-8 inside the program and UTF-16 at the Win32 API.
namespace platform::text {

// The UTF-16 form of a UTF-8 text; a byte that starts no well-formed sequence
// becomes U+FFFD.
[[nodiscard]] std::wstring WideFromUtf8(std::string_view text);

// The UTF-8 form of a UTF-16 text; a lone surrogate becomes U+FFFD.
[[nodiscard]] std::string Utf8FromWide(std::wstring_view text);

} // namespace platform::text
