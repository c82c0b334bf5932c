// The gain envelope: per-millisecond query, summing, the constant-gain setter.
#include "base/Multiplicator.h"

#include <gtest/gtest.h>

#include <cmath>

// With no fragments, every non-negative position succeeds with 0 dB, and the duration reads -1
// until it is set. A negative position fails, even when a fragment exists, and it still sets the
// output to 0.
TEST(Multiplicator, EmptyEnvelopeGivesZeroAndRejectsNegativePositions)
{
    Multiplicator m;
    EXPECT_EQ(m.GetFileDuration(), -1);
    EXPECT_FALSE(m.HasGain());
    double g = 7.0;
    EXPECT_TRUE(m.GetGainForPosition(0, g));
    EXPECT_EQ(g, 0.0);
    EXPECT_TRUE(m.GetGainForPosition(123456, g));
    EXPECT_EQ(g, 0.0);
    m.SetGainForFragment(0, 100, -6.0, -6.0);
    g = 7.0;
    EXPECT_FALSE(m.GetGainForPosition(-1, g));
    EXPECT_EQ(g, 0.0);
}

struct PositionCase
{
    int position;
    double expected;
};

class FadeInCurve : public ::testing::TestWithParam<PositionCase> {};

// The factor, not the dB value, runs linearly: 10^(-40/20) = 0.01 at 0 up to 1 at 1000.
TEST_P(FadeInCurve, FollowsLinearAmplitude)
{
    Multiplicator m;
    // The amplitude factor runs from 0.01 to 1 over [0, 1000). At 250 it is 0.01 + 0.25 * 0.99 =
    // 0.2575, and 20*log10(0.2575) = -11.784. At 1000 the position is past the fragment, so no
    // gain applies and the result is 0.
    m.SetGainForFragment(0, 1000, -40.0, 0.0);
    double g = 99.0;
    ASSERT_TRUE(m.GetGainForPosition(GetParam().position, g));
    EXPECT_NEAR(g, GetParam().expected, 5e-4);
}

INSTANTIATE_TEST_SUITE_P(Positions, FadeInCurve,
                         ::testing::Values(PositionCase{0, -40.0}, PositionCase{250, -11.784},
                                           PositionCase{500, -5.934}, PositionCase{999, -0.0086},
                                           PositionCase{1000, 0.0}, PositionCase{5000, 0.0}));

// Fragments cover [start, start + length) and their dB values add. The fragment at -50 with length
// 80 reaches 29 but not 30. Position 175 lies in both -6 fragments, giving -12. Position 200 lies
// only in the second, giving -6, and 250 lies in none, giving 0. The zero-length and
// negative-length fragments add nothing at 10.
TEST(Multiplicator, OverlapsAddAndBoundsAreHalfOpen)
{
    Multiplicator m;
    m.SetGainForFragment(100, 100, -6.0, -6.0);
    m.SetGainForFragment(150, 100, -6.0, -6.0);
    m.SetGainForFragment(-50, 80, 2.0, 2.0);   // reaches into the file from before it
    m.SetGainForFragment(10, 0, -40.0, 0.0);   // empty: never applies, no division by zero
    m.SetGainForFragment(10, -5, -40.0, 0.0);
    double g = 0;
    m.GetGainForPosition(0, g);
    EXPECT_EQ(g, 2.0);
    m.GetGainForPosition(29, g);
    EXPECT_EQ(g, 2.0);
    m.GetGainForPosition(30, g);
    EXPECT_EQ(g, 0.0);
    m.GetGainForPosition(10, g);
    EXPECT_EQ(g, 2.0);
    m.GetGainForPosition(100, g);
    EXPECT_EQ(g, -6.0);
    m.GetGainForPosition(175, g);
    EXPECT_EQ(g, -12.0);
    m.GetGainForPosition(200, g);
    EXPECT_EQ(g, -6.0);
    m.GetGainForPosition(250, g);
    EXPECT_EQ(g, 0.0);
}

// HasGain is false for fragments whose gains are all 0 dB. Clear removes the fragments but keeps
// the file duration.
TEST(Multiplicator, HasGainAndClear)
{
    Multiplicator m;
    m.SetFileDuration(9000);
    m.SetGainForFragment(0, 100, 0.0, 0.0);
    EXPECT_FALSE(m.HasGain());
    m.SetGainForFragment(100, 100, 0.0, -3.0);
    EXPECT_TRUE(m.HasGain());
    m.Clear();
    EXPECT_FALSE(m.HasGain());
    EXPECT_TRUE(m.GetFragments().empty());
    EXPECT_EQ(m.GetFileDuration(), 9000);
}

// Calling the three-argument setter again on the same span replaces its own fragment, so there are
// still two fragments. It stores the wanted total minus the other fragments' contribution, here 5
// - (-2) = 7, so position 1200 sums to 5. GetGainForFragment returns the summed gain over a span,
// and a span starting at 999 is not inside the inner fragment. A negative start or zero length is
// refused and changes nothing. FindFragment matches only the exact start and length.
TEST(Multiplicator, ConstantSetterAdjustsItsOwnFragment)
{
    Multiplicator m;
    m.SetGainForFragment(0, 10000, -2.0, -2.0);   // an enclosing fragment
    EXPECT_TRUE(m.SetGainForFragment(1000, 500, 3.0));
    EXPECT_TRUE(m.SetGainForFragment(1000, 500, 5.0));
    ASSERT_EQ(m.GetFragments().size(), 2u);
    EXPECT_EQ(m.GetFragments()[1].StartGain, 7.0);
    EXPECT_EQ(m.GetFragments()[1].EndGain, 7.0);
    double g = 0;
    m.GetGainForPosition(1200, g);
    EXPECT_EQ(g, 5.0);
    EXPECT_TRUE(m.GetGainForFragment(1000, 500, g));
    EXPECT_EQ(g, 5.0);
    EXPECT_TRUE(m.GetGainForFragment(999, 500, g));   // not inside the inner one
    EXPECT_EQ(g, -2.0);
    EXPECT_FALSE(m.SetGainForFragment(-1, 500, 1.0));
    EXPECT_FALSE(m.SetGainForFragment(0, 0, 1.0));
    EXPECT_FALSE(m.GetGainForFragment(0, 0, g));
    EXPECT_EQ(g, 0.0);
    EXPECT_EQ(m.GetFragments().size(), 2u);
    EXPECT_TRUE(m.FindFragment(1000, 500) == m.GetFragments().begin() + 1);
    EXPECT_TRUE(m.FindFragment(1000, 501) == m.GetFragments().end());
}
