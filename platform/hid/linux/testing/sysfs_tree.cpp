#include "platform/hid/linux/testing/sysfs_tree.h"

#include "platform/hid/linux/sysfs_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::hid::hidraw::testing {

namespace fs = std::filesystem;

struct SysfsTree::Nodes {
    struct Node {
        int refuseError = 0;
        int opens = 0;
        std::vector<int> deviceEnds;
    };
    std::mutex lock;
    std::map<unsigned, Node> nodes;

    void HangUp(unsigned hidraw)
    {
        const std::lock_guard guard(lock);
        for (const int end : nodes[hidraw].deviceEnds)
            ::close(end);
        nodes[hidraw].deviceEnds.clear();
    }
};

namespace {

void Write(const fs::path& file, std::string_view bytes)
{
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!stream)
        throw std::runtime_error("cannot write " + file.string());
}

void Link(const fs::path& target, const fs::path& link)
{
    fs::create_symlink(fs::relative(target, link.parent_path()), link);
}

// The kernel names a HID device "BBBB:VVVV:PPPP.NNNN" from the numbers of its HID_ID.
std::string HidDirectoryName(const std::string& hidId, unsigned instance)
{
    unsigned bus = 0;
    unsigned vendor = 0;
    unsigned product = 0;
    if (std::sscanf(hidId.c_str(), "%x:%x:%x", &bus, &vendor, &product) != 3) {
        bus = 0;
        vendor = 0;
        product = 0;
    }
    char name[64];
    std::snprintf(
        name, sizeof name, "%04X:%04X:%04X.%04X", bus & 0xFFFF, vendor & 0xFFFF, product & 0xFFFF, instance);
    return name;
}

} // namespace

SysfsTree::SysfsTree()
    : m_nodes(std::make_shared<Nodes>())
{
    std::string pattern = (fs::temp_directory_path() / "zentio-sysfs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    fs::create_directories(SysfsRoot() / "class" / "hidraw");
    fs::create_directories(SysfsRoot() / "bus" / "usb");
    fs::create_directories(SysfsRoot() / "bus" / "hid");
    fs::create_directories(SysfsRoot() / "devices" / "virtual" / "misc" / "uhid");
    fs::create_directories(DeviceFolder());
}

SysfsTree::~SysfsTree()
{
    for (auto& [hidraw, node] : m_nodes->nodes)
        m_nodes->HangUp(hidraw);
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

fs::path SysfsTree::Node(unsigned hidraw) const
{
    return DeviceFolder() / ("hidraw" + std::to_string(hidraw));
}

std::string SysfsTree::Add(const TreeDevice& device)
{
    const unsigned instance = device.instance != 0 ? device.instance : m_nextInstance;
    m_nextInstance = std::max(m_nextInstance, instance + 1);
    const std::string nodeName = "hidraw" + std::to_string(device.hidraw);

    fs::path parent = SysfsRoot() / "devices" / "virtual" / "misc" / "uhid";
    if (device.usb) {
        const std::string port = "1-" + std::to_string(device.hidraw + 1);
        const fs::path usbDevice = SysfsRoot() / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1" / port;
        const fs::path usbInterface = usbDevice / (port + ":1.0");
        fs::create_directories(usbInterface);
        Write(usbDevice / "uevent", "MAJOR=189\nMINOR=1\nDEVNAME=bus/usb/001/002\nDEVTYPE=usb_device\n");
        Write(usbDevice / "idVendor", "16c0\n");
        Write(usbDevice / "idProduct", "05df\n");
        if (device.usb->product)
            Write(usbDevice / "product", *device.usb->product);
        if (device.usb->serial)
            Write(usbDevice / "serial", *device.usb->serial);
        Link(SysfsRoot() / "bus" / "usb", usbDevice / "subsystem");
        // An interface belongs to the usb subsystem too; only its devtype tells it apart.
        Write(usbInterface / "uevent", "DEVTYPE=usb_interface\nDRIVER=usbhid\n");
        Link(SysfsRoot() / "bus" / "usb", usbInterface / "subsystem");
        m_usbDirectories[device.hidraw] = usbDevice;
        parent = usbInterface;
    }

    const fs::path hid = parent / HidDirectoryName(device.hidId, instance);
    const fs::path hidrawDirectory = hid / "hidraw" / nodeName;
    fs::create_directories(hidrawDirectory);
    Write(hid / "uevent",
        "DRIVER=hid-generic\nHID_ID=" + device.hidId + "\nHID_NAME=" + device.hidName + "\nHID_PHYS="
            + device.hidPhys + "\nHID_UNIQ=" + device.hidUniq + "\nMODALIAS=hid:b0003g0001\n");
    Write(hid / "report_descriptor",
        std::string_view(reinterpret_cast<const char*>(device.descriptor.data()), device.descriptor.size()));
    Link(SysfsRoot() / "bus" / "hid", hid / "subsystem");
    Write(hidrawDirectory / "dev", "246:" + std::to_string(device.hidraw) + "\n");
    Write(hidrawDirectory / "uevent",
        "MAJOR=246\nMINOR=" + std::to_string(device.hidraw) + "\nDEVNAME=" + nodeName + "\n");
    Link(hid, hidrawDirectory / "device");
    Link(hidrawDirectory, SysfsRoot() / "class" / "hidraw" / nodeName);
    Write(Node(device.hidraw), "");
    m_hidDirectories[device.hidraw] = hid;
    return hid.filename().string();
}

fs::path SysfsTree::HidDirectory(unsigned hidraw) const
{
    return m_hidDirectories.at(hidraw);
}

fs::path SysfsTree::UsbDirectory(unsigned hidraw) const
{
    return m_usbDirectories.at(hidraw);
}

void SysfsTree::WriteFile(const fs::path& file, std::string_view bytes) const
{
    Write(file, bytes);
}

void SysfsTree::Unplug(unsigned hidraw)
{
    fs::remove(SysfsRoot() / "class" / "hidraw" / ("hidraw" + std::to_string(hidraw)));
    fs::remove(Node(hidraw));
    if (const auto usb = m_usbDirectories.find(hidraw); usb != m_usbDirectories.end()) {
        fs::remove_all(usb->second);
        m_usbDirectories.erase(usb);
    } else {
        fs::remove_all(m_hidDirectories.at(hidraw));
    }
    m_hidDirectories.erase(hidraw);
    m_nodes->HangUp(hidraw);
}

void SysfsTree::RefuseOpen(unsigned hidraw, int error)
{
    const std::lock_guard guard(m_nodes->lock);
    m_nodes->nodes[hidraw].refuseError = error;
}

int SysfsTree::Send(unsigned hidraw, std::span<const std::uint8_t> report)
{
    const std::lock_guard guard(m_nodes->lock);
    int delivered = 0;
    for (const int end : m_nodes->nodes[hidraw].deviceEnds) {
        if (::send(end, report.data(), report.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
            == static_cast<ssize_t>(report.size()))
            ++delivered;
    }
    return delivered;
}

int SysfsTree::OpenCount(unsigned hidraw) const
{
    const std::lock_guard guard(m_nodes->lock);
    return m_nodes->nodes[hidraw].opens;
}

NodeOpener SysfsTree::Opener() const
{
    return [nodes = m_nodes](const fs::path& node) -> Result<int> {
        const std::string call = "open " + node.string();
        const auto number = HidrawNumber(node.filename().string());
        if (!number)
            return SystemError { call, ENOENT };
        const std::lock_guard guard(nodes->lock);
        Nodes::Node& state = nodes->nodes[*number];
        if (state.refuseError != 0)
            return SystemError { call, state.refuseError };
        std::error_code error;
        if (!fs::exists(node, error))
            return SystemError { call, ENOENT };
        int ends[2] = { -1, -1 };
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) < 0)
            return SystemError::FromErrno("socketpair");
        ++state.opens;
        // The kernel forgets a closed file at once; here the device's side of
        // every open whose file has been closed goes now, so that a device
        // opened at every scan does not pile up descriptors.
        std::erase_if(state.deviceEnds, [](int end) {
            pollfd watched { end, 0, 0 };
            const bool hungUp = ::poll(&watched, 1, 0) > 0 && (watched.revents & POLLHUP) != 0;
            if (hungUp)
                ::close(end);
            return hungUp;
        });
        state.deviceEnds.push_back(ends[1]);
        return ends[0];
    };
}

std::unique_ptr<LinuxBackend> SysfsTree::MakeBackend() const
{
    return std::make_unique<LinuxBackend>(SysfsRoot(), DeviceFolder(), Opener(), UdevControl());
}

} // namespace platform::hid::hidraw::testing
