#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace platform::loop {

// Wakes the main thread from any thread. A main loop makes it with a callback
// that then runs on the main thread once per batch of signals: at most one
// wake-up is pending at a time, and a signal that comes while the callback
// runs brings the next one. Nothing runs once it is destroyed, which happens
// on the main thread, never while another thread may still signal it.
class Wakeup {
public:
    Wakeup() = default;
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;
    virtual ~Wakeup() = default;

    // Any thread.
    virtual void Signal() = 0;
};

// The toolkit's side of a main loop. Main thread only; the wake-ups it makes
// are signalled from any thread.
class EventQueue {
public:
    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;
    virtual ~EventQueue() = default;

    // Runs `work` on a later pass of the toolkit's loop (a nested loop's pass
    // included), after what is waiting now. Work still queued when the queue
    // goes is dropped.
    virtual void Queue(std::function<void()> work) = 0;
    // A wake-up whose `wake` runs on a pass of the toolkit's loop.
    virtual std::unique_ptr<Wakeup> MakeWakeup(std::function<void()> wake) = 0;
};

// Held by an object that work is posted for: its token expires with it, and
// work posted under the token no longer runs.
class Lifetime {
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    [[nodiscard]] std::weak_ptr<const void> Token() const { return m_alive; }

private:
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};

// The start of one application's main event loop. The application object owns
// it; while it lives it is the process's main loop, which PostToMainLoop,
// EnterMainLoop and MakeMainLoopWakeup reach. Work posted before Enter waits
// for it, so a modal box opened while the main window is being created (which
// runs a nested loop of its own) does not run it; work posted after Enter runs
// on the next pass. Nothing runs when the lifetime it was posted under has
// ended by then. Main thread only.
class MainLoop {
public:
    // Becomes the process's main loop, on the toolkit's loop behind `queue`;
    // the one there was (if any) is again when this one goes.
    explicit MainLoop(std::unique_ptr<EventQueue> queue);
    // Drops the work still waiting.
    ~MainLoop();

    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    void Post(std::weak_ptr<const void> lifetime, std::function<void()> work);
    // Called right before the loop is entered: queues every waiting piece of work on it.
    void Enter();

    [[nodiscard]] std::unique_ptr<Wakeup> MakeWakeup(std::function<void()> wake);

private:
    struct WaitingWork {
        std::weak_ptr<const void> lifetime;
        std::function<void()> work;
    };

    void Queue(WaitingWork item);

    std::unique_ptr<EventQueue> m_queue;
    MainLoop* m_previous;
    bool m_entered = false;
    std::vector<WaitingWork> m_waiting;
};

// Posts to the process's main loop. Without one (no application object) there
// is no first pass to wait for and no loop that would run it: the work is dropped.
void PostToMainLoop(std::weak_ptr<const void> lifetime, std::function<void()> work);

// Enters the process's main loop (see MainLoop::Enter); nothing without one.
void EnterMainLoop();

// A wake-up on the process's main loop; null without one.
[[nodiscard]] std::unique_ptr<Wakeup> MakeMainLoopWakeup(std::function<void()> wake);

} // namespace platform::loop
