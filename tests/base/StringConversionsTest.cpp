// Conversions between wide strings and UTF-8, UTF-16 and the 8-bit code pages of tag text.
#include "base/StringConversions.h"

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// Conversions keep their descriptors: a conversion that failed halfway in a stateful
// encoding leaves no state behind for the next one, and threads converting at once each get
// their own results.
TEST(ByteConversions, NoStateOutlivesAConversionOrCrossesThreads)
{
    std::string out;
    EXPECT_TRUE(ConvertEncoding("ISO-2022-JP", "UTF-8", "\xE6\x97\xA5", out));
    EXPECT_EQ(out, "\x1B$B\x46\x7C\x1B(B");
    EXPECT_FALSE(ConvertEncoding("ISO-2022-JP", "UTF-8", "\xE6\x97\xA5\xFF", out));
    EXPECT_TRUE(ConvertEncoding("ISO-2022-JP", "UTF-8", "ab", out));
    EXPECT_EQ(out, "ab");
    EXPECT_FALSE(ConvertEncoding("NO-SUCH-ENCODING", "UTF-8", "ab", out));

    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            for (int i = 0; i < 2000; ++i)
            {
                const std::wstring name = L"\u041F\u0435\u0441\u043D\u044F " + std::to_wstring(t * 10000 + i);
                if (UTF82WSTR(WSTR2UTF8(name)) != name || UTF82WSTR("ab\xD0") != L"" ||
                    CP1251ToWSTR(WSTRToCP1251(name)) != name)
                    ++wrong;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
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

namespace
{
// Names as taggers write them in 8-bit frames: in the writer's code page.
struct Text8Case
{
    const char* utf8;      ///< the name
    const char* codePage;  ///< the code page its bytes are in
};

class Text8Conversion : public ::testing::TestWithParam<Text8Case>
{
};

TEST_P(Text8Conversion, ReadsTheWritersCodePageAndWritesItBack)
{
    const Text8Case& c = GetParam();
    std::string bytes;
    ASSERT_TRUE(ConvertEncoding(c.codePage, "UTF-8", c.utf8, bytes));
    const std::wstring name = UTF82WSTR(c.utf8);
    EXPECT_EQ(WSTR2UTF8(Text8ToWSTR(bytes)), c.utf8);
    std::string written;
    EXPECT_TRUE(WSTRToText8(name, written));
    EXPECT_EQ(written, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Text8Conversion,
    ::testing::Values(
        // French, German, Icelandic, Spanish (Windows-1252's 0x80-0x9F too: – Œ).
        Text8Case{"Café Müller", "WINDOWS-1252"}, Text8Case{"Björk", "WINDOWS-1252"},
        Text8Case{"Édith Piaf – Non, je ne regrette rien", "WINDOWS-1252"},
        Text8Case{"Françoise Hardy", "WINDOWS-1252"}, Text8Case{"Café à Paris", "WINDOWS-1252"},
        Text8Case{"à la carte", "WINDOWS-1252"}, Text8Case{"ÉTÉ", "WINDOWS-1252"},
        Text8Case{"Œuvres complètes", "WINDOWS-1252"}, Text8Case{"Die Ärzte", "WINDOWS-1252"},
        Text8Case{"Herbert Grönemeyer", "WINDOWS-1252"},
        Text8Case{"Þórður Guðmundsson", "WINDOWS-1252"}, Text8Case{"Sigur Rós", "WINDOWS-1252"},
        Text8Case{"Niño Josele", "WINDOWS-1252"}, Text8Case{"Mañana, Peñíscola", "WINDOWS-1252"},
        Text8Case{"Song 01 (Remix)", "WINDOWS-1252"},
        // Russian, Ukrainian (і ї є), Bulgarian, mixed.
        Text8Case{"Кино", "WINDOWS-1251"}, Text8Case{"Группа крови", "WINDOWS-1251"},
        Text8Case{"Земфира", "WINDOWS-1251"}, Text8Case{"Океан Ельзи", "WINDOWS-1251"},
        Text8Case{"Пісня про рушник", "WINDOWS-1251"}, Text8Case{"Їжачок і Євген", "WINDOWS-1251"},
        Text8Case{"Лили Иванова", "WINDOWS-1251"}, Text8Case{"Щурците", "WINDOWS-1251"},
        Text8Case{"DJ Смирнов", "WINDOWS-1251"}, Text8Case{"Кино feat. DJ Smash", "WINDOWS-1251"},
        // A lone 0xC0 is the Cyrillic A.
        Text8Case{"А", "WINDOWS-1251"},
        // Words of Latin and Cyrillic letters; Ukrainian names typed with a Latin "i".
        Text8Case{"Pianoбой", "WINDOWS-1251"}, Text8Case{"МакSим", "WINDOWS-1251"},
        Text8Case{"ГлюкoZa", "WINDOWS-1251"}, Text8Case{"ВIА Гра", "WINDOWS-1251"},
        Text8Case{"Тiна Кароль", "WINDOWS-1251"}, Text8Case{"Вiра Брежнева", "WINDOWS-1251"},
        Text8Case{"Iрина Бiлик", "WINDOWS-1251"}, Text8Case{"Софiя Ротару", "WINDOWS-1251"},
        Text8Case{"Нiч яка мiсячна", "WINDOWS-1251"}, Text8Case{"Тiнь", "WINDOWS-1251"},
        Text8Case{"Iво Бобул", "WINDOWS-1251"}, Text8Case{"Володимир Iвасюк", "WINDOWS-1251"},
        // Western words that such words must not be taken for: accented vowels side by side,
        // a word of high letters alone among Western ones, an i between high letters.
        Text8Case{"Hääyö", "WINDOWS-1252"}, Text8Case{"Þú ert jörðin", "WINDOWS-1252"},
        Text8Case{"Bébé Lilly", "WINDOWS-1252"}, Text8Case{"Norðurlandaráðið", "WINDOWS-1252"},
        Text8Case{"La théière", "WINDOWS-1252"}));

// The names of a file of real names, one a line ('#' starts a comment line).
std::vector<std::string> NamesOf(const std::string& file)
{
    std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/tests/base/" + file);
    EXPECT_TRUE(in) << file;
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            names.push_back(line);
    return names;
}

// Real names in the code page their taggers write them in read as written and are written
// back in it, but the few the rule takes for the other code page: a text of one word of two
// high letters and Western words ("Þú ert"), a lone high letter (read as Cyrillic, as "А"
// is), a word of one Latin and three Cyrillic letters in a Western pattern ("Nюша").
TEST(Text8Conversion, ReadsRealNamesInTheirWritersCodePage)
{
    struct List
    {
        const char* File;
        const char* CodePage;
        std::vector<std::string> Misread;
    };
    const List lists[] = {
        {"western-names.txt", "WINDOWS-1252", {"Ó þú", "Þú fullkomnar mig", "Þú ert", "Ö", "É"}},
        {"cyrillic-names.txt", "WINDOWS-1251", {"Nюша"}},
    };
    for (const List& list : lists)
    {
        SCOPED_TRACE(list.File);
        const std::vector<std::string> names = NamesOf(list.File);
        EXPECT_GT(names.size(), 400u);
        std::vector<std::string> misread;
        for (const std::string& name : names)
        {
            std::string bytes;
            ASSERT_TRUE(ConvertEncoding(list.CodePage, "UTF-8", name, bytes)) << name;
            if (WSTR2UTF8(Text8ToWSTR(bytes)) != name)
                misread.push_back(name);
            std::string written;
            EXPECT_TRUE(WSTRToText8(UTF82WSTR(name), written) && written == bytes) << name;
        }
        EXPECT_EQ(misread, list.Misread);
    }
}

TEST(Text8Conversion, TextNoCodePageHoldsIsRefused)
{
    std::string bytes = "x";
    EXPECT_FALSE(WSTRToText8(L"Caf\u00E9 \u041A\u0438\u043D\u043E", bytes));  // both at once
    EXPECT_EQ(bytes, "");
    EXPECT_FALSE(WSTRToText8(L"\u4E2D", bytes));
    EXPECT_TRUE(WSTRToText8(L"", bytes));
    EXPECT_EQ(bytes, "");
}
}  // namespace
