#include "platform/hid/tests/controller_fixture.h"

#include <optional>

namespace hid_tests {
namespace {

TEST_F(ControllerTest, TextsAreReadWhileTakenAndNotBefore)
{
    TestDevice device = Device("A");
    device.productString = "Thermometer";
    device.serialNumber = "0001";
    ASSERT_TRUE(system.Plug(device));
    Start();
    TJvHidDevice* listed = hid->Devices().at(0);
    // Neither taken nor inside an arrival: the kept (empty) texts.
    EXPECT_EQ(listed->ProductName(), "");
    EXPECT_EQ(listed->SerialNumber(), "");
    TJvHidDevice* held = nullptr;
    ASSERT_TRUE(hid->CheckOut(held));
    EXPECT_EQ(held->ProductName(), "Thermometer");
    EXPECT_EQ(held->SerialNumber(), "0001");
}

TEST_F(ControllerTest, TextsAreReadInsideTheArrival)
{
    TestDevice device = Device("A");
    device.productString = "Thermometer";
    ASSERT_TRUE(system.Plug(device));
    std::string seen;
    onArrival = [&](TJvHidDevice* arrived) { seen = arrived->ProductName(); };
    Start();
    EXPECT_EQ(seen, "Thermometer");
    // Kept: the untaken object returns it outside the arrival too.
    EXPECT_EQ(hid->Devices().at(0)->ProductName(), "Thermometer");
}

TEST_F(ControllerTest, TextIsKeptOnceNotEmptyAndReadAgainWhileEmpty)
{
    TestDevice device = Device("A");
    device.productString = std::nullopt;
    device.serialNumber = "";
    ASSERT_TRUE(system.Plug(device));
    Start();
    std::vector<TJvHidDevice*> held = CheckOutAll();
    EXPECT_EQ(held[0]->ProductName(), "");
    EXPECT_EQ(held[0]->SerialNumber(), "");
    system.SetProductString("A", "Late");
    system.SetSerialNumber("A", "42");
    EXPECT_EQ(held[0]->ProductName(), "Late");
    EXPECT_EQ(held[0]->SerialNumber(), "42");
    system.SetProductString("A", "Changed");
    system.SetSerialNumber("A", "43");
    EXPECT_EQ(held[0]->ProductName(), "Late");
    EXPECT_EQ(held[0]->SerialNumber(), "42");
}

TEST_F(ControllerTest, RemovalDescribesFromWhatWasReadWhilePresent)
{
    TestDevice reader = Device("A");
    reader.productString = "Read before";
    TestDevice neverRead = Device("B");
    neverRead.productString = "Never read";
    ASSERT_TRUE(system.Plug(reader));
    ASSERT_TRUE(system.Plug(neverRead));
    Start();
    TJvHidDevice* held = nullptr;
    ASSERT_TRUE(hid->CheckOut(held));
    EXPECT_EQ(held->ProductName(), "Read before");

    std::vector<std::string> removed;
    onRemoval = [&](TJvHidDevice* device) { removed.push_back(device->ProductName()); };
    ASSERT_TRUE(system.Unplug("A"));
    ASSERT_TRUE(system.Unplug("B"));
    NotifyAndScan();
    EXPECT_EQ(removed, (std::vector<std::string> { "", "Read before" }));
}

TEST_F(ControllerTest, TextsAreCutAtTheFirstNulAndAtTheBufferSize)
{
    TestDevice device = Device("A");
    device.productString = std::string("Therm\0ometer", 12);
    device.serialNumber = std::string(300, '7');
    ASSERT_TRUE(system.Plug(device));
    Start();
    std::vector<TJvHidDevice*> held = CheckOutAll();
    EXPECT_EQ(held[0]->ProductName(), "Therm");
    EXPECT_EQ(held[0]->SerialNumber(), std::string(254, '7'));
}

struct SerialCase {
    const char* name;
    std::optional<std::string> serial;
    std::optional<std::string> indexZero;
    bool readsIndexedStrings;
    std::string kept;

    friend void PrintTo(const SerialCase& row, std::ostream* out)
    {
        *out << row.name << " (serial " << ::testing::PrintToString(row.serial) << ", indexZero "
             << ::testing::PrintToString(row.indexZero) << ", readsIndexedStrings "
             << ::testing::PrintToString(row.readsIndexedStrings) << ", kept "
             << ::testing::PrintToString(row.kept) << ")";
    }
};

const SerialCase kSerials[] = {
    { "differs_from_string_zero", "0001", "\u0409", true, "0001" },
    { "repeats_string_zero", "\u0409", "\u0409", true, "" },
    { "string_zero_unreadable", "0001", std::nullopt, true, "" },
    { "string_zero_empty", "0001", "", true, "" },
    { "unreadable_serial", std::nullopt, "\u0409", true, "" },
    // Where indexed strings cannot be read at all (Linux), the serial stands as given.
    { "system_without_indexed_strings", "0001", std::nullopt, false, "0001" },
    { "system_without_indexed_strings_even_if_equal", "\u0409", "\u0409", false, "\u0409" },
    { "system_without_indexed_strings_empty_serial", "", std::nullopt, false, "" },
};

class DeviceSerialNumber : public ControllerTest, public testing::WithParamInterface<SerialCase> { };

TEST_P(DeviceSerialNumber, FollowsTheStringAtIndexZero)
{
    const SerialCase& row = GetParam();
    TestDevice device = Device("A");
    device.serialNumber = row.serial;
    device.indexZero = row.indexZero;
    system.SetReadsIndexedStrings(row.readsIndexedStrings);
    ASSERT_TRUE(system.Plug(device));
    Start();
    std::vector<TJvHidDevice*> held = CheckOutAll();
    EXPECT_EQ(held[0]->SerialNumber(), row.kept);
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceSerialNumber, testing::ValuesIn(kSerials),
    [](const testing::TestParamInfo<SerialCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace hid_tests
