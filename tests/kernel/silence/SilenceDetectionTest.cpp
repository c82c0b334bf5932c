// Silence detection on documents of real audio: sox-made sound and silence sequences, as WAV
// and as MP3, against the silences' known positions; a short word after a silence through
// detection, a split by silence and a removal of the silences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/IFormatController.h"
#include "base/SaveSettings.h"
#include "base/SplitFragment.h"
#include "base/StringConversions.h"
#include "kernel/app/SplitApp.h"
#include "kernel/document/AudioFile.h"
#include "kernel/gain/MP3GainTestUtil.h"
#include "kernel/save/AudioSaver.h"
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

// The silence leaves the parts next to it the room their frames need (none in a WAV): it
// starts where the part before it ends a frame into the quiet, and ends where the part after
// it starts its decoder's transient in the quiet.
TEST_P(SilenceDetectionTest, FindsExactlyTheLongSilence)
{
    SilenceProcessor::IntervalList found;
    ASSERT_TRUE(wxGetApp()->GetSilenceProcessor()->GetSilenceIntervals(m_pDoc, kSettings, found));
    ASSERT_EQ(1u, found.size());
    // The quiet stretch itself, as the run detector finds it in the levels.
    IFormatController* ctrlr = m_pDoc->GetAudioFragments()[0].Ctrlr;
    const GraphSampleVector& levels = *ctrlr->GetSampleData();
    SilenceProcessor::IntervalList quiet;
    ASSERT_TRUE(SilenceProcessor().GetSilenceIntervals(levels.data(), levels.data() + levels.size(),
                                                       ctrlr->GetSampleLength(), kSettings, quiet));
    ASSERT_EQ(1u, quiet.size());
    const int end = quiet[0].first + quiet[0].second;
    EXPECT_NEAR(GetParam().SilenceStart, quiet[0].first, Tolerance());
    EXPECT_NEAR(GetParam().SilenceStart + GetParam().SilenceLength, end, Tolerance());
    EXPECT_NEAR(ctrlr->GetCleanEnd(quiet[0].first), found[0].first, 1);
    EXPECT_NEAR(ctrlr->GetCleanStart(end), found[0].first + found[0].second, 1);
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
                                           DetectionCase{"levels-right-both-35s-stereo.mp3", 20000, 5000},
                                           // 0-2 s channels in opposite phase, then one channel
                                           DetectionCase{"levels-opposite-left-both-8s-joint.mp3", 4000, 2000},
                                           DetectionCase{"levels-opposite-left-both-8s-stereo.mp3", 4000, 2000}),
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

namespace
{
// 65-words.sh: 3 s of silence, a 150 ms word (300 Hz), a pause, 2 s of speech (440 Hz), 2 s
// of silence, 1 s of speech.
struct WordCase
{
    const char* File;
    int Pause;      // ms
    bool WordKept;  // the pause is shorter than the minimal silence
};

const SilenceSettings kPanelDefaults = {-40.0, 500.0, 200.0};
constexpr int kWordMs = 150;
constexpr int kSpeechMs = 2000;
constexpr int kGapMs = 2000;
constexpr int kEndMs = 1000;
// Two frames of 26.12 ms, and the encoder's delay that a decoder may or may not cut.
constexpr double kSlackMs = 80;

// Where the audio of the decoded file starts (the first sample above -26 dBFS), in ms, the
// frequency of the 100 ms that follow 20 ms after it (from the zero crossings), in Hz, and the
// decoded length, in ms.
struct Opening
{
    double StartMs = -1;
    double Hz = 0;
    double LengthMs = 0;
};

Opening OpeningOf(const std::string& path)
{
    int rate = 0;
    const std::vector<float> s = gaintest::DecodeMono(path, &rate);
    Opening o;
    if (s.empty() || rate <= 0)
        return o;
    o.LengthMs = 1000.0 * double(s.size()) / rate;
    size_t onset = 0;
    while (onset < s.size() && std::fabs(s[onset]) < 0.05f)
        ++onset;
    if (onset == s.size())
        return o;
    o.StartMs = 1000.0 * double(onset) / rate;
    const size_t from = onset + size_t(rate / 50);
    const size_t to = std::min(s.size(), from + size_t(rate / 10));
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        crossings += (s[i - 1] < 0) != (s[i] < 0);
    o.Hz = crossings / 2.0 / (double(to - from) / rate);
    return o;
}

class WordAfterSilence : public ::testing::TestWithParam<WordCase>
{
protected:
    void SetUp() override
    {
        m_pDoc = wxGetApp()->OpenFile(testsupport::FixturePathW(GetParam().File), nullptr);
        ASSERT_NE(nullptr, m_pDoc);
    }
    void TearDown() override { wxGetApp()->CloseFile(m_pDoc); }

    AudioFile* m_pDoc = nullptr;
    testsupport::ScopedTempDir m_Dir;
};

// The silence ends where the word begins when the pause after it is shorter than the minimal
// silence: the part and the document without its silences open with the word, 300 Hz, and
// keep the pause. After a longer pause the word is a short noise inside the silence, which
// stays one silence up to the speech.
TEST_P(WordAfterSilence, TheSilenceEndsWhereTheWordBegins)
{
    const WordCase& c = GetParam();
    const int speechStart = 3000 + kWordMs + c.Pause;
    const int soundStart = c.WordKept ? 3000 : speechStart;
    const int gapStart = speechStart + kSpeechMs;
    SilenceProcessor::IntervalList found;
    ASSERT_TRUE(wxGetApp()->GetSilenceProcessor()->GetSilenceIntervals(m_pDoc, kPanelDefaults, found));
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ(0, found[0].first);
    EXPECT_NEAR(soundStart, found[0].second, kSlackMs);
    EXPECT_NEAR(gapStart, found[1].first, kSlackMs);
    EXPECT_NEAR(gapStart + kGapMs, found[1].first + found[1].second, kSlackMs);

    // Split by silence: the parts between the silences.
    const int length = static_cast<int>(m_pDoc->GetFileInfo()->Length);
    const int bounds[] = {found[0].second, found[1].first, found[1].first + found[1].second, length};
    for (int p = 0; p < 2; ++p)
    {
        SplitFragment part;
        part.Start = bounds[2 * p];
        part.Length = bounds[2 * p + 1] - bounds[2 * p];
        const std::string path = m_Dir.File("part" + std::to_string(p + 1) + ".mp3");
        ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(m_pDoc, part, UTF82WSTR(path), nullptr)) << p;
        const Opening o = OpeningOf(path);
        EXPECT_LT(o.StartMs, kSlackMs) << "part " << p + 1;
        EXPECT_GE(o.StartMs, 0) << "part " << p + 1;
        // Each part also holds the room its frames need in the silences next to it.
        IFormatController* ctrlr = m_pDoc->GetAudioFragments()[0].Ctrlr;
        const double expected = p == 0 ? ctrlr->GetCleanEnd(gapStart) - ctrlr->GetCleanStart(soundStart)
                                       : kEndMs + (gapStart + kGapMs - ctrlr->GetCleanStart(gapStart + kGapMs));
        EXPECT_NEAR(expected, o.LengthMs, kSlackMs) << "part " << p + 1;
        EXPECT_NEAR(p == 0 && c.WordKept ? 300 : 440, o.Hz, 40) << "part " << p + 1;
    }

    // Remove silences: what is left opens with the same sound, and nothing but the silences
    // went.
    m_pDoc->RemoveFragment(found[1].first, found[1].second, false);
    m_pDoc->RemoveFragment(found[0].first, found[0].second, false);
    SaveSettings remove;
    remove.ReOpen = false;
    const std::string removed = m_Dir.File("removed.mp3");
    m_pDoc->SetFilePath(UTF82WSTR(removed));
    ASSERT_TRUE(wxGetApp()->GetAudioSaver()->Save(m_pDoc, remove, nullptr));
    const Opening o = OpeningOf(removed);
    EXPECT_LT(o.StartMs, kSlackMs);
    EXPECT_GE(o.StartMs, 0);
    EXPECT_NEAR(length - found[0].second - found[1].second, o.LengthMs, kSlackMs);
    EXPECT_NEAR(c.WordKept ? 300 : 440, o.Hz, 40);
}

INSTANTIATE_TEST_SUITE_P(Pauses, WordAfterSilence,
                         ::testing::Values(WordCase{"word-pause-040ms.mp3", 40, true},
                                           WordCase{"word-pause-200ms.mp3", 200, true},
                                           WordCase{"word-pause-400ms.mp3", 400, true},
                                           WordCase{"word-pause-700ms.mp3", 700, false}),
                         [](const ::testing::TestParamInfo<WordCase>& i) {
                             return "Pause" + std::to_string(i.param.Pause) + "ms";
                         });
}  // namespace

namespace
{
// Tone bursts between stretches of digital silence, made as a 16-bit mono WAV and encoded by
// lame or by ffmpeg's AAC encoder. Each burst ends in the middle of a frame of the decoded MP3
// stream (lame's encoder delay of 576 samples plus the decoder's 529 put source sample n at
// decoded sample n + 1105), so that a part that keeps the burst's last frame ends in quiet and
// one that drops it ends in sound, and starts a frame after the one before it ends, so that
// a part that starts less than its decoder's start transient before the burst loses sound.
struct BurstCase
{
    const char* Name;
    int Rate;
    const char* Lame;  // lame's bit-rate arguments; null: AAC
};

constexpr int kBursts = 4;
constexpr int kCodecDelay = 576 + 529;
// -40 dBFS: the panel's silence level, as a decoded sample.
constexpr float kQuietSample = 0.01f;
// A sample that a part or a removal holds as the source decodes it (-60 dBFS apart).
constexpr float kSameSample = 0.001f;

void PutLE(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The bursts' (first, end) samples, empty when the file cannot be written.
std::vector<std::pair<size_t, size_t>> WriteBurstWav(const std::string& path, int rate)
{
    std::vector<std::pair<size_t, size_t>> bursts;
    const int spf = rate > 32000 ? 1152 : 576;
    std::vector<int16_t> samples(static_cast<size_t>(rate * 3 / 4), 0);
    for (int b = 0; b < kBursts; ++b)
    {
        // About 0.6 s of 440 Hz at -6 dBFS, beginning just after a decoded frame's start and
        // ending half a frame into a decoded frame.
        samples.resize(samples.size() + (spf + spf / 16 - (samples.size() + kCodecDelay) % spf) % spf, 0);
        size_t end = samples.size() + static_cast<size_t>(rate * 6 / 10);
        end += (spf + spf / 2 - (end + kCodecDelay) % spf) % spf;
        bursts.emplace_back(samples.size(), end);
        for (size_t i = samples.size(); i < end; ++i)
            samples.push_back(static_cast<int16_t>(16384 * std::sin(2 * M_PI * 440.0 * double(i) / rate)));
        samples.resize(samples.size() + static_cast<size_t>(rate), 0);  // 1 s of silence
    }
    std::string wav = "RIFF";
    PutLE(wav, static_cast<uint32_t>(36 + 2 * samples.size()), 4);
    wav += "WAVEfmt ";
    PutLE(wav, 16, 4);
    PutLE(wav, 1, 2);
    PutLE(wav, 1, 2);
    PutLE(wav, static_cast<uint32_t>(rate), 4);
    PutLE(wav, static_cast<uint32_t>(2 * rate), 4);
    PutLE(wav, 2, 2);
    PutLE(wav, 16, 2);
    wav += "data";
    PutLE(wav, static_cast<uint32_t>(2 * samples.size()), 4);
    for (int16_t v : samples)
        PutLE(wav, static_cast<uint16_t>(v), 2);
    if (!testsupport::WriteFileBytes(path, std::vector<uint8_t>(wav.begin(), wav.end())))
        bursts.clear();
    return bursts;
}

// Samples above -40 dBFS in [from, to).
size_t LoudCount(const std::vector<float>& s, size_t from, size_t to)
{
    size_t n = 0;
    for (size_t i = from; i < to && i < s.size(); ++i)
        n += std::fabs(s[i]) > kQuietSample;
    return n;
}

size_t FirstLoud(const std::vector<float>& s, size_t from)
{
    while (from < s.size() && std::fabs(s[from]) <= kQuietSample)
        ++from;
    return from;
}

// The loud samples of source [from, to) that `decoded` does not hold as the source decodes
// them. `decoded` holds the stretch from its sample `at` on, at the place (within two
// frames of 1152 samples of where the sound begins) where it matches the source best.
size_t MissingSound(const std::vector<float>& source, size_t from, size_t to, const std::vector<float>& decoded,
                    size_t at, int rate)
{
    const size_t onset = FirstLoud(source, from);
    const size_t own = FirstLoud(decoded, at);
    if (onset >= to || own >= decoded.size())
        return LoudCount(source, from, to);
    // The 100 ms from 100 ms after the onset, well inside the burst.
    const long window = rate / 10;
    long best = 0;
    double bestDiff = -1;
    for (long d = -2304; d <= 2304; ++d)
    {
        const long shift = static_cast<long>(own) - static_cast<long>(onset) + d;
        double diff = 0;
        for (long i = static_cast<long>(onset) + window; i < static_cast<long>(onset) + 2 * window; ++i)
        {
            const long j = i + shift;
            diff += j >= 0 && j < static_cast<long>(decoded.size()) ? std::fabs(decoded[size_t(j)] - source[size_t(i)]) : 1.0;
        }
        if (bestDiff < 0 || diff < bestDiff)
        {
            bestDiff = diff;
            best = shift;
        }
    }
    size_t missing = 0;
    for (size_t i = from; i < to && i < source.size(); ++i)
    {
        if (std::fabs(source[i]) <= kQuietSample)
            continue;
        const long j = static_cast<long>(i) + best;
        missing += j < 0 || j >= static_cast<long>(decoded.size()) ||
                   std::fabs(decoded[size_t(j)] - source[i]) > kSameSample;
    }
    return missing;
}

class BurstSplit : public ::testing::TestWithParam<BurstCase>
{
protected:
    void SetUp() override
    {
        const BurstCase& c = GetParam();
        if (!testsupport::HaveTool("lame") || !testsupport::HaveTool("ffmpeg"))
            GTEST_SKIP() << "lame and ffmpeg are needed";
        const std::string wav = m_Dir.File("bursts.wav");
        m_sSource = m_Dir.File(c.Lame ? "bursts.mp3" : "bursts.m4a");
        m_Bursts = WriteBurstWav(wav, c.Rate);
        ASSERT_EQ(size_t(kBursts), m_Bursts.size());
        const std::string encode = c.Lame ? std::string("lame --quiet ") + c.Lame + " " + testsupport::ShellQuote(wav) + " "
                                          : "ffmpeg -nostdin -v error -i " + testsupport::ShellQuote(wav) + " -c:a aac -b:a 64k ";
        ASSERT_EQ(0, testsupport::RunCommand(encode + testsupport::ShellQuote(m_sSource)));
        m_pDoc = wxGetApp()->OpenFile(UTF82WSTR(m_sSource), nullptr);
        ASSERT_NE(nullptr, m_pDoc);
        ASSERT_TRUE(wxGetApp()->GetSilenceProcessor()->GetSilenceIntervals(m_pDoc, kPanelDefaults, m_Found));
        ASSERT_EQ(size_t(kBursts + 1), m_Found.size());
        int rate = 0;
        m_Source = gaintest::DecodeMono(m_sSource, &rate);
        ASSERT_EQ(c.Rate, rate);
    }
    void TearDown() override
    {
        if (m_pDoc)
            wxGetApp()->CloseFile(m_pDoc);
    }

    // The source's decode around burst p: a quarter second on each side.
    std::pair<size_t, size_t> Around(int p) const
    {
        const size_t quarter = size_t(GetParam().Rate / 4);
        return {m_Bursts[size_t(p)].first - quarter, m_Bursts[size_t(p)].second + quarter};
    }

    testsupport::ScopedTempDir m_Dir;
    std::string m_sSource;
    std::vector<std::pair<size_t, size_t>> m_Bursts;
    AudioFile* m_pDoc = nullptr;
    SilenceProcessor::IntervalList m_Found;
    std::vector<float> m_Source;
};

}  // namespace

// A split by silence at the panel's defaults: every part holds every sound sample of its
// burst as decoded from the source, its decoder's start transient in the quiet before it, and
// ends in the quiet after it; the silences, which a removal takes out, hold quiet frames only.
TEST_P(BurstSplit, EveryPartHoldsItsWholeBurstAndEndsInQuiet)
{
    // The silences: quiet frames only, the frames a cut at their ends takes.
    IFormatController* ctrlr = m_pDoc->GetAudioFragments()[0].Ctrlr;
    const GraphSampleVector& levels = *ctrlr->GetSampleData();
    const double frameMs = ctrlr->GetSampleLength();
    const int r = SilenceProcessor::QuietRadius(kPanelDefaults.SilenceLevel);
    for (const auto& silence : m_Found)
    {
        const size_t first = static_cast<size_t>(silence.first / frameMs);
        const size_t end = std::min(levels.size(), static_cast<size_t>((silence.first + silence.second) / frameMs));
        for (size_t f = first; f < end; ++f)
            EXPECT_TRUE(levels[f].Min >= 128 - r && levels[f].Max <= 128 + r) << "frame " << f;
    }

    const int rate = GetParam().Rate;
    for (int p = 0; p < kBursts; ++p)
    {
        SplitFragment part;
        part.Start = m_Found[size_t(p)].first + m_Found[size_t(p)].second;
        part.Length = m_Found[size_t(p) + 1].first - part.Start;
        const std::string path = m_Dir.File("part" + std::to_string(p + 1) + (GetParam().Lame ? ".mp3" : ".m4a"));
        ASSERT_TRUE(wxGetApp()->CreateAudioFileFromFragment(m_pDoc, part, UTF82WSTR(path), nullptr)) << p;
        const std::vector<float> decoded = gaintest::DecodeMono(path);
        ASSERT_FALSE(decoded.empty());
        const std::pair<size_t, size_t> around = Around(p);
        EXPECT_GE(LoudCount(decoded, 0, decoded.size()), LoudCount(m_Source, around.first, around.second))
            << "part " << p + 1;
        EXPECT_EQ(0u, MissingSound(m_Source, around.first, around.second, decoded, 0, rate)) << "part " << p + 1;
        // The first and the last 2 ms are quiet.
        const size_t edge = static_cast<size_t>(rate / 500);
        EXPECT_EQ(0u, LoudCount(decoded, 0, edge)) << "part " << p + 1;
        EXPECT_EQ(0u, LoudCount(decoded, decoded.size() - edge, decoded.size())) << "part " << p + 1;
    }
}

// "Remove silences" at the panel's defaults keeps every sound sample of every burst as the
// source decodes it.
TEST_P(BurstSplit, RemovingTheSilencesKeepsEverySoundSample)
{
    for (size_t i = m_Found.size(); i-- > 0;)
        m_pDoc->RemoveFragment(m_Found[i].first, m_Found[i].second, false);
    SaveSettings remove;
    remove.ReOpen = false;
    const std::string removed = m_Dir.File(GetParam().Lame ? "removed.mp3" : "removed.m4a");
    m_pDoc->SetFilePath(UTF82WSTR(removed));
    ASSERT_TRUE(wxGetApp()->GetAudioSaver()->Save(m_pDoc, remove, nullptr));
    const std::vector<float> decoded = gaintest::DecodeMono(removed);
    ASSERT_FALSE(decoded.empty());
    size_t at = 0;
    for (int p = 0; p < kBursts; ++p)
    {
        const std::pair<size_t, size_t> around = Around(p);
        EXPECT_EQ(0u, MissingSound(m_Source, around.first, around.second, decoded, at, GetParam().Rate)) << "burst " << p + 1;
        // The next burst lies after the quiet that follows this one.
        at = FirstLoud(decoded, at) + (m_Bursts[size_t(p)].second - m_Bursts[size_t(p)].first);
        while (at < decoded.size() && LoudCount(decoded, at, at + size_t(GetParam().Rate / 50)) > 0)
            ++at;
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, BurstSplit,
                         ::testing::Values(BurstCase{"Cbr44k", 44100, "-b 128"},
                                           BurstCase{"Vbr44k", 44100, "-V 4"},
                                           BurstCase{"Cbr22k", 22050, "-b 64"},
                                           BurstCase{"Vbr22k", 22050, "-V 6"},
                                           BurstCase{"Cbr8k", 8000, "-b 16"},
                                           BurstCase{"Vbr8k", 8000, "-V 6"},
                                           BurstCase{"Aac22k", 22050, nullptr}),
                         [](const ::testing::TestParamInfo<BurstCase>& i) { return std::string(i.param.Name); });
