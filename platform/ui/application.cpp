#include "platform/ui/application.h"

#include "platform/ui/application_title.h"
#include "platform/ui/error_box.h"

namespace platform::ui {

TApplication::TApplication(const std::string& executablePath)
    : m_title(ApplicationTitle(executablePath))
    , m_part(MakeApplicationPart(executablePath, m_title))
    , m_mainLoop(m_part->MakeEventQueue())
{
    SetErrorBoxTitle(m_title);
    // The window goes on after a cancelled session's end, with what the close
    // query released taken up again: a later request to end runs the close
    // query once more.
    m_part->WatchCancelledEnds([this] { m_mainFormAgreed = false; });
}

TApplication::~TApplication()
{
    DestroyForms();
}

void TApplication::Initialize()
{
    m_part->WatchEndRequests([this] { EndOnRequest(); });
}

void TApplication::EndOnRequest()
{
    if (m_ending)
        return;
    m_ending = true;
    EndErrorBoxes();
    // NOTE: the close query does not run here, inside whatever handler's box
    // or event this loop pass is in: every loop ends first, each handler
    // returns, and Run closes the main form from outside all of them.
    m_part->Quit();
}

void TApplication::Adopt(std::unique_ptr<TForm> form, std::function<void()> clearReference)
{
    if (m_forms.empty()) {
        form->OnCloseAgreed = [this] {
            m_mainFormAgreed = true;
            m_part->Quit();
        };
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
    if (m_part->EndRequested())
        EndOnRequest();
    if (!m_ending) {
        mainForm->Show();
        m_mainLoop.Enter();
        m_part->RunLoop();
    }
    if (m_ending && !m_mainFormAgreed)
        static_cast<void>(mainForm->CloseQuery());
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

} // namespace platform::ui
