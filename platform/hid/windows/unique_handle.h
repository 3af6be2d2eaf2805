#pragma once

#include "platform/hid/windows/hid_api.h"

#include <utility>

namespace platform::hid::windows {

// Owns a kernel object handle and closes it. Both of the system's "no handle"
// values (null, INVALID_HANDLE_VALUE) count as none.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle)
        : m_handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle)
    {
    }
    UniqueHandle(UniqueHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr))
    {
    }
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { Close(); }

    [[nodiscard]] bool Valid() const { return m_handle != nullptr; }
    [[nodiscard]] HANDLE Get() const { return m_handle; }

private:
    void Close()
    {
        if (m_handle != nullptr)
            ::CloseHandle(m_handle);
        m_handle = nullptr;
    }

    HANDLE m_handle = nullptr;
};

} // namespace platform::hid::windows
