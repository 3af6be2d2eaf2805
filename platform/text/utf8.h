#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

struct Utf8Sequence {
    char32_t codePoint = kReplacementCharacter;
    std::size_t length = 1;
    bool wellFormed = false;
};

// The code point at the front of a non-empty text and the bytes it takes. A
// byte that starts no well-formed sequence (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate, a value past U+10FFFF) gives
// U+FFFD with a length of 1.
[[nodiscard]] Utf8Sequence DecodeUtf8Front(std::string_view text);

// Appends the UTF-8 form of a code point up to U+10FFFF.
void AppendUtf8(std::string& out, char32_t codePoint);

} // namespace platform::text
