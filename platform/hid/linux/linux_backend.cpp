#include "platform/hid/linux/linux_backend.h"

#include "platform/hid/linux/hidraw_channel.h"
#include "platform/hid/linux/report_descriptor.h"
#include "platform/hid/linux/sysfs_device.h"
#include "platform/hid/linux/sysfs_text.h"
#include "platform/hid/linux/usb_language_string.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <libudev.h>
#include <map>
#include <poll.h>
#include <span>
#include <system_error>

namespace platform::hid::hidraw {

namespace fs = std::filesystem;

namespace {

// The kernel's largest report descriptor (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::size_t kLargestDescriptorBytes = 4096;

// Returns the device behind one hidraw node, or nullopt when it cannot be read
// whole: its sysfs entries, its HID_ID, its report descriptor or its node.
std::optional<FoundDevice> ReadFoundDevice(
    const fs::path& sysfsRoot, const fs::path& deviceFolder, const std::string& nodeName)
{
    const Result<SysfsDevice> sysfs = SysfsDevice::Find(sysfsRoot, nodeName);
    if (!sysfs)
        return std::nullopt;
    const Result<std::string> uevent = ReadAttribute(sysfs.Value().HidDirectory() / "uevent");
    if (!uevent)
        return std::nullopt;
    const auto hidIdText = ParseHidUevent(uevent.Value()).hidId;
    const std::optional<HidId> hidId = hidIdText ? ParseHidId(*hidIdText) : std::nullopt;
    if (!hidId)
        return std::nullopt;

    const Result<std::string> descriptor
        = ReadAttribute(sysfs.Value().HidDirectory() / "report_descriptor", kLargestDescriptorBytes);
    if (!descriptor || descriptor.Value().size() > kLargestDescriptorBytes)
        return std::nullopt;
    const std::string& raw = descriptor.Value();
    const auto summary
        = SummarizeReportDescriptor(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
    if (!std::holds_alternative<ReportDescriptorSummary>(summary))
        return std::nullopt;
    const auto& reports = std::get<ReportDescriptorSummary>(summary);

    const fs::path node = deviceFolder / nodeName;
    std::error_code error;
    if (!fs::exists(node, error))
        return std::nullopt;

    FoundDevice found;
    found.identity = sysfs.Value().Identity();
    found.devicePath = sysfs.Value().PlaceDirectory().string();
    found.portPath = sysfs.Value().PortPath();
    found.location = node.string();
    found.vendor = hidId->vendor;
    found.product = hidId->product;
    // One byte more for the report ID, which hidraw gives or the channel puts in
    // front. A device that declares no input report has none to read: 0.
    found.inputReportLength = reports.longestInputReportBytes == 0
        ? std::uint16_t { 0 }
        : static_cast<std::uint16_t>(reports.longestInputReportBytes + 1);
    found.numberedReports = reports.numberedInputReports;
    return found;
}

// Whether an open(2) failure means that the device cannot be opened at all,
// rather than that it may not be opened for reading and writing.
bool MeansNoDevice(int error)
{
    return error == ENOENT || error == ENODEV || error == ENXIO;
}

} // namespace

Result<int> OpenDeviceNode(const fs::path& node)
{
    const int descriptor = ::open(node.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return SystemError::FromErrno("open " + node.string());
    return descriptor;
}

LinuxBackend::LinuxBackend(fs::path sysfsRoot, fs::path deviceFolder, NodeOpener opener, fs::path udevControl)
    : m_sysfsRoot(std::move(sysfsRoot))
    , m_deviceFolder(std::move(deviceFolder))
    , m_opener(std::move(opener))
    , m_udevControl(std::move(udevControl))
    , m_udev(udev_new())
{
}

LinuxBackend::~LinuxBackend()
{
    if (m_watcher.joinable()) {
        // NOTE: Signal fails only on a full counter, which wakes the watcher as well.
        [[maybe_unused]] const Status signalled = m_stopWatching->Signal();
        m_watcher.join();
    }
    if (m_monitor != nullptr)
        udev_monitor_unref(m_monitor);
    if (m_udev != nullptr)
        udev_unref(m_udev);
}

bool LinuxBackend::Available()
{
    return m_udev != nullptr;
}

Status LinuxBackend::StartChangeNotifications(std::function<void()> changed)
{
    if (m_udev == nullptr)
        return SystemError { "udev_new", ENOSYS };
    if (m_monitor != nullptr)
        return SystemError { "start change notifications", EALREADY };
    Result<linux_system::EventFd> stop = linux_system::EventFd::Create();
    if (!stop)
        return stop.Error();

    // The udev daemon's events come after its rules have set the node's
    // permissions; without a daemon only the kernel's own events come at all.
    std::error_code error;
    const std::string source = fs::exists(m_udevControl, error) ? "udev" : "kernel";
    udev_monitor* monitor = udev_monitor_new_from_netlink(m_udev, source.c_str());
    if (monitor == nullptr)
        return SystemError::FromErrno("udev_monitor_new_from_netlink");
    if (const int failed = udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr);
        failed < 0) {
        udev_monitor_unref(monitor);
        return SystemError { "udev_monitor_filter_add_match_subsystem_devtype", -failed };
    }
    if (const int failed = udev_monitor_enable_receiving(monitor); failed < 0) {
        udev_monitor_unref(monitor);
        return SystemError { "udev_monitor_enable_receiving", -failed };
    }
    m_monitor = monitor;
    m_changeSource = source;
    m_stopWatching.emplace(std::move(stop).Value());
    // From here on only the watcher touches the monitor, until it has ended.
    m_watcher = std::thread([this, changed = std::move(changed)] { WatchChanges(changed); });
    return {};
}

void LinuxBackend::WatchChanges(const std::function<void()>& changed) const
{
    for (;;) {
        pollfd watched[]
            = { { m_stopWatching->Descriptor(), POLLIN, 0 }, { udev_monitor_get_fd(m_monitor), POLLIN, 0 } };
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            // NOTE: poll fails only for want of memory; devices are then no longer followed.
            return;
        }
        if (watched[0].revents != 0)
            return;
        if (watched[1].revents == 0)
            continue;
        // The monitor's socket is non-blocking: this takes what is queued and
        // returns. Each event only says that a scan is due; the scan reads sysfs itself.
        while (udev_device* device = udev_monitor_receive_device(m_monitor))
            udev_device_unref(device);
        changed();
    }
}

std::vector<FoundDevice> LinuxBackend::Enumerate()
{
    // The hidraw class appears with the first hidraw device; until then there is nothing.
    std::map<unsigned, std::string> nodesByNumber;
    std::error_code error;
    for (fs::directory_iterator entry(m_sysfsRoot / "class" / "hidraw", error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().string();
        if (const auto number = HidrawNumber(name))
            nodesByNumber.emplace(*number, std::move(name));
    }

    std::vector<FoundDevice> found;
    for (const auto& [number, name] : nodesByNumber) {
        if (auto device = ReadFoundDevice(m_sysfsRoot, m_deviceFolder, name))
            found.push_back(std::move(*device));
    }
    return found;
}

Result<std::unique_ptr<DeviceChannel>> LinuxBackend::Open(const FoundDevice& device, Access access)
{
    const fs::path node = device.location;
    const auto noDevice = [&] { return SystemError { "open " + device.location, ENODEV }; };

    linux_system::FileDescriptor descriptor;
    const Result<int> opened = m_opener(node);
    if (opened) {
        descriptor = linux_system::FileDescriptor(opened.Value());
    } else if (access == Access::ReadWrite || MeansNoDevice(opened.Error().code)) {
        return opened.Error();
    }

    // Node names are reused by the next device: the node must still belong to
    // the found device, which its HID device's name tells.
    const Result<SysfsDevice> sysfs = SysfsDevice::Find(m_sysfsRoot, node.filename().string());
    if (!sysfs || sysfs.Value().Identity() != device.identity)
        return noDevice();

    if (access == Access::None) {
        // Opened only to learn that a device answers: the channel reads nothing.
        descriptor = linux_system::FileDescriptor();
    } else {
        const int flags = ::fcntl(descriptor.Get(), F_GETFL);
        if (flags < 0 || ::fcntl(descriptor.Get(), F_SETFL, flags | O_NONBLOCK) < 0)
            return SystemError::FromErrno("fcntl O_NONBLOCK " + device.location);
    }
    Result<linux_system::EventFd> wake = linux_system::EventFd::Create();
    if (!wake)
        return wake.Error();
    return std::unique_ptr<DeviceChannel>(
        std::make_unique<HidrawChannel>(std::move(descriptor), std::move(wake).Value(),
            device.numberedReports, sysfs.Value(), UsbfsNode(sysfs.Value().HidDirectory(), m_deviceFolder)));
}

} // namespace platform::hid::hidraw
