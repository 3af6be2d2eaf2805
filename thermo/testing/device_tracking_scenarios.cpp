#include "thermo/testing/device_tracking_scenarios.h"

#include "thermo/device_tracking.h"

namespace thermo::testing {

namespace {

using platform::hid::testing::OpenRule;
using platform::hid::testing::TestDevice;
using Step = platform::hid::testing::DeviceStep;
using Action = Step::Action;

} // namespace

TestDevice MakeDevice(std::string identity, std::uint16_t vendor, std::uint16_t product,
    std::string productString, std::string serial)
{
    TestDevice device;
    device.identity = std::move(identity);
    device.vendor = vendor;
    device.product = product;
    device.productString = std::move(productString);
    device.serialNumber = std::move(serial);
    return device;
}

TestDevice Thermometer()
{
    return MakeDevice("thermometer", 0x16C0, 0x05DF, "", "0001");
}

TestDevice Keyboard()
{
    return MakeDevice("keyboard", 0x046D, 0xC31C, "USB Keyboard");
}

TestDevice Mouse()
{
    return MakeDevice("mouse", 0x1BCF, 0x0005, "Optical Mouse", "M-01");
}

TestDevice WithOpens(TestDevice device, OpenRule opens)
{
    device.opens = opens;
    return device;
}

const std::string kThermometerText = "Device VID=16C0 PID=05DF (Serial=0001)";
const std::string kKeyboardText = "USB Keyboard";
const std::string kMouseText = "Optical Mouse (Serial=M-01)";

const std::vector<DeviceTrackingScenario>& DeviceTrackingScenarios()
{
    const std::string arrival = kArrivalPrefix;
    const std::string removal = kRemovalPrefix;
    const std::string noDevice = kNoDeviceText;
    static const std::vector<DeviceTrackingScenario> scenarios = {
        { "start_with_no_device", {}, {}, { "hidDeviceChange" }, {}, noDevice, {} },
        { "start_with_three_devices", { Thermometer(), Keyboard(), Mouse() }, {},
            { "hidArrival", "hidArrival", "hidArrival", "hidDeviceChange" },
            { arrival + kThermometerText, arrival + kKeyboardText, arrival + kMouseText },
            arrival + kMouseText, { kThermometerText, kKeyboardText, kMouseText } },
        { "plug_in", { Thermometer() }, { { { Action::Plug, Keyboard() } } },
            { "hidArrival", "hidDeviceChange", "hidArrival", "hidDeviceChange" },
            { arrival + kThermometerText, arrival + kKeyboardText }, arrival + kKeyboardText,
            { kThermometerText, kKeyboardText } },
        { "unplug", { Thermometer(), Keyboard() }, { { { Action::Unplug, Thermometer() } } },
            { "hidArrival", "hidArrival", "hidDeviceChange", "hidDeviceUnplug", "hidRemoval",
                "hidDeviceChange" },
            { arrival + kThermometerText, arrival + kKeyboardText, noDevice, removal + kThermometerText },
            removal + kThermometerText, { kKeyboardText } },
        { "removal_and_arrival_in_one_scan", { Thermometer(), Keyboard() },
            { { { Action::Unplug, Keyboard() }, { Action::Plug, Mouse() } } },
            { "hidArrival", "hidArrival", "hidDeviceChange", "hidDeviceUnplug", "hidRemoval", "hidArrival",
                "hidDeviceChange" },
            { arrival + kThermometerText, arrival + kKeyboardText, noDevice, removal + kKeyboardText,
                arrival + kMouseText },
            arrival + kMouseText, { kThermometerText, kMouseText } },
        { "two_removals_leave_the_text_of_the_first", { Thermometer(), Keyboard(), Mouse() },
            { { { Action::Unplug, Thermometer() }, { Action::Unplug, Mouse() } } },
            { "hidArrival", "hidArrival", "hidArrival", "hidDeviceChange", "hidDeviceUnplug", "hidRemoval",
                "hidDeviceUnplug", "hidRemoval", "hidDeviceChange" },
            { arrival + kThermometerText, arrival + kKeyboardText, arrival + kMouseText, noDevice,
                removal + kMouseText, noDevice, removal + kThermometerText },
            removal + kThermometerText, { kKeyboardText } },
        { "notification_that_changes_nothing", { Thermometer() }, { {} }, { "hidArrival", "hidDeviceChange" },
            { arrival + kThermometerText }, arrival + kThermometerText, { kThermometerText } },
        { "device_that_opens_only_without_access", { WithOpens(Keyboard(), OpenRule::WithoutAccessOnly) }, {},
            { "hidArrival", "hidDeviceChange" }, { arrival + kKeyboardText }, arrival + kKeyboardText,
            { kKeyboardText } },
        { "device_that_cannot_be_opened_arrives_when_a_scan_opens_it",
            { WithOpens(Keyboard(), OpenRule::Never) }, { {}, { { Action::AllowOpens, Keyboard() } } },
            { "hidDeviceChange", "hidArrival", "hidDeviceChange" }, { arrival + kKeyboardText },
            arrival + kKeyboardText, { kKeyboardText } },
    };
    return scenarios;
}

} // namespace thermo::testing
