/*
 * Animates and sounds what flies and explodes on the client. Effects borrow free slots of the same
 * mirror that holds the server's objects: a spawner takes a slot, fills it and its 5-byte side
 * record, and the tick handler installed for that kind ages it until it frees the slot. The side
 * record has no fixed layout, so a spawner and its tick must agree on the bytes. Messages reach
 * the spawners through the last three functions. Several handlers refresh their sound before they
 * test the step count, so the sound keeps following its entry in frames without a step.
 */
#include "netgame/client/client_effects.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/services.h"
#include "flight/services.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "media/services.h"
#include "netgame/client/client_state.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/records/records.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

// Keys of sounds updated in place: an object's (its id with bit 30) or an entry's (its index
// with bit 31).
constexpr uint32_t kObjectKeyBit = 1u << 30;
constexpr uint32_t kEntryKeyBit = 1u << 31;
// As a signed key this is -1, the value for a sound that is started and never updated.
constexpr uint32_t kOnce = 0xFFFFFFFFu;

constexpr int kNoTrail = -1;
constexpr int kBeamSegments = 20;
// Stands in for the target's radius when a beam points at the own ship, for which no mirror entry
// is looked at.
constexpr int32_t kOwnShipBeamValue = 750;

// Sounds.
constexpr uint32_t kEngineSound = 149, kCapitalShipSound = 10133, kProjectileSound = 600, kMissileSound = 599,
                   kDebrisSound = 4016, kSparksSound = 603, kImpactSound = 60, kFlashSound = 104,
                   kJumpChargeSound = 4013, kJumpOpenSound = 4014, kJumpCloseSound = 4015, kForceBeamSound = 579,
                   kMiningBeamSound = 8008;

// Sprites.
constexpr int16_t kFlashSprite = 122;
constexpr int16_t kGlowSprite = 812;
constexpr int16_t kMissileSmokeFirst = 627, kMissileSmokeLast = 641;
constexpr int16_t kHitFlashFirst = 960, kHitFlashLast = 966;

struct ImpactRow {
    int16_t first, last;
    uint8_t kind;
};
constexpr ImpactRow kImpactRows[kImpactPieceRows] = {
    {9515, 9529, 33}, {9530, 9544, 34}, {9545, 9559, 35}, {9560, 9574, 36},  // large
    {9575, 9589, 37}, {9590, 9604, 38}, {9605, 9619, 39},                    // small
};
// These index the table above: rows 0 to 3 are large and 4 to 6 small, so rows cannot be reordered
// without changing them.
constexpr int kLargeRows = 4, kFirstSmallRow = 4, kSmallRows = 3;

// Copied into a glow when it spawns; a later change does not recolour glows already burning.
uint8_t g_blastColour[3] = {128, 128, 128};

int Rand() { return ClientRandom().Next(); }
// A random offset -2048..2047.
int32_t Jitter() { return (Rand() & 4095) - 2048; }
uint16_t RandomSpin() { return static_cast<uint16_t>(Rand() << 1); }

UniMicro* Entry(ClientMirror* m) { return reinterpret_cast<UniMicro*>(m); }

// The entry's index in the client mirror, or -1 for a record that is not one of its entries.
int IndexOf(const UniMicro* e) {
    // The handlers rely on this test: once they hold an index of 0 or more, the mirror and the
    // client state both exist and need no further null check.
    const ClientGlobals& c = Client();
    if (!e || !c.mirror || !c.state) return -1;
    const ptrdiff_t i = e - c.mirror;
    return i >= 0 && i < c.mirrorCount ? static_cast<int>(i) : -1;
}

// The 5-byte side record of an entry.
uint8_t* Side(int index) { return reinterpret_cast<uint8_t*>(&Client().state->aux[index]); }
// Copied bytewise because some fields start at odd offsets, such as 1 and 3, where a direct int16
// access could be misaligned.
int16_t SideI16(int index, int at) {
    int16_t v;
    std::memcpy(&v, Side(index) + at, 2);
    return v;
}
void SetSideI16(int index, int at, int16_t v) { std::memcpy(Side(index) + at, &v, 2); }

// The velocity a sound of the entry travels with: the server's motion for self-moving kinds and
// effects, the measured step velocity for others.
const int32_t* EntryVelocity(int index) {
    // The result points into the client state's arrays, so it shows whatever the slot holds later;
    // copy it where the value must outlast the entry.
    ClientGlobals& c = Client();
    const UniMicro& e = c.mirror[index];
    if (e.id < 0 || (KindInfo(e.kind).replicationClass & 2) != 0) return c.state->motion[index].velocity;
    return c.state->stepVelocity[index];
}

// Null velocity marks the sound as having none. With any key but kOnce the call may be repeated
// each frame without stacking sounds.
void Sound(uint32_t sample, int32_t range, const int32_t position[3], const int32_t* velocity, int32_t frequency,
           int32_t volume, uint8_t priority, uint32_t key) {
    PositionalSound s{};
    std::memcpy(s.position, position, sizeof s.position);
    if (velocity) std::memcpy(s.velocity, velocity, sizeof s.velocity);
    else s.velocity[0] = kNoSoundVelocity;
    s.frequency = frequency;
    s.volume = volume;
    s.priority = priority;
    s.key = static_cast<int32_t>(key);
    if (key != kOnce) {
        // A keyed sound follows its entry: the live one is updated, else it starts.
        s.updateOnly = 1;
        if (PlayUniverseSound(range, sample, s) >= 0) return;
        s.updateOnly = 0;
    }
    PlayUniverseSound(range, sample, s);
}

void EntrySound(int index, uint32_t sample, int32_t range, int32_t volume, uint8_t priority, uint32_t key,
                int32_t frequency = 22050) {
    const UniMicro& e = Client().mirror[index];
    Sound(sample, range, e.position, EntryVelocity(index), frequency, volume, priority, key);
}

// The id goes through uint16 so that a negative one cannot spread its sign into the key bit: 300
// gives 0x4000012C and -2 gives 0x4000FFFE.
uint32_t ObjectKey(const UniMicro& e) { return kObjectKeyBit + static_cast<uint32_t>(static_cast<uint16_t>(e.id)); }
// Local effects share the id -2, so a key made from the id would merge their sounds into one; the
// slot index keeps them apart.
uint32_t IndexKey(int index) { return kEntryKeyBit + static_cast<uint32_t>(index); }

// Frees an entry that a handler has finished with: an effect goes back to the free entries, a
// mirrored object leaves the mirror.
void FreeEntry(int index) {
    UniMicro& e = Client().mirror[index];
    if (e.id >= 0) RemoveMirrorEntry(index);
    else e.id = -1;
}

// A free entry for an effect: the first free one below the count, else one more while fewer than
// 2,047 entries are in use. -1 when there is none.
int TakeFreeEntry() {
    // The slot is not claimed here. A reused one still has id -1 until the caller writes another,
    // so the caller must set the id before it asks for the next slot.
    ClientGlobals& c = Client();
    if (!c.mirror || !c.state) return -1;
    for (int i = 0; i < c.mirrorCount; ++i)
        if (c.mirror[i].id == -1) return i;
    if (c.mirrorCount < kClientMirrorEntries - 1) return c.mirrorCount++;
    return -1;
}

// A cleared effect entry of the kind at the position with the velocity.
int NewEffect(uint8_t kind, const int32_t position[3], const int32_t velocity[3]) {
    const int i = TakeFreeEntry();
    if (i < 0) return -1;
    ClientGlobals& c = Client();
    UniMicro& e = c.mirror[i];
    // A reused slot still holds its last occupant's data. The entry, motion, side record and draw
    // state are all cleared, since the ticks read a zero there as a fresh counter or age.
    std::memset(&e, 0, sizeof e);
    // Ids tell the slots apart: 0 and up is a server object, -1 a free slot and -2 a local effect.
    e.id = -2;
    e.kind = kind;
    e.visibility = 1;
    std::memcpy(e.position, position, sizeof e.position);
    std::memset(&c.state->motion[i], 0, sizeof c.state->motion[i]);
    if (velocity) std::memcpy(c.state->motion[i].velocity, velocity, sizeof c.state->motion[i].velocity);
    c.state->aux[i] = ClientAuxValue{0, 0};
    c.state->drawState[i] = 0;
    return i;
}

// The smoke puff of kind 24 with frames first..last.
void SmokePuff(const int32_t position[3], const int32_t velocity[3], int16_t first, int16_t last, uint8_t period,
               int32_t value, int32_t change) {
    SpawnUniMicro(position, velocity, first, last, period, value,
                  static_cast<int8_t>(std::clamp<int32_t>(change, -128, 127)), 24);
}

int32_t Sat(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The thrust time of a missile kind's weapon template (the kind table names the template).
int32_t MissileThrustTime(uint8_t kind) {
    // A kind without a valid template yields 0; the missile handler raises that to 1, because 0
    // means something else in its countdown.
    const int w = KindInfo(kind).munitionVariant;
    return w >= 0 && w < kWeaponTemplateCount ? kWeaponTemplates[w].thrustTime : 0;
}

// A model-frame offset turned into the world by the orientation.
void TurnOut(const int32_t in[3], const Orientation& o, int32_t out[3]) {
    // The input is copied before the output is written, so both may be the same array, as the
    // missile handler passes them.
    Vector32 v{in[0], in[1], in[2]};
    UnrotateVectorByAngles(v, o);
    out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

// Burning detached parts: a smoke puff at every node of the model whose part is gone.
void DetachedPartSmoke(int index) {
    ClientGlobals& c = Client();
    const UniMicro& e = c.mirror[index];
    // The difference block is preferred when there is one. Either must hold 8 bytes, because the
    // mask of present parts is read from bytes 4 to 7.
    const uint16_t block = e.modelDiffBlock ? e.modelDiffBlock : e.modelBlock;
    if (!block || e.modelId <= 0 || DREXL_HandleSize(block) < 8) return;
    const auto* state = static_cast<const uint8_t*>(DREXL_RequestHandle(block, kDrexlMustExist));
    if (!state) return;
    uint32_t present;
    std::memcpy(&present, state + 4, 4);
    DREXL_UnRequest(state);
    // Bit 0 is the hull itself; a mask with every part present has nothing to burn.
    if ((present | 1u) == 0xFFFFFFFFu) return;
    const uint32_t id = static_cast<uint32_t>(ModelResourceId(e.modelId)) | kResMayBeMissing;
    if (!DREXL_ResourceExists(id)) return;
    // From here the model stays locked until the end of the function, so the loop must not return
    // early.
    const Lu_Model* model = LockModel(id);
    if (!model) return;
    Lu_ModelNodeIterator it;
    it.reset();
    it.start(model);
    // Puff size and growth follow the ship up to a limit: radius 1200 gives 120 and 12, and from
    // radius 1500 on they stay at 150 and 15.
    const int32_t value = std::min<int32_t>(e.radius / 10, 150);
    const int32_t change = std::min<int32_t>(e.radius / 100, 15);
    const int32_t* shipVelocity = EntryVelocity(index);
    int n = 0;
    while (const Lu_ModelNode* node = it.next()) {
        const int part = n++;
        // Part 0 is the hull. The mask has 32 bits, so later nodes have no state to test, and
        // shifting by 32 or more would be undefined.
        if (part == 0 || part >= 32 || (present >> part) & 1u) continue;
        const int32_t local[3] = {static_cast<int32_t>(node->position.x), static_cast<int32_t>(node->position.y),
                                  static_cast<int32_t>(node->position.z)};
        int32_t offset[3];
        TurnOut(local, e.orientation, offset);
        // Velocity: 17 times the offset, at most 25,000 long, plus the ship's.
        int64_t v[3] = {int64_t{offset[0]} * 17, int64_t{offset[1]} * 17, int64_t{offset[2]} * 17};
        // An offset 2,000 long becomes 34,000 and is scaled back to about 25,000. The 64-bit
        // components keep the products from overflowing before the limit is applied.
        const int32_t len = ApproxLength3D(Sat(v[0]), Sat(v[1]), Sat(v[2]));
        if (len > 25000)
            for (int64_t& a : v) a = a * 25000 / len;
        int32_t velocity[3], at[3];
        for (int a = 0; a < 3; ++a) {
            velocity[a] = Sat(v[a] + shipVelocity[a]);
            at[a] = Sat(int64_t{e.position[a]} + offset[a]);
        }
        SmokePuff(at, velocity, 9515, 9529, 2, value, change);
    }
    UnlockModel(model);
}

// The twenty segments of a beam's ray towards its target.
void DrawBeamRay(int index, uint8_t segmentKind, bool force) {
    // The beam's side record names its target in bytes 0 and 1. Segments are short-lived copies of
    // the beam entry that shrink on their own, so the ray is laid afresh on each call.
    ClientGlobals& c = Client();
    const int16_t targetId = SideI16(index, 0);
    // Stays zero when the target is the own ship, since mirror positions are relative to it.
    int32_t to[3] = {0, 0, 0};
    int32_t targetValue = kOwnShipBeamValue;
    const int t = FindMirrorEntry(targetId);
    if (t >= 0) {
        std::memcpy(to, c.mirror[t].position, sizeof to);
        targetValue = c.mirror[t].radius;
    } else if (targetId != c.ownShip.own.shipId || targetId < 0) {
        return;  // the target is out of view: no ray
    }
    // The force beam widens towards its target. For the own ship min(750 - 50, 700) / 21 is 33, so
    // the radius runs from 50 at the first segment to 50 + 33 * 19 = 677 at the last.
    const int32_t rise = std::min<int32_t>(targetValue - 50, 700) / 21;
    for (int k = 1; k <= kBeamSegments; ++k) {
        const UniMicro beam = c.mirror[index];  // copied each time: a new entry may move nothing, but stay safe
        int32_t at[3];
        // Segment k lies k/23 of the way along, so the last of the twenty stops at 20/23, short of
        // the target.
        for (int a = 0; a < 3; ++a)
            at[a] = Sat(int64_t{beam.position[a]} + (int64_t{to[a]} - beam.position[a]) * k / 23);
        const int s = TakeFreeEntry();
        if (s < 0) return;
        UniMicro& seg = c.mirror[s];
        seg = beam;
        // The copy brought the beam's own id along. Left in place, it would make the segment a
        // second entry for the same server object.
        seg.id = -2;
        seg.kind = segmentKind;
        // The block handles remain the beam's alone; a segment must not carry them into its own
        // removal.
        seg.modelBlock = seg.modelDiffBlock = 0;
        std::memcpy(seg.position, at, sizeof at);
        seg.radius = force ? 50 + rise * (k - 1) : 75;
        // Only the last segment keeps the beam's value.
        if (k != kBeamSegments) seg.value = 0;
        std::memcpy(&c.state->motion[s], &c.state->motion[index], sizeof c.state->motion[s]);
        c.state->aux[s] = ClientAuxValue{0, 0};
        c.state->drawState[s] = 0;
    }
}

}  // namespace

void SetBlastColour(uint8_t red, uint8_t green, uint8_t blue) {
    g_blastColour[0] = red, g_blastColour[1] = green, g_blastColour[2] = blue;
}

// ---- Spawners ----------------------------------------------------------------------------------

int SpawnUniMicro(const int32_t position[3], const int32_t velocity[3], int16_t firstFrame, int16_t lastFrame,
                  uint8_t period, int32_t value, int8_t change, uint8_t kind) {
    const int i = NewEffect(kind, position, velocity);
    if (i < 0) return -1;
    UniMicro& e = Client().mirror[i];
    e.pictureId = firstFrame;
    e.modelId = -1;
    e.radius = value;
    e.orientation.roll = RandomSpin();
    // Layout shared with PuffTick: bytes 0 and 1 the last frame, 2 the step counter, 3 the steps
    // per frame, 4 the signed radius change.
    uint8_t* side = Side(i);
    std::memcpy(side, &lastFrame, 2);
    side[2] = 0;
    side[3] = period;
    side[4] = static_cast<uint8_t>(change);
    return i;
}

int SpawnSpark(const int32_t position[3], const int32_t velocity[3], bool flag) {
    const int i = NewEffect(23, position, velocity);
    if (i < 0) return -1;
    UniMicro& e = Client().mirror[i];
    e.modelId = 100;  // life, drawn as the point's brightness
    e.pictureId = -1;
    e.radius = 1;
    e.value = flag ? 1 : 0;
    return i;
}

void SpawnBlastDebris(const UniMicro& ended, const int32_t velocity[3]) {
    // Ended objects with a radius of 150 or less leave no glow.
    if (ended.radius < 151) return;
    const int i = NewEffect(32, ended.position, velocity);
    if (i < 0) return;
    UniMicro& e = Client().mirror[i];
    e.orientation.roll = RandomSpin();
    e.colours[0] = PaintColour{g_blastColour[0], g_blastColour[1], g_blastColour[2], 0};
    int16_t frame = kGlowSprite;
    // About one glow in 8,000 gets the next sprite, and the one after that needs a second, exact
    // draw.
    if (Rand() % 8000 == 0) {
        frame = kGlowSprite + 1;
        if (Rand() == 572) ++frame;
    }
    e.pictureId = frame;
    e.modelId = -1;
    e.radius = ended.radius / 2;
    // Growth per step, read back by BlastGlowTick. An ended radius of 600 starts the glow at 300
    // and adds 100 a step.
    SetSideI16(i, 0, static_cast<int16_t>(std::clamp<int32_t>(ended.radius / 6, INT16_MIN, INT16_MAX)));
}

void SpawnImpactPiece(int row, const UniMicro& ended, const int32_t velocity[3]) {
    if (row < 0 || row >= kImpactPieceRows) return;
    const ImpactRow& r = kImpactRows[row];
    const int i = NewEffect(r.kind, ended.position, velocity);
    if (i < 0) return;
    UniMicro& e = Client().mirror[i];
    e.orientation.roll = RandomSpin();
    e.pictureId = r.first;
    e.modelId = -1;
    e.radius = ended.radius;
    e.value = ended.radius;
    // Bytes 0 and 1 hold the growth per step, byte 2 is zero and bytes 3 and 4 hold the last
    // frame, which fills the record. A radius of 480 grows by 10 a step.
    SetSideI16(i, 0, static_cast<int16_t>(std::clamp<int32_t>(ended.radius / 48, INT16_MIN, INT16_MAX)));
    Side(i)[2] = 0;
    SetSideI16(i, 3, r.last);
    // Started with the slot's key, so the tick handler updates this same sound instead of adding
    // another.
    EntrySound(i, kImpactSound, Sat(int64_t{ended.radius} * 512), 64, 128, IndexKey(i));
}

void SpawnImpactEffects(const UniMicro& ended, const int32_t velocity[3]) {
    // Impact 4 falls to the default and spawns nothing here; its glow comes from
    // ClientReceiveObjectBlownUp.
    switch (KindInfo(ended.kind).impact) {
        case 1:
            SpawnImpactPiece(kFirstSmallRow + Rand() % kSmallRows, ended, velocity);
            break;
        case 2: {
            for (int k = 0; k < 4; ++k) {
                const int32_t v[3] = {Sat(int64_t{velocity[0]} + Jitter()), Sat(int64_t{velocity[1]} + Jitter()),
                                      Sat(int64_t{velocity[2]} + Jitter())};
                SpawnSpark(ended.position, v, false);
            }
            Sound(kSparksSound, 5000, ended.position, velocity, 22050, 64, 128, kOnce);
            break;
        }
        case 3:
            if (ended.radius <= 299) SpawnImpactPiece(kFirstSmallRow + Rand() % kSmallRows, ended, velocity);
            else SpawnImpactPiece(Rand() % kLargeRows, ended, velocity);
            break;
        default:
            break;
    }
}

void SpawnKind16Effect(const int32_t position[3], int32_t value) {
    const int i = NewEffect(16, position, nullptr);
    if (i < 0) return;
    UniMicro& e = Client().mirror[i];
    e.radius = value;
    e.pictureId = kFlashSprite;
    e.modelId = -1;
    e.value = 1;
    // Age in steps, counted up by FlashTick.
    SetSideI16(i, 0, 0);
    Sound(kFlashSound, 200000, position, nullptr, 22050, 64, 128, kOnce);
}

void SpawnPartBurstEffects(int32_t objectId, int32_t pointKey, const int32_t velocity[3]) {
    ClientGlobals& c = Client();
    const int i = FindMirrorEntry(objectId);
    if (i < 0) return;
    const UniMicro object = c.mirror[i];
    int32_t offset[3];
    GetSystemPointWorldOffset(object.modelId, pointKey, object.orientation, offset);
    int32_t centre[3];
    for (int a = 0; a < 3; ++a) centre[a] = Sat(int64_t{object.position[a]} + offset[a]);
    for (int k = 0; k < 25; ++k) {
        const int32_t v[3] = {Sat(int64_t{velocity[0]} + Jitter()), Sat(int64_t{velocity[1]} + Jitter()),
                              Sat(int64_t{velocity[2]} + Jitter())};
        // Only the first of the 25 sparks carries the flag.
        SpawnSpark(centre, v, k == 0);
    }
    Sound(kSparksSound, 5000, centre, velocity, 22050, 64, 128, kOnce);
}

// ---- Handlers ----------------------------------------------------------------------------------

void ShipClientTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0) return;
    const UniMicro& e = *Entry(entry);
    ClientGlobals& c = Client();
    // The own ship makes no engine sound here.
    if (e.id != c.ownShip.own.shipId) {
        if (e.kind == 47) EntrySound(i, kCapitalShipSound, Sat(int64_t{e.radius} + 40000), 128, 128, ObjectKey(e));
        else EntrySound(i, kEngineSound, 3000, 90, 128, ObjectKey(e));
    }
    if (steps > 0) DetachedPartSmoke(i);
}

void ProjectileClientTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0) return;
    UniMicro& e = *Entry(entry);
    EntrySound(i, kProjectileSound, 3500, 64, 128, IndexKey(i));
    if (steps <= 0) return;
    const uint8_t spin = KindInfo(e.kind).drawMode;
    if (spin == 1 || spin == 5) {
        // The cast wraps the roll at 65,536, so it can go on turning without limit.
        e.orientation.roll = static_cast<uint16_t>(e.orientation.roll + 5400 * steps);
        e.value = Rand() % 4;
    }
}

void MissileClientTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0) return;
    UniMicro& e = *Entry(entry);
    uint8_t* side = Side(i);
    // Side record: the puff counter, then the trail countdown (-1: no trail). A fresh entry has a
    // countdown of 0, which starts at the thrust time of its weapon.
    int16_t countdown = SideI16(i, 1);
    if (countdown != kNoTrail) EntrySound(i, kMissileSound, 6500, 64, 128, ObjectKey(e));
    if (steps <= 0) return;
    if (countdown == 0) {
        // Raised to at least 1, because a countdown left at 0 would be taken for a fresh missile
        // on the next tick and start over.
        countdown = static_cast<int16_t>(std::clamp<int32_t>(MissileThrustTime(e.kind), 1, INT16_MAX));
    } else if (countdown != kNoTrail) {
        const int32_t left = countdown - steps;
        // A spent countdown goes to -1 and not 0 for the same reason. From then on the missile
        // neither smokes nor refreshes its sound.
        countdown = left <= 0 ? int16_t(kNoTrail) : static_cast<int16_t>(left);
    }
    SetSideI16(i, 1, countdown);
    if (countdown == kNoTrail) return;
    side[0] = static_cast<uint8_t>(std::min<int32_t>(side[0] + steps, 255));
    if (side[0] < 3) return;
    // Reset rather than reduced by 3, so one tick gives at most one puff however many steps it
    // covers.
    side[0] = 0;
    // One radius back along the model's z axis, turned into the world below, puts the smoke at the
    // tail.
    int32_t behind[3] = {0, 0, -e.radius};
    int32_t at[3];
    TurnOut(behind, e.orientation, behind);
    for (int a = 0; a < 3; ++a) at[a] = Sat(int64_t{e.position[a]} + behind[a]);
    SmokePuff(at, EntryVelocity(i), kMissileSmokeFirst, kMissileSmokeLast, 4, 3, 5);
}

void DebrisClientTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0) return;
    const UniMicro e = *Entry(entry);
    // Small debris leaves no smoke. For a radius of 600 the puff starts at 200 and grows by 20;
    // the growth is clamped to a signed byte in SmokePuff.
    if (steps > 0 && e.radius > 100)
        SmokePuff(e.position, EntryVelocity(i), 9545, 9559, 1, e.radius / 3, e.radius / 30);
    EntrySound(i, kDebrisSound, Sat(int64_t{e.radius} * 20), 64, 128, IndexKey(i));
}

void PuffTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0 || steps <= 0) return;
    UniMicro& e = *Entry(entry);
    uint8_t* side = Side(i);
    const int16_t last = SideI16(i, 0);
    e.radius += static_cast<int8_t>(side[4]);
    if (e.kind == 60) e.value = e.radius;
    int32_t counter = side[2] + steps;
    // A period of 0 counts as 1, as the loop below would otherwise never end. With period 2, a
    // counter of 1 and 5 steps, the picture advances 3 frames and the counter returns to 0.
    const int32_t period = side[3] ? side[3] : 1;
    while (counter >= period) {
        counter -= period;
        ++e.pictureId;
    }
    side[2] = static_cast<uint8_t>(counter);
    // The last frame is still shown; the slot is freed once the picture has passed it.
    if (e.pictureId > last) FreeEntry(i);
}

void SparkTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0 || steps <= 0) return;
    UniMicro& e = *Entry(entry);
    // The model id serves as life here. From 100 at 3 per step a spark survives 33 steps with 1
    // left and is freed on the 34th.
    const int32_t life = e.modelId - 3 * steps;
    if (life <= 0) {
        FreeEntry(i);
        return;
    }
    e.modelId = static_cast<int16_t>(life);
}

void ImpactPieceTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0) return;
    UniMicro& e = *Entry(entry);
    EntrySound(i, kImpactSound, Sat(int64_t{e.radius} * 512), 64, 128, IndexKey(i));
    if (steps <= 0) return;
    e.radius = Sat(int64_t{e.radius} + int64_t{steps} * SideI16(i, 0));
    // Loses a sixteenth per step in whole numbers: 480, 450, 422. Below 16 the division gives 0
    // and the value stays where it is.
    for (int k = 0; k < steps && e.value; ++k) e.value -= e.value / 16;
    // Pictures advance once per tick while the radius grows by steps. The table's rows have 15
    // frames each, so a piece is freed on its fifteenth stepped tick.
    ++e.pictureId;
    if (e.pictureId > SideI16(i, 3)) FreeEntry(i);
}

void BlastGlowTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0 || steps <= 0) return;
    UniMicro& e = *Entry(entry);
    e.radius = Sat(int64_t{e.radius} + int64_t{steps} * SideI16(i, 0));
    uint8_t* rgb[3] = {&e.colours[0].r, &e.colours[0].g, &e.colours[0].b};
    int brightest = 0;
    for (int k = 1; k < 3; ++k)
        if (*rgb[k] > *rgb[brightest]) brightest = k;
    const int32_t top = *rgb[brightest];
    // Ending below 9 keeps the divisor above zero and leaves at least 1 after the fall of 8. The
    // default grey of 128 reaches 8 after 15 ticks and is freed on the next.
    if (top < 9) {
        FreeEntry(i);
        return;
    }
    // The brightest byte falls by 8, the others in proportion, none below 0.
    for (int k = 0; k < 3; ++k) {
        // Lowering the other two in proportion keeps the hue: 200, 100, 50 becomes 192, 96, 48.
        // The brightest is written last, from the copy in top.
        if (k == brightest) continue;
        const int32_t v = *rgb[k] - MulDiv(8, *rgb[k], top);
        *rgb[k] = static_cast<uint8_t>(std::max(v, 0));
    }
    *rgb[brightest] = static_cast<uint8_t>(top - 8);
}

void FlashTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0 || steps <= 0) return;
    UniMicro& e = *Entry(entry);
    const int32_t age = SideI16(i, 0) + steps;
    SetSideI16(i, 0, static_cast<int16_t>(std::min<int32_t>(age, INT16_MAX)));
    // The flash swells up to age 5 and then shrinks. From radius 1000 in single steps it peaks at
    // 2500, is down to 400 at age 12 and is freed at 13. A tick of several steps uses the
    // direction of its final age throughout.
    e.radius = Sat(int64_t{e.radius} + (age <= 5 ? 300 : -300) * int64_t{steps});
    if (age > 12) FreeEntry(i);
}

void HitFlashClientTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0 || steps <= 0) return;
    UniMicro& e = *Entry(entry);
    // Side record: growth (int16), then the step counter.
    uint8_t* side = Side(i);
    int32_t counter = side[2] + steps;
    e.radius = Sat(int64_t{e.radius} + int64_t{steps} * SideI16(i, 0));
    e.orientation.roll = static_cast<uint16_t>(e.orientation.roll + 250 * steps);
    // Lifts an entry that arrives without a hit flash picture to the first frame. Seven frames at
    // two steps each then last 14 steps.
    if (e.pictureId < kHitFlashFirst) e.pictureId = kHitFlashFirst;
    while (counter >= 2) {
        counter -= 2;
        ++e.pictureId;
    }
    side[2] = static_cast<uint8_t>(counter);
    if (e.pictureId > kHitFlashLast) FreeEntry(i);
}

void JumpFieldClientTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0 || steps <= 0) return;
    UniMicro& e = *Entry(entry);
    const int32_t base = e.kind == 62 ? 8499 : 4000;
    // Age in steps, kept in the side record. It alone selects the phase below, so the order of the
    // tests matters: each branch relies on the earlier ones having taken the lower ages.
    const int32_t d = SideI16(i, 0) + steps;
    SetSideI16(i, 0, static_cast<int16_t>(std::min<int32_t>(d, INT16_MAX)));
    if (d > 474) {
        FreeEntry(i);
        return;
    }
    int sparkChance = 0;  // 1 in this many; 0 none
    uint32_t sound = 0;
    if (d <= 35) {
        e.radius = 1000;
        e.pictureId = static_cast<int16_t>(base + Rand() % 4);
        sparkChance = 4;
    } else if (d <= 49) {
        // Grows by 1000 a step, from 0 at age 36 to 13000 at 49, and meets the fixed 14000 of the
        // next phase.
        e.radius = d * 1000 - 36000;
        e.pictureId = static_cast<int16_t>(base + Rand() % 4);
        sparkChance = 4;
    } else if (d <= 69) {
        e.radius = 14000;
        // The opening shows frames 0 to 9 above the base, two steps each.
        e.pictureId = static_cast<int16_t>(base + (d - 50) / 2);
        e.value = (d - 50) * 1024;
        sound = kJumpChargeSound;
        sparkChance = 8;
    } else if (d <= 454) {
        e.radius = 14000;
        // While open, frames 10 to 12 above the base repeat in turn.
        e.pictureId = static_cast<int16_t>(base + (d / 2) % 3 + 10);
        e.value = Rand() % 16384;
        sound = kJumpOpenSound;
    } else {
        e.radius = 14000;
        // Closing runs the frames backwards: age 455 gives base + 10 and age 474 gives base + 0.
        e.pictureId = static_cast<int16_t>(base + 237 - d / 2);
        e.value = 1261 - d;
        sound = kJumpCloseSound;
        sparkChance = 2;
    }
    e.orientation.roll = static_cast<uint16_t>(e.orientation.roll + 4500 * steps);
    // A field known to the server is keyed by its id; a local one has no id of its own and uses
    // its slot.
    if (sound) EntrySound(i, sound, 200000, 64, 128, e.id >= 0 ? ObjectKey(e) : IndexKey(i));
    if (sparkChance && Rand() % sparkChance == 0) {
        // Scatters the flash by -8192 to 8191 on each axis around the field.
        const int32_t at[3] = {Sat(int64_t{e.position[0]} + (Rand() & 16383) - 8192),
                               Sat(int64_t{e.position[1]} + (Rand() & 16383) - 8192),
                               Sat(int64_t{e.position[2]} + (Rand() & 16383) - 8192)};
        const int32_t* v = EntryVelocity(i);
        const int32_t velocity[3] = {v[0], v[1], v[2]};
        // A single frame held for 12 steps. The radius falls by 100 a tick, so in single steps it
        // reaches 0 just as the puff is freed.
        SpawnUniMicro(at, velocity, kFlashSprite, kFlashSprite, 12, 1200, -100, 60);
        Sound(kFlashSound, 200000, at, velocity, 44000, 64, 128, kOnce);
    }
}

void ForceBeamClientTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0) return;
    EntrySound(i, kForceBeamSound, 15000, 64, 128, ObjectKey(*Entry(entry)));
    // New segments are laid only when time has advanced, matching the segments' own shrinking,
    // which also waits for a step.
    if (steps > 0) DrawBeamRay(i, 21, true);
}

void MineBeamClientTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0) return;
    EntrySound(i, kMiningBeamSound, 15000, 64, 128, ObjectKey(*Entry(entry)));
    if (steps > 0) DrawBeamRay(i, 53, false);
}

void BeamSegmentTick(ClientMirror* entry, int32_t steps) {
    const int i = IndexOf(Entry(entry));
    if (i < 0 || steps <= 0) return;
    UniMicro& e = *Entry(entry);
    // Halving ends a mining segment on the third tick (75, 37, 18, 9). A force segment of 677
    // lasts until the sixth (338, 169, 84, 42, 21, 10).
    e.radius /= 2;
    if (e.radius < (e.kind == 53 ? 10 : 20)) FreeEntry(i);
}

void InstallClientEffectHandlers() {
    SetClientKindHandler(kChShip, ShipClientTick);
    SetClientKindHandler(kChProjectile, ProjectileClientTick);
    SetClientKindHandler(kChMissile, MissileClientTick);
    SetClientKindHandler(kChDebris, DebrisClientTick);
    SetClientKindHandler(kChPuff, PuffTick);
    SetClientKindHandler(kChSpark, SparkTick);
    SetClientKindHandler(kChImpactPiece, ImpactPieceTick);
    SetClientKindHandler(kChBlastGlow, BlastGlowTick);
    SetClientKindHandler(kChFlash, FlashTick);
    SetClientKindHandler(kChHitFlash, HitFlashClientTick);
    SetClientKindHandler(kChJumpField, JumpFieldClientTick);
    SetClientKindHandler(kChForceBeam, ForceBeamClientTick);
    SetClientKindHandler(kChMiningBeam, MineBeamClientTick);
    SetClientKindHandler(kChBeamSegment, BeamSegmentTick);
}

// ---- Messages ----------------------------------------------------------------------------------

int ClientReceivePartBurst(COMM_HANDLE& link, uint8_t) {
    int16_t id = 0;
    ReceiveShort(link, &id);
    const uint8_t part = link.ReceiveByte();
    if (link.Overrun()) return -1;
    const int e = FindMirrorEntry(id);
    // An object out of view is no error: the message has been read whole, so it is dropped and the
    // link stays in step.
    if (e < 0) return 0;
    const int32_t* v = EntryVelocity(e);
    const int32_t velocity[3] = {v[0], v[1], v[2]};
    SpawnPartBurstEffects(id, part, velocity);
    return 0;
}

int ClientReceiveObjectBlownUp(COMM_HANDLE& link, uint8_t) {
    ClientGlobals& c = Client();
    int16_t t = 0;
    ReceiveShort(link, &t);
    int8_t o[3];
    for (int8_t& v : o) v = static_cast<int8_t>(link.ReceiveByte());
    int16_t id = 0;
    ReceiveShort(link, &id);
    if (link.Overrun()) return -1;
    const int e = FindMirrorEntry(id);
    if (e < 0) return 0;
    UniMicro& entry = c.mirror[e];
    const ObjectMotion& m = c.state->motion[e];
    const int64_t step = c.state->frameStep;
    int32_t velocity[3];
    for (int i = 0; i < 3; ++i) {
        // The velocity arrives as three signed bytes in units of 1732, so 100 stands for 173,200.
        velocity[i] = o[i] * 1732;
        const int64_t d = static_cast<int64_t>(m.velocity[i]) - velocity[i];
        // Swaps the old velocity for the received one over part of the frame. With d = 2560 and a
        // step of 1 the first term takes back 10; t = 512 adds 10 and cancels it, so t counts in
        // 1/512 of a step.
        entry.position[i] = Sat(entry.position[i] - d * step / 256 + d * t / 131072);
    }
    // The jolt of a blast near the own ship.
    const int32_t v = entry.radius;
    // Positions are relative to the own ship, so their length is its distance; only blasts within
    // about ten radii are felt. Requiring a positive radius also protects the divisions below.
    if (v > 0 && ApproxLength3D(entry.position[0], entry.position[1], entry.position[2]) < int64_t{v} * 10) {
        // The force points roughly away from the blast: with radius 100 and x = 500 it is (10 -
        // 500) * 10 = -4900.
        const int32_t fx = Sat((10 - int64_t{100} * entry.position[0] / v) * 10);
        const int32_t fy = Sat((10 - int64_t{100} * entry.position[1] / v) * 10);
        StartForceFeedbackWaveform(fx, fy, 1);
    }
    // Copied after the position has been corrected, so the effects start at the right place, and
    // before the entry is removed, as they still need its kind and radius.
    const UniMicro ended = entry;
    SpawnImpactEffects(ended, velocity);
    const uint8_t impact = KindInfo(ended.kind).impact;
    // Impact 4 asks for a glow each time. Other kinds get one in about 1 of 8 cases, except kind
    // 17 and those with impact 1.
    if (impact == 4 || (ended.kind != 17 && impact != 1 && Rand() % 8 == 0)) SpawnBlastDebris(ended, velocity);
    ClearShipTrail(id);
    RemoveMirrorEntry(e);
    return 0;
}

int ClientReceiveEffect(COMM_HANDLE& link, uint8_t) {
    int32_t at[3] = {0, 0, 0};
    DecodeLogVector(link, at);
    const uint8_t value = link.ReceiveByte();
    if (link.Overrun()) return -1;
    // The size travels as one byte in hundreds: 25 gives a starting radius of 2500.
    SpawnKind16Effect(at, int32_t{value} * 100);
    return 0;
}
