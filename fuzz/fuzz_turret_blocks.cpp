// libFuzzer entry point: the turret blocks of an object as a saved game brings them back (the
// turret count byte, the 12-byte definitions, the 7-byte states, a model-state block and a
// systems block of any size), run through a few turret steps against an enemy in range. No
// input may reach a fatal error or touch memory outside the blocks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "story/services.h"
#include "universe/flight/turrets.h"
#include "universe/flight/weapon_templates.h"
#include "universe/services.h"

namespace {

[[noreturn]] void AbortOnFatal(int) { std::abort(); }

// Takes n bytes of the input (zeros past its end).
void Take(const uint8_t*& data, size_t& size, void* out, size_t n) {
    const size_t k = std::min(n, size);
    std::memset(out, 0, n);
    std::memcpy(out, data, k);
    data += k;
    size -= k;
}

uint16_t Block(int32_t bytes, const uint8_t*& data, size_t& size) {
    if (bytes <= 0) return 0;
    uint16_t handle = 0;
    auto* p = static_cast<uint8_t*>(DREXL_NewHandle(&handle, bytes));
    Take(data, size, p, size_t(bytes));
    DREXL_UnRequest(p);
    return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    if (!DREXL_IsStarted()) {
        DREXL_Init(1024, 65536, 1024, nullptr);
        SetFatalExitHook(&AbortOnFatal);
        InstallGeneratedTrigTables();
    }
    CreateGenerationTable();
    Sim() = SimContext{};
    Sim().universe = new ObjectRegistry;
    InitCharacterDatabase();
    ResetTickServices();
    InstallTurretServices();

    uint8_t head[4];
    Take(data, size, head, sizeof head);
    const UniversePosition origin = MakePosition(0, 0, 0);
    GalObj* station = NewObject(&origin, 2, -1);
    station->modelId = -1;
    station->radius = 1000;
    station->turretFlag = head[0];
    station->seen = head[3] & 1;
    station->orientation.yaw = static_cast<uint16_t>(head[3] << 8);
    // Block sizes from the input: whole records, short blocks and none at all.
    station->turretHandle = Block(head[1] % 16 * int32_t(sizeof(TurretDefinition)) + head[2] % 3, data, size);
    station->turret2Handle = Block(head[2] % 16 * int32_t(sizeof(TurretState)) + head[1] % 5, data, size);
    if (station->turretHandle) {
        // The shots the fuzzer may choose are those drawn without a model: no archive is mounted.
        auto* defs = static_cast<TurretDefinition*>(DREXL_RequestHandle(station->turretHandle, kDrexlMustExist));
        const int n = DREXL_HandleSize(station->turretHandle) / int32_t(sizeof(TurretDefinition));
        for (int i = 0; i < n; ++i)
            if (defs[i].weaponType < kWeaponTemplateCount && kWeaponTemplates[defs[i].weaponType].modelId != -1)
                defs[i].weaponType = 0;
        DREXL_UnRequest(defs);
    }
    uint8_t sizes[2];
    Take(data, size, sizes, sizeof sizes);
    station->modelStateHandle = Block(sizes[0] * 2, data, size);
    station->systemsHandle = Block(sizes[1] * 3, data, size);
    station->characterIndex = NewCharacter(-1);
    CharacterAt(station->characterIndex)->career = 7;

    const UniversePosition there = MakePosition(0, 0, 9000);
    GalObj* enemy = NewObject(&there, 1, -1);
    enemy->modelId = -1;
    enemy->radius = 50;
    enemy->base.v[kSvHull] = enemy->base.v[kSvMaxHull] = 1000;
    enemy->characterIndex = NewCharacter(-1);
    CharacterAt(enemy->characterIndex)->career = 1;
    // The station sees the enemy and loathes it, so its turrets take it as their target.
    station->base.v[kSvSensor] = station->current.v[kSvSensor] = 1000000;
    SetCharacterAttitude(station->characterIndex, enemy->characterIndex, -50, -100, 100, 1);

    for (int i = 0; i < 3; ++i) TurretStep(*station);
    ClearTurretTargets(*enemy);
    TurretStep(*station);

    ResetTickServices();
    DestroyUniverse();
    FreeCharacterDatabase();
    return 0;
}
