#include "platform/ui/application.h"

#include "platform/loop/main_loop.h"
#include "platform/ui/application_title.h"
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
    , m_argv { m_programName.data(), nullptr }
    , m_qt(m_argc, m_argv.data())
    , m_title(platform::ui::ApplicationTitle(executablePath))
{
    // Qt names the window class (WM_CLASS on X11) and the taskbar entry after this.
    QCoreApplication::setApplicationName(QString::fromStdString(m_title));
    // The main form's agreed close ends the loop; a closed message box never does.
    QApplication::setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication()
{
    DestroyForms();
    if (m_terminationDescriptor >= 0)
        ::close(m_terminationDescriptor);
}

void TApplication::Initialize()
{
    // Without the routing the signals keep their default action; the program runs on.
    platform::Result<int> routed = platform::ui::RouteTerminationSignals();
    if (routed)
        m_terminationDescriptor = routed.Value();
}

void TApplication::Adopt(std::unique_ptr<TForm> form, std::function<void()> clearReference)
{
    if (m_forms.empty())
        QObject::connect(form.get(), &TForm::closeAgreed, &m_qt, [] { QCoreApplication::exit(0); });
    m_forms.push_back({ std::move(form), std::move(clearReference) });
}

int TApplication::Run()
{
    TForm* mainForm = MainForm();
    if (mainForm == nullptr)
        return 0;
    mainForm->show();

    // Watched only from here on: a nested loop during start-up (a message box
    // shown while the form is created) does not close the form under it.
    std::unique_ptr<QSocketNotifier> termination;
    if (m_terminationDescriptor >= 0) {
        termination = std::make_unique<QSocketNotifier>(m_terminationDescriptor, QSocketNotifier::Read);
        QObject::connect(termination.get(), &QSocketNotifier::activated, mainForm, [this, mainForm] {
            platform::ui::ConsumeTerminationSignals(m_terminationDescriptor);
            mainForm->close();
        });
    }

    m_mainLoop.Enter();
    QApplication::exec();
    termination.reset();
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
