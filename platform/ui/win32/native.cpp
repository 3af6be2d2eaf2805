#include "platform/ui/win32/native.h"

#include "platform/text/windows/wide_text.h"

#include <set>
#include <utility>

namespace platform::ui::win32 {

namespace {

HWND g_applicationWindow = nullptr;
HWND g_mainFormWindow = nullptr;
unsigned g_modalBoxesOpened = 0;

LOGFONTW WithCharset(LOGFONTW font, BYTE charset)
{
    font.lfCharSet = charset;
    return font;
}

} // namespace

int ScreenDpi()
{
    static const int dpi = [] {
        const HDC screen = GetDC(nullptr);
        const int pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        return pixelsPerInch > 0 ? pixelsPerInch : USER_DEFAULT_SCREEN_DPI;
    }();
    return dpi;
}

int ToScreen(int pixelsAt96)
{
    return MulDiv(pixelsAt96, ScreenDpi(), USER_DEFAULT_SCREEN_DPI);
}

int FromScreen(int screenPixels)
{
    return MulDiv(screenPixels, USER_DEFAULT_SCREEN_DPI, ScreenDpi());
}

COLORREF ColorRef(const TColor& color)
{
    switch (color.system) {
    case TColor::System::ButtonFace:
        return GetSysColor(COLOR_BTNFACE);
    case TColor::System::WindowText:
        return GetSysColor(COLOR_WINDOWTEXT);
    case TColor::System::None:
        break;
    }
    return RGB(color.red, color.green, color.blue);
}

LOGFONTW AskedLogFont(const TFont& font)
{
    LOGFONTW logFont {};
    if (font.Height > 0)
        logFont.lfHeight = -ToScreen(font.Height);
    else if (font.Size > 0)
        logFont.lfHeight = -MulDiv(font.Size, ScreenDpi(), 72);
    logFont.lfWeight = font.Bold ? FW_BOLD : FW_NORMAL;
    logFont.lfCharSet = font.Charset == TFontCharset::Russian ? RUSSIAN_CHARSET : DEFAULT_CHARSET;
    const std::wstring face = Wide(font.Name);
    lstrcpynW(logFont.lfFaceName, face.c_str(), LF_FACESIZE);
    return logFont;
}

bool DrawsCyrillic(HFONT font)
{
    const HDC screen = GetDC(nullptr);
    const HGDIOBJ previous = SelectObject(screen, font);
    FONTSIGNATURE signature {};
    const int charset = GetTextCharsetInfo(screen, &signature, 0);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return charset == RUSSIAN_CHARSET || (signature.fsCsb[0] & FS_CYRILLIC) != 0;
}

FontHandles::FontHandles(const LOGFONTW& asked)
    : m_asked(CreateFontIndirectW(&asked))
{
    if (DrawsCyrillic(m_asked))
        return;
    const LOGFONTW cyrillic = WithCharset(asked, RUSSIAN_CHARSET);
    m_drawing = CreateFontIndirectW(&cyrillic);
    if (DrawsCyrillic(m_drawing))
        return;
    DeleteObject(m_drawing);
    LOGFONTW trueType = cyrillic;
    trueType.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    lstrcpynW(trueType.lfFaceName, L"Arial", LF_FACESIZE);
    m_drawing = CreateFontIndirectW(&trueType);
}

FontHandles::~FontHandles()
{
    Release();
}

FontHandles::FontHandles(FontHandles&& other) noexcept
    : m_asked(std::exchange(other.m_asked, nullptr))
    , m_drawing(std::exchange(other.m_drawing, nullptr))
{
}

FontHandles& FontHandles::operator=(FontHandles&& other) noexcept
{
    if (this != &other) {
        Release();
        m_asked = std::exchange(other.m_asked, nullptr);
        m_drawing = std::exchange(other.m_drawing, nullptr);
    }
    return *this;
}

void FontHandles::Release()
{
    if (m_drawing != nullptr)
        DeleteObject(m_drawing);
    if (m_asked != nullptr)
        DeleteObject(m_asked);
}

std::wstring Wide(std::string_view text)
{
    return platform::text::WideFromUtf8(text);
}

std::string Utf8(std::wstring_view text)
{
    return platform::text::Utf8FromWide(text);
}

std::string WindowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Utf8(text);
}

void WindowMessageHandler::Detach(HWND window)
{
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

LRESULT CALLBACK ClassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* handler
            = static_cast<WindowMessageHandler*>(FromInteger<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(handler));
        if (handler != nullptr)
            handler->Attached(window);
    }
    auto* handler = FromInteger<WindowMessageHandler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (handler == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    const std::optional<LRESULT> result = handler->HandleMessage(window, message, wParam, lParam);
    if (message == WM_NCDESTROY)
        WindowMessageHandler::Detach(window);
    return result ? *result : DefWindowProcW(window, message, wParam, lParam);
}

const wchar_t* RegisterOnce(const wchar_t* name, HBRUSH background)
{
    static std::set<std::wstring> registered;
    if (registered.insert(name).second) {
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &ClassWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = background;
        windowClass.lpszClassName = name;
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(1));
        RegisterClassExW(&windowClass);
    }
    return name;
}

HWND ApplicationWindow()
{
    return g_applicationWindow;
}

void SetApplicationWindow(HWND window)
{
    g_applicationWindow = window;
}

unsigned ModalBoxesOpened()
{
    return g_modalBoxesOpened;
}

void CountModalBox()
{
    ++g_modalBoxesOpened;
}

HWND MainFormWindow()
{
    return g_mainFormWindow;
}

void SetMainFormWindow(HWND window)
{
    g_mainFormWindow = window;
}

} // namespace platform::ui::win32
