// Reads zentio-thermo's window from outside and drives it, for a test on the
// Linux side that speaks to it line by line (UTF-8, one answer per command):
//   await PART TEXT   waits until PART ("title", "status" for panel 1 of the
//                     status bar, "reading", or "focus" for the class of the
//                     window that has the keyboard focus in the window's
//                     thread) reads TEXT, or starts with it
//                     when TEXT ends in "*": "seen TEXT" or "timeout TEXT"
//                     with the last text read
//   hold / resume     suspends / resumes the window's thread: "held" / "resumed"
//   close             posts WM_CLOSE to the window: "posted"
// Each command first waits for the window, as the program may still be
// starting; "no-window" when none came.
// Ends at the end of its input.
#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <chrono>
#include <commctrl.h>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Bounds each wait; Wine in a TCG guest is slow, but never this slow.
constexpr std::chrono::seconds kAwaitLimit { 90 };
constexpr std::chrono::milliseconds kRereadInterval { 20 };

std::string Utf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(
        CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

HWND ThermoWindow()
{
    const auto deadline = std::chrono::steady_clock::now() + kAwaitLimit;
    HWND form = FindWindowExW(nullptr, nullptr, L"ZentioForm", nullptr);
    while (form == nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kRereadInterval);
        form = FindWindowExW(nullptr, nullptr, L"ZentioForm", nullptr);
    }
    return form;
}

// WM_GETTEXT across processes: the system copies the text back.
std::wstring WindowText(HWND window)
{
    wchar_t text[512] {};
    SendMessageW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
    return text;
}

std::string PartText(HWND form, const std::string& part)
{
    if (part == "title")
        return Utf8(WindowText(form));
    if (part == "focus") {
        GUITHREADINFO thread {};
        thread.cbSize = sizeof thread;
        if (GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &thread) == FALSE
            || thread.hwndFocus == nullptr)
            return "";
        wchar_t className[64] {};
        GetClassNameW(thread.hwndFocus, className, static_cast<int>(std::size(className)));
        return Utf8(className);
    }
    if (part == "reading")
        // The reading is the form's own label; the other labels sit on the panel.
        return Utf8(WindowText(FindWindowExW(form, nullptr, L"ZentioLabel", nullptr)));
    // The status bar writes its text where the pointer says in its own
    // process: the buffer is made there and read back.
    const HWND statusBar = FindWindowExW(form, nullptr, STATUSCLASSNAMEW, nullptr);
    DWORD processId = 0;
    GetWindowThreadProcessId(statusBar, &processId);
    const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ, FALSE, processId);
    if (process == nullptr)
        return "";
    std::wstring text(512, L'\0');
    const std::size_t bytes = text.size() * sizeof(wchar_t);
    void* remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote != nullptr) {
        SendMessageW(statusBar, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(remote));
        ReadProcessMemory(process, remote, text.data(), bytes, nullptr);
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    text.resize(text.find(L'\0'));
    return Utf8(text);
}

bool Matches(const std::string& text, const std::string& wanted)
{
    if (!wanted.empty() && wanted.back() == '*')
        return text.starts_with(wanted.substr(0, wanted.size() - 1));
    return text == wanted;
}

void Await(HWND form, const std::string& part, const std::string& wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + kAwaitLimit;
    std::string text = PartText(form, part);
    while (!Matches(text, wanted) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kRereadInterval);
        text = PartText(form, part);
    }
    Say((Matches(text, wanted) ? "seen " : "timeout ") + text);
}

bool SuspendWindowThread(HWND form, bool suspend)
{
    const DWORD threadId = GetWindowThreadProcessId(form, nullptr);
    const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, threadId);
    if (thread == nullptr)
        return false;
    const DWORD previousCount = suspend ? SuspendThread(thread) : ResumeThread(thread);
    CloseHandle(thread);
    return previousCount != static_cast<DWORD>(-1);
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string command = line.substr(0, line.find(' '));
        const HWND form = ThermoWindow();
        if (form == nullptr) {
            Say("no-window");
        } else if (command == "await") {
            const std::size_t partEnd = line.find(' ', 6);
            Await(form, line.substr(6, partEnd - 6),
                partEnd == std::string::npos ? "" : line.substr(partEnd + 1));
        } else if (command == "hold" || command == "resume") {
            const bool suspend = command == "hold";
            Say(SuspendWindowThread(form, suspend) ? (suspend ? "held" : "resumed") : "failed");
        } else if (command == "close") {
            Say(PostMessageW(form, WM_CLOSE, 0, 0) != FALSE ? "posted" : "failed");
        } else {
            Say("unknown " + line);
        }
    }
    return 0;
}
