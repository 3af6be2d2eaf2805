#pragma once

#include "reader/text_stream.h"

#include <windows.h>

namespace reader::windows {

// Lines to a standard handle: to a console as UTF-16 (WriteConsoleW, which
// shows every character whatever the console's code page), to a file or a
// pipe as UTF-8 (WriteFile). A pipe whose reader has gone closes the stream.
class ConsoleStream final : public TextStream {
public:
    explicit ConsoleStream(DWORD standardHandle);
    void WriteLine(std::string_view line) override;
    [[nodiscard]] bool Closed() const override { return m_closed; }

private:
    HANDLE m_handle;
    bool m_console = false;
    bool m_closed = false;
};

} // namespace reader::windows
