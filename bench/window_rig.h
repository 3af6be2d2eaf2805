#pragma once

#include "app/Unit1.h"
#include "bench/rig_backend.h"
#include "platform/hid/linux/testing/sysfs_tree.h"

#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {
class TApplication;
} // namespace platform::ui

namespace bench {

class ReportNodes;

// Data bytes of every report the rigs send: kelvins, the report's number on its
// device, the device's index and the moment it was sent.
struct NumberedReport {
    std::uint32_t kelvins = 295;
    std::uint32_t number = 0;
    std::uint32_t device = 0;
    std::uint32_t spare = 0;
    std::int64_t sentNanoseconds = 0;
};
inline constexpr std::size_t kReportDataBytes = sizeof(NumberedReport);

// A device of the tree whose input report holds a NumberedReport (no report ID).
platform::hid::hidraw::testing::TreeDevice BenchDevice(unsigned hidraw);

std::int64_t MonotonicNanoseconds();

// The real main window on the offscreen platform, fed by the hidraw backend
// over a sysfs-like tree of `devices` devices. The window's own handlers run
// as bound; the rig only listens after them, counting what reached them.
class WindowRig {
public:
    // Stands between the backend and the tree's node opener (a node that
    // refuses or fails, say); empty: the tree's opener as it is.
    using OpenerWrap = std::function<platform::hid::hidraw::NodeOpener(platform::hid::hidraw::NodeOpener)>;

    explicit WindowRig(int devices, ReaderWake wake = ReaderWake::AtOnce, const OpenerWrap& wrap = {});
    // The window over `nodes`' devices instead of a tree of its own.
    explicit WindowRig(ReportNodes& nodes);
    ~WindowRig();
    WindowRig(const WindowRig&) = delete;
    WindowRig& operator=(const WindowRig&) = delete;

    [[nodiscard]] TForm1& Form() { return *m_form; }
    [[nodiscard]] platform::hid::hidraw::testing::SysfsTree& Tree() { return m_tree; }
    [[nodiscard]] int Devices() const { return m_devices; }

    // Sends one report to device `index`; false when its queue was full (the report is lost).
    bool Send(int index, const NumberedReport& report);

    // Runs the event loop until `done` holds; false when `timeout` passed first.
    bool RunUntil(
        const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Runs every event that is waiting, and nothing more.
    void RunWaiting();
    // Runs the event loop for `duration` and returns the longest single pass
    // of it in milliseconds: how long the window could not answer its user.
    double RunFor(std::chrono::milliseconds duration);
    // Lets the controller scan (the tree has changed, or not).
    void SignalChange() { m_trigger->Signal(); }

    // Called on the main thread after hidDeviceData has returned, with the report's data bytes.
    std::function<void(const NumberedReport& report)> afterReport;

    // Counts since the rig was made.
    [[nodiscard]] std::uint64_t Reports() const { return m_reports; }
    [[nodiscard]] std::uint64_t DeviceEvents() const { return m_deviceEvents; }
    [[nodiscard]] std::uint64_t Arrivals() const { return m_arrivals; }
    [[nodiscard]] std::uint64_t Removals() const { return m_removals; }
    [[nodiscard]] std::uint64_t Unplugs() const { return m_unplugs; }
    [[nodiscard]] std::uint64_t Rebuilds() const { return m_rebuilds; }
    [[nodiscard]] std::uint64_t Scans() const { return m_trigger->Scans(); }

private:
    // Makes the window over `backend`, shows it and waits until it holds every device.
    void Start(std::unique_ptr<platform::hid::Backend> backend);

    int m_devices;
    platform::hid::hidraw::testing::SysfsTree m_tree;
    QTemporaryDir m_folder;
    std::shared_ptr<ScanTrigger> m_trigger = std::make_shared<ScanTrigger>();
    std::unique_ptr<TForm1> m_form;
    std::uint64_t m_reports = 0;
    std::uint64_t m_deviceEvents = 0;
    std::uint64_t m_arrivals = 0;
    std::uint64_t m_removals = 0;
    std::uint64_t m_unplugs = 0;
    std::uint64_t m_rebuilds = 0;
};

// The application object of a benchmark executable, on the offscreen platform
// unless QT_QPA_PLATFORM names another.
// The benchmarks' main holds it and destroys it before it returns: Qt's own
// process-wide objects are gone by the time exit handlers run.
[[nodiscard]] std::unique_ptr<platform::ui::TApplication> MakeBenchApplication(char** argv);

} // namespace bench
