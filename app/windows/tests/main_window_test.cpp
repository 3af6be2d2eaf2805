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
#include "platform/ui/panel.h"
#include "platform/ui/spin_edit.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/win32/native.h"
#include "platform/ui/win32/session_end.h"
#include "platform/ui/win32/testing/pump_messages.h"
#include "platform/ui/win32/window_part.h"
#include "thermo/device_tracking.h"

#include <algorithm>
#include <commctrl.h>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>

namespace {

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

// The columns of `area` in a 32-bit top-down bitmap of `width` pixels that
// hold ink: any pixel other than the background's colour. {first, end}; {0, 0} for none.
std::pair<int, int> InkColumns(const std::vector<std::uint32_t>& pixels, int width, std::uint32_t background)
{
    int first = width;
    int end = 0;
    for (std::size_t index = 0; index < pixels.size(); ++index) {
        if ((pixels[index] & 0xFFFFFFU) == (background & 0xFFFFFFU))
            continue;
        const int column = static_cast<int>(index % static_cast<std::size_t>(width));
        first = std::min(first, column);
        end = std::max(end, column + 1);
    }
    return first < end ? std::pair { first, end } : std::pair { 0, 0 };
}

// A device context with a 32-bit top-down bitmap of its own; `Pixels` reads it.
class PixelCanvas {
public:
    PixelCanvas(int width, int height)
        : m_width(width)
        , m_height(height)
    {
        BITMAPINFO info {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_dc = CreateCompatibleDC(nullptr);
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0);
        m_previous = SelectObject(m_dc, m_bitmap);
    }
    ~PixelCanvas()
    {
        SelectObject(m_dc, m_previous);
        DeleteObject(m_bitmap);
        DeleteDC(m_dc);
    }
    PixelCanvas(const PixelCanvas&) = delete;
    PixelCanvas& operator=(const PixelCanvas&) = delete;

    [[nodiscard]] HDC Dc() const { return m_dc; }
    [[nodiscard]] std::vector<std::uint32_t> Pixels() const
    {
        GdiFlush();
        const auto* bits = static_cast<const std::uint32_t*>(m_bits);
        return { bits, bits + static_cast<std::ptrdiff_t>(m_width) * m_height };
    }

private:
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    void* m_bits = nullptr;
};

// The pixels of a window's client area as the screen shows them.
std::vector<std::uint32_t> Grab(HWND window, int width, int height)
{
    const PixelCanvas canvas(width, height);
    const HDC source = GetDC(window);
    BitBlt(canvas.Dc(), 0, 0, width, height, source, 0, 0, SRCCOPY);
    ReleaseDC(window, source);
    return canvas.Pixels();
}

// A COLORREF as a 32-bit DIB pixel (blue in the low byte).
std::uint32_t AsPixel(COLORREF color)
{
    return (static_cast<std::uint32_t>(GetRValue(color)) << 16)
        | (static_cast<std::uint32_t>(GetGValue(color)) << 8) | GetBValue(color);
}

RECT InFormClient(HWND window)
{
    RECT rect {};
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, WindowOf(*Form1), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The screen's dpi is the Wine prefix's setting; a run for a given dpi says which it set.
TEST_F(MainWindowTest, RunsAtTheDpiItWasStartedFor)
{
    const char* expected = std::getenv("ZENTIO_EXPECTED_DPI");
    if (expected == nullptr)
        GTEST_SKIP() << "no dpi was set for this run";
    EXPECT_EQ(platform::ui::win32::ScreenDpi(), std::atoi(expected));
}

// The caption's ink, drawn unclipped with the font the label draws with, and
// as the label's window shows it: every column of it is inside the window.
TEST_F(MainWindowTest, Label1ShowsAllTheInkOfItsText)
{
    const HWND label = WindowOf(*Form1->Label1);
    RECT client {};
    GetClientRect(label, &client);
    const std::uint32_t background = AsPixel(GetSysColor(COLOR_BTNFACE));

    const int wide = client.right * 2 + 64;
    const PixelCanvas unclipped(wide, client.bottom);
    RECT all { 0, 0, wide, client.bottom };
    const HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FillRect(unclipped.Dc(), &all, brush);
    DeleteObject(brush);
    const platform::ui::win32::FontHandles fonts(platform::ui::win32::AskedLogFont(Form1->Label1->Font()));
    const HGDIOBJ previous = SelectObject(unclipped.Dc(), fonts.Drawing());
    SetBkMode(unclipped.Dc(), TRANSPARENT);
    SetTextColor(unclipped.Dc(), GetSysColor(COLOR_WINDOWTEXT));
    std::wstring text = platform::ui::win32::Wide(Form1->Label1->Caption());
    DrawTextW(unclipped.Dc(), text.data(), static_cast<int>(text.size()), &all,
        DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(unclipped.Dc(), previous);
    const auto [inkFirst, inkEnd] = InkColumns(unclipped.Pixels(), wide, background);
    ASSERT_LT(inkFirst, inkEnd) << "the text draws no ink";

    EXPECT_LE(inkEnd, client.right) << "the label's window is " << client.right << " px wide at "
                                    << platform::ui::win32::ScreenDpi() << " dpi";
    const auto [shownFirst, shownEnd]
        = InkColumns(Grab(label, client.right, client.bottom), client.right, background);
    EXPECT_EQ(shownFirst, inkFirst);
    EXPECT_EQ(shownEnd, inkEnd) << "at " << platform::ui::win32::ScreenDpi() << " dpi";
}

// The panel, the reading and the status bar are stacked in the client area:
// each starts where the one above it ends, with neither a gap nor an overlap.
TEST_F(MainWindowTest, NeighboursShareTheirEdges)
{
    RECT client {};
    GetClientRect(WindowOf(*Form1), &client);
    const RECT panel = InFormClient(WindowOf(*Form1->Panel1));
    const RECT reading = InFormClient(WindowOf(*Form1->tem));
    const RECT bar = InFormClient(WindowOf(*Form1->sb));
    const int dpi = platform::ui::win32::ScreenDpi();
    EXPECT_EQ(panel.top, 0) << dpi << " dpi";
    EXPECT_EQ(reading.top, panel.bottom) << dpi << " dpi";
    EXPECT_EQ(bar.top, reading.bottom) << dpi << " dpi";
    EXPECT_GE(bar.bottom, client.bottom) << dpi << " dpi";
    for (const RECT& stacked : { panel, reading, bar }) {
        EXPECT_EQ(stacked.left, 0) << dpi << " dpi";
        EXPECT_EQ(stacked.right, panel.right) << dpi << " dpi";
    }
    EXPECT_GE(panel.right, client.right) << dpi << " dpi";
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

// A second question before the first one's cancellation, refused this time:
// what the first agreed close query released is taken up all the same.
TEST_F(CancelledSessionEndTest, ARefusedSecondQuestionStillResumesWhatTheFirstReleased)
{
    int questions = 0;
    Form1->OnCloseQuery = [original = Form1->OnCloseQuery, &questions](TObject* sender, bool& canClose) {
        original(sender, canClose);
        if (++questions == 2)
            canClose = false;
    };
    const HWND application = platform::ui::win32::ApplicationWindow();
    ASSERT_EQ(SendMessageW(application, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    ASSERT_EQ(SendMessageW(application, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);
    SendMessageW(application, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_EQ(m_resumptions, 1);
    EXPECT_NE(Form1->hid, nullptr);
    EXPECT_NE(Ini, nullptr);
    EXPECT_TRUE(PumpUntil([this] { return Form1->EntryCount() == 1 && Reading("first"); }));
}

// Ends the run below if no request does; the test then fails by this.
bool g_runDeadlinePassed = false;

void CALLBACK EndTheRunAtItsDeadline(HWND window, UINT message, UINT_PTR timer, DWORD time)
{
    (void)window;
    (void)message;
    (void)time;
    KillTimer(nullptr, timer);
    g_runDeadlinePassed = true;
    PostQuitMessage(0);
}

// The program's run, from the application's event loop: a log-off is
// cancelled, and then the console's control handler asks the program to end
// (its message to the application window, as a Ctrl+C or the console's close
// sends it). The run goes through the main form's close query once more,
// which releases the settings file object (nothing else does before the
// forms are destroyed).
TEST_F(CancelledSessionEndTest, ALaterRequestToEndRunsTheCloseQueryAgain)
{
    m_application.Initialize();
    const platform::loop::Lifetime lifetime;
    platform::loop::PostToMainLoop(lifetime.Token(), [this] {
        CancelledLogOff();
        EXPECT_EQ(m_resumptions, 1);
        EXPECT_NE(Ini, nullptr);
        PostMessageW(platform::ui::win32::ApplicationWindow(), platform::ui::win32::kEndRequestMessage, 0, 0);
    });
    g_runDeadlinePassed = false;
    const UINT_PTR deadline = SetTimer(nullptr, 0, 20000, &EndTheRunAtItsDeadline);
    ASSERT_NE(deadline, 0U);

    EXPECT_EQ(m_application.Run(), 0);
    KillTimer(nullptr, deadline);

    ASSERT_FALSE(g_runDeadlinePassed) << "the request to end did not end the run within 20 s";
    EXPECT_EQ(m_resumptions, 1);
    EXPECT_TRUE(Ini == nullptr) << "the close query did not run after the cancelled end";
    EXPECT_TRUE(Form1 == nullptr) << "the run destroys its forms";
    EXPECT_EQ(m_hid.Counts("first").openChannels, 0);
}

} // namespace
