// The program's own window, TForm1, on the Win32 parts under Wine (or
// Windows): its place and frame, its texts as first painted, its fonts as
// the window system holds them, the reading font rule after a real resize,
// and its close.
#include "app/Unit1.h"
#include "app/windows/session_resume.h"
#include "platform/hid/testing/in_process_hid.h"
#include "platform/loop/main_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/label.h"
#include "platform/ui/spin_edit.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/win32/native.h"
#include "platform/ui/win32/session_end.h"
#include "platform/ui/win32/testing/pump_messages.h"
#include "platform/ui/win32/window_part.h"
#include "thermo/device_tracking.h"

#include <chrono>
#include <commctrl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <windows.h>

namespace {

using namespace std::chrono_literals;
using platform::hid::testing::InProcessHid;
using platform::hid::testing::TestDevice;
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
std::string ExecutableInATemporaryFolder(const std::wstring& name = L"zentio-main-window-")
{
    wchar_t folder[MAX_PATH] {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + name + std::to_wstring(GetCurrentProcessId());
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

std::string StatusText()
{
    wchar_t status[128] {};
    SendMessageW(WindowOf(*Form1->sb), SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(status));
    return platform::ui::win32::Utf8(status);
}

std::string ReadingText()
{
    return platform::ui::win32::WindowText(WindowOf(*Form1->tem));
}

TestDevice Thermometer(const char* identity, const char* serial)
{
    TestDevice device;
    device.identity = identity;
    device.vendor = 0x16C0;
    device.product = 0x05DF;
    device.productString = "Thermometer";
    device.serialNumber = serial;
    device.inputReportLength = 5;
    return device;
}

// The program's window over an in-process HID system with a thermometer
// checked out and read, its settings file holding a correction of 2, and the
// application part resuming it after a cancelled session's end as the
// program's entry has it.
class CancelledSessionEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteSettings("[temp]\r\nkorr=2\r\n");
        ASSERT_TRUE(m_hid.Plug(Thermometer("first", "0001")));
        platform::ui::win32::ResumeAfterCancelledSessionEnd([this] {
            ++m_resumptions;
            app::windows::ResumeForm(*Form1, m_hid.MakeBackend(), m_executablePath);
        });
        m_application.CreateForm(Form1, m_hid.MakeBackend(), m_executablePath);
        Form1->Show();
        // What the application does right before its event loop.
        platform::loop::EnterMainLoop();
        ASSERT_TRUE(PumpUntil([this] { return Form1->EntryCount() == 1 && Reading("first"); }));
        ASSERT_EQ(Form1->SpinEdit1->Value(), 2);
    }

    void TearDown() override
    {
        platform::ui::win32::ResumeAfterCancelledSessionEnd(nullptr);
        Ini.reset();
    }

    [[nodiscard]] bool Reading(const char* identity) const
    {
        return m_hid.Counts(identity).blockedReads == 1;
    }

    void WriteSettings(const std::string& text) const
    {
        std::ofstream file(SettingsPath(), std::ios::binary | std::ios::trunc);
        file << text;
    }

    [[nodiscard]] std::string Settings() const
    {
        std::ifstream file(SettingsPath(), std::ios::binary);
        return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
    }

    [[nodiscard]] std::filesystem::path SettingsPath() const
    {
        return std::filesystem::path(platform::ui::win32::Wide(m_executablePath)).replace_extension(L".ini");
    }

    // Asks the session's question and then cancels the end, as a log-off that another program refused.
    void CancelledLogOff()
    {
        ASSERT_EQ(
            SendMessageW(platform::ui::win32::ApplicationWindow(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF),
            TRUE);
        EXPECT_EQ(Form1->hid, nullptr) << "the close query releases the controller";
        EXPECT_EQ(Ini, nullptr) << "the close query releases the settings file";
        SendMessageW(platform::ui::win32::ApplicationWindow(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    }

    InProcessHid m_hid;
    std::string m_executablePath = ExecutableInATemporaryFolder(L"zentio-cancelled-end-");
    platform::ui::TApplication m_application { m_executablePath };
    int m_resumptions = 0;
};

TEST_F(CancelledSessionEndTest, TheWindowReadsAnnouncesAndWritesAsBefore)
{
    const std::uint8_t before[] = { 0x27, 0x01, 0x00, 0x00 };
    ASSERT_EQ(m_hid.Report("first", before), 1);
    ASSERT_TRUE(PumpUntil([] { return ReadingText() == "24 °C"; }));

    // Written between the question and the cancellation: the file is not read again.
    WriteSettings("[temp]\r\nkorr=9\r\n");
    CancelledLogOff();
    EXPECT_EQ(m_resumptions, 1);
    EXPECT_EQ(StatusText(), thermo::kNoDeviceText);
    ASSERT_NE(Form1->hid, nullptr);
    ASSERT_NE(Ini, nullptr);
    EXPECT_EQ(std::filesystem::path(platform::ui::win32::Wide(Ini->FileName())), SettingsPath());
    EXPECT_EQ(Form1->SpinEdit1->Value(), 2);

    // The new controller's first scan checks the thermometer out again and reads it.
    ASSERT_TRUE(PumpUntil([this] { return Form1->EntryCount() == 1 && Reading("first"); }));
    EXPECT_TRUE(Form1->DeviceOfEntry(0)->IsCheckedOut());
    EXPECT_TRUE(Form1->DeviceOfEntry(0)->IsPluggedIn());
    EXPECT_EQ(m_hid.Counts("first").openChannels, 1);
    const std::uint8_t after[] = { 0x28, 0x01, 0x00, 0x00 };
    ASSERT_EQ(m_hid.Report("first", after), 1);
    EXPECT_TRUE(PumpUntil([] { return ReadingText() == "25 °C"; })) << ReadingText();

    // A thermometer plugged in now is announced and read.
    ASSERT_TRUE(m_hid.Plug(Thermometer("second", "0002")));
    m_hid.Notify();
    EXPECT_TRUE(PumpUntil([this] { return Form1->EntryCount() == 2 && Reading("second"); }));
    EXPECT_EQ(StatusText(), std::string(thermo::kArrivalPrefix) + "Thermometer (Serial=0002)");

    // A change is written again.
    Form1->SpinEdit1->SetValue(3);
    EXPECT_EQ(Settings(), "[temp]\r\nkorr=3\r\n");

    // The close query still releases both, as it must when a session does end.
    SendMessageW(WindowOf(*Form1), WM_CLOSE, 0, 0);
    EXPECT_EQ(Form1->hid, nullptr);
    EXPECT_EQ(Ini, nullptr);
    EXPECT_EQ(m_hid.Counts("first").openChannels, 0);
    EXPECT_EQ(m_hid.Counts("second").openChannels, 0);
}

TEST_F(CancelledSessionEndTest, EachCancelledEndResumesOnceAndASecondEndMessageNothing)
{
    for (int round = 1; round <= 2; ++round) {
        CancelledLogOff();
        EXPECT_EQ(m_resumptions, round);
        ASSERT_TRUE(PumpUntil([this] { return Form1->EntryCount() == 1 && Reading("first"); })) << round;
        EXPECT_EQ(m_hid.Counts("first").openChannels, 1) << round;
    }
    // A WM_ENDSESSION with FALSE that follows no agreed question (or repeats one) takes up nothing.
    SendMessageW(platform::ui::win32::ApplicationWindow(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_EQ(m_resumptions, 2);
}

} // namespace
