#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <variant>

namespace platform {

namespace detail {

// The text of strerror_r as the C library declares it: GNU's gives a pointer,
// POSIX's fills the buffer and gives 0.
inline const char* ErrorText(const char* text, const char* /*buffer*/)
{
    return text;
}
inline const char* ErrorText(int failed, const char* buffer)
{
    return failed == 0 ? buffer : "Unknown error";
}

} // namespace detail

// What a failed system call was and why it failed.
struct SystemError {
    std::string call;
    int code = 0;

    // NOTE: strerror shares one buffer between threads, and reader threads describe their errors too.
    [[nodiscard]] std::string Describe() const
    {
        char buffer[256] = {};
#ifdef _WIN32
        ::strerror_s(buffer, sizeof buffer, code);
        return call + ": " + buffer;
#else
        return call + ": " + detail::ErrorText(::strerror_r(code, buffer, sizeof buffer), buffer);
#endif
    }

    // The error of the call that has just failed, taken from errno.
    [[nodiscard]] static SystemError FromErrno(std::string call)
    {
        return { std::move(call), errno };
    }
};

// A value or the error that prevented it.
template <class T> class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::move(value))
    {
    }
    Result(SystemError error)
        : m_state(std::move(error))
    {
    }

    [[nodiscard]] bool HasValue() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return HasValue(); }

    [[nodiscard]] T& Value() & { return std::get<T>(m_state); }
    [[nodiscard]] const T& Value() const& { return std::get<T>(m_state); }
    [[nodiscard]] T&& Value() && { return std::get<T>(std::move(m_state)); }
    [[nodiscard]] const SystemError& Error() const { return std::get<SystemError>(m_state); }

private:
    std::variant<T, SystemError> m_state;
};

// The outcome of an operation that gives no value.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(SystemError error)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    [[nodiscard]] bool Ok() const { return !m_failed; }
    explicit operator bool() const { return Ok(); }
    [[nodiscard]] const SystemError& Error() const { return m_error; }

private:
    SystemError m_error;
    bool m_failed = false;
};

} // namespace platform
