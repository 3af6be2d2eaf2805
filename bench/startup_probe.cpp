// Preloaded into a Qt Widgets program (LD_PRELOAD) to time its start-up: when
// the application object is made it watches for the first paint of a window;
// once that paint has been handled it writes the time since the parent started
// the process and the resident memory to the descriptor named in
// ZENTIO_PROBE_FD, and ends the process at once.

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

std::int64_t MonotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::int64_t ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::strtoll(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

class FirstFrameWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow()) {
            m_seen = true;
            // Queued, so it runs once this paint has been drawn and flushed.
            QMetaObject::invokeMethod(this, &FirstFrameWatch::Report, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void Report()
    {
        const char* spawned = std::getenv("ZENTIO_PROBE_SPAWN_NS");
        const char* reportTo = std::getenv("ZENTIO_PROBE_FD");
        if (spawned == nullptr || reportTo == nullptr)
            _exit(2);
        const std::int64_t elapsed = MonotonicNanoseconds() - std::atoll(spawned);
        char line[64];
        const int length = std::snprintf(line, sizeof line, "%lld %lld\n", static_cast<long long>(elapsed),
            static_cast<long long>(ResidentKilobytes()));
        const int fd = std::atoi(reportTo);
        if (write(fd, line, static_cast<std::size_t>(length)) != length)
            _exit(2);
        _exit(0);
    }

    bool m_seen = false;
};

void InstallFirstFrameWatch()
{
    if (std::getenv("ZENTIO_PROBE_FD") == nullptr || std::getenv("ZENTIO_PROBE_SPAWN_NS") == nullptr)
        return;
    QCoreApplication::instance()->installEventFilter(new FirstFrameWatch(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallFirstFrameWatch)
