// The navigation map the server sends a client with each picture while its navigation screen
// is open, the selection and the navigation lock, and the side's allies whose sensors decide
// which ships the map shows.
#include "netgame/server/navigation.h"

#include <algorithm>
#include <cstring>

#include "netgame/codec.h"
#include "netgame/records/nav_records.h"
#include "netgame/server/player_messages.h"
#include "netgame/server/replication.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

// The map's range divided by this is the radius an object must exceed to be drawn, so widening the
// range drops the smaller objects.
constexpr int kNavIconDivisor = 460;
// Objects farther than this from the map's centre, in map units, are left out before their
// coordinates are narrowed to 16 bits.
constexpr int32_t kNavMapExtent = 32766;
constexpr int32_t kAvionicsForHeader = 30;
constexpr int32_t kAllyHearing = 25;
constexpr int32_t kAllyReporting = 50;
constexpr uint8_t kMsgNavHeader = 25, kMsgNavContact = 26, kMsgObjectName = 32, kMsgNameGone = 33,
                  kMsgNavLock = 34, kMsgJumpFlash = 13;
constexpr uint8_t kLockSet = 1, kLockNoRoute = 2;

// Counts matching pairs, not matching channels: if a has two channels on frequency 5 and b has two
// on 5 as well, pairs becomes 4. Channels that are off are skipped on both sides.
bool HasSideSlotMatch(const GalObj& a, const GalObj& b, int& pairs) {
    pairs = 0;
    for (int i = kSensorReceive; i < kSensorReceive + 4; ++i) {
        if (!a.channels[i].on) continue;
        for (int j = kSensorReceive; j < kSensorReceive + 4; ++j)
            if (b.channels[j].on && b.channels[j].frequency == a.channels[i].frequency) ++pairs;
    }
    return pairs > 0;
}

// The 96-bit position of a minus b, times 4, divided by the range; false unless it fits 32 bits.
bool MapPosition(const GalObj& object, const GalObj& centre, int32_t range, int32_t out[3]) {
    const UniversePosition d = PositionDifference(object.position, centre.position);
    for (int i = 0; i < 3; ++i) {
        const PositionAxis& a = d.Axis(i);
        // The high part counts steps of 2 to the 32nd, so the two are joined in 128 bits, which
        // also leaves room for the multiplication by 4.
        const __int128 whole = (static_cast<__int128>(a.high) << 32) + a.unit;
        // Multiplying first keeps the fraction: a difference of 5 at range 8 gives 20 / 8 = 2,
        // where dividing first would give 0. The range must not be 0; NewNavObject raises it to
        // kNavRangeMin beforehand.
        const __int128 v = whole * 4 / range;
        if (v > INT32_MAX || v < INT32_MIN) return false;
        out[i] = static_cast<int32_t>(v);
    }
    return true;
}

// Clears the whole buffer because callers send it at full length, which would otherwise carry
// stale bytes after the name. At most size - 1 characters are taken, so the result is terminated
// even when the source is not.
void CopyName(char* out, size_t size, const char* name, size_t nameSize) {
    std::memset(out, 0, size);
    const size_t n = strnlen(name, std::min(size - 1, nameSize));
    std::memcpy(out, name, n);
}

int HullPercent(const GalObj& o) {
    const int64_t max = o.current.v[kSvMaxHull];
    if (max <= 0) return 0;
    // Worked in 64 bits because hull times 100 passes the 32-bit limit from about 21.5 million
    // upwards. A hull of 150 out of 200 gives 75; values outside 0 to 100 are clamped to fit the
    // header's byte.
    return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(o.current.v[kSvHull]) * 100 / max, 0, 100));
}

// The header's selected-object fields.
void FillHeader(NavHeader& h, const GalObj& ship, const GalObj& selected) {
    CopyName(h.name, sizeof h.name, selected.name, sizeof selected.name);
    h.hullPercent = static_cast<uint8_t>(HullPercent(selected));
    int32_t v[3];
    // A precise vector is used for a neighbour when one can be had; otherwise the distance is the
    // coarse one and the closing speed is 0. farFlag records which of the two measures the
    // distance holds.
    if (IsNeighbourObject(&ship, &selected) && RelativeVector(v, selected.position, ship.position)) {
        h.farFlag = 0;
        h.distance = ApproxLength3D(v[0], v[1], v[2]);
        // Widened before the multiplication so that it cannot overflow; a speed of 3200 goes out
        // as 300.
        h.closingSpeed = static_cast<int32_t>(static_cast<int64_t>(GetClosingSpeedOfObjects(ship, selected)) * 3 / 32);
    } else {
        h.farFlag = 1;
        h.distance = ApproxCoarseDistance(PositionDifference(selected.position, ship.position));
        h.closingSpeed = 0;
    }
    h.modelId = selected.modelId;
    h.pictureId = NavIconOf(selected);
    h.career = ObjectCareer(selected);
    for (int i = 0; i < 3; ++i) h.colours[i] = selected.colours[i];
}

// Where the slot's ids stand in its name list and contacts, by object id: made at the start
// of a map and undone at its end, so each lookup is one read.
struct SlotIndex {
    // One entry for each 16-bit id, so a lookup needs no bounds test; -1 means that the id is not
    // listed.
    int16_t name[65536];
    int16_t contact[65536];
    uint32_t met[65536];  // the pass that last met an object of the id
    // Raised once per map, which makes the older stamps in met stale without clearing 65536
    // entries.
    uint32_t pass = 0;
    SlotIndex() {
        std::fill(std::begin(name), std::end(name), int16_t(-1));
        std::fill(std::begin(contact), std::end(contact), int16_t(-1));
        std::fill(std::begin(met), std::end(met), 0u);
    }
};

// One index of 512 KB, made on first use and shared by the slots. NewNavObject must therefore
// reset the entries it set before it returns, and two maps must not be built at the same time.
SlotIndex& Index() {
    static SlotIndex* index = new SlotIndex;
    return *index;
}

bool IsHiddenStoryBase(const GalObj& o) {
    const ServerStoryState* story = StoryState();
    return story && story->hiddenBases && (o.id == 115 || o.id == 116);
}

// These ids are exceptions among the classes above capital ships, which the map otherwise shows
// without detection: they appear only when an ally's sensors reach them.
bool FollowsAllyRule(const GalObj& o) { return o.id == 104 || (o.id >= 139 && o.id <= 141); }

// A result that is not null must be given back with ReleasePlayerPilotState on each path out.
// Objects of a kind other than 0 give null.
PlayerPilotState* LockPilot(GalObj* ship) { return ship && ship->kind == 0 ? LockPlayerPilotState(ship) : nullptr; }

// The 30-byte name follows only kLockSet; a kLockNoRoute answer ends after two bytes, so a reader
// has to look at the second byte first.
void SendLockAnswer(ClientSlot& s, const GalObj* object) {
    s.link.SendByte(kMsgNavLock);
    s.link.SendByte(object ? kLockSet : kLockNoRoute);
    if (object) {
        char name[30];
        CopyName(name, sizeof name, object->name, sizeof object->name);
        s.link.Send(name, sizeof name);
    }
}

// The route from the ship's system to the object's: 1 planned (maybe 0 hops), 0 no gate or no
// route.
int PlanRoute(GalObj& ship, GalObj& object, GatePathRecord& route) {
    // Cleared ahead of the lookups so that two objects sharing a nearest gate return success with
    // a route of 0 hops.
    std::memset(&route, 0, sizeof route);
    GalObj* from = FindNearestGate(ship);
    GalObj* to = FindNearestGate(object);
    if (!from || !to) return 0;
    if (from == to) return 1;
    return CopyGatePathRecord(route, *from, static_cast<int16_t>(to->id)) ? 1 : 0;
}

void ClearRoute(PlayerPilotState& p) { std::memset(p.route, 0, sizeof p.route); }

void OnSelect(int slot, int, const ClientMessageFields& f) { ServerSelectNavObject(slot, f.ints[0]); }

void OnLockRequest(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    GalObj* ship = SlotPlayerObject(*s);
    // The player's own ship is the resting value of the selection, so it stands for no choice here
    // and the request goes unanswered.
    if (!ship || ship->kind != 0 || s->selectedObject == s->playerObject) return;
    ServerNavlockSelected(slot);
}

void OnOpenRequest(int slot, int, const ClientMessageFields&) { ServerOpenNavScreen(slot); }

void OnOpenAction(int slot, int) { ServerOpenNavScreen(slot); }

// True between a docked player's opening of the navigation screen and the next change of the
// slot's interface value.
bool BaseScreenOpen(const GalObj& ship) {
    const ClientSlot* s = GetClientSlot(SlotOfShip(&ship));
    return s && s->interface == kIfBaseNavigation;
}

}  // namespace

// The object itself comes first, so the result is not empty even without a universe. NewNavObject
// passes the base instead of the ship for a docked player, who then sees through the base's
// channels.
std::vector<GalObj*> CollectAllies(GalObj& object) {
    std::vector<GalObj*> allies{&object};
    // An object that is not a base needs a comm rating of 25 to hear others; at 24 it has its own
    // sensors alone.
    if (CommRating(&object) < kAllyHearing && KindClassOf(object.kind) != kClassBase) return allies;
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return allies;
    ObjectIterator it(universe, kGroupS | kGroupO);
    while (GalObj* o = it.Next()) {
        if (o == &object) continue;
        const uint8_t c = KindClassOf(o->kind);
        // This test and the one below rely on the numeric order of the class constants: ship,
        // capital ship, then base.
        if (c < kClassShip || c > kClassBase) continue;
        int pairs = 0;
        if (!HasSideSlotMatch(object, *o, pairs)) continue;
        // Ships and capital ships must reach a rating of 50 to report; the later classes up to
        // base are exempt.
        if (c <= kClassCapitalShip && CommRating(o) < kAllyReporting) continue;
        // An ally is entered once per matching pair and uses up that many of the kMaxAllies
        // places. With 4 pairs it takes 4, and the search stops when the places run out.
        for (int k = 0; k < pairs; ++k) {
            if (static_cast<int>(allies.size()) >= kMaxAllies) return allies;
            allies.push_back(o);
        }
    }
    return allies;
}

bool IsDetectedByAllies(const std::vector<GalObj*>& allies, const GalObj& object) {
    const GalObj* last = nullptr;
    for (const GalObj* ally : allies) {
        if (ally == last) continue;  // the same ally once per matching slot pair
        // Remembering just the last ally is enough because CollectAllies adds the repeats of one
        // ally next to each other.
        last = ally;
        int32_t v[3];
        if (!RelativeVector(v, object.position, ally->position)) continue;
        if (ApproxLength3D(v[0], v[1], v[2]) < GetDetectionRange(ally, &object)) return true;
    }
    return false;
}

int16_t NavIconOf(const GalObj& o) {
    switch (o.kind) {
        case 0: case 1: case 47:
            switch (ObjectCareer(o)) {
                case 1: return 10328;
                case 7: return 10330;
                case 8: return 10327;
                default: return 10329;
            }
        case 2: return 10332;
        case 3: return 614;
        case 18: return 10331;
        case 55: case 61: return 10333;
        default: break;
    }
    // Must stay ahead of the class switch, which would give this model the general icon of its
    // class.
    if (o.kind == 41 && o.modelId == 4509) return 10139;
    switch (KindClassOf(o.kind)) {
        case kClassMunition: return 283;
        case kClassRock: case kClassShip: case kClassCapitalShip: return 608;
        case kClassBase: return 614;
        case kClassGate: return 613;
        default: return o.frame;
    }
}

// Sends the header, then walks the universe once, updating the slot's name list and contacts as it
// sends, and finally frees what was not met or shown. Header and contacts are encoded against the
// previous record, so lastNavHeader and navContacts must hold exactly what was last sent.
void NewNavObject(int slotIndex) {
    ClientSlot* sp = GetClientSlot(slotIndex);
    if (!sp) return;
    ClientSlot& s = *sp;
    GalObj* ship = SlotPlayerObject(s);
    ObjectRegistry* universe = UniverseRegistry();
    if (!ship || !universe) return;
    // Marks the contacts sent in this map; the cleanup at the end frees the entries left unmarked.
    std::memset(s.navPresent, 0, sizeof s.navPresent);
    if (s.navHeader.range < kNavRangeMin) s.navHeader.range = kNavRangeMin;
    const int32_t range = s.navHeader.range;
    const int32_t threshold = range / kNavIconDivisor;

    GalObj* selected = GetObjectByUniqueId(s.selectedObject);
    // The selected object may have left the universe since the last map. The player's ship takes
    // its place, because the map is centred on the selection.
    if (!selected) {
        selected = ship;
        s.selectedObject = ship->uniqueId;
    }
    // Built from zero, so a ship with avionics below 30 gets a header that holds nothing but the
    // range.
    NavHeader header{};
    header.range = range;
    if (GetGadgetKindRating(kGkAvionics, ship, kAnyGadget, kAnyGadget) >= kAvionicsForHeader)
        FillHeader(header, *ship, *selected);
    s.navHeader = header;
    UniverseCharacter* character = s.characterIndex != 0xFFFF ? CharacterAt(s.characterIndex) : nullptr;
    s.link.SendByte(kMsgNavHeader);
    s.link.SendByte(character && character->career > 6 ? 1 : 0);
    SendShort(s.link, static_cast<int16_t>(selected->id));
    EncodeNavHeader(s.link, header, s.lastNavHeader);
    // Stored only after the encoding above, which needs the old header to compare with.
    s.lastNavHeader = header;

    GalObj* base = character && character->location ? GetObjectByUniqueId(character->location) : nullptr;
    const std::vector<GalObj*> allies = CollectAllies(base ? *base : *ship);

    SlotIndex& index = Index();
    for (int i = 0; i < kNameListSlots; ++i)
        if (s.nameList[i] >= 0) index.name[s.nameList[i]] = static_cast<int16_t>(i);
    for (int i = 0; i < s.navCount; ++i)
        if (s.navContacts[i].id >= 0) index.contact[s.navContacts[i].id] = static_cast<int16_t>(i);
    int firstFreeName = 0;
    int firstFreeContact = 0;
    bool nameSent = false;
    const uint32_t pass = ++index.pass;

    ObjectIterator it(universe, kGroupAll);
    while (GalObj* o = it.Next()) {
        const uint8_t c = KindClassOf(o->kind);
        bool visible;
        // Effects and kind 63 are hidden. Classes above capital ship are shown unless they follow
        // the ally rule or are hidden by the story; the rest must be detected, except the player's
        // own ship.
        if (c == kClassEffect || o->kind == 63) visible = false;
        else if (c > kClassCapitalShip) visible = FollowsAllyRule(*o) ? IsDetectedByAllies(allies, *o) : !IsHiddenStoryBase(*o);
        else visible = o == ship || IsDetectedByAllies(allies, *o);
        const uint16_t id = o->id;
        // Stamped before the visibility test, so that an object that is merely hidden is not
        // mistaken for one gone from the universe in the last loop.
        index.met[id] = pass;
        if (!visible || (o->dockingState >= 6 && o != ship)) {
            const int at = index.name[id];
            if (at >= 0) {
                s.link.SendByte(kMsgNameGone);
                SendShort(s.link, static_cast<int16_t>(id));
                s.nameList[at] = -1;
                index.name[id] = -1;
                // The search for a free place only moves forward, so a place freed behind it has
                // to pull it back: with the search at 7 and place 3 freed, the next name goes to
                // 3.
                if (at < firstFreeName) firstFreeName = at;
            }
            // This map keeps its centre, since selected was read earlier; the change shows from
            // the next map on.
            if (s.selectedObject == o->uniqueId) s.selectedObject = ship->uniqueId;
            continue;
        }
        // At most one new name goes out per map, so ten newly seen objects take ten maps to be
        // named. This comes before the size test, so an object too small to draw is named too.
        if (!nameSent && index.name[id] < 0 && c >= kClassRock) {
            while (firstFreeName < kNameListSlots && s.nameList[firstFreeName] >= 0) ++firstFreeName;
            // A full list takes no more names.
            if (firstFreeName < kNameListSlots) {
                ObjectNameRecord record{};
                CopyName(record.name, sizeof record.name, o->name, sizeof o->name);
                record.objectId = static_cast<int16_t>(id);
                record.group = c;
                s.link.SendByte(kMsgObjectName);
                EncodeObjectName(s.link, record);
                s.nameList[firstFreeName] = static_cast<int16_t>(id);
                index.name[id] = static_cast<int16_t>(firstFreeName);
                nameSent = true;
            }
        }
        // A shift of 0 counts as 1 to avoid dividing by zero. At range 46000 the threshold is 100,
        // so an object with shift 2 needs a radius above 50.
        const int32_t shift = o->radiusShift ? o->radiusShift : 1;
        if (o->radius <= threshold / shift) continue;
        int32_t p[3];
        if (!MapPosition(*o, *selected, range, p) || ApproxLength3D(p[0], p[1], p[2]) > kNavMapExtent) continue;
        int at = index.contact[id];
        if (at < 0) {
            while (firstFreeContact < s.navCount && s.navContacts[firstFreeContact].id >= 0) ++firstFreeContact;
            // Entries freed by earlier maps are refilled first; the list grows only when it has no
            // gap left.
            if (firstFreeContact < s.navCount) {
                at = firstFreeContact;
            } else if (s.navCount < kNavContactSlots) {
                at = s.navCount++;
            } else {
                continue;  // the map is full: this object waits for a free entry
            }
            // A new contact has nothing sent before it, so its first record is encoded against
            // zeros instead of the former occupant's data.
            std::memset(&s.navContacts[at], 0, sizeof(NavObject));
            index.contact[id] = static_cast<int16_t>(at);
        }
        NavObject record{};
        record.id = static_cast<int16_t>(id);
        for (int i = 0; i < 3; ++i) record.position[i] = static_cast<int16_t>(p[i]);
        record.pictureId = NavIconOf(*o);
        record.radius = o->radius;
        record.radiusShift = o->radiusShift;
        const bool ownSide = std::find(allies.begin(), allies.end(), o) != allies.end();
        // The hull value goes out only for members of the ally list; for other objects it is 0.
        record.hull = ownSide ? o->current.v[kSvHull] : 0;
        CopyName(record.name, sizeof record.name, o->name, sizeof o->name);
        s.navPresent[at] = 1;
        s.link.SendByte(kMsgNavContact);
        SendShort(s.link, static_cast<int16_t>(id));
        NavObject previous = s.navContacts[at];
        if (previous.id < 0) std::memset(&previous, 0, sizeof previous);
        EncodeNavObject(s.link, record, previous);
        s.navContacts[at] = record;
    }
    for (int i = 0; i < s.navCount; ++i) {
        // The index entry has to be reset before the id is wiped on the next line, or the shared
        // index would keep a position that the next slot's map would take for its own.
        if (s.navContacts[i].id >= 0) index.contact[s.navContacts[i].id] = -1;
        if (!s.navPresent[i]) s.navContacts[i].id = -1;
    }
    while (s.navCount > 0 && s.navContacts[s.navCount - 1].id < 0) --s.navCount;
    for (int i = 0; i < kNameListSlots; ++i) {
        const int16_t id = s.nameList[i];
        if (id < 0) continue;
        index.name[id] = -1;
        // An object gone from the universe leaves the list too, so that its id can be named
        // again when a new object takes it.
        if (index.met[id] != pass) {
            s.link.SendByte(kMsgNameGone);
            SendShort(s.link, id);
            s.nameList[i] = -1;
        }
    }
}

// Starts the screen afresh: interface by whether the character is at a base, selection on the own
// ship, and the present lock's name sent once.
void ServerOpenNavScreen(int slotIndex) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    UniverseCharacter* character = s->characterIndex != 0xFFFF ? CharacterAt(s->characterIndex) : nullptr;
    s->interface = character && character->location ? kIfBaseNavigation : kIfNavigation;
    s->selectedObject = s->playerObject;
    // Forgetting the names sent earlier makes NewNavObject send them again, one per map.
    for (int16_t& n : s->nameList) n = -1;
    GalObj* ship = SlotPlayerObject(*s);
    GalObj* lock = nullptr;
    if (PlayerPilotState* p = LockPilot(ship)) {
        lock = GetObjectByUniqueId(p->navigationLock);
        ReleasePlayerPilotState(p);
    }
    char name[30] = {};
    if (lock) CopyName(name, sizeof name, lock->name, sizeof lock->name);
    s->link.SendByte(kMsgNavLock);
    // Sent as set even without a lock; the 30 zero bytes of the name then say that there is none.
    s->link.SendByte(kLockSet);
    s->link.Send(name, sizeof name);
}

void ServerSelectNavObject(int slotIndex, int32_t id) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    GalObj* chosen = nullptr;
    // The range test comes before the cast, which would otherwise turn 65537 into id 1.
    if (id >= 0 && id <= 0xFFFF && UniverseRegistry()) chosen = UniverseRegistry()->Find(static_cast<uint16_t>(id));
    bool allowed = false;
    if (chosen && chosen->uniqueId == s->playerObject) {
        allowed = true;
    } else if (chosen && KindClassOf(chosen->kind) != kClassMunition) {
        // Only what the client's map shows: anything else would tell it any object's data.
        for (int i = 0; i < s->navCount && !allowed; ++i) allowed = s->navContacts[i].id == static_cast<int16_t>(id);
    }
    // A refused choice falls back to the player's own ship without an answer, so the selection
    // does not keep its former object.
    s->selectedObject = allowed ? chosen->uniqueId : s->playerObject;
}

void ServerSetNavlock(int slotIndex, GalObj& object) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    GalObj* ship = SlotPlayerObject(*s);
    PlayerPilotState* p = LockPilot(ship);
    if (!p) return;
    GatePathRecord route;
    const bool planned = PlanRoute(*ship, object, route) == 1;
    if (planned) {
        p->navigationLock = object.uniqueId;
        std::memcpy(p->route, &route, sizeof p->route);
    } else {
        // A failed plan also drops the lock and route the pilot had before, so no route remains
        // towards an object that is no longer locked.
        p->navigationLock = 0;
        ClearRoute(*p);
    }
    // Released before the answer is sent; what follows uses the slot and the object, not the pilot
    // state.
    ReleasePlayerPilotState(p);
    if (planned) CopyName(s->navHeader.name, sizeof s->navHeader.name, object.name, sizeof object.name);
    SendLockAnswer(*s, planned ? &object : nullptr);
}

void ServerNavlockSelected(int slotIndex) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return;
    GalObj* selected = GetObjectByUniqueId(s->selectedObject);
    if (selected) ServerSetNavlock(slotIndex, *selected);
}

// Plans the route again from where the ship is now. The lock lasts while there are hops to go or a
// nearest gate is missing, and otherwise turns into the pilot's target.
void ServerUpdateNavlock(GalObj& ship) {
    PlayerPilotState* p = LockPilot(&ship);
    if (!p) return;
    GalObj* lock = GetObjectByUniqueId(p->navigationLock);
    if (!lock) {
        ReleasePlayerPilotState(p);
        return;
    }
    GalObj* from = FindNearestGate(ship);
    GalObj* to = FindNearestGate(*lock);
    if (!from || !to) {
        // Only the route is cleared. The lock stays, so a later call can plan again once both
        // gates are found.
        ClearRoute(*p);
        ReleasePlayerPilotState(p);
        return;
    }
    GatePathRecord route{};
    if (from != to && CopyGatePathRecord(route, *from, static_cast<int16_t>(to->id)) && route.hopCount > 0) {
        std::memcpy(p->route, &route, sizeof p->route);
        ReleasePlayerPilotState(p);
        return;
    }
    // Arrived in the object's system (or no route is left): the object becomes the target.
    ClearRoute(*p);
    p->target = lock->uniqueId;
    p->targetSubsystem = -1;
    p->navigationLock = 0;
    ReleasePlayerPilotState(p);
    if (ClientSlot* s = GetClientSlot(SlotOfShip(&ship))) std::memset(s->navHeader.name, 0, sizeof s->navHeader.name);
}

// Gives -1 when an object, a gate or the route is missing, and 0 when both share a nearest gate,
// so callers must test for a negative value before using it as a distance.
int CountGateHops(const GalObj* a, const GalObj* b) {
    if (!a || !b) return -1;
    // The nearest-gate lookup only reads the objects.
    GalObj* from = FindNearestGate(*const_cast<GalObj*>(a));
    GalObj* to = FindNearestGate(*const_cast<GalObj*>(b));
    if (!from || !to) return -1;
    if (from == to) return 0;
    GatePathRecord route{};
    return CopyGatePathRecord(route, *from, static_cast<int16_t>(to->id)) ? route.hopCount : -1;
}

int16_t NextRouteGate(const GalObj& ship) {
    const PlayerPilotState* p = ship.kind == 0 ? LockPlayerPilotState(&ship) : nullptr;
    if (!p) return -1;
    GatePathRecord route;
    // Copied out so that the pilot state can be released before the route is examined.
    std::memcpy(&route, p->route, sizeof route);
    ReleasePlayerPilotState(p);
    // A route of one hop or none gives -1; from two hops on, the result is the gate of the first.
    return route.hopCount >= 2 ? route.hops[0].gate : int16_t(-1);
}

void SendJumpFlashToClient(const GalObj& ship) {
    if (ClientSlot* s = GetClientSlot(SlotOfShip(&ship))) s->link.SendByte(kMsgJumpFlash);
}

// Message 96 and control action 51 open the same screen. The hook set here is how the server
// reaches NewNavObject to send a map.
void InstallNavigationHandlers() {
    SetClientMessageHandler(31, &OnSelect);
    SetClientMessageHandler(34, &OnLockRequest);
    SetClientMessageHandler(96, &OnOpenRequest);
    SetControlActionHandler(51, &OnOpenAction);
    GetServerHooks().sendNavContacts = &NewNavObject;
    GetTickServices().baseScreenOpen = &BaseScreenOpen;
    SetGateHopCounter(&CountGateHops);
}
