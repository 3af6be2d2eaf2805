#include "platform/ui/qt/application.h"

#include "platform/loop/main_loop.h"
#include "platform/loop/qt/qt_event_queue.h"
#include "platform/ui/application_title.h"
#include "platform/ui/error_box.h"
#include "platform/ui/session_bus.h"
#include "platform/ui/termination_signals.h"

#include <QSocketNotifier>
#include <unistd.h>

namespace {

std::string FileName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

TApplication::TApplication(const std::string& executablePath)
    : m_programName(FileName(executablePath))
    , m_sessionBusAutolaunchPrevented(platform::ui::PreventSessionBusAutolaunch())
    , m_argv { m_programName.data(), nullptr }
    , m_qt(m_argc, m_argv.data())
    , m_mainLoop(platform::loop::qt::MakeQtEventQueue())
    , m_title(platform::ui::ApplicationTitle(executablePath))
{
    // Qt names the window class (WM_CLASS on X11) and the taskbar entry after this.
    QCoreApplication::setApplicationName(QString::fromStdString(m_title));
    // The main form's agreed close ends the loop; a closed message box never does.
    QApplication::setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication()
{
    m_termination.reset();
    DestroyForms();
    if (m_terminationDescriptor >= 0)
        ::close(m_terminationDescriptor);
}

void TApplication::Initialize()
{
    // Without the routing the signals keep their default action; the program runs on.
    platform::Result<int> routed = platform::ui::RouteTerminationSignals();
    if (!routed)
        return;
    m_terminationDescriptor = routed.Value();
    // Watched from here on, so a request is seen in every loop: an error box's
    // own loop while the forms are being created as well as the main loop.
    m_termination = std::make_unique<QSocketNotifier>(m_terminationDescriptor, QSocketNotifier::Read);
    QObject::connect(m_termination.get(), &QSocketNotifier::activated, &m_qt, [this] {
        platform::ui::ConsumeTerminationSignals(m_terminationDescriptor);
        EndOnTermination();
    });
}

void TApplication::EndOnTermination()
{
    if (m_ending)
        return;
    m_ending = true;
    platform::ui::EndErrorBoxes();
    // NOTE: the close query does not run here, inside whatever handler's box
    // or event this loop pass is in: every loop ends first, each handler
    // returns, and Run closes the main form from outside all of them.
    QCoreApplication::exit(0);
}

void TApplication::Adopt(std::unique_ptr<TForm> form, std::function<void()> clearReference)
{
    if (m_forms.empty()) {
        QObject::connect(form.get(), &TForm::closeAgreed, &m_qt, [this] {
            m_mainFormAgreed = true;
            QCoreApplication::exit(0);
        });
    }
    m_forms.push_back({ std::move(form), std::move(clearReference) });
}

int TApplication::Run()
{
    TForm* mainForm = MainForm();
    if (mainForm == nullptr)
        return 0;
    // A request that came while the forms were being created, with no loop
    // running to see it: the main form is neither shown nor run.
    if (m_termination != nullptr && platform::ui::TerminationRequested())
        EndOnTermination();
    if (!m_ending) {
        mainForm->show();
        m_mainLoop.Enter();
        QApplication::exec();
    }
    if (m_ending && !m_mainFormAgreed)
        mainForm->close();
    m_termination.reset();
    DestroyForms();
    return 0;
}

void TApplication::DestroyForms()
{
    while (!m_forms.empty()) {
        OwnedForm owned = std::move(m_forms.back());
        m_forms.pop_back();
        owned.form.reset();
        owned.clearReference();
    }
}
