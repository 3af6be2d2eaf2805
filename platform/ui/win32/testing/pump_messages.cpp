#include "platform/ui/win32/testing/pump_messages.h"

#include <windows.h>

namespace platform::ui::win32::testing {

namespace {

// How long one wait for a message lasts at most: the condition may also
// change without a message to this thread (another thread's work).
constexpr DWORD kLookInterval = 20;

void RunWaitingMessages()
{
    MSG message {};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

} // namespace

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            RunWaitingMessages();
            return done();
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kLookInterval, QS_ALLINPUT);
        RunWaitingMessages();
    }
    return true;
}

} // namespace platform::ui::win32::testing
