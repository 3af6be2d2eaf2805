// The program's own window, TForm1, on the Win32 parts under Wine (or
// Windows): its place and frame, its texts as first painted, its fonts as
// the window system holds them, the reading font rule after a real resize,
// and its close.
#include "app/Unit1.h"
#include "platform/ui/application.h"
#include "platform/ui/label.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/win32/native.h"
#include "platform/ui/win32/testing/pump_messages.h"
#include "platform/ui/win32/window_part.h"

#include <chrono>
#include <commctrl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace {

using namespace std::chrono_literals;
using platform::ui::win32::ToScreen;
using platform::ui::win32::WindowOf;
using platform::ui::win32::testing::PumpUntil;

LOGFONTW FontOf(HWND window)
{
    LOGFONTW font {};
    GetObjectW(
        platform::ui::win32::FromInteger<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
}

// A folder of its own for the settings file, which the window reads at its creation.
std::string ExecutableInATemporaryFolder()
{
    wchar_t folder[MAX_PATH] {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path
        = std::wstring(folder) + L"zentio-main-window-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path.c_str(), nullptr);
    return platform::ui::win32::Utf8(path + L"\\zentio-thermo.exe");
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No HID support: no scan, and the window keeps its texts of the layout.
        application.CreateForm(Form1, nullptr, executablePath);
        Form1->Show();
        ASSERT_TRUE(PumpUntil([] { return GetUpdateRect(WindowOf(*Form1), nullptr, FALSE) == FALSE; }));
    }

    std::string executablePath = ExecutableInATemporaryFolder();
    platform::ui::TApplication application { executablePath };
};

TEST_F(MainWindowTest, OpensAtItsPlaceWithItsTextsAndFonts)
{
    const HWND window = WindowOf(*Form1);
    RECT outer {};
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, ToScreen(256));
    EXPECT_EQ(outer.top, ToScreen(201));
    EXPECT_EQ(outer.right - outer.left, ToScreen(302));
    EXPECT_EQ(outer.bottom - outer.top, ToScreen(193));
    EXPECT_NE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);

    EXPECT_EQ(platform::ui::win32::WindowText(window), " Zentio. USB термометр");
    EXPECT_EQ(platform::ui::win32::WindowText(WindowOf(*Form1->tem)), "0 °C");
    wchar_t status[64] {};
    SendMessageW(WindowOf(*Form1->sb), SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(status));
    EXPECT_EQ(platform::ui::win32::Utf8(status), "HID устройство не обнаружено...");

    const LOGFONTW windowFont = FontOf(WindowOf(*Form1->Label1));
    EXPECT_EQ(windowFont.lfHeight, -ToScreen(11));
    EXPECT_EQ(windowFont.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(std::wstring(windowFont.lfFaceName), L"MS Sans Serif");
    // The reading font as the rule left it for the client area the frame leaves here.
    const LOGFONTW readingFont = FontOf(WindowOf(*Form1->tem));
    const int points = (Form1->tem->Height() * 72) / 110;
    EXPECT_EQ(readingFont.lfHeight,
        points == 72 ? -ToScreen(96) : -MulDiv(points, platform::ui::win32::ScreenDpi(), 72));
    EXPECT_EQ(readingFont.lfWeight, FW_BOLD);
    EXPECT_EQ(readingFont.lfCharSet, RUSSIAN_CHARSET);
    EXPECT_EQ(std::wstring(readingFont.lfFaceName), L"Arial");
}

TEST_F(MainWindowTest, AWindowTallerBy110PixelsDoublesTheReading)
{
    const HWND window = WindowOf(*Form1);
    const int height = Form1->tem->Height();
    RECT outer {};
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + ToScreen(110),
        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Within a pixel where the screen's pixels are not whole pixels at 96 dpi (120 dpi).
    EXPECT_NEAR(Form1->tem->Height(), height + 110, 1);
    ASSERT_EQ(Form1->tem->Height(), Form1->ClientHeight() - 52);
    const int points = (Form1->tem->Height() * 72) / 110;
    EXPECT_EQ(FontOf(WindowOf(*Form1->tem)).lfHeight, -MulDiv(points, platform::ui::win32::ScreenDpi(), 72));
}

TEST_F(MainWindowTest, TheCloseButtonsMessageReleasesTheControllerAndKeepsTheWindow)
{
    // WM_CLOSE is what the close button, the system menu and the window manager's close send.
    SendMessageW(WindowOf(*Form1), WM_CLOSE, 0, 0);
    EXPECT_EQ(Form1->hid, nullptr);
    EXPECT_NE(IsWindowVisible(WindowOf(*Form1)), FALSE);
    MSG quit {};
    EXPECT_NE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE), FALSE);
}

} // namespace
