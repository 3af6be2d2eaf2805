#include "reader/windows/console_stream.h"

#include "platform/text/windows/wide_text.h"

#include <string>

namespace reader::windows {

ConsoleStream::ConsoleStream(DWORD standardHandle)
    : m_handle(::GetStdHandle(standardHandle))
{
    DWORD mode = 0;
    m_console = m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE
        && ::GetConsoleMode(m_handle, &mode) != FALSE;
    // No handle at all (started without a console or redirection): nothing can be written.
    m_closed = m_handle == nullptr || m_handle == INVALID_HANDLE_VALUE;
}

void ConsoleStream::WriteLine(std::string_view line)
{
    if (m_closed)
        return;
    if (m_console) {
        std::wstring text = platform::text::WideFromUtf8(line);
        text += L"\r\n";
        std::size_t written = 0;
        while (written < text.size()) {
            DWORD count = 0;
            if (::WriteConsoleW(m_handle, text.data() + written, static_cast<DWORD>(text.size() - written),
                    &count, nullptr)
                    == FALSE
                || count == 0) {
                m_closed = true;
                return;
            }
            written += count;
        }
        return;
    }
    std::string text(line);
    text.push_back('\n');
    std::size_t written = 0;
    while (written < text.size()) {
        DWORD count = 0;
        if (::WriteFile(
                m_handle, text.data() + written, static_cast<DWORD>(text.size() - written), &count, nullptr)
                == FALSE
            || count == 0) {
            // ERROR_NO_DATA or ERROR_BROKEN_PIPE: the reader of the pipe has gone.
            m_closed = true;
            return;
        }
        written += count;
    }
}

} // namespace reader::windows
