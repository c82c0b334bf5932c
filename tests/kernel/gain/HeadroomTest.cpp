// Headroom of level pairs and the energy window.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/gain/Headroom.h"
#include "kernel/gain/KVEnergyBuffer.h"

struct HeadroomCase
{
    int Min;
    int Max;
    double Db;
    int Whole;
};

class HeadroomTest : public ::testing::TestWithParam<HeadroomCase>
{
};

TEST_P(HeadroomTest, OfLevels)
{
    const HeadroomCase& c = GetParam();
    EXPECT_NEAR(c.Db, HeadroomDb(c.Min, c.Max), 0.005);
    // Whole dB are taken downward: a normalisation by them never reaches the edge.
    EXPECT_EQ(c.Whole, WholeHeadroomDb(HeadroomDb(c.Min, c.Max)));
}

INSTANTIATE_TEST_SUITE_P(Levels, HeadroomTest,
                         ::testing::Values(HeadroomCase{0, 128, 0.0, 0}, HeadroomCase{128, 255, 0.0, 0},
                                           HeadroomCase{64, 191, 6.02, 6}, HeadroomCase{64, 192, 5.89, 5},
                                           HeadroomCase{25, 230, 1.89, 1}, HeadroomCase{128, 128, 42.14, 42},
                                           HeadroomCase{200, 50, 42.14, 42}));

TEST(KVEnergyBuffer, LevelNeedsEnoughSamples)
{
    KVEnergyBuffer b;
    for (int m : {200, 200, 200, 200, 140, 130, 130, 130, 130, 130})
        b.Add(GraphSample{128, static_cast<uint8_t>(m), 0, 0, 0});
    EXPECT_EQ(140, b.CurrentLevel().Max);
    EXPECT_EQ(128, b.CurrentLevel().Min);

    // The window keeps the last ten: ten more quiet samples push every peak out.
    for (int i = 0; i < 10; ++i)
        b.Add(GraphSample{60, 128, 0, 0, 0});
    EXPECT_EQ((GraphSample{60, 128, 0, 0, 0}), b.CurrentLevel());

    b.SetEnergyLimit(-1);  // ignored
    b.SetAnalyzeSampleCount(-3);
    b.Add(GraphSample{10, 128, 0, 0, 0});
    EXPECT_EQ(60, b.CurrentLevel().Min);
    b.SetEnergyLimit(0);
    EXPECT_EQ((GraphSample{0, 255, 0, 0, 0}), b.CurrentLevel());
}
