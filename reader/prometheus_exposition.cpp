#include "reader/prometheus_exposition.h"

#include "platform/text/utf8.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

namespace reader {

void MetricsSnapshot::DeviceArrived(const DeviceIdentity& device)
{
    auto& series = m_devices[device.device];
    series.identity = device;
}

void MetricsSnapshot::DeviceRemoved(const DeviceIdentity& device)
{
    m_devices.erase(device.device);
}

void MetricsSnapshot::Report(const DeviceIdentity& device, const Reading& reading)
{
    auto& series = m_devices[device.device];
    // NOTE: the identity is copied only when a series starts: a report costs a lookup, not a copy of the
    // texts.
    if (series.identity.device.empty())
        series.identity = device;
    ++series.reports;
    series.latest = reading;
    m_correction = reading.correction;
}

void MetricsSnapshot::CorrectionChanged(std::int32_t correction)
{
    m_correction = correction;
}

std::string EscapeLabelValue(std::string_view value)
{
    std::string escaped;
    escaped.reserve(value.size());
    while (!value.empty()) {
        const auto sequence = platform::text::DecodeUtf8Front(value);
        if (!sequence.wellFormed) {
            platform::text::AppendUtf8(escaped, platform::text::kReplacementCharacter);
        } else if (sequence.codePoint == U'\\') {
            escaped += "\\\\";
        } else if (sequence.codePoint == U'"') {
            escaped += "\\\"";
        } else if (sequence.codePoint == U'\n') {
            escaped += "\\n";
        } else {
            escaped.append(value.substr(0, sequence.length));
        }
        value.remove_prefix(sequence.length);
    }
    return escaped;
}

namespace {

struct Family {
    std::string_view name;
    std::string_view type;
    std::string_view help;
};

constexpr Family kTemperature { "zentio_thermo_temperature_celsius", "gauge",
    "Latest reading of the thermometer in degrees Celsius, correction included." };
constexpr Family kKelvins { "zentio_thermo_kelvins", "gauge",
    "Latest raw value of the thermometer's report in kelvins." };
constexpr Family kReports { "zentio_thermo_reports_total", "counter",
    "Input reports read from the thermometer since it arrived." };
constexpr Family kLastReport { "zentio_thermo_last_report_timestamp_seconds", "gauge",
    "When the latest report was read, in seconds since the Unix epoch." };
constexpr Family kCorrection { "zentio_thermo_correction_celsius", "gauge",
    "Correction in degrees Celsius added to every reading." };

void AppendHeader(std::string& out, const Family& family)
{
    out += "# HELP ";
    out += family.name;
    out += ' ';
    out += family.help;
    out += "\n# TYPE ";
    out += family.name;
    out += ' ';
    out += family.type;
    out += '\n';
}

std::string HexWord(std::uint16_t value)
{
    std::array<char, 5> text {};
    std::snprintf(text.data(), text.size(), "%04x", static_cast<unsigned>(value));
    return text.data();
}

void AppendLabel(std::string& out, std::string_view name, std::string_view value, bool first = false)
{
    if (!first)
        out += ',';
    out += name;
    out += "=\"";
    out += EscapeLabelValue(value);
    out += '"';
}

// "{device=...,...}" for one device, made once per exposition.
std::string LabelSet(const DeviceIdentity& identity)
{
    std::string labels = "{";
    AppendLabel(labels, "device", identity.device, true);
    AppendLabel(labels, "node", identity.node);
    AppendLabel(labels, "vendor_id", HexWord(identity.vendorId));
    AppendLabel(labels, "product_id", HexWord(identity.productId));
    AppendLabel(labels, "product", identity.product);
    AppendLabel(labels, "serial", identity.serial);
    if (!identity.label.empty())
        AppendLabel(labels, "label", identity.label);
    labels += '}';
    return labels;
}

void AppendSample(std::string& out, std::string_view name, const std::string& labels, std::string_view value)
{
    out += name;
    out += labels;
    out += ' ';
    out += value;
    out += '\n';
}

std::string SecondsText(std::chrono::system_clock::time_point time)
{
    const auto milliseconds
        = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::array<char, 32> text {};
    // Milliseconds as a double: exact to the last digit for dates of the next 200 000 years.
    std::snprintf(text.data(), text.size(), "%.3f", static_cast<double>(milliseconds) / 1000.0);
    return text.data();
}

} // namespace

std::string FormatExposition(const MetricsSnapshot& snapshot)
{
    std::string out;
    const auto& devices = snapshot.Devices();
    out.reserve(1024 + devices.size() * 1024);

    std::vector<std::string> labelSets;
    labelSets.reserve(devices.size());
    for (const auto& [key, series] : devices)
        labelSets.push_back(LabelSet(series.identity));

    // One family at a time: the format wants a family's samples together.
    const auto each = [&](const Family& family, auto&& valueOf) {
        AppendHeader(out, family);
        std::size_t index = 0;
        for (const auto& [key, series] : devices) {
            const auto& labels = labelSets[index++];
            if (const auto value = valueOf(series))
                AppendSample(out, family.name, labels, *value);
        }
    };
    each(kTemperature, [](const DeviceSeries& series) -> std::optional<std::string> {
        if (!series.latest)
            return std::nullopt;
        return std::to_string(series.latest->celsius);
    });
    each(kKelvins, [](const DeviceSeries& series) -> std::optional<std::string> {
        if (!series.latest)
            return std::nullopt;
        return std::to_string(series.latest->kelvins);
    });
    each(kReports, [](const DeviceSeries& series) -> std::optional<std::string> {
        return std::to_string(series.reports);
    });
    each(kLastReport, [](const DeviceSeries& series) -> std::optional<std::string> {
        if (!series.latest)
            return std::nullopt;
        return SecondsText(series.latest->time);
    });

    AppendHeader(out, kCorrection);
    if (const auto correction = snapshot.Correction()) {
        out += kCorrection.name;
        out += ' ';
        out += std::to_string(*correction);
        out += '\n';
    }
    return out;
}

} // namespace reader
