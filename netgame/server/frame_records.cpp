// The frame header of a picture: own ship (2), systems (149), target (6) and cargo scan (131),
// each built whole and sent as a change against the copy last sent to the slot.
#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/fixed.h"
#include "netgame/codec.h"
#include "netgame/server/navigation.h"
#include "netgame/server/replication.h"
#include "netgame/server/server.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

// The product is taken in 64 bits, so value * 100 can't overflow, and the division drops the
// fraction: 2 of 3 gives 66. A zero whole gives 0 instead of a division fault. The cap has to stay
// within 255, because the result is narrowed to a byte.
uint8_t Percent(int32_t value, int32_t whole, int32_t cap) {
    if (whole == 0) return 0;
    int64_t p = static_cast<int64_t>(value) * 100 / whole;
    if (p > cap) p = cap;
    if (p < 0) p = 0;
    return static_cast<uint8_t>(p);
}

// The limits keep the narrowing from wrapping: without them 300 percent would go out as 44 instead
// of 255.
uint8_t RoundedPercent(int32_t value, int32_t whole) {
    if (whole == 0) return 0;
    int32_t p = MulDiv(value, 100, whole);
    if (p < 0) p = 0;
    if (p > 255) p = 255;
    return static_cast<uint8_t>(p);
}

// Installed gadgets the systems record carries, and the most cargo capacity it shows.
constexpr int kSentGadgets = 64;
// Stays below 65536 because the capacity is sent in 16 bits, where 70000 would wrap to 4464.
constexpr int32_t kMostCargoCapacity = 64000;

// Saturates at the 32-bit limits, so an extreme speed keeps its sign instead of wrapping round.
int32_t Clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The selected weapon's fields: its type, its state bytes (how many bays mount it, at most the
// six the record holds, then those bays' numbers, which are the keys of their model points, 63
// for none: the client's gun sights), its ammunition (65535 for a weapon that needs none) and
// subtype, and for torpedoes the launches left.
void FillSelectedWeapon(OwnShipState& r, const GalObj& ship, const PlayerPilotState& p) {
    // The index is not checked here. The caller has to make sure it is below both the pilot's
    // weapon count and 16.
    const WeaponEntry& e = p.weapons[r.weaponIndex];
    r.weaponType = e.weaponType;
    const int mounts = std::min<int>(e.bayCount, kOwnShipMounts);
    r.weaponState[0] = static_cast<uint8_t>(mounts);
    // Testing i against mounts first keeps unused bay entries from being read. Bays 4 and 7 give
    // the state bytes 2, 4, 7, 63, 63, 63, 63. A bay number of 63 or more is sent as 63 but still
    // counts in the first byte.
    for (int i = 0; i < kOwnShipMounts; ++i)
        r.weaponState[1 + i] = static_cast<uint8_t>(i < mounts && e.bays[i] < kNoMount ? e.bays[i] : kNoMount);
    const int32_t ammunition = e.ammunition;
    // Real counts stop at 65534, so a very large stock can't be mistaken for the 65535 that marks
    // a weapon without ammunition.
    r.ammunition = ammunition < 0 ? uint16_t(0xFFFF) : static_cast<uint16_t>(std::min<int32_t>(ammunition, 0xFFFE));
    r.ammunitionSubtype = e.ammunitionSubIndex;
    if (e.munitionKind == 4 || e.munitionKind == 12 || e.munitionKind == 13) {
        // A capacity of 4 with one torpedo in flight leaves 3. Weapons of other kinds keep the 5
        // the caller put in beforehand.
        const int32_t left = GetMissileCapacity(&ship) - p.torpedoesInFlight;
        r.missilesLeft = static_cast<uint8_t>(std::clamp<int32_t>(left, 0, 5));
    }
}

}  // namespace

// The record starts from zeroes and neutral values, and each block below fills in what it has data
// for, so a slot without a ship still gets a complete record. The encoder compares with
// lastOwnShip, which is why that copy is replaced only after encoding.
void SendOwnShipState(int slotIndex) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    const ServerState& server = Server();
    OwnShipState r;
    std::memset(&r, 0, sizeof r);
    const int32_t steps = server.simStepTotal - s->lastStepTotal;
    const int32_t stepsBefore = server.simStepBeforeTotal - s->lastStepBeforeTotal;
    // Both counts are held to their sent ranges, 0..255 and 0..31. The slot's totals then move to
    // the current ones in full, so after 300 steps 255 are sent and the other 45 are not carried
    // into the next record.
    r.steps = static_cast<uint8_t>(steps > 255 ? 255 : (steps < 0 ? 0 : steps));
    r.stepsBefore = static_cast<uint8_t>(stepsBefore > 31 ? 31 : (stepsBefore < 0 ? 0 : stepsBefore));
    s->lastStepTotal = server.simStepTotal;
    s->lastStepBeforeTotal = server.simStepBeforeTotal;

    GalObj* ship = SlotPlayerObject(*s);
    GalObj* view = SlotViewObject(*s);
    // -1 stands for no object here and in the two ids below. Like weaponType 255, these values
    // survive when the later blocks find nothing.
    r.shipId = ship ? static_cast<int16_t>(ship->id) : -1;
    r.targetId = -1;
    r.lastMunitionId = -1;
    r.weaponType = 255;
    r.nextGate = ship ? NextRouteGate(*ship) : int16_t(-1);
    r.missilesLeft = 5;
    if (view) {
        r.orientation = view->orientation;
        if (view == ship) {
            std::memcpy(r.velocity, view->velocity, sizeof r.velocity);
        } else {
            // When the view is not the player's own ship, the velocity is worked out from how far
            // the slot's centre moved since the previous one.
            int32_t moved[3] = {0, 0, 0};
            RelativeVector(moved, s->centre, s->previousCentre);
            // Uses the step count before it was limited for sending, and at least 1 so that a
            // record without new steps doesn't divide by zero. A move of 300 over 3 steps becomes
            // 300 * 256 / 3 = 25600.
            const int32_t div = steps > 0 ? steps : 1;
            for (int i = 0; i < 3; ++i) r.velocity[i] = Clamp32(static_cast<int64_t>(moved[i]) * 256 / div);
        }
        r.rates[0] = view->yawRate;
        r.rates[1] = view->pitchRate;
        r.rates[2] = view->rollRate;
    }
    if (ship) {
        r.hasKind6Gadget = GetGadgetKindRating(kGkThruster, ship, kAnyGadget, kAnyGadget) > 0 ? 1 : 0;
        r.inFieldZone = static_cast<uint8_t>(IsInFieldZone(ship));
        r.playerKind = ship->kind;
        r.hullKind = static_cast<uint8_t>(s->hullKind);
        r.concealment = ship->current.v[kSvConcealment];
        r.position[0] = static_cast<int32_t>(ship->position.x.unit);
        r.position[1] = static_cast<int32_t>(ship->position.y.unit);
        r.position[2] = static_cast<int32_t>(ship->position.z.unit);
    }
    // For a ship of another kind the fields below keep their zeroes or the neutral values set
    // above.
    if (ship && ship->kind == 0) {
        const ShipStatus& c = ship->current;
        // Charge is measured against the maximum in the ship's base values, not its current ones.
        r.chargePercent = Percent(c.v[kSvWeaponCharge], ship->base.v[kSvMaxWeaponCharge], 255);
        // The cap of 125 lets stress and radiation show as over their limit without growing
        // further.
        r.stressPercent = Percent(c.v[kSvStress], c.v[kSvStressLimit], 125);
        r.radiationPercent = Percent(c.v[kSvRadiation], c.v[kSvRadiationLimit], 125);
        // The state stays locked until the release at the end of this block, so an early return
        // added in between would have to release it too.
        if (const PlayerPilotState* p = LockPlayerPilotState(ship)) {
            r.throttlePercent = static_cast<uint8_t>(p->throttle);
            // The pairing is crosswise: the record's flightLock comes from inertiaOn, while the
            // pilot's flightLock feeds matchCountdown.
            r.flightLock = p->inertiaOn;
            r.matchCountdown = static_cast<uint8_t>(p->flightLock);
            // Velocity against the reference velocity, at most 16384 long.
            int64_t rel[3];
            // Widened before subtracting, since two opposed 32-bit velocities can differ by more
            // than 32 bits hold.
            for (int i = 0; i < 3; ++i)
                rel[i] = static_cast<int64_t>(ship->velocity[i]) - p->reference[i];
            int64_t big = 0;
            for (int64_t v : rel) big = std::max(big, v < 0 ? -v : v);
            // One shift for all three axes keeps the direction. A largest part of 3000000000 needs
            // a shift of 2, giving 750000000. With each part at most about 1.07 billion, the true
            // length stays near 1.86 billion and fits in 32 bits.
            int shift = 0;
            while ((big >> shift) > INT32_MAX / 2) ++shift;
            int32_t v32[3] = {static_cast<int32_t>(rel[0] >> shift), static_cast<int32_t>(rel[1] >> shift),
                              static_cast<int32_t>(rel[2] >> shift)};
            const int32_t len = ApproxLength3D(v32[0], v32[1], v32[2]);
            // Only longer vectors are scaled: if (30000, 0, 40000) measures 50000, it is sent as
            // about (9830, 0, 13107). Shorter ones go out unchanged.
            for (int i = 0; i < 3; ++i) r.relativeVelocity[i] = len > 16384 ? MulDiv(v32[i], 16384, len) : v32[i];
            // The velocity's component along the nose.
            Vector32 nose{0, 0, 0x4000};
            // The nose vector has length 16384, which the shift by 14 takes out of the dot product
            // again. A velocity of 102400 straight along the nose gives a forward speed of 100,
            // and flying backwards gives a negative one.
            RotateVectorByAngles(nose, ship->orientation);
            const int64_t along = (static_cast<int64_t>(ship->velocity[0]) * nose.x +
                                   static_cast<int64_t>(ship->velocity[1]) * nose.y +
                                   static_cast<int64_t>(ship->velocity[2]) * nose.z) >> 14;
            r.forwardSpeed = Clamp32(along / 1024);
            r.powerLevel = static_cast<uint8_t>(p->powerLevel);
            r.propulsionRating = static_cast<uint8_t>(p->propulsionDisplay);
            r.weaponIndex = p->selectedWeapon;
            if (p->weaponCount > 0 && r.weaponIndex < 16) r.multifire = p->multifire[r.weaponIndex];
            // A selection at or past the weapon count leaves weaponType at 255; with three
            // weapons, only indexes 0 to 2 are filled in.
            if (r.weaponIndex < std::min<int>(p->weaponCount, 16)) FillSelectedWeapon(r, *ship, *p);
            r.mfdPages[0] = p->mfdPage[0];
            r.mfdPages[1] = p->mfdPage[1];
            // In docking states above 4 both warnings stay zero.
            if (ship->dockingState <= 4) {
                r.warnings[0] = p->warnings;
                r.warnings[1] = p->collisionAhead;
            }
            // The pilot state holds unique ids, while the record carries the object's own id. If
            // the lookup fails, the -1 stays.
            if (GalObj* t = GetObjectByUniqueId(p->target)) r.targetId = static_cast<int16_t>(t->id);
            if (GalObj* m = GetObjectByUniqueId(p->lastMunition))
                r.lastMunitionId = static_cast<int16_t>(m->id);
            r.scanRange = p->scanRange;
            ReleasePlayerPilotState(p);
        }
    }
    s->link.SendByte(kSmOwnShip);
    EncodeOwnShipState(s->link, r, s->lastOwnShip);
    s->lastOwnShip = r;
}

// Without a ship object the record still goes out, carrying the toggle byte and zeroes.
void SendShipSystems(int slotIndex) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    ShipSystems r;
    std::memset(&r, 0, sizeof r);
    r.toggleByte = s->toggleByte;
    if (GalObj* ship = SlotPlayerObject(*s)) {
        const ShipStatus& c = ship->current;
        r.hullPercent = Percent(c.v[kSvHull], c.v[kSvMaxHull], 255);
        r.sensorStrength = c.v[kSvSensor];
        r.value3 = c.v[kSvUnused3];
        r.energyPercent = RoundedPercent(c.v[kSvEnergy], c.v[kSvEnergyCapacity]);
        r.fuelPercent = RoundedPercent(c.v[kSvFuel], c.v[kSvFuelCapacity]);
        // As with stress, heat may read up to 125 percent, so overheating remains visible.
        r.heatPercent = Percent(c.v[kSvHeat], c.v[kSvHeatLimit], 125);
        r.lifeSupportPercent = Percent(c.v[kSvLifeSupport], kLifeSupportFull, 255);
        r.avionicsRating = static_cast<uint8_t>(GetGadgetKindRating(kGkAvionics, ship, kAnyGadget, kAnyGadget));
        r.scannerRating = static_cast<uint8_t>(GetGadgetKindRating(kGkScanner, ship, kAnyGadget, kAnyGadget));
        r.defensiveRating = static_cast<uint8_t>(GetGadgetKindRating(kGkDefensiveScanner, ship, kAnyGadget, kAnyGadget));
        GadgetEntry entries[kSentGadgets];
        const int n = CopyGadgetEntries(ship, entries, kSentGadgets);
        r.gadgetCount = static_cast<uint8_t>(n);
        for (int i = 0; i < n; ++i) {
            const GadgetEntry& e = entries[i];
            // Just the low byte of the type is sent.
            r.gadgetType[i] = static_cast<uint8_t>(e.type & 0xFF);
            r.gadgetPower[i] = e.power;
            // Bit 0 means switched on and bit 1 that it has power: 3 is on with power, 1 is on
            // without, and a gadget switched off sends 0 even if its power value is set.
            r.gadgetState[i] = e.on ? static_cast<uint8_t>(1 | (e.power ? 2 : 0)) : 0;
            // A negative amount is sent as 0; narrowed directly, -1 would arrive as 65535.
            r.gadgetAmount[i] = static_cast<uint16_t>(e.amount < 0 ? 0 : e.amount);
        }
        r.cargoCapacity = static_cast<uint16_t>(std::min<int32_t>(TotalBayCapacity(ship, kBayCargo), kMostCargoCapacity));
        // An index of 0xFFFF means the ship has no character, and career then stays 0.
        if (ship->characterIndex != 0xFFFF)
            if (const UniverseCharacter* ch = CharacterAt(ship->characterIndex)) r.career = ch->career;
        if (const PlayerPilotState* p = LockPlayerPilotState(ship)) {
            r.pilotCondition = p->condition > 100 ? 100 : p->condition;
            ReleasePlayerPilotState(p);
        }
        ArmourAndSystemConditions(*ship, r.armourCondition, r.systemTypes);
    }
    s->link.SendByte(kSmSystems);
    EncodeSystemStates(s->link, r, s->lastSystems);
    s->lastSystems = r;
}

// Nothing is sent, and lastTarget stays as it was, when there is no pilot state or the target
// can't be found. Both exits after a successful lock release it.
void SendTargetInfo(int slotIndex) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    GalObj* ship = SlotPlayerObject(*s);
    PlayerPilotState* p = LockPlayerPilotState(ship);
    if (!p) return;
    GalObj* target = GetObjectByUniqueId(p->target);
    if (!target) {
        ReleasePlayerPilotState(p);
        return;
    }
    TargetInfo r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(r.name, target->name, sizeof r.name);
    // Ends the text even if the copied name fills the whole field.
    r.name[sizeof r.name - 1] = 0;
    const int32_t hull = target->current.v[kSvHull];
    // A hull of INT32_MAX is a special value shown as 100 percent, whatever the maximum says.
    r.hullPercent = hull == INT32_MAX ? 100 : Percent(hull, target->current.v[kSvMaxHull], 255);
    const int16_t part = p->targetSubsystem;
    r.partIndex = static_cast<uint8_t>(part);
    // A negative index means no subsystem is targeted. Condition and type then stay 0, and an
    // index of -1 is sent as 255.
    if (part >= 0) {
        r.partCondition = static_cast<uint8_t>(std::clamp(SystemCondition(*target, part), 0, 100));
        SystemPoint point;
        if (FindSystemPoint(target->modelId, part, &point)) r.partType = static_cast<uint8_t>(point.type);
    }
    int16_t lock = p->lockCounter;
    // Held to -256..255, so a counter of 300 is sent as 255.
    if (lock > 255) lock = 255;
    if (lock < -256) lock = -256;
    r.lockCounter = lock;
    std::memcpy(r.velocity, target->velocity, sizeof r.velocity);
    // States 0 and 255 both count as not docking.
    r.docking = target->dockingState != 0 && target->dockingState != 255;
    r.hitFlag = p->hitFlag;
    // Cleared once copied and while the state is still locked, so one hit is reported in one
    // record and not repeated in the next.
    p->hitFlag = 0;
    r.immobilised = target->immobilised;
    ReleasePlayerPilotState(p);
    s->link.SendByte(kSmTarget);
    EncodeTargetInfo(s->link, r, s->lastTarget);
    s->lastTarget = r;
}

void SendCargoScan(int slotIndex) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    GalObj* ship = SlotPlayerObject(*s);
    // Only a ship with a working cargo scanner (the proximity sensor) gets a scan.
    if (!ship || GetGadgetKindRating(kGkSpecial, ship, kAnyGadget, kProximitySensorFunction) <= 0) return;
    CargoScan r;
    // 255 marks an empty entry, so without a scanned target the whole list goes out as empty.
    std::memset(r.types, 255, sizeof r.types);
    if (PlayerPilotState* p = LockPlayerPilotState(ship)) {
        // The target is scanned only while this flag is set. If the target no longer exists the
        // flag is cleared, which ends scanning until something sets it again.
        if (p->proximityFlag != 0) {
            const GalObj* target = GetObjectByUniqueId(p->target);
            if (target) ScanTargetGadgets(target, r.types);
            else p->proximityFlag = 0;
        }
        ReleasePlayerPilotState(p);
    }
    // Sent even when nothing was scanned, so that an earlier list on the client gives way to the
    // empty one.
    s->link.SendByte(kSmCargoScan);
    EncodeCargoScan(s->link, r, s->lastCargoScan);
    s->lastCargoScan = r;
}
