#include "platform/ini/testing/second_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::ini::testing {

namespace {

constexpr int kStartMilliseconds = 20000;

} // namespace

SecondWriter::SecondWriter(const std::string& lockPath, std::chrono::milliseconds hold)
{
    const int holdMilliseconds = static_cast<int>(hold.count());
    int release[2];
    int ready[2];
    if (::pipe2(release, O_CLOEXEC) != 0)
        return;
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        ::close(release[0]);
        ::close(release[1]);
        return;
    }
    const char* path = lockPath.c_str();
    m_holder = ::fork();
    if (m_holder == 0) {
        ::close(release[1]);
        ::close(ready[0]);
        const int lock = ::open(path, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
            ::_exit(1);
        [[maybe_unused]] const ssize_t told = ::write(ready[1], "x", 1);
        pollfd wait { release[0], POLLIN, 0 };
        (void)::poll(&wait, 1, holdMilliseconds);
        ::_exit(0);
    }
    ::close(release[0]);
    ::close(ready[1]);
    m_release = release[1];
    pollfd wait { ready[0], POLLIN, 0 };
    char byte;
    m_holding = m_holder > 0 && ::poll(&wait, 1, kStartMilliseconds) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
}

SecondWriter::~SecondWriter()
{
    Release();
}

void SecondWriter::Release()
{
    if (m_release >= 0) {
        ::close(m_release);
        m_release = -1;
    }
    if (m_holder > 0) {
        // It ends at once when released, and when its hold is over in any case.
        ::waitpid(m_holder, nullptr, 0);
        m_holder = -1;
    }
}

bool LockIsFree(const std::string& lockPath)
{
    const int lock = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const bool free = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
    if (lock >= 0)
        ::close(lock);
    return free;
}

} // namespace platform::ini::testing
