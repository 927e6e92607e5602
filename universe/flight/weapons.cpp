/*
 * Builds a ship's weapon list, fires its entries and chooses targets and target subsystems, all
 * working on the shared PilotCommon block. The list is derived from the gadget and bay blocks;
 * firing reads it, spends charge and ammunition, and rebuilds it after ammunition is removed.
 * Choosing a target first tidies the player's target history, then stores the target, clears the
 * subsystem and sets the lock counter. The subsystem choosers then work on whatever target is
 * stored.
 */
#include "universe/flight/weapons.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "story/services.h"
#include "universe/data_records.h"
#include "universe/flight/fire_dispatch.h"
#include "universe/flight/flight.h"
#include "universe/flight/gadget_table.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_state.h"
#include "universe/flight/weapon_templates.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "universe/objects.h"
#include "universe/ship/systems_block.h"
#include "universe/sim_context.h"
#include "universe/system_points.h"

namespace {

constexpr int kMaxEntries = 16;
constexpr int kMaxBays = 16;
// The lock counter must equal this value exactly for FireWeaponEntry to mark its shot as having a
// target.
constexpr int16_t kLocked = -48;
constexpr int32_t kClosestRange = 4488717;
constexpr int32_t kHistoryFar = 2000000000;
constexpr int32_t kAcquisitionDivisor = 4166666;
constexpr int kHistorySlots = 16;
constexpr uint8_t kLeavingBase = 6;
constexpr uint8_t kNoTargetKind = 17;
constexpr int kCapitalShip = 47;

// SelectTargetByMode treats the common block as part of a PlayerPilotState only for these two
// kinds; other ships have no target history.
bool HasPlayerBlock(const GalObj* ship) { return ship && (ship->kind == 0 || ship->kind == 28); }

// The ship's gadget entries, copied.
std::vector<GadgetEntry> Gadgets(const GalObj* ship) {
    std::vector<GadgetEntry> out(kGadgetBlockEntries);
    // The buffer starts at full capacity and is cut to the number copied, so callers can walk the
    // entries without holding a lock on the block.
    out.resize(static_cast<size_t>(CopyGadgetEntries(ship, out.data(), kGadgetBlockEntries)));
    return out;
}

// The class of each of the ship's bays (0 outside the list).
std::vector<uint8_t> BayClasses(const GalObj* ship) {
    // With 256 entries, any one-byte bay number can be used as an index without a range check.
    std::vector<uint8_t> out(256, 0);
    if (!ship || ship->baysHandle == 0 || ship->bayCount == 0) return out;
    const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(ship->baysHandle, kDrexlMustExist));
    if (!bays) return out;
    // The count is limited to the records that really fit in the block, so a larger bayCount
    // cannot read past its end.
    const int n = std::min<int>(ship->bayCount, DREXL_HandleSize(ship->baysHandle) / int(sizeof(BayRecord)));
    for (int i = 0; i < n; ++i) out[i] = bays[i].bayClass;
    DREXL_UnRequest(bays);
    return out;
}

int32_t RefireDelay(const GalObj* ship, const WeaponEntry& e) {
    return ship->kind == kCapitalShip ? e.globalRefire * 2 : e.globalRefire;
}

// Doubled delays can exceed a byte: a globalRefire of 200 becomes 400 on a capital ship and is
// stored as 255.
uint8_t ClampByte(int32_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, 255)); }

// Distance from the ship, INT32_MAX when the two are not in one sector.
int32_t DistanceTo(const GalObj* ship, const GalObj* o, int32_t v[3]) {
    if (!RelativeVector(v, o->position, ship->position)) return INT32_MAX;
    return ApproxLength3D(v[0], v[1], v[2]);
}

// A negative kindClass or a null owner switches that test off. The owner test compares the
// object's own target with the owner's id, so it finds munitions aimed at the owner, not those it
// fired.
bool PassesFilters(const GalObj* ship, const GalObj* o, int kindClass, const GalObj* owner) {
    if (o == ship || o->current.v[kSvMass] == 0 || o->kind == kNoTargetKind || o->dockingState == kLeavingBase)
        return false;
    if (kindClass >= 0 && KindClassOf(o->kind) != kindClass) return false;
    if (owner && GetTailU32(*o, kTailTarget) != owner->uniqueId) return false;
    return true;
}

// With any filter set, objects other than ships and ships without a character are refused.
// kOtherCareers accepts whatever is not 1, 7 or 8, the careers that have modes of their own.
bool PassesCareer(const GalObj* o, int career) {
    if (career == kNoCareerFilter) return true;
    const uint8_t c = KindClassOf(o->kind);
    if ((c != kClassShip && c != kClassCapitalShip) || o->characterIndex == kNoCharacter) return false;
    const UniverseCharacter* ch = CharacterAt(o->characterIndex);
    if (!ch) return false;
    if (career == kOtherCareers) return ch->career != 1 && ch->career != 7 && ch->career != 8;
    return ch->career == career;
}

// Systems in the target's systems block (0 without one).
int SystemCount(const GalObj& target) {
    if (target.systemsHandle == 0) return 0;
    const int32_t size = DREXL_HandleSize(target.systemsHandle);
    if (size < int32_t(sizeof(SystemsBlockHeader))) return 0;
    const auto* h = static_cast<const SystemsBlockHeader*>(DREXL_RequestHandle(target.systemsHandle, kDrexlMustExist));
    if (!h) return 0;
    // Each system takes 4 bytes after the header, so the stored count is capped by what the block
    // can hold.
    const int count = std::min<int>(h->count, (size - int32_t(sizeof(SystemsBlockHeader))) / 4);
    DREXL_UnRequest(h);
    return count;
}

// A point's system works when its key lies within the systems block and its condition is not 0.
bool PointWorks(const GalObj& target, int32_t key, int systems) {
    return key >= 0 && key < systems && SystemCondition(target, key) != 0;
}

// What both subsystem choices need of the target; its model's points are walked when it passes.
const GalObj* SubsystemTarget(const PilotCommon& pilot) {
    const GalObj* t = GetObjectByUniqueId(pilot.target);
    if (!t || t->frame != -1 || t->kind == 31 || t->kind == 41 || t->systemsHandle == 0) return nullptr;
    bool any = false;
    ForEachModelPoint(t->modelId, [&](const SystemPoint&) {
        any = true;
        return false;
    });
    return any ? t : nullptr;
}

}  // namespace

// Difficulty 0 gives 1.1 * 160 = 176, 50 gives 32 and 100 gives 16, the fixed scale of ships that
// are not players. Values above 100 stay at 16, because the base is held at 0 before the
// fractional power is taken.
int32_t PlayerDamageScale(int32_t difficulty) {
    const double d = 1.0 - difficulty / 100.0;
    return static_cast<int32_t>((std::pow(std::max(d, 0.0), 3.32) + 0.1) * 160.0);
}

// Works in two passes: the first makes one entry per weapon template and collects its bays, the
// second adds up ammunition. The second must wait, since rounds count only for bays already listed
// and the first still tests the template's own ammunition value for -1.
void BuildWeaponList(const GalObj* ship, PilotCommon& pilot) {
    const std::vector<GadgetEntry> gadgets = Gadgets(ship);
    const std::vector<uint8_t> bayClass = BayClasses(ship);
    WeaponEntry list[kMaxEntries];
    int count = 0;
    for (const GadgetEntry& g : gadgets) {
        if (g.kind != kGkWeapon || bayClass[g.bay] != kBayWeapon) continue;
        const int type = static_cast<uint8_t>(g.subIndex);
        if (type >= kWeaponTemplateCount) continue;
        int at = -1;
        for (int i = 0; i < count; ++i)
            if (list[i].weaponType == type) at = i;
        if (at < 0) {
            if (count >= kMaxEntries) continue;
            list[count] = kWeaponTemplates[type];
            at = count++;
        }
        WeaponEntry& e = list[at];
        bool listed = false;
        for (int b = 0; b < e.bayCount; ++b) listed = listed || e.bays[b] == g.bay;
        // Several weapons of one type in the same bay count as one bay.
        if (listed || e.bayCount >= kMaxBays) continue;
        // A bay is listed only if the weapon needs no ammunition or matching rounds lie in that
        // same bay. An entry whose bays are all unfed stays in the list with no bays, and
        // FireWeaponEntry then does nothing with it.
        bool fed = e.ammunition == -1;
        for (const GadgetEntry& a : gadgets)
            fed = fed || (a.kind == kGkAmmunition && a.bay == g.bay && static_cast<uint8_t>(a.subIndex) == e.ammunitionSubIndex &&
                          a.amount != 0);
        if (fed) e.bays[e.bayCount++] = g.bay;
    }
    // Types are unique in the list, so this order does not depend on how the gadgets are arranged.
    std::sort(list, list + count, [](const WeaponEntry& a, const WeaponEntry& b) { return a.weaponType < b.weaponType; });
    for (const GadgetEntry& a : gadgets) {
        if (a.kind != kGkAmmunition) continue;
        // There is no break after a match: two weapons sharing a bay and an ammunition type each
        // count the same rounds, so 20 rounds show as 20 in both entries.
        for (int i = 0; i < count; ++i) {
            WeaponEntry& e = list[i];
            if (e.ammunition == -1 || e.ammunitionSubIndex != static_cast<uint8_t>(a.subIndex)) continue;
            bool inBay = false;
            for (int b = 0; b < e.bayCount; ++b) inBay = inBay || e.bays[b] == a.bay;
            if (inBay) e.ammunition += a.amount;
        }
    }
    // This overwrites each entry's bayCursor with the template's value, which is why
    // FireWeaponEntry restores the cursor after a rebuild. Slots beyond weaponCount keep stale
    // bytes.
    std::memcpy(pilot.weapons, list, sizeof(WeaponEntry) * count);
    pilot.weaponCount = static_cast<uint8_t>(count);
}

// Returns the first matching type in table order, or -1 when the gadget is not a known weapon or
// its weapon takes no ammunition.
int FindAmmoGadgetType(int weaponGadgetType) {
    GadgetTable table;
    const GadgetType* w = table.Type(weaponGadgetType);
    if (!w || w->kind != kGkWeapon || w->subIndex >= kWeaponTemplateCount) return -1;
    const uint8_t sub = kWeaponTemplates[w->subIndex].ammunitionSubIndex;
    if (sub == 255) return -1;
    for (int i = 0; i < table.Count(); ++i) {
        const GadgetType* t = table.Type(i);
        if (t->kind == kGkAmmunition && t->subIndex == sub) return i;
    }
    return -1;
}

// Tries each bay at most once, starting at the entry's cursor. In single fire the result is 1 when
// the attempt ended on a shot, a misfire or an unready bay, and 0 when the bays ran out without
// one. Multifire always returns 0, so callers learn of its shots through the shots counter.
int FireWeaponEntry(GalObj* ship, PilotCommon& pilot, int entryIndex, bool multifire, uint32_t& munition,
                    bool& tooLittleCharge, int* shots) {
    munition = 0;
    if (shots) *shots = 0;
    tooLittleCharge = false;
    if (!ship || entryIndex < 0 || entryIndex >= std::min<int>(pilot.weaponCount, kMaxEntries)) return 0;
    WeaponEntry& e = pilot.weapons[entryIndex];
    const int bayCount = std::min<int>(e.bayCount, kMaxBays);
    if (bayCount == 0) return 0;

    // Multifire divides the charge once, before any shot: 900 over 3 bays offers 300 to each,
    // whatever the earlier bays used.
    const int32_t chargePerBay = multifire ? ship->current.v[kSvWeaponCharge] / bayCount
                                           : ship->current.v[kSvWeaponCharge];
    const int32_t damageScale = ship->kind == 0 ? PlayerDamageScale(LiveSettings().game_difficulty) : 16;
    GalObj* target = GetObjectByUniqueId(pilot.target);
    const bool locked = pilot.lockCounter == kLocked;
    const bool needsNoAmmunition = e.ammunition == -1;
    const uint8_t weaponType = e.weaponType;
    uint8_t used[kMaxBays];
    int usedCount = 0;
    bool passOver = false;
    int result = 0;

    for (int tries = 0; tries < bayCount; ++tries) {
        // A cursor beyond the current bays restarts at 0. It is advanced before the readiness
        // test, so an unready bay is not tried first again next time: with 3 bays and cursor 2,
        // multifire tries 2, 0, 1.
        const int pos = e.bayCursor < bayCount ? e.bayCursor : 0;
        const uint8_t bay = e.bays[pos];
        e.bayCursor = static_cast<uint8_t>(pos + 1 < bayCount ? pos + 1 : 0);
        // The slot delay is indexed by position in the bay list, not by bay number. An ammunition
        // value of -1 passes the test because only 0 means empty.
        const bool ready = pilot.slotRefire[pos] == 0 && ship->current.v[kSvWeaponCharge] >= e.minCharge && e.ammunition != 0;
        if (!ready) {
            // An unready bay ends single fire, unless an earlier bay already fired without using
            // charge; then the remaining bays are still tried.
            if (!multifire && !passOver) {
                result = 1;
                break;
            }
            continue;
        }
        const int32_t power = GetUsableGadgetKindRating(kGkWeapon, ship, bay, weaponType);
        // The draw is 0 to 63, so a rating of 48 misfires 16 times in 64 and one of 64 or more
        // never does. A misfire starts the global delay but not the slot's.
        if ((SimRandom().Next() & 63) >= power) {
            pilot.globalRefire = ClampByte(RefireDelay(ship, e));
            if (!multifire) {
                result = 1;
                break;
            }
            continue;
        }
        // About one in four attempts that get this far wears the weapon by one point of condition,
        // stopping at 0. The change must be made in the live block, since the Gadgets helper
        // returns only a copy.
        if (weaponType == 8 && (SimRandom().Next() & 3) == 0) {
            const int g = FindGadgetOfKind(kGkWeapon, ship, bay, weaponType);
            if (g >= 0 && ship->gadgetsHandle != 0) {
                auto* list = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
                if (list) {
                    if (list[g].condition > 0) list[g].condition = static_cast<uint8_t>(list[g].condition - 1);
                    DREXL_UnRequest(list);
                }
            }
        }
        FireRequest request;
        request.target = target;
        request.targetKey = pilot.targetSubsystem;
        request.hasTarget = locked ? 1 : 0;
        request.firePointKey = bay;
        request.charge = chargePerBay;
        request.damageScale = damageScale;
        const int32_t u = FireWeaponShot(ship, e, request);
        if (request.launched) munition = request.launched->uniqueId;
        if (u < e.maxCharge && ship->current.v[kSvWeaponCharge] < e.minCharge) tooLittleCharge = true;
        ship->base.v[kSvWeaponCharge] -= u;
        // Both delays start even if the shot used no charge.
        pilot.slotRefire[pos] = e.slotRefire;
        pilot.globalRefire = ClampByte(RefireDelay(ship, e));
        if (u != 0) {
            if (shots) ++*shots;
            NotifyNPCsOfFire(*ship, e.range);
            SetGadgetKindPower(kGkWeapon, ship, 100, bay, weaponType);
            // Bays are only noted here and their rounds removed after the loop, because the
            // rebuild can change the bay list the loop is indexing. Capital ships spend no
            // ammunition on fire type 2.
            if (!needsNoAmmunition && !(e.fireType == 2 && ship->kind == kCapitalShip)) used[usedCount++] = bay;
        }
        if (!multifire) {
            if (u != 0) {
                result = 1;
                break;
            }
            passOver = true;
        }
    }

    if (usedCount > 0) {
        // These are copied first because e refers to a slot of the list that BuildWeaponList is
        // about to overwrite.
        const uint8_t sub = e.ammunitionSubIndex;
        const int16_t perShot = e.ammunitionPerShot;
        const uint8_t cursor = e.bayCursor;
        for (int i = 0; i < usedCount; ++i) RemoveGadget(ship, kGkAmmunition, used[i], sub, perShot, -1);
        BuildWeaponList(ship, pilot);
        for (int i = 0; i < std::min<int>(pilot.weaponCount, kMaxEntries); ++i) {
            WeaponEntry& r = pilot.weapons[i];
            // The entry is looked up again by type, and its cursor falls back to 0 if bays that
            // ran dry have shortened the list.
            if (r.weaponType != weaponType) continue;
            r.bayCursor = cursor < r.bayCount ? cursor : 0;
        }
    }
    return result;
}

// Scales the direction to length 512 and measures its gap to the ship's nose vector: 0 is dead
// ahead, about 724 at right angles and about 1024 directly behind. A zero direction returns 1,
// which avoids the division and ranks as almost ahead.
int32_t GetHeadingError(const GalObj* ship, const int32_t direction[3]) {
    const int32_t len = ApproxLength3D(direction[0], direction[1], direction[2]);
    if (len == 0) return 1;
    Vector32 nose{0, 0, 512};
    UnrotateVectorByAngles(nose, ship->orientation);
    int32_t d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = static_cast<int32_t>(int64_t{direction[i]} * 512 / len) - (i == 0 ? nose.x : (i == 1 ? nose.y : nose.z));
    return ApproxLength3D(d[0], d[1], d[2]);
}

void PruneTargetHistory(const GalObj* ship, PlayerPilotState& pilot) {
    const int32_t storedCount = pilot.historyCount;
    const int32_t count = std::clamp<int32_t>(storedCount, 0, kHistorySlots - 1);
    uint32_t history[kHistorySlots];
    std::memcpy(history, pilot.history, sizeof history);
    int32_t kept = 0;
    // Entries live in slots 1 to 15. Survivors are packed towards slot 1 in order: if the second
    // of four is gone, the third and fourth move down and the count becomes 3.
    for (int i = 1; i <= count; ++i) {
        const GalObj* o = GetObjectByUniqueId(history[i]);
        bool keep = o != nullptr;
        if (keep) {
            int32_t v[3];
            const int32_t d = DistanceTo(ship, o, v);
            // Objects in another sector come back as INT32_MAX and fail the first test. Kind
            // classes below kClassBase must also be within detection range; the others are kept at
            // any distance in the sector.
            keep = d <= kHistoryFar && !(KindClassOf(o->kind) < kClassBase && d >= GetDetectionRange(ship, o));
        }
        if (keep) history[++kept] = history[i];
    }
    for (int i = kept + 1; i < kHistorySlots; ++i) history[i] = 0;
    std::memcpy(pilot.history, history, sizeof history);
    pilot.historyCount = kept;
    // The position is only limited to the new count; it does not follow an entry that moved down.
    if (pilot.historyPosition > kept) pilot.historyPosition = kept;
    if (pilot.historyPosition < 0) pilot.historyPosition = 0;
}

void PushTargetHistory(PlayerPilotState& pilot) {
    const uint32_t current = pilot.target;
    if (current == 0 || !GetObjectByUniqueId(current)) return;
    const int32_t storedPosition = pilot.historyPosition;
    int32_t pos = std::clamp<int32_t>(storedPosition, 0, kHistorySlots - 1);
    uint32_t history[kHistorySlots];
    std::memcpy(history, pilot.history, sizeof history);
    // A target already at the current position is not added again, so stepping through the history
    // does not change it.
    if (history[pos] == current) return;
    if (pos == kHistorySlots - 1) {
        // When all slots are in use the oldest entry, in slot 1, is dropped to make room at slot
        // 15.
        for (int i = 1; i < kHistorySlots - 1; ++i) history[i] = history[i + 1];
        --pos;
    }
    ++pos;
    history[pos] = current;
    std::memcpy(pilot.history, history, sizeof history);
    pilot.historyPosition = pos;
    // Setting the count to the position cuts off the entries ahead: a new target at position 2 of
    // 5 goes into slot 3, and the old entries 4 and 5 can no longer be reached.
    pilot.historyCount = pos;
}

GalObj* FindClosestObject(GalObj* ship, int kindClass, const GalObj* owner) {
    SensorScan scan;
    GalObj* best = nullptr;
    int32_t bestDistance = INT32_MAX;
    while (GalObj* o = NextObjectInSensorRange(ship, scan, kClosestRange)) {
        if (!PassesFilters(ship, o, kindClass, owner)) continue;
        // On equal distances the object scanned first is kept.
        if (scan.distance < bestDistance) {
            bestDistance = scan.distance;
            best = o;
        }
    }
    return best;
}

GalObj* FindCentreObject(GalObj* ship, int32_t scanRange) {
    SensorScan scan;
    GalObj* best = nullptr;
    int32_t bestError = INT32_MAX;
    while (GalObj* o = NextObjectInSensorRange(ship, scan, scanRange / 2)) {
        if (!PassesFilters(ship, o, -1, nullptr)) continue;
        int32_t v[3];
        if (!RelativeVector(v, o->position, ship->position)) continue;
        // Only the angle off the nose counts; a far object dead ahead beats a near one to the
        // side.
        const int32_t error = GetHeadingError(ship, v);
        if (error < bestError) {
            bestError = error;
            best = o;
        }
    }
    return best;
}

GalObj* FindNextInCycle(GalObj* ship, const GalObj* current, int32_t scanRange, int kindClass, const GalObj* owner,
                        int career) {
    SensorScan scan;
    std::vector<GalObj*> found;
    while (GalObj* o = NextObjectInSensorRange(ship, scan, scanRange / 2))
        if (PassesFilters(ship, o, kindClass, owner) && PassesCareer(o, career)) found.push_back(o);
    if (found.empty()) return nullptr;
    // Cycles in the scan's order and wraps: with 3 found and the current one last, index 3 % 3
    // gives the first. A current target that is not among them also leads to the first.
    for (size_t i = 0; i < found.size(); ++i)
        if (found[i] == current) return found[(i + 1) % found.size()];
    return found.front();
}

GalObj* SelectTargetByMode(GalObj* ship, PilotCommon& common, int mode, GalObj* given) {
    if (!ship) return nullptr;
    PilotCommon& pilot = common;
    PlayerPilotState* own = HasPlayerBlock(ship) ? &PlayerStateOf(*ship, common) : nullptr;
    pilot.proximityFlag = 0;
    if (own) {
        own->outOfRangeCounter = 0;
        own->hitFlag = 0;
        // Pruning precedes the push so that the current target is added after live entries only,
        // and both precede the switch because the next and previous modes step through this
        // history.
        PruneTargetHistory(ship, *own);
        PushTargetHistory(*own);
    }
    GalObj* current = GetObjectByUniqueId(pilot.target);
    // Avionics at or below the minimum leave the target alone, though the flags and history above
    // have already been updated.
    if (GetGadgetKindRating(kGkAvionics, ship, kAnyGadget, kAnyGadget) <= kAvionicsMinimum) {
        if (own && own->powerLevel == 100) Outputs().HudMessage(*ship, kHudUnableCpu, nullptr);
        return current;
    }
    const int32_t scanRange = own ? int32_t{own->scanRange} : kScanRangeMax;  // a copy: the field is packed
    GalObj* chosen = nullptr;
    switch (mode) {
    case kTargetNext:
        // Entries lie ahead only after stepping back, so this mode first retraces those and then
        // goes on to cycle through the objects in range.
        if (own && own->historyPosition < own->historyCount) {
            const int32_t pos = std::clamp<int32_t>(own->historyPosition + 1, 1, kHistorySlots - 1);
            own->historyPosition = pos;
            chosen = GetObjectByUniqueId(own->history[pos]);
        } else {
            chosen = FindNextInCycle(ship, current, scanRange, -1, nullptr, kNoCareerFilter);
        }
        break;
    case kTargetClosest: chosen = FindClosestObject(ship, -1, nullptr); break;
    case kTargetCentre: chosen = FindCentreObject(ship, scanRange); break;
    case kTargetIncoming: chosen = FindClosestObject(ship, kClassMunition, ship); break;
    case kTargetNextMissile: chosen = FindNextInCycle(ship, current, scanRange, kClassMunition, ship, kNoCareerFilter); break;
    case kTargetGiven:
        if (given) {
            int32_t v[3];
            if (DistanceTo(ship, given, v) < GetDetectionRange(ship, given)) chosen = given;
        }
        break;
    case kTargetNextEarth: chosen = FindNextInCycle(ship, current, scanRange, -1, nullptr, 7); break;
    case kTargetNextMars: chosen = FindNextInCycle(ship, current, scanRange, -1, nullptr, 8); break;
    case kTargetNextMarauder: chosen = FindNextInCycle(ship, current, scanRange, -1, nullptr, 1); break;
    case kTargetNextOther: chosen = FindNextInCycle(ship, current, scanRange, -1, nullptr, kOtherCareers); break;
    case kTargetPrevious:
        if (own && own->historyPosition > 0) {
            const int32_t pos = std::min<int32_t>(own->historyPosition - 1, kHistorySlots - 1);
            own->historyPosition = pos;
            chosen = GetObjectByUniqueId(own->history[pos]);
        }
        break;
    default: return current;
    }
    // Reached by each known mode even when nothing was found, so a failed search drops the old
    // target; an unknown mode has returned above and keeps it.
    pilot.target = ObjectRef(chosen);
    pilot.targetSubsystem = -1;
    // The starting count grows with the detection range: 41666660 gives 10. Without a chosen
    // object the counter keeps its old value.
    if (chosen) pilot.lockCounter = static_cast<int16_t>(std::min<int32_t>(GetDetectionRange(ship, chosen) / kAcquisitionDivisor, INT16_MAX));
    return chosen;
}

// Takes the next working system after the present one in model order. Running off the end gives
// -1, from which the next call starts over: with working keys 2 and 5 the choice goes -1, 2, 5,
// -1.
void SelectNextSubsystem(PilotCommon& pilot) {
    const GalObj* t = SubsystemTarget(pilot);
    if (!t) return;
    const int systems = SystemCount(*t);
    const int16_t previous = pilot.targetSubsystem;
    pilot.targetSubsystem = -1;
    bool past = previous < 0;
    int16_t chosen = -1;
    ForEachModelPoint(t->modelId, [&](const SystemPoint& p) {
        if (!past) {
            past = p.key == previous;
            return true;
        }
        if (p.type >= kPointFirstSystem && PointWorks(*t, p.key, systems)) {
            chosen = static_cast<int16_t>(p.key);
            return false;
        }
        return true;
    });
    pilot.targetSubsystem = chosen;
}

void SelectNearestTurret(const GalObj* ship, PilotCommon& pilot) {
    const GalObj* t = SubsystemTarget(pilot);
    if (!t || !ship) return;
    int32_t v[3];
    if (!RelativeVector(v, t->position, ship->position)) return;
    const int systems = SystemCount(*t);
    int32_t best = INT32_MAX;
    int16_t chosen = -1;
    ForEachModelPoint(t->modelId, [&](const SystemPoint& p) {
        if (p.type != kPointTurret || !PointWorks(*t, p.key, systems)) return true;
        int32_t offset[3];
        GetSystemPointWorldOffset(t->modelId, p.key, t->orientation, offset);
        // The turret's turned offset is added to the vector from ship to target, so the distance
        // is to the mount itself, not the target's centre.
        const int32_t d = ApproxLength3D(v[0] + offset[0], v[1] + offset[1], v[2] + offset[2]);
        if (d < best) {
            best = d;
            chosen = static_cast<int16_t>(p.key);
        }
        return true;
    });
    // With no working turret the earlier subsystem choice stays, whereas SelectNextSubsystem
    // resets it to -1.
    if (chosen >= 0) pilot.targetSubsystem = chosen;
}
