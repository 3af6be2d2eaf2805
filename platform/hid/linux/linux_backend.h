#pragma once

#include "platform/base/linux/event_fd.h"
#include "platform/base/result.h"
#include "platform/hid/backend.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

struct udev;
struct udev_monitor;

namespace platform::hid::hidraw {

// Opens a hidraw device node for reading and writing and returns its descriptor.
// The backend sets the descriptor non-blocking and closes it.
using NodeOpener = std::function<Result<int>(const std::filesystem::path& node)>;

// The program's opener: open(2) with O_RDWR.
Result<int> OpenDeviceNode(const std::filesystem::path& node);

// HID devices of a Linux system: found through the hidraw class in sysfs, read
// from their /dev/hidrawN nodes, followed through a libudev monitor that a
// thread of its own waits on.
class LinuxBackend final : public Backend {
public:
    // `sysfsRoot` and `deviceFolder` are /sys and /dev for the program; tests
    // give a tree of their own and an opener that hands out stand-ins for nodes.
    // `udevControl` is the socket a running udev daemon listens on.
    LinuxBackend(std::filesystem::path sysfsRoot, std::filesystem::path deviceFolder,
        NodeOpener opener = OpenDeviceNode, std::filesystem::path udevControl = "/run/udev/control");
    ~LinuxBackend() override;

    LinuxBackend(const LinuxBackend&) = delete;
    LinuxBackend& operator=(const LinuxBackend&) = delete;

    // True when libudev works; the hidraw class itself may appear only with the first device.
    [[nodiscard]] bool Available() override;
    // Linux gives a device's strings through sysfs, never by index; only a USB
    // device's string 0 can be had, through its usbfs node where that opens, and
    // the channel weighs the serial against it itself (HidrawChannel).
    [[nodiscard]] bool ReadsIndexedStrings() const override { return false; }
    // The watcher thread sleeps in poll(2) on the monitor's socket and on a stop
    // eventfd, so an idle system never wakes it; it takes every queued event
    // before it calls `changed` once.
    Status StartChangeNotifications(std::function<void()> changed) override;
    // Every hidraw device with a node, readable attributes and a well-formed
    // report descriptor, by hidraw number.
    std::vector<FoundDevice> Enumerate() override;
    // ReadWrite opens the node; None only makes sure there is a device behind it
    // (the refusals of ENOENT, ENODEV and ENXIO stand, a lack of rights does not).
    Result<std::unique_ptr<DeviceChannel>> Open(const FoundDevice& device, Access access) override;

    // "udev" or "kernel" once change notifications have started, empty before.
    [[nodiscard]] std::string_view ChangeSource() const { return m_changeSource; }

private:
    void WatchChanges(const std::function<void()>& changed) const;

    std::filesystem::path m_sysfsRoot;
    std::filesystem::path m_deviceFolder;
    NodeOpener m_opener;
    std::filesystem::path m_udevControl;
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    std::string m_changeSource;
    // Ends the watcher; made with it.
    std::optional<linux_system::EventFd> m_stopWatching;
    std::thread m_watcher;
};

} // namespace platform::hid::hidraw
