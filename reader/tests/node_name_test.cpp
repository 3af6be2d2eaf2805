#include "reader/node_name.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct NodeCase {
    const char* name;
    std::uint16_t vendor;
    std::uint16_t product;
    std::string serial;
    std::string port;
    std::string fallback;
    std::string node;
};

const NodeCase kNodes[] = {
    { "serial_wins_over_port", 0x16C0, 0x05DF, "0001", "1-2.3", "", "16c0_05df_0001" },
    { "port_path_without_serial", 0x16C0, 0x05DF, "", "1-2.3", "", "16c0_05df_1-2_3" },
    { "fallback_without_either", 0x16C0, 0x05DF, "", "", "0003:16C0:05DF.0001",
        "16c0_05df_0003_16C0_05DF_0001" },
    { "nothing_at_all", 0x0001, 0x000A, "", "", "", "0001_000a_" },
    { "hex_digits_lower_case_and_padded", 0xABCD, 0x00EF, "x", "", "", "abcd_00ef_x" },
    { "letters_digits_dash_underscore_kept", 0x16C0, 0x05DF, "Az09_-", "", "", "16c0_05df_Az09_-" },
    { "slash_space_plus_hash_replaced", 0x16C0, 0x05DF, "a/b c+d#e", "", "", "16c0_05df_a_b_c_d_e" },
    { "each_utf8_byte_replaced", 0x16C0, 0x05DF, "\xC3\xA9", "", "", "16c0_05df___" },
    { "invalid_utf8_byte_replaced", 0x16C0, 0x05DF,
        "\xFF"
        "1",
        "", "", "16c0_05df__1" },
    { "control_and_nul_replaced", 0x16C0, 0x05DF, std::string("a\n\0b", 4), "", "", "16c0_05df_a__b" },
};

class NodeNameTest : public testing::TestWithParam<NodeCase> { };

TEST_P(NodeNameTest, FollowsTheRule)
{
    const NodeCase& row = GetParam();
    EXPECT_EQ(reader::NodeName(row.vendor, row.product, row.serial, row.port, row.fallback), row.node);
}

INSTANTIATE_TEST_SUITE_P(Table, NodeNameTest, testing::ValuesIn(kNodes),
    [](const testing::TestParamInfo<NodeCase>& row) { return std::string(row.param.name); });

} // namespace
