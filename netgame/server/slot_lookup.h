// Lookups the server's base services share: a slot that is in the game, the living character it
// plays, an object of the universe by a wire id (out of range gives null).
#pragma once

#include <cstdint>

#include "netgame/server/server.h"
#include "story/services.h"
#include "universe/services.h"

namespace slot_lookup {

inline ClientSlot* InGame(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    return s && s->state == kSlotInGame ? s : nullptr;
}

inline UniverseCharacter* CharacterOfSlot(int slot) {
    const ClientSlot* s = InGame(slot);
    if (!s || s->characterIndex < 0 || s->characterIndex >= 0xFFFF) return nullptr;
    UniverseCharacter* c = CharacterAt(s->characterIndex);
    return c && c->state != 0 ? c : nullptr;
}

inline GalObj* ObjectById(int32_t id) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe || id < 0 || id > 0xFFFF) return nullptr;
    return universe->Find(static_cast<uint16_t>(id));
}

}  // namespace slot_lookup
