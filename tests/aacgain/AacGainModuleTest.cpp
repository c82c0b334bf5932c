// The AAC gain module on ffmpeg-encoded files: every access unit walked exactly, a constant
// gain that is real and lossless, gains placed per access unit, and failures that leave the
// file as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <map>
#include <sys/resource.h>

#include <boost/filesystem.hpp>

extern "C" {
#include <libavformat/avformat.h>
}

#include "aacgain/AacWalk.h"
#include "aacgain/GainData.h"
#include "aacgain/GainPatch.h"
#include "aacgain/aacgain.h"
#include "base/Multiplicator.h"
#include "support/TestSupport.h"

using testsupport::FixturePath;
using testsupport::ReadFileBytes;
using testsupport::ScopedTempDir;

namespace
{
struct FileCase
{
    const char* name;
    unsigned channels;
};

/// Walks every access unit of an opened file; the locations per unit by sample id.
std::map<uint32_t, std::vector<GainLocation>> WalkAll(GainData* gd, const std::vector<uint8_t>& bytes,
                                                      int* errors, int* inexact)
{
    std::map<uint32_t, std::vector<GainLocation>> bySample;
    theGainData = gd;
    for (size_t i = 0; i < gd->samples.size(); ++i)
    {
        gd->sample_id = static_cast<uint32_t>(i + 1);
        gd->gain_list.clear();
        AacFrameInfo info;
        aacgainDecode(&gd->walker, &info, bytes.data() + gd->samples[i].pos, gd->samples[i].size);
        *errors += info.error != 0;
        *inexact += info.bytesconsumed != gd->samples[i].size;
        bySample[gd->sample_id] = gd->gain_list;
    }
    theGainData = nullptr;
    gd->gain_list.clear();
    return bySample;
}

/// Decodes with ffmpeg into 32-bit float samples; false when ffmpeg reports anything.
bool DecodeWithFfmpeg(const std::string& path, const std::string& raw, std::vector<float>* samples)
{
    std::string out;
    int rc = testsupport::RunCommand("ffmpeg -nostdin -v error -xerror -y -i " + testsupport::ShellQuote(path) +
                                         " -f f32le " + testsupport::ShellQuote(raw),
                                     &out);
    if (rc != 0 || !out.empty())
        return false;
    std::vector<uint8_t> b = ReadFileBytes(raw);
    samples->resize(b.size() / 4);
    std::memcpy(samples->data(), b.data(), samples->size() * 4);
    return !samples->empty();
}

double RmsDb(const std::vector<float>& s)
{
    double sum = 0;
    for (float v : s)
        sum += double(v) * v;
    return 10 * std::log10(sum / s.size());
}

std::string CopyFixture(const ScopedTempDir& dir, const std::string& name)
{
    std::string to = dir.File(name);
    EXPECT_TRUE(testsupport::WriteFileBytes(to, ReadFileBytes(FixturePath(name))));
    return to;
}

class AacFileTest : public ::testing::TestWithParam<FileCase>
{
};

TEST_P(AacFileTest, WalkConsumesEveryAccessUnitExactly)
{
    std::string path = FixturePath(GetParam().name);
    void* h = nullptr;
    ASSERT_EQ(aac_open(path.c_str(), 0, &h), 0);
    ASSERT_NE(h, nullptr);
    GainData* gd = static_cast<GainData*>(h);

    // The demuxer's index gives each sample's stored bytes: the same as its packets.
    AVFormatContext* fmt = nullptr;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "ignore_editlist", "1", 0);
    ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, &opts), 0);
    av_dict_free(&opts);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    AVPacket* pkt = av_packet_alloc();
    size_t n = 0;
    while (av_read_frame(fmt, pkt) >= 0)
    {
        ASSERT_LT(n, gd->samples.size());
        EXPECT_EQ(pkt->pos, gd->samples[n].pos);
        ASSERT_EQ(static_cast<uint32_t>(pkt->size), gd->samples[n].size);
        EXPECT_EQ(0, std::memcmp(pkt->data, bytes.data() + pkt->pos, pkt->size));
        ++n;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    EXPECT_EQ(n, gd->samples.size());

    int errors = 0;
    int inexact = 0;
    auto bySample = WalkAll(gd, bytes, &errors, &inexact);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(inexact, 0);
    for (const auto& s : bySample)
        ASSERT_EQ(s.second.size(), GetParam().channels) << "sample " << s.first;
    aac_close(h);
}

TEST_P(AacFileTest, MinusSixDbLowersTheLevelAndChangesOnlyGlobalGainBits)
{
    ScopedTempDir dir;
    std::string path = CopyFixture(dir, GetParam().name);
    std::vector<uint8_t> before = ReadFileBytes(path);

    // The fields as they were, from the original.
    void* h = nullptr;
    ASSERT_EQ(aac_open(path.c_str(), 0, &h), 0);
    int errors = 0;
    int inexact = 0;
    auto fields = WalkAll(static_cast<GainData*>(h), before, &errors, &inexact);
    std::vector<SampleEntry> samples = static_cast<GainData*>(h)->samples;
    aac_close(h);

    Multiplicator env;
    env.SetFileDuration(3000);
    env.SetGainForFragment(0, 3000, -6.0, -6.0);
    ASSERT_EQ(aac_open(path.c_str(), 0, &h), 0);
    ASSERT_EQ(aac_modify_gain(h, &env), 0);
    ASSERT_EQ(aac_close(h), 0);
    std::vector<uint8_t> after = ReadFileBytes(path);
    ASSERT_EQ(after.size(), before.size());

    // Every changed bit lies in a recorded field, and each field went down 4 steps.
    std::vector<uint8_t> mask(before.size(), 0);
    for (const auto& s : fields)
        for (const GainLocation& loc : s.second)
        {
            int64_t bit = (samples[s.first - 1].pos + loc.byte_offset) * 8 + (loc.lead_bits ? 8 - loc.lead_bits : 0);
            unsigned value = 0;
            for (int k = 0; k < 8; ++k, ++bit)
            {
                mask[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
                value = (value << 1) | ((after[bit / 8] >> (7 - bit % 8)) & 1);
            }
            ASSERT_EQ(value, loc.global_gain >= 4 ? loc.global_gain - 4u : 0u);
        }
    for (size_t i = 0; i < before.size(); ++i)
        ASSERT_EQ((before[i] ^ after[i]) & ~mask[i], 0) << "byte " << i;

    std::vector<float> a;
    std::vector<float> b;
    ASSERT_TRUE(DecodeWithFfmpeg(FixturePath(GetParam().name), dir.File("a.raw"), &a));
    ASSERT_TRUE(DecodeWithFfmpeg(path, dir.File("b.raw"), &b));
    ASSERT_EQ(a.size(), b.size());
    EXPECT_NEAR(RmsDb(a) - RmsDb(b), 6.0, 0.2);
}

INSTANTIATE_TEST_SUITE_P(
    Encoded, AacFileTest,
    ::testing::Values(FileCase{"aacgain-22k-mono-64k.m4a", 1}, FileCase{"aacgain-22k-stereo-64k.m4a", 2},
                      FileCase{"aacgain-32k-mono-96k.m4a", 1}, FileCase{"aacgain-44k-stereo-128k.m4a", 2},
                      FileCase{"aacgain-48k-mono-128k.m4a", 1}, FileCase{"aacgain-48k-stereo-256k.m4a", 2},
                      FileCase{"aacgain-44k-stereo-main.m4a", 2}, FileCase{"aacgain-44k-stereo-ltp.m4a", 2}),
    [](const ::testing::TestParamInfo<FileCase>& i) {
        std::string n = i.param.name;
        n = n.substr(8, n.size() - 12);
        for (char& c : n)
            if (c == '-')
                c = '_';
        return n;
    });

TEST(AacGainModule, EachFieldTakesTheGainAtItsOwnAccessUnitAcrossSilentUnits)
{
    ScopedTempDir dir;
    std::string path = CopyFixture(dir, "aacgain-44k-stereo-gap.m4a");
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    void* h = nullptr;
    ASSERT_EQ(aac_open(path.c_str(), 0, &h), 0);
    GainData* gd = static_cast<GainData*>(h);
    std::vector<SampleEntry> samples = gd->samples;
    int errors = 0;
    int inexact = 0;
    auto fields = WalkAll(gd, bytes, &errors, &inexact);
    aac_close(h);
    ASSERT_EQ(errors, 0);

    // The second of digital silence (units 50 to 80) gets global_gain 0, as a silent frame may.
    for (uint32_t id = 50; id <= 80; ++id)
        for (const GainLocation& loc : fields[id])
            ModifySampleByte(bytes.data() + samples[id - 1].pos + loc.byte_offset, loc.lead_bits, 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));

    // A ramp over the whole file: every unit has its own gain.
    const int duration = 3000;
    Multiplicator env;
    env.SetFileDuration(duration);
    env.SetGainForFragment(0, duration, -40.0, 0.0);
    ASSERT_EQ(aac_open(path.c_str(), 0, &h), 0);
    ASSERT_EQ(aac_modify_gain(h, &env), 0);
    aac_close(h);

    std::vector<uint8_t> after = ReadFileBytes(path);
    ASSERT_EQ(aac_open(path.c_str(), 0, &h), 0);
    auto changed = WalkAll(static_cast<GainData*>(h), after, &errors, &inexact);
    aac_close(h);
    for (uint32_t id = 1; id <= samples.size(); ++id)
    {
        if (id >= 50 && id <= 80)
        {
            EXPECT_TRUE(changed[id].empty()) << id;
            continue;
        }
        double g = 0;
        env.GetGainForPosition(static_cast<int>((id - 1) * (double(duration) / samples.size())), g);
        ASSERT_EQ(changed[id].size(), fields[id].size()) << id;
        for (size_t k = 0; k < fields[id].size(); ++k)
            ASSERT_EQ(changed[id][k].global_gain, GainStepValue(fields[id][k].global_gain, g)) << id;
    }
}

// A fade changes only the units under its ramps: those are walked and patched exactly as a
// walk of every unit would patch them, and the units in between are copied unparsed, so
// that one the walk cannot parse stands in no fade's way.
TEST(AacGainModule, FadesWalkOnlyTheUnitsTheyChange)
{
    ScopedTempDir dir;
    std::string path = CopyFixture(dir, "aacgain-44k-stereo-128k.m4a");
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    void* h = nullptr;
    ASSERT_EQ(aac_open(path.c_str(), 0, &h), 0);
    std::vector<SampleEntry> samples = static_cast<GainData*>(h)->samples;
    aac_close(h);
    ASSERT_GT(samples.size(), 100u);

    // A unit half way through becomes zeros: a mono element where the stream has a pair.
    const size_t broken = samples.size() / 2;
    std::fill(bytes.begin() + samples[broken].pos, bytes.begin() + samples[broken].pos + samples[broken].size, 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
    int errors = 0;
    int inexact = 0;
    ASSERT_EQ(aac_open(path.c_str(), 0, &h), 0);
    auto fields = WalkAll(static_cast<GainData*>(h), bytes, &errors, &inexact);
    aac_close(h);
    ASSERT_GT(errors, 0);  // a walk of every unit refuses the file

    // What the fades make of every other unit, from the fields a walk of each finds.
    const int duration = 3000;
    Multiplicator env;
    env.SetFileDuration(duration);
    env.SetGainForFragment(0, 1000, -40.0, 0.0);
    env.SetGainForFragment(2000, 1000, 0.0, -40.0);
    std::vector<uint8_t> expected = bytes;
    size_t changedUnits = 0;
    for (uint32_t id = 1; id <= samples.size(); ++id)
    {
        double g = 0;
        env.GetGainForPosition(static_cast<int>((id - 1) * (double(duration) / samples.size())), g);
        changedUnits += g != 0.0;
        if (id - 1 != broken)
            for (const GainLocation& loc : fields[id])
                ModifySampleByte(expected.data() + samples[id - 1].pos + loc.byte_offset, loc.lead_bits,
                                 GainStepValue(loc.global_gain, g));
    }
    ASSERT_LT(changedUnits, samples.size() * 3 / 4);

    ASSERT_EQ(aac_open(path.c_str(), kAacWorkingFile, &h), 0);
    ASSERT_EQ(aac_modify_gain(h, &env), 0);
    EXPECT_EQ(static_cast<GainData*>(h)->walked, changedUnits);
    ASSERT_EQ(aac_close(h), 0);
    EXPECT_TRUE(ReadFileBytes(path) == expected);
}

TEST(AacGainModule, EnvelopeWithoutDurationRewritesNothingButSucceeds)
{
    ScopedTempDir dir;
    std::string path = CopyFixture(dir, "aacgain-44k-stereo-128k.m4a");
    std::vector<uint8_t> before = ReadFileBytes(path);
    Multiplicator env;  // duration -1
    env.SetGainForFragment(0, 3000, -6.0, -6.0);
    void* h = nullptr;
    ASSERT_EQ(aac_open(path.c_str(), 0, &h), 0);
    EXPECT_EQ(aac_modify_gain(h, &env), 0);
    EXPECT_EQ(aac_modify_gain(h, nullptr), -1);
    EXPECT_EQ(aac_close(h), 0);
    EXPECT_TRUE(ReadFileBytes(path) == before);
}

enum class Failure
{
    TruncatedAfterOpen,  // a sample can no longer be read
    DiskFullInCopy,      // the working copy cannot be written
    DiskFullOnReplace,   // the disk is full once the changed copy is complete: it still takes
                         // the file's place, by a rename that writes nothing
    DiskFullBesideWorkingFile,  // a working file's copy, beside it, cannot be written
};

class AacFailureTest : public ::testing::TestWithParam<Failure>
{
};

TEST_P(AacFailureTest, FailureMidwayLeavesTheFileByteIdentical)
{
    ScopedTempDir dir;
    std::string path = CopyFixture(dir, "aacgain-44k-stereo-128k.m4a");
    std::vector<uint8_t> before = ReadFileBytes(path);
    std::string tempFolder = dir.File("tmp");
    boost::filesystem::create_directory(tempFolder);
    std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", tempFolder.c_str(), 1);

    Multiplicator env;
    env.SetFileDuration(3000);
    env.SetGainForFragment(0, 3000, -6.0, -6.0);
    void* h = nullptr;
    const int flags = GetParam() == Failure::DiskFullBesideWorkingFile ? kAacWorkingFile : 0;
    ASSERT_EQ(aac_open(path.c_str(), flags, &h), 0);
    if (GetParam() == Failure::TruncatedAfterOpen)
    {
        before.resize(before.size() / 2);
        ASSERT_TRUE(testsupport::WriteFileBytes(path, before));
    }
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = before.size() / 2;  // the disk fills up half way through a copy
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    if (GetParam() == Failure::DiskFullInCopy || GetParam() == Failure::DiskFullBesideWorkingFile)
        setrlimit(RLIMIT_FSIZE, &small);
    int modified = aac_modify_gain(h, &env);
    if (GetParam() == Failure::DiskFullOnReplace)
        setrlimit(RLIMIT_FSIZE, &small);
    int closed = aac_close(h);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    if (oldTmp.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", oldTmp.c_str(), 1);

    const bool replaced = GetParam() == Failure::DiskFullOnReplace;
    EXPECT_EQ(modified, replaced ? 0 : 1);
    EXPECT_EQ(closed, 0);
    const std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after == before, !replaced);
    EXPECT_TRUE(boost::filesystem::is_empty(tempFolder));  // no working copy left behind
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(dir.Path()),
                            boost::filesystem::directory_iterator()),
              2);  // the file and the temporary folder: no staging copy beside the file
}

INSTANTIATE_TEST_SUITE_P(Failures, AacFailureTest,
                         ::testing::Values(Failure::TruncatedAfterOpen, Failure::DiskFullInCopy,
                                           Failure::DiskFullOnReplace, Failure::DiskFullBesideWorkingFile));

struct StepCase
{
    uint8_t gain;
    double db;
    uint8_t expected;
};

class GainStepTest : public ::testing::TestWithParam<StepCase>
{
};

TEST_P(GainStepTest, TruncatesTowardZeroAndClamps)
{
    EXPECT_EQ(GainStepValue(GetParam().gain, GetParam().db), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Steps, GainStepTest,
                         ::testing::Values(StepCase{100, -40.0, 73}, StepCase{100, -0.75, 99},
                                           StepCase{100, 1.4, 100}, StepCase{100, 1.5, 101},
                                           StepCase{10, -40.0, 0}, StepCase{250, 12.0, 255},
                                           StepCase{100, -6.0, 96}));

TEST(GainPatch, FieldThreeBitsIntoAByteKeepsTheNeighbouringBits)
{
    // Lead bits 5: byte0 keeps its top 3 bits and takes the value's top 5 bits; byte1 takes
    // the value's low 3 bits in its top 3 bits and keeps its low 5 bits.
    uint8_t b[3] = {0xFF, 0xFF, 0xEE};
    ModifySampleByte(b, 5, 0x00);
    EXPECT_EQ(b[0], 0xE0);
    EXPECT_EQ(b[1], 0x1F);
    EXPECT_EQ(b[2], 0xEE);
    uint8_t c[2] = {0x00, 0x00};
    ModifySampleByte(c, 5, 0xA5);  // 10100 101
    EXPECT_EQ(c[0], 0x14);
    EXPECT_EQ(c[1], 0xA0);
    uint8_t d[2] = {0x12, 0x34};
    ModifySampleByte(d, 0, 0x99);
    EXPECT_EQ(d[0], 0x99);
    EXPECT_EQ(d[1], 0x34);
}
}  // namespace
