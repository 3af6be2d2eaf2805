// Test program only: stands in for zentio-thermo.exe in the package tests
// until the Windows build makes the real one. Like the program, it writes a
// stored correction other than 0 back to the settings file beside its
// executable at start (in decimal), shows a window and ends on WM_CLOSE.
#include <cwchar>
#include <string>
#include <windows.h>

namespace {

// The executable's path with its last extension replaced by ".ini".
std::wstring SettingsFilePath()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    const auto last = path.find_last_of(L".\\/:");
    if (last != std::wstring::npos && path[last] == L'.')
        path.erase(last);
    return path + L".ini";
}

void WriteBackStoredCorrection()
{
    const std::wstring settingsFile = SettingsFilePath();
    std::wstring stored(64, L'\0');
    stored.resize(GetPrivateProfileStringW(
        L"temp", L"korr", L"", stored.data(), static_cast<DWORD>(stored.size()), settingsFile.c_str()));
    wchar_t* end = nullptr;
    const long correction = std::wcstol(stored.c_str(), &end, 10);
    if (stored.empty() || *end != L'\0' || correction == 0)
        return;
    WritePrivateProfileStringW(L"temp", L"korr", std::to_wstring(correction).c_str(), settingsFile.c_str());
}

LRESULT CALLBACK StandInWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

// The parameters keep the names of the declaration in <winbase.h>.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/, int nShowCmd)
{
    WriteBackStoredCorrection();

    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = StandInWindowProcedure;
    windowClass.hInstance = hInstance;
    windowClass.lpszClassName = L"ZentioPackageTestStandIn";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(windowClass.lpszClassName, L"zentio-thermo package test stand-in",
        WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 120, nullptr, nullptr, hInstance, nullptr);
    ShowWindow(window, nShowCmd);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
