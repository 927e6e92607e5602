#pragma once
// Fixture of the universe tick tests (header only, shared by the tick test programs): the
// universe harness with the tick's services emptied, the handler slots and the radiation source
// cleared, and the melee arena settings restored.
#include "foundation/settings.h"
#include "universe/kinds.h"
#include "universe/registry.h"
#include "universe/tests/support_harness.h"
#include "universe/tick.h"

class TickHarness : public UniverseHarness {
protected:
    void SetUp() override;
    void TearDown() override;

    // A solid ship-like object of the kind at x, with a model, a radius of 50 and the hull.
    GalObj* MakeShip(int kind, int64_t x = 0, int32_t hull = 1000);
    // Runs n ticks.
    void Tick(int n = 1);
    // Sets game_type, game_melee_type and game_deathmatch_arena.
    void SetGame(int type, int melee, int arena);
    // How many objects of a kind the universe holds, and the first of them in walk order (null
    // when there is none).
    int CountOfKind(uint8_t kind) const {
        int n = 0;
        ObjectIterator it(universe, kGroupAll);
        while (GalObj* o = it.Next()) n += o->kind == kind;
        return n;
    }
    GalObj* FirstOfKind(uint8_t kind) const {
        ObjectIterator it(universe, kGroupAll);
        while (GalObj* o = it.Next())
            if (o->kind == kind) return o;
        return nullptr;
    }

private:
    int32_t savedGame_[3] = {0, 0, 0};
};

inline void TickHarness::SetUp() {
    UniverseHarness::SetUp();
    ResetTickServices();
    ServerRadiationSource() = RadiationSource{};
    for (uint32_t s = kShNone + 1; s < kServerHandlerSlotCount; ++s)
        SetServerKindHandler(static_cast<ServerHandlerSlot>(s), nullptr);
    SetCurrentObject(nullptr);
    SettingsBlock& live = LiveSettings();
    savedGame_[0] = live.game_type;
    savedGame_[1] = live.game_melee_type;
    savedGame_[2] = live.game_deathmatch_arena;
    // No arena box unless a test asks for one.
    SetGame(1, 0, 0);
}

inline void TickHarness::TearDown() {
    SettingsBlock& live = LiveSettings();
    live.game_type = savedGame_[0];
    live.game_melee_type = savedGame_[1];
    live.game_deathmatch_arena = savedGame_[2];
    ResetTickServices();
    for (uint32_t s = kShNone + 1; s < kServerHandlerSlotCount; ++s)
        SetServerKindHandler(static_cast<ServerHandlerSlot>(s), nullptr);
    SetCurrentObject(nullptr);
    UniverseHarness::TearDown();
}

inline GalObj* TickHarness::MakeShip(int kind, int64_t x, int32_t hull) {
    GalObj* o = Make(kind, x);
    o->modelId = 100;
    o->radius = 50;
    o->base.v[kSvHull] = hull;
    o->base.v[kSvMaxHull] = hull;
    o->current = o->base;
    o->characterIndex = kNoCharacter;
    o->ownerCharacter = kNoCharacter;
    return o;
}

inline void TickHarness::Tick(int n) {
    for (int i = 0; i < n; ++i) {
        UniverseTick();
        ++Sim().frame;
    }
}

inline void TickHarness::SetGame(int type, int melee, int arena) {
    SettingsBlock& live = LiveSettings();
    live.game_type = type;
    live.game_melee_type = melee;
    live.game_deathmatch_arena = arena;
}
