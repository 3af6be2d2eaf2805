#pragma once

#include <functional>

class QObject;

namespace platform::loop {

// Runs `work` on the first pass of the application's main event loop, in the
// order posted. Work posted before that loop starts waits for it, so a modal box
// opened while the main window is being created (which runs a nested loop of
// its own) does not run it. Work posted once the loop has started runs on the
// next pass. Nothing runs when `context` has been destroyed by then.
void PostToMainLoop(QObject* context, std::function<void()> work);

// Called by the application right before it enters its main event loop: queues
// every waiting piece of work on that loop.
void EnterMainLoop();

} // namespace platform::loop
