#pragma once
// Test and benchmark support: NPC ships made from the preset designs with an AIRecord and a
// character, and a traffic world over the full solar system (traders on two-order routes
// between stations, some of them already under way, ships waiting at stations, ships docked and
// idle) run through the universe tick with the real pilot, with two observer points moving along
// the busiest lanes.
#include <cstdint>
#include <vector>

#include "ai/services.h"

// A new NPC character (state 3) of a career with a pilot record carrying the queue priorities;
// its table index, or -1 when the table is full.
int MakeNpcCharacter(uint8_t career, const uint8_t priorities[5], uint8_t skill);
// Gives an object of kind 1 a fresh AIRecord (any pilot state it had is freed) and builds its
// weapon list.
void GiveNpcRecord(GalObj* ship);
// An NPC ship (kind 1) from preset design `preset` at a position, flown by `character`.
GalObj* MakeDesignNpc(const UniversePosition& at, int preset, int character);

struct TrafficCounters {
    int64_t jumps = 0;          // ships that came out of a gate or a jump
    int64_t dockings = 0;       // docking states that reached 5
    int64_t ordersEnded = 0;    // orders popped from stacks
    int64_t seenShipTicks = 0;  // ships seen, summed over the ticks
};

class NpcTraffic {
public:
    // The universe must be built (BuildFullUniverse) and the tick's services installed, in a
    // story or free game (`game_type` not 0): a melee game's bases take no ships in.
    NpcTraffic(int ships, uint32_t seed);
    bool ok() const { return ok_; }
    // One tick at the step: the seen flags, UniverseTick, the new routes, the counters.
    void Tick(int32_t step);
    uint64_t Hash() const;
    const TrafficCounters& counters() const { return counters_; }
    size_t ShipCount() const { return ships_.size(); }
    // Seen ships this tick.
    int seenNow = 0;

private:
    struct Ship {
        uint32_t id;
        int role;  // 0 trader, 1 waiting, 2 docked and idle
        uint8_t docking;
        int32_t orders;
        int32_t countdown;
    };
    void GiveRoute(GalObj& ship, uint32_t from);
    // Moves a trader with a fresh route near its first gate, or near its destination.
    void PlaceAlongRoute(GalObj& ship, bool lastLeg);
    std::vector<GalObj*> bases_;
    std::vector<GalObj*> gates_;
    std::vector<Ship> ships_;
    uint32_t rng_;
    uint32_t Next();
    int frame_ = 0;
    bool ok_ = false;
    TrafficCounters counters_;
};
