// Silence detection on documents of real audio: sox-made sound and silence sequences, as WAV
// and as MP3, against the silences' known positions.
#include <gtest/gtest.h>

#include "base/IFormatController.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/silence/SilenceProcessor.h"
#include "support/TestSupport.h"

namespace
{
struct DetectionCase
{
    const char* File;
    int SilenceStart;   // ms
    int SilenceLength;  // ms
};

class SilenceDetectionTest : public ::testing::TestWithParam<DetectionCase>
{
protected:
    void SetUp() override
    {
        m_pDoc = wxGetApp()->OpenFile(testsupport::FixturePathW(GetParam().File), nullptr);
        ASSERT_NE(nullptr, m_pDoc);
        ASSERT_EQ(1, m_pDoc->GetFragmentsCount());
    }
    void TearDown() override { wxGetApp()->CloseFile(m_pDoc); }

    // Two samples of predecoded data: the detector sees whole MP3 frames or 10 ms of WAV.
    double Tolerance() const { return 2 * m_pDoc->GetAudioFragments()[0].Ctrlr->GetSampleLength(); }

    AudioFile* m_pDoc = nullptr;
};

// sound 3 s / silence 2 s / sound 3 s / silence 0.3 s / sound 3 s: only the long silence
// lasts beyond the minimal 1000 ms. (The stereo files with one speaker per channel have one
// silence of 5 s.)
const SilenceSettings kSettings = {-40.0, 1000.0, 200.0};
}  // namespace

TEST_P(SilenceDetectionTest, FindsExactlyTheLongSilence)
{
    SilenceProcessor::IntervalList found;
    ASSERT_TRUE(wxGetApp()->GetSilenceProcessor()->GetSilenceIntervals(m_pDoc, kSettings, found));
    ASSERT_EQ(1u, found.size());
    EXPECT_NEAR(GetParam().SilenceStart, found[0].first, Tolerance());
    EXPECT_NEAR(GetParam().SilenceStart + GetParam().SilenceLength, found[0].first + found[0].second,
                Tolerance());
}

TEST_P(SilenceDetectionTest, SilenceAcrossAFragmentBoundaryIsReportedOnce)
{
    SilenceProcessor::IntervalList whole;
    ASSERT_TRUE(wxGetApp()->GetSilenceProcessor()->GetSilenceIntervals(m_pDoc, kSettings, whole));
    // The same source in two fragments that meet inside the silence.
    AudioFragment f = m_pDoc->GetAudioFragments()[0];
    int cut = GetParam().SilenceStart + GetParam().SilenceLength / 2;
    AudioFragmentList two = {{f.Ctrlr, 0, cut}, {f.Ctrlr, cut, f.Length - cut}};
    SilenceProcessor::IntervalList split;
    ASSERT_TRUE(wxGetApp()->GetSilenceProcessor()->GetSilenceIntervals(two, kSettings, split));
    ASSERT_EQ(1u, split.size());
    EXPECT_NEAR(whole[0].first, split[0].first, m_pDoc->GetAudioFragments()[0].Ctrlr->GetSampleLength());
    EXPECT_NEAR(whole[0].second, split[0].second, m_pDoc->GetAudioFragments()[0].Ctrlr->GetSampleLength());
}

INSTANTIATE_TEST_SUITE_P(Sources, SilenceDetectionTest,
                         ::testing::Values(DetectionCase{"silence-seq.wav", 3000, 2000},
                                           DetectionCase{"silence-seq.mp3", 3000, 2000},
                                           // a 40 ms click in the middle does not split it
                                           DetectionCase{"silence-burst.wav", 3000, 3000},
                                           DetectionCase{"silence-burst.mp3", 3000, 3000},
                                           // 0-10 s only the right channel sounds: sound too
                                           DetectionCase{"levels-right-both-35s.wav", 20000, 5000},
                                           DetectionCase{"levels-right-both-35s-joint.mp3", 20000, 5000},
                                           DetectionCase{"levels-right-both-35s-stereo.mp3", 20000, 5000}),
                         [](const ::testing::TestParamInfo<DetectionCase>& i) {
                             std::string n = i.param.File;
                             for (char& c : n)
                                 if (c == '-' || c == '.')
                                     c = '_';
                             return n;
                         });

TEST(SilenceDetection, NullDocument)
{
    SilenceProcessor::IntervalList out;
    EXPECT_FALSE(wxGetApp()->GetSilenceProcessor()->GetSilenceIntervals(static_cast<AudioFile*>(nullptr),
                                                                        kSettings, out));
    EXPECT_TRUE(out.empty());
}
