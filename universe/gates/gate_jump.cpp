// Gate jumps: opening a jump between two gates (closed and busy gates, the concealer's roll,
// the fee), moving a ship from the entry object to the exit gate, and NPC wingmen leaving a
// gate in formation.
#include "universe/gates/gate_jump.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "ai/services.h"
#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/langtext.h"
#include "foundation/random.h"
#include "netgame/server/navigation.h"
#include "netgame/server/player_messages.h"
#include "netgame/server/replication.h"
#include "story/services.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/munitions.h"
#include "universe/flight/pilot_client.h"
#include "universe/gates/gate_record.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/solar/solar.h"
#include "universe/system_points.h"

namespace {

constexpr int32_t kNpcGateCountdown = 1524;
constexpr int32_t kPlayerGateCountdown = 499;
constexpr int32_t kMinimumExitSpeed = 15000;
constexpr int32_t kEmergeSpeed = 36000;
constexpr int32_t kUnitHeading = 0x4000;
constexpr int32_t kFeePerCoarseUnit = 15;
constexpr int32_t kDepartureGateReach = 3000;
constexpr int kHudEnteringNode = 63;
constexpr int kFeedbackJump = 2;

JumpFieldMaker g_jumpFieldMaker = nullptr;

// An installed maker replaces CreateJumpField. The result may be null, and callers close a gate
// only when a field was made.
GalObj* MakeJumpField(GalObj& at, GalObj& linked, bool active) {
    return g_jumpFieldMaker ? g_jumpFieldMaker(at, linked, active, 15) : CreateJumpField(at, linked, active, 15);
}

bool IsGateJumpNpcKind(uint8_t kind) { return kind == 1 || kind == 47 || kind == 56; }

int32_t JumpCountdownOf(uint8_t kind) { return IsGateJumpNpcKind(kind) ? kNpcGateCountdown : kPlayerGateCountdown; }

// The gate record's closed flag (false for an object without a full record).
bool GateClosed(const GalObj& gate) {
    // The size is checked before locking, so a smaller block is never read as a gate record.
    if (gate.auxHandle == 0 || DREXL_HandleSize(gate.auxHandle) < kGateRecordSize) return false;
    LockedGateRecord record(&gate);
    return record.get() && record->closed != 0;
}

// Does nothing for an object outside the gate class or without a full record, so callers may pass
// either end of a jump unchecked.
void SetGateClosed(const GalObj& gate) {
    if (KindClassOf(gate.kind) != kClassGate) return;
    if (gate.auxHandle == 0 || DREXL_HandleSize(gate.auxHandle) < kGateRecordSize) return;
    LockedGateRecord record(&gate);
    if (record.get()) record->closed = 1;
}

// The gate's heading: the unit vector (0, 0, 0x4000) turned by its orientation.
Vector32 HeadingOf(const GalObj& gate) {
    Vector32 v{0, 0, kUnitHeading};
    RotateVectorByAngles(v, gate.orientation);
    return v;
}

// The name the tracking log keys a ship's moves by (the record's field, ended).
constexpr uint32_t kPvgTextGroup = 675;

// One byte longer than the record's name field and zeroed on creation, so a name that fills all 30
// bytes still ends in a zero.
struct ShipKey {
    char name[sizeof(GalObj::name) + 1];
};
ShipKey TrackingKey(const GalObj& ship) {
    ShipKey key{};
    std::memcpy(key.name, ship.name, sizeof ship.name);
    return key;
}

// Copies a name into a log field of n bytes, ended within it.
void CopyLogName(char* field, size_t n, const char* name) {
    std::strncpy(field, name, n - 1);
    field[n - 1] = 0;
}

// Money minus a fee, held to the money's range.
int32_t Pay(int32_t money, int32_t fee) {
    // The subtraction runs in 64 bits because money may already be negative: -2,147,483,000 less
    // 1,500 would wrap in 32 bits, and here stops at INT32_MIN.
    const int64_t left = static_cast<int64_t>(money) - fee;
    return static_cast<int32_t>(std::max<int64_t>(left, INT32_MIN));
}

// Puts every object docked at the ship, in docking state 5 or above, on the ship's position. The
// ship must already have been moved. Both positions of each object end equal, so the jump leaves
// no apparent travel between them.
void MoveDockedObjects(const GalObj& ship) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    ObjectIterator it(universe, kGroupAll);
    while (GalObj* o = it.Next()) {
        if (o == &ship || o->dockedAt != ship.uniqueId || o->dockingState < 5) continue;
        o->position = ship.position;
        UpdateNeighbours(o);
        o->prevPosition = o->position;
    }
}

// The node's name of an exit gate (its identifier of group 676), for HUD message 63.
void SendEnteringNode(const GalObj& ship, const GalObj& exit) {
    char identifier[sizeof(GateRecord::nodeName) + 1] = {};
    {
        // The name is copied out within this block, so the record is no longer held during the
        // text lookup and the send.
        if (exit.auxHandle == 0 || DREXL_HandleSize(exit.auxHandle) < kGateRecordSize) return;
        LockedGateRecord record(&exit);
        if (!record.get()) return;
        std::memcpy(identifier, record->nodeName, sizeof record->nodeName);
    }
    char* text = identifier[0] ? GetLanguageText(676, identifier) : nullptr;
    // A gate without a node name, or with a name that has no text, still sends the message, with
    // an empty string. The looked-up text belongs to this function and is freed afterwards.
    SendHudMessageToClient(kHudEnteringNode, text ? text : "", &ship);
    if (text) DREXL_Free(text);
}

// The gate the ship left from: the gate nearest the entry object when within reach, else none
// (the ship came through a field of its own making).
GalObj* DepartureGate(GalObj& entry) {
    GalObj* gate = FindNearestGate(entry);
    if (!gate) return nullptr;
    int32_t v[3];
    if (!RelativeVector(v, gate->position, entry.position)) return nullptr;
    return ApproxLength3D(v[0], v[1], v[2]) <= kDepartureGateReach ? gate : nullptr;
}

// The jump's tracking entry: a decision already taken when the jump was opened holds; an
// undecided one is rolled here when the ship carries a working log concealer. The entry names
// the gate left (or "PVG" for a field of the ship's own making) and the exit.
void LogJump(GalObj& ship, GalObj& entry, GalObj& exit) {
    // Only ships of kinds 0, 1 and 47 have their jumps logged.
    if (ship.kind != 0 && ship.kind != 1 && ship.kind != 47) return;
    trackingInfo* info = ServerTrackingInfo();
    if (!info) return;
    const ShipKey key = TrackingKey(ship);
    const UniverseCharacter* c = ship.characterIndex != 0xFFFF ? CharacterAt(ship.characterIndex) : nullptr;
    char commander[sizeof c->name + 1] = {};
    if (c) std::memcpy(commander, c->name, sizeof c->name);
    // -1 means undecided. Without a working concealer it stays -1, and the test below then logs
    // the jump; only a value of 1 or more suppresses the entry.
    if (info->getConcealed(key.name) == -1 && HasActiveLogConcealer(&ship))
        info->rollConcealed(key.name, commander, SimRandom());
    if (info->getConcealed(key.name) < 1) {
        TrackingLogEntry e{};
        // A clock reading below 100 would divide to 0, so the entry time is held to at least 1.
        e.time = std::max<uint32_t>(GetGameClock().Now() / 100, 1);
        if (GalObj* gate = DepartureGate(entry)) {
            char left[sizeof gate->name + 1] = {};
            std::memcpy(left, gate->name, sizeof gate->name);
            CopyLogName(e.place, sizeof e.place, left);
        } else {
            // The text group may be absent, so it is tested first and the literal stands in. Only
            // a looked-up text is freed.
            char* pvg = DREXL_ResourceExists(TextGroupResource(kPvgTextGroup) | kResMayBeMissing)
                            ? GetLanguageText(kPvgTextGroup, "PVG")
                            : nullptr;
            CopyLogName(e.place, sizeof e.place, pvg ? pvg : "PVG");
            if (pvg) DREXL_Free(pvg);
        }
        char arrived[sizeof exit.name + 1] = {};
        std::memcpy(arrived, exit.name, sizeof exit.name);
        CopyLogName(e.secondPlace, sizeof e.secondPlace, arrived);
        e.kind = 0;
        info->addLog(key.name, commander, &e);
    }
    // Reached by logged and concealed jumps alike, so a decision is used up by one jump.
    info->resetConcealed(key.name);
}

}  // namespace

void SetJumpFieldMaker(JumpFieldMaker maker) { g_jumpFieldMaker = maker; }

// Moves the ship first, then what is docked to it, then sets its motion and finally logs the jump.
// The entry is needed to the end, for the ship's offset and for the log's departure gate. The
// ship's flash goes out before the move and the exit's after it. The result is always 0.
int TransferThroughGate(GalObj& ship, GalObj& entry, GalObj& exit) {
    ship.countdown = JumpCountdownOf(ship.kind);
    const bool player = ship.kind == 0;
    if (player) SendJumpFlashToClient(ship);
    SendFlashEffectToClients(&ship);
    if (player) SendForceFeedbackToClient(&ship, kFeedbackJump);

    // Where the ship was within the entry, held to half the exit's radius.
    int32_t offset[3] = {0, 0, 0};
    // The offset keeps ships from all arriving at one point. With an exit radius of 2000 and an
    // offset length of 4000, each axis is scaled by 1000/4000. When no relative vector can be had,
    // the ship arrives at the exit's centre.
    if (RelativeVector(offset, ship.position, entry.position)) {
        const int32_t length = ApproxLength3D(offset[0], offset[1], offset[2]);
        const int32_t half = exit.radius / 2;
        if (length > half && length > 0)
            for (int32_t& axis : offset) axis = MulDiv(axis, half, length);
    } else {
        offset[0] = offset[1] = offset[2] = 0;
    }
    ship.position = exit.position;
    // Kind 47 ignores the offset and arrives exactly at the exit's position.
    if (ship.kind != 47) AddUnitsToPosition(ship.position, offset);
    UpdateNeighbours(&ship);
    MoveDockedObjects(ship);

    if (player && exit.auxHandle != 0) {
        FlushClientModels(&ship);
        ServerUpdateNavlock(ship);
        SendEnteringNode(ship, exit);
    }
    ship.prevPosition = ship.position;

    // Doubles are used because the squares of 32-bit velocities would overflow. The ship keeps its
    // speed but not its direction: it leaves along the exit's heading at no less than 15000, so
    // one entering at 4000 speeds up and one at 20000 stays at 20000.
    const double v0 = ship.velocity[0], v1 = ship.velocity[1], v2 = ship.velocity[2];
    const double length = std::sqrt(v0 * v0 + v1 * v1 + v2 * v2);
    const int64_t speed = std::max<int64_t>(static_cast<int64_t>(std::min(length, 2147483647.0)), kMinimumExitSpeed);
    const Vector32 heading = HeadingOf(exit);
    const int32_t h[3] = {heading.x, heading.y, heading.z};
    for (int i = 0; i < 3; ++i) {
        // The heading has length 0x4000, so dividing by it leaves the speed: an axis of 0x4000 at
        // speed 20000 gives 20000. The product needs 64 bits.
        const int64_t v = h[i] * speed / kUnitHeading;
        ship.velocity[i] = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    }
    ship.prevOrientation = exit.orientation;
    ship.orientation = exit.orientation;
    ship.yawRate = ship.pitchRate = ship.rollRate = 0;

    // Visibility is tested at the new position. A ship no player sees is put one heading vector,
    // about 16384 units, further out in front of the exit, which requires a second neighbour
    // update and an equal previous position.
    ship.seen = IsSeenByAnyPlayer(&ship) ? 1 : 0;
    if (ship.seen == 0) {
        AddUnitsToPosition(ship.position, h);
        UpdateNeighbours(&ship);
        ship.prevPosition = ship.position;
    }
    if (IsNpcShipKind(ship.kind)) ResetGateTravelAfterTransfer(ship);

    SendFlashEffectToClients(&exit);
    LogJump(ship, entry, exit);
    return 0;
}

// Returns the first matching gate in iteration order, so of two gates sharing a frequency the
// later one is not reached.
GalObj* FindGateByFrequency(int frequency) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return nullptr;
    ObjectIterator it(universe, kGroupS);
    while (GalObj* o = it.Next())
        if (KindClassOf(o->kind) == kClassGate && GateFrequency(*o) == frequency) return o;
    return nullptr;
}

// Only jumps between two objects of kind 40 cost anything: 15 per coarse unit of distance, so 200
// units cost 3000. The product is capped at INT32_MAX.
int32_t GetGateJumpFee(const GalObj& from, const GalObj& to) {
    if (from.kind != 40 || to.kind != 40) return 0;
    const int64_t coarse = ApproxCoarseDistance(PositionDifference(from.position, to.position));
    return static_cast<int32_t>(std::min<int64_t>(coarse * kFeePerCoarseUnit, INT32_MAX));
}

// Returns 0 when opened, 1 when either gate is closed and 2 when the fee cannot be paid.
// Concealment is decided before the fee because a concealed ship pays nothing; LogJump later reads
// the same decision when the ship passes through.
int ActivateGateJump(UniverseCharacter& character, GalObj& source, GalObj& destination) {
    if (GateClosed(source) || GateClosed(destination)) return 1;
    GalObj* ship = GetObjectByUniqueId(character.ship);
    trackingInfo* info = ServerTrackingInfo();
    if (ship && info) {
        if (HasActiveLogConcealer(ship))
            info->rollConcealed(TrackingKey(*ship).name, character.name, SimRandom());
        else
            info->clearConcealed(TrackingKey(*ship).name);
    }
    const int32_t fee = GetGateJumpFee(source, destination);
    const bool concealed = ship && info && info->getConcealed(TrackingKey(*ship).name) >= 1;
    // Careers of 7 and above pay nothing. Only a character in state 4 is refused for lack of
    // money, and exactly the fee is enough; in other states the fee is taken even if money goes
    // below zero.
    if (fee != 0 && character.career < 7 && !concealed) {
        if (character.state == 4 && character.money < fee) return 2;
        character.money = Pay(character.money, fee);
    }
    // Each end gets a field linked to the other, and only the one at the source is active. A gate
    // is closed once the field linked to it exists, so a failed field leaves that gate open.
    if (MakeJumpField(source, destination, true)) SetGateClosed(destination);
    if (MakeJumpField(destination, source, false)) SetGateClosed(source);
    return 0;
}

// 255 means no gate has the frequency or it is the source itself; other results come from
// ActivateGateJump.
int ActivateGateJumpTo(UniverseCharacter& character, GalObj& source, int frequency) {
    GalObj* destination = FindGateByFrequency(frequency);
    if (!destination || destination == &source) return 255;
    return ActivateGateJump(character, source, *destination);
}

// The offset is added along the universe axes, not turned by the other object's orientation, so a
// caller wanting a formation must rotate it first. Unlike TransferThroughGate, this drops the
// object's own speed for a fixed 36000 along the other's nose, and neither moves docked objects
// nor logs.
void EmergeAtObjectOffset(GalObj& object, GalObj& other, int32_t x, int32_t y, int32_t z) {
    object.countdown = JumpCountdownOf(object.kind);
    object.position = other.position;
    const int32_t offset[3] = {x, y, z};
    AddUnitsToPosition(object.position, offset);
    UpdateNeighbours(&object);
    if (object.kind == 0) FlushClientModels(&object);
    object.prevPosition = object.position;
    Vector32 v{0, 0, kEmergeSpeed};
    RotateVectorByAngles(v, other.orientation);
    object.velocity[0] = v.x;
    object.velocity[1] = v.y;
    object.velocity[2] = v.z;
    object.prevOrientation = other.orientation;
    object.orientation = other.orientation;
    SendFlashEffectToClients(&other);
}

void EmergeAtObject(GalObj& object, GalObj& other) { EmergeAtObjectOffset(object, other, 0, 0, 0); }
