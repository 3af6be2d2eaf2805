#include "platform/ui/spin_edit.h"
#include "platform/ui/toolkit.h"
#include "platform/ui/win32/window_part.h"

#include <array>
#include <commctrl.h>

namespace platform::ui {

namespace {

constexpr wchar_t kSpinEditClass[] = L"ZentioSpinEdit";
constexpr int kEditId = 1;
constexpr int kUpDownId = 2;
// The arrow buttons' width at 96 pixels per inch.
constexpr int kArrowsWidth = 17;
constexpr UINT_PTR kEditSubclassId = 1;

std::string DecimalSeparator()
{
    std::array<wchar_t, 8> separator {};
    const int length = GetLocaleInfoEx(
        LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator.data(), static_cast<int>(separator.size()));
    return length > 1 ? win32::Utf8(std::wstring_view(separator.data(), static_cast<std::size_t>(length - 1)))
                      : std::string(".");
}

// The spin field: a window of ours holding a system edit and an up-down
// control. The up-down has no buddy and does not set its integer into the
// edit (UDS_SETBUDDYINT would clamp it and rewrite the text), and the edit is
// not ES_NUMBER (which refuses the sign and the decimal separator): every
// rule is the neutral field's. The up-down's own position never moves; each
// of its notifications is one step.
class Win32SpinEditPart final : public win32::WindowPart<SpinEditPart> {
public:
    explicit Win32SpinEditPart(TSpinEdit& field)
        : WindowPart(field)
        , m_field(field)
    {
        MakeIfParentHasWindow();
    }

    [[nodiscard]] std::string Text() const override
    {
        return m_edit != nullptr ? win32::WindowText(m_edit) : HeldText();
    }

    void SetFocus() override
    {
        if (m_edit == nullptr)
            return;
        ::SetFocus(m_edit);
        SelectAll();
    }

private:
    HWND CreateNative(HWND parent) override
    {
        win32::RegisterOnce(kSpinEditClass);
        return win32::CreateChildWindow(
            kSpinEditClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, HeldBounds(), parent, CreationParameter());
    }

    void Created() override
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        m_edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", win32::Wide(HeldText()).c_str(),
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, 0, 0, 0, 0, Handle(),
            win32::FromInteger<HMENU>(static_cast<INT_PTR>(kEditId)), instance, nullptr);
        SetWindowSubclass(
            m_edit, &Win32SpinEditPart::EditProc, kEditSubclassId, reinterpret_cast<DWORD_PTR>(this));
        m_arrows = CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Handle(),
            win32::FromInteger<HMENU>(static_cast<INT_PTR>(kUpDownId)), instance, nullptr);
        // A range with room on both sides of the position, which stays at 0.
        SendMessageW(m_arrows, UDM_SETRANGE32, static_cast<WPARAM>(-1), 1);
        SendMessageW(m_arrows, UDM_SETPOS32, 0, 0);
        // One step per notification however long the button is held.
        UDACCEL oneStep { 0, 1 };
        SendMessageW(m_arrows, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&oneStep));
        SendMessageW(m_edit, WM_SETFONT, reinterpret_cast<WPARAM>(Fonts().Drawing()), FALSE);
        PlaceInner();
    }

    void PlaceNative() override
    {
        WindowPart::PlaceNative();
        PlaceInner();
    }

    void PlaceInner()
    {
        RECT client {};
        GetClientRect(Handle(), &client);
        const int arrowsWidth = win32::ToScreen(kArrowsWidth);
        const int editWidth = client.right > arrowsWidth ? client.right - arrowsWidth : 0;
        MoveWindow(m_edit, 0, 0, editWidth, client.bottom, TRUE);
        MoveWindow(m_arrows, editWidth, 0, client.right - editWidth, client.bottom, TRUE);
    }

    void ShowText() override
    {
        if (m_edit == nullptr)
            return;
        // SetWindowText raises EN_CHANGE even when the text stays the same.
        const std::string& text = HeldText();
        if (win32::WindowText(m_edit) != text)
            SetWindowTextW(m_edit, win32::Wide(text).c_str());
    }

    void ShowFont() override
    {
        if (m_edit != nullptr)
            SendMessageW(m_edit, WM_SETFONT, reinterpret_cast<WPARAM>(Fonts().Drawing()), TRUE);
    }

    void SelectAll() { SendMessageW(m_edit, EM_SETSEL, 0, -1); }

    void Step(StepDirection direction)
    {
        // A step whose change opened a modal box must not step again from the
        // arrow button's repeat while the box is open.
        if (m_stepping)
            return;
        m_stepping = true;
        const unsigned boxesBefore = win32::ModalBoxesOpened();
        m_field.Step(direction);
        m_stepping = false;
        // The up-down takes the mouse and starts repeating only after its
        // first notification has returned: a box that the step opened took
        // the press, so the button lets go once it has taken the mouse.
        if (m_arrows != nullptr && win32::ModalBoxesOpened() != boxesBefore)
            PostMessageW(m_arrows, WM_CANCELMODE, 0, 0);
    }

    std::optional<LRESULT> HandlePartMessage(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == kEditId && HIWORD(wParam) == EN_CHANGE)
                m_field.TextChanged(win32::WindowText(m_edit));
            return 0;
        case WM_NOTIFY: {
            const auto* header = win32::FromInteger<const NMHDR*>(lParam);
            if (header->idFrom == kUpDownId && header->code == UDN_DELTAPOS) {
                const auto* change = win32::FromInteger<const NMUPDOWN*>(lParam);
                Step(change->iDelta > 0 ? StepDirection::Up : StepDirection::Down);
                // The up-down's position stays.
                return 1;
            }
            return 0;
        }
        case WM_SETFOCUS:
            if (m_edit != nullptr)
                ::SetFocus(m_edit);
            return 0;
        case WM_NCDESTROY:
            m_edit = nullptr;
            m_arrows = nullptr;
            return std::nullopt;
        default:
            return std::nullopt;
        }
    }

    static LRESULT CALLBACK EditProc(
        HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data)
    {
        auto* part = win32::FromInteger<Win32SpinEditPart*>(data);
        switch (message) {
        case WM_KEYDOWN:
            if (wParam == VK_UP || wParam == VK_DOWN) {
                part->Step(wParam == VK_UP ? StepDirection::Up : StepDirection::Down);
                return 0;
            }
            // The field is the window's one control: Tab brings the focus back to it, which selects its text.
            if (wParam == VK_TAB) {
                part->SelectAll();
                return 0;
            }
            break;
        case WM_CHAR: {
            if (wParam == L'\t')
                return 0;
            const wchar_t typed = static_cast<wchar_t>(wParam);
            if (!part->m_field.AcceptsTyped(win32::Utf8(std::wstring_view(&typed, 1)), DecimalSeparator()))
                return 0;
            break;
        }
        case WM_NCDESTROY:
            RemoveWindowSubclass(edit, &Win32SpinEditPart::EditProc, id);
            break;
        default:
            break;
        }
        return DefSubclassProc(edit, message, wParam, lParam);
    }

    TSpinEdit& m_field;
    HWND m_edit = nullptr;
    HWND m_arrows = nullptr;
    bool m_stepping = false;
};

} // namespace

std::unique_ptr<SpinEditPart> MakePart(TSpinEdit& spinEdit)
{
    return std::make_unique<Win32SpinEditPart>(spinEdit);
}

} // namespace platform::ui
