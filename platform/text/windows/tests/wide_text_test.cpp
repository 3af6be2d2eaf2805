#include "platform/text/windows/wide_text.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using platform::text::Utf8FromWide;
using platform::text::WideFromUtf8;

struct WideCase {
    std::string utf8;
    std::wstring utf16;

    friend void PrintTo(const WideCase& row, std::ostream* out)
    {
        *out << ::testing::PrintToString(row.utf8) << " as UTF-16 " << ::testing::PrintToString(row.utf16);
    }
};

class WideTextTest : public testing::TestWithParam<WideCase> { };

TEST_P(WideTextTest, ConvertsBothWays)
{
    EXPECT_EQ(WideFromUtf8(GetParam().utf8), GetParam().utf16);
    EXPECT_EQ(Utf8FromWide(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Texts, WideTextTest,
    testing::Values(WideCase { "", L"" }, WideCase { "C:\\zentio-thermo.ini", L"C:\\zentio-thermo.ini" },
        WideCase { "\xd0\xa2\xd0\xb5\xd1\x80\xd0\xbc\xd0\xbe", L"\u0422\u0435\u0440\u043c\u043e" },
        WideCase { "\xc2\xb0"
                   "C",
            L"\u00b0C" },
        WideCase { std::string("a\0b", 3), std::wstring(L"a\0b", 3) },
        WideCase { "\xf0\x9f\x8c\xa1", L"\U0001F321" })); // outside the BMP: a surrogate pair

TEST(WideText, IllFormedInputBecomesReplacementCharacters)
{
    EXPECT_EQ(WideFromUtf8("a\xff"
                           "b"),
        L"a\uFFFDb");
    EXPECT_EQ(Utf8FromWide(std::wstring(L"a") + wchar_t(0xD800) + L"b"),
        "a\xef\xbf\xbd"
        "b");
}

} // namespace
