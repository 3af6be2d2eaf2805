#include "platform/ui/error_box.h"
#include "platform/ui/win32/native.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace platform::ui {

namespace {

// The message boxes open now, innermost last.
std::vector<HWND> g_openBoxes;
HHOOK g_boxHook = nullptr;

// Learns the box's window as it is activated; MessageBox does not tell it.
LRESULT CALLBACK OnBoxActivation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        const HWND window = win32::FromInteger<HWND>(wParam);
        if (std::find(g_openBoxes.begin(), g_openBoxes.end(), window) == g_openBoxes.end()) {
            std::array<wchar_t, 16> className {};
            GetClassNameW(window, className.data(), static_cast<int>(className.size()));
            // The dialog class of message boxes.
            if (std::wstring_view(className.data()) == L"#32770")
                g_openBoxes.push_back(window);
        }
    }
    return CallNextHookEx(g_boxHook, code, wParam, lParam);
}

HWND BoxOwner()
{
    const HWND active = GetActiveWindow();
    if (active != nullptr)
        return active;
    return win32::MainFormWindow() != nullptr ? win32::MainFormWindow() : win32::ApplicationWindow();
}

} // namespace

void ShowErrorBox(const std::string& title, const std::string& text)
{
    // A held arrow button lets go: the box takes the mouse, and the button's
    // repeat must not step on (and open box after box) while it is open.
    if (const HWND captured = GetCapture(); captured != nullptr) {
        SendMessageW(captured, WM_CANCELMODE, 0, 0);
        ReleaseCapture();
    }
    win32::CountModalBox();
    const std::size_t openBefore = g_openBoxes.size();
    const bool outermost = g_boxHook == nullptr;
    if (outermost)
        g_boxHook = SetWindowsHookExW(WH_CBT, &OnBoxActivation, nullptr, GetCurrentThreadId());
    MessageBoxW(BoxOwner(), win32::Wide(text).c_str(), win32::Wide(title).c_str(), MB_ICONERROR | MB_OK);
    g_openBoxes.resize(std::min(g_openBoxes.size(), openBefore));
    if (outermost) {
        UnhookWindowsHookEx(g_boxHook);
        g_boxHook = nullptr;
    }
}

void CloseErrorBoxes()
{
    for (const HWND box : g_openBoxes)
        EndDialog(box, IDOK);
}

} // namespace platform::ui
