#pragma once

#include "platform/hid/backend.h"
#include "platform/hid/linux/file_descriptor.h"
#include "platform/hid/linux/linux_backend.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform::hid::hidraw::testing {

// What a test sees of a TreeBackend after the controller has taken it over.
class TreeBackendProbe {
public:
    TreeBackendProbe();

    // Tells the controller that device nodes have changed, as a uevent would.
    void NotifyChange();

    // Waits until the channels have returned `count` reports in all; false after `timeout`.
    [[nodiscard]] bool WaitForReportsRead(
        int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    friend class TreeBackend;
    friend class CountingChannel;

    void CountReport();

    FileDescriptor m_notifications;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_reportsRead = 0;
};

// The Linux backend over a sysfs-like tree, with the change notifications in
// the test's hands (the tree makes no uevents) and the reports it reads counted.
class TreeBackend final : public Backend {
public:
    TreeBackend(std::unique_ptr<LinuxBackend> linuxBackend, std::shared_ptr<TreeBackendProbe> probe);

    [[nodiscard]] bool Available() override { return m_linux->Available(); }
    [[nodiscard]] bool ReadsIndexedStrings() const override { return m_linux->ReadsIndexedStrings(); }
    Result<int> StartChangeNotifications() override;
    void ConsumeChangeNotifications() override;
    std::vector<FoundDevice> Enumerate() override { return m_linux->Enumerate(); }
    Result<std::unique_ptr<DeviceChannel>> Open(const FoundDevice& device, Access access) override;

private:
    std::unique_ptr<LinuxBackend> m_linux;
    std::shared_ptr<TreeBackendProbe> m_probe;
};

} // namespace platform::hid::hidraw::testing
