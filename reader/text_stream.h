#pragma once

#include <string_view>

namespace reader {

// Where the reader's text goes: standard output or standard error, each as
// the system carries it (a terminal, a pipe, a file).
class TextStream {
public:
    TextStream() = default;
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;
    virtual ~TextStream() = default;

    // Writes the UTF-8 line and a newline, and hands them on at once.
    virtual void WriteLine(std::string_view line) = 0;
    // Whoever read the stream has gone (a closed pipe): nothing more can be written.
    [[nodiscard]] virtual bool Closed() const = 0;
};

} // namespace reader
