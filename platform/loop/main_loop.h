#pragma once

#include <QPointer>
#include <functional>
#include <vector>

class QObject;

namespace platform::loop {

// The start of one application's main event loop. The application object owns
// it; while it lives it is the process's main loop, which PostToMainLoop and
// EnterMainLoop reach. Work posted before Enter waits for it, so a modal box
// opened while the main window is being created (which runs a nested loop of
// its own) does not run it; work posted after Enter runs on the next pass.
// Nothing runs when its `context` has been destroyed by then. Main thread only.
class MainLoop {
public:
    // Becomes the process's main loop; the one there was (if any) is again when this one goes.
    MainLoop();
    // Drops the work still waiting.
    ~MainLoop();

    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    void Post(QObject* context, std::function<void()> work);
    // Called right before the loop is entered: queues every waiting piece of work on it.
    void Enter();
    [[nodiscard]] bool Entered() const { return m_entered; }

private:
    struct WaitingWork {
        QPointer<QObject> context;
        std::function<void()> work;
    };

    MainLoop* m_previous;
    bool m_entered = false;
    std::vector<WaitingWork> m_waiting;
};

// Posts to the process's main loop. Without one (no application object) there
// is no first pass to wait for and no loop that would run it: the work is dropped.
void PostToMainLoop(QObject* context, std::function<void()> work);

// Enters the process's main loop (see MainLoop::Enter); nothing without one.
void EnterMainLoop();

} // namespace platform::loop
