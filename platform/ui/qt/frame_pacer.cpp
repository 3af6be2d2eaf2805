#include "platform/ui/qt/frame_pacer.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::ui::qt {

namespace {

class SteadyFrameClock final : public FrameClock {
public:
    [[nodiscard]] std::chrono::steady_clock::time_point Now() const override
    {
        return std::chrono::steady_clock::now();
    }
};

const SteadyFrameClock kSteadyClock;
// Only the main thread paints, so this needs no lock.
const FrameClock* g_clock = &kSteadyClock;

// Where the screen does not tell its rate.
constexpr double kFallbackFramesPerSecond = 60.0;

} // namespace

FrameClockOverride::FrameClockOverride(const FrameClock& clock)
    : m_previous(std::exchange(g_clock, &clock))
{
}

FrameClockOverride::~FrameClockOverride()
{
    g_clock = m_previous;
}

FramePacer::FramePacer(
    const QWidget& widget, std::function<void()> show, std::chrono::nanoseconds shortestFrame)
    : m_widget(widget)
    , m_show(std::move(show))
    , m_shortestFrame(shortestFrame)
{
    m_frameEnd.setSingleShot(true);
    m_frameEnd.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_frameEnd, &QTimer::timeout, &m_frameEnd, [this] { ShowIfNextFrame(); });
}

void FramePacer::Changed()
{
    // A change is waiting for the frame's end already; this one goes with it.
    if (m_frameEnd.isActive())
        return;
    ShowIfNextFrame();
}

void FramePacer::ShowIfNextFrame()
{
    const std::chrono::steady_clock::time_point now = g_clock->Now();
    const std::chrono::nanoseconds interval = FrameInterval();
    const std::int64_t frame = now.time_since_epoch() / interval;
    if (frame != m_shownFrame) {
        m_shownFrame = frame;
        m_show();
        return;
    }
    // A precise timer does not end early on the steady clock; on a clock of
    // a test's it ends when the test has let a frame pass, or waits again.
    const std::chrono::nanoseconds untilNextFrame = (frame + 1) * interval - now.time_since_epoch();
    m_frameEnd.start(std::chrono::ceil<std::chrono::milliseconds>(untilNextFrame));
}

std::chrono::nanoseconds FramePacer::FrameInterval() const
{
    const QScreen* screen = m_widget.screen();
    double framesPerSecond = screen != nullptr ? screen->refreshRate() : 0.0;
    if (!(framesPerSecond >= 1.0))
        framesPerSecond = kFallbackFramesPerSecond;
    return std::max(std::chrono::nanoseconds(std::llround(1e9 / framesPerSecond)), m_shortestFrame);
}

} // namespace platform::ui::qt
