#pragma once

#include <chrono>
#include <cstdint>
#include <sys/types.h>
#include <xcb/xcb.h>

namespace bench {

// A rectangle in a window's own coordinates, in pixels.
struct WindowRectangle {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// An X client of the benchmark's own on the display DISPLAY names, which sees
// the windows of a process it started from outside: it hears of every window
// made on the root (with a window manager that is the client window before it
// is framed, the frame after it), takes those whose _NET_WM_PID is the
// process, and at each drawing the server reports on them (XDamage) takes the
// window's image and asks whether it shows a reading. Every failure throws
// std::runtime_error naming what failed.
class ReadingWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Connects and listens to the root; a process started after this is seen
    // from its first window on.
    ReadingWatch();
    ~ReadingWatch();
    ReadingWatch(const ReadingWatch&) = delete;
    ReadingWatch& operator=(const ReadingWatch&) = delete;

    // The moment the server reported the drawing after which a window of
    // `process` first showed a reading in `rectangle` (bench::ReadingDrawn). It
    // fails once `processEnded` (a pidfd of the process) is readable or at the
    // deadline.
    [[nodiscard]] Clock::time_point WaitForReading(
        pid_t process, int processEnded, WindowRectangle rectangle, Clock::time_point deadline);

private:
    struct Run;

    // Whether `window` is the process's, by its _NET_WM_PID.
    [[nodiscard]] bool BelongsTo(xcb_window_t window, pid_t process);
    // Whether `window`, viewable, shows a reading in `rectangle`; false where
    // the server cannot give its image (not mapped yet, or gone).
    [[nodiscard]] bool ShowsReading(xcb_window_t window, WindowRectangle rectangle);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_processAtom = 0;
    std::uint8_t m_damageNotify = 0;
};

} // namespace bench
