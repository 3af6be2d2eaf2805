// Asks every zentio-thermo application window whether the session may end
// (WM_QUERYENDSESSION, as a log-off does) and then tells it that the session
// goes on after all (WM_ENDSESSION with FALSE), as a log-off that another
// program refused. Prints each answer, 1 for agreed; exits 1 when no window was found.
#include <cstdio>
#include <vector>
#include <windows.h>

int main()
{
    std::vector<HWND> windows;
    for (HWND window = FindWindowExW(nullptr, nullptr, L"ZentioApplication", nullptr); window != nullptr;
         window = FindWindowExW(nullptr, window, L"ZentioApplication", nullptr))
        windows.push_back(window);
    for (const HWND window : windows) {
        const LRESULT agreed = SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
        SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
        std::printf("%d\n", agreed != FALSE ? 1 : 0);
    }
    return windows.empty() ? 1 : 0;
}
