#include "reader/options.h"

#include "platform/text/integer_text.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace reader {

namespace {

constexpr std::int64_t kLongestMilliseconds = 10'000'000'000;

// One to four hexadecimal digits, as a 16-bit number.
std::optional<std::uint16_t> ParseHexId(std::string_view text)
{
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    unsigned value = 0;
    for (const char digit : text) {
        value <<= 4;
        if (digit >= '0' && digit <= '9')
            value |= static_cast<unsigned>(digit - '0');
        else if (digit >= 'a' && digit <= 'f')
            value |= static_cast<unsigned>(digit - 'a' + 10);
        else if (digit >= 'A' && digit <= 'F')
            value |= static_cast<unsigned>(digit - 'A' + 10);
        else
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// VID:PID or VID:PID:PRODUCT; the product text is the rest, colons and all.
std::optional<DeviceMatch> ParseMatch(std::string_view text)
{
    const std::size_t first = text.find(':');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = text.find(':', first + 1);
    const auto vendor = ParseHexId(text.substr(0, first));
    const auto product = ParseHexId(text.substr(
        first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
    if (!vendor || !product)
        return std::nullopt;
    DeviceMatch match { *vendor, *product, std::nullopt };
    if (second != std::string_view::npos) {
        if (second + 1 == text.size())
            return std::nullopt;
        match.product = std::string(text.substr(second + 1));
    }
    return match;
}

// What each option is: a switch, or one that takes a value.
enum class Kind { Switch, Value };

struct OptionName {
    std::string_view name;
    Kind kind;
};

constexpr OptionName kOptionNames[] = {
    { "--help", Kind::Switch },
    { "--version", Kind::Switch },
    { "--json", Kind::Switch },
    { "--once", Kind::Switch },
    { "--list", Kind::Switch },
    { "--all", Kind::Switch },
    { "--print", Kind::Switch },
    { "--timeout", Kind::Value },
    { "--interval", Kind::Value },
    { "--match", Kind::Value },
    { "--name", Kind::Value },
    { "--correction", Kind::Value },
    { "--listen", Kind::Value },
    { "--textfile", Kind::Value },
    { "--mqtt", Kind::Value },
    { "--mqtt-user", Kind::Value },
    { "--mqtt-password-file", Kind::Value },
    { "--mqtt-prefix", Kind::Value },
};

std::optional<Kind> KindOf(std::string_view name)
{
    for (const OptionName& option : kOptionNames) {
        if (option.name == name)
            return option.kind;
    }
    return std::nullopt;
}

// What the command line said, before the checks between options.
struct Seen {
    bool help = false;
    bool version = false;
    bool once = false;
    bool list = false;
    bool timeout = false;
    bool mqttDetails = false;
};

UsageError Refuse(std::string message)
{
    return { std::move(message) };
}

// Applies one option; an error message when its value is refused.
std::optional<UsageError> Apply(Options& options, Seen& seen, std::string_view name, const std::string& value,
    const BuildFeatures& features)
{
    const auto refused = [&](std::string_view what) {
        return Refuse(std::string(name) + ": " + std::string(what) + ": '" + value + "'");
    };
    if (name == "--help") {
        seen.help = true;
    } else if (name == "--version") {
        seen.version = true;
    } else if (name == "--json") {
        options.json = true;
    } else if (name == "--once") {
        seen.once = true;
    } else if (name == "--list") {
        seen.list = true;
    } else if (name == "--all") {
        options.all = true;
    } else if (name == "--print") {
        options.print = true;
    } else if (name == "--timeout" || name == "--interval") {
        const auto milliseconds = ParseSeconds(value);
        if (!milliseconds)
            return refused("not a number of seconds > 0");
        if (name == "--timeout") {
            options.timeout = *milliseconds;
            seen.timeout = true;
        } else {
            options.interval = *milliseconds;
        }
    } else if (name == "--match") {
        const auto match = ParseMatch(value);
        if (!match)
            return refused("not VID:PID or VID:PID:PRODUCT");
        options.matches.push_back(*match);
    } else if (name == "--name") {
        const std::size_t equals = value.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == value.size())
            return refused("not NODE=LABEL");
        if (!options.labels.emplace(value.substr(0, equals), value.substr(equals + 1)).second)
            return refused("a second name for the node");
    } else if (name == "--correction") {
        const auto correction = platform::text::ParseIntegerText(value);
        if (!correction)
            return refused("not an integer");
        options.correction = *correction;
    } else if (name == "--listen") {
        if (value.empty())
            return refused("no address");
        options.exports.listen = value;
    } else if (name == "--textfile") {
        if (value.empty())
            return refused("no path");
        options.exports.textfile = value;
    } else if (name == "--mqtt" || name == "--mqtt-user" || name == "--mqtt-password-file"
        || name == "--mqtt-prefix") {
        if (!features.mqtt)
            return Refuse(std::string(name) + ": not in this build");
        if (value.empty())
            return refused("empty");
        if (name == "--mqtt") {
            options.exports.mqttHost = value;
        } else {
            seen.mqttDetails = true;
            if (name == "--mqtt-user")
                options.exports.mqttUser = value;
            else if (name == "--mqtt-password-file")
                options.exports.mqttPasswordFile = value;
            else
                options.exports.mqttPrefix = value;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::chrono::milliseconds> ParseSeconds(const std::string& text)
{
    std::int64_t milliseconds = 0;
    std::size_t index = 0;
    std::size_t wholeDigits = 0;
    for (; index < text.size() && text[index] >= '0' && text[index] <= '9'; ++index, ++wholeDigits) {
        milliseconds = milliseconds * 10 + std::int64_t { text[index] - '0' } * 1000;
        if (milliseconds > kLongestMilliseconds)
            return std::nullopt;
    }
    if (wholeDigits == 0)
        return std::nullopt;
    if (index < text.size()) {
        if (text[index] != '.' || index + 1 == text.size())
            return std::nullopt;
        std::int64_t place = 100;
        for (++index; index < text.size(); ++index, place /= 10) {
            if (text[index] < '0' || text[index] > '9' || place == 0)
                return std::nullopt;
            milliseconds += std::int64_t { text[index] - '0' } * place;
        }
    }
    if (milliseconds == 0 || milliseconds > kLongestMilliseconds)
        return std::nullopt;
    return std::chrono::milliseconds(milliseconds);
}

std::variant<Options, UsageError> ParseOptions(
    const std::vector<std::string>& arguments, const BuildFeatures& features)
{
    Options options;
    Seen seen;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument == "--") {
            if (index + 1 < arguments.size())
                return Refuse("unexpected argument: '" + arguments[index + 1] + "'");
            break;
        }
        if (argument == "-h") {
            seen.help = true;
            continue;
        }
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0)
            return Refuse("unexpected argument: '" + argument + "'");
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const auto kind = KindOf(name);
        if (!kind)
            return Refuse("unknown option: '" + name + "'");
        std::string value;
        if (*kind == Kind::Switch) {
            if (equals != std::string::npos)
                return Refuse(name + " takes no value");
        } else if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (index + 1 < arguments.size()) {
            value = arguments[++index];
        } else {
            return Refuse(name + " needs a value");
        }
        if (auto error = Apply(options, seen, name, value, features))
            return *error;
    }

    if (seen.help) {
        options.mode = Mode::Help;
        return options;
    }
    if (seen.version) {
        options.mode = Mode::Version;
        return options;
    }
    if (seen.once && seen.list)
        return Refuse("--once and --list exclude each other");
    if (seen.timeout && !seen.once)
        return Refuse("--timeout needs --once");
    if (options.interval && (seen.once || seen.list))
        return Refuse("--interval goes with neither --once nor --list");
    if (options.all && !options.matches.empty())
        return Refuse("--all and --match exclude each other");
    if (options.all && options.Exports())
        return Refuse(
            "--all is refused with --listen, --textfile and --mqtt: it would publish keyboards' reports");
    if (seen.mqttDetails && options.exports.mqttHost.empty())
        return Refuse("--mqtt-user, --mqtt-password-file and --mqtt-prefix need --mqtt");
    if (options.print && !options.Exports())
        return Refuse("--print needs --listen, --textfile or --mqtt");
    if ((seen.once || seen.list) && options.Exports())
        return Refuse("--once and --list go with neither --listen, --textfile nor --mqtt");
    options.mode = seen.list ? Mode::List : seen.once ? Mode::Once : Mode::Follow;
    if (!options.all && options.matches.empty())
        options.matches.push_back(ThermometerMatch());
    return options;
}

std::string UsageText(const std::string& programName)
{
    return "Usage: " + programName
        + " [OPTION]...\n"
          "Prints the readings of Zentio USB thermometers, one line per report.\n"
          "\n"
          "  --json                  JSON Lines: one object per report (with --list: per device)\n"
          "  --once                  one report of each device present, then the end\n"
          "  --timeout S             with --once: wait at most S seconds (default 5)\n"
          "  --list                  the devices present, then the end\n"
          "  --interval S            at most one line per device every S seconds\n"
          "  --match VID:PID[:PRODUCT]  read these devices (repeatable; default 16C0:05DF)\n"
          "  --all                   read every HID device\n"
          "  --name NODE=LABEL       a name for the device NODE in the outputs\n"
          "  --correction N          add N instead of the stored correction\n"
          "  --listen ADDR:PORT      serve /metrics for Prometheus\n"
          "  --textfile PATH         write the metrics for node-exporter's textfile collector\n"
          "  --mqtt HOST[:PORT]      publish to an MQTT broker\n"
          "  --mqtt-user USER        the broker's user name\n"
          "  --mqtt-password-file F  the broker's password, read from the file F\n"
          "  --mqtt-prefix PREFIX    the topics' first level (default zentio-thermo)\n"
          "  --print                 with an export: print the lines too\n"
          "  --help                  this text, then the end\n"
          "  --version               the version, then the end\n";
}

} // namespace reader
