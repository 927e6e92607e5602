/*
 * Puts the real pilot on the harness ships and records what it tells the story and tracking code
 * as lines of text in one static list. SetUp runs the base first, then swaps the kind handler and
 * saves the damage and client-link tables before changing them; TearDown undoes the tables before
 * the base tears down. The other helpers read or edit a ship's record through the base's record
 * access, or build plain objects, and tests search the lines by prefix.
 */
#include "ai/tests/support_pilot.h"

#include <cstring>

#include "foundation/drexl.h"

// Static because the callbacks are plain functions with no harness pointer; it outlives each test,
// so SetUp empties it.
std::vector<std::string> PilotHarness::calls;

namespace {

bool Active(uint32_t serial) { return serial == kActivePlot; }
bool Exists(uint32_t serial) { return serial == kActivePlot || serial == kInactivePlot; }
// The words follow the argument order with single spaces, so event 5 on plot 7 reads "event 7 5";
// tests that match a prefix depend on this layout.
void Event(uint32_t serial, int32_t event) {
    PilotHarness::calls.push_back("event " + std::to_string(serial) + " " + std::to_string(event));
}
void Queue(int type, uint32_t object) {
    PilotHarness::calls.push_back("queue " + std::to_string(type) + " " + std::to_string(object));
}
void Disarm(uint32_t object) { PilotHarness::calls.push_back("disarm " + std::to_string(object)); }
void React(GalObj& ship, GalObj& requester, const AICommand& command) {
    PilotHarness::calls.push_back("react " + std::to_string(ship.uniqueId) + " " + std::to_string(requester.uniqueId) +
                                  " " + std::to_string(command.type));
}
// A null place is written as 0, so the line keeps its four words.
void Track(GalObj& ship, GalObj* place, int kind) {
    PilotHarness::calls.push_back("track " + std::to_string(ship.uniqueId) + " " +
                                  std::to_string(place ? place->uniqueId : 0) + " " + std::to_string(kind));
}

}  // namespace

void PilotHarness::SetUp() {
    AIHarness::SetUp();
    calls.clear();
    SetServerKindHandler(kShNpcShip, NPCPilotKindHandler);
    savedDamage_ = GetDamageServices();
    GetDamageServices().npcObjectDestroyed = NPCObjectDestroyed;
    savedLink_ = GetPilotClientLink();
    GetPilotClientLink().addShipTrackingLog = Track;
    AIStoryCalls& story = GetAIStoryCalls();
    story.plotActive = Active;
    story.plotExists = Exists;
    story.generateEvent = Event;
    story.queueEvent = Queue;
    story.disarmWatchesOn = Disarm;
    story.reactToWitnessedEvent = React;
}

void PilotHarness::TearDown() {
    ResetAIStoryCalls();
    GetDamageServices() = savedDamage_;
    GetPilotClientLink() = savedLink_;
    AIHarness::TearDown();
}

void PilotHarness::SetOrders(GalObj* ship, std::vector<StandingOrder> bottomFirst) {
    WithRecord(ship, [&](AIRecord& r) {
        // The old orders go first, so the stack holds just the given ones and the last element,
        // pushed last, ends on top.
        ClearStandingOrders(r);
        for (const StandingOrder& o : bottomFirst) PushStandingOrder(r, o);
    });
}

std::vector<StandingOrder> PilotHarness::OrderStack(GalObj* ship) {
    const AIRecord r = Record(ship);
    // The clamp keeps the range inside the orders array even when the count is negative or too
    // large.
    return std::vector<StandingOrder>(r.orders, r.orders + std::clamp<int32_t>(r.orderCount, 0, kMaxStandingOrders));
}

int32_t PilotHarness::Drift(GalObj* ship) {
    int32_t d = 0;
    WithPilotRecord(ship, [&](PilotRecord& p) { d = p.drift; });
    return d;
}

void PilotHarness::SetHardness(GalObj* ship, uint8_t hardness) {
    WithPilotRecord(ship, [&](PilotRecord& p) { p.hardness = hardness; });
}

GalObj* PilotHarness::MakePlain(int kind, int64_t x, int64_t y, int64_t z) {
    GalObj* o = Make(kind, x, y, z);
    o->characterIndex = kNoCharacter;
    o->ownerCharacter = kNoCharacter;
    o->radius = 1000;
    o->base.v[kSvHull] = o->base.v[kSvMaxHull] = 1000;
    // The whole block is copied after the hull values are set, so base and current agree.
    o->current = o->base;
    return o;
}

void PilotHarness::GiveRecord(GalObj* object) {
    uint16_t handle = 0;
    // The new handle comes back locked; the record is filled in before it is released, and from
    // then on the object reaches it through auxHandle.
    auto* record = static_cast<AIRecord*>(DREXL_NewHandle(&handle, kAIRecordSize));
    InitAIRecord(*record);
    DREXL_UnRequest(record);
    object->auxHandle = handle;
}

std::vector<std::string> PilotHarness::Calls(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

std::vector<std::string> PilotHarness::TracesWith(const std::string& part) const {
    std::vector<std::string> out;
    for (const std::string& t : traces)
        if (t.find(part) != std::string::npos) out.push_back(t);
    return out;
}
