#pragma once

#include "platform/hid/backend.h"
#include "platform/hid/windows/unique_handle.h"

#include <cstdint>
#include <vector>

namespace platform::hid::windows {

// One open HID device handle. Its reader makes one overlapped ReadFile per
// report and waits for it and for the wake event at once.
class HidChannel final : public DeviceChannel {
public:
    // `device` was opened with FILE_FLAG_OVERLAPPED; `granted` is the access it
    // was opened with. `inputReportLength`: the device's longest input report,
    // the report-ID byte included (ReadFile gives whole reports only).
    static Result<std::unique_ptr<HidChannel>> Create(
        UniqueHandle device, Access granted, std::uint16_t inputReportLength);

    [[nodiscard]] Access Granted() const override { return m_granted; }
    // The system puts the report ID first itself, a 0 where the device does not
    // number its reports. Returns Gone for ERROR_DEVICE_NOT_CONNECTED,
    // ERROR_ACCESS_DENIED (what Wine gives for a device that has gone) and
    // ERROR_OPERATION_ABORTED that no wake asked for.
    ReadResult ReadReport(std::span<std::uint8_t> buffer) override;
    // One wake ends one read: the wake event resets when a read takes it.
    void Wake() override;
    std::optional<std::string> ProductString() override;
    std::optional<std::string> SerialNumberString() override;
    std::optional<std::string> IndexedString(int index) override;
    // HidD_SetNumInputBuffers, checked with HidD_GetNumInputBuffers.
    Status SetInputBufferCount(int count) override;

private:
    HidChannel(UniqueHandle device, UniqueHandle readDone, UniqueHandle wake, Access granted,
        std::uint16_t inputReportLength);

    UniqueHandle m_device;
    UniqueHandle m_readDone;
    UniqueHandle m_wake;
    Access m_granted;
    // Where a report goes when the caller's buffer is shorter than the longest
    // report: ReadFile refuses such a buffer, and the report is cut from here.
    std::vector<std::uint8_t> m_wholeReport;
};

} // namespace platform::hid::windows
