// The bitstream walk on hand-made access units: where global_gain fields are found, the
// element syntax that must be stepped over exactly, and the errors it reports.
#include <gtest/gtest.h>

#include <vector>

#include "aacgain/AacWalk.h"
#include "aacgain/GainData.h"
#include "AuWriter.h"

namespace
{
class WalkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AacConfig c;
        c.objectType = 2;               // AAC LC
        c.samplingFrequencyIndex = 4;   // 44100 Hz
        c.channelConfiguration = 2;
        ASSERT_TRUE(aacgainInitDecoder(&m_Decoder, c));
        m_Data.sample_id = 7;
        theGainData = &m_Data;
    }
    void TearDown() override { theGainData = nullptr; }

    /// Walks one unit on a freshly set-up decoder.
    AacFrameInfo Walk(const AuWriter& w)
    {
        AacFrameInfo info;
        AacConfig c = m_Decoder.config;
        aacgainInitDecoder(&m_Decoder, c);
        m_Data.gain_list.clear();
        aacgainDecode(&m_Decoder, &info, w.Bytes().data(), w.Bytes().size());
        return info;
    }

    AacDecoder m_Decoder;
    GainData m_Data;
};

struct OffsetCase
{
    int fills;            // empty fill elements before the single channel element
    uint32_t byteOffset;
    uint8_t leadBits;
};

class GainOffsetTest : public WalkTest, public ::testing::WithParamInterface<OffsetCase>
{
};

TEST_P(GainOffsetTest, RecordsTheFieldsFirstByteAndLeadBits)
{
    AuWriter w;
    for (int i = 0; i < GetParam().fills; ++i)
        w.EmptyFill();
    w.EmptySce(0xA5).End();
    AacFrameInfo info = Walk(w);
    EXPECT_EQ(info.error, 0);
    EXPECT_EQ(info.bytesconsumed, w.Bytes().size());
    ASSERT_EQ(m_Data.gain_list.size(), 1u);
    const GainLocation& loc = m_Data.gain_list[0];
    EXPECT_EQ(loc.byte_offset, GetParam().byteOffset);
    EXPECT_EQ(loc.lead_bits, GetParam().leadBits);
    EXPECT_EQ(loc.global_gain, 0xA5);
    EXPECT_EQ(loc.sample_id, 7u);
}

// The field begins at bit 7, 21 and 56.
INSTANTIATE_TEST_SUITE_P(Positions, GainOffsetTest,
                         ::testing::Values(OffsetCase{0, 0, 1}, OffsetCase{2, 2, 3}, OffsetCase{7, 7, 0}));

TEST_F(WalkTest, ZeroGainIsNotRecordedAndChannelPairGivesTwo)
{
    AuWriter mono;
    mono.EmptySce(0).End();
    EXPECT_EQ(Walk(mono).error, 0);
    EXPECT_TRUE(m_Data.gain_list.empty());

    AuWriter pair;
    pair.Bits(1, 3).Bits(0, 4).Bits(0, 1);  // CPE, tag, no common window
    pair.EmptyStream(100);
    size_t second = pair.BitCount();
    pair.EmptyStream(101).End();
    AacFrameInfo info = Walk(pair);
    EXPECT_EQ(info.error, 0);
    EXPECT_EQ(info.channels, 2);
    ASSERT_EQ(m_Data.gain_list.size(), 2u);
    EXPECT_EQ(m_Data.gain_list[0].global_gain, 100);
    EXPECT_EQ(m_Data.gain_list[1].global_gain, 101);
    EXPECT_EQ(m_Data.gain_list[1].byte_offset, second / 8);

    // The decoder keeps each element's channel count: a pair where a single channel stood is
    // a change of layout.
    AacFrameInfo again;
    aacgainDecode(&m_Decoder, &again, mono.Bytes().data(), mono.Bytes().size());
    EXPECT_EQ(again.error, kErrChannelChange);
}

TEST_F(WalkTest, SbrFillBelongsOnlyAfterASingleChannelElement)
{
    auto sbrFill = [](AuWriter& w) { w.Bits(6, 3).Bits(2, 4).Bits(13, 4).Bits(0xABC, 12); };
    AuWriter afterSce;
    afterSce.EmptySce(90);
    sbrFill(afterSce);
    afterSce.EmptySce(91).End();
    AacFrameInfo info = Walk(afterSce);
    EXPECT_EQ(info.error, 0);
    EXPECT_EQ(info.bytesconsumed, afterSce.Bytes().size());
    EXPECT_EQ(m_Data.gain_list.size(), 2u);

    AuWriter afterCpe;
    afterCpe.Bits(1, 3).Bits(0, 4).Bits(0, 1).EmptyStream(90).EmptyStream(91);
    sbrFill(afterCpe);
    afterCpe.End();
    EXPECT_EQ(Walk(afterCpe).error, kErrSbrFill);
}

TEST_F(WalkTest, DataElementInsideAFillElementIsSkippedWhole)
{
    AuWriter w;
    w.Bits(6, 3).Bits(5, 4);              // fill element of 5 bytes
    w.Bits(2, 4).Bits(0, 4).Bits(3, 8);   // data element, ancillary data, length 3
    w.Bits(0xFFFFFF, 24);                 // the data bytes
    size_t sce = w.BitCount();
    w.EmptySce(55).End();
    AacFrameInfo info = Walk(w);
    EXPECT_EQ(info.error, 0);
    ASSERT_EQ(m_Data.gain_list.size(), 1u);
    EXPECT_EQ(m_Data.gain_list[0].byte_offset, (sce + 7) / 8);
}

TEST_F(WalkTest, ProgramConfigElementReadsMixdownFieldsBeforeTheElementLists)
{
    AuWriter w;
    w.Bits(5, 3).Bits(0, 4).Bits(1, 2).Bits(4, 4);   // PCE, tag, object type, sampling index
    w.Bits(1, 4).Bits(0, 4).Bits(0, 4).Bits(0, 2);   // one front element, no side, back, LFE
    w.Bits(0, 3).Bits(0, 4);                          // no associated data, no coupling
    w.Bits(1, 1).Bits(3, 4);                          // mono mixdown element 3
    w.Bits(1, 1).Bits(5, 4);                          // stereo mixdown element 5
    w.Bits(1, 1).Bits(2, 2).Bits(1, 1);               // matrix mixdown
    w.Bits(1, 1).Bits(0, 4);                          // front element: a pair, tag 0
    w.Align().Bits(2, 8).Bits(0x4142, 16);            // comment "AB"
    size_t cpe = w.BitCount();
    w.Bits(1, 3).Bits(0, 4).Bits(0, 1).EmptyStream(60).EmptyStream(61).End();
    AacFrameInfo info = Walk(w);
    EXPECT_EQ(info.error, 0);
    EXPECT_EQ(info.bytesconsumed, w.Bytes().size());
    ASSERT_EQ(m_Data.gain_list.size(), 2u);
    EXPECT_EQ(m_Data.gain_list[0].byte_offset * 8 + (8 - m_Data.gain_list[0].lead_bits) % 8, cpe + 8);

    AuWriter late;
    late.EmptySce(60).Bits(5, 3).Bits(0, 32).End();
    EXPECT_EQ(Walk(late).error, kErrPcePosition);
}

TEST_F(WalkTest, UnsignedBooksCarrySignBitsAfterEachCodewordAndEscapesAfterThem)
{
    const aactables::SpectralBook& b11 = aactables::kSpectralBooks[11];
    const aactables::SpectralBook& b3 = aactables::kSpectralBooks[3];
    AuWriter w;
    w.Bits(0, 3).Bits(0, 4).Bits(100, 8);                   // SCE, tag, global_gain
    w.Bits(0, 1).Bits(0, 2).Bits(0, 1).Bits(2, 6).Bits(0, 1);  // long window, max_sfb 2
    w.Bits(11, 4).Bits(1, 5).Bits(3, 4).Bits(1, 5);         // sections: book 11 and book 3
    w.Code(aactables::kScalefactorCodes[60]).Code(aactables::kScalefactorCodes[60]);
    w.Bits(0, 3);                                           // no pulse, TNS, gain control
    // Band 0 (4 lines): (16, 16) with two sign bits, then both escapes; then (1, 1).
    w.Code(b11.codes[288]).Bits(3, 2).Bits(2, 2).Bits(7, 5).Bits(0, 1).Bits(9, 4);
    w.Code(b11.codes[18]).Bits(3, 2);
    // Band 1 (4 lines): book 3 (2, 2, 2, 2) with four sign bits.
    w.Code(b3.codes[80]).Bits(0xF, 4);
    size_t next = w.BitCount();
    w.EmptySce(77).End();
    AacFrameInfo info = Walk(w);
    EXPECT_EQ(info.error, 0);
    EXPECT_EQ(info.bytesconsumed, w.Bytes().size());
    ASSERT_EQ(m_Data.gain_list.size(), 2u);
    EXPECT_EQ(m_Data.gain_list[1].global_gain, 77);
    EXPECT_EQ(m_Data.gain_list[1].byte_offset, (next + 7) / 8);
}

TEST_F(WalkTest, ScaleFactorOutOfRangeIsReportedAndTheWalkGoesOn)
{
    AuWriter w;
    w.Bits(0, 3).Bits(0, 4).Bits(250, 8);
    w.Bits(0, 1).Bits(0, 2).Bits(0, 1).Bits(1, 6).Bits(0, 1);  // max_sfb 1
    w.Bits(1, 4).Bits(1, 5);                                   // book 1, one band
    w.Code(aactables::kScalefactorCodes[70]);                  // +10: 260
    w.Bits(0, 3);
    w.Code(aactables::kSpectralBooks[1].codes[40]);            // (0, 0, 0, 0)
    w.EmptySce(90).End();
    AacFrameInfo info = Walk(w);
    EXPECT_EQ(info.error, kErrScalefactorRange);
    EXPECT_EQ(info.bytesconsumed, w.Bytes().size());
    ASSERT_EQ(m_Data.gain_list.size(), 2u);
    EXPECT_EQ(m_Data.gain_list[1].global_gain, 90);
}

TEST_F(WalkTest, TagCouplingAndTruncatedUnits)
{
    std::vector<uint8_t> tag(128, 0x20);
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    AacFrameInfo info;
    aacgainDecode(&m_Decoder, &info, tag.data(), tag.size());
    EXPECT_EQ(info.error, 0);
    EXPECT_EQ(info.bytesconsumed, 128u);
    EXPECT_TRUE(m_Data.gain_list.empty());

    AuWriter cce;
    cce.Bits(2, 3).Bits(0, 29).End();
    EXPECT_EQ(Walk(cce).error, kErrCoupling);

    // A stream cut after its global_gain runs past the unit's end.
    AuWriter cut;
    cut.Bits(0, 3).Bits(0, 4).Bits(120, 8).Bits(0, 1);
    EXPECT_EQ(Walk(cut).error, kErrBitReader);

    AuWriter none;
    none.End();
    EXPECT_EQ(Walk(none).error, kErrChannels);
    EXPECT_EQ(aacgainDecode(nullptr, &info, tag.data(), 1), nullptr);
}

TEST(WalkSetUp, RefusesStreamsWithoutTheStandardsTables)
{
    AacDecoder d;
    AacConfig c;
    c.objectType = 2;
    c.samplingFrequencyIndex = 15;  // explicit frequency
    EXPECT_FALSE(aacgainInitDecoder(&d, c));
    c.objectType = 23;              // low delay at 16 kHz: no 512-sample band table
    c.samplingFrequencyIndex = 8;
    c.channelConfiguration = 1;
    EXPECT_FALSE(aacgainInitDecoder(&d, c));
    c.samplingFrequencyIndex = 4;
    EXPECT_TRUE(aacgainInitDecoder(&d, c));
    c.objectType = 5;               // SBR is not a core coder the walk parses
    EXPECT_FALSE(aacgainInitDecoder(&d, c));
}
}  // namespace
