#pragma once

#include "platform/loop/main_loop.h"
#include "platform/loop/plain/plain_loop.h"
#include "reader/options.h"
#include "reader/reading_output.h"
#include "reader/text_stream.h"
#include "thermo/held_devices.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TJvHidDevice;
class TJvHidDeviceController;

namespace reader {

// The reader's device tracking, on the window's: every device the controller
// tracks is held (thermo::hidDeviceChange over a plain list), and those the
// options select are followed as series: each arrival, report and removal
// goes to every output, arrivals and removals with the status bar's texts to
// `status`. It ends the loop when its mode is done or stdout has gone.
class ReaderTracking {
public:
    ReaderTracking(const Options& options, std::vector<ReadingOutput*> outputs, TextStream& status,
        TextStream& out, platform::loop::plain::PlainEventQueue& loop, std::int32_t storedCorrection);
    ~ReaderTracking();

    ReaderTracking(const ReaderTracking&) = delete;
    ReaderTracking& operator=(const ReaderTracking&) = delete;

    // Takes the controller's events; before its first scan.
    void Bind(TJvHidDeviceController& hid);

    // The settings file's value changed; counts unless --correction overrides it.
    void SetStoredCorrection(std::int32_t correction);
    [[nodiscard]] std::int32_t Correction() const { return m_correction; }

    // Flushes the outputs: the reader ends.
    void Flush();

private:
    struct Series {
        DeviceIdentity identity;
        bool readable = false;
        // --interval: when the last line went out, and the latest report since.
        std::optional<std::chrono::steady_clock::time_point> lastLine;
        std::optional<Reading> pending;
        bool lineDue = false;
        // Timers started for this series run only while it lasts.
        platform::loop::Lifetime lifetime;
    };

    [[nodiscard]] bool Selected(TJvHidDevice& device) const;
    void StatusText(const std::string& text);
    void Rebuild();
    void Data(TJvHidDevice* device, std::uint8_t reportId, const std::uint8_t* data, std::uint16_t size);
    void Emit(Series& series, const Reading& reading);
    void EmitPending(const std::string& key);
    void FirstScanDone();
    void OnceTimedOut();
    // Ends the loop when stdout has gone.
    void CheckOut();

    Options m_options;
    std::vector<ReadingOutput*> m_outputs;
    TextStream& m_status;
    TextStream& m_out;
    platform::loop::plain::PlainEventQueue& m_loop;
    TJvHidDeviceController* m_hid = nullptr;
    thermo::HeldDeviceList m_held;
    // The rebuild's working reference; holds no device afterwards.
    TJvHidDevice* m_dev = nullptr;
    std::int32_t m_correction;
    // By the controller's identity of the device.
    std::map<std::string, std::unique_ptr<Series>> m_series;
    std::map<const TJvHidDevice*, Series*> m_byDevice;
    bool m_firstScanDone = false;
    // --once: the devices present at the start that have not reported yet,
    // with the name they are told by; one that went meanwhile stays here.
    std::map<std::string, std::string> m_awaited;
    platform::loop::Lifetime m_lifetime;
};

// What the reader's outputs know of a held device.
[[nodiscard]] DeviceIdentity IdentityOf(
    TJvHidDevice& device, const std::map<std::string, std::string>& labels);

} // namespace reader
