// The ISO/IEC 14496-3 tables as compiled in: every Huffman book prefix-free and complete, the
// lookup decoder finding every codeword, and the band tables well formed.
#include <gtest/gtest.h>

#include <vector>

#include "aacgain/AacTables.h"
#include "aacgain/BitReader.h"
#include "aacgain/HuffmanDecoder.h"
#include "support/TestSupport.h"

namespace
{
// One parameter of the book tests: the name becomes the test's suffix, and codebook picks both the
// code table and the matching decoder.
struct BookCase
{
    const char* name;
    int codebook;  // 0: the scale-factor book
};

// Codebook 0 maps to the scale-factor table and 1 to 11 to kSpectralBooks entries, so every test
// indexes books the same way.
const aactables::HuffCode* Codes(int cb)
{
    return cb == 0 ? aactables::kScalefactorCodes : aactables::kSpectralBooks[cb].codes;
}
int Count(int cb)
{
    return cb == 0 ? aactables::kScalefactorEntries : aactables::kSpectralBooks[cb].entries;
}

class HuffmanBookTest : public ::testing::TestWithParam<BookCase>
{
};

TEST_P(HuffmanBookTest, IsPrefixFreeAndComplete)
{
    const aactables::HuffCode* codes = Codes(GetParam().codebook);
    int n = Count(GetParam().codebook);
    // Kraft sum exactly 1 (complete), in units of 2^-32.
    uint64_t kraft = 0;
    for (int i = 0; i < n; ++i)
    {
        ASSERT_GT(codes[i].length, 0);
        ASSERT_LE(codes[i].length, 19);
        // A code with set bits above its length would be read as a different, longer bit pattern.
        ASSERT_EQ(codes[i].code >> codes[i].length, 0u) << "index " << i;
        // Each codeword adds 2^(32-length): two one-bit codes add 2^31 each and reach exactly
        // 2^32. The length check above keeps the shift between 13 and 31.
        kraft += uint64_t(1) << (32 - codes[i].length);
    }
    EXPECT_EQ(kraft, uint64_t(1) << 32);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            // Equal lengths are compared too, so two identical codewords fail as prefixes of each
            // other.
            if (i == j || codes[i].length > codes[j].length)
                continue;
            // Keeps the top codes[i].length bits of the longer codeword, e.g. length 5 against
            // length 2 shifts right by 3.
            uint32_t prefix = codes[j].code >> (codes[j].length - codes[i].length);
            ASSERT_NE(prefix, codes[i].code) << "codeword " << i << " is a prefix of " << j;
        }
}

TEST_P(HuffmanBookTest, DecoderFindsEveryCodeword)
{
    int cb = GetParam().codebook;
    const AacHuffmanBooks& books = AacHuffmanBooks::Get();
    ASSERT_TRUE(books.ok);
    const HuffmanDecoder& dec = cb == 0 ? books.scalefactor : books.spectral[cb];
    const aactables::HuffCode* codes = Codes(cb);
    for (int i = 0; i < Count(cb); ++i)
    {
        // The codeword at bit 3, followed by ones.
        uint64_t word = ~uint64_t(0);
        // Bits 63 to 61 stay ones as lead bits. The codeword's length bits just below them are
        // cleared and then filled. For length 4 this covers bits 60 to 57, and ones follow below.
        word &= ~(((uint64_t(1) << codes[i].length) - 1) << (61 - codes[i].length));
        word |= uint64_t(codes[i].code) << (61 - codes[i].length);
        uint8_t bytes[8];
        // Bytes are stored most significant first, so the reader meets bit 63 first.
        for (int k = 0; k < 8; ++k)
            bytes[k] = static_cast<uint8_t>(word >> (56 - 8 * k));
        BitReader br(bytes, sizeof(bytes));
        br.Skip(3);
        ASSERT_EQ(dec.Decode(br), i);
        // The decoder must consume exactly the codeword's bits, not a longer match that also reads
        // the trailing ones.
        ASSERT_EQ(br.Position(), 3u + codes[i].length);
    }
}

INSTANTIATE_TEST_SUITE_P(Books, HuffmanBookTest,
                         ::testing::Values(BookCase{"scalefactor", 0}, BookCase{"book1", 1}, BookCase{"book2", 2},
                                           BookCase{"book3", 3}, BookCase{"book4", 4}, BookCase{"book5", 5},
                                           BookCase{"book6", 6}, BookCase{"book7", 7}, BookCase{"book8", 8},
                                           BookCase{"book9", 9}, BookCase{"book10", 10}, BookCase{"book11", 11}),
                         [](const ::testing::TestParamInfo<BookCase>& i) { return std::string(i.param.name); });

TEST(HuffmanDecoder, RefusesABookThatIsNotPrefixFree)
{
    // The first codeword is a prefix of the second, so Build must fail.
    const aactables::HuffCode bad[] = {{1, 0}, {2, 0}, {2, 3}};
    HuffmanDecoder d;
    EXPECT_FALSE(d.Build(bad, 3));
    // A failed Build leaves no partial table behind.
    EXPECT_TRUE(d.Empty());
}

TEST(SpectralBooks, ParametersAgreeWithTheCodewords)
{
    for (int cb = 1; cb <= 11; ++cb)
    {
        const aactables::SpectralBook& b = aactables::kSpectralBooks[cb];
        // A book has base^dimension entries: book 11 has 17^2 = 289, and book 3 has 3^4 = 81.
        int entries = 1;
        for (int k = 0; k < b.dimension; ++k)
            entries *= b.base;
        EXPECT_EQ(b.entries, entries) << cb;
        EXPECT_EQ(b.dimension, cb <= 4 ? 4 : 2) << cb;
        EXPECT_EQ(b.isSigned, cb == 1 || cb == 2 || cb == 5 || cb == 6) << cb;
        EXPECT_EQ(b.escape, cb == 11) << cb;
        int longest = 0;
        for (int i = 0; i < b.entries; ++i)
            longest = std::max<int>(longest, b.codes[i].length);
        EXPECT_EQ(b.maxLength, longest) << cb;
    }
    // Sign bits and escapes per codeword: book 11 index 288 is (16, 16), index 17 is (1, 0);
    // signed book 1 never has sign bits.
    const AacHuffmanBooks& books = AacHuffmanBooks::Get();
    // In book 11, index 288 is 16*17+16 = (16, 16). The low bits count its two sign bits, and both
    // values of 16 carry an escape.
    EXPECT_EQ(books.codewordInfo[11][288],
              2 | AacHuffmanBooks::kEscapeFirst | AacHuffmanBooks::kEscapeSecond);
    EXPECT_EQ(books.codewordInfo[11][17], 1);
    EXPECT_EQ(books.codewordInfo[11][16], 1 | AacHuffmanBooks::kEscapeSecond);
    // Book 3, index 80 is (2, 2, 2, 2), which needs four sign bits.
    EXPECT_EQ(books.codewordInfo[3][80], 4);
    EXPECT_EQ(books.codewordInfo[1][0], 0);
}

TEST(BandTables, AreWellFormedWhereTheStandardHasThem)
{
    const int lengths[] = {1024, 960, 512, 480, 128, 120};
    for (int fl : lengths)
        for (int sfi = 0; sfi <= 12; ++sfi)
        {
            const aactables::SwbTable* t = aactables::SwbTableFor(fl, sfi);
            // The 512- and 480-sample tables exist only for indices 3 to 7. Every other length has
            // a table for all 13 indices.
            bool expected = !(fl == 512 || fl == 480) || (sfi >= 3 && sfi <= 7);
            ASSERT_EQ(t != nullptr, expected) << fl << " " << sfi;
            if (!t)
                continue;
            EXPECT_EQ(t->offsets[0], 0);
            EXPECT_EQ(t->offsets[t->numSwb], fl);
            for (int b = 0; b < t->numSwb; ++b)
            {
                EXPECT_LT(t->offsets[b], t->offsets[b + 1]);
                // Band starts fall on multiples of four lines.
                EXPECT_EQ(t->offsets[b] % 4, 0);
            }
        }
    EXPECT_EQ(aactables::SwbTableFor(1024, 4)->numSwb, 49);
    EXPECT_EQ(aactables::SwbTableFor(128, 4)->numSwb, 14);
    // Index 13 lies past the table range and length 2048 has no table, so both give null rather
    // than a table.
    EXPECT_EQ(aactables::SwbTableFor(1024, 13), nullptr);
    EXPECT_EQ(aactables::SwbTableFor(2048, 4), nullptr);
    EXPECT_EQ(aactables::kPredSfbMax[4], 40);
    EXPECT_EQ(aactables::kSamplingFrequencies[4], 44100u);
}
}  // namespace

// The compiled-in tables are the generator's output of the committed CSV tables.
TEST(AacTables, GeneratedFileMatchesTheTables)
{
    if (!testsupport::HaveTool("python3"))
        GTEST_SKIP() << "python3 missing";
    testsupport::ScopedTempDir dir;
    // The source root comes in as a compile-time definition, so the generator and the committed
    // tables are read from the tree.
    const std::string root = QUORVEL_SOURCE_DIR;
    const std::string out = dir.File("AacTables.cpp");
    ASSERT_EQ(0, testsupport::RunCommand("python3 " + testsupport::ShellQuote(root + "/scripts/gen-aac-tables.py") +
                                             " " + testsupport::ShellQuote(root + "/scripts/aac-tables") + " " +
                                             testsupport::ShellQuote(out)));
    // The generated file must match the committed one byte for byte.
    EXPECT_EQ(testsupport::ReadFileBytes(out), testsupport::ReadFileBytes(root + "/src/aacgain/AacTables.cpp"));
}
