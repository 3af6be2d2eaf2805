#include "platform/hid/event_counter.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>

namespace platform::hid {

Result<EventCounter> EventCounter::Create()
{
    const int descriptor = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (descriptor < 0)
        return SystemError::FromErrno("eventfd");
    return EventCounter(descriptor);
}

EventCounter::EventCounter(EventCounter&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

EventCounter& EventCounter::operator=(EventCounter&& other) noexcept
{
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

EventCounter::~EventCounter()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Status EventCounter::Signal() const
{
    const std::uint64_t one = 1;
    // NOTE: a write fails with EAGAIN only when the counter is at its maximum,
    // in which case the descriptor is readable already.
    if (::write(m_descriptor, &one, sizeof one) < 0 && errno != EAGAIN)
        return SystemError::FromErrno("write(eventfd)");
    return {};
}

void EventCounter::Drain() const
{
    std::uint64_t count = 0;
    // Non-blocking: an already drained counter gives EAGAIN, which is what is wanted.
    [[maybe_unused]] const ssize_t ignored = ::read(m_descriptor, &count, sizeof count);
}

} // namespace platform::hid
