#include "reader/linux/settings_watch.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/inotify.h>
#include <unistd.h>

namespace reader::linux_system {

namespace {

constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

platform::Result<SettingsWatch> SettingsWatch::Start(std::string path)
{
    platform::linux_system::FileDescriptor inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify.Valid())
        return platform::SystemError::FromErrno("inotify_init1");
    SettingsWatch watch(std::move(inotify), std::move(path));
    watch.m_nameWatch
        = ::inotify_add_watch(watch.m_inotify.Get(), FolderOf(watch.m_path).c_str(), kFolderEvents);
    if (watch.m_nameWatch < 0)
        return platform::SystemError::FromErrno("inotify_add_watch " + FolderOf(watch.m_path));
    watch.WatchFolders();
    return watch;
}

void SettingsWatch::WatchFolders()
{
    // The folder of the file the name leads to now; none while it leads nowhere.
    char resolved[PATH_MAX];
    const std::string target
        = ::realpath(m_path.c_str(), resolved) != nullptr ? FolderOf(resolved) : std::string();
    if (target == m_targetFolder)
        return;
    if (m_targetWatch >= 0 && m_targetWatch != m_nameWatch)
        ::inotify_rm_watch(m_inotify.Get(), m_targetWatch);
    m_targetWatch = -1;
    m_targetFolder = target;
    if (!target.empty())
        m_targetWatch = ::inotify_add_watch(m_inotify.Get(), target.c_str(), kFolderEvents);
}

bool SettingsWatch::TakeEvents()
{
    bool any = false;
    alignas(inotify_event) std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t count = ::read(m_inotify.Get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        any = true;
    }
    if (any)
        WatchFolders();
    return any;
}

} // namespace reader::linux_system
