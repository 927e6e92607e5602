/*
 * Builds a repeatable crowd of NPC ships around the universe's bases and drives it through
 * UniverseTick. The constructor draws careers, designs, places and routes from one seeded
 * generator, so the order of the draws is part of the result. Tick sets the seen flags before the
 * universe runs, then compares the ships with the snapshots in ships_ to count events and refill
 * empty order stacks. Ships are remembered by unique id and looked up again when needed, so one
 * that has gone is skipped. Hash folds their state into one number for comparing runs.
 */
#include "ai/testing/npc_traffic.h"

#include <cstdio>
#include <cstring>

#include "ai/reference_index.h"
#include "ai/travel.h"
#include "foundation/drexl.h"
#include "foundation/fixed.h"
#include "foundation/settings.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

// Compared with the approximate length and strictly, so a ship at exactly this distance is not
// seen.
constexpr int32_t kSeenRange = 2000000;
constexpr int32_t kWaitSteps = 600;
// Travellers that start part-way along their route start this far (and up to kPartWaySpread
// farther) from their first gate or their destination, so that at their safe speed of some 35
// units a step they arrive within the benchmark's run.
constexpr int32_t kPartWayNear = 10000;
constexpr int32_t kPartWaySpread = 80000;

// FNV-1a step over raw bytes. The running hash goes in and comes out, so calls chain and their
// order matters; padding inside a hashed struct counts too.
uint64_t Fold(uint64_t h, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Treats the resource as a packed array of ShipDescription and copies one out, so the result
// outlives the release. The index wraps: kPresetDesignCount gives design 0 again. Without the
// resource the description comes back all zero.
ShipDescription PresetDesign(int index) {
    ShipDescription d;
    std::memset(static_cast<void*>(&d), 0, sizeof d);
    const void* data = DREXL_RequestResource(ResourceId(kArchiveGame, kPresetDesignsResource));
    if (!data) return d;
    std::memcpy(static_cast<void*>(&d), static_cast<const uint8_t*>(data) + (index % kPresetDesignCount) * sizeof d,
                sizeof d);
    DREXL_UnRequest(data);
    return d;
}

}  // namespace

// Appends at the end of the character table, so the index is the old count and also serves as the
// character's id. A full table is detected before anything is changed.
int MakeNpcCharacter(uint8_t career, const uint8_t priorities[5], uint8_t skill) {
    UniverseCharacter* table = CharacterTable();
    const int index = CharacterCount();
    if (!table || index >= kMaxCountedCharacters) return -1;
    SetCharacterCount(index + 1);
    UniverseCharacter& c = table[index];
    std::memset(static_cast<void*>(&c), 0, sizeof c);
    c.state = 3;
    c.id = static_cast<uint16_t>(index);
    c.index = static_cast<uint16_t>(index);
    c.alias = -1;
    c.portrait = -1;
    c.career = career;
    uint16_t handle = 0;
    auto* pilot = static_cast<PilotRecord*>(DREXL_NewHandle(&handle, sizeof(PilotRecord)));
    std::memset(static_cast<void*>(pilot), 0, sizeof(PilotRecord));
    pilot->hardness = 50;
    pilot->leader = -1;
    for (int i = 0; i < 5; ++i) pilot->preferences[i] = static_cast<uint8_t>(10 + i);
    // The first five preferences are fixed at 10 to 14 and the queue priorities follow. Priorities
    // {1, 2, 3, 4, 5} therefore land in preferences[5] to preferences[9].
    for (int i = 0; i < 5; ++i) pilot->preferences[5 + i] = priorities[i];
    pilot->valueD = skill;
    // Ends only the access to the block; the record lives on through the handle stored in the
    // character.
    DREXL_UnRequest(pilot);
    c.auxHandle = handle;
    return index;
}

void GiveNpcRecord(GalObj* ship) {
    // The old block goes first, because the handle is overwritten below and nothing else here
    // would free it.
    if (ship->auxHandle != 0) DREXL_FreeHandle(ship->auxHandle);
    uint16_t handle = 0;
    auto* record = static_cast<AIRecord*>(DREXL_NewHandle(&handle, kAIRecordSize));
    InitAIRecord(*record);
    BuildWeaponList(ship, PilotBlockOf(*record));
    DREXL_UnRequest(record);
    ship->auxHandle = handle;
    NoteAIReferences(*ship);
}

// Returns null when no object can be made or the design is refused; in the second case the
// half-built object is removed again. An unknown character index falls back to career 1.
GalObj* MakeDesignNpc(const UniversePosition& at, int preset, int character) {
    GalObj* ship = NewObject(&at, 0, -1);
    if (!ship) return nullptr;
    const UniverseCharacter* c = CharacterAt(character);
    const uint8_t career = c ? c->career : 1;
    if (CreatePlayerShipFromDesign(ship, "Trader", 0, -1, PresetDesign(preset), career) < 0) {
        RemoveObject(ship);
        return nullptr;
    }
    // Kind, owner, position and docking are set after the design call, so these values stand
    // whatever that call left in them.
    ship->kind = 1;
    GiveNpcRecord(ship);
    ship->characterIndex = static_cast<uint16_t>(character);
    ship->ownerCharacter = kNoCharacter;
    ship->position = ship->prevPosition = at;
    ship->velocity[0] = ship->velocity[1] = ship->velocity[2] = 0;
    ship->dockingState = 0;
    ship->dockedAt = 0;
    // With shared pilots the last ship made wins: the character keeps the id of its newest ship,
    // while its earlier ships still carry its index.
    if (UniverseCharacter* w = CharacterAt(character)) w->ship = ship->uniqueId;
    UpdateNeighbours(ship);
    return ship;
}

// Linear congruential generator modulo 2^32. The low 8 bits are dropped because they repeat after
// short periods, which leaves 0 to 16777215, a range that fits a signed 32-bit integer.
uint32_t NpcTraffic::Next() {
    rng_ = rng_ * 1103515245u + 12345u;
    return (rng_ >> 8) & 0xFFFFFF;
}

// Needs at least two bases, so that a route can lead somewhere else. An early return leaves ok_
// false, with the ships made so far still in ships_. The base pointers are kept for later ticks,
// so the bases must stay in place.
NpcTraffic::NpcTraffic(int count, uint32_t seed) : rng_(seed) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return;
    ObjectIterator it(universe, kGroupS);
    while (GalObj* o = it.Next()) {
        if (KindClassOf(o->kind) == kClassBase) bases_.push_back(o);
        if (KindClassOf(o->kind) == kClassGate) gates_.push_back(o);
    }
    // A melee game quarantines every base, so that no dock order could ever be carried out.
    if (bases_.size() < 2 || LiveSettings().game_type == 0) return;
    static constexpr uint8_t kCareers[4] = {1, 2, 7, 8};
    static constexpr uint8_t kPriorities[5] = {1, 2, 3, 4, 5};
    // The table holds 319 characters: beyond 300 ships the pilots are shared.
    std::vector<int> pilots;
    for (int i = 0; i < count; ++i) {
        int character;
        if (i < 300) {
            character = MakeNpcCharacter(kCareers[Next() % 4], kPriorities, 100);
            if (character < 0) return;
            std::snprintf(CharacterAt(character)->name, sizeof CharacterAt(character)->name, "Pilot %d", i);
            pilots.push_back(character);
        } else {
            // Ship 300 flies with pilot 0 again, and ship 615 with pilot 15.
            character = pilots[size_t(i) % pilots.size()];
        }
        GalObj* base = bases_[Next() % bases_.size()];
        UniversePosition p = base->position;
        // x and y fall between -40000 and 39999, while z alone already puts the ship 60000 units
        // outside the base's radius. The two draws are made for docked ships as well, although
        // those stay at the base's own position.
        const int32_t beside[3] = {int32_t(Next() % 80000) - 40000, int32_t(Next() % 80000) - 40000,
                                   base->radius + 60000};
        // Of 20 ships in a row, 0 to 13 trade, 14 to 16 wait and 17 to 19 are docked.
        const int role = i % 20 < 14 ? 0 : (i % 20 < 17 ? 1 : 2);
        if (role != 2) AddUnitsToPosition(p, beside);
        GalObj* ship = MakeDesignNpc(p, int(Next() % kPresetDesignCount), character);
        if (!ship) return;
        if (role == 2) {
            ship->dockedAt = base->uniqueId;
            ship->dockingState = 6;
        } else if (role == 1) {
            AIRecord* r = LockAIRecord(ship);
            StandingOrder wait = MakeStandingOrder(5, 0);
            wait.timer = kWaitSteps;
            PushStandingOrder(*r, wait);
            ReleaseAIRecord(r);
        } else {
            GiveRoute(*ship, base->uniqueId);
            // Traffic already under way: of every 14 traders, 5 leave their base, 5 are on
            // their way to the first gate of their route and 4 are on their last leg.
            const int leg = i % 20;
            if (leg >= 5) PlaceAlongRoute(*ship, leg >= 10);
        }
        int32_t orders = 0;
        if (const AIRecord* r = LockAIRecord(ship)) {
            orders = r->orderCount;
            ReleaseAIRecord(r);
        }
        // Counted from the orders given here, so that an order ending in the first tick counts.
        ships_.push_back({ship->uniqueId, role, ship->dockingState, orders, ship->countdown});
    }
    ok_ = true;
}

// Needs the route from GiveRoute: both of its orders name the destination, so orders[0] gives it.
// If no gate route can be planned, the ship stays where it was.
void NpcTraffic::PlaceAlongRoute(GalObj& ship, bool lastLeg) {
    AIRecord* r = LockAIRecord(&ship);
    if (!r) return;
    GalObj* to = r->orderCount > 0 ? GetObjectByUniqueId(r->orders[0].target) : nullptr;
    GalObj* near = to;
    if (to && !lastLeg) {
        AICommand route;
        near = PlanGateRoute(ship, *r, *to, route) ? GetObjectByUniqueId(GetCommandWord(route, 1, 0)) : nullptr;
    }
    ReleaseAIRecord(r);
    if (!near) return;
    // Beside the object (the ship may have come from another sector: no side to take it from).
    const int32_t beside[3] = {int32_t(Next() % 80000) - 40000, int32_t(Next() % 80000) - 40000,
                               near->radius + kPartWayNear + int32_t(Next() % kPartWaySpread)};
    // Two coordinates scatter by up to 40000 units and the third lies 10000 to 89999 beyond the
    // object's radius. The previous position is set too, so the move does not look like travel,
    // and the neighbours are updated last, from the final position.
    ship.position = near->position;
    AddUnitsToPosition(ship.position, beside);
    ship.prevPosition = ship.position;
    UpdateNeighbours(&ship);
}

void NpcTraffic::GiveRoute(GalObj& ship, uint32_t from) {
    GalObj* to = bases_[Next() % bases_.size()];
    // Redraws at most eight times, so the loop ends even with bad luck; in that rare case the
    // route leads back to its start.
    for (int tries = 0; tries < 8 && to->uniqueId == from; ++tries) to = bases_[Next() % bases_.size()];
    AIRecord* r = LockAIRecord(&ship);
    if (!r) return;
    ClearStandingOrders(*r);
    PushStandingOrder(*r, MakeStandingOrder(4, to->uniqueId));
    PushStandingOrder(*r, MakeStandingOrder(1, to->uniqueId));
    ReleaseAIRecord(r);
}

void NpcTraffic::Tick(int32_t step) {
    // Two observers move along the lanes between the first bases, there and back in 4,000 ticks.
    UniversePosition observers[2];
    // Observer 0 uses bases 0 and 1, observer 1 bases 2 and 3. The indices wrap, so with only two
    // bases both share one lane.
    for (int k = 0; k < 2; ++k) {
        const GalObj* a = bases_[size_t(2 * k) % bases_.size()];
        const GalObj* b = bases_[size_t(2 * k + 1) % bases_.size()];
        int32_t v[3];
        observers[k] = a->position;
        if (RelativeVector(v, b->position, a->position) == 1) {
            const int phase = frame_ % 4000;
            // t climbs to 2000 and falls back: phase 500 is a quarter of the way out, phase 3000
            // halfway on the return. The products below are 64-bit because a long lane times 2000
            // would overflow 32 bits.
            const int t = phase < 2000 ? phase : 4000 - phase;
            const int32_t d[3] = {int32_t(int64_t{v[0]} * t / 2000), int32_t(int64_t{v[1]} * t / 2000),
                                  int32_t(int64_t{v[2]} * t / 2000)};
            AddUnitsToPosition(observers[k], d);
        }
    }
    seenNow = 0;
    for (Ship& s : ships_) {
        GalObj* o = GetObjectByUniqueId(s.id);
        if (!o) continue;
        bool seen = false;
        for (const UniversePosition& at : observers) {
            int32_t v[3];
            seen = seen || (RelativeVector(v, o->position, at) == 1 && ApproxLength3D(v[0], v[1], v[2]) < kSeenRange);
        }
        // Bit 0 is this tick and bit 1 the tick before, so a ship that has just dropped out of
        // sight reads 2. This must be done before UniverseTick for the tick to work with current
        // flags.
        o->seen = static_cast<uint8_t>(((o->seen & 1) << 1) | (seen ? 1 : 0));
        seenNow += seen;
    }
    counters_.seenShipTicks += seenNow;
    Sim().step = step;
    UniverseTick();
    ++Sim().frame;
    ++frame_;
    for (Ship& s : ships_) {
        GalObj* o = GetObjectByUniqueId(s.id);
        if (!o) continue;
        // Counts the change into state 5, not the ticks spent in it.
        if (o->dockingState == 5 && s.docking != 5) ++counters_.dockings;
        // A jump shows as a countdown that rises by more than 100 within one tick: from 0, a value
        // of 101 counts and 100 does not.
        if (o->countdown > s.countdown + 100) ++counters_.jumps;
        s.docking = o->dockingState;
        s.countdown = o->countdown;
        // Read only: the lock without the reference index's bookkeeping, which a lock given
        // back would redo for a record its own pilot tick has just refreshed.
        const AIRecord* r = LockHolderRecord(*o);
        if (!r) continue;
        const int32_t count = r->orderCount;
        DREXL_UnRequest(r);
        // Only a shrinking stack counts: from 2 orders to 1 adds one, and growth adds nothing.
        if (count < s.orders) counters_.ordersEnded += s.orders - count;
        s.orders = count;
        if (count != 0) continue;
        // A new route or wait, untimed, when a stack empties (as a contract would give one).
        if (s.role == 0) GiveRoute(*o, o->dockedAt);
        if (s.role == 1) {
            AIRecord* w = LockAIRecord(o);
            StandingOrder wait = MakeStandingOrder(5, 0);
            wait.timer = kWaitSteps;
            PushStandingOrder(*w, wait);
            ReleaseAIRecord(w);
        }
        // Takes the refilled stack as the new baseline. If it stayed at 0, an order ending in the
        // next tick would go uncounted.
        if (AIRecord* q = LockAIRecord(o)) {
            s.orders = q->orderCount;
            ReleaseAIRecord(q);
        }
    }
}

uint64_t NpcTraffic::Hash() const {
    uint64_t h = 1469598103934665603ull;
    for (const Ship& s : ships_) {
        const GalObj* o = GetObjectByUniqueId(s.id);
        if (!o) {
            // A ship that has gone still adds its id, so the hash depends on which ships are
            // missing.
            h = Fold(h, &s.id, sizeof s.id);
            continue;
        }
        h = Fold(h, &o->position, sizeof o->position);
        h = Fold(h, o->velocity, sizeof o->velocity);
        h = Fold(h, &o->orientation, sizeof o->orientation);
        h = Fold(h, &o->dockingState, 1);
        if (const AIRecord* r = LockAIRecord(o)) {
            h = Fold(h, r, sizeof *r);
            ReleaseAIRecord(r);
        }
    }
    return h;
}
