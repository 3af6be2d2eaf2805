#include "reader/formatting.h"

#include "reader/node_name.h"
#include "thermo/report_text.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace reader {

namespace {

using Json = nlohmann::ordered_json;

// Invalid UTF-8 in a device's texts becomes U+FFFD; everything else is kept.
std::string JsonText(const Json& object)
{
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void AddIdentity(Json& object, const DeviceIdentity& device)
{
    object["device"] = device.device;
    object["node"] = device.node;
    object["vendor_id"] = HexId(device.vendorId);
    object["product_id"] = HexId(device.productId);
    object["product"] = device.product;
    object["serial"] = device.serial;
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
    Json object;
    object["time"] = UtcTimeText(reading.time);
    AddIdentity(object, device);
    if (!device.label.empty())
        object["label"] = device.label;
    object["report_id"] = reading.reportId;
    object["data"] = reading.data;
    object["kelvins"] = reading.kelvins;
    object["correction"] = reading.correction;
    object["celsius"] = reading.celsius;
    return JsonText(object);
}

std::string DeviceLine(const DeviceIdentity& device, bool readable)
{
    return EscapeControls(device.node) + "\t" + EscapeControls(device.device) + "\t" + HexId(device.vendorId)
        + ":" + HexId(device.productId) + "\t" + EscapeControls(ShownName(device)) + "\t"
        + (readable ? "readable" : "not readable");
}

std::string DeviceJson(const DeviceIdentity& device, bool readable)
{
    Json object;
    AddIdentity(object, device);
    if (!device.label.empty())
        object["label"] = device.label;
    object["description"] = device.description;
    object["readable"] = readable;
    return JsonText(object);
}

} // namespace reader
