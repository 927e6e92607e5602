// The dead player's way back: the marker's respawn into a new ship, and the server's part of a
// destruction (the client views, the death view, the marker's slot).
#include <algorithm>
#include <cstring>

#include "foundation/settings.h"
#include "netgame/comm_handle.h"
#include "netgame/entry/entry.h"
#include "netgame/server/client_slot.h"
#include "netgame/server/ship_services.h"
#include "netgame/server/player_death.h"
#include "netgame/server/player_messages.h"
#include "netgame/server/replication.h"
#include "netgame/server/server.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

constexpr int32_t kGameStory = 1, kGameTraining = 4;

// The slot a pilot state names, in game.
ClientSlot* SlotOf(int16_t slot) {
    ClientSlot* s = GetClientSlot(slot);
    return s && s->state == kSlotInGame ? s : nullptr;
}

// The new ship's colours: a team's colour or the replaced ship's words for a remote player or
// a team game, the custom colour settings for the host's own ship.
void ColourRespawnedShip(GalObj& ship, const GalObj& marker, const ClientSlot& s, int career) {
    const EntryServices& services = GetEntryServices();
    const bool team = services.teamGame && services.teamGame();
    const bool remote = s.link.GetLinkKind() == kLinkTcp;
    // The replaced ship's colours reach this point through the marker, so the marker must still
    // exist when this runs.
    if (team || remote) {
        std::memcpy(ship.colours, marker.colours, sizeof ship.colours);
    } else {
        const SettingsBlock& set = LiveSettings();
        const int32_t words[9] = {set.gfx_custom_color_red1,   set.gfx_custom_color_green1, set.gfx_custom_color_blue1,
                                  set.gfx_custom_color_red2,   set.gfx_custom_color_green2, set.gfx_custom_color_blue2,
                                  set.gfx_custom_color_red3,   set.gfx_custom_color_green3, set.gfx_custom_color_blue3};
        for (int i = 0; i < 3; ++i) {
            // Settings can hold values outside a byte, so each is clamped before the cast: 300
            // becomes 255 and -5 becomes 0. For i = 1 the indices 3, 4 and 5 pick red2, green2 and
            // blue2.
            ship.colours[i].r = static_cast<uint8_t>(std::clamp(words[3 * i], 0, 255));
            ship.colours[i].g = static_cast<uint8_t>(std::clamp(words[3 * i + 1], 0, 255));
            ship.colours[i].b = static_cast<uint8_t>(std::clamp(words[3 * i + 2], 0, 255));
        }
    }
    // Career tinting comes last, so it works on whichever colours were chosen above.
    if (LiveSettings().gfx_career_tinting && services.setShipCareerColors) services.setShipCareerColors(&ship, career);
}

}  // namespace

// Works in two halves: it copies what the next ship needs out of the marker's pilot state, then
// builds the ship and links slot, character and pilot to it. A false return leaves the marker in
// place, so a later tick can try again.
bool RespawnPlayerShip(GalObj& marker) {
    PlayerPilotState* pilot = LockMarkerPilotState(&marker);
    if (!pilot) return false;
    const int16_t slotIndex = pilot->clientSlot;
    ClientSlot* s = SlotOf(slotIndex);
    if (!s) {
        ReleasePlayerPilotState(pilot);
        return false;
    }
    s->toggleByte = 0;
    // On a marker the repair timer counts the steps since death and stops growing once it has
    // reached kRespawnSteps. With a step of 4, the 96 steps take 24 calls.
    if (pilot->repairTimer < kRespawnSteps) pilot->repairTimer = pilot->repairTimer + Sim().step;
    const int32_t counter = pilot->repairTimer;
    // What the next pilot state keeps.
    const int32_t repairCount = pilot->repairCount;
    RepairListEntry repairList[128];
    // The repair list and device bytes are copied to the stack because the marker's state is
    // released below, before the new ship has a pilot state to receive them.
    std::memcpy(repairList, pilot->repairList, sizeof repairList);
    uint8_t kept[5];
    std::memcpy(kept, pilot->nextAuxDevices, sizeof kept);
    ReleasePlayerPilotState(pilot);

    const int32_t type = LiveSettings().game_type;
    const bool byte = s->respawnByte == 1;
    // A respawn byte of 1 brings the new ship at once, without the wait or the fire key. Otherwise
    // the full count and a press of fire are both needed, and a story game does not accept them.
    if (!byte && !(counter >= kRespawnSteps && s->control.fire && type != kGameStory)) return false;

    UniverseCharacter* c = CharacterAt(s->characterIndex);
    const int career = c ? c->career : 0;
    const int32_t home = type == kGameTraining ? -1 : FindCareerHomeBase(career);
    LoginRecord login{};
    // The login record exists just to carry the ship name into CreatePlayerShip. It starts zeroed
    // and its last byte is not copied over, so the name stays terminated.
    std::memcpy(login.shipName, marker.name, sizeof login.shipName - 1);
    // This removes whatever object holds the slot's player id. The marker is still read below, so
    // it must live under a different id.
    if (!CreatePlayerShip(slotIndex, login, home, career)) return false;
    GalObj* ship = GetObjectByUniqueId(s->playerObject);
    if (!ship) return false;

    ship->characterIndex = static_cast<uint16_t>(s->characterIndex);
    if (c) {
        const GalObj* base = home >= 0 && UniverseRegistry() ? UniverseRegistry()->Find(static_cast<uint16_t>(home)) : nullptr;
        c->location = base ? base->uniqueId : 0;
        c->ship = ship->uniqueId;
        // The freeSlotCharacter hook below sets the state to 0, and 4 makes the same record active
        // again with its name and career.
        c->state = 4;
        // Contracts and bounties do not survive the death. The old lists are deleted before their
        // handles are overwritten, or they would leak.
        if (c->contractList) DeleteCharacterList(c->contractList);
        if (c->bountyList) DeleteCharacterList(c->bountyList);
        c->contractList = NewCharacterList();
        c->bountyList = NewCharacterList();
    }
    const EntryServices& services = GetEntryServices();
    if (services.initObjectAllegiance) services.initObjectAllegiance(ship);
    // The respawn byte is tested before the next line clears it: a respawn ordered by that byte
    // skips the docking screen.
    if (ship->dockedAt != 0 && s->respawnByte == 0 && services.serverDockAtBase) services.serverDockAtBase(slotIndex);
    s->respawnByte = 0;
    ColourRespawnedShip(*ship, marker, *s, career);

    if (PlayerPilotState* p = LockPlayerPilotState(ship)) {
        // The count is clamped to the list's 128 entries, so a bad value cannot lead a reader past
        // its end.
        p->repairCount = std::clamp<int32_t>(repairCount, 0, 128);
        std::memcpy(p->repairList, repairList, sizeof repairList);
        // The devices that were chosen for next time become both the fitted and the next ones, so
        // the choice takes effect with this ship.
        std::memcpy(p->auxDevices, kept, sizeof kept);
        std::memcpy(p->nextAuxDevices, kept, sizeof kept);
        ReleasePlayerPilotState(p);
    }
    FlushClientModels(ship);
    // The marker goes last, because its name and colours were needed until here. The caller must
    // not touch it after a true result.
    DestroyObject(&marker);
    // Training restarts from its start; the restart that brings back is not counted.
    if (type == kGameTraining) RestartTraining();
    return true;
}

void InstallPlayerDeath() {
    DamageServices& d = GetDamageServices();
    d.dropFromClientViews = [](const GalObj& o) { DropObjectFromClientViews(&o); };
    d.markerTakesSlot = [](int16_t slot, GalObj& marker) {
        // Player and view both move to the marker, so RespawnPlayerShip can later be reached
        // through it. The slot need not be in game for this.
        if (ClientSlot* s = GetClientSlot(slot)) s->playerObject = s->viewObject = marker.uniqueId;
    };
    d.shipDeathToViewers = [](GalObj& o, int cause) { SendShipDeathToViewers(o, cause); };
    d.freeSlotCharacter = [](int16_t slot) {
        const ClientSlot* s = GetClientSlot(slot);
        if (UniverseCharacter* c = s ? CharacterAt(s->characterIndex) : nullptr) c->state = 0;
    };
    d.respawnPlayer = [](GalObj& marker) { return RespawnPlayerShip(marker); };
    d.trailReset = [](const UniversePosition& at, int32_t distance) { SendTrailResetToClients(at, distance); };
    GetPilotClientLink().sendShipDeath = [](GalObj& ship, int32_t view) {
        const PlayerPilotState* p = LockPlayerPilotState(&ship);
        if (!p) return;
        // The slot is copied out and the pilot state released before the send, so no lock is held
        // while the message goes out.
        const int16_t slot = p->clientSlot;
        ReleasePlayerPilotState(p);
        SendShipDeathToClient(slot, view);
    };
}
