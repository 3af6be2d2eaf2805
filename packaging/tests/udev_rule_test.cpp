// The udev rule read the way udev reads it: every rule's keys, and which
// devices of a sysfs-like chain get the "uaccess" tag from it.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fnmatch.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kRuleFileName = "70-zentio-thermo.rules";

struct RuleKey {
    std::string name; // KERNEL, ATTRS, TAG, ...
    std::string attribute; // the part in braces: ATTRS{idVendor} -> idVendor
    std::string operation; // ==, !=, =, +=, -=, :=
    std::string value;
};

struct Rule {
    int line = 0;
    std::vector<RuleKey> keys;
};

std::string ReadRuleFile()
{
    const char* source = std::getenv("ZENTIO_SOURCE_DIR");
    std::ifstream file(std::string(source != nullptr ? source : ".") + "/packaging/" + kRuleFileName);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// One rule line: comma-separated KEY[{attr}]OP"value" items. Empty on a line
// udev would reject, with the reason in `error`.
std::optional<Rule> ParseRuleLine(const std::string& line, int lineNumber, std::string& error)
{
    Rule rule { lineNumber, {} };
    std::size_t at = 0;
    auto skipBlanks = [&] {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
    };
    while (true) {
        skipBlanks();
        if (at == line.size())
            break;
        RuleKey key;
        while (
            at < line.size() && (std::isupper(static_cast<unsigned char>(line[at])) != 0 || line[at] == '_'))
            key.name += line[at++];
        if (key.name.empty()) {
            error = "no key name at column " + std::to_string(at + 1);
            return std::nullopt;
        }
        if (at < line.size() && line[at] == '{') {
            const std::size_t close = line.find('}', at);
            if (close == std::string::npos) {
                error = "unclosed brace";
                return std::nullopt;
            }
            key.attribute = line.substr(at + 1, close - at - 1);
            at = close + 1;
        }
        skipBlanks();
        for (const char* operation : { "==", "!=", "+=", "-=", ":=", "=" }) {
            if (line.compare(at, std::char_traits<char>::length(operation), operation) == 0) {
                key.operation = operation;
                at += key.operation.size();
                break;
            }
        }
        if (key.operation.empty()) {
            error = "no operator after " + key.name;
            return std::nullopt;
        }
        skipBlanks();
        if (at == line.size() || line[at] != '"') {
            error = "value of " + key.name + " is not in double quotes";
            return std::nullopt;
        }
        const std::size_t closeQuote = line.find('"', at + 1);
        if (closeQuote == std::string::npos) {
            error = "unclosed quote";
            return std::nullopt;
        }
        key.value = line.substr(at + 1, closeQuote - at - 1);
        at = closeQuote + 1;
        rule.keys.push_back(key);
        skipBlanks();
        if (at < line.size()) {
            if (line[at] != ',') {
                error = "no comma after " + key.name;
                return std::nullopt;
            }
            ++at;
        }
    }
    return rule;
}

std::vector<Rule> ParseRules(const std::string& text)
{
    std::vector<Rule> rules;
    std::istringstream lines(text);
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
        ++lineNumber;
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        EXPECT_NE(line.back(), '\\') << "line " << lineNumber << ": continued lines are not used here";
        std::string error;
        if (const auto rule = ParseRuleLine(line, lineNumber, error))
            rules.push_back(*rule);
        else
            ADD_FAILURE() << kRuleFileName << ":" << lineNumber << ": " << error << "\n  " << line;
    }
    return rules;
}

// A device as sysfs shows it to udev.
struct SysfsDevice {
    std::string kernel;
    std::string subsystem;
    std::map<std::string, std::string> attributes;
};

// udev's glob: fnmatch patterns, with "|" between alternatives.
bool GlobMatches(const std::string& pattern, const std::string& text)
{
    std::istringstream alternatives(pattern);
    for (std::string alternative; std::getline(alternatives, alternative, '|');) {
        if (::fnmatch(alternative.c_str(), text.c_str(), 0) == 0)
            return true;
    }
    return false;
}

bool KeyMatches(const RuleKey& key, const std::string& text)
{
    const bool matches = GlobMatches(key.value, text);
    return key.operation == "==" ? matches : !matches;
}

std::string Attribute(const SysfsDevice& device, const std::string& name)
{
    const auto found = device.attributes.find(name);
    return found == device.attributes.end() ? std::string() : found->second;
}

// The tags a rule adds to the event device chain[0]; chain[1...] are its
// parents upward. As in udev, KERNEL, SUBSYSTEM and ATTR match the device
// itself, and all KERNELS, SUBSYSTEMS and ATTRS keys of a rule must match on
// one and the same device of the chain.
std::vector<std::string> TagsAdded(const Rule& rule, const std::vector<SysfsDevice>& chain)
{
    std::vector<const RuleKey*> parentKeys;
    std::vector<std::string> tags;
    for (const RuleKey& key : rule.keys) {
        if (key.operation == "==" || key.operation == "!=") {
            if (key.name == "KERNEL" && !KeyMatches(key, chain[0].kernel))
                return {};
            if (key.name == "SUBSYSTEM" && !KeyMatches(key, chain[0].subsystem))
                return {};
            if (key.name == "ATTR" && !KeyMatches(key, Attribute(chain[0], key.attribute)))
                return {};
            if (key.name == "KERNELS" || key.name == "SUBSYSTEMS" || key.name == "ATTRS")
                parentKeys.push_back(&key);
            else if (key.name != "KERNEL" && key.name != "SUBSYSTEM" && key.name != "ATTR")
                ADD_FAILURE() << "line " << rule.line << ": this check does not know the match key "
                              << key.name;
        } else if (key.name == "TAG" && key.operation == "+=") {
            tags.push_back(key.value);
        } else {
            ADD_FAILURE() << "line " << rule.line << ": unexpected assignment " << key.name << key.operation;
        }
    }
    if (parentKeys.empty())
        return tags;
    auto matchesOn = [](const RuleKey& key, const SysfsDevice& device) {
        if (key.name == "KERNELS")
            return KeyMatches(key, device.kernel);
        if (key.name == "SUBSYSTEMS")
            return KeyMatches(key, device.subsystem);
        // A device without the attribute never matches an ATTRS key.
        return device.attributes.contains(key.attribute) && KeyMatches(key, Attribute(device, key.attribute));
    };
    for (const SysfsDevice& device : chain) {
        if (std::all_of(parentKeys.begin(), parentKeys.end(),
                [&](const RuleKey* key) { return matchesOn(*key, device); }))
            return tags;
    }
    return {};
}

bool GetsUaccess(const std::vector<Rule>& rules, const std::vector<SysfsDevice>& chain)
{
    for (const Rule& rule : rules) {
        for (const std::string& tag : TagsAdded(rule, chain)) {
            if (tag == "uaccess")
                return true;
        }
    }
    return false;
}

// Device chains as the kernel lays them out: a USB thermometer, the uhid
// virtual thermometer (no USB device above it), and devices that must stay
// private.
const SysfsDevice kUsbThermometerHid { "0003:16C0:05DF.0004", "hid", { { "country", "00" } } };
const SysfsDevice kUsbThermometerInterface { "1-1:1.0", "usb", { { "bInterfaceClass", "03" } } };
const SysfsDevice kUsbThermometerDevice { "1-1", "usb",
    { { "idVendor", "16c0" }, { "idProduct", "05df" }, { "manufacturer", "zentio" },
        { "product", "USB thermometer" } } };
const SysfsDevice kKeyboardHid { "0003:046D:C31C.0001", "hid", {} };
const SysfsDevice kKeyboardDevice { "1-2", "usb",
    { { "idVendor", "046d" }, { "idProduct", "c31c" }, { "product", "USB Keyboard" } } };

struct DeviceRow {
    const char* name;
    std::vector<SysfsDevice> chain;
    bool granted;
};

const std::vector<DeviceRow> kDeviceRows = {
    { "USB thermometer's hidraw node",
        { { "hidraw2", "hidraw", {} }, kUsbThermometerHid, kUsbThermometerInterface, kUsbThermometerDevice },
        true },
    { "virtual thermometer made through uhid",
        { { "hidraw0", "hidraw", {} }, { "0003:16C0:05DF.0007", "hid", {} }, { "uhid", "misc", {} } }, true },
    { "USB keyboard's hidraw node",
        { { "hidraw1", "hidraw", {} }, kKeyboardHid, { "1-2:1.0", "usb", {} }, kKeyboardDevice }, false },
    { "USB keyboard's input event node",
        { { "event3", "input", {} }, { "input5", "input", {} }, kKeyboardHid, kKeyboardDevice }, false },
    { "input event node below the thermometer's HID device",
        { { "event7", "input", {} }, { "input9", "input", {} }, kUsbThermometerHid, kUsbThermometerDevice },
        false },
    // Its usbfs node, for the device's string 0.
    { "the thermometer's USB device node itself",
        { { "1-1", "usb", { { "idVendor", "16c0" }, { "idProduct", "05df" } } } }, true },
    { "the thermometer's USB interface", { kUsbThermometerInterface, kUsbThermometerDevice }, false },
    { "a USB keyboard's device node", { kKeyboardDevice }, false },
    { "a V-USB device node with another product id (05dc)",
        { { "1-3", "usb", { { "idVendor", "16c0" }, { "idProduct", "05dc" } } } }, false },
    { "a hub with the thermometer below it",
        { { "usb1", "usb", { { "idVendor", "1d6b" }, { "idProduct", "0002" } } } }, false },
    { "V-USB device with another product id (05dc)",
        { { "hidraw3", "hidraw", {} }, { "0003:16C0:05DC.0002", "hid", {} },
            { "1-3", "usb", { { "idVendor", "16c0" }, { "idProduct", "05dc" } } } },
        false },
    { "Bluetooth HID device with the same ids",
        { { "hidraw4", "hidraw", {} }, { "0005:16C0:05DF.0003", "hid", {} },
            { "hci0:256", "bluetooth", {} } },
        false },
    { "virtual keyboard made through uhid",
        { { "hidraw5", "hidraw", {} }, { "0003:1234:5678.0008", "hid", {} }, { "uhid", "misc", {} } },
        false },
};

TEST(UdevRule, ParsesAsUdevRules)
{
    const std::vector<Rule> rules = ParseRules(ReadRuleFile());
    EXPECT_FALSE(rules.empty());
}

TEST(UdevRule, TagsOnlyTheThermometersNodes)
{
    const std::vector<Rule> rules = ParseRules(ReadRuleFile());
    for (const DeviceRow& row : kDeviceRows)
        EXPECT_EQ(GetsUaccess(rules, row.chain), row.granted) << row.name;
}

// The checker itself: rules that must not tag the thermometer, as the rows
// would show if the shipped file had these faults.
TEST(UdevRule, CheckerRejectsFaultyRules)
{
    struct FaultRow {
        const char* fault;
        const char* rule;
        const DeviceRow* device;
    };
    const DeviceRow& usb = kDeviceRows[0];
    const DeviceRow& virtualDevice = kDeviceRows[1];
    const FaultRow faults[] = {
        { "upper-case ids in ATTRS (sysfs writes them in lower case)",
            R"(KERNEL=="hidraw*", ATTRS{idVendor}=="16C0", ATTRS{idProduct}=="05DF", TAG+="uaccess")", &usb },
        { "ids split across devices are never met on one parent",
            R"(KERNEL=="hidraw*", ATTRS{idVendor}=="16c0", KERNELS=="1-1:1.0", TAG+="uaccess")", &usb },
        { "a USB-only rule misses the virtual device",
            R"(KERNEL=="hidraw*", ATTRS{idVendor}=="16c0", ATTRS{idProduct}=="05df", TAG+="uaccess")",
            &virtualDevice },
        { "lower-case ids in the HID device name",
            R"(KERNEL=="hidraw*", KERNELS=="0003:16c0:05df.*", TAG+="uaccess")", &virtualDevice },
    };
    for (const FaultRow& row : faults)
        EXPECT_FALSE(GetsUaccess(ParseRules(row.rule), row.device->chain)) << row.fault;
}

// Each rule names hidraw nodes, or the USB device with the thermometer's own ids.
TEST(UdevRule, EveryTaggingRuleIsLimitedToHidrawNodesOrTheThermometersUsbDevice)
{
    for (const Rule& rule : ParseRules(ReadRuleFile())) {
        bool hidraw = false;
        int usbDeviceKeys = 0;
        for (const RuleKey& key : rule.keys) {
            hidraw = hidraw || (key.name == "KERNEL" && key.operation == "==" && key.value == "hidraw*");
            if (key.operation == "=="
                && ((key.name == "SUBSYSTEM" && key.value == "usb")
                    || (key.name == "ATTR" && key.attribute == "idVendor" && key.value == "16c0")
                    || (key.name == "ATTR" && key.attribute == "idProduct" && key.value == "05df")))
                ++usbDeviceKeys;
        }
        EXPECT_TRUE(hidraw || usbDeviceKeys == 3) << "line " << rule.line;
    }
}

TEST(UdevRule, GrantsThroughUaccessOnly)
{
    // No MODE, GROUP or OWNER: access follows the active seat, nothing is world-open.
    for (const Rule& rule : ParseRules(ReadRuleFile())) {
        for (const RuleKey& key : rule.keys) {
            if (key.operation != "==" && key.operation != "!=") {
                EXPECT_EQ(key.name, "TAG") << "line " << rule.line;
                EXPECT_EQ(key.value, "uaccess") << "line " << rule.line;
            }
        }
    }
}

TEST(UdevRule, VendorAndProductAttributesAreLowerCase)
{
    int seen = 0;
    for (const Rule& rule : ParseRules(ReadRuleFile())) {
        for (const RuleKey& key : rule.keys) {
            const bool attribute = key.name == "ATTRS" || key.name == "ATTR";
            if (attribute && key.attribute == "idVendor") {
                EXPECT_EQ(key.value, "16c0");
                ++seen;
            }
            if (attribute && key.attribute == "idProduct") {
                EXPECT_EQ(key.value, "05df");
                ++seen;
            }
        }
    }
    EXPECT_EQ(seen, 4); // the hidraw rule's parent and the USB device rule
}

TEST(UdevRule, FileSortsBeforeTheSeatRulesThatActOnUaccess)
{
    // udev runs the rule files of all its folders in the order of their names;
    // 73-seat-late.rules turns the uaccess tag into the session's ACL.
    EXPECT_LT(kRuleFileName, std::string("73-seat-late.rules"));
    EXPECT_TRUE(kRuleFileName.ends_with(".rules"));
}

} // namespace
