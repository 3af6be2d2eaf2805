#pragma once

#include "platform/hid/backend.h"

#include <memory>

namespace platform::hid::windows {

class DeviceChangeWindow;

// HID devices of a Windows system: found through the HID device interface
// class with SetupDi, described and read through hid.dll, followed through the
// system's device-change broadcast.
class WindowsBackend final : public Backend {
public:
    WindowsBackend();
    ~WindowsBackend() override;

    WindowsBackend(const WindowsBackend&) = delete;
    WindowsBackend& operator=(const WindowsBackend&) = delete;

    // hid.dll and setupapi.dll are part of every Windows.
    [[nodiscard]] bool Available() override { return true; }
    // HidD_GetIndexedString reads any of a device's strings, string 0 (a USB
    // device's language codes) among them; under Wine string 0 cannot be read.
    [[nodiscard]] bool ReadsIndexedStrings() const override { return true; }
    // Makes a hidden top-level window on the calling thread, which must then
    // dispatch messages: `changed` is called from there.
    Status StartChangeNotifications(std::function<void()> changed) override;
    // Every present HID interface that opens for a description (no access
    // rights needed), in SetupDi's order. The identity is the device instance
    // ID in upper case (the system compares them ignoring case), the location
    // the interface path. The device numbers its reports when the caps of any
    // of its input, output or feature items carry a report ID other than 0.
    std::vector<FoundDevice> Enumerate() override;
    Result<std::unique_ptr<DeviceChannel>> Open(const FoundDevice& device, Access access) override;

private:
    std::unique_ptr<DeviceChangeWindow> m_changeWindow;
};

} // namespace platform::hid::windows
