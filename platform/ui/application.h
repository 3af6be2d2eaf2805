#pragma once

#include "platform/loop/main_loop.h"
#include "platform/ui/form.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::ui {

// The toolkit's side of the application: its event loop, its error boxes and
// its way of hearing the session's end.
class ApplicationPart {
public:
    virtual ~ApplicationPart() = default;

    // From here on a request to end (a termination signal, the session's
    // end) calls `requested` on the main thread, in whatever loop runs.
    virtual void WatchEndRequests(std::function<void()> requested) = 0;
    // Whether a request to end came before the loops could see it.
    [[nodiscard]] virtual bool EndRequested() const = 0;
    // From here on, when the session's end that the main form's close query
    // agreed to is cancelled and the program goes on, `goesOn` is called on
    // the main thread: that agreement no longer holds.
    virtual void WatchCancelledEnds(std::function<void()> goesOn) = 0;
    // Runs the main event loop until Quit.
    virtual void RunLoop() = 0;
    virtual void Quit() = 0;
    // The queue of the toolkit's loop that the application's main loop runs on.
    [[nodiscard]] virtual std::unique_ptr<platform::loop::EventQueue> MakeEventQueue() = 0;
};

// The application object: owns the toolkit's application and the forms it
// creates, runs the event loop and ends when the main form has agreed to close.
class TApplication {
public:
    // The application title comes from the executable's file name.
    explicit TApplication(const std::string& executablePath);
    ~TApplication();

    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Routes the requests to end (the session's end, Ctrl+C) into the main
    // form's close, from here on: a request closes any open error box, and the
    // program goes through the main form's close query and ends.
    void Initialize();

    // Makes a form, sets `reference` to it and runs its OnCreate. The first
    // form made is the main form. The application destroys its forms when it
    // ends and clears their references.
    template <class Form, class... Args> void CreateForm(Form*& reference, Args&&... args)
    {
        auto form = std::make_unique<Form>(std::forward<Args>(args)...);
        reference = form.get();
        reference->DoCreate();
        Adopt(std::move(form), [&reference] { reference = nullptr; });
    }

    // Shows the main form and runs the event loop until the main form has
    // agreed to close; then destroys the forms. Returns the exit status, 0.
    // After a request to end the main form is closed once the loops have
    // ended, or at once, without being shown, when the request came while the
    // forms were being created.
    int Run();

    // The executable's file name up to its first dot (application_title.h);
    // names the program in the taskbar and heads the standard error box.
    [[nodiscard]] const std::string& Title() const { return m_title; }

    [[nodiscard]] TForm* MainForm() const { return m_forms.empty() ? nullptr : m_forms.front().form.get(); }

private:
    struct OwnedForm {
        std::unique_ptr<TForm> form;
        std::function<void()> clearReference;
    };

    void Adopt(std::unique_ptr<TForm> form, std::function<void()> clearReference);
    void DestroyForms();
    void EndOnRequest();

    std::string m_title;
    std::unique_ptr<ApplicationPart> m_part;
    // Work for the first pass of this application's main loop waits here until Run enters it.
    platform::loop::MainLoop m_mainLoop;
    bool m_ending = false;
    // The main form's close query agreed, and what it released is still
    // released: a request to end does not run it again. Taken back when a
    // session's end it agreed to is cancelled.
    bool m_mainFormAgreed = false;
    std::vector<OwnedForm> m_forms;
};

// Defined by the toolkit, like the components' parts (toolkit.h).
[[nodiscard]] std::unique_ptr<ApplicationPart> MakeApplicationPart(
    const std::string& executablePath, const std::string& title);

} // namespace platform::ui
