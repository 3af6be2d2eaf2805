#pragma once

#include "platform/base/linux/event_fd.h"
#include "platform/base/linux/file_descriptor.h"
#include "platform/hid/backend.h"
#include "platform/hid/linux/sysfs_device.h"

#include <atomic>
#include <filesystem>
#include <optional>

namespace platform::hid::hidraw {

// One open hidraw device. Its reader waits in poll(2) on the node and on an
// eventfd that Wake() signals.
class HidrawChannel final : public DeviceChannel {
public:
    // `node` is non-blocking, or invalid for a device opened without access.
    // `numberedReports`: whether hidraw gives the report ID first; where it does
    // not, a 0 is put in front of each report. `usbfsNode`: the usb_device's
    // node, for its string 0; nullopt for a device with no USB device above it.
    HidrawChannel(linux_system::FileDescriptor node, linux_system::EventFd wake, bool numberedReports,
        SysfsDevice sysfs, std::optional<std::filesystem::path> usbfsNode = std::nullopt);

    [[nodiscard]] Access Granted() const override
    {
        return m_node.Valid() ? Access::ReadWrite : Access::None;
    }
    ReadResult ReadReport(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] bool AwaitReadable() override;
    // One wake ends one read: the read it ends takes it, so the next read (of a
    // fresh device object that took over the channel, say) waits for reports again.
    void Wake() override;
    // A USB device's texts are its usb_device's product and serial strings (the
    // HID name of a USB device joins the manufacturer's and product's strings).
    // Any other device's texts come from the open node (HIDIOCGRAWNAME,
    // HIDIOCGRAWUNIQ), which gives the device's own bytes whatever they hold;
    // from its uevent file where the device is not open or the kernel lacks the call.
    std::optional<std::string> ProductString() override;
    // The serial counts as empty where the device's string 0 can be read and the
    // serial does not stand against it; elsewhere it stands as the device gives it.
    std::optional<std::string> SerialNumberString() override;
    // String 0 only, where the usbfs node opens.
    std::optional<std::string> IndexedString(int index) override;
    // NOTE: hidraw keeps a fixed queue for every open file (63 reports) and has no
    // call to change it; there is nothing to do, and that is no failure.
    Status SetInputBufferCount(int /*count*/) override { return {}; }

private:
    enum class NodeString { Name, Uniq };
    [[nodiscard]] std::optional<std::string> Text(NodeString which) const;

    linux_system::FileDescriptor m_node;
    linux_system::EventFd m_wake;
    // Raised by Wake before it signals m_wake, lowered when a wait takes the
    // wake: a read need not look at m_wake while it is low.
    std::atomic<bool> m_wakeRaised { false };
    bool m_numberedReports;
    SysfsDevice m_sysfs;
    std::optional<std::filesystem::path> m_usbfsNode;
};

} // namespace platform::hid::hidraw
