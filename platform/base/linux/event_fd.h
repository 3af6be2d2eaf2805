#pragma once

#include "platform/base/linux/file_descriptor.h"
#include "platform/base/result.h"

namespace platform::linux_system {

// An eventfd: a counter that any thread can raise and that poll sees as
// readable while it is not zero. Non-blocking and closed on exec.
class EventFd {
public:
    [[nodiscard]] static Result<EventFd> Create();

    [[nodiscard]] int Descriptor() const { return m_descriptor.Get(); }

    // Raises the counter by one, making the descriptor readable.
    Status Signal() const;
    // Sets the counter back to zero; does nothing when it already is.
    void Drain() const;

private:
    explicit EventFd(FileDescriptor descriptor)
        : m_descriptor(std::move(descriptor))
    {
    }

    FileDescriptor m_descriptor;
};

} // namespace platform::linux_system
