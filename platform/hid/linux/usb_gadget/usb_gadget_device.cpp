#include "platform/hid/linux/usb_gadget/usb_gadget_device.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform::hid::usb_gadget {

namespace fs = std::filesystem;

namespace {

// English (United States): the one language of the gadget's strings.
const char* const kLanguageFolder = "strings/0x409";
const char* const kFunction = "functions/hid.usb0";
const char* const kConfiguration = "configs/c.1";

Status WriteFile(const fs::path& file, const std::string& bytes)
{
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return SystemError::FromErrno("open " + file.string());
    // configfs takes an attribute in one write.
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    const int error = errno;
    ::close(descriptor);
    if (written < 0)
        return SystemError { "write " + file.string(), error };
    if (static_cast<std::size_t>(written) != bytes.size())
        return SystemError { "write " + file.string(), EIO };
    return {};
}

Status MakeFolder(const fs::path& folder)
{
    std::error_code error;
    if (!fs::create_directory(folder, error) && error)
        return SystemError { "mkdir " + folder.string(), error.value() };
    return {};
}

std::string Hex(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", value);
    return text;
}

std::string ReadLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The kernel's name of a character device ("hidg0") from its "major:minor"; empty when unknown.
std::string CharacterDeviceName(const std::string& number)
{
    if (number.empty())
        return {};
    std::ifstream uevent(fs::path("/sys/dev/char") / number / "uevent");
    for (std::string line; std::getline(uevent, line);) {
        if (line.starts_with("DEVNAME="))
            return line.substr(8);
    }
    return {};
}

// The UDCs, in name order.
std::vector<std::string> Udcs()
{
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry("/sys/class/udc", error), end; !error && entry != end;
         entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

bool UsbGadgetsAvailable(const fs::path& configfs)
{
    std::error_code error;
    return fs::is_directory(configfs / "usb_gadget", error) && !Udcs().empty();
}

Result<UsbGadgetDevice> UsbGadgetDevice::Create(
    const UsbGadgetDescription& description, const fs::path& configfs)
{
    static std::atomic<unsigned> counter { 0 };
    const fs::path folder = configfs / "usb_gadget"
        / ("zentio-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    if (Status made = MakeFolder(folder); !made.Ok())
        return made.Error();
    UsbGadgetDevice gadget(folder);

    const auto write
        = [&](const fs::path& file, const std::string& bytes) { return WriteFile(folder / file, bytes); };
    for (const auto& [file, value] : { std::pair { "idVendor", Hex(description.vendor) },
             std::pair { "idProduct", Hex(description.product) },
             std::pair { "bcdDevice", Hex(description.version) }, std::pair { "bcdUSB", Hex(0x0200) } }) {
        if (Status written = write(file, value); !written.Ok())
            return written.Error();
    }
    if (Status made = MakeFolder(folder / kLanguageFolder); !made.Ok())
        return made.Error();
    for (const auto& [file, value] : { std::pair { "manufacturer", description.manufacturer },
             std::pair { "product", description.productString },
             std::pair { "serialnumber", description.serialNumber } }) {
        if (value.empty())
            continue;
        if (Status written = write(fs::path(kLanguageFolder) / file, value); !written.Ok())
            return written.Error();
    }

    if (Status made = MakeFolder(folder / kFunction); !made.Ok())
        return made.Error();
    const std::string descriptor(description.reportDescriptor.begin(), description.reportDescriptor.end());
    for (const auto& [file, value] :
        { std::pair { "protocol", std::string("0") }, std::pair { "subclass", std::string("0") },
            std::pair { "report_length", std::to_string(description.reportLength) },
            std::pair { "report_desc", descriptor } }) {
        if (Status written = write(fs::path(kFunction) / file, value); !written.Ok())
            return written.Error();
    }
    if (Status made = MakeFolder(folder / kConfiguration); !made.Ok())
        return made.Error();
    if (Status written = write(fs::path(kConfiguration) / "MaxPower", "100"); !written.Ok())
        return written.Error();
    std::error_code error;
    fs::create_directory_symlink(folder / kFunction, folder / kConfiguration / "hid.usb0", error);
    if (error)
        return SystemError { "symlink " + (folder / kConfiguration / "hid.usb0").string(), error.value() };

    // A UDC that serves another gadget refuses with EBUSY: take the next one.
    Status bound = SystemError { "no UDC in /sys/class/udc", ENODEV };
    for (const std::string& udc : Udcs()) {
        bound = write("UDC", udc);
        if (bound.Ok())
            break;
    }
    if (!bound.Ok())
        return bound.Error();
    gadget.m_bound = true;
    return gadget;
}

UsbGadgetDevice::UsbGadgetDevice(UsbGadgetDevice&& other) noexcept
    : m_folder(std::exchange(other.m_folder, {}))
    , m_hidg(std::exchange(other.m_hidg, -1))
    , m_bound(std::exchange(other.m_bound, false))
{
}

UsbGadgetDevice& UsbGadgetDevice::operator=(UsbGadgetDevice&& other) noexcept
{
    if (this != &other) {
        RemoveTree();
        m_folder = std::exchange(other.m_folder, {});
        m_hidg = std::exchange(other.m_hidg, -1);
        m_bound = std::exchange(other.m_bound, false);
    }
    return *this;
}

UsbGadgetDevice::~UsbGadgetDevice()
{
    RemoveTree();
}

Status UsbGadgetDevice::SendInput(std::span<const std::uint8_t> report, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The function's character device comes with the binding; devtmpfs names
    // it after the kernel's device (hidgN), which its major:minor finds.
    while (m_hidg < 0) {
        const std::string name = CharacterDeviceName(ReadLine(m_folder / kFunction / "dev"));
        int error = ENOENT;
        if (!name.empty()) {
            m_hidg = ::open(("/dev/" + name).c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
            error = errno;
        }
        if (m_hidg >= 0)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            return SystemError { "open the hidg node of " + m_folder.string(), error };
        // The node is made by devtmpfs from a kernel worker; nothing announces it to this process.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (;;) {
        const ssize_t written = ::write(m_hidg, report.data(), report.size());
        if (written == static_cast<ssize_t>(report.size()))
            return {};
        if (written >= 0)
            return SystemError { "write hidg", EIO };
        if (errno != EAGAIN && errno != EINTR)
            return SystemError::FromErrno("write hidg");
        // The previous report is still queued: wait until the host has taken it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return SystemError { "write hidg", ETIMEDOUT };
        pollfd writable { m_hidg, POLLOUT, 0 };
        ::poll(&writable, 1, static_cast<int>(left.count()));
    }
}

Status UsbGadgetDevice::Unplug()
{
    if (!m_bound)
        return {};
    if (m_hidg >= 0) {
        ::close(m_hidg);
        m_hidg = -1;
    }
    m_bound = false;
    return WriteFile(m_folder / "UDC", "\n");
}

void UsbGadgetDevice::RemoveTree()
{
    if (m_folder.empty())
        return;
    (void)Unplug();
    // configfs removes a tree from the leaves up, and only through unlink and rmdir.
    for (const fs::path& entry : { m_folder / kConfiguration / "hid.usb0", m_folder / kConfiguration,
             m_folder / kFunction, m_folder / kLanguageFolder, m_folder })
        ::remove(entry.c_str());
    m_folder.clear();
}

} // namespace platform::hid::usb_gadget
