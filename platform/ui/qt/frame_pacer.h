#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>

class QWidget;

// A screen shows a new picture once per frame (QScreen::refreshRate): what a
// widget changes more often than that is work nobody sees. The frames are
// counted on a grid of the screen's frame interval over the clock.
namespace platform::ui::qt {

// The time the frames are counted on.
class FrameClock {
public:
    FrameClock() = default;
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;
    virtual ~FrameClock() = default;

    [[nodiscard]] virtual std::chrono::steady_clock::time_point Now() const = 0;
};

// While it lives, every pacer counts frames on `clock` in place of the
// system's steady clock; the clock there was before is used again once it
// goes. For tests that decide themselves when a frame passes. Main thread only.
class FrameClockOverride {
public:
    explicit FrameClockOverride(const FrameClock& clock);
    ~FrameClockOverride();

    FrameClockOverride(const FrameClockOverride&) = delete;
    FrameClockOverride& operator=(const FrameClockOverride&) = delete;

private:
    const FrameClock* m_previous;
};

// Takes a widget's changes to the screen at most once per frame of the
// screen the widget is on: a change in a frame that has shown nothing yet is
// shown at once; a later one in the same frame waits for a timer at the
// frame's end, and the changes that come meanwhile go with it. Nothing runs
// while nothing changes. Main thread only.
class FramePacer {
public:
    // `show` sends the widget's latest state on its way to the screen. A
    // change whose showing costs others work too (a title, which the window
    // manager and the taskbar draw again) can be given frames of at least
    // `shortestFrame` where the screen's are shorter.
    FramePacer(const QWidget& widget, std::function<void()> show,
        std::chrono::nanoseconds shortestFrame = std::chrono::nanoseconds::zero());

    void Changed();

private:
    void ShowIfNextFrame();
    [[nodiscard]] std::chrono::nanoseconds FrameInterval() const;

    const QWidget& m_widget;
    std::function<void()> m_show;
    std::chrono::nanoseconds m_shortestFrame;
    // The frame of the latest show, counted from the clock's epoch; none before the first.
    std::int64_t m_shownFrame = -1;
    QTimer m_frameEnd;
};

} // namespace platform::ui::qt
