#pragma once

#include "reader/reading_output.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace reader {

// What the exporters publish of one device: who it is, how many reports it
// has given and the latest of them.
struct DeviceSeries {
    DeviceIdentity identity;
    std::uint64_t reports = 0;
    std::optional<Reading> latest;
};

// The state every exposition is made from, changed as the reader's events come.
class MetricsSnapshot {
public:
    void DeviceArrived(const DeviceIdentity& device);
    void DeviceRemoved(const DeviceIdentity& device);
    void Report(const DeviceIdentity& device, const Reading& reading);
    void CorrectionChanged(std::int32_t correction);

    // Keyed by DeviceIdentity::device, so the exposition's order is stable.
    [[nodiscard]] const std::map<std::string, DeviceSeries>& Devices() const { return m_devices; }
    // Empty until the reader has told one (by a report or a change).
    [[nodiscard]] std::optional<std::int32_t> Correction() const { return m_correction; }

private:
    std::map<std::string, DeviceSeries> m_devices;
    std::optional<std::int32_t> m_correction;
};

// The Prometheus text exposition format 0.0.4 of a snapshot: HELP and TYPE for
// every family, the per-device families labelled by device, node, vendor_id,
// product_id, product, serial (and label when the device has one), without
// sample timestamps. A device that has not reported yet has only its report
// counter (at 0).
[[nodiscard]] std::string FormatExposition(const MetricsSnapshot& snapshot);

// A label value as the format writes it between the quotes: valid UTF-8 (each
// byte that starts no well-formed sequence becomes U+FFFD), with backslash,
// double quote and line feed escaped.
[[nodiscard]] std::string EscapeLabelValue(std::string_view value);

// The media type of the exposition, for the HTTP response.
inline constexpr std::string_view kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

} // namespace reader
