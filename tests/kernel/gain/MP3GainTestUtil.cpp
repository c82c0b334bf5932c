// Test helpers for the gain tests.
#include "kernel/gain/MP3GainTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "support/Mp3Header.h"
#include "support/TestSupport.h"

namespace gaintest
{
// Works out the global_gain bit offsets of one Layer III frame from its header bytes alone,
// following the side-information layout of ISO/IEC 11172-3 and 13818-3. A missing 11-bit sync
// gives the default result, with valid false and no offsets.
FrameFields FieldsOf(const unsigned char* f)
{
    FrameFields r;
    if (f[0] != 0xFF || (f[1] & 0xE0) != 0xE0)
        return r;
    const bool mpeg1 = ((f[1] >> 3) & 3) == 3;
    const bool mono = (f[3] >> 6) == 3;
    r.hasCrc = (f[1] & 1) == 0;
    // The side information starts after the 32-bit header, plus 16 more bits when a CRC word
    // follows it.
    const long side = r.hasCrc ? 48 : 32;
    // Bits before the first granule/channel block, block length, blocks, side info bytes.
    const int first = mpeg1 ? (mono ? 18 : 20) : (mono ? 9 : 10);
    // Each granule/channel block starts with part2_3_length (12 bits) and big_values (9 bits), so
    // global_gain lies 21 bits into the block. For example, MPEG-1 stereo without CRC gives the
    // offsets 73, 132, 191 and 250.
    const int block = mpeg1 ? 59 : 63;
    const int blocks = (mpeg1 ? 2 : 1) * (mono ? 1 : 2);
    const int sideBytes = mp3header::SideInfoBytes(mpeg1, mono);
    // The CRC covers the 4 header bytes, the 2 CRC bytes and the side info. It is set even when
    // the frame has no CRC.
    r.crcLength = 6 + sideBytes;
    for (int b = 0; b < blocks; ++b)
        r.gainBits.push_back(side + first + b * block + 12 + 9);
    r.valid = true;
    return r;
}

// CRC-16 with polynomial 0x8005 and start value 0xFFFF, fed most significant bit first, with no
// final XOR. Bytes 0-1 (the sync) and 4-5 (the stored CRC) are left out.
int CrcOf(const unsigned char* f, int length)
{
    auto feed = [](int crc, unsigned char byte) {
        for (int i = 7; i >= 0; --i)
        {
            // Standard shift-register step: the polynomial is XORed in when the outgoing top bit
            // differs from the incoming data bit.
            bool top = ((crc >> 15) & 1) != ((byte >> i) & 1);
            // The mask keeps the register at 16 bits, because int is wider.
            crc = (crc << 1) & 0xFFFF;
            if (top)
                crc ^= 0x8005;
        }
        return crc;
    };
    int crc = 0xFFFF;
    crc = feed(crc, f[2]);
    crc = feed(crc, f[3]);
    for (int i = 6; i < length; ++i)
        crc = feed(crc, f[i]);
    return crc;
}

std::vector<float> DecodeMono(const std::string& path, int* sampleRate)
{
    testsupport::ScopedTempDir dir;
    const std::string raw = dir.File("pcm.f32");
    std::string log;
    // Any nonzero exit from ffmpeg gives an empty vector. The -ac 1 option mixes all channels down
    // to one.
    if (testsupport::RunCommand("ffmpeg -v error -nostdin -i " + testsupport::ShellQuote(path) +
                                    " -ac 1 -f f32le -acodec pcm_f32le " + testsupport::ShellQuote(raw),
                                &log) != 0)
        return {};
    if (sampleRate)
    {
        std::string rate;
        // If ffprobe prints nothing usable, atoi leaves the rate at 0. Callers such as
        // ExpectFadeShape check for that.
        testsupport::RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate "
                                "-of csv=p=0 " + testsupport::ShellQuote(path), &rate, false);
        *sampleRate = std::atoi(rate.c_str());
    }
    Bytes b = testsupport::ReadFileBytes(raw);
    // A trailing partial float, if any, is dropped.
    std::vector<float> s(b.size() / 4);
    // The guard keeps memcpy from being handed the data pointer of an empty vector.
    if (!s.empty())
        std::memcpy(s.data(), b.data(), s.size() * 4);
    return s;
}

double Peak(const std::vector<float>& s, size_t from, size_t to)
{
    double p = 0;
    // The range is clamped to the vector, so an empty range or one past the end gives 0.
    for (size_t i = from; i < to && i < s.size(); ++i)
        p = std::max(p, static_cast<double>(std::fabs(s[i])));
    return p;
}

double Rms(const std::vector<float>& s, size_t from, size_t to)
{
    double sum = 0;
    size_t n = 0;
    // n counts only the samples actually visited, so an empty range returns 0 rather than NaN.
    for (size_t i = from; i < to && i < s.size(); ++i, ++n)
        sum += static_cast<double>(s[i]) * s[i];
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// The floor turns silence into -240 dB instead of minus infinity, so level comparisons stay
// finite.
double Db(double x) { return 20.0 * std::log10(std::max(x, 1e-12)); }

void ExpectFadeShape(const Bytes& before, const Bytes& after, const std::vector<int32_t>& table,
                     double frameDuration, int L, const std::string& sourcePath)
{
    ASSERT_EQ(before.size(), after.size());
    // Frames wholly between the fades keep every byte.
    for (size_t i = 0; i + 1 < table.size(); ++i)
    {
        const double t = frameDuration * static_cast<double>(i);
        // A frame counts as outside the fades if it starts before 5000 ms or ends after L-5000 ms.
        // With 26 ms frames, frame 192 (4992 ms) is skipped and frame 193 (5018 ms) is compared.
        if (t < 5000.0 || t + frameDuration > L - 5000.0)
            continue;
        ASSERT_TRUE(std::equal(before.begin() + table[i], before.begin() + table[i + 1], after.begin() + table[i]))
            << "frame " << i << " at " << t << " ms changed";
    }

    testsupport::ScopedTempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("faded.mp3"), after));
    int rate = 0;
    std::vector<float> s = DecodeMono(dir.File("faded.mp3"), &rate);
    std::vector<float> orig = DecodeMono(sourcePath);
    ASSERT_GT(rate, 0);
    ASSERT_EQ(s.size(), orig.size());
    // Milliseconds become sample indices at the decoded rate, e.g. 6000 ms at 44100 Hz is index
    // 264600.
    auto at = [&](double ms) { return static_cast<size_t>(ms * rate / 1000.0); };
    const double ref = Db(Rms(s, at(6000), at(6100)));
    // The reference window at 6 s must decode the same as the source to within 0.01 dB.
    EXPECT_NEAR(ref, Db(Rms(orig, at(6000), at(6100))), 0.01);
    // The end comes from the decoded length, not from L.
    const double end = static_cast<double>(s.size()) * 1000.0 / rate;
    EXPECT_LE(Db(Rms(s, 0, at(100))), ref - 30.0);
    EXPECT_LE(Db(Rms(s, at(end - 100), s.size())), ref - 30.0);
    // 250 ms windows: rising over the fade-in, falling over the fade-out.
    double prev = -1e9;
    // Twenty 250 ms windows are checked. Each may be at most 0.05 dB below the one before, and the
    // -1e9 start lets the first window pass.
    for (double t = 0; t + 250 <= 5000; t += 250)
    {
        double level = Db(Rms(s, at(t), at(t + 250)));
        EXPECT_GE(level, prev - 0.05) << "fade-in window at " << t;
        prev = level;
    }
    prev = 1e9;
    // The fade-out is checked the same way, mirrored: each window may be at most 0.05 dB above the
    // previous one.
    for (double t = end - 5000; t + 250 <= end; t += 250)
    {
        double level = Db(Rms(s, at(t), at(t + 250)));
        EXPECT_LE(level, prev + 0.05) << "fade-out window at " << t;
        prev = level;
    }
}
}  // namespace gaintest
