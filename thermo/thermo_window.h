#pragma once

#include <cstdint>
#include <string>

class TJvHidDevice;

namespace thermo {

// The window operations that device tracking and the reading display use. Texts are UTF-8.
class ThermoWindow {
public:
    // The title bar shows the text.
    virtual void SetTitle(const std::string& text) = 0;
    // The reading shows the text in its current font.
    virtual void SetReading(const std::string& text) = 0;
    // The connection panel of the status bar shows the text; the same text again changes nothing.
    virtual void SetConnectionText(const std::string& text) = 0;
    // The correction field's text by the integer text rule, 0 when refused.
    [[nodiscard]] virtual std::int32_t CorrectionValue() const = 0;

    // The hidden list of held devices: entries of a text and an attached device.
    [[nodiscard]] virtual int EntryCount() const = 0;
    [[nodiscard]] virtual TJvHidDevice* DeviceOfEntry(int index) const = 0;
    virtual void ClearEntries() = 0;
    virtual int AppendEntry(const std::string& text) = 0;
    virtual void AttachDevice(int index, TJvHidDevice* device) = 0;

protected:
    ~ThermoWindow() = default;
};

} // namespace thermo
