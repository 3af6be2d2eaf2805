#include "platform/loop/qt/qt_event_queue.h"
#include "platform/ui/application.h"
#include "platform/ui/linux/session_bus.h"
#include "platform/ui/linux/termination_signals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <unistd.h>

namespace platform::ui::qt {

namespace {

std::string FileName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// Qt's application, and the termination signals (the session's end, Ctrl+C)
// as the requests to end.
class QtApplicationPart final : public ApplicationPart {
public:
    // Qt is given the executable's file name as the program name and nothing
    // else, so it obeys no command-line option.
    QtApplicationPart(const std::string& executablePath, const std::string& title)
        : m_programName(FileName(executablePath))
        , m_sessionBusAutolaunchPrevented(PreventSessionBusAutolaunch())
        , m_argv { m_programName.data(), nullptr }
        , m_qt(m_argc, m_argv.data())
    {
        // Qt names the window class (WM_CLASS on X11) and the taskbar entry after this.
        QCoreApplication::setApplicationName(QString::fromStdString(title));
        // The main form's agreed close ends the loop; a closed message box never does.
        QApplication::setQuitOnLastWindowClosed(false);
    }

    ~QtApplicationPart() override
    {
        m_termination.reset();
        if (m_terminationDescriptor >= 0)
            ::close(m_terminationDescriptor);
    }

    QtApplicationPart(const QtApplicationPart&) = delete;
    QtApplicationPart& operator=(const QtApplicationPart&) = delete;

    void WatchEndRequests(std::function<void()> requested) override
    {
        // Without the routing the signals keep their default action; the program runs on.
        platform::Result<int> routed = RouteTerminationSignals();
        if (!routed)
            return;
        m_terminationDescriptor = routed.Value();
        // Watched from here on, so a request is seen in every loop: an error box's
        // own loop while the forms are being created as well as the main loop.
        m_termination = std::make_unique<QSocketNotifier>(m_terminationDescriptor, QSocketNotifier::Read);
        QObject::connect(m_termination.get(), &QSocketNotifier::activated, &m_qt,
            [this, requested = std::move(requested)] {
                ConsumeTerminationSignals(m_terminationDescriptor);
                requested();
            });
    }

    [[nodiscard]] bool EndRequested() const override
    {
        return m_termination != nullptr && TerminationRequested();
    }

    // The session's end comes as a termination signal, which is never taken back.
    void WatchCancelledEnds(std::function<void()> goesOn) override { (void)goesOn; }

    void RunLoop() override { QApplication::exec(); }
    void Quit() override { QCoreApplication::exit(0); }
    [[nodiscard]] std::unique_ptr<platform::loop::EventQueue> MakeEventQueue() override
    {
        return platform::loop::qt::MakeQtEventQueue();
    }

private:
    std::string m_programName;
    // Decided before Qt starts, which reads it.
    bool m_sessionBusAutolaunchPrevented;
    int m_argc = 1;
    std::vector<char*> m_argv;
    QApplication m_qt;
    int m_terminationDescriptor = -1;
    std::unique_ptr<QSocketNotifier> m_termination;
};

} // namespace

} // namespace platform::ui::qt

namespace platform::ui {

std::unique_ptr<ApplicationPart> MakeApplicationPart(
    const std::string& executablePath, const std::string& title)
{
    return std::make_unique<qt::QtApplicationPart>(executablePath, title);
}

} // namespace platform::ui
