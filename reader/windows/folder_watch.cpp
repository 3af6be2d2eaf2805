#include "reader/windows/folder_watch.h"

#include "platform/text/windows/wide_text.h"

namespace reader::windows {

std::unique_ptr<FolderWatch> FolderWatch::Start(const std::string& folder, platform::loop::Wakeup& changed)
{
    const HANDLE notification = ::FindFirstChangeNotificationW(platform::text::WideFromUtf8(folder).c_str(),
        FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
    if (notification == INVALID_HANDLE_VALUE)
        return nullptr;
    const HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop == nullptr) {
        ::FindCloseChangeNotification(notification);
        return nullptr;
    }
    return std::unique_ptr<FolderWatch>(new FolderWatch(notification, stop, changed));
}

FolderWatch::FolderWatch(HANDLE notification, HANDLE stop, platform::loop::Wakeup& changed)
    : m_notification(notification)
    , m_stop(stop)
{
    m_waiter = std::thread([this, &changed] {
        const HANDLE waited[] = { m_stop, m_notification };
        for (;;) {
            const DWORD which = ::WaitForMultipleObjects(2, waited, FALSE, INFINITE);
            if (which != WAIT_OBJECT_0 + 1)
                return; // the stop event, or a wait that cannot go on
            changed.Signal();
            if (::FindNextChangeNotification(m_notification) == FALSE)
                return;
        }
    });
}

FolderWatch::~FolderWatch()
{
    ::SetEvent(m_stop);
    m_waiter.join();
    ::FindCloseChangeNotification(m_notification);
    ::CloseHandle(m_stop);
}

} // namespace reader::windows
