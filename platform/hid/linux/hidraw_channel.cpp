#include "platform/hid/linux/hidraw_channel.h"

#include "platform/hid/device_text.h"
#include "platform/hid/linux/sysfs_text.h"
#include "platform/hid/linux/usb_language_string.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::hid::hidraw {

HidrawChannel::HidrawChannel(linux_system::FileDescriptor node, linux_system::EventFd wake,
    bool numberedReports, SysfsDevice sysfs, std::optional<std::filesystem::path> usbfsNode)
    : m_node(std::move(node))
    , m_wake(std::move(wake))
    , m_numberedReports(numberedReports)
    , m_sysfs(std::move(sysfs))
    , m_usbfsNode(std::move(usbfsNode))
{
}

namespace {

// Room for any name or uniq the kernel keeps (128 and 64 bytes with their NUL).
constexpr std::size_t kNodeStringBytes = 256;

// Returns the bytes that HIDIOCGRAWNAME or HIDIOCGRAWUNIQ gives for the node:
// the kernel's text with its NUL, or the buffer's size of it without.
Result<std::string> ReadNodeString(int node, unsigned long request, const char* call)
{
    std::array<char, kNodeStringBytes> buffer {};
    for (;;) {
        const int count = ::ioctl(node, request, buffer.data());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return SystemError::FromErrno(call);
        return std::string(buffer.data(), std::min(static_cast<std::size_t>(count), buffer.size()));
    }
}

} // namespace

std::optional<std::string> HidrawChannel::ProductString()
{
    return Text(NodeString::Name);
}

std::optional<std::string> HidrawChannel::SerialNumberString()
{
    std::optional<std::string> serial = Text(NodeString::Uniq);
    if (!serial || serial->empty() || !m_usbfsNode)
        return serial;
    return SerialAgainstLanguageString(std::move(*serial), ReadLanguageString(*m_usbfsNode));
}

std::optional<std::string> HidrawChannel::IndexedString(int index)
{
    if (index != 0 || !m_usbfsNode)
        return std::nullopt;
    const std::optional<std::u16string> languages = ReadLanguageString(*m_usbfsNode);
    return languages ? std::optional(Utf8Text(*languages)) : std::nullopt;
}

std::optional<std::string> HidrawChannel::Text(NodeString which) const
{
    const auto fromSysfs
        = [&] { return which == NodeString::Name ? m_sysfs.ProductString() : m_sysfs.SerialNumberString(); };
    if (m_sysfs.HasUsbParent() || !m_node.Valid())
        return fromSysfs();
    const Result<std::string> bytes = which == NodeString::Name
        ? ReadNodeString(m_node.Get(), HIDIOCGRAWNAME(kNodeStringBytes), "ioctl HIDIOCGRAWNAME")
        : ReadNodeString(m_node.Get(), HIDIOCGRAWUNIQ(kNodeStringBytes), "ioctl HIDIOCGRAWUNIQ");
    if (bytes)
        return DeviceStringText(bytes.Value());
    // NOTE: kernels before 5.8 answer HIDIOCGRAWUNIQ with ENOTTY; so does a node
    // that is no hidraw node. The uevent file then tells what it can. Any other
    // error is a device that has gone.
    if (bytes.Error().code == ENOTTY || bytes.Error().code == EINVAL)
        return fromSysfs();
    return std::nullopt;
}

void HidrawChannel::Wake()
{
    m_wakeRaised.store(true);
    // The counter cannot overflow from ones, and a full counter still wakes: the outcome needs no check.
    [[maybe_unused]] const Status signalled = m_wake.Signal();
}

bool HidrawChannel::AwaitReadable()
{
    if (!m_node.Valid())
        return true;
    for (;;) {
        pollfd watched[] = { { m_wake.Descriptor(), POLLIN, 0 }, { m_node.Get(), POLLIN, 0 } };
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return true; // the read that follows meets the failure
        }
        if (watched[0].revents != 0) {
            m_wakeRaised.store(false);
            m_wake.Drain();
            return false;
        }
        if (watched[1].revents != 0)
            return true;
    }
}

ReadResult HidrawChannel::ReadReport(std::span<std::uint8_t> buffer)
{
    if (!m_node.Valid())
        return { ReadOutcome::Failed, 0, EBADF };

    // Without report IDs the kernel gives the data bytes alone; the 0 in front
    // makes the first byte the report ID on every device.
    const std::size_t prefix = m_numberedReports ? 0 : 1;
    // NOTE: a read of no bytes returns at once and takes nothing from the
    // queue, so the node would stay readable and the loop below would spin.
    if (buffer.size() <= prefix)
        return { ReadOutcome::Failed, 0, EINVAL };
    if (prefix != 0)
        buffer[0] = 0;

    // The node does not block: a report that is there already (the reader
    // mostly comes back once AwaitReadable has seen one) is read without a
    // poll first, unless a wake, which outranks it, has come. Only a read that
    // finds nothing waits for the node or a wake.
    bool awaitFirst = m_wakeRaised.load();
    for (;;) {
        bool hungUp = false;
        if (awaitFirst) {
            pollfd watched[] = { { m_wake.Descriptor(), POLLIN, 0 }, { m_node.Get(), POLLIN, 0 } };
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return { ReadOutcome::Failed, 0, errno };
            }
            if (watched[0].revents != 0) {
                m_wakeRaised.store(false);
                m_wake.Drain();
                return { ReadOutcome::Woken, 0, 0 };
            }
            const short node = watched[1].revents;
            if (node == 0)
                continue;
            if ((node & POLLNVAL) != 0)
                return { ReadOutcome::Gone, 0, EBADF };
            // Reports still queued come before the hang-up: read before looking at POLLHUP.
            hungUp = (node & (POLLHUP | POLLERR)) != 0;
        }
        const ssize_t count = ::read(m_node.Get(), buffer.data() + prefix, buffer.size() - prefix);
        if (count > 0)
            return { ReadOutcome::Report, static_cast<std::size_t>(count) + prefix, 0 };
        if (count == 0) {
            if (hungUp)
                return { ReadOutcome::Gone, 0, 0 };
            awaitFirst = true;
            continue; // an empty read delivers no report
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EBADF)
            return { ReadOutcome::Gone, 0, EBADF };
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (hungUp)
                return { ReadOutcome::Gone, 0, 0 };
            awaitFirst = true;
            continue;
        }
        if (error == EIO || error == ENODEV || error == ENXIO)
            return { ReadOutcome::Gone, 0, error };
        return { ReadOutcome::Failed, 0, error };
    }
}

} // namespace platform::hid::hidraw
