#pragma once

#include "platform/loop/main_loop.h"

#include <chrono>
#include <functional>
#include <memory>

namespace platform::loop::plain {

// The main loop of a program without a toolkit (a console program): the
// event queue a MainLoop runs on, and the loop itself, which the program's
// main thread runs until something asks it to end. It sleeps in the system
// until posted work, a wake-up, a timer or a watched source is due, so an
// idle program is never woken. Main thread only, except the wake-ups' Signal.
class PlainEventQueue : public EventQueue {
public:
    // Runs `work` once, no sooner than `delay` from now, unless the lifetime
    // it was started under has ended by then.
    virtual void RunAfter(
        std::chrono::milliseconds delay, std::weak_ptr<const void> lifetime, std::function<void()> work)
        = 0;

    // Runs the loop until Quit; returns the status Quit was given.
    virtual int Run() = 0;
    // Makes Run return with `status` once the work running now has returned.
    virtual void Quit(int status) = 0;
};

} // namespace platform::loop::plain
