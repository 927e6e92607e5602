// The object and character records: byte layout, image round trip, reference words, status clamps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "universe/tests/support_harness.h"

namespace {

// Checks the raw layout of object and character records and the helpers that work on their bytes,
// fields and memory blocks. Layout tests set fields by name, then read the same bytes back by
// offset, so moving a field fails even when every accessor still agrees with itself. Tests that
// need live objects get them from the harness through Make; the tail, clamp and character tests
// use zero-initialised locals. The block test goes further and follows handle ownership from
// allocation through copying and removal to the final free.
uint32_t ReadU32(const uint8_t* image, int offset) {
    // Each byte is widened to uint32_t before shifting, because a promoted int would overflow for
    // a top byte of 0x80 or more, such as the 0xA1 stored in dockedAt.
    return uint32_t(image[offset]) | uint32_t(image[offset + 1]) << 8 | uint32_t(image[offset + 2]) << 16 |
           uint32_t(image[offset + 3]) << 24;
}

class RecordImage : public UniverseHarness {};

TEST_F(RecordImage, FieldsLandAtTheirLittleEndianOffsets) {
    GalObj* o = Make(1, 10, 20, 30, 1234);
    o->characterIndex = 0xBEEF;
    o->current.v[kSvConcealment] = 0x01020304;
    o->dockedAt = 0xA1B2C3D4;
    o->lastAttacker = 0x11223344;
    o->radius = 5000;
    o->modelId = -1;
    uint8_t image[720];
    std::memcpy(image, o, sizeof image);
    EXPECT_EQ(image[0], 1);
    EXPECT_EQ(image[1] | image[2] << 8, 0xBEEF);
    EXPECT_EQ(image[489] | image[490] << 8, 1234);
    // The unary plus passes a plain value instead of a reference to a field at offset 495, which
    // is not a multiple of four.
    EXPECT_EQ(ReadU32(image, 495), +o->uniqueId);
    // The status array starts at byte 361 and holds four-byte entries, so entry 4 lies at 361 + 16
    // = 377.
    EXPECT_EQ(ReadU32(image, 361 + 4 * 4), 0x01020304u);
    EXPECT_EQ(ReadU32(image, 540), 10u);  // position x unit word
    EXPECT_EQ(ReadU32(image, 504), 10u);  // previous position x unit word
    EXPECT_EQ(ReadU32(image, 669), 0xA1B2C3D4u);
    EXPECT_EQ(ReadU32(image, 689), 0x11223344u);
    EXPECT_EQ(ReadU32(image, 622), 5000u);
    EXPECT_EQ(image[614], 0xFF);
    EXPECT_EQ(image[615], 0xFF);
}

TEST_F(RecordImage, RoundTripKeepsEveryByte) {
    GalObj* o = Make(4, -5, 6, -7);
    // Every byte of the record gets a value, then it goes out and back in as an image.
    uint8_t* raw = reinterpret_cast<uint8_t*>(o);
    std::vector<uint8_t> saved(raw, raw + sizeof(GalObj));
    GalObj copy;
    // The pattern runs 3, 10, 17 and wraps modulo 256. As 7 is odd, a value comes back only after
    // 256 bytes, so shifted or swapped neighbours show up.
    for (size_t i = 0; i < sizeof copy; ++i) reinterpret_cast<uint8_t*>(&copy)[i] = uint8_t(i * 7 + 3);
    std::vector<uint8_t> pattern(reinterpret_cast<uint8_t*>(&copy), reinterpret_cast<uint8_t*>(&copy) + sizeof copy);
    GalObj back;
    std::memcpy(&back, pattern.data(), pattern.size());
    EXPECT_EQ(std::memcmp(&back, pattern.data(), sizeof back), 0);
    std::memcpy(&back, saved.data(), saved.size());
    EXPECT_EQ(std::memcmp(&back, o, sizeof back), 0);
    EXPECT_EQ(+back.uniqueId, +o->uniqueId);
    int32_t v[3];
    // Stops the test on any result but 1, since v is uninitialised until the call fills it.
    ASSERT_EQ(RelativeVector(v, back.position, o->position), 1);
    EXPECT_EQ(v[0], 0);
}

TEST_F(RecordImage, NewObjectClearsAllButIdentityPositionAndAge) {
    Seed(7);
    GalObj* o = Make(17, 1, 2, 3);
    EXPECT_EQ(o->kind, 17);
    EXPECT_LT(o->statusAge, 6);
    EXPECT_EQ(+o->characterIndex, 0);
    EXPECT_EQ(+o->modelId, 0);
    EXPECT_EQ(+o->auxHandle, 0);
    EXPECT_EQ(+o->lastAttacker, 0u);
    // The exception to the cleared fields: a made object already carries a non-zero registry
    // value.
    EXPECT_NE(+o->neighbourRegistry, 0u);
    for (uint8_t b : o->tail) EXPECT_EQ(b, 0);
    int32_t v[3];
    ASSERT_EQ(RelativeVector(v, o->prevPosition, MakePosition(1, 2, 3)), 1);
    // The OR is zero only when all three components are, negative ones included.
    EXPECT_EQ(v[0] | v[1] | v[2], 0);
}

TEST(TailReferences, KindsAgreeWithTheSavedLayout) {
    struct Row {
        uint8_t kind;
        std::vector<int> offsets;
    };
    const Row rows[] = {
        {12, {704, 708}}, {13, {704, 708}}, {14, {704, 708}}, {20, {704, 708}}, {4, {704}},
        {15, {704}}, {43, {704}}, {44, {704}}, {62, {704}}, {48, {702}}, {54, {702}},
        {0, {}}, {1, {}}, {46, {}}, {55, {}},
    };
    for (const Row& r : rows) {
        // Prefilled with -1, so a slot that was counted but not written cannot match an expected
        // offset.
        int out[2] = {-1, -1};
        int n = TailReferenceOffsets(r.kind, out);
        // Must stop the test on a mismatch, because n then indexes r.offsets.
        ASSERT_EQ(n, static_cast<int>(r.offsets.size())) << "kind " << int(r.kind);
        for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], r.offsets[i]) << "kind " << int(r.kind);
    }
}

TEST(TailReferences, AccessorsReadAndWriteTheTailInPlace) {
    GalObj o{};
    // The three fields adjoin without gaps: counter in bytes 0-1, target in 2-5, second in 6. A
    // write that is too wide would spoil a neighbour checked below.
    SetTailI16(o, kTailCounter, -1);
    SetTailU32(o, kTailTarget, 0xDEADBEEF);
    SetTailU8(o, kTailSecond, 9);
    EXPECT_EQ(o.tail[0], 0xFF);
    EXPECT_EQ(o.tail[1], 0xFF);
    EXPECT_EQ(o.tail[2], 0xEF);
    EXPECT_EQ(o.tail[5], 0xDE);
    EXPECT_EQ(o.tail[6], 9);
    EXPECT_EQ(GetTailU32(o, kTailTarget), 0xDEADBEEFu);
    // The sign has to survive: bytes FF FF read back as -1, not 65535.
    EXPECT_EQ(GetTailI16(o, kTailCounter), -1);
}

TEST(AuxMem, BlockSizesByKind) {
    EXPECT_EQ(AuxMemSizeForKind(0), 2649);
    EXPECT_EQ(AuxMemSizeForKind(28), 2649);
    for (uint8_t k : {1, 43, 47, 54, 56}) EXPECT_EQ(AuxMemSizeForKind(k), 2820);
    EXPECT_EQ(AuxMemSizeForKind(19), 1951);
    EXPECT_EQ(AuxMemSizeForKind(40), 1951);
    EXPECT_EQ(AuxMemSizeForKind(45), 22);
    for (uint8_t k : {2, 3, 18, 61}) EXPECT_EQ(AuxMemSizeForKind(k), 2820);
    EXPECT_EQ(AuxMemSizeForKind(17), 0);
}

TEST(ClampShipStatus, LimitsInOrder) {
    ShipStatus s{};
    s.v[kSvLifeSupport] = 200000;
    s.v[kSvConcealment] = 0;
    s.v[kSvConcealment2] = -3;
    s.v[kSvStressLimit] = 5;
    s.v[kSvEnergy] = -1;
    s.v[kSvFuel] = -9;
    s.v[kSvMaxWeaponCharge] = -4;
    s.v[kSvWeaponCharge] = 50;
    ClampShipStatus(s, false);
    EXPECT_EQ(s.v[kSvLifeSupport], 115200);
    EXPECT_EQ(s.v[kSvConcealment], 2);
    EXPECT_EQ(s.v[kSvConcealment2], 1);
    EXPECT_EQ(s.v[kSvStressLimit], 100);
    EXPECT_EQ(s.v[kSvEnergy], 0);
    EXPECT_EQ(s.v[kSvFuel], 0);
    EXPECT_EQ(s.v[kSvMaxWeaponCharge], 0);
    EXPECT_EQ(s.v[kSvWeaponCharge], 0);  // capped by the maximum first, then at least 0

    ShipStatus d{};
    d.v[kSvLifeSupport] = -5;
    d.v[kSvMaxWeaponCharge] = 30;
    d.v[kSvWeaponCharge] = 40;
    // The flag lowers the concealment floor: the zero left by d{} becomes 1 here, but 2 in the
    // call with false.
    ClampShipStatus(d, true);
    EXPECT_EQ(d.v[kSvLifeSupport], 0);
    EXPECT_EQ(d.v[kSvConcealment], 1);
    EXPECT_EQ(d.v[kSvWeaponCharge], 30);
}

class ObjectBlocks : public UniverseHarness {};

TEST_F(ObjectBlocks, CopyMakesIndependentBlocksAndFreeZeroesHandles) {
    GalObj* o = Make(0);
    // 2649 is the size AuxMemSizeForKind gives for kind 0. The returned pointer is written before
    // DREXL_UnRequest gives it up.
    void* aux = DREXL_NewHandle(&o->auxHandle, 2649);
    std::memset(aux, 0x5A, 2649);
    DREXL_UnRequest(aux);
    void* bays = DREXL_NewHandle(&o->baysHandle, 41 * 3);
    std::memset(bays, 0x33, 41 * 3);
    DREXL_UnRequest(bays);
    GalObj transfer;
    // After this byte copy both records hold the same handles, so freeing one would pull the
    // blocks from under the other until CopyObjectBlocks gives transfer its own.
    std::memcpy(&transfer, o, sizeof transfer);
    CopyObjectBlocks(o, &transfer);
    EXPECT_NE(+transfer.auxHandle, +o->auxHandle);
    EXPECT_NE(+transfer.baysHandle, +o->baysHandle);
    // A zero handle means there is no block, and copying leaves it zero.
    EXPECT_EQ(+transfer.gadgetsHandle, 0);
    ASSERT_EQ(DREXL_HandleSize(+transfer.auxHandle), 2649);
    auto* copied = static_cast<uint8_t*>(DREXL_RequestHandle(transfer.auxHandle, kDrexlMustExist));
    EXPECT_EQ(copied[0], 0x5A);
    EXPECT_EQ(copied[2648], 0x5A);
    DREXL_UnRequest(copied);

    RemoveObject(o);  // frees the original's blocks; the copies live on
    auto* still = static_cast<uint8_t*>(DREXL_RequestHandle(transfer.baysHandle, kDrexlMustExist));
    EXPECT_EQ(still[40], 0x33);
    DREXL_UnRequest(still);
    // The byte copy brought over the original's registry value, so zero here shows that
    // CopyObjectBlocks detaches the copy.
    EXPECT_EQ(+transfer.neighbourRegistry, 0u);
    FreeObjectBlocks(&transfer);
    EXPECT_EQ(+transfer.auxHandle, 0);
    EXPECT_EQ(+transfer.baysHandle, 0);
}

TEST(CharacterRecord, LayoutOffsets) {
    UniverseCharacter c{};
    c.uniqueId = 0x01020304;
    c.index = 0x0506;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&c);
    EXPECT_EQ(ReadU32(raw, 52), 0x01020304u);
    // The low byte comes first: 0x0506 is stored as 06 05.
    EXPECT_EQ(raw[70], 0x06);
    EXPECT_EQ(raw[71], 0x05);
}

}  // namespace
