// Object state and replication records: exact wire bytes of worked cases, delta records that
// cost only their group bits when nothing changed, the position width rule, floats compared as
// values, and records refused on arrival.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/errors.h"
#include "netgame/comm_handle.h"
#include "netgame/records/object_records.h"
#include "netgame/tests/support_net.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ObjectRecordsTest : public NetTest {};

// For the kinds such a rule names, a position is sent in 32 bits even when it is marked as a
// change.
bool KindThreeIsAbsolute(uint8_t kind) { return kind == 3; }

// Against an all-zero previous state, only the fields set here can produce set flags.
UniMicro StateWithChange(int32_t x, uint8_t isChange) {
    UniMicro r{};
    r.id = 7;
    r.kind = 3;
    r.position[0] = x;
    r.positionIsChange = isChange;
    return r;
}

TEST_F(ObjectRecordsTest, PositionWidthFollowsTheChangeFlagAndTheKind) {
    struct Case {
        const char* what;
        uint8_t isChange;
        KindSendsAbsolute rule;
        Bytes wire;
    };
    // After the id come four group bits, then the flag byte: 0x07 for kind, change flag and x, or
    // 0x05 without the change flag, which makes the first byte 0x71 or 0x51. The change flag has
    // no value bits of its own. Kind takes bits 12 to 18 and x starts at bit 19, so the short form
    // ends after 35 bits (5 bytes) and the long one after 51 (7 bytes).
    const Case cases[] = {
        // id 7 raw; group bit; flags kind, change flag, x; kind 3 in 7 bits; x as 0xFFFB.
        {"a change travels as 16 bits", 1, nullptr, {0x07, 0x00, 0x71, 0x30, 0xD8, 0xFF, 0x07}},
        {"a relative position travels as 32 bits", 0, nullptr, {0x07, 0x00, 0x51, 0x30, 0xD8, 0xFF, 0xFF, 0xFF, 0x07}},
        {"a kind that sends absolutely uses 32 bits", 1, &KindThreeIsAbsolute,
         {0x07, 0x00, 0x71, 0x30, 0xD8, 0xFF, 0xFF, 0xFF, 0x07}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderHandle r;
        const UniMicro zero{};
        EncodeGalObjState(r.h, StateWithChange(-5, c.isChange), zero, c.rule);
        EXPECT_EQ(LoopOutgoing(r.h), c.wire);
        // The id stands raw in front of the record and is not read by the decoder. The caller
        // takes it first, as it needs the id to find the copy that the delta applies to.
        int16_t id = 0;
        uint8_t b[2];
        r.h.Receive(b, 2);
        std::memcpy(&id, b, 2);
        UniMicro got{};
        got.id = id;
        // The width of x is not on the wire. Both sides must use the same rule, and kind and
        // change flag must precede x, or the reader would take 16 bits for 32 and lose its place.
        EXPECT_EQ(DecodeGalObjState(r.h, got, c.rule), 0);
        EXPECT_EQ(+got.id, 7);
        EXPECT_EQ(+got.kind, 3);
        // The 16-bit form arrives as 0xFFFB and has to be sign-extended to give -5 again.
        EXPECT_EQ(+got.position[0], -5);
        EXPECT_EQ(+got.positionIsChange, c.isChange);
        EXPECT_EQ(r.h.incoming.Count(), 0);
    }
}

TEST_F(ObjectRecordsTest, StateRoundTripsAgainstTheMirrorAndAnUnchangedOneCostsItsGroupBits) {
    ReaderHandle r;
    UniMicro sent{};
    sent.id = 1200;
    sent.kind = 1;
    sent.concealment = 1000;
    sent.radius = 100000;  // 10 significant bits survive: 99968
    sent.position[0] = 123456789;
    sent.position[1] = -2000000000;
    sent.orientation = {0x1234, 0xFFFF, 0x8000};
    sent.radiusShift = 31;
    sent.sensorPercent = 100;
    sent.thrustIndicator = 3;
    sent.value = -700;
    sent.modelId = 144;
    sent.pictureId = -1;
    sent.modelBlock = 1;
    sent.colours[0] = {1, 2, 3, 0};
    sent.colours[2] = {250, 251, 252, 0};
    sent.resendFlag = 1;
    sent.career = 15;
    sent.visibility = 1;
    UniMicro mirror{};
    // The id is equal on both sides because it travels outside the delta fields.
    mirror.id = 1200;
    EncodeGalObjState(r.h, sent, mirror, nullptr);
    LoopOutgoing(r.h);
    int16_t id = 0;
    uint8_t b[2];
    r.h.Receive(b, 2);
    std::memcpy(&id, b, 2);
    EXPECT_EQ(id, 1200);
    UniMicro got = mirror;
    ASSERT_EQ(DecodeGalObjState(r.h, got, nullptr), 0);
    UniMicro expected = sent;
    // 100000 needs 17 bits, so its lowest seven are dropped: 781 * 128 = 99968.
    expected.radius = 99968;
    EXPECT_EQ(std::memcmp(&got, &expected, 64), 0);

    // Flag-only fields travel as their truth even when unchanged.
    EncodeGalObjState(r.h, sent, sent, nullptr);
    // The state is compared with itself, so whatever exceeds the id and the group byte comes from
    // the set flag-only fields.
    EXPECT_GT(LoopOutgoing(r.h).size(), 3u);
    // Nothing changed and no flag-only field set: the id and four group bits (one byte).
    sent.modelBlock = 0;
    sent.resendFlag = 0;
    sent.visibility = 0;
    EncodeGalObjState(r.h, sent, sent, nullptr);
    // 1200 is 0x04B0, sent low byte first.
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0xB0, 0x04, 0x00}));
}

TEST_F(ObjectRecordsTest, AnAbsentDeltaFieldKeepsTheReceiversValue) {
    ReaderHandle r;
    UniMicro previous{};
    previous.kind = 5;
    previous.modelId = 300;
    UniMicro next = previous;
    next.modelId = 301;
    EncodeGalObjState(r.h, next, previous, nullptr);
    LoopOutgoing(r.h);
    uint8_t b[2];
    r.h.Receive(b, 2);
    UniMicro got = previous;
    // A value the sender never had, to tell a byte left alone from one that was cleared.
    got.spare = 0x5A;
    ASSERT_EQ(DecodeGalObjState(r.h, got, nullptr), 0);
    EXPECT_EQ(+got.kind, 5);
    EXPECT_EQ(+got.modelId, 301);
    EXPECT_EQ(+got.spare, 0x5A);  // the spare byte is not part of the record
}

TEST_F(ObjectRecordsTest, MotionAtRestIsOneByteAndRatesTravelAsShortLogs) {
    ReaderHandle r;
    EncodeGalObjMotion(r.h, ObjectMotion{});
    EXPECT_EQ(LoopOutgoing(r.h), Bytes{0x00});
    // Motion is not a delta against the receiver's copy: the nines must turn into zeros, since an
    // absent field means 0 here.
    ObjectMotion got{{9, 9, 9}, {9, 9, 9}};
    ASSERT_EQ(DecodeGalObjMotion(r.h, got), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(+got.velocity[i], 0);
        EXPECT_EQ(+got.rates[i], 0);
    }

    const ObjectMotion moving{{-300000, 0, 7}, {100, 0, -100}};
    EncodeGalObjMotion(r.h, moving);
    LoopOutgoing(r.h);
    ASSERT_EQ(DecodeGalObjMotion(r.h, got), 0);
    EXPECT_EQ(+got.velocity[0], -300000);
    EXPECT_EQ(+got.velocity[1], 0);
    EXPECT_EQ(+got.velocity[2], 7);
    // Rates lose their low bits by truncation of the magnitude: 100 is 1100100 in binary and keeps
    // only its leading bits, 1100000 = 96. The sign is preserved, so -100 gives -96 and not a
    // lower number. Velocities arrive exact.
    EXPECT_EQ(+got.rates[0], 96);
    EXPECT_EQ(+got.rates[1], 0);
    EXPECT_EQ(+got.rates[2], -96);
}

// Builds a zeroed block sized for the given number of parts, with the count stored in its header.
// The count is copied bytewise because the block is a plain byte buffer.
std::vector<uint8_t> ModelBlock(int parts) {
    std::vector<uint8_t> block(static_cast<size_t>(ModelStateBytes(parts)), 0);
    const int32_t count = parts;
    std::memcpy(block.data() + kModelStatePartCountOffset, &count, 4);
    return block;
}

TEST_F(ObjectRecordsTest, FirstModelHeaderGoesAgainstZeros) {
    ReaderHandle r;
    // The block has room for no parts although the count is set to 2 below; that works because
    // only the header is encoded and decoded here.
    std::vector<uint8_t> block = ModelBlock(0);
    block[8] = 0x11;
    const int32_t mask = -1;
    std::memcpy(block.data() + 4, &mask, 4);
    const int32_t parts = 2;
    std::memcpy(block.data() + kModelStatePartCountOffset, &parts, 4);
    // A null previous block stands for all zeros, the form used when the receiver has no earlier
    // header.
    EncodeModelStateHeader(r.h, block.data(), nullptr);
    // Group bits 0 and 8; flag bytes 0x01 and 0x05; byte 8, the mask and the count.
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x01, 0x03, 0x0A, 0x22, 0xFE, 0xFF, 0xFF, 0xFF, 0x05}));
    std::vector<uint8_t> got(kModelStateHeaderBytes, 0);
    ASSERT_EQ(DecodeModelStateHeader(r.h, got.data()), 0);
    EXPECT_EQ(std::memcmp(got.data(), block.data(), kModelStateHeaderBytes), 0);
}

TEST_F(ObjectRecordsTest, PartFloatsCompareAsValues) {
    ReaderHandle r;
    float previous[6] = {0.0f, 0, 0, 0, 0, 0};
    float next[6] = {-0.0f, 0, 0, 0, 0, 0};
    EncodeModelPartState(r.h, reinterpret_cast<uint8_t*>(next), reinterpret_cast<uint8_t*>(previous));
    // A bytewise comparison would see 0x80000000 against 0 and send the field; compared as floats
    // they are equal, and the receiver keeps its 0.0.
    EXPECT_EQ(LoopOutgoing(r.h), Bytes{0x00});  // -0.0 equals 0.0: not sent

    next[0] = 1.0f;  // 0x3F800000, low half first
    EncodeModelPartState(r.h, reinterpret_cast<uint8_t*>(next), reinterpret_cast<uint8_t*>(previous));
    // Group bit and flag byte take nine bits, so the high half 0x3F80 starts at bit 25 and appears
    // as 0x7F in the fifth byte. The total is 41 bits, or 6 bytes.
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x03, 0x00, 0x00, 0x00, 0x7F, 0x00}));
    float got[6] = {};
    ASSERT_EQ(DecodeModelPartState(r.h, reinterpret_cast<uint8_t*>(got)), 0);  // the first record
    ASSERT_EQ(DecodeModelPartState(r.h, reinterpret_cast<uint8_t*>(got)), 0);
    EXPECT_EQ(got[0], 1.0f);
}

TEST_F(ObjectRecordsTest, AModelBlockRoundTripsWholeAndAnUnchangedOneIsOneBytePerRecord) {
    ReaderHandle r;
    std::vector<uint8_t> block = ModelBlock(3);
    const float angles[3] = {0.5f, -1.25f, 700.0f};
    // The size of a one-part block is also the offset of the second part, so the angles land 12
    // bytes into part 1, while parts 0 and 2 stay zero.
    std::memcpy(block.data() + ModelStateBytes(1) + 12, angles, sizeof angles);
    EncodeModelState(r.h, block.data(), nullptr);
    LoopOutgoing(r.h);
    std::vector<uint8_t> copy = ModelBlock(3);
    std::memset(copy.data() + kModelStatePartCountOffset, 0, 4);  // the receiver learns the count
    ASSERT_EQ(DecodeModelStateHeader(r.h, copy.data()), 0);
    // The header has to be decoded first, as it stores the part count that this call goes by. The
    // block's size is passed along so that the count can be checked against it.
    ASSERT_EQ(DecodeModelPartStates(r.h, copy.data(), static_cast<int>(copy.size())), 0);
    EXPECT_EQ(copy, block);
    EXPECT_EQ(r.h.incoming.Count(), 0);

    EncodeModelState(r.h, block.data(), copy.data());
    // Header: nine group bits in two bytes; each part: one byte.
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0, 0, 0, 0, 0}));
}

TEST_F(ObjectRecordsTest, APartCountTheBlockCannotHoldIsRefused) {
    ReaderHandle r;
    std::vector<uint8_t> big = ModelBlock(5);
    EncodeModelState(r.h, big.data(), nullptr);
    LoopOutgoing(r.h);
    std::vector<uint8_t> small = ModelBlock(2);
    const std::vector<uint8_t> before = small;
    // The header alone is accepted and already overwrites the count with 5, so the count in a
    // block must not be relied on until the parts have been decoded too.
    ASSERT_EQ(DecodeModelStateHeader(r.h, small.data()), 0);
    EXPECT_EQ(ModelStatePartCount(small.data()), 5);
    // Five parts do not fit in a block sized for two.
    EXPECT_EQ(DecodeModelPartStates(r.h, small.data(), static_cast<int>(small.size())), -1);
    // The refusal comes before any part is written: everything behind the header is still as it
    // was.
    EXPECT_EQ(std::memcmp(small.data() + kModelStateHeaderBytes, before.data() + kModelStateHeaderBytes,
                          small.size() - kModelStateHeaderBytes),
              0);
    EXPECT_FALSE(EndPeerMessage(r.h, 150, "client"));
}

TEST_F(ObjectRecordsTest, AModelPartCountAboveThirtyOneIsFatalForTheSender) {
    ReaderHandle r;
    std::vector<uint8_t> block = ModelBlock(32);
    // The encoder ends the process here, so the check runs it in a child process and looks at the
    // exit code. An oversized count is treated as the sender's own error, not as a refused record.
    EXPECT_EXIT(EncodeModelState(r.h, block.data(), nullptr), ::testing::ExitedWithCode(kFatalExitCode), "");
}

TEST_F(ObjectRecordsTest, OwnShipGoldenAndUnchanged) {
    ReaderHandle r;
    OwnShipState previous{};
    OwnShipState next{};
    next.steps = 3;
    EncodeOwnShipState(r.h, next, previous);
    // Six group bits come first, so flag byte 0x01 starts at bit 6 and makes 0x41. The value 3
    // starts at bit 14 and fills the top two bits of the second byte, 0xC0; its remaining zeros
    // reach into the third.
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x41, 0xC0, 0x00}));
    OwnShipState got{};
    ASSERT_EQ(DecodeOwnShipState(r.h, got), 0);
    EXPECT_EQ(+got.steps, 3);

    EncodeOwnShipState(r.h, next, next);
    EXPECT_EQ(LoopOutgoing(r.h), Bytes{0x00});  // six group bits
}

TEST_F(ObjectRecordsTest, OwnShipRoundTripsEveryField) {
    ReaderHandle r;
    OwnShipState s{};
    s.steps = 255;
    s.stepsBefore = 31;
    s.shipId = 32001;
    s.hasKind6Gadget = 1;
    s.orientation = {1, 2, 65535};
    s.velocity[0] = -1;
    s.velocity[2] = 2000000000;
    s.rates[0] = 7;
    s.rates[1] = -7;
    s.throttlePercent = 100;
    s.flightLock = 1;
    s.matchCountdown = 200;
    s.relativeVelocity[1] = 1000;
    // 1023 is the largest magnitude that ten bits can hold.
    s.forwardSpeed = -1023;
    s.powerLevel = 127;
    s.propulsionRating = 99;
    s.weaponIndex = 7;
    s.multifire = 1;
    s.mfdPages[0] = 15;
    s.mfdPages[1] = 9;
    s.warnings[0] = 255;
    s.warnings[1] = 1;
    s.targetId = -1;
    s.lastMunitionId = 1234;
    s.scanRange = 1000;
    s.inFieldZone = 1;
    s.position[0] = -123456;
    s.position[2] = 0x7FFFFFFF;
    s.weaponType = 62;
    for (int i = 0; i < 7; ++i) s.weaponState[i] = static_cast<uint8_t>(i == 0 ? 7 : 50 + i);
    s.ammunition = 65535;
    s.ammunitionSubtype = 7;
    s.concealment = 512;
    s.chargePercent = 100;
    s.stressPercent = 125;
    s.radiationPercent = 1;
    s.hullKind = 31;
    s.playerKind = 57;
    s.nextGate = -1;
    s.missilesLeft = 5;
    EncodeOwnShipState(r.h, s, OwnShipState{});
    LoopOutgoing(r.h);
    OwnShipState got{};
    ASSERT_EQ(DecodeOwnShipState(r.h, got), 0);
    // The comparison is exact and covers the whole struct, so a value that its field could not
    // carry in full would fail here.
    EXPECT_EQ(std::memcmp(&got, &s, sizeof s), 0);
    EXPECT_EQ(r.h.incoming.Count(), 0);
}

TEST_F(ObjectRecordsTest, TargetLockCounterKeepsItsSign) {
    ReaderHandle r;
    TargetInfo previous{};
    TargetInfo next{};
    next.lockCounter = -48;
    EncodeTargetInfo(r.h, next, previous);
    // Group bits 0, 1; flag byte 0x02; -48 in nine bits.
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x0A, 0x40, 0x07}));
    TargetInfo got{};
    ASSERT_EQ(DecodeTargetInfo(r.h, got), 0);
    EXPECT_EQ(+got.lockCounter, -48);

    // Nine signed bits reach from -256 to 255, and both ends are tried. Each value is compared
    // with the one before it, so 0 after -47 counts as a change and is sent.
    for (int16_t v : {int16_t(-256), int16_t(-47), int16_t(0), int16_t(255)}) {
        previous = next;
        next.lockCounter = v;
        EncodeTargetInfo(r.h, next, previous);
        LoopOutgoing(r.h);
        ASSERT_EQ(DecodeTargetInfo(r.h, got), 0);
        EXPECT_EQ(+got.lockCounter, v);
    }
}

TEST_F(ObjectRecordsTest, TargetRoundTripsAndRefusesAnUnclosedName) {
    ReaderHandle r;
    TargetInfo t{};
    std::strcpy(t.name, "Corvette Ansel");
    t.hullPercent = 100;
    t.partCondition = 50;
    t.partType = 3;
    t.partIndex = 12;
    t.lockCounter = 20;
    t.velocity[0] = 1000;
    t.velocity[2] = -5;
    t.docking = 1;
    t.immobilised = 1;
    EncodeTargetInfo(r.h, t, TargetInfo{});
    LoopOutgoing(r.h);
    TargetInfo got{};
    ASSERT_EQ(DecodeTargetInfo(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &t, sizeof t), 0);

    TargetInfo bad = t;
    std::memset(bad.name, 'x', sizeof bad.name);
    EncodeTargetInfo(r.h, bad, t);
    LoopOutgoing(r.h);
    EXPECT_EQ(DecodeTargetInfo(r.h, got), -1);
    // The reader held a valid name from the first record, so this shows that a refused name is
    // emptied and the old one does not stay.
    EXPECT_EQ(+got.name[0], 0);
    EXPECT_FALSE(EndPeerMessage(r.h, 6, "server"));
}

TEST_F(ObjectRecordsTest, CargoScanRoundTripsAndUnchangedCostsTwoBytes) {
    ReaderHandle r;
    CargoScan s;
    std::memset(s.types, 255, sizeof s.types);
    s.types[0] = 7;
    // This slot equals the zero it is compared with and travels as a clear flag only, unlike the
    // slots around it.
    s.types[127] = 0;
    EncodeCargoScan(r.h, s, CargoScan{});
    LoopOutgoing(r.h);
    CargoScan got{};
    ASSERT_EQ(DecodeCargoScan(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &s, sizeof s), 0);
    EncodeCargoScan(r.h, s, s);
    // Comparing the scan with itself leaves nothing but the group bits.
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x00, 0x00}));
}

// Gives every gadget slot its own pattern, so that slots mixed up between sender and receiver
// would show. With 128 slots the last index is 127, which gives a type of 254 and an amount of
// 63500, both still within their fields.
ShipSystems FullSystems() {
    ShipSystems s{};
    s.hullPercent = 100;
    s.avionicsRating = 40;
    s.scannerRating = 30;
    s.defensiveRating = 20;
    s.sensorStrength = 1000;
    s.value3 = 2;
    s.energyPercent = 99;
    s.fuelPercent = 98;
    s.heatPercent = 125;
    s.lifeSupportPercent = 100;
    // The highest count the receiver accepts; 129 is refused.
    s.gadgetCount = 128;
    for (int i = 0; i < kSystemsGadgetSlots; ++i) {
        s.gadgetType[i] = static_cast<uint8_t>(i * 2);
        s.gadgetPower[i] = static_cast<uint8_t>(i % 101);
        s.gadgetState[i] = static_cast<uint8_t>(i % 4);
        s.gadgetAmount[i] = static_cast<uint16_t>(i * 500);
    }
    s.cargoCapacity = 64000;
    s.career = 8;
    s.pilotCondition = 100;
    s.toggleByte = 1;
    for (int i = 0; i < kSystemsArmourSlots; ++i) s.armourCondition[i] = static_cast<uint8_t>(100 - i);
    for (int i = 0; i < 20; ++i) s.systemTypes[i] = static_cast<uint8_t>(i % 9);
    return s;
}

TEST_F(ObjectRecordsTest, ShipSystemsRoundTripsAndUnchangedCostsItsGroupBits) {
    ReaderHandle r;
    ShipSystems s = FullSystems();
    EncodeSystemStates(r.h, s, ShipSystems{});
    LoopOutgoing(r.h);
    ShipSystems got{};
    ASSERT_EQ(DecodeSystemStates(r.h, got), 0);
    EXPECT_EQ(std::memcmp(&got, &s, sizeof s), 0);
    EXPECT_EQ(r.h.incoming.Count(), 0);

    // The toggle byte is flag-only: set, it travels as its truth (flag byte 17, value 0x04).
    EncodeSystemStates(r.h, s, s);
    Bytes withToggle(10, 0x00);
    // Group 17 is bit 1 of the third byte. After 73 group bits the flag byte starts at bit 73, so
    // its 0x04 lands on bit 75, which is bit 3 of the tenth byte: 0x08. The 81 bits in all need an
    // eleventh byte.
    withToggle[2] = 0x02;
    withToggle.push_back(0);
    withToggle[9] = 0x08;
    EXPECT_EQ(LoopOutgoing(r.h), withToggle);
    ASSERT_EQ(DecodeSystemStates(r.h, got), 0);
    s.toggleByte = 0;
    EncodeSystemStates(r.h, s, s);
    EXPECT_EQ(LoopOutgoing(r.h), Bytes(10, 0x00));  // 73 group bits
    // The reader's toggle is still 1 from the record before; the clear flag must reset it even
    // though the sender saw no change.
    ASSERT_EQ(DecodeSystemStates(r.h, got), 0);
    EXPECT_EQ(+got.toggleByte, 0);
}

TEST_F(ObjectRecordsTest, ShipSystemsWithMoreGadgetsThanSlotsIsRefused) {
    ReaderHandle r;
    ShipSystems s{};
    s.gadgetCount = 129;
    // The sender does not check the count, which leaves the refusal to the receiver.
    EncodeSystemStates(r.h, s, ShipSystems{});
    LoopOutgoing(r.h);
    ShipSystems got{};
    EXPECT_EQ(DecodeSystemStates(r.h, got), -1);
    EXPECT_FALSE(EndPeerMessage(r.h, 149, "server"));
}

TEST_F(ObjectRecordsTest, RelationGroupAndHostilityFlagsGolden) {
    ReaderHandle r;
    RelationGroup g{};
    g.entries[0] = {1234, 1};
    EncodeRelationGroup(r.h, g);
    // Frequency and on flag set the low two bits of the flag byte, which with the group bit make
    // 0x07. The frequency starts at bit 9: 1234 is 0x04D2, doubled 0x09A4. The on flag has no
    // value bits.
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x07, 0xA4, 0x09}));
    RelationGroup gotGroup;
    // The whole struct is compared, so entries that did not travel must be written as zeros over
    // the filler.
    std::memset(&gotGroup, 0x77, sizeof gotGroup);
    ASSERT_EQ(DecodeRelationGroup(r.h, gotGroup), 0);
    EXPECT_EQ(std::memcmp(&gotGroup, &g, sizeof g), 0);

    // 16383 is the largest 14-bit number; an on value of 9 travels as its truth and comes back as
    // 1.
    g.entries[3] = {16383, 9};
    EncodeRelationGroup(r.h, g);
    LoopOutgoing(r.h);
    ASSERT_EQ(DecodeRelationGroup(r.h, gotGroup), 0);
    EXPECT_EQ(+gotGroup.entries[3].frequency, 16383);
    EXPECT_EQ(+gotGroup.entries[3].on, 1);

    const HostilityFlags flags{{0, 5, 0, 0, 0, 0, 0, 1}};
    EncodeHostilityFlags(r.h, flags);
    // Entries 1 and 7 give flag byte 0x82, and shifted past the group bit that is 0x0105, low byte
    // first. The 5 is reduced to a set flag and reads back as 1.
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x05, 0x01}));
    HostilityFlags gotFlags{{9, 9, 9, 9, 9, 9, 9, 9}};
    ASSERT_EQ(DecodeHostilityFlags(r.h, gotFlags), 0);
    const HostilityFlags expected{{0, 1, 0, 0, 0, 0, 0, 1}};
    EXPECT_EQ(std::memcmp(&gotFlags, &expected, sizeof expected), 0);
}

TEST_F(ObjectRecordsTest, TruncatedRecordsAreRefused) {
    ReaderHandle r;
    const ShipSystems s = FullSystems();
    EncodeSystemStates(r.h, s, ShipSystems{});
    Bytes b = TakeOutgoing(r.h);
    // The cut falls in the middle of the values, after intact group bits, so the decoder runs out
    // of bytes while it is already reading fields.
    b.resize(b.size() / 2);
    r.Feed(b);
    ShipSystems got{};
    EXPECT_EQ(DecodeSystemStates(r.h, got), -1);
    EXPECT_FALSE(EndPeerMessage(r.h, 149, "server"));
    // The refusal has to leave a trace in the log as well.
    EXPECT_FALSE(LogLines().empty());
}

}  // namespace
