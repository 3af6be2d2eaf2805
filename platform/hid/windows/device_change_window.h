#pragma once

#include "platform/base/result.h"
#include "platform/hid/windows/hid_api.h"

#include <functional>
#include <memory>

namespace platform::hid::windows {

// A hidden top-level window that calls `changed` for every DBT_DEVNODES_CHANGED
// the system broadcasts. The system sends that broadcast to top-level windows
// only (a message-only window gets none), and a window gets its messages on
// the thread that made it: that thread must dispatch messages, as any
// GetMessage/DispatchMessage loop does.
class DeviceChangeWindow {
public:
    static Result<std::unique_ptr<DeviceChangeWindow>> Create(std::function<void()> changed);
    ~DeviceChangeWindow();

    DeviceChangeWindow(const DeviceChangeWindow&) = delete;
    DeviceChangeWindow& operator=(const DeviceChangeWindow&) = delete;

    [[nodiscard]] HWND Window() const { return m_window; }

private:
    explicit DeviceChangeWindow(std::function<void()> changed)
        : m_changed(std::move(changed))
    {
    }
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    std::function<void()> m_changed;
    HWND m_window = nullptr;
};

} // namespace platform::hid::windows
