#pragma once

#include "platform/hid/linux/linux_backend.h"
#include "platform/hid/linux/uhid/vendor_descriptors.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::hid::hidraw::testing {

// The strings of a usb_device parent; a missing value leaves its file out.
struct UsbStrings {
    std::optional<std::string> product;
    std::optional<std::string> serial;
};

// One device of the tree, as data.
struct TreeDevice {
    unsigned hidraw = 0;
    std::string hidId = "0003:000016C0:000005DF"; // the uevent's HID_ID
    std::string hidName = "Zentio virtual thermometer";
    std::string hidPhys = "usb-0000:00:14.0-1/input0";
    std::string hidUniq = "0001";
    // With a value the HID device sits below a usb_device and an interface; without, below uhid.
    std::optional<UsbStrings> usb;
    std::vector<std::uint8_t> descriptor = uhid::FourByteVendorDescriptor();
    // The number in the HID device's name (0003:16C0:05DF.NNNN); 0 takes the next free one.
    unsigned instance = 0;
};

// A sysfs-like tree in a temporary folder (class/hidraw links, HID devices with
// uevent and report_descriptor, usb_device parents with product and serial) and
// a /dev folder of stand-in node files. Its opener hands out one end of a fresh
// SOCK_SEQPACKET socket pair per open, which, like hidraw, keeps report
// boundaries and can hang up; the tree keeps the other ends as the device's side.
class SysfsTree {
public:
    SysfsTree();
    ~SysfsTree();
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    [[nodiscard]] std::filesystem::path SysfsRoot() const { return m_root / "sys"; }
    [[nodiscard]] std::filesystem::path DeviceFolder() const { return m_root / "dev"; }
    [[nodiscard]] std::filesystem::path Node(unsigned hidraw) const;
    [[nodiscard]] std::filesystem::path UdevControl() const { return m_root / "run" / "udev" / "control"; }

    // Adds the device and returns its identity (the HID device's sysfs name).
    std::string Add(const TreeDevice& device);
    // The HID device folder of a device added before.
    [[nodiscard]] std::filesystem::path HidDirectory(unsigned hidraw) const;
    // The usb_device folder of a device added with USB strings.
    [[nodiscard]] std::filesystem::path UsbDirectory(unsigned hidraw) const;
    // Overwrites a file of the tree with exactly these bytes.
    void WriteFile(const std::filesystem::path& file, std::string_view bytes) const;

    // Removes the device the way the kernel does: its sysfs entries and node go,
    // and every open end hangs up after the reports still queued on it.
    void Unplug(unsigned hidraw);

    // Makes later opens of the node fail with `error`; 0 lets them succeed again.
    void RefuseOpen(unsigned hidraw, int error);
    // Sends one report to every open end of the node; returns how many ends got it.
    int Send(unsigned hidraw, std::span<const std::uint8_t> report);
    // How many times the node has been opened.
    [[nodiscard]] int OpenCount(unsigned hidraw) const;

    [[nodiscard]] NodeOpener Opener() const;
    [[nodiscard]] std::unique_ptr<LinuxBackend> MakeBackend() const;

private:
    struct Nodes; // shared with the opener, which may outlive no backend but is copied into it

    std::filesystem::path m_root;
    std::map<unsigned, std::filesystem::path> m_hidDirectories;
    std::map<unsigned, std::filesystem::path> m_usbDirectories;
    unsigned m_nextInstance = 1;
    std::shared_ptr<Nodes> m_nodes;
};

} // namespace platform::hid::hidraw::testing
