/*
 * Creates, identifies, copies and destroys universe objects, and answers a few questions about
 * them. NewObject stamps each record with a unique id built from a per-id generation counter, so
 * the generation table must exist before the first object is made. References are resolved by
 * looking the low 16 bits up in the registry and then comparing the whole value, which tells an
 * object from a later one under the same id. The data blocks hang off the record as 16-bit
 * handles, and a single offset table drives both freeing and copying them.
 */
#include "universe/objects.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/langtext.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/neighbours.h"
#include "universe/sim_context.h"

namespace {

uint16_t g_generationHandle = 0;
uint16_t* g_generations = nullptr;

constexpr int kGenerationCount = 65536;

// Offsets of the block handles in the record, in the order they are freed and copied. The
// record is packed, so the handles are read and written through memcpy.
const size_t kBlockHandles[] = {
    offsetof(GalObj, auxHandle), offsetof(GalObj, systemsHandle), offsetof(GalObj, baysHandle),
    offsetof(GalObj, gadgetsHandle), offsetof(GalObj, turretHandle), offsetof(GalObj, turret2Handle),
    offsetof(GalObj, modelStateHandle), offsetof(GalObj, modelDiffHandle),
    offsetof(GalObj, baseBlockHandle), offsetof(GalObj, storedShipHandle),
};

uint16_t GetHandle(const GalObj* o, size_t offset) {
    uint16_t h;
    std::memcpy(&h, reinterpret_cast<const uint8_t*>(o) + offset, 2);
    return h;
}

void SetHandle(GalObj* o, size_t offset, uint16_t h) { std::memcpy(reinterpret_cast<uint8_t*>(o) + offset, &h, 2); }

}  // namespace

// An earlier table is freed first, so a second call restarts every counter at zero and the unique
// ids handed out after it can repeat earlier ones.
void CreateGenerationTable() {
    FreeGenerationTable();
    void* data = DREXL_NewHandle(&g_generationHandle, kGenerationCount * 2);
    std::memset(data, 0, kGenerationCount * 2);
    g_generations = static_cast<uint16_t*>(data);
}

void FreeGenerationTable() {
    if (!g_generations) return;
    DREXL_FreeHandle(g_generationHandle);
    g_generationHandle = 0;
    g_generations = nullptr;
}

uint16_t* GenerationTable() { return g_generations; }

// The generation used is the count before the increment: the third take of id 300 has generation 2
// and gives 2 x 65536 + 300 = 131372. The counter is 16 bits wide and returns to 0 after 65,536
// takes.
uint32_t TakeUniqueId(uint16_t id) {
    if (!g_generations) FatalError("No unique-id generation table.", "TakeUniqueId");
    uint16_t generation = g_generations[id]++;
    return (static_cast<uint32_t>(generation) << 16) | id;
}

namespace {
uint32_t g_objectGeneration = 0;
}

uint32_t UniverseObjectGeneration() { return g_objectGeneration; }

GalObj* NewObject(const UniversePosition* position, int kind, int32_t id) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) FatalError("No universe registry.", "NewObject");
    // An id the registry already holds is refused: entering a second object under it would make
    // the first unreachable by id.
    if (id != -1 && universe->Find(static_cast<uint16_t>(id))) return nullptr;
    GalObj* o = new GalObj;
    std::memset(o, 0, sizeof *o);
    // FreeId draws from SimRandom ahead of the statusAge draw below, so an object made with a
    // given id uses one draw fewer. Moving either line changes the random sequence that follows.
    if (id == -1) id = universe->FreeId();
    o->id = static_cast<uint16_t>(id);
    if (position) {
        o->prevPosition = *position;
        o->position = *position;
    }
    // Taken after the refusal above, so a refused id uses up no generation.
    o->uniqueId = TakeUniqueId(o->id);
    o->statusAge = static_cast<uint8_t>(SimRandom().Next() % 6);
    o->neighbourRegistry = NewNeighbourRegistry();
    // The kind has to be set before Add, which picks the registry group from it.
    o->kind = static_cast<uint8_t>(kind);
    LinkNeighbours(o);
    // Add moves the revision, so the value from before the entry must be read here for
    // NoteUniverseEntry.
    const uint32_t before = universe->Revision();
    universe->Add(o);
    NoteUniverseEntry(universe, o, before);
    ++g_objectGeneration;
    return o;
}

// The record is deleted last because the earlier steps still read it: the registry looks up its
// entry by object->id, and the blocks are reached through the handles stored inside.
void RemoveObject(GalObj* object) {
    if (!object) return;
    ++g_objectGeneration;
    if (ObjectRegistry* universe = UniverseRegistry()) universe->Remove(object);
    UnlinkNeighbours(object);
    FreeObjectBlocks(object);
    delete object;
}

GalObj* GetObjectByUniqueId(uint32_t uniqueId) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe || uniqueId == 0) return nullptr;
    // Unique id 131372 looks up id 300. If that id now belongs to generation 3 (unique id 196908),
    // the comparison below fails and the old reference yields null.
    GalObj* o = universe->Find(static_cast<uint16_t>(uniqueId & 0xFFFF));
    return (o && o->uniqueId == uniqueId) ? o : nullptr;
}

void FreeObjectBlocks(GalObj* object) {
    for (size_t field : kBlockHandles) {
        if (uint16_t h = GetHandle(object, field)) DREXL_FreeHandle(h);
        // Zeroing lets a second pass over the same record skip blocks already freed.
        SetHandle(object, field, 0);
    }
    FreeNeighbourRegistry(object);
}

// The transfer record's handles are overwritten without being freed, so it must own no blocks of
// its own on entry. It may be a plain byte copy of the object, since each copied handle is
// replaced here.
void CopyObjectBlocks(const GalObj* object, GalObj* transfer) {
    for (size_t field : kBlockHandles) {
        const uint16_t h = GetHandle(object, field);
        if (!h) {
            SetHandle(transfer, field, 0);
            continue;
        }
        int32_t size = DREXL_HandleSize(h);
        void* src = DREXL_RequestHandle(h, kDrexlMustExist);
        uint16_t copy = 0;
        void* dst = DREXL_NewHandle(&copy, size);
        std::memcpy(dst, src, static_cast<size_t>(size));
        DREXL_UnRequest(dst);
        DREXL_UnRequest(src);
        SetHandle(transfer, field, copy);
    }
    // The copy never shares the live object's neighbour registry: freeing it must not free that.
    transfer->neighbourRegistry = 0;
}

char* GetNameByUniqueId(uint32_t uniqueId, char* buffer, int size) {
    if (!buffer || size <= 0) return buffer;
    // Copies at most maxLen characters, so a name that fills its field without a terminator is not
    // read past the end. The result is always terminated: with size 5, "Destroyed" becomes "Dest".
    auto put = [&](const char* text, size_t maxLen) {
        size_t n = strnlen(text, maxLen);
        if (n >= static_cast<size_t>(size)) n = static_cast<size_t>(size) - 1;
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    };
    if (const GalObj* o = GetObjectByUniqueId(uniqueId)) {
        put(o->name, sizeof o->name);
        return buffer;
    }
    if (const UniverseCharacter* c = FindCharacterByUniqueId(uniqueId)) {
        put(c->name, sizeof c->name);
        return buffer;
    }
    char* text = GetLanguageText(10132, "Destroyed");
    put(text, static_cast<size_t>(-1));
    DREXL_Free(text);
    return buffer;
}

int32_t ComputeDetectionRange(int32_t sensor, int32_t concealment) {
    // No sensor sees nothing; with a sensor, a signature of 0 or less is seen anywhere (the
    // division would fail and read as undetectable).
    if (sensor <= 0) return 0;
    // For a sensor of 41600 the limit is 100: concealment 99 gives the fixed maximum, while 100
    // gives 600000 x 41600 / 100 = 249,600,000. The cut-off keeps the quotient below 500 million,
    // well inside 32 bits.
    if (concealment <= 0 || concealment < sensor / 416) return 1000000000;
    return MulDiv(600000, sensor, concealment);
}

int32_t GetDetectionRange(const GalObj* observer, const GalObj* target) {
    return ComputeDetectionRange(observer->current.v[kSvSensor], target->current.v[kSvConcealment]);
}

void BoundingBox(GalObj* object, int32_t xSize, const UniversePosition& centre, int32_t ySize, int32_t zSize) {
    int32_t r[3];
    if (!RelativeVector(r, object->position, centre))
        FatalError("Error 323: Object is not in the same sector as bounding box", "BoundingBox()");
    const int32_t half[3] = {xSize / 2, ySize / 2, zSize / 2};
    bool crossed = false;
    // Each axis is judged from r, measured before any put-back, so an object leaving through a
    // corner bounces on every axis it crossed.
    for (int axis = 2; axis >= 0; --axis) {
        int side = r[axis] < -half[axis] ? -1 : (r[axis] > half[axis] ? 1 : 0);
        if (!side) continue;
        crossed = true;
        object->position = object->prevPosition;
        UpdateNeighbours(object);
        // Held in 64 bits because negating INT32_MIN does not fit in 32; the clamp below then
        // brings it to INT32_MAX.
        int64_t v = object->velocity[axis];
        int64_t speed = v < 0 ? -v : v;
        if (speed < 1280) speed = 1280;
        if (speed > INT32_MAX) speed = INT32_MAX;
        // The sign comes from the crossed side, not from the old velocity, so the object heads
        // inward even if it was already doing so. With xSize 1000, r[0] = 620 is past the half
        // size of 500, and a velocity of 300 becomes -1280.
        object->velocity[axis] = static_cast<int32_t>(side < 0 ? speed : -speed);
        // The flash sits on the crossed face, level with the object on the other two axes.
        UniversePosition face = object->position;
        face.Axis(axis) = centre.Axis(axis);
        AddUnitsToAxis(face.Axis(axis), side * half[axis]);
        Outputs().Effect(*object, 46, face, object->radius);
    }
    // Done once after the loop, however many axes were crossed.
    if (crossed && object->kind == 0) Outputs().FlushClientModels(*object);
}
