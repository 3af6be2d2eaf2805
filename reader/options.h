#pragma once

#include "reader/exports.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace reader {

// Which devices are read: vendor and product number, and the product text
// when one is given (16C0:05DF is shared by many hobby devices).
struct DeviceMatch {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::optional<std::string> product;

    [[nodiscard]] bool Matches(
        std::uint16_t vendor, std::uint16_t productNumber, const std::string& productText) const
    {
        return vendor == vendorId && productNumber == productId && (!product || *product == productText);
    }
};

// The thermometer's numbers: what is read when no --match or --all is given.
[[nodiscard]] inline DeviceMatch ThermometerMatch()
{
    return { 0x16C0, 0x05DF, std::nullopt };
}

enum class Mode {
    Follow, // every report until the end is asked for
    Once, // one report of each device present at the start
    List, // the devices present, then the end
    Help,
    Version,
};

struct Options {
    Mode mode = Mode::Follow;
    bool json = false;
    // Every HID device, whatever its numbers.
    bool all = false;
    // Prints the lines also when an export is asked for.
    bool print = false;
    // Empty with `all`; the thermometer's numbers when none was given.
    std::vector<DeviceMatch> matches;
    // --name NODE=LABEL.
    std::map<std::string, std::string> labels;
    // Overrides the stored correction.
    std::optional<std::int32_t> correction;
    std::chrono::milliseconds timeout { 5000 };
    // At most one line per device in this time; none: every report.
    std::optional<std::chrono::milliseconds> interval;
    ExportOptions exports;

    [[nodiscard]] bool Exports() const
    {
        return !exports.listen.empty() || !exports.textfile.empty() || !exports.mqttHost.empty();
    }
    // Whether a line per report goes to stdout.
    [[nodiscard]] bool PrintsReports() const { return !Exports() || print; }
};

// A command line that cannot be run: the one-line message (the usage follows it).
struct UsageError {
    std::string message;
};

// What this build offers, for the options that need it.
struct BuildFeatures {
    bool mqtt = true;
};

// Reads the arguments after the program's name. Options take their value as
// the next argument or after "=" ("--timeout 3", "--timeout=3"); "--" ends
// the options, and no argument may follow. Every value is checked here.
[[nodiscard]] std::variant<Options, UsageError> ParseOptions(
    const std::vector<std::string>& arguments, const BuildFeatures& features = {});

// The usage text, one option a line.
[[nodiscard]] std::string UsageText(const std::string& programName);

// A decimal number of seconds > 0 with up to three decimals, as milliseconds
// ("0.5", "2", "1.250"); nullopt for anything else and for more than
// 10,000,000 seconds (115 days).
[[nodiscard]] std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text);

} // namespace reader
