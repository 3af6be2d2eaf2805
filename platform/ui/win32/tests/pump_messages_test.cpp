// PumpUntil, which the window tests wait with: what it runs and when it gives up.
#include "platform/ui/win32/testing/pump_messages.h"

#include <chrono>
#include <gtest/gtest.h>
#include <windows.h>

namespace platform::ui::win32::testing {

namespace {

using namespace std::chrono_literals;

constexpr UINT kMarkMessage = WM_APP + 1;

// A message-only window that counts the marks posted to it.
class MarkWindow {
public:
    MarkWindow()
    {
        WNDCLASSEXW windowClass {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            if (message == kMarkMessage) {
                ++s_marks;
                return 0;
            }
            return DefWindowProcW(window, message, wParam, lParam);
        };
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ZentioPumpTestMarks";
        RegisterClassExW(&windowClass);
        m_window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
            windowClass.hInstance, nullptr);
        s_marks = 0;
    }
    ~MarkWindow() { DestroyWindow(m_window); }
    MarkWindow(const MarkWindow&) = delete;
    MarkWindow& operator=(const MarkWindow&) = delete;

    [[nodiscard]] bool Post() const { return PostMessageW(m_window, kMarkMessage, 0, 0) != FALSE; }
    [[nodiscard]] static int Marks() { return s_marks; }

private:
    static inline int s_marks = 0;
    HWND m_window = nullptr;
};

TEST(PumpUntilTest, RunsTheThreadsMessagesUntilTheConditionHolds)
{
    const MarkWindow marks;
    ASSERT_TRUE(marks.Post());
    ASSERT_TRUE(marks.Post());
    EXPECT_TRUE(PumpUntil([] { return MarkWindow::Marks() == 2; }));
}

TEST(PumpUntilTest, AConditionMetByTheMessagesWaitingAtTheDeadlineIsNoTimeout)
{
    // A deadline already past: the message waiting now is run last, and the
    // condition it meets is seen.
    const MarkWindow marks;
    ASSERT_TRUE(marks.Post());
    EXPECT_TRUE(PumpUntil([] { return MarkWindow::Marks() == 1; }, -1ms));
}

TEST(PumpUntilTest, AConditionThatNeverHoldsGivesFalseAfterTheDeadline)
{
    const MarkWindow marks;
    ASSERT_TRUE(marks.Post());
    EXPECT_FALSE(PumpUntil([] { return MarkWindow::Marks() == 2; }, 50ms));
    EXPECT_EQ(MarkWindow::Marks(), 1);
}

} // namespace

} // namespace platform::ui::win32::testing
