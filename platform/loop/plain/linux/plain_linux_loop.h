#pragma once

#include "platform/base/result.h"
#include "platform/loop/plain/plain_loop.h"

#include <functional>
#include <memory>

namespace platform::loop::plain {

// Watching a descriptor, until it goes.
class DescriptorWatch {
public:
    DescriptorWatch() = default;
    DescriptorWatch(const DescriptorWatch&) = delete;
    DescriptorWatch& operator=(const DescriptorWatch&) = delete;
    virtual ~DescriptorWatch() = default;
};

// The plain loop on Linux: poll(2) over an eventfd per wake-up and the
// descriptors the program watches.
class LinuxPlainLoop : public PlainEventQueue {
public:
    // Calls `readable` on the loop's thread whenever `descriptor` can be read,
    // until the returned handle goes. The descriptor stays the caller's and
    // must outlive the handle; `readable` must take what is there, or it is
    // called again at once.
    [[nodiscard]] virtual std::unique_ptr<DescriptorWatch> WatchDescriptor(
        int descriptor, std::function<void()> readable)
        = 0;
};

[[nodiscard]] std::unique_ptr<LinuxPlainLoop> MakeLinuxPlainLoop();

} // namespace platform::loop::plain
