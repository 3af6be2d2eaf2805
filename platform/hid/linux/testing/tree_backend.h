#pragma once

#include "platform/hid/backend.h"
#include "platform/hid/linux/linux_backend.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace platform::hid::hidraw::testing {

// What a test sees of a TreeBackend after the controller has taken it over.
class TreeBackendProbe {
public:
    // Tells the controller that device nodes have changed, as a uevent would;
    // nothing while no backend follows changes.
    void NotifyChange();

    // Waits until the channels have returned `count` reports in all; false after `timeout`.
    [[nodiscard]] bool WaitForReportsRead(
        int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    friend class TreeBackend;
    friend class CountingChannel;

    void CountReport();

    std::mutex m_mutex;
    // The change callback of the backend that follows changes, if any.
    std::function<void()> m_changeCallback;
    std::condition_variable m_changed;
    int m_reportsRead = 0;
};

// The Linux backend over a sysfs-like tree, with the change notifications in
// the test's hands (the tree makes no uevents) and the reports it reads counted.
class TreeBackend final : public Backend {
public:
    TreeBackend(std::unique_ptr<LinuxBackend> linuxBackend, std::shared_ptr<TreeBackendProbe> probe);
    ~TreeBackend() override;

    TreeBackend(const TreeBackend&) = delete;
    TreeBackend& operator=(const TreeBackend&) = delete;

    [[nodiscard]] bool Available() override { return m_linux->Available(); }
    [[nodiscard]] bool ReadsIndexedStrings() const override { return m_linux->ReadsIndexedStrings(); }
    Status StartChangeNotifications(std::function<void()> changed) override;
    std::vector<FoundDevice> Enumerate() override { return m_linux->Enumerate(); }
    Result<std::unique_ptr<DeviceChannel>> Open(const FoundDevice& device, Access access) override;

private:
    std::unique_ptr<LinuxBackend> m_linux;
    std::shared_ptr<TreeBackendProbe> m_probe;
};

} // namespace platform::hid::hidraw::testing
