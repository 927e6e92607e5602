/*
 * Answers what the program needs to know about an object kind from one constant table, and maps a
 * kind to the code that runs it. BuildTable fills the table in three passes: handlers and classes,
 * then lights, then drawing columns. The table holds slot numbers rather than function pointers;
 * the functions are registered at run time through SetServerKindHandler and SetClientKindHandler.
 * A lookup therefore goes from kind to row, from row to slot, and from slot to the registered
 * function or an inert one.
 */
#include "universe/kinds.h"

#include "universe/galobj.h"

#include <array>

namespace {

using Table = std::array<ObjectKindInfo, kObjectKindCount>;

// Handler, collision and class columns of one kind.
constexpr void Row(Table& t, int kind, uint8_t repl, ServerHandlerSlot server, ClientHandlerSlot client,
                   uint8_t collision, uint8_t cls) {
    // Row, Light and Draw write separate columns, so their order for one kind does not matter. The
    // table is built in a constant expression, so a kind beyond its end stops the compilation.
    ObjectKindInfo& r = t[kind];
    r.replicationClass = repl;
    r.serverHandler = server;
    r.clientHandler = client;
    r.collisionMode = collision;
    r.kindClass = cls;
}

// The point light of a kind: colour, ranges, light kind 1 with both factors 1.0.
constexpr void Light(Table& t, int kind, uint32_t rgb, int32_t inner, int32_t outer) {
    ObjectKindInfo& r = t[kind];
    // The colour is packed as 0xRRGGBB: 0xFFC800 gives 255, 200 and 0.
    r.colour[0] = static_cast<uint8_t>(rgb >> 16);
    r.colour[1] = static_cast<uint8_t>(rgb >> 8);
    r.colour[2] = static_cast<uint8_t>(rgb);
    r.lightInner = inner;
    r.lightOuter = outer;
    r.lightKind = 1;
    r.lightFactor1 = 1.0f;
    r.lightFactor2 = 1.0f;
}

// Drawing and replication columns 10, 11, 33, 34, 35, 39, 40, 41 and 42.
constexpr void Draw(Table& t, int kind, uint8_t point, uint8_t flag, int8_t variant, uint8_t option,
                    int32_t within, uint8_t codec, uint8_t mode, uint8_t impact, uint8_t lightFlag) {
    ObjectKindInfo& r = t[kind];
    r.drawnAsPoint = point;
    r.drawFlag = flag;
    r.munitionVariant = variant;
    r.replicationOption = option;
    r.alwaysDrawnWithin = within;
    r.codecOption = codec;
    r.drawMode = mode;
    r.impact = impact;
    r.lightFlag = lightFlag;
}

constexpr Table BuildTable() {
    // Columns that no later call writes keep these initial values; kinds 22 and 26, for example,
    // have neither a Light nor a Draw line.
    Table t{};
    // Handlers, collision modes and classes.
    Row(t, 0, 1, kShPlayerShip, kChShip, 0, kClassShip);
    Row(t, 1, 1, kShNpcShip, kChShip, 0, kClassShip);
    Row(t, 2, 2, kShStation, kChStation, 0, kClassBase);
    Row(t, 3, 2, kShStation, kChStation, 0, kClassBase);
    Row(t, 4, 1, kShMissile, kChMissile, 0, kClassMunition);
    // Kind 10 runs the same projectile handlers as its neighbours but is classed as an effect, so
    // a class test separates it from them.
    for (int k = 5; k <= 11; ++k) Row(t, k, 3, kShProjectile, kChProjectile, 0, k == 10 ? kClassEffect : kClassMunition);
    for (int k = 12; k <= 14; ++k) Row(t, k, 1, kShMissile, kChMissile, 0, kClassMunition);
    Row(t, 15, 2, kShJumpField, kChJumpField, 1, kClassEffect);
    Row(t, 16, 2, kShNone, kChFlash, 1, kClassEffect);
    Row(t, 17, 3, kShLifetime, kChDebris, 0, kClassEffect);
    Row(t, 18, 2, kShStation, kChStation, 0, kClassBase);
    Row(t, 19, 2, kShGateTimer, kChNone, 0, kClassGate);
    Row(t, 20, 1, kShBeamDecay, kChForceBeam, 1, kClassEffect);
    Row(t, 21, 2, kShNone, kChBeamSegment, 1, kClassEffect);
    Row(t, 22, 2, kShNone, kChNone, 2, kClassPlanet);
    Row(t, 23, 2, kShNone, kChSpark, 1, kClassEffect);
    Row(t, 24, 2, kShNone, kChPuff, 1, kClassEffect);
    Row(t, 25, 2, kShNone, kChNone, 2, kClassSun);
    Row(t, 26, 2, kShNone, kChNone, 2, kClassMoon);
    // Kind 27: the all-zero row.
    Row(t, 28, 1, kShRespawnPlayer, kChMissionReset, 1, kClassEffect);
    Row(t, 29, 2, kShNone, kChNone, 1, kClassEffect);
    Row(t, 30, 3, kShProjectile, kChProjectile, 0, kClassMunition);
    Row(t, 31, 1, kShCargoPod, kChNone, 0, kClassEffect);
    Row(t, 32, 2, kShNone, kChBlastGlow, 1, kClassEffect);
    for (int k = 33; k <= 39; ++k) Row(t, k, 2, kShNone, kChImpactPiece, 1, kClassEffect);
    // The same columns as kind 19: both gate kinds run the gate timer on the server and have no
    // client handler.
    Row(t, 40, 2, kShGateTimer, kChNone, 0, kClassGate);
    Row(t, 41, 2, kShRock, kChNone, 0, kClassRock);
    Row(t, 42, 1, kShPuckDamping, kChNone, 0, kClassShip);
    Row(t, 43, 1, kShNpcShip, kChShip, 0, kClassShip);
    Row(t, 44, 1, kShMine, kChNone, 0, kClassMunition);
    Row(t, 45, 1, kShDefencePod, kChNone, 0, kClassMunition);
    Row(t, 46, 2, kShHitFlash, kChHitFlash, 1, kClassEffect);
    Row(t, 47, 1, kShNpcShip, kChShip, 0, kClassCapitalShip);
    Row(t, 48, 2, kShPvg, kChProjectile, 0, kClassMunition);
    Row(t, 49, 1, kShSpyProbe, kChNone, 0, kClassShip);
    Row(t, 50, 1, kShNone, kChNone, 1, kClassShip);
    Row(t, 51, 3, kShProjectile, kChProjectile, 0, kClassMunition);
    Row(t, 52, 1, kShBeamDecay, kChMiningBeam, 1, kClassEffect);
    Row(t, 53, 2, kShNone, kChBeamSegment, 1, kClassEffect);
    Row(t, 54, 1, kShNpcShip, kChShip, 0, kClassShip);
    Row(t, 55, 2, kShRock, kChNone, 0, kClassRock);
    Row(t, 56, 1, kShNone, kChNone, 0, kClassEffect);
    Row(t, 57, 1, kShCamera, kChNone, 1, kClassEffect);
    Row(t, 58, 3, kShProjectile, kChProjectile, 0, kClassMunition);
    Row(t, 59, 2, kShNone, kChNone, 1, kClassEffect);
    Row(t, 60, 2, kShNone, kChPuff, 1, kClassEffect);
    Row(t, 61, 1, kShStation, kChStation, 0, kClassBase);
    Row(t, 62, 2, kShFilteredJumpField, kChJumpField, 1, kClassEffect);
    Row(t, 63, 2, kShRock, kChNone, 1, kClassRock);

    // Point lights.
    Light(t, 0, 0xC8FFFF, 1000, 800);
    for (int k : {4, 12, 13, 14}) Light(t, k, 0xFFC800, 1000, 250);
    Light(t, 5, 0x88ACF8, 1500, 250);
    Light(t, 6, 0x32FF32, 1000, 250);
    Light(t, 7, 0x7870F8, 2000, 250);
    Light(t, 8, 0xFF0000, 1000, 250);
    Light(t, 9, 0xC0FC70, 1300, 250);
    Light(t, 10, 0xFFFFFF, 1000, 250);
    Light(t, 11, 0xF8F070, 0, 0);
    // Light has just set the light kind to 1 and both factors to 1.0, so these resets have to come
    // after it.
    t[11].lightKind = 0;  // a colour without a light
    t[11].lightFactor1 = 0.0f;
    t[11].lightFactor2 = 0.0f;
    Light(t, 15, 0x7864FF, 50, 20);
    Light(t, 62, 0x7864FF, 50, 20);
    Light(t, 16, 0xFFFFFF, 16000, 1000);
    Light(t, 20, 0x6464FF, 5000, 250);
    Light(t, 21, 0x6464FF, 1000, 250);
    Light(t, 23, 0xFFFF64, 100, 75);
    Light(t, 25, 0xFFFFE6, 38146972, 76294);
    Light(t, 29, 0x6464FF, 1, 1);  // the mirror entry's colour replaces this one
    Light(t, 30, 0xFF3232, 1000, 250);
    constexpr uint32_t kPieceColours[7] = {0x6464FF, 0x64FF64, 0xFFC820, 0xFFC820, 0x9696FF, 0xFFC820, 0x9696FF};
    // The colour at index i belongs to kind 33 + i, so kind 35 takes index 2, 0xFFC820. The list
    // has to stay in kind order.
    for (int i = 0; i < 7; ++i) Light(t, 33 + i, kPieceColours[i], 20, 1);
    Light(t, 46, 0x6464FF, 10, 1);
    Light(t, 48, 0xFF3232, 10, 1);
    Light(t, 51, 0x7D007D, 1000, 250);
    Light(t, 52, 0xFFFF00, 1000, 250);
    Light(t, 53, 0xFFFF00, 1000, 250);
    Light(t, 58, 0xFF0000, 1000, 250);
    Light(t, 60, 0xC8C8FA, 40, 20);

    // Drawing and replication columns.
    for (int k : {0, 1, 2, 3, 18, 19, 40, 41, 43, 47, 49, 54, 55, 61, 17, 42, 44, 45, 63})
        Draw(t, k, 0, 0, 0, 0, 0, 0, 0, 3, 0);
    constexpr int kMissiles[4] = {4, 12, 13, 14};
    constexpr int8_t kMissileVariants[4] = {12, 4, 5, 12};
    // The two arrays are read in step: kind 12 takes variant 4, kind 13 takes 5, and kinds 4 and
    // 14 both take 12. A new kind needs the same index in both arrays and a larger loop bound.
    for (int i = 0; i < 4; ++i) Draw(t, kMissiles[i], 0, 0, kMissileVariants[i], 0, 150000, 1, 0, 3, 1);
    Draw(t, 5, 0, 1, 0, 0, 0, 0, 1, 1, 0);
    Draw(t, 6, 0, 1, 1, 0, 0, 0, 1, 1, 0);
    Draw(t, 7, 0, 1, 2, 0, 0, 0, 1, 1, 1);
    Draw(t, 8, 0, 1, 7, 0, 0, 0, 0, 2, 0);
    Draw(t, 9, 0, 1, 8, 0, 0, 0, 1, 1, 1);
    Draw(t, 10, 0, 1, 9, 0, 0, 0, 0, 2, 0);
    Draw(t, 11, 0, 1, 11, 0, 0, 0, 0, 2, 0);
    Draw(t, 15, 0, 1, 0, 2, 2500000, 0, 1, 0, 0);
    Draw(t, 62, 0, 1, 0, 2, 2500000, 0, 1, 0, 0);
    for (int k : {16, 21, 24, 25, 53}) Draw(t, k, 0, 1, 0, 0, 0, 0, 0, 0, 0);
    for (int k = 33; k <= 39; ++k) Draw(t, k, 0, 1, 0, 0, 0, 0, 0, 0, 0);
    Draw(t, 20, 0, 1, 6, 2, 26000, 0, 0, 0, 0);
    Draw(t, 23, 1, 1, 0, 0, 0, 0, 0, 0, 0);
    Draw(t, 29, 0, 1, 0, 0, 0, 0, 4, 0, 0);
    Draw(t, 30, 0, 1, 10, 0, 0, 0, 1, 1, 1);
    Draw(t, 32, 0, 1, 0, 0, 0, 0, 3, 0, 0);
    Draw(t, 46, 0, 1, 0, 0, 3, 0, 3, 0, 0);
    Draw(t, 48, 0, 1, 0, 0, 0, 0, 5, 0, 1);
    Draw(t, 51, 0, 1, 8, 0, 0, 0, 1, 1, 0);
    Draw(t, 52, 0, 1, 0, 6, 2, 144, 0, 0, 0);
    Draw(t, 58, 0, 1, 0, 0, 0, 0, 5, 1, 0);
    Draw(t, 60, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    return t;
}

// Computed during compilation, so static initialisers elsewhere can look up kinds whatever order
// they run in.
constexpr Table kKindTable = BuildTable();

// Indexed by handler slot, not by kind: kinds 1, 43, 47 and 54 share kShNpcShip, so one
// registration serves all four. The arrays are zeroed before dynamic initialisers run, so a
// handler registered from one is not wiped.
ServerKindHandler g_serverSlots[kServerHandlerSlotCount] = {};
ClientKindHandler g_clientSlots[kClientHandlerSlotCount] = {};

// Stand-ins for slots whose owners have not filled them: they leave the object as it is.
bool InertServerHandler(GalObj*, void*) { return false; }
// Gives ClientHandlerOf something callable for a slot still empty, which leaves null to mean that
// the kind has no handler at all.
void InertClientHandler(ClientMirror*, int32_t) {}

}  // namespace

// A number beyond the table gets row 27, which no Row, Light or Draw call writes, so callers need
// no range check of their own.
const ObjectKindInfo& KindInfo(uint8_t kind) {
    return kind < kObjectKindCount ? kKindTable[kind] : kKindTable[27];
}

uint8_t KindClassOf(uint8_t kind) { return KindInfo(kind).kindClass; }

uint8_t KindCollisionMode(uint8_t kind) { return KindInfo(kind).collisionMode; }

// Compares with the bare number 1, so renumbering the class constants changes which kinds answer
// true.
bool IsKindClassOne(const GalObj& object) { return KindClassOf(object.kind) == 1; }

// A fixed list, not derived from the table: kinds 43 and 54 run kShNpcShip yet answer false, while
// 56 answers true and has no handler. A new kind has to be added here by hand.
bool IsNpcShipKind(uint8_t kind) { return kind == 1 || kind == 47 || kind == 56; }

// An out-of-range slot, or kShNone, is ignored without a report. A later call replaces the earlier
// handler, and a null one empties the slot, so lookups fall back to the inert handler.
void SetServerKindHandler(ServerHandlerSlot slot, ServerKindHandler handler) {
    if (slot > kShNone && slot < kServerHandlerSlotCount) g_serverSlots[slot] = handler;
}

void SetClientKindHandler(ClientHandlerSlot slot, ClientKindHandler handler) {
    if (slot > kChNone && slot < kClientHandlerSlotCount) g_clientSlots[slot] = handler;
}

// Null means the kind has no server handler, as for kind 16, whose slot is kShNone, so callers
// have to test for it. The slot is read on each call, so a new registration counts from the next
// lookup.
ServerKindHandler ServerHandlerOf(uint8_t kind) {
    const uint32_t slot = KindInfo(kind).serverHandler;
    if (slot == kShNone || slot >= kServerHandlerSlotCount) return nullptr;
    return g_serverSlots[slot] ? g_serverSlots[slot] : InertServerHandler;
}

// Has the same three outcomes on the client side, independent of the server's: kind 19 yields null
// here because its slot is kChNone, although ServerHandlerOf returns a function for it.
ClientKindHandler ClientHandlerOf(uint8_t kind) {
    const uint32_t slot = KindInfo(kind).clientHandler;
    if (slot == kChNone || slot >= kClientHandlerSlotCount) return nullptr;
    return g_clientSlots[slot] ? g_clientSlots[slot] : InertClientHandler;
}
