#pragma once

#include "platform/loop/main_loop.h"
#include "platform/ui/qt/form.h"

#include <QApplication>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QSocketNotifier;

// The application object: owns Qt's application and the forms it creates,
// runs the event loop and ends when the main form has agreed to close.
class TApplication {
public:
    // Qt is given the executable's file name as the program name and nothing
    // else, so it obeys no command-line option. The application title comes
    // from the same name.
    explicit TApplication(const std::string& executablePath);
    ~TApplication();

    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Routes the termination signals (the session's end, Ctrl+C) into the main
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
    // After a termination request the main form is closed once the loops have
    // ended, or at once, without being shown, when the request came while the
    // forms were being created.
    int Run();

    // The executable's file name up to its first dot; names the program in
    // the taskbar (its window class) and heads the standard error box.
    [[nodiscard]] const std::string& Title() const { return m_title; }

    [[nodiscard]] TForm* MainForm() const { return m_forms.empty() ? nullptr : m_forms.front().form.get(); }

private:
    struct OwnedForm {
        std::unique_ptr<TForm> form;
        std::function<void()> clearReference;
    };

    void Adopt(std::unique_ptr<TForm> form, std::function<void()> clearReference);
    void DestroyForms();
    void EndOnTermination();

    std::string m_programName;
    // Decided before Qt starts, which reads it.
    bool m_sessionBusAutolaunchPrevented = false;
    int m_argc = 1;
    std::vector<char*> m_argv;
    QApplication m_qt;
    // Work for the first pass of this application's main loop waits here until Run enters it.
    platform::loop::MainLoop m_mainLoop;
    std::string m_title;
    int m_terminationDescriptor = -1;
    std::unique_ptr<QSocketNotifier> m_termination;
    bool m_ending = false;
    bool m_mainFormAgreed = false;
    std::vector<OwnedForm> m_forms;
};
