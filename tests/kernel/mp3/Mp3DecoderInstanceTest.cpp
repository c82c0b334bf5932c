// Decoder instances of the MP3 controller: the records CreateMP3Decoder makes, and the
// lifetime of the shared instance 0 over the controllers.
#include "kernel/mp3/Mp3Controller.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/StringConversions.h"
#include "decoderstate/Mpg123Decoder.h"
#include "support/MessageRecorder.h"
#include "support/TestSupport.h"

namespace
{
// The controller is derived only so its static instance-0 pointer and controller count can be
// read.
class InstanceProbe : public Mp3Controller
{
public:
    static Mpg123Decoder* InstanceZero() { return m_pMpg123Decoder; }
    static int Controllers() { return m_nObjectCount; }
};

TEST(Mp3DecoderInstance, RecordsForEachInstanceNumber)
{
    for (int i = 0; i < 4; ++i)
    {
        // Instances 0 to 3 each get a record with a handle and a decode function.
        Mpg123Decoder* d = Mp3Controller::CreateMP3Decoder(i);
        ASSERT_NE(d, nullptr);
        EXPECT_NE(d->Handle, nullptr);
        EXPECT_NE(d->Decode, nullptr);
        Mp3Controller::RemoveMP3Decoder(d);
    }
    // Number 4 yields a record whose handle and entry points are all null.
    Mpg123Decoder* empty = Mp3Controller::CreateMP3Decoder(4);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Handle, nullptr);
    EXPECT_EQ(empty->Init, nullptr);
    EXPECT_EQ(empty->SetOptimizationState, nullptr);
    Mp3Controller::RemoveMP3Decoder(empty);
    // RemoveMP3Decoder accepts nullptr.
    Mp3Controller::RemoveMP3Decoder(nullptr);

    decoderstate::SetInitFailureForTesting(true);
    Mpg123Decoder* failed = Mp3Controller::CreateMP3Decoder(0);
    // The failure hook is turned off right after use so later tests create decoders normally.
    decoderstate::SetInitFailureForTesting(false);
    EXPECT_EQ(failed, nullptr);
}

// No controller may be alive at the start. Instance 0 comes with the first controller, is shared
// by later ones, goes with the last one and returns with the next.
TEST(Mp3DecoderInstance, InstanceZeroLivesAsLongAsAController)
{
    ASSERT_EQ(InstanceProbe::Controllers(), 0);
    ASSERT_EQ(InstanceProbe::InstanceZero(), nullptr);
    auto first = std::make_unique<Mp3Controller>();
    Mpg123Decoder* zero = InstanceProbe::InstanceZero();
    ASSERT_NE(zero, nullptr);
    EXPECT_NE(zero->Handle, nullptr);
    auto second = std::make_unique<Mp3Controller>();
    EXPECT_EQ(InstanceProbe::InstanceZero(), zero);
    EXPECT_EQ(InstanceProbe::Controllers(), 2);
    first.reset();
    EXPECT_EQ(InstanceProbe::InstanceZero(), zero);
    second.reset();
    EXPECT_EQ(InstanceProbe::InstanceZero(), nullptr);
    EXPECT_EQ(InstanceProbe::Controllers(), 0);
    Mp3Controller third;
    EXPECT_NE(InstanceProbe::InstanceZero(), nullptr);
}

// Without a decoder the controller says so once, still opens files, and shows the zero line
// where it has no predecoded data; the next controller tries again.
TEST(Mp3DecoderInstance, AMissingDecoderIsReportedAndRetried)
{
    testsupport::MessageRecorder messages;
    decoderstate::SetInitFailureForTesting(true);
    auto controller = std::make_unique<Mp3Controller>();
    decoderstate::SetInitFailureForTesting(false);
    // The failed decoder is reported once, while the controller is built.
    EXPECT_EQ(messages.Messages(), std::vector<std::wstring>{L"Unable to initialize the decoder."});
    EXPECT_EQ(InstanceProbe::InstanceZero(), nullptr);
    ASSERT_TRUE(controller->OpenFile(UTF82WSTR(testsupport::FixturePath("dec-right-silence-both.mp3")), true, nullptr));
    EXPECT_TRUE(controller->GetSampleData()->empty());
    GraphSampleList out;
    // The first request succeeds with ten filler samples; the one with the finer last argument
    // returns false.
    EXPECT_TRUE(controller->GetDrawData(0, 10000, out, 10, 1000.0));
    EXPECT_EQ(out, GraphSampleList(10, kFillerSample));
    out.clear();
    EXPECT_FALSE(controller->GetDrawData(0, 200, out, 10, 20.0));
    EXPECT_EQ(messages.Messages().size(), 1u);

    Mp3Controller next;
    EXPECT_NE(InstanceProbe::InstanceZero(), nullptr);
    // The next controller creates instance 0 again without adding a message.
    EXPECT_EQ(messages.Messages().size(), 1u);
}
}  // namespace
