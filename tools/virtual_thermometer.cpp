#include "tools/virtual_thermometer.h"

#include "platform/hid/linux/uhid/vendor_descriptors.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace tools {

namespace {

// Returns the decimal number that is the whole of `text`, or nothing.
std::optional<std::uint32_t> ParseKelvins(std::string_view text)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

const char* const kThermometerUsage
    = "usage: zentio-virtual-thermometer [--kelvins K | --ramp LOW:HIGH] [--name TEXT]\n"
      "  Makes a USB HID thermometer (16C0:05DF) through /dev/uhid and sends a\n"
      "  reading in kelvins every second, until SIGINT or SIGTERM. Needs root.\n"
      "  --kelvins K      a fixed reading (default 295, which shows as 22 °C)\n"
      "  --ramp LOW:HIGH  one kelvin a second from LOW up to HIGH and back down\n"
      "  --name TEXT      the device's name (default \"Zentio virtual thermometer\")\n";

platform::hid::uhid::UhidDescription VirtualThermometer(std::string name, bool numberedReports)
{
    platform::hid::uhid::UhidDescription description;
    description.name = std::move(name);
    description.phys = "zentio-virtual-thermometer/input0";
    description.uniq = "";
    description.bus = 0x03; // BUS_USB
    description.vendor = 0x16C0;
    description.product = 0x05DF;
    description.version = 0x0100;
    description.reportDescriptor = numberedReports ? platform::hid::uhid::NumberedFourByteVendorDescriptor()
                                                   : platform::hid::uhid::FourByteVendorDescriptor();
    return description;
}

std::array<std::uint8_t, 4> KelvinReport(std::uint32_t kelvins)
{
    return { static_cast<std::uint8_t>(kelvins), static_cast<std::uint8_t>(kelvins >> 8),
        static_cast<std::uint8_t>(kelvins >> 16), static_cast<std::uint8_t>(kelvins >> 24) };
}

std::variant<ThermometerOptions, std::string> ParseThermometerOptions(
    const std::vector<std::string>& arguments)
{
    ThermometerOptions options;
    bool readingGiven = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option != "--kelvins" && option != "--ramp" && option != "--name")
            return "unknown option: " + option;
        if (i + 1 == arguments.size())
            return option + " needs a value";
        const std::string& value = arguments[++i];
        if (option == "--name") {
            options.name = value;
            continue;
        }
        if (readingGiven)
            return "give one reading: --kelvins or --ramp, once";
        readingGiven = true;
        if (option == "--kelvins") {
            const auto kelvins = ParseKelvins(value);
            if (!kelvins)
                return "--kelvins needs a whole number from 0 to 4294967295: " + value;
            options.low = options.high = *kelvins;
        } else {
            const std::size_t colon = value.find(':');
            const auto low = colon == std::string::npos ? std::nullopt : ParseKelvins(value.substr(0, colon));
            const auto high
                = colon == std::string::npos ? std::nullopt : ParseKelvins(value.substr(colon + 1));
            if (!low || !high)
                return "--ramp needs LOW:HIGH, two whole numbers of kelvins: " + value;
            if (*low > *high)
                return "--ramp needs LOW not above HIGH: " + value;
            options.low = *low;
            options.high = *high;
        }
    }
    return options;
}

std::uint32_t ReadingAt(const ThermometerOptions& options, std::uint64_t step)
{
    const std::uint64_t span = options.high - options.low;
    if (span == 0)
        return options.low;
    const std::uint64_t position = step % (2 * span);
    return static_cast<std::uint32_t>(
        position <= span ? options.low + position : options.high - (position - span));
}

} // namespace tools
