#include "platform/hid/windows/device_change_window.h"

#include <dbt.h>

namespace platform::hid::windows {

namespace {

constexpr const wchar_t* kWindowClass = L"ZentioHidDeviceChanges";

} // namespace

Result<std::unique_ptr<DeviceChangeWindow>> DeviceChangeWindow::Create(std::function<void()> changed)
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &DeviceChangeWindow::Procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    // A second backend in the process finds the class already there.
    if (::RegisterClassExW(&windowClass) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return SystemError { "RegisterClassExW", static_cast<int>(::GetLastError()) };

    std::unique_ptr<DeviceChangeWindow> owner(new DeviceChangeWindow(std::move(changed)));
    // Never shown: WS_VISIBLE is not among the styles. No parent: top-level.
    owner->m_window = ::CreateWindowExW(
        0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, owner.get());
    if (owner->m_window == nullptr)
        return SystemError { "CreateWindowExW", static_cast<int>(::GetLastError()) };
    return owner;
}

DeviceChangeWindow::~DeviceChangeWindow()
{
    if (m_window != nullptr)
        ::DestroyWindow(m_window);
}

LRESULT CALLBACK DeviceChangeWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Win32 hands pointers over as integers: the creation data in lParam, the
    // owner in the window's user data.
    if (message == WM_NCCREATE) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    } else if (message == WM_DEVICECHANGE && wParam == DBT_DEVNODES_CHANGED) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        auto* owner = reinterpret_cast<DeviceChangeWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (owner != nullptr)
            owner->m_changed();
        return TRUE;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

} // namespace platform::hid::windows
