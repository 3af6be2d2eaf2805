#pragma once

#include "thermo/device_tracking.h"
#include "thermo/held_devices.h"
#include "thermo/reading_sink.h"

#include <string>
#include <utility>
#include <vector>

namespace thermo_tests {

// The window's side of device tracking and the report display, keeping what
// it is told: the texts as the window would show them, every connection text
// set in order, and the held devices as entries of a list.
class RecordingWindow final : public thermo::ReadingSink, public thermo::HeldDevices {
public:
    RecordingWindow() = default;
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;
    // The devices still attached go with the window, as they go with the program's.
    ~RecordingWindow()
    {
        for (const auto& entry : entries)
            delete entry.second;
    }

    void SetTitle(const std::string& text) override { title = text; }
    void SetReading(const std::string& text) override { reading = text; }
    void SetConnectionText(const std::string& text) override
    {
        connection = text;
        connectionTexts.push_back(text);
    }

    [[nodiscard]] int EntryCount() const override { return static_cast<int>(entries.size()); }
    [[nodiscard]] TJvHidDevice* DeviceOfEntry(int index) const override { return entries.at(index).second; }
    void ClearEntries() override { entries.clear(); }
    int AppendEntry(const std::string& text) override
    {
        entries.emplace_back(text, nullptr);
        return EntryCount() - 1;
    }
    void AttachDevice(int index, TJvHidDevice* device) override { entries.at(index).second = device; }

    [[nodiscard]] std::vector<std::string> EntryTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& entry : entries)
            texts.push_back(entry.first);
        return texts;
    }

    std::string title = " Zentio. USB термометр";
    std::string reading = "0 °C";
    std::string connection = thermo::kNoDeviceText;
    std::vector<std::string> connectionTexts;
    std::int32_t correction = 0;
    std::vector<std::pair<std::string, TJvHidDevice*>> entries;
};

} // namespace thermo_tests
