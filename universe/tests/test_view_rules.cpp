// The detection range's edge cases and the cell offset of universe positions.
#include <gtest/gtest.h>

#include "universe/objects.h"
#include "universe/position.h"

namespace {

TEST(DetectionRange, SignatureZeroIsSeenAnywhereAndNoSensorSeesNothing) {
    // For ordinary signatures the range is sensor * 600000 / signature, as in the 100, 100 case.
    // Zero and negative signatures cannot use that and get the cap, unless the sensor is zero or
    // less, which gives 0 first.
    EXPECT_EQ(ComputeDetectionRange(100, 0), 1000000000);  // was a division by zero
    EXPECT_EQ(ComputeDetectionRange(415, 0), 1000000000);
    EXPECT_EQ(ComputeDetectionRange(100, -5), 1000000000);
    EXPECT_EQ(ComputeDetectionRange(0, 0), 0);
    EXPECT_EQ(ComputeDetectionRange(-3, 50), 0);
    EXPECT_EQ(ComputeDetectionRange(100, 100), 600000);
    // 4160 / 416 is 10, so signature 9 jumps to the cap although the formula would give about 277
    // million. Signature 10 is not below the limit and gets 4160 * 600000 / 10.
    EXPECT_EQ(ComputeDetectionRange(4160, 9), 1000000000);  // below sensor / 416
    EXPECT_EQ(ComputeDetectionRange(4160, 10), 249600000);
}

TEST(OffsetUniversePosition, KeepsTheCellPlaceAndCarriesIntoTheHighWord) {
    struct Case {
        int32_t srcHigh;
        uint32_t srcUnit, dstUnit;
        int32_t offset;
        int32_t high;
        uint32_t unit;
    };
    // In the second row the cell 0xFFF80000 and the low bits 0x7FFFF join to 0xFFFFFFFF, so adding
    // 1 wraps the unit to 0 and raises the high word from 5 to 6.
    const Case cases[] = {
        {5, 0x12380000u, 0x00012345u, 100, 5, 0x123923A9u},         // low 19 bits from dst, plus 100
        {5, 0xFFF80000u, 0x0007FFFFu, 1, 6, 0x00000000u},           // carry into the high word
        {5, 0x00000000u, 0x00000010u, -32, 4, 0xFFFFFFF0u},         // a negative offset borrows
        {-2, 0x80000000u, 0x00000000u, -0x40000000, -2, 0x40000000u},
    };
    for (const Case& c : cases) {
        UniversePosition src{}, dst{};
        src.x = PositionAxis{c.srcHigh, c.srcUnit, 0xAAAA};
        // The high word 99 must be replaced by the source's, while the fraction 0x1234 must
        // survive instead of the source's 0xAAAA.
        dst.x = PositionAxis{99, c.dstUnit, 0x1234};
        dst.y = dst.z = dst.x;
        src.y = src.z = src.x;
        OffsetUniversePosition(dst, src, c.offset, c.offset, c.offset);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(dst.Axis(i).high, c.high) << std::hex << c.srcUnit;
            EXPECT_EQ(dst.Axis(i).unit, c.unit) << std::hex << c.srcUnit;
            EXPECT_EQ(dst.Axis(i).fraction, 0x1234u);
        }
    }
}

}  // namespace
