// The object-kind table: its row layout, its rows, and the handler slots.
#include <gtest/gtest.h>

#include <cstddef>

#include "universe/galobj.h"
#include "universe/kinds.h"

// Checks the table that gives each object kind its class, collision mode, drawing values and
// handler slots. A row names a slot, not a function: SetServerKindHandler and SetClientKindHandler
// fill slots, and ServerHandlerOf and ClientHandlerOf go from the kind through its row to the
// slot, so kinds naming the same slot share one handler. Slots are global state, so a test that
// fills one empties it again with null. Two parameterized tests compare chosen rows column by
// column; the rest cover defaults, limits and kinds outside the table.
TEST(KindTableLayout, RowIs43PackedBytesAtTheGivenOffsets) {
    // The last field, lightFlag, starts at 42 and takes one byte, which makes 43 with no padding
    // after it.
    EXPECT_EQ(sizeof(ObjectKindInfo), 43u);
    // A single byte comes before the slot, so it starts at an odd offset. Fields like this are
    // unaligned, so the row tests read them by value, with a unary plus, instead of binding
    // references to them.
    EXPECT_EQ(offsetof(ObjectKindInfo, serverHandler), 1u);
    EXPECT_EQ(offsetof(ObjectKindInfo, clientHandler), 5u);
    EXPECT_EQ(offsetof(ObjectKindInfo, collisionMode), 9u);
    EXPECT_EQ(offsetof(ObjectKindInfo, colour), 12u);
    EXPECT_EQ(offsetof(ObjectKindInfo, lightInner), 15u);
    EXPECT_EQ(offsetof(ObjectKindInfo, lightKind), 23u);
    EXPECT_EQ(offsetof(ObjectKindInfo, lightFactor2), 28u);
    EXPECT_EQ(offsetof(ObjectKindInfo, kindClass), 32u);
    EXPECT_EQ(offsetof(ObjectKindInfo, alwaysDrawnWithin), 35u);
    EXPECT_EQ(offsetof(ObjectKindInfo, codecOption), 39u);
    EXPECT_EQ(offsetof(ObjectKindInfo, lightFlag), 42u);
}

struct KindRow {
    int kind;
    int repl;
    ServerHandlerSlot server;
    ClientHandlerSlot client;
    int collision;
    int cls;
};

class KindRows : public ::testing::TestWithParam<KindRow> {};

TEST_P(KindRows, HandlersCollisionAndClass) {
    const KindRow& r = GetParam();
    const ObjectKindInfo& info = KindInfo(static_cast<uint8_t>(r.kind));
    EXPECT_EQ(+info.replicationClass, +r.repl);
    EXPECT_EQ(+info.serverHandler, +r.server);
    EXPECT_EQ(+info.clientHandler, +r.client);
    EXPECT_EQ(+info.collisionMode, +r.collision);
    EXPECT_EQ(+info.kindClass, +r.cls);
}

// A row changed in the table has to be changed here too. Kinds 4 and 14 name the same two slots,
// kind 19 has a server slot only, kind 16 a client slot only and kind 27 neither. Kinds not
// listed, such as 3, are not covered by this test.
INSTANTIATE_TEST_SUITE_P(
    Table, KindRows,
    ::testing::Values(KindRow{0, 1, kShPlayerShip, kChShip, 0, 3}, KindRow{1, 1, kShNpcShip, kChShip, 0, 3},
                      KindRow{2, 2, kShStation, kChStation, 0, 5}, KindRow{4, 1, kShMissile, kChMissile, 0, 1},
                      KindRow{5, 3, kShProjectile, kChProjectile, 0, 1}, KindRow{10, 3, kShProjectile, kChProjectile, 0, 0},
                      KindRow{14, 1, kShMissile, kChMissile, 0, 1}, KindRow{15, 2, kShJumpField, kChJumpField, 1, 0},
                      KindRow{16, 2, kShNone, kChFlash, 1, 0}, KindRow{17, 3, kShLifetime, kChDebris, 0, 0},
                      KindRow{19, 2, kShGateTimer, kChNone, 0, 6}, KindRow{20, 1, kShBeamDecay, kChForceBeam, 1, 0},
                      KindRow{22, 2, kShNone, kChNone, 2, 8}, KindRow{25, 2, kShNone, kChNone, 2, 9},
                      KindRow{26, 2, kShNone, kChNone, 2, 7}, KindRow{27, 0, kShNone, kChNone, 0, 0},
                      KindRow{28, 1, kShRespawnPlayer, kChMissionReset, 1, 0}, KindRow{31, 1, kShCargoPod, kChNone, 0, 0},
                      KindRow{36, 2, kShNone, kChImpactPiece, 1, 0}, KindRow{40, 2, kShGateTimer, kChNone, 0, 6},
                      KindRow{41, 2, kShRock, kChNone, 0, 2}, KindRow{42, 1, kShPuckDamping, kChNone, 0, 3},
                      KindRow{46, 2, kShHitFlash, kChHitFlash, 1, 0}, KindRow{47, 1, kShNpcShip, kChShip, 0, 4},
                      KindRow{48, 2, kShPvg, kChProjectile, 0, 1}, KindRow{50, 1, kShNone, kChNone, 1, 3},
                      KindRow{52, 1, kShBeamDecay, kChMiningBeam, 1, 0}, KindRow{56, 1, kShNone, kChNone, 0, 0},
                      KindRow{57, 1, kShCamera, kChNone, 1, 0}, KindRow{61, 1, kShStation, kChStation, 0, 5},
                      KindRow{62, 2, kShFilteredJumpField, kChJumpField, 1, 0}, KindRow{63, 2, kShRock, kChNone, 1, 2}));

// Expected drawing and replication values of one kind. f1 is compared with both light factors, and
// rgb holds the three colour bytes in one number.
struct DrawRow {
    int kind;
    int point, flag;
    uint32_t rgb;
    int32_t inner, outer;
    int lightKind;
    float f1;
    int variant, option;
    int32_t within;
    int codec, mode, impact, lightFlag;
};

class KindDrawRows : public ::testing::TestWithParam<DrawRow> {};

TEST_P(KindDrawRows, DrawingAndReplicationColumns) {
    const DrawRow& r = GetParam();
    const ObjectKindInfo& info = KindInfo(static_cast<uint8_t>(r.kind));
    EXPECT_EQ(+info.drawnAsPoint, +r.point);
    EXPECT_EQ(+info.drawFlag, +r.flag);
    // Packs the colour bytes with the first one highest, so 0xC8, 0xFF, 0xFF compare equal to
    // 0xC8FFFF.
    EXPECT_EQ((uint32_t{info.colour[0]} << 16) | (uint32_t{info.colour[1]} << 8) | info.colour[2], +r.rgb);
    EXPECT_EQ(+info.lightInner, +r.inner);
    EXPECT_EQ(+info.lightOuter, +r.outer);
    EXPECT_EQ(+info.lightKind, +r.lightKind);
    EXPECT_EQ(+info.lightFactor1, +r.f1);
    EXPECT_EQ(+info.lightFactor2, +r.f1);
    EXPECT_EQ(+info.munitionVariant, +r.variant);
    EXPECT_EQ(+info.replicationOption, +r.option);
    EXPECT_EQ(+info.alwaysDrawnWithin, +r.within);
    EXPECT_EQ(+info.codecOption, +r.codec);
    EXPECT_EQ(+info.drawMode, +r.mode);
    EXPECT_EQ(+info.impact, +r.impact);
    EXPECT_EQ(+info.lightFlag, +r.lightFlag);
}

// How to read a row: kind 13 has point 0, flag 0, colour 0xFFC800, inner light 1000, outer light
// 250, light kind 1 and factor 1.0, then variant 5, option 0, within 150000, codec 1, mode 0,
// impact 3 and light flag 1.
INSTANTIATE_TEST_SUITE_P(
    Table, KindDrawRows,
    ::testing::Values(DrawRow{0, 0, 0, 0xC8FFFF, 1000, 800, 1, 1.0f, 0, 0, 0, 0, 0, 3, 0},
                      DrawRow{47, 0, 0, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0, 3, 0},
                      DrawRow{13, 0, 0, 0xFFC800, 1000, 250, 1, 1.0f, 5, 0, 150000, 1, 0, 3, 1},
                      DrawRow{7, 0, 1, 0x7870F8, 2000, 250, 1, 1.0f, 2, 0, 0, 0, 1, 1, 1},
                      DrawRow{11, 0, 1, 0xF8F070, 0, 0, 0, 0.0f, 11, 0, 0, 0, 0, 2, 0},
                      DrawRow{62, 0, 1, 0x7864FF, 50, 20, 1, 1.0f, 0, 2, 2500000, 0, 1, 0, 0},
                      DrawRow{20, 0, 1, 0x6464FF, 5000, 250, 1, 1.0f, 6, 2, 26000, 0, 0, 0, 0},
                      DrawRow{23, 1, 1, 0xFFFF64, 100, 75, 1, 1.0f, 0, 0, 0, 0, 0, 0, 0},
                      DrawRow{24, 0, 1, 0, 0, 0, 0, 0.0f, 0, 0, 0, 0, 0, 0, 0},
                      DrawRow{25, 0, 1, 0xFFFFE6, 38146972, 76294, 1, 1.0f, 0, 0, 0, 0, 0, 0, 0},
                      DrawRow{37, 0, 1, 0x9696FF, 20, 1, 1, 1.0f, 0, 0, 0, 0, 0, 0, 0},
                      DrawRow{46, 0, 1, 0x6464FF, 10, 1, 1, 1.0f, 0, 0, 3, 0, 3, 0, 0},
                      DrawRow{48, 0, 1, 0xFF3232, 10, 1, 1, 1.0f, 0, 0, 0, 0, 5, 0, 1},
                      DrawRow{52, 0, 1, 0xFFFF00, 1000, 250, 1, 1.0f, 0, 6, 2, 144, 0, 0, 0},
                      DrawRow{58, 0, 1, 0xFF0000, 1000, 250, 1, 1.0f, 0, 0, 0, 0, 5, 1, 0},
                      DrawRow{60, 0, 1, 0xC8C8FA, 40, 20, 1, 1.0f, 0, 0, 0, 0, 0, 0, 1}));

TEST(KindTable, ClassesAboveFourAreExactlyTheBasesGatesAndBodies) {
    for (int k = 0; k < kObjectKindCount; ++k) {
        // One comparison separates these nine kinds from the rest, so the class numbers must keep
        // their order: kind 47 with class 4 falls below the line, kind 2 with class 5 does not.
        const bool fixed = k == 2 || k == 3 || k == 18 || k == 61 || k == 19 || k == 40 || k == 22 || k == 25 || k == 26;
        EXPECT_EQ(KindClassOf(static_cast<uint8_t>(k)) >= kClassBase, fixed) << "kind " << k;
    }
}

TEST(KindTable, KindsOutsideTheTableReadTheEmptyRow) {
    // A kind past the last row gets an empty row with no slots, so callers see null handlers
    // instead of reading beyond the table.
    const ObjectKindInfo& info = KindInfo(200);
    EXPECT_EQ(+info.kindClass, 0);
    EXPECT_EQ(+info.serverHandler, kShNone);
    EXPECT_EQ(ServerHandlerOf(200), nullptr);
    EXPECT_EQ(ClientHandlerOf(255), nullptr);
}

TEST(KindTable, NpcShipKindsAreOneFortySevenAndFiftySix) {
    for (int k = 0; k < 256; ++k)
        EXPECT_EQ(IsNpcShipKind(static_cast<uint8_t>(k)), k == 1 || k == 47 || k == 56) << "kind " << k;
}

namespace {
int g_calls = 0;
// The comma operator raises the counter and then returns true, the opposite of what an empty
// slot's default returns.
bool CountingHandler(GalObj*, void*) { return ++g_calls, true; }
// Adds the step instead of 1, which shows that the step argument reaches the handler.
void CountingClient(ClientMirror*, int32_t step) { g_calls += step; }
}  // namespace

TEST(KindHandlerSlots, EmptySlotsRunAnInertDefaultAndRowsWithoutAHandlerHaveNone) {
    // Null puts the default back in the slot, whatever an earlier test may have left there.
    SetServerKindHandler(kShMissile, nullptr);
    ServerKindHandler h = ServerHandlerOf(4);
    ASSERT_NE(h, nullptr);
    GalObj o{};
    EXPECT_FALSE(h(&o, nullptr));
    // Null means that the kind's row names no slot; a slot that is merely empty gives a callable
    // default instead.
    EXPECT_EQ(ServerHandlerOf(16), nullptr);  // flash: client side only
    EXPECT_EQ(ClientHandlerOf(19), nullptr);  // node gate: server side only
    ASSERT_NE(ClientHandlerOf(16), nullptr);
}

TEST(KindHandlerSlots, FillingASlotServesEveryKindThatSharesIt) {
    g_calls = 0;
    SetServerKindHandler(kShMissile, CountingHandler);
    SetClientKindHandler(kChMissile, CountingClient);
    GalObj o{};
    for (uint8_t k : {4, 12, 13, 14}) {
        EXPECT_EQ(ServerHandlerOf(k), &CountingHandler) << int(k);
        EXPECT_TRUE(ServerHandlerOf(k)(&o, nullptr));
        ClientHandlerOf(k)(nullptr, 2);
    }
    // Four kinds, each with one server call worth 1 and one client call worth 2: 4 + 8 = 12.
    EXPECT_EQ(g_calls, 4 + 4 * 2);
    EXPECT_NE(ServerHandlerOf(5), &CountingHandler);
    SetServerKindHandler(kShMissile, nullptr);
    SetClientKindHandler(kChMissile, nullptr);
    EXPECT_NE(ServerHandlerOf(4), &CountingHandler);
}

TEST(KindHandlerSlots, OutOfRangeSlotsAreIgnored) {
    SetServerKindHandler(static_cast<ServerHandlerSlot>(kServerHandlerSlotCount + 3), CountingHandler);
    // kShNone means no slot. Were a handler stored under it, kind 16 and the other kinds without a
    // server handler would start to run it.
    SetServerKindHandler(kShNone, CountingHandler);
    EXPECT_EQ(ServerHandlerOf(16), nullptr);
}
