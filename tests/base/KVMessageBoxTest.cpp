// The message box facade reaches the installed handler.
#include "base/KVMessageBox.h"

#include <gtest/gtest.h>

#include "support/MessageRecorder.h"

// The inner scope destroys the first recorder before the second is made. The second recorder sees
// exactly one message, so it starts empty and still receives messages after the first recorder is
// gone.
TEST(KVMessageBox, RecorderSeesMessagesWhileInstalled)
{
    {
        testsupport::MessageRecorder recorder;
        KVMessageBox(L"Unable to initialize the decoder.");
        ASSERT_EQ(recorder.Messages().size(), 1u);
        EXPECT_EQ(recorder.Messages()[0], L"Unable to initialize the decoder.");
    }
    testsupport::MessageRecorder second;
    KVMessageBox(L"x");
    EXPECT_EQ(second.Messages().size(), 1u);
}
