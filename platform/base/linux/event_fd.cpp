#include "platform/base/linux/event_fd.h"

#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::linux_system {

Result<EventFd> EventFd::Create()
{
    FileDescriptor descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!descriptor.Valid())
        return SystemError::FromErrno("eventfd");
    return EventFd(std::move(descriptor));
}

Status EventFd::Signal() const
{
    const std::uint64_t one = 1;
    // NOTE: a write fails with EAGAIN only when the counter is at its maximum,
    // in which case the descriptor is readable already.
    if (::write(m_descriptor.Get(), &one, sizeof one) < 0 && errno != EAGAIN)
        return SystemError::FromErrno("write(eventfd)");
    return {};
}

void EventFd::Drain() const
{
    std::uint64_t count = 0;
    // Non-blocking: an already drained counter gives EAGAIN, which is what is wanted.
    [[maybe_unused]] const ssize_t ignored = ::read(m_descriptor.Get(), &count, sizeof count);
}

} // namespace platform::linux_system
