// The Win32 parts in real windows under Wine (or Windows): the window a form
// makes, its fonts, texts and order of events, the spin field driven through
// its real edit and up-down controls, the error box, the close and the
// session's close query.
#include "platform/loop/main_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/error_box.h"
#include "platform/ui/win32/native.h"
#include "platform/ui/win32/testing/pump_messages.h"
#include "platform/ui/win32/tests/layout_form.h"
#include "platform/ui/win32/window_part.h"

#include <commctrl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>
#include <windows.h>

namespace platform::ui::win32 {

namespace {

using platform::ui::win32::testing::PumpUntil;
using testing::LayoutForm;

// The message boxes of this thread that are open now.
std::vector<HWND> OpenBoxes()
{
    std::vector<HWND> boxes;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM found) {
            wchar_t className[16] {};
            GetClassNameW(window, className, 16);
            if (std::wstring_view(className) == L"#32770" && IsWindowVisible(window) != FALSE)
                FromInteger<std::vector<HWND>*>(found)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&boxes));
    return boxes;
}

// Calls `probe` from a thread timer, which every loop dispatches, a message box's own included.
class TimerProbe {
public:
    explicit TimerProbe(std::function<void()> probe)
    {
        s_probe = std::move(probe);
        m_timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { s_probe(); });
    }
    ~TimerProbe() { KillTimer(nullptr, m_timer); }
    TimerProbe(const TimerProbe&) = delete;
    TimerProbe& operator=(const TimerProbe&) = delete;

private:
    static inline std::function<void()> s_probe;
    UINT_PTR m_timer = 0;
};

LOGFONTW FontOf(HWND window)
{
    LOGFONTW font {};
    GetObjectW(FromInteger<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
}

HWND EditOf(const TSpinEdit& field)
{
    return FindWindowExW(WindowOf(field), nullptr, L"EDIT", nullptr);
}

HWND ArrowsOf(const TSpinEdit& field)
{
    return FindWindowExW(WindowOf(field), nullptr, UPDOWN_CLASSW, nullptr);
}

class WindowPartsTest : public ::testing::Test {
protected:
    void SetUp() override { application.CreateForm(form); }

    // Shows the form and waits until it has been painted once.
    void ShowForm()
    {
        form->Show();
        ASSERT_TRUE(PumpUntil([this] { return GetUpdateRect(WindowOf(*form), nullptr, FALSE) == FALSE; }));
    }

    TApplication application { "C:\\zentio\\zentio-thermo.exe" };
    LayoutForm* form = nullptr;
};

TEST_F(WindowPartsTest, TheFormIsAnOwnedToolWindowAtItsPlaceAndSize)
{
    ShowForm();
    const HWND window = WindowOf(*form);
    RECT outer {};
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, ToScreen(256));
    EXPECT_EQ(outer.top, ToScreen(201));
    EXPECT_EQ(outer.right - outer.left, ToScreen(302));
    EXPECT_EQ(outer.bottom - outer.top, ToScreen(193));

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto extendedStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    EXPECT_NE(extendedStyle & WS_EX_TOOLWINDOW, 0U);
    EXPECT_NE(style & WS_THICKFRAME, 0U);
    EXPECT_NE(style & WS_SYSMENU, 0U);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0U);

    // The application window owns it and carries the taskbar entry: visible, of no size, named by the title.
    const HWND owner = GetWindow(window, GW_OWNER);
    EXPECT_EQ(owner, ApplicationWindow());
    EXPECT_NE(IsWindowVisible(owner), FALSE);
    RECT ownerRect {};
    GetWindowRect(owner, &ownerRect);
    EXPECT_EQ(ownerRect.right - ownerRect.left, 0);
    EXPECT_EQ(ownerRect.bottom - ownerRect.top, 0);
    EXPECT_EQ(WindowText(owner), application.Title());
    EXPECT_EQ(GetWindowLongPtrW(owner, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);

    // The client area the frame leaves is the form's, and the children are placed in it.
    RECT client {};
    GetClientRect(window, &client);
    EXPECT_EQ(form->ClientWidth(), FromScreen(client.right));
    EXPECT_EQ(form->ClientHeight(), FromScreen(client.bottom));
    EXPECT_EQ(form->reading->Height(), form->ClientHeight() - 52);
    EXPECT_EQ(form->field->Width(), form->ClientWidth() - 152 - 11);
}

TEST_F(WindowPartsTest, TheTaskbarsCloseAndTheSessionsQuestionRunTheCloseQuery)
{
    ShowForm();
    int closeQueries = 0;
    form->OnCloseQuery = [&closeQueries](TObject*, bool&) { ++closeQueries; };
    MSG quit {};

    // The session asks: the close query answers, and whether the program ends is the session's to say.
    EXPECT_EQ(SendMessageW(ApplicationWindow(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
    EXPECT_EQ(closeQueries, 1);
    SendMessageW(ApplicationWindow(), WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
    EXPECT_EQ(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE), FALSE);
    EXPECT_NE(IsWindowVisible(WindowOf(*form)), FALSE);

    // The taskbar entry's Close goes to the application window.
    SendMessageW(ApplicationWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(closeQueries, 2);
    EXPECT_NE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE), FALSE);
}

TEST_F(WindowPartsTest, OnResizeComesAfterOnCreateAndBeforeTheFirstPaint)
{
    form->Show();
    ASSERT_TRUE(PumpUntil([this] { return GetUpdateRect(WindowOf(*form), nullptr, FALSE) == FALSE; }));
    ASSERT_GE(form->events.size(), 2U);
    EXPECT_EQ(form->events[0], "create");
    EXPECT_EQ(form->events[1], "resize " + std::to_string(form->ClientHeight() - 52));
}

TEST_F(WindowPartsTest, FontsAreAskedAsGivenAndDrawCyrillic)
{
    ShowForm();
    const LOGFONTW windowFont = FontOf(WindowOf(*form->caption));
    EXPECT_EQ(windowFont.lfHeight, -ToScreen(11));
    EXPECT_EQ(windowFont.lfWeight, FW_NORMAL);
    EXPECT_EQ(windowFont.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(std::wstring(windowFont.lfFaceName), L"MS Sans Serif");

    const LOGFONTW readingFont = FontOf(WindowOf(*form->reading));
    EXPECT_EQ(readingFont.lfHeight, -ToScreen(96));
    EXPECT_EQ(readingFont.lfWeight, FW_BOLD);
    EXPECT_EQ(readingFont.lfCharSet, RUSSIAN_CHARSET);
    EXPECT_EQ(std::wstring(readingFont.lfFaceName), L"Arial");

    // The caption's width follows its text as drawn.
    const HWND caption = WindowOf(*form->caption);
    const HDC dc = GetDC(caption);
    const HGDIOBJ previous = SelectObject(dc, FontHandles(AskedLogFont(form->caption->Font())).Drawing());
    const std::wstring text = Wide(form->caption->Caption());
    SIZE extent {};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(caption, dc);
    RECT captionArea {};
    GetClientRect(caption, &captionArea);
    EXPECT_GE(captionArea.right, extent.cx);

    // Whatever the system maps the faces to, the texts are drawn with Cyrillic.
    for (const TFont& font : { form->caption->Font(), form->reading->Font() }) {
        const FontHandles handles(AskedLogFont(font));
        EXPECT_TRUE(DrawsCyrillic(handles.Drawing())) << font.Name;
    }
}

// A face without Cyrillic, as Wine's bitmap "MS Sans Serif" is outside code
// page 1251 (a prefix with Wine's own fonts): Wine's Marlett (Debian's
// fonts-wine), which no substitution replaces. The texts are drawn with a
// face that has Cyrillic.
TEST(FontHandlesTest, AFaceWithoutCyrillicDrawsTheTextsWithOneThatHasIt)
{
    const wchar_t* faceFile = L"Z:\\usr\\share\\wine\\fonts\\marlett.ttf";
    if (GetFileAttributesW(faceFile) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "Wine's own fonts (Debian package fonts-wine) are not installed";
    ASSERT_GT(AddFontResourceExW(faceFile, FR_PRIVATE, nullptr), 0);
    {
        const FontHandles handles(
            AskedLogFont({ "Marlett", 11, 0, false, TFontCharset::Default, clWindowText }));
        const HDC screen = GetDC(nullptr);
        const HGDIOBJ previous = SelectObject(screen, handles.Asked());
        wchar_t face[LF_FACESIZE] {};
        GetTextFaceW(screen, LF_FACESIZE, face);
        SelectObject(screen, previous);
        ReleaseDC(nullptr, screen);
        ASSERT_EQ(std::wstring(face), L"Marlett");
        EXPECT_FALSE(DrawsCyrillic(handles.Asked()));
        EXPECT_TRUE(DrawsCyrillic(handles.Drawing()));
    }
    RemoveFontResourceExW(faceFile, FR_PRIVATE, nullptr);
}

TEST_F(WindowPartsTest, TheWindowShowsItsTextsAndStatusPanels)
{
    ShowForm();
    EXPECT_EQ(WindowText(WindowOf(*form)), " Zentio. USB термометр");
    EXPECT_EQ(WindowText(WindowOf(*form->reading)), "0 °C");
    EXPECT_EQ(WindowText(WindowOf(*form->caption)), "Kоррекция температуры");
    EXPECT_EQ(WindowText(EditOf(*form->field)), "0");
    EXPECT_EQ(IsWindowVisible(WindowOf(*form->list)), FALSE);

    const HWND bar = WindowOf(*form->statusBar);
    EXPECT_NE(GetWindowLongPtrW(bar, GWL_STYLE) & SBARS_SIZEGRIP, 0);
    int rightEdges[4] {};
    ASSERT_EQ(SendMessageW(bar, SB_GETPARTS, 4, reinterpret_cast<LPARAM>(rightEdges)), 2);
    EXPECT_EQ(rightEdges[0], ToScreen(50));
    EXPECT_EQ(rightEdges[1], -1);
    wchar_t text[64] {};
    const LRESULT lengthAndStyle = SendMessageW(bar, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(Utf8(text), "HID устройство не обнаружено...");
    // Style 0 in the high word: a lowered bevel.
    EXPECT_EQ(HIWORD(lengthAndStyle), 0);
}

TEST_F(WindowPartsTest, TheFieldKeepsWhatIsSetBeforeItsWindowExists)
{
    form->field->SetValue(-12);
    EXPECT_EQ(form->field->Text(), "-12");
    ShowForm();
    EXPECT_EQ(WindowText(EditOf(*form->field)), "-12");
    EXPECT_EQ(form->events,
        (std::vector<std::string> {
            "create", "change -12", "resize " + std::to_string(form->ClientHeight() - 52) }));
}

TEST_F(WindowPartsTest, TypedCharactersAreFilteredAndEachChangeIsToldOnce)
{
    ShowForm();
    const HWND edit = EditOf(*form->field);
    form->events.clear();
    SendMessageW(edit, EM_SETSEL, 0, -1);
    for (const wchar_t typed : std::wstring(L"-a3 x")) {
        SendMessageW(edit, WM_CHAR, typed, 0);
    }
    EXPECT_EQ(WindowText(edit), "-3");
    EXPECT_EQ(form->events, (std::vector<std::string> { "change -", "change -3" }));

    // A paste is not filtered.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"abc"));
    EXPECT_EQ(form->field->Text(), "abc");
    EXPECT_EQ(form->field->Value(), 0);

    // Setting the text the field shows tells nothing.
    form->field->SetValue(4);
    form->events.clear();
    form->field->SetValue(4);
    EXPECT_TRUE(form->events.empty());
}

TEST_F(WindowPartsTest, ArrowKeysAndButtonsStepByTheIncrement)
{
    ShowForm();
    form->field->Increment = 5;
    form->field->SetValue(1);
    const HWND edit = EditOf(*form->field);
    SendMessageW(edit, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(form->field->Text(), "6");
    SendMessageW(edit, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(edit, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(form->field->Text(), "-4");

    // The up-down's upper half is its up arrow.
    const HWND arrows = ArrowsOf(*form->field);
    RECT area {};
    GetClientRect(arrows, &area);
    const LPARAM upper = MAKELPARAM(area.right / 2, area.bottom / 4);
    SendMessageW(arrows, WM_LBUTTONDOWN, MK_LBUTTON, upper);
    SendMessageW(arrows, WM_LBUTTONUP, 0, upper);
    EXPECT_EQ(form->field->Text(), "1");
    const LPARAM lower = MAKELPARAM(area.right / 2, area.bottom * 3 / 4);
    SendMessageW(arrows, WM_LBUTTONDOWN, MK_LBUTTON, lower);
    SendMessageW(arrows, WM_LBUTTONUP, 0, lower);
    EXPECT_EQ(form->field->Text(), "-4");
}

TEST_F(WindowPartsTest, AHeldArrowButtonOpensOneBoxAndLetsGo)
{
    ShowForm();
    int boxes = 0;
    form->field->OnChange = [&boxes](TObject*) {
        ++boxes;
        throw std::runtime_error("Unable to write to C:\\zentio\\zentio-thermo.ini");
    };
    std::string title;
    std::string text;
    const TimerProbe closer([&title, &text] {
        for (const HWND box : OpenBoxes()) {
            title = WindowText(box);
            text = WindowText(GetDlgItem(box, 0xFFFF));
            CloseErrorBoxes();
        }
    });
    const HWND arrows = ArrowsOf(*form->field);
    RECT area {};
    GetClientRect(arrows, &area);
    // Pressed and never let go by the mouse: the box takes the press.
    SendMessageW(arrows, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(area.right / 2, area.bottom / 4));
    EXPECT_TRUE(PumpUntil([arrows] { return GetCapture() != arrows; }));
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(title, application.Title());
    EXPECT_EQ(text, "Unable to write to C:\\zentio\\zentio-thermo.ini.");
    EXPECT_EQ(form->field->Text(), "1");
}

// A form whose OnCreate posts work for the main loop's first pass and then
// fails, so that an error box runs its own loop while the form is made.
class PostingForm : public LayoutForm {
public:
    explicit PostingForm(std::vector<std::string>& steps)
    {
        OnCreate = [this, &steps](TObject*) {
            steps.emplace_back("create");
            platform::loop::PostToMainLoop(m_lifetime.Token(), [this, &steps] {
                steps.emplace_back(
                    IsWindowVisible(WindowOf(*this)) != FALSE ? "first pass, shown" : "first pass");
                SendMessageW(WindowOf(*this), WM_CLOSE, 0, 0);
            });
            throw std::runtime_error("Unable to write to C:\\zentio\\zentio-thermo.ini");
        };
        OnCloseQuery = [&steps](TObject*, bool&) { steps.emplace_back("close query"); };
    }

private:
    platform::loop::Lifetime m_lifetime;
};

TEST(Win32ApplicationTest, TheFirstPassWaitsForTheMainLoopThroughTheBoxOfOnCreate)
{
    std::vector<std::string> steps;
    const TimerProbe closer([&steps] {
        if (!OpenBoxes().empty()) {
            steps.emplace_back("box");
            CloseErrorBoxes();
        }
    });
    TApplication application { "C:\\zentio\\zentio-thermo.exe" };
    PostingForm* form = nullptr;
    application.CreateForm(form, steps);
    EXPECT_EQ(application.Run(), 0);
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(steps, (std::vector<std::string> { "create", "box", "first pass, shown", "close query" }));
}

} // namespace

} // namespace platform::ui::win32
