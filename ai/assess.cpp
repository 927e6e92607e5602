// The read-only measurements of a pilot's surroundings: armament and weapon condition, the
// threat around a ship, the best friend and foe among its contacts, the worst threat to a
// defended object, the nearest friendly base, bounty targets, cargo pods and mine points.
#include <algorithm>
#include <cstdlib>

#include "ai/pilot.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "netgame/server/replication.h"
#include "story/services.h"
#include "universe/flight/flight.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

// A RelativeVector result of 1 is taken to mean that both objects share a sector; on anything else
// the contents of v must not be used.
bool Offset(const GalObj& from, const GalObj& to, int32_t v[3]) {
    return RelativeVector(v, to.position, from.position) == 1;
}

// Returns 0 when the objects are not in one sector, which reads like a contact at zero range, so
// the caller has to test sameSector before using the distance.
int32_t DistanceTo(const GalObj& from, const GalObj& to, bool& sameSector) {
    int32_t v[3];
    sameSector = Offset(from, to, v);
    return sameSector ? ApproxLength3D(v[0], v[1], v[2]) : 0;
}

bool HasCharacter(const GalObj& o) { return o.characterIndex != kNoCharacter; }

// Hull as a percentage of its maximum: 300 of 400 gives 75. The product is formed in 64 bits so a
// large hull value cannot overflow, and a maximum of zero or less gives 0 instead of a division by
// zero.
int32_t HullShare(const GalObj& o) {
    const int32_t max = o.current.v[kSvMaxHull];
    return max > 0 ? static_cast<int32_t>(int64_t{o.current.v[kSvHull]} * 100 / max) : 0;
}

// The average condition of the ship's weapon gadgets of a template, 0 when there are none.
int32_t WeaponGadgetCondition(const GalObj& ship, uint8_t templateId) {
    GadgetEntry list[kGadgetBlockEntries];
    const int n = CopyGadgetEntries(&ship, list, kGadgetBlockEntries);
    int32_t sum = 0, count = 0;
    for (int i = 0; i < n; ++i) {
        // The sub-index is narrowed to a byte so that it compares with templateId on equal terms.
        if (list[i].kind != kGkWeapon || static_cast<uint8_t>(list[i].subIndex) != templateId) continue;
        sum += list[i].condition;
        ++count;
    }
    return count ? sum / count : 0;
}

// Without a character, or when the lookup finds none, the result is 0, the same value as a
// character whose career is 0.
uint8_t CharacterFaction(const GalObj& o) {
    const UniverseCharacter* c = HasCharacter(o) ? CharacterAt(o.characterIndex) : nullptr;
    return c ? c->career : 0;
}

// Whether the observer's character dislikes the shuttle's owner character.
bool DislikesOwner(const GalObj& observer, const GalObj& shuttle) {
    // A missing character on either side counts as no dislike, and so does an attitude of exactly
    // 0.
    if (!HasCharacter(observer) || shuttle.ownerCharacter == kNoCharacter) return false;
    return GetCharacterAttitude(observer.characterIndex, shuttle.ownerCharacter) < 0;
}

bool IsGuidedMunitionKind(uint8_t kind) { return kind == 4 || kind == 12 || kind == 13; }

// The marine shuttle's state byte.
uint8_t ShuttleState(const GalObj& o) { return GetTailU8(o, kTailSecond); }

// A ship without an AI record gets no permission. The flag is copied to a local because the record
// may not be read once it is released.
bool MayUseRestricted(const GalObj& ship) {
    if (ship.kind == 0 || ship.kind == kDeadPlayerMarkerKind) return false;
    AIRecord* r = LockAIRecord(&ship);
    if (!r) return false;
    const bool may = r->mayUseClosedBases != 0;
    ReleaseAIRecord(r);
    return may;
}

bool BaseIsRestricted(const GalObj& base) {
    // The size is checked first because a block shorter than BaseBlock would be read past its end.
    // A base without a usable block counts as unrestricted.
    if (base.baseBlockHandle == 0 || DREXL_HandleSize(base.baseBlockHandle) < kBaseBlockSize) return false;
    const auto* block = static_cast<const BaseBlock*>(DREXL_RequestHandle(base.baseBlockHandle, kDrexlMustExist));
    const bool restricted = block && block->quarantine != 0;
    if (block) DREXL_UnRequest(block);
    return restricted;
}

bool FriendlyBaseCandidate(const GalObj& ship, const GalObj& base, int excludeClass4) {
    const uint8_t cls = KindClassOf(base.kind);
    // Bases qualify whatever excludeClass4 says; capital ships qualify only when it is 0, and
    // model 700 not even then.
    const bool candidate = cls == kClassBase || (cls == kClassCapitalShip && base.modelId != 700 && excludeClass4 == 0);
    if (!candidate || &base == &ship) return false;
    // A neutral attitude of 0 is friendly enough here; only a negative one rules the base out.
    return GetObjectAttitude(&ship, &base) >= 0 && !BaseRefusesShip(ship, base, true);
}

}  // namespace

// Adds half the average gadget condition for each weapon entry that can still do something, capped
// at 100. Weapons at 100 and 80 give 50 + 40 = 90; a third at 60 would make 120, returned as 100.
int32_t RateArmament(const GalObj& object) {
    if (object.current.v[kSvWeaponRecharge] == 0 || object.immobilised) return 0;
    const PilotCommon* pilot = nullptr;
    AIRecord* record = nullptr;
    PlayerPilotState* player = nullptr;
    // These kinds are flown through an AI record and kind 0 through the player's state. For other
    // kinds pilot stays null and the rating is 0.
    if (object.kind == 1 || object.kind == 47 || object.kind == 56) {
        record = LockAIRecord(&object);
        if (record) pilot = &PilotBlockOf(*record);
    } else if (object.kind == 0) {
        player = LockPlayerPilotState(&object);
        if (player) pilot = &CommonView(*player);
    }
    int32_t sum = 0;
    if (pilot) {
        // At most 16 entries are read, whatever weaponCount says.
        const int n = std::min<int>(pilot->weaponCount, 16);
        for (int i = 0; i < n; ++i) {
            const WeaponEntry& e = pilot->weapons[i];
            if (e.fireType > 2) continue;
            // A weapon that uses no ammunition per shot passes even when its ammunition count is
            // 0; one that does use it needs some left.
            if (!(e.ammunitionPerShot == 0 || e.ammunition != 0)) continue;
            if (e.impactFactor == 0 && e.energyFactor == 0) continue;
            sum += WeaponGadgetCondition(object, e.weaponType) / 2;
        }
    }
    // pilot points into whichever record was locked, so the release has to wait until the loop has
    // finished with it.
    if (record) ReleaseAIRecord(record);
    if (player) ReleasePlayerPilotState(player);
    return std::min<int32_t>(sum, 100);
}

// Averages the condition of the model's system points of types 132 and 136, then scales it by the
// hull share. Points at 80 and 60 average 70, and at half hull the result is 35. Unlike
// RateArmament it looks at neither ammunition nor the pilot's weapon list.
int32_t RateWeaponCondition(const GalObj& object) {
    if (object.immobilised || object.systemsHandle == 0 || object.modelId < 0) return 0;
    int32_t sum = 0, count = 0;
    ForEachModelPoint(object.modelId, [&](const SystemPoint& p) {
        if (p.type == 132 || p.type == 136) {
            sum += SystemCondition(object, p.key);
            ++count;
        }
        return true;
    });
    if (count == 0) return 0;
    const int32_t max = object.current.v[kSvMaxHull];
    if (max <= 0) return 0;
    // The average is truncated to a whole number before the scaling, and the 64-bit product keeps
    // large hull values from overflowing.
    return static_cast<int32_t>(int64_t{sum / count} * object.current.v[kSvHull] / max);
}

// The result is an average over the hostile contacts, not a total, so a distant, damaged foe
// joining a close one lowers the level.
int32_t AssessThreatLevel(const GalObj& ship) {
    ObjectRegistry* around = NeighbourRegistryOf(&ship);
    if (!around) return 0;
    int64_t sum = 0;
    int32_t count = 0;
    ObjectIterator it(around, kGroupO);
    while (GalObj* o = it.Next()) {
        // Docked objects, bases and objects without a character are dropped before the costlier
        // detection, distance and attitude tests.
        if (o == &ship || !HasCharacter(*o) || o->dockedAt != 0 || KindClassOf(o->kind) == kClassBase) continue;
        if (!CanDetectObject(&ship, o)) continue;
        bool same;
        const int32_t d = DistanceTo(ship, *o, same);
        if (!same || d >= 500000 || GetObjectAttitude(&ship, o) >= 0) continue;
        // Closeness falls from 100 at contact to 0 near the 500000 limit, and counts as much as
        // weapon condition. At 250000 with weapons at 70 the contact adds (50 + 70) / 2 = 60.
        sum += ((500000 - d) / 5000 + RateWeaponCondition(*o)) / 2;
        ++count;
    }
    if (count == 0) return 0;
    return static_cast<int32_t>(std::clamp<int64_t>(sum / count, -100, 100));
}

// Sorts the detectable contacts into friends and foes by the sign of their attitude and keeps an
// average and a best for each side. The parameter a is the least strength of attitude that counts,
// in either direction.
void ScoreSystemContacts(const GalObj& ship, const ContactScores& outs, int32_t a, const ContactExclusion& exclude) {
    int64_t friendSum = 0, foeSum = 0;
    int32_t friendCount = 0, foeCount = 0, bestFriendScore = 0, bestFoeScore = 0;
    GalObj* bestFriend = nullptr;
    GalObj* bestFoe = nullptr;
    if (ObjectRegistry* around = NeighbourRegistryOf(&ship)) {
        ObjectIterator it(around, kGroupS | kGroupO);
        while (GalObj* o = it.Next()) {
            if (o == &ship || o->kind == kDeadPlayerMarkerKind || exclude(*o) || !CanDetectObject(&ship, o)) continue;
            bool same;
            const int32_t d = DistanceTo(ship, *o, same);
            if (!same) continue;
            int32_t score = 0, attitude = 0;
            const bool shuttle = o->kind == 43 && HasCharacter(*o) && o->ownerCharacter != kNoCharacter &&
                                 DislikesOwner(ship, *o) && ShuttleState(*o) > 1;
            // A guided munition matters only when the target id in its tail is this ship's; one
            // aimed elsewhere falls through to the character test below.
            const bool munition = IsGuidedMunitionKind(o->kind) && GetTailU32(*o, kTailTarget) == ship.uniqueId;
            if (shuttle || munition) {
                // Distance is capped at 50000, so these dangers score between 100 at contact and
                // 50 from there outward; at 20000 the score is 80.
                score = (100000 - std::min(d, 50000)) / 1000;
                // No real attitude exists for these objects, so one is made up that just meets the
                // threshold: with a at 20 it is -20, and the object counts as a foe. With a at 0
                // it would belong to neither side, so the next line skips it.
                attitude = -a;
                if (std::abs(attitude) < a || attitude == 0) continue;
            } else {
                if (!HasCharacter(*o) || d >= 900000) continue;
                const int32_t s = (900000 - d) / 9000;
                attitude = GetObjectAttitude(&ship, o);
                if (std::abs(attitude) < a) continue;
                int32_t s2;
                if (attitude > 0) {
                    // Contacts with a positive attitude are scored only when averageFriend is
                    // requested, so a caller that passes bestFriend alone gets none of them. The
                    // foe branch treats averageFoe the same way.
                    if (!outs.averageFriend) continue;
                    s2 = s + attitude;
                } else {
                    if (!outs.averageFoe) continue;
                    // Subtracting a negative attitude adds its strength, so a strong dislike
                    // raises a foe's score as a strong liking raises a friend's.
                    s2 = s - attitude;
                }
                // The mean of five measures, two of which are already in s2. At 450000 with
                // attitude 40, familiarity 30, hull 80 and weapons 60, it is (50 + 40 + 30 + 80 +
                // 60) / 5 = 52.
                score = (s2 + GetObjectFamiliarity(&ship, o) + HullShare(*o) + RateWeaponCondition(*o)) / 5;
            }
            if (attitude > 0) {
                if (outs.averageFriend) friendSum += score, ++friendCount;
                // The best starts at 0 and needs a strictly higher score, so a contact scoring 0
                // is not chosen and the first of two equals is kept.
                if (outs.bestFriend && score > bestFriendScore) bestFriendScore = score, bestFriend = o;
            } else if (attitude < 0) {
                if (outs.averageFoe) foeSum += score, ++foeCount;
                if (outs.bestFoe && score > bestFoeScore) bestFoeScore = score, bestFoe = o;
            }
        }
    }
    // The requested outputs are written even when there is no neighbour registry, so the caller
    // reads null and 0 and not stale values.
    if (outs.bestFriend) *outs.bestFriend = bestFriend;
    if (outs.bestFoe) *outs.bestFoe = bestFoe;
    if (outs.averageFriend) *outs.averageFriend = friendCount ? static_cast<int32_t>(friendSum / friendCount) : 0;
    if (outs.averageFoe) *outs.averageFoe = foeCount ? static_cast<int32_t>(foeSum / foeCount) : 0;
}

bool IsSpectator(const GalObj& object) { return object.kind == 50; }
bool IsStationKind(const GalObj& object) {
    return object.kind == 2 || object.kind == 3 || object.kind == 18 || object.kind == 61;
}

// Scores the surroundings of x, which need not be the ship that will act on the answer:
// UpdateDefendTarget passes the defended object. Without a threat the outputs are null and 0.
void FindGreatestThreat(const GalObj& x, int32_t range, GalObj** outObject, int32_t* outScore) {
    GalObj* best = nullptr;
    int32_t bestScore = 0;
    bool bestUrgent = false;
    // A range of 0 or less ends the search here, which also protects the division by range below.
    if (ObjectRegistry* around = NeighbourRegistryOf(&x); around && range > 0) {
        ObjectIterator it(around, kGroupO);
        while (GalObj* o = it.Next()) {
            if (o == &x || o->immobilised || o->kind == kDeadPlayerMarkerKind || !CanDetectObject(&x, o)) continue;
            bool same;
            int32_t d = DistanceTo(x, *o, same);
            if (!same) continue;
            int32_t score = 0;
            bool urgent = false;
            const bool shipKind = o->kind == 0 || o->kind == 1 || o->kind == 47 || o->kind == 56;
            if (shipKind && HasCharacter(*o)) {
                const int32_t attitude = GetObjectAttitude(&x, o);
                // Mild dislike down to -5 is tolerated, and a ship with an armament rating below 2
                // is no threat however hostile it is.
                if (attitude >= -5 || d > range || RateArmament(*o) < 2) continue;
                d = std::max(d, 1);
                // d is at most range here, so closeness cannot be negative: with a range of
                // 100000, a ship at 25000 gets 75.
                const int32_t closeness = std::min<int32_t>(static_cast<int32_t>(int64_t{range - d} * 100 / range), 100);
                int32_t s = std::abs(attitude) + closeness + (o->kind == 47 ? 50 : 0);
                const int32_t v = GetClosingSpeedOfObjects(x, *o);
                const int32_t speed = FloatLength3D(o->velocity[0], o->velocity[1], o->velocity[2]);
                // A ship is urgent within 55000, or when it is fast and its closing speed is at
                // least three quarters of its own speed. A speed of 4800000 needs a closing speed
                // of 3600000.
                urgent = (speed >= 3072000 && v > 3072000 && int64_t{v} >= int64_t{3} * speed / 4) || d <= 55000;
                const int32_t t = static_cast<int32_t>(std::clamp<int64_t>(int64_t{v / 50} * 6144, 0, 100));
                score = (s + t + GetObjectFamiliarity(&x, o) + HullShare(*o) + RateWeaponCondition(*o)) / 5;
            } else if (o->kind == 43 && HasCharacter(*o) && o->ownerCharacter != kNoCharacter && DislikesOwner(x, *o) &&
                       ShuttleState(*o) > 1 && d <= range) {
                // The score is the ratio of range to distance, so it stays low until the shuttle
                // is near: with a range of 100000 it is 5 at 20000 and reaches the cap of 100 at
                // 1000. The lower bound of 1 avoids a division by zero.
                score = std::min<int32_t>(range / std::max(d, 1), 100);
            } else if (o->kind == 45 && HasCharacter(x) && d <= range) {
                uint8_t faction = 0;
                if (o->auxHandle != 0 && DREXL_HandleSize(o->auxHandle) >= kDefencePodRecordSize) {
                    // The guided device's faction byte is the owner faction of its tail.
                }
                faction = GetTailU8(*o, kTailSecond);
                // A device whose faction byte equals the career of x's character is not a threat
                // to x.
                if (faction == CharacterFaction(x)) continue;
                score = std::min<int32_t>(range / std::max(d, 1), 100);
            } else {
                continue;
            }
            // Besides a higher score, urgency can win: an urgent contact scoring 40 displaces a
            // non-urgent best scoring 70. bestUrgent describes whichever contact is currently
            // held.
            if (score > bestScore || (urgent && !bestUrgent && score > 0)) {
                best = o;
                bestScore = score;
                bestUrgent = urgent;
            }
        }
    }
    if (bestScore == 0) best = nullptr;
    if (outObject) *outObject = best;
    if (outScore) *outScore = bestScore;
}

void UpdateDefendTarget(GalObj& defender, const GalObj& defended) {
    GalObj* threat = nullptr;
    int32_t score = 0;
    // The search is done before the defender's record is locked, because RateArmament locks the AI
    // records of contacts and the defender may be one of them.
    FindGreatestThreat(defended, 100000, &threat, &score);
    AIRecord* r = LockAIRecord(&defender);
    if (!r) return;
    // Starting from 0 clears an earlier defendTarget when no threat qualifies this time.
    uint32_t result = 0;
    if (score > 10 && threat) {
        int32_t reluctance = 20;
        if (PilotRecord* p = LockShipPilotRecord(&defender)) {
            // Helpfulness can raise the limit but not lower it below 20, which also applies when
            // there is no pilot record.
            reluctance = std::max<int32_t>(p->helpfulness, 20);
            ReleaseShipPilotRecord(p);
        }
        // The defender acts unless it likes the threat better than the defended object by the
        // limit or more. At -30 against 40 the difference is -70 and it acts; at 60 against 30 the
        // difference is 30, and with a limit of 20 it declines.
        if (GetObjectAttitude(&defender, threat) - GetObjectAttitude(&defender, &defended) < reluctance)
            result = threat->uniqueId;
    }
    r->defendTarget = result;
    ReleaseAIRecord(r);
}

// Walks the whole universe registry without a same-sector test, so bases in other sectors compete
// too. FindNearestFriendlyBaseInSystem is the local counterpart.
GalObj* FindNearestFriendlyBase(const GalObj& ship, uint32_t* distance, int excludeClass4) {
    uint32_t best = UINT32_MAX;
    GalObj* found = nullptr;
    // The permission belongs to the ship, so it is read once and its AI record is not locked again
    // for each base.
    const bool mayRestricted = MayUseRestricted(ship);
    if (ObjectRegistry* universe = UniverseRegistry()) {
        ObjectIterator it(universe, kGroupS | kGroupO);
        while (GalObj* o = it.Next()) {
            if (!FriendlyBaseCandidate(ship, *o, excludeClass4)) continue;
            const uint32_t d = static_cast<uint32_t>(ApproxCoarseDistance(PositionDifference(o->position, ship.position)));
            // The distance is compared first, so a base's block is opened only when that base
            // would become the nearest.
            if (d < best && !(BaseIsRestricted(*o) && !mayRestricted)) {
                best = d;
                found = o;
            }
        }
    }
    // When nothing qualifies, the distance is UINT32_MAX and the result null.
    if (distance) *distance = best;
    return found;
}

// Takes candidates from the ship's neighbour registry and drops those DistanceTo cannot measure,
// since their distance of 0 would otherwise win.
GalObj* FindNearestFriendlyBaseInSystem(const GalObj& ship, uint32_t* distance, int excludeClass4) {
    uint32_t best = UINT32_MAX;
    GalObj* found = nullptr;
    const bool mayRestricted = MayUseRestricted(ship);
    if (ObjectRegistry* around = NeighbourRegistryOf(&ship)) {
        ObjectIterator it(around, kGroupS | kGroupO);
        while (GalObj* o = it.Next()) {
            if (!FriendlyBaseCandidate(ship, *o, excludeClass4)) continue;
            bool same;
            const int32_t d = DistanceTo(ship, *o, same);
            if (!same) continue;
            if (static_cast<uint32_t>(d) < best && !(BaseIsRestricted(*o) && !mayRestricted)) {
                best = static_cast<uint32_t>(d);
                found = o;
            }
        }
    }
    if (distance) *distance = best;
    return found;
}

// Picks the highest bounty in reach, not the nearest target: of 500, 200 and 800 within 150000,
// the 800 wins at whatever distance.
GalObj* FindBountyTarget(const GalObj& ship) {
    ObjectRegistry* around = NeighbourRegistryOf(&ship);
    if (!around) return nullptr;
    GalObj* best = nullptr;
    // The bar starts at 0 and rises with each pick, so a character without a bounty is not chosen
    // and a tie keeps the earlier one.
    int32_t bar = 0;
    ObjectIterator it(around, kGroupO);
    while (GalObj* o = it.Next()) {
        if (o == &ship || !HasCharacter(*o)) continue;
        const UniverseCharacter* c = CharacterAt(o->characterIndex);
        // The character's state must be 3 or 4, and the ship must both dislike and detect the
        // object.
        if (!c || (c->state != 3 && c->state != 4) || GetObjectAttitude(&ship, o) >= 0 || !CanDetectObject(&ship, o))
            continue;
        bool same;
        const int32_t d = DistanceTo(ship, *o, same);
        if (!same || d >= 150000 || c->bountyTotal <= bar) continue;
        bar = c->bountyTotal;
        best = o;
    }
    return best;
}

// Needs no detection test, unlike the searches for ships here, so an undetected pod within 100000
// can be returned.
GalObj* FindNearestCargoPod(const GalObj& ship) {
    ObjectRegistry* around = NeighbourRegistryOf(&ship);
    if (!around) return nullptr;
    GalObj* best = nullptr;
    int32_t bestDistance = 0;
    ObjectIterator it(around, kGroupO);
    while (GalObj* o = it.Next()) {
        if (o->kind != 31) continue;
        bool same;
        const int32_t d = DistanceTo(ship, *o, same);
        if (!same || d >= 100000) continue;
        // The test for no pod yet is needed because bestDistance starts at 0, which no distance
        // could undercut.
        if (!best || d < bestDistance) best = o, bestDistance = d;
    }
    return best;
}

namespace {

// The class of the bay an entry sits in (0 when the bay is outside the list).
template <class Fn> void ForEachEntryInBayClass(const GalObj& object, uint8_t bayClass, Fn&& fn) {
    // Without gadgets or bays fn is not called at all. An entry whose bay index lies beyond the
    // bays is skipped too.
    if (object.gadgetCount == 0 || object.bayCount == 0 || object.baysHandle == 0) return;
    GadgetEntry list[kGadgetBlockEntries];
    const int n = CopyGadgetEntries(&object, list, kGadgetBlockEntries);
    const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(object.baysHandle, kDrexlMustExist));
    if (!bays) return;
    // The bay count is limited to what the block can hold, so a bayCount larger than the block
    // does not lead to reads past its end.
    const int bayRoom = DREXL_HandleSize(object.baysHandle) / static_cast<int32_t>(sizeof(BayRecord));
    const int bayCount = std::min<int>(object.bayCount, bayRoom);
    for (int i = 0; i < n; ++i)
        if (list[i].bay < bayCount && bays[list[i].bay].bayClass == bayClass) fn(list[i]);
    DREXL_UnRequest(bays);
}

}  // namespace

int32_t CargoValueOfBayClass(uint8_t bayClass, const GalObj& object) {
    int64_t sum = 0;
    // Amount times list price, in 64 bits: 20 units at 150 add 3000. The total is clamped on
    // return, so an enormous cargo gives INT32_MAX and does not wrap.
    ForEachEntryInBayClass(object, bayClass, [&](const GadgetEntry& e) { sum += int64_t{e.amount} * e.listPrice; });
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

int32_t OreInBaysOfClass(uint8_t bayClass, const GalObj& object) {
    int32_t sum = 0;
    ForEachEntryInBayClass(object, bayClass, [&](const GadgetEntry& e) {
        // Both ends of the ore range are included.
        if (e.type >= kFirstOreType && e.type <= kLastOreType) sum += e.amount;
    });
    return sum;
}

// Judges by capacity and not by gadget entries: a bay is empty when its free capacity equals its
// full capacity. An object without bays, or without any of this class, also counts as empty.
int AreBaysOfClassEmpty(uint8_t bayClass, const GalObj& object) {
    if (object.bayCount == 0 || object.baysHandle == 0) return 1;
    const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(object.baysHandle, kDrexlMustExist));
    if (!bays) return 1;
    const int bayRoom = DREXL_HandleSize(object.baysHandle) / static_cast<int32_t>(sizeof(BayRecord));
    const int n = std::min<int>(object.bayCount, bayRoom);
    int empty = 1;
    for (int i = 0; i < n; ++i)
        if (bays[i].bayClass == bayClass && bays[i].freeCapacity != bays[i].capacity) empty = 0;
    DREXL_UnRequest(bays);
    return empty;
}

// Counts the neighbouring objects of kind 43 whose tail target is this object's id, whatever their
// state or owner.
int32_t CountShuttlesBoundTo(const GalObj& object) {
    ObjectRegistry* around = NeighbourRegistryOf(&object);
    if (!around) return 0;
    int32_t n = 0;
    ObjectIterator it(around, kGroupS | kGroupO);
    while (GalObj* o = it.Next())
        if (o->kind == 43 && GetTailU32(*o, kTailTarget) == object.uniqueId) ++n;
    return n;
}

// When no point is found, mipPoint receives -1 while approachPoint and mineKind keep what the
// caller put in them, so mipPoint has to be tested first.
void ChooseMineLaunchPoint(const GalObj& ship, const GalObj& target, int32_t* approachPoint, int32_t* mipPoint,
                           uint8_t* mineKind) {
    // Gadget types 204 and 206 stand behind mine kinds 5 and 6; a ship carrying neither ends with
    // -1.
    const bool kind5 = GetGadgetTypeAmount(204, &ship) != 0;
    const bool kind6 = GetGadgetTypeAmount(206, &ship) != 0;
    int32_t mip = -1;
    // A target model without system points has no point to lay at.
    bool hasPoints = false;
    // The lambda sets hasPoints and returns its negation, so visiting a single point settles the
    // question.
    if (target.modelId >= 0) ForEachModelPoint(target.modelId, [&](const SystemPoint&) { return !(hasPoints = true); });
    if (hasPoints) {
        const int32_t point15 = GetSystemPointofType(target, 15);
        const int32_t point16 = GetSystemPointofType(target, 16);
        // Each row is one pass: the first number is the point type for kind 5, the second for kind
        // 6. The first row goes with approach point type 16, the second with type 15.
        const int32_t passes[2][2] = {{14, 13}, {12, 11}};
        for (int pass = 0; pass < 2 && mip == -1; ++pass) {
            // Kind 5 is preferred within a pass, but the pass matters more: a type 13 point for
            // kind 6 is taken before a type 12 point for kind 5.
            if (kind5) {
                mip = FindMIPPoint(target, passes[pass][0]);
                if (mip != -1 && mineKind) *mineKind = 5;
            }
            if (mip == -1 && kind6) {
                mip = FindMIPPoint(target, passes[pass][1]);
                if (mip != -1 && mineKind) *mineKind = 6;
            }
            // A ship with only kind 6 and a target offering only type 11 finds nothing in the
            // first pass; the second gives that point, mine kind 6 and the type 15 approach point.
            if (mip != -1 && approachPoint) *approachPoint = pass == 0 ? point16 : point15;
        }
    }
    if (mipPoint) *mipPoint = mip;
}
