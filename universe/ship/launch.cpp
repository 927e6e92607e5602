/*
 * Sets where a player ship starts and which way it faces. SetPlayerLocation chooses between a
 * point in space, taken relative to a reference object that depends on the game type, and a launch
 * point on a base's model. Either way it then refreshes the ship's neighbours and levels the
 * previous position with the new one.
 */
#include "universe/ship/launch.h"

#include "engine/services.h"
#include "foundation/errors.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "universe/flight/pilot_state.h"
#include "universe/galobj.h"
#include "universe/neighbours.h"
#include "universe/position.h"
#include "universe/registry.h"
#include "universe/ship/player_ship.h"
#include "universe/sim_context.h"
#include "universe/system_points.h"

namespace {

// Game types as ship placement tells them apart.
constexpr int32_t kGameMelee = 0, kGameSinglePlayerMelee = 3, kGameTraining = 4;

GalObj* FindObject(int32_t id) {
    ObjectRegistry* universe = UniverseRegistry();
    // The range is tested before the cast, which would otherwise wrap: 65620 would find object 84.
    if (!universe || id < 0 || id > 0xFFFF) return nullptr;
    return universe->Find(static_cast<uint16_t>(id));
}

void PlaceInSpace(GalObj* ship, uint8_t career) {
    const int32_t type = LiveSettings().game_type;
    int32_t referenceId;
    if (type == kGameMelee || type == kGameSinglePlayerMelee) referenceId = kArenaCentreId;
    else if (type == kGameTraining) referenceId = kTrainingReferenceId;
    else referenceId = career == 7 ? kCareer7ReferenceId : kDefaultReferenceId;
    GalObj* reference = FindObject(referenceId);
    // Without the reference object the ship keeps the position it had.
    if (!reference) return;

    int32_t offset[3];
    if (type == kGameSinglePlayerMelee) {
        offset[0] = 100000;
        offset[1] = offset[2] = 0;
    } else if (type == kGameTraining) {
        const PlayerShipHooks& hooks = GetPlayerShipHooks();
        const int level = hooks.trainingLevel ? hooks.trainingLevel() : 0;
        if (level == 1) {
            offset[0] = -24000;
            offset[1] = offset[2] = 0;
            // The previous orientation is set to match, so no turn lies between the two.
            ship->orientation = Orientation{16467, 65467, 49241};
            ship->prevOrientation = ship->orientation;
        } else if (level == 2) {
            offset[0] = -8750;
            offset[1] = -10250;
            offset[2] = -5500;
            if (hooks.setShipHeading) hooks.setShipHeading(kPlayerObjectIdBase, 0, -20017);
        } else {
            offset[0] = -35000;
            offset[1] = -41000;
            offset[2] = -22000;
        }
    } else {
        // Bias on the third axis, added to a random value there; the other two axes get random
        // values alone.
        const int32_t e = (type == kGameMelee && LiveSettings().game_melee_type == 1) ? -15000 : -50000;
        offset[0] = SimRandom().Next();
        offset[1] = SimRandom().Next();
        offset[2] = SimRandom().Next() + e;
    }
    // The offset is relative, so the reference position has to be copied in first.
    ship->position = reference->position;
    AddUnitsToPosition(ship->position, offset);
}

void PlaceAtBase(GalObj* ship, PlayerPilotState& pilot, GalObj* base) {
    ship->position = base->position;
    ship->dockedAt = base->uniqueId;
    pilot.target = base->uniqueId;

    static constexpr uint8_t kLaunchKinds[3] = {1, 2, 0};
    static constexpr uint8_t kDockingStates[3] = {6, 5, 5};
    int32_t key = -1;
    int choice = 0;
    // One index serves the three parallel tables. A base with no point of type 137 but one of type
    // 135 stops at choice 1, which gives launch point kind 2 and docking state 5.
    for (; choice < 3; ++choice) {
        key = PickLaunchPoint(base, kLaunchPointTypes[choice]);
        if (key != -1) break;
    }
    // With nothing found, choice is 3, past the end of the tables, so the lines below rely on
    // FatalError not returning.
    if (key == -1) FatalError("Error 274: Unable to start ship in base.", "SetPlayerLocation()");
    pilot.launchPointKind = kLaunchKinds[choice];
    ship->dockingState = kDockingStates[choice];
    ship->dockingPointKey = static_cast<int16_t>(key);

    const int32_t partner = FindPartnerSystemPoint(key, base, kLaunchPointTypes[choice]);
    int32_t offset[3];
    GetSystemPointWorldOffset(base->modelId, key, base->orientation, offset);
    AddUnitsToPosition(ship->position, offset);
    if (partner != -1) {
        int32_t partnerOffset[3];
        GetSystemPointWorldOffset(base->modelId, partner, base->orientation, partnerOffset);
        // Both points hang off the base's position, so the heading is the difference of offsets.
        const int32_t direction[3] = {partnerOffset[0] - offset[0], partnerOffset[1] - offset[1],
                                      partnerOffset[2] - offset[2]};
        // The ship faces from its launch point towards the partner point. If there is no partner,
        // or both points coincide, it keeps its orientation.
        if (direction[0] || direction[1] || direction[2]) ship->orientation = DirectionToOrientation(direction, 0);
    }
}

}  // namespace

void SetPlayerLocation(GalObj* ship, PlayerPilotState& pilot, int32_t baseId, uint8_t career) {
    if (baseId == -1) {
        PlaceInSpace(ship, career);
    } else if (GalObj* base = FindObject(baseId)) {
        PlaceAtBase(ship, pilot, base);
    }
    // This runs even when baseId names no object and the ship has not moved.
    UpdateNeighbours(ship);
    // Equal positions mean the placement does not show up as movement.
    ship->prevPosition = ship->position;
}
