/*
 * Reads input reports from one open HID device, and gets its texts and sets its input buffer count
 * through the same handle. Create makes two events beside the device handle, and ReadReport waits
 * on both: one says the read is over, the other that Wake was called. A read leaves ReadReport
 * only once the system has finished with it, whichever event came first. The read event and the
 * spare report buffer belong to the channel, so one ReadReport may run at a time, while Wake is
 * meant to come from another thread.
 */
#include "platform/hid/windows/hid_channel.h"

#include "platform/hid/device_text.h"
#include "platform/text/windows/wide_text.h"

#include <algorithm>
#include <array>

namespace platform::hid::windows {

namespace {

int LastError()
{
    return static_cast<int>(::GetLastError());
}

ReadResult FailedRead(DWORD error)
{
    // An abort that Wake caused does not get here: ReadReport returns Woken for it without asking
    // for the error.
    const bool gone = error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_ACCESS_DENIED
        || error == ERROR_OPERATION_ABORTED;
    return { gone ? ReadOutcome::Gone : ReadOutcome::Failed, 0, static_cast<int>(error) };
}

// One of the HidD_Get...String calls: fills `buffer` with at most `bytes` bytes.
template <class StringCall> std::optional<std::string> ReadDeviceText(StringCall call)
{
    // Zeroed, so that a text that fills the buffer has no NUL and one that
    // does not ends at the first.
    std::array<wchar_t, kDeviceTextLimit> buffer {};
    if (!call(buffer.data(), static_cast<ULONG>(sizeof buffer)))
        return std::nullopt;
    // The view covers the whole array, so when there is no NUL, find gives npos and substr keeps
    // all kDeviceTextLimit units.
    const std::wstring_view text(buffer.data(), buffer.size());
    return platform::text::Utf8FromWide(text.substr(0, text.find(L'\0')));
}

} // namespace

Result<std::unique_ptr<HidChannel>> HidChannel::Create(
    UniqueHandle device, Access granted, std::uint16_t inputReportLength)
{
    // Manual reset for the read, as overlapped I/O wants; automatic reset for
    // the wake, so that the read it ends takes it.
    UniqueHandle readDone(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!readDone.Valid())
        return SystemError { "CreateEventW", LastError() };
    UniqueHandle wake(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!wake.Valid())
        return SystemError { "CreateEventW", LastError() };
    return std::unique_ptr<HidChannel>(
        new HidChannel(std::move(device), std::move(readDone), std::move(wake), granted, inputReportLength));
}

HidChannel::HidChannel(UniqueHandle device, UniqueHandle readDone, UniqueHandle wake, Access granted,
    std::uint16_t inputReportLength)
    : m_device(std::move(device))
    , m_readDone(std::move(readDone))
    , m_wake(std::move(wake))
    , m_granted(granted)
    , m_wholeReport(inputReportLength)
{
}

ReadResult HidChannel::ReadReport(std::span<std::uint8_t> buffer)
{
    if (m_granted != Access::ReadWrite)
        return { ReadOutcome::Failed, 0, ERROR_INVALID_HANDLE };
    // With 9-byte reports, a 64-byte buffer is read into directly, while a 4-byte one sends the
    // read to m_wholeReport.
    const std::span<std::uint8_t> target = buffer.size() >= m_wholeReport.size() ? buffer : m_wholeReport;
    if (target.empty())
        return { ReadOutcome::Failed, 0, ERROR_INVALID_USER_BUFFER };

    // The system writes to this stack structure until the read ends, so no path may return while
    // the read is pending.
    OVERLAPPED read {};
    read.hEvent = m_readDone.Get();
    DWORD size = 0;
    // A read that completes at once also sets the event, so both cases go on to the same wait.
    // ReadFile resets the event when it starts, which clears what the previous read left.
    if (::ReadFile(m_device.Get(), target.data(), static_cast<DWORD>(target.size()), nullptr, &read) == FALSE
        && ::GetLastError() != ERROR_IO_PENDING)
        return FailedRead(::GetLastError());

    const std::array<HANDLE, 2> events { m_wake.Get(), m_readDone.Get() };
    // The wake comes first: when both are set the read is still ended as woken.
    const DWORD signalled
        = ::WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, INFINITE);
    if (signalled != WAIT_OBJECT_0 + 1) {
        // Taken before the cancel below, which can overwrite the thread's last error.
        const int waitError = signalled == WAIT_FAILED ? LastError() : 0;
        // The read must be over before the buffer is given back: cancel it and
        // wait for its end, whatever that is.
        ::CancelIoEx(m_device.Get(), &read);
        ::GetOverlappedResult(m_device.Get(), &read, &size, TRUE);
        if (signalled == WAIT_OBJECT_0)
            return { ReadOutcome::Woken, 0, 0 };
        return { ReadOutcome::Failed, 0, waitError };
    }
    if (::GetOverlappedResult(m_device.Get(), &read, &size, FALSE) == FALSE)
        return FailedRead(::GetLastError());

    if (target.data() != buffer.data()) {
        // A 9-byte report for a 4-byte buffer gives size 4, and the other 5 bytes are dropped.
        size = std::min(size, static_cast<DWORD>(buffer.size()));
        std::copy_n(target.begin(), size, buffer.begin());
    }
    return { ReadOutcome::Report, size, 0 };
}

// With no read waiting, the event stays set and ends the next one at once. Two calls before that
// read still end only one.
void HidChannel::Wake()
{
    ::SetEvent(m_wake.Get());
}

std::optional<std::string> HidChannel::ProductString()
{
    return ReadDeviceText(
        [&](wchar_t* buffer, ULONG bytes) { return ::HidD_GetProductString(m_device.Get(), buffer, bytes); });
}

std::optional<std::string> HidChannel::SerialNumberString()
{
    return ReadDeviceText([&](wchar_t* buffer, ULONG bytes) {
        return ::HidD_GetSerialNumberString(m_device.Get(), buffer, bytes);
    });
}

std::optional<std::string> HidChannel::IndexedString(int index)
{
    // As a ULONG, -1 would turn into 4294967295.
    if (index < 0)
        return std::nullopt;
    return ReadDeviceText([&](wchar_t* buffer, ULONG bytes) {
        return ::HidD_GetIndexedString(m_device.Get(), static_cast<ULONG>(index), buffer, bytes);
    });
}

Status HidChannel::SetInputBufferCount(int count)
{
    if (count < 0)
        return SystemError { "HidD_SetNumInputBuffers", ERROR_INVALID_PARAMETER };
    if (::HidD_SetNumInputBuffers(m_device.Get(), static_cast<ULONG>(count)) == FALSE)
        return SystemError { "HidD_SetNumInputBuffers", LastError() };
    ULONG granted = 0;
    if (::HidD_GetNumInputBuffers(m_device.Get(), &granted) == FALSE)
        return SystemError { "HidD_GetNumInputBuffers", LastError() };
    // Success means the count read back is the one asked for: asking for 128 and reading back 64
    // is an error.
    if (granted != static_cast<ULONG>(count))
        return SystemError { "HidD_SetNumInputBuffers", ERROR_INVALID_PARAMETER };
    return {};
}

} // namespace platform::hid::windows
