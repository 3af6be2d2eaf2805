#include "platform/process/executable_path.h"

#include "platform/text/windows/wide_text.h"

#include <windows.h>

namespace platform::process {

std::string ExecutablePath()
{
    // Paths reach 32,767 UTF-16 units; the buffer grows until the name fits.
    constexpr std::size_t kLongestPath = 32768;
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return text::Utf8FromWide(buffer);
        }
        if (buffer.size() >= kLongestPath)
            return {};
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace platform::process
