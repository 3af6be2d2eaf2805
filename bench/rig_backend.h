#pragma once

#include "platform/hid/backend.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace bench {

// The scan trigger of a test tree: the bench signals it whenever it has
// changed the tree, which tells the backend that follows it; it also counts
// the scans (enumerations) that follow.
class ScanTrigger {
public:
    ScanTrigger() = default;
    ScanTrigger(const ScanTrigger&) = delete;
    ScanTrigger& operator=(const ScanTrigger&) = delete;

    // A device-change notification, on the calling thread; nothing while no backend follows.
    void Signal();
    // The backend's change callback from now on; empty: none.
    void Follow(std::function<void()> changed);

    void CountScan() { ++m_scans; }
    [[nodiscard]] std::uint64_t Scans() const { return m_scans.load(); }

private:
    std::mutex m_mutex;
    std::function<void()> m_changed;
    std::atomic<std::uint64_t> m_scans = 0;
};

// How a reader that is being stopped learns of it.
enum class ReaderWake {
    AtOnce, // the backend's own channel: woken at once
    InSlices, // waits in slices of 100 ms and looks between them, as a sliced reader does
};

// Opens the node of a found device for reading and returns its descriptor.
using NodeOpen = std::function<platform::Result<int>(const platform::hid::FoundDevice& device)>;

// A backend over `inner` whose device-change notifications come from `trigger`
// instead of the system. With ReaderWake::InSlices the channels read `open`'s
// descriptor in 100 ms slices and take their texts from `inner`.
class RigBackend final : public platform::hid::Backend {
public:
    RigBackend(std::unique_ptr<platform::hid::Backend> inner, std::shared_ptr<ScanTrigger> trigger,
        ReaderWake wake = ReaderWake::AtOnce, NodeOpen open = {});
    ~RigBackend() override;
    RigBackend(const RigBackend&) = delete;
    RigBackend& operator=(const RigBackend&) = delete;

    [[nodiscard]] bool Available() override { return m_inner->Available(); }
    [[nodiscard]] bool ReadsIndexedStrings() const override { return m_inner->ReadsIndexedStrings(); }
    platform::Status StartChangeNotifications(std::function<void()> changed) override
    {
        m_trigger->Follow(std::move(changed));
        return {};
    }
    std::vector<platform::hid::FoundDevice> Enumerate() override
    {
        m_trigger->CountScan();
        return m_inner->Enumerate();
    }
    platform::Result<std::unique_ptr<platform::hid::DeviceChannel>> Open(
        const platform::hid::FoundDevice& device, platform::hid::Access access) override;

private:
    std::unique_ptr<platform::hid::Backend> m_inner;
    std::shared_ptr<ScanTrigger> m_trigger;
    ReaderWake m_wake;
    NodeOpen m_open;
};

} // namespace bench
