#include "reader/formatting.h"

#include "reader/json_writer.h"
#include "reader/node_name.h"
#include "thermo/report_text.h"

#include <cstdio>

namespace reader {

namespace {

void AddIdentity(JsonObject& object, const DeviceIdentity& device)
{
    object.Add("device", device.device);
    object.Add("node", device.node);
    object.Add("vendor_id", HexId(device.vendorId));
    object.Add("product_id", HexId(device.productId));
    object.Add("product", device.product);
    object.Add("serial", device.serial);
    if (!device.label.empty())
        object.Add("label", device.label);
}

} // namespace

std::string UtcTimeText(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    const auto days = floor<std::chrono::days>(milliseconds);
    const year_month_day date { days };
    const hh_mm_ss clock { milliseconds - days };
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int { date.year() },
        unsigned { date.month() }, unsigned { date.day() }, static_cast<int>(clock.hours().count()),
        static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
        static_cast<int>(clock.subseconds().count()));
    return text;
}

std::string EscapeControls(std::string_view text)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7F) {
            escaped += "\\x";
            escaped.push_back(kDigits[byte >> 4]);
            escaped.push_back(kDigits[byte & 0xF]);
        } else {
            escaped.push_back(character);
        }
    }
    return escaped;
}

const std::string& ShownName(const DeviceIdentity& device)
{
    return device.label.empty() ? device.description : device.label;
}

std::string ReadingLine(const DeviceIdentity& device, const Reading& reading)
{
    return UtcTimeText(reading.time) + "\t" + EscapeControls(ShownName(device)) + "\t"
        + thermo::ReadingText(reading.celsius);
}

std::string ReadingJson(const DeviceIdentity& device, const Reading& reading)
{
    JsonObject object;
    object.Add("time", UtcTimeText(reading.time));
    AddIdentity(object, device);
    object.Add("report_id", std::int64_t { reading.reportId });
    object.Add("data", reading.data);
    object.Add("kelvins", std::int64_t { reading.kelvins });
    object.Add("correction", std::int64_t { reading.correction });
    object.Add("celsius", reading.celsius);
    return object.Text();
}

std::string DeviceLine(const DeviceIdentity& device, bool readable)
{
    return EscapeControls(device.node) + "\t" + EscapeControls(device.device) + "\t" + HexId(device.vendorId)
        + ":" + HexId(device.productId) + "\t" + EscapeControls(ShownName(device)) + "\t"
        + (readable ? "readable" : "not readable");
}

std::string DeviceJson(const DeviceIdentity& device, bool readable)
{
    JsonObject object;
    AddIdentity(object, device);
    object.Add("description", device.description);
    object.AddBoolean("readable", readable);
    return object.Text();
}

} // namespace reader
