#pragma once

#include "platform/loop/main_loop.h"

#include <memory>
#include <string>
#include <thread>
#include <windows.h>

namespace reader::windows {

// Signals `changed` whenever a file in the folder is made, renamed, removed or
// written (FindFirstChangeNotificationW), from a thread that waits on the
// system's notification and on a stop event, so it never wakes otherwise.
class FolderWatch {
public:
    // Null when the folder cannot be watched.
    [[nodiscard]] static std::unique_ptr<FolderWatch> Start(
        const std::string& folder, platform::loop::Wakeup& changed);
    ~FolderWatch();

    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

private:
    FolderWatch(HANDLE notification, HANDLE stop, platform::loop::Wakeup& changed);

    HANDLE m_notification;
    HANDLE m_stop;
    std::thread m_waiter;
};

} // namespace reader::windows
