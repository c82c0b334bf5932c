// Conversions between wide strings and UTF-8, UTF-16 and Windows-1251.
#include "base/StringConversions.h"

#include <gtest/gtest.h>

namespace
{
struct Utf8Case
{
    const char* name;
    std::string utf8;
    std::wstring wide;  // expected; empty for invalid input
};

class Utf8Conversion : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8Conversion, DecodesAndRoundTrips)
{
    const Utf8Case& c = GetParam();
    EXPECT_EQ(UTF82WSTR(c.utf8), c.wide);
    if (!c.wide.empty())
    {
        EXPECT_EQ(WSTR2UTF8(c.wide), c.utf8);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Conversion,
    ::testing::Values(Utf8Case{"empty", "", L""},
                      Utf8Case{"ascii", "Song 01", L"Song 01"},
                      Utf8Case{"cyrillic", "\xD0\x9F\xD0\xB5\xD1\x81\xD0\xBD\xD1\x8F", L"\u041F\u0435\u0441\u043D\u044F"},
                      Utf8Case{"astral", "\xF0\x9F\x8E\xB5", L"\U0001F3B5"},
                      Utf8Case{"invalid_lead", "ab\xFF" "cd", L""},
                      Utf8Case{"truncated_sequence", "ab\xD0", L""},
                      Utf8Case{"overlong", "\xC0\xAF", L""}),
    [](const ::testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

TEST(NSSTR2WSTR, ConvertsLongTextInPiecesLikeOneConversion)
{
    std::u16string text;
    std::wstring expected;
    for (int i = 0; i < 250; ++i)
    {
        text.push_back(static_cast<char16_t>(u'a' + i % 26));
        expected.push_back(static_cast<wchar_t>(L'a' + i % 26));
    }
    EXPECT_EQ(NSSTR2WSTR(text), expected);
    EXPECT_EQ(NSSTR2WSTR(u""), L"");
}

TEST(NSSTR2WSTR, KeepsSurrogatePairAcrossPieceBoundary)
{
    std::u16string text(99, u'x');
    text += u"\U0001F3B5";  // units 99 and 100
    text += std::u16string(60, u'y');
    std::wstring expected(99, L'x');
    expected += L"\U0001F3B5";
    expected += std::wstring(60, L'y');
    EXPECT_EQ(NSSTR2WSTR(text), expected);
    EXPECT_EQ(NSSTR2WSTR(WSTR2NSSTR(expected)), expected);
}

TEST(NSSTR2WSTR, PieceStopsAtNul)
{
    std::u16string text = u"abc";
    text.push_back(0);
    text += u"def";
    EXPECT_EQ(NSSTR2WSTR(text), L"abc");
}

TEST(ByteConversions, Windows1251AndUtf16BigEndian)
{
    const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет"
    const std::wstring wide = L"\u041F\u0440\u0438\u0432\u0435\u0442";
    EXPECT_EQ(CP1251ToWSTR(cp1251), wide);
    EXPECT_EQ(WSTRToCP1251(wide), cp1251);
    EXPECT_EQ(WSTRToCP1251(L"a\u4E2Db"), "a?b");

    const std::string be = WSTRToUTF16BE(L"A\U0001F3B5");
    EXPECT_EQ(be, std::string("\x00\x41\xD8\x3C\xDF\xB5", 6));
    EXPECT_EQ(UTF16BEToWSTR(be), L"A\U0001F3B5");
    EXPECT_EQ(UTF16BEToWSTR(std::string("\xFF\xFE\x41\x00", 4)), L"A");  // little-endian BOM
    EXPECT_EQ(UTF16BEToWSTR(std::string("\xDC\x00", 2)), L"");           // lone low surrogate
}

TEST(ByteConversions, NarrowAndWidenKeepAscii)
{
    EXPECT_EQ(WStringToString(L"abc-09"), "abc-09");
    EXPECT_EQ(StringToWString("abc-09"), L"abc-09");
    EXPECT_EQ(StringToWString("\xE9"), L"\u00E9");
}
}  // namespace
