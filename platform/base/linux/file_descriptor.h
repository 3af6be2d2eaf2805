#pragma once

#include "platform/base/result.h"

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace platform::linux_system {

// Owns one file descriptor and closes it.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        std::swap(m_descriptor, other.m_descriptor);
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    [[nodiscard]] int Get() const { return m_descriptor; }
    [[nodiscard]] bool Valid() const { return m_descriptor >= 0; }

    // Closes now, so that a failure of the close is seen.
    [[nodiscard]] Status Close()
    {
        const int descriptor = std::exchange(m_descriptor, -1);
        // NOTE: after EINTR the descriptor is closed on Linux; closing it again could close another's.
        if (::close(descriptor) != 0 && errno != EINTR)
            return SystemError::FromErrno("close");
        return {};
    }

private:
    int m_descriptor = -1;
};

} // namespace platform::linux_system
