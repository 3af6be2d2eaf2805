#include "platform/hid/linux/uhid/uhid_device.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>
#include <utility>

namespace platform::hid::uhid {

namespace {

// Copies `text` into a fixed NUL-terminated field of `fieldSize` bytes, cut to fit.
// The event is packed, so the field comes as a plain pointer.
void CopyText(void* field, std::size_t fieldSize, const std::string& text)
{
    const std::size_t length = std::min(text.size(), fieldSize - 1);
    std::memcpy(field, text.data(), length);
    static_cast<char*>(field)[length] = '\0';
}

Status WriteEvent(int descriptor, const uhid_event& event, const char* what)
{
    for (;;) {
        const ssize_t written = ::write(descriptor, &event, sizeof event);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return SystemError::FromErrno(std::string("write ") + what);
        if (static_cast<std::size_t>(written) != sizeof event)
            return SystemError { std::string("write ") + what, EIO };
        return {};
    }
}

} // namespace

Result<UhidDevice> UhidDevice::Create(
    const UhidDescription& description, const std::filesystem::path& uhidNode)
{
    uhid_event event {};
    if (description.reportDescriptor.size() > sizeof event.u.create2.rd_data)
        return SystemError { "UHID_CREATE2 report descriptor", EMSGSIZE };

    const int descriptor = ::open(uhidNode.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return SystemError::FromErrno("open " + uhidNode.string());
    UhidDevice device(descriptor);

    event.type = UHID_CREATE2;
    CopyText(event.u.create2.name, sizeof event.u.create2.name, description.name);
    CopyText(event.u.create2.phys, sizeof event.u.create2.phys, description.phys);
    CopyText(event.u.create2.uniq, sizeof event.u.create2.uniq, description.uniq);
    event.u.create2.bus = description.bus;
    event.u.create2.vendor = description.vendor;
    event.u.create2.product = description.product;
    event.u.create2.version = description.version;
    event.u.create2.rd_size = static_cast<std::uint16_t>(description.reportDescriptor.size());
    std::ranges::copy(description.reportDescriptor, event.u.create2.rd_data);
    if (Status created = WriteEvent(descriptor, event, "UHID_CREATE2"); !created)
        return created.Error();
    return device;
}

UhidDevice::UhidDevice(UhidDevice&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

UhidDevice& UhidDevice::operator=(UhidDevice&& other) noexcept
{
    std::swap(m_descriptor, other.m_descriptor);
    return *this;
}

UhidDevice::~UhidDevice()
{
    // Closing the file destroys the device too; Destroy() says whether that worked.
    [[maybe_unused]] const Status destroyed = Destroy();
}

Status UhidDevice::SendInput(std::span<const std::uint8_t> report)
{
    uhid_event event {};
    if (report.size() > sizeof event.u.input2.data)
        return SystemError { "UHID_INPUT2", EMSGSIZE };
    event.type = UHID_INPUT2;
    event.u.input2.size = static_cast<std::uint16_t>(report.size());
    std::ranges::copy(report, event.u.input2.data);
    return WriteEvent(m_descriptor, event, "UHID_INPUT2");
}

Status UhidDevice::AnswerPendingEvents()
{
    for (;;) {
        uhid_event event {};
        const ssize_t count = ::read(m_descriptor, &event, sizeof event);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return {};
        if (count < 0)
            return SystemError::FromErrno("read /dev/uhid");
        if (count == 0)
            return {};
        uhid_event answer {};
        if (event.type == UHID_GET_REPORT) {
            answer.type = UHID_GET_REPORT_REPLY;
            answer.u.get_report_reply.id = event.u.get_report.id;
            answer.u.get_report_reply.err = EIO;
        } else if (event.type == UHID_SET_REPORT) {
            answer.type = UHID_SET_REPORT_REPLY;
            answer.u.set_report_reply.id = event.u.set_report.id;
            answer.u.set_report_reply.err = EIO;
        } else {
            continue;
        }
        if (Status answered = WriteEvent(m_descriptor, answer, "UHID report reply"); !answered)
            return answered;
    }
}

Status UhidDevice::Destroy()
{
    if (m_descriptor < 0)
        return {};
    uhid_event event {};
    event.type = UHID_DESTROY;
    Status destroyed = WriteEvent(m_descriptor, event, "UHID_DESTROY");
    ::close(std::exchange(m_descriptor, -1));
    return destroyed;
}

} // namespace platform::hid::uhid
