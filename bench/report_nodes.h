#pragma once

#include "bench/rig_backend.h"
#include "bench/window_rig.h"

#include <memory>
#include <string>

namespace bench {

// Devices that a benchmark sends numbered reports through, with their nodes:
// the window reads them through its backend, the baselines straight from the
// nodes, one reader at a time.
class ReportNodes {
public:
    ReportNodes() = default;
    virtual ~ReportNodes() = default;
    ReportNodes(const ReportNodes&) = delete;
    ReportNodes& operator=(const ReportNodes&) = delete;

    // "stand-in" or "hidraw": what the nodes are.
    [[nodiscard]] virtual const char* Kind() const = 0;
    [[nodiscard]] virtual int Count() const = 0;
    // Sends one report to device `index`; false when it was refused at once.
    virtual bool Send(int index, const NumberedReport& report) = 0;
    // A blocking descriptor of the device's node, for a bare read loop.
    virtual int OpenNode(int index) = 0;
    // The node's path for hidapi's hid_open_path; empty where the node cannot be opened by path.
    [[nodiscard]] virtual std::string NodePath(int index) const = 0;
    // The backend the window reads the devices through; `trigger` starts its scans.
    virtual std::unique_ptr<platform::hid::Backend> MakeBackend(std::shared_ptr<ScanTrigger> trigger) = 0;
};

// The sysfs-like test tree, whose nodes are socket pairs (see SysfsTree).
[[nodiscard]] std::unique_ptr<ReportNodes> MakeStandInNodes(int devices);

// uhid devices of the running kernel, read through their real hidraw nodes;
// null when /dev/uhid cannot be used (not root, or no uhid).
[[nodiscard]] std::unique_ptr<ReportNodes> MakeKernelNodes(int devices);

// Whether this machine can make kernel devices for MakeKernelNodes.
[[nodiscard]] bool KernelNodesPossible();

} // namespace bench
