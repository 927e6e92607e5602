/*
 * Fills empty server hooks with a minimal player entry and a listening slot, and tears the
 * universe down. Installing records which hooks were filled, and removal goes by those records.
 */
#include "netgame/loops/server_standins.h"

#include "foundation/settings.h"
#include "netgame/codec.h"
#include "netgame/entry/entry.h"
#include "netgame/records/records.h"
#include "netgame/server/server.h"
#include "netgame/sockets.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

// Hull of the stand-in's ship, so that it lives through the game.
constexpr int32_t kStandInHull = 100000;

// Set only when the matching hook was empty, so removal leaves hooks installed by others alone.
bool g_enterInstalled = false;
bool g_listenInstalled = false;

}  // namespace

int StandInClientEnter(int slotIndex, uint8_t) {
    ClientSlot* s = GetClientSlot(slotIndex);
    if (!s) return -1;
    // Static, so the record is shared by all calls and overwritten by each; the function is not
    // reentrant.
    static LoginRecord login;
    if (DecodeLoginRecord(s->link, login) != 0) return -1;
    if (s->link.GetLinkKind() == kLinkTcp) {
        char password[64];
        if (ReceiveString(s->link, password, sizeof password) != 0) return -1;
    }
    if (!UniverseRegistry()) return -1;
    const uint16_t id = static_cast<uint16_t>(kPlayerObjectIdBase + slotIndex);
    GalObj* ship = UniverseRegistry()->Find(id);
    // A ship already registered under the slot's id is used again as it is, without resetting its
    // hull.
    if (!ship) {
        const UniversePosition centre = MakePosition(0, 0, 0);
        ship = NewObject(&centre, 0, id);
        if (!ship) return -1;
        ship->base.v[kSvHull] = kStandInHull;
        ship->base.v[kSvMaxHull] = kStandInHull;
        // Copied after the hull values are set, so the ship starts with a full hull.
        ship->current = ship->base;
        ship->characterIndex = kNoCharacter;
        ship->ownerCharacter = kNoCharacter;
    }
    s->playerObject = ship->uniqueId;
    s->viewObject = ship->uniqueId;
    // Reached only once every step has succeeded; a failed entry leaves the slot's state
    // unchanged.
    s->state = kSlotInGame;
    return 1;
}

void InstallServerStandIns() {
    ServerHooks& hooks = GetServerHooks();
    if (!hooks.openListenSlot) {
        hooks.openListenSlot = &OpenListenSlot;
        g_listenInstalled = true;
    }
    if (!hooks.clientEnter) {
        hooks.clientEnter = &StandInClientEnter;
        g_enterInstalled = true;
    }
}

void RemoveServerStandIns() {
    ServerHooks& hooks = GetServerHooks();
    if (g_enterInstalled && hooks.clientEnter == &StandInClientEnter) hooks.clientEnter = nullptr;
    if (g_listenInstalled) hooks.openListenSlot = nullptr;
    g_enterInstalled = g_listenInstalled = false;
}

void DestroyGameUniverse() {
    ObjectRegistry* universe = UniverseRegistry();
    if (universe) {
        for (;;) {
            // A new iterator for each removal, so none is used after the registry has changed. The
            // loop ends only because RemoveObject takes the object out of the registry.
            ObjectIterator it(universe, kGroupAll);
            GalObj* o = it.Next();
            if (!o) break;
            RemoveObject(o);
        }
        delete universe;
        // Keeps the simulation context from holding a pointer to the deleted registry.
        Sim().universe = nullptr;
    }
    FreeGenerationTable();
}
