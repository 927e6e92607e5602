// The player objects a login makes: ship, character, spectator, or a resumed stored player.
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "netgame/entry/entry.h"
#include "netgame/server/server.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

constexpr int32_t kGameStory = 1, kGameFree = 2, kGameTraining = 4;
constexpr uint16_t kTrainingHomeBase = 115;

// Kind 47 counts as a base here but is missing from IsStationKind below. An object of that kind
// can therefore carry a stored ship's name, yet the sweep in FindCareerHomeBase passes it over.
bool IsBaseKind(uint8_t kind) { return kind == 2 || kind == 3 || kind == 18 || kind == 47 || kind == 61; }
bool IsStationKind(uint8_t kind) { return kind == 2 || kind == 3 || kind == 18 || kind == 61; }

// The career's preset design resource of story and free games.
uint32_t CareerDesignResource(int career) {
    if (career == 7) return 19370;
    if (career == 8) return 10308;
    return 10142;
}

// The block's size is tested before the copy, so a short resource gives false and leaves out
// untouched. The resource is released whether or not the size fits.
bool ReadDesignResource(uint32_t entry, ShipDescription* out) {
    const auto* data = DREXL_RequestResource(ResourceId(kArchiveGame, entry, true));
    if (!data) return false;
    const bool ok = DREXL_BlockSize(data) >= static_cast<int32_t>(sizeof(ShipDescription));
    if (ok) std::memcpy(out, data, sizeof *out);
    DREXL_UnRequest(data);
    return ok;
}

// Letter case A..Z ignored, as player names compare.
bool SameNameIgnoringCase(const char* a, const char* b, size_t n) {
    // Only ASCII letters are folded, so "Ab1" equals "aB1". Two names that agree through n bytes
    // without a terminator count as equal, which suits fixed-size name fields.
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
        if (x == 0) return true;
    }
    return true;
}

// The object id is fixed by the slot, kPlayerObjectIdBase + slot. playerStorage::grabAndRemove
// subtracts the same base to get the slot back, so the two must change together.
GalObj* NewPlayerObject(int slot, int kind) {
    const uint16_t id = static_cast<uint16_t>(kPlayerObjectIdBase + slot);
    // A player object left behind under the slot's id would be entered twice.
    if (GalObj* old = UniverseRegistry()->Find(id)) RemoveObject(old);
    return NewObject(nullptr, kind, id);
}

// The slot refers to its object by unique id. Player and view start on the same object, so the
// client looks out from its own ship or spectator.
void MakePlayerObjectOfSlot(ClientSlot& s, GalObj* o) {
    o->resendFlag = 1;
    s.playerObject = o->uniqueId;
    s.viewObject = o->uniqueId;
    s.lastViewObject = o->uniqueId;
}

}  // namespace

bool IsPlayerNameTaken(const char* playerName, const char* shipName) {
    for (int i = 0; i < CharacterCount(); ++i) {
        const UniverseCharacter* c = CharacterAt(i);
        // Character records in states 0 to 2 do not block a name. Freed records have state 0, so a
        // name is available again once its character is freed.
        if (c && c->state > 2 && SameNameIgnoringCase(c->name, playerName, sizeof c->name)) return true;
    }
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe || !shipName || !shipName[0]) return false;
    ObjectIterator it(universe, kGroupAll);
    while (GalObj* o = it.Next()) {
        // Ship names compare with letter case, unlike the player names above. The first object
        // that carries the name settles the answer.
        if (strncmp(o->name, shipName, sizeof o->name) != 0) continue;
        if (!IsBaseKind(o->kind)) return true;
        // A base with this name is no conflict in itself. What counts is who owns the ship stored
        // there, so an owner can come back to his own ship while another player is refused the
        // name.
        char owner[31] = {};
        const EntryServices& services = GetEntryServices();
        if (services.storedShipOwner && services.storedShipOwner(o, shipName, owner))
            return std::strcmp(owner, playerName) != 0;
        return false;
    }
    return false;
}

int32_t FindCareerHomeBase(int career) {
    if (LiveSettings().game_type != kGameTraining) return -1;
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return -1;
    // An object without a character yields -1 as its career, which matches no real career number.
    auto careerOf = [](const GalObj* o) {
        const UniverseCharacter* c = o->characterIndex != kNoCharacter ? CharacterAt(o->characterIndex) : nullptr;
        return c ? c->career : -1;
    };
    // The preferred base is tried first, so it wins over iteration order when its character has
    // the asked career. The result is an object id, not a unique id, and CreatePlayerCharacter
    // looks it up as such.
    if (const GalObj* base = universe->Find(kTrainingHomeBase); base && careerOf(base) == career) return base->id;
    ObjectIterator it(universe, kGroupAll);
    while (GalObj* o = it.Next())
        if (IsStationKind(o->kind) && careerOf(o) == career) return o->id;
    return -1;
}

bool CreatePlayerShip(int slot, const LoginRecord& login, int32_t base, int career) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return false;
    ShipDescription design;
    const int32_t type = LiveSettings().game_type;
    // Story and free games fly the career's preset and ignore the slot's custom ship. The other
    // game types use the design the slot brought along.
    if (type == kGameStory || type == kGameFree) {
        if (!ReadDesignResource(CareerDesignResource(career), &design)) return false;
    } else {
        design = s->customShip;
    }
    GalObj* ship = NewPlayerObject(slot, 0);
    const int hullByte = CreatePlayerShipFromDesign(ship, login.shipName, slot, base, design, static_cast<uint8_t>(career));
    // A negative result means the design gave no usable ship. The half-made object is removed, and
    // the slot's hull kind and object ids are not written, since they are set only after success.
    if (hullByte < 0) {
        RemoveObject(ship);
        return false;
    }
    s->hullKind = static_cast<int16_t>(hullByte);
    MakePlayerObjectOfSlot(*s, ship);
    return true;
}

bool CreatePlayerCharacter(int slot, int career, int32_t money, const char* name, int32_t base, int portrait) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return false;
    // The ship must be made first, because the character takes its ship link from s->playerObject
    // below.
    const uint16_t index = NewCharacter(kPlayerCharacterKeyBase + slot);
    if (index == kNoCharacter) return false;
    s->characterIndex = index;
    UniverseCharacter* c = CharacterAt(index);
    c->state = 4;
    std::memset(c->name, 0, sizeof c->name);
    if (name) std::strncpy(c->name, name, sizeof c->name - 1);
    c->portrait = static_cast<int16_t>(portrait);
    c->money = money;
    // A negative base means a start in space. That, like a base id that no longer resolves, leaves
    // the location at 0.
    const GalObj* home = base >= 0 && UniverseRegistry() ? UniverseRegistry()->Find(static_cast<uint16_t>(base)) : nullptr;
    c->location = home ? home->uniqueId : 0;
    c->career = static_cast<uint8_t>(career);
    c->ship = s->playerObject;
    c->personalMessages = 1;
    c->newsNotices = 1;
    c->createdTime = Server().tickCounter * 4;
    c->unused297 = 0;
    c->reputation = career == 1 ? 18.0f : (career == 7 ? 12.0f : 10.0f);
    // The seeding hook gets nothing but the index, so it runs after name, career and location are
    // in the record.
    if (GetEntryServices().seedCharacterAttitudes) GetEntryServices().seedCharacterAttitudes(index);
    return true;
}

bool ResumeStoredPlayer(int slot, const char* name, int hosting) {
    ClientSlot* s = GetClientSlot(slot);
    const EntryServices& services = GetEntryServices();
    if (!s || !services.grabAndRemove) return false;
    // The character is taken before the ship. A full table then returns here, before
    // NewPlayerObject removes an object the slot may still have.
    const uint16_t index = NewCharacter(kPlayerCharacterKeyBase + slot);
    if (index == kNoCharacter) return false;
    GalObj* ship = NewPlayerObject(slot, 0);
    MakePlayerObjectOfSlot(*s, ship);
    // On failure the ship, the character and the slot's three object ids are undone, so the slot
    // does not point at a removed object. State 0 frees the character record.
    if (!services.grabAndRemove(name, ship, index, hosting)) {
        RemoveObject(ship);
        CharacterAt(index)->state = 0;
        s->playerObject = s->viewObject = s->lastViewObject = 0;
        return false;
    }
    // grabAndRemove copies the stored ship over the new object, and with it the character index
    // and pilot slot from the earlier visit. Both are set again here for the present slot.
    ship->characterIndex = index;
    UniverseCharacter* c = CharacterAt(index);
    // The location is derived anew from the ship, because its base may have gone while the player
    // was away; the ship is then in space and the location 0.
    const GalObj* dockedAt = GetObjectByUniqueId(ship->dockedAt);
    c->location = dockedAt ? dockedAt->uniqueId : 0;
    c->index = index;
    c->ship = ship->uniqueId;
    ship->resendFlag = 1;
    s->characterIndex = index;
    if (PlayerPilotState* pilot = LockPlayerPilotState(ship)) {
        pilot->clientSlot = static_cast<int16_t>(slot);
        ReleasePlayerPilotState(pilot);
    }
    const HullRecord* hull = LockHullRecord(ShipModelToHullModel(ship->modelId));
    if (hull) {
        s->hullKind = hull->hullByte;
        UnlockHullRecord(hull);
    }
    return true;
}

void CreateSpectator(int slot, const char* name) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    GalObj* o = NewPlayerObject(slot, kSpectatorKind);
    o->base.v[kSvHull] = 2;
    o->base.v[kSvMaxHull] = 2;
    // Copying base to current starts the spectator with its hull at the maximum, 2 of 2.
    o->current = o->base;
    std::memset(o->name, 0, sizeof o->name);
    if (name) std::strncpy(o->name, name, sizeof o->name - 1);
    o->dockingPointKey = -1;
    o->gatePointIndex = -1;
    o->modelId = -1;
    o->frame = -1;
    // The spectator gets a pilot state although it has no ship, since that state is what ties an
    // object to its client slot. The block must stay requested until it is filled, and
    // DREXL_UnRequest then lets it go.
    auto* pilot = static_cast<PlayerPilotState*>(DREXL_NewHandle(&o->auxHandle, kPlayerPilotStateSize));
    std::memset(pilot, 0, kPlayerPilotStateSize);
    std::memset(pilot->auxDevices, 255, sizeof pilot->auxDevices);
    std::memset(pilot->nextAuxDevices, 255, sizeof pilot->nextAuxDevices);
    pilot->clientSlot = static_cast<int16_t>(slot);
    DREXL_UnRequest(pilot);
    MakePlayerObjectOfSlot(*s, o);
}
