#pragma once

#include "platform/base/result.h"

namespace platform::hid {

// An eventfd: a counter that any thread can raise and that a poll or a
// QSocketNotifier sees as readable while it is not zero.
class EventCounter {
public:
    [[nodiscard]] static Result<EventCounter> Create();

    EventCounter(EventCounter&& other) noexcept;
    EventCounter& operator=(EventCounter&& other) noexcept;
    EventCounter(const EventCounter&) = delete;
    EventCounter& operator=(const EventCounter&) = delete;
    ~EventCounter();

    [[nodiscard]] int Descriptor() const { return m_descriptor; }

    // Raises the counter by one, making the descriptor readable.
    Status Signal() const;
    // Sets the counter back to zero; does nothing when it already is.
    void Drain() const;

private:
    explicit EventCounter(int descriptor)
        : m_descriptor(descriptor)
    {
    }

    int m_descriptor = -1;
};

} // namespace platform::hid
