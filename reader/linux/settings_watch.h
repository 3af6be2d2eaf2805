#pragma once

#include "platform/base/linux/file_descriptor.h"
#include "platform/base/result.h"

#include <functional>
#include <string>

namespace reader::linux_system {

// Follows a settings file that is replaced by rename: an inotify watch on the
// folder it is named in and, when the name is a link, on the folder of the
// file it leads to, so that a new file moved over either is seen. `changed`
// runs on every event there (the caller reads the file again); the watched
// folders follow the link as it is now.
class SettingsWatch {
public:
    [[nodiscard]] static platform::Result<SettingsWatch> Start(std::string path);

    [[nodiscard]] int Descriptor() const { return m_inotify.Get(); }
    // Takes the events that are there; true when any was about the folders watched.
    bool TakeEvents();

private:
    SettingsWatch(platform::linux_system::FileDescriptor inotify, std::string path)
        : m_inotify(std::move(inotify))
        , m_path(std::move(path))
    {
    }
    void WatchFolders();

    platform::linux_system::FileDescriptor m_inotify;
    std::string m_path;
    std::string m_targetFolder;
    int m_nameWatch = -1;
    int m_targetWatch = -1;
};

} // namespace reader::linux_system
