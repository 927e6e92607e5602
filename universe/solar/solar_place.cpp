// Placement of fixed objects, the two templates, and the creation of fixed objects and bodies.
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/langtext.h"
#include "foundation/random.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/solar/content.h"
#include "universe/solar/solar.h"

namespace {

// Content distances are in units of 10 km.
constexpr int64_t kPlacementUnit = 10000;
// High word of every axis of the centre of the universe.
constexpr int32_t kCentreHigh = 0x3FFFFFFF;

// Joins the high and unit words into one 64-bit number so that a carry or borrow crosses between
// them. Adding -10000 to high 5, unit 0 gives high 4, unit 4294957296. Unsigned arithmetic keeps
// wrapping well defined.
void AddWholeUnits(PositionAxis& axis, int64_t v) {
    const uint64_t whole = ((uint64_t(uint32_t(axis.high)) << 32) | axis.unit) + uint64_t(v);
    axis.high = static_cast<int32_t>(uint32_t(whole >> 32));
    axis.unit = static_cast<uint32_t>(whole);
}

// The id is cut to 16 bits, the width in which objects store it. Callers use the result without a
// null check, so a missing parent or universe has to be fatal here.
const GalObj* ParentObject(int32_t parent) {
    const ObjectRegistry* universe = UniverseRegistry();
    const GalObj* o = universe ? universe->Find(static_cast<uint16_t>(parent)) : nullptr;
    if (!o) FatalError("Placement parent not found", "PlaceInOrbit()");
    return o;
}

GalObj MakeTemplate(bool station) {
    GalObj t;
    // Every field not set below starts as zero, including all block handles, which the set-up code
    // reads as having no block.
    std::memset(&t, 0, sizeof t);
    // Only a starting value: CreateFixedObject overwrites the kind with its own argument.
    t.kind = station ? 0 : 22;
    t.characterIndex = 0xFFFF;
    for (int i = 0; i < 4; ++i) t.sensorSlotKinds[i] = t.commSlotKinds[i] = 6;
    // Filled in an aligned array: the record is packed.
    int32_t v[kShipValueCount] = {};
    if (station) {
        v[kSvHull] = v[kSvMaxHull] = 400;
        v[kSvSensor] = v[kSvUnused3] = 512;
        v[kSvConcealment] = v[kSvConcealment2] = 10;
        v[kSvStressLimit] = 65536;
        v[kSvHeat] = 1000;
        v[kSvHeatLimit] = 120000;
        v[kSvRadiation] = 5000;
        v[kSvRadiationLimit] = 32768;
        v[kSvBlastRange] = v[kSvBlastKinetic] = 32768;
        v[kSvBlastEnergy] = 25000;
    } else {
        // Bodies, and asteroids too, get the largest hull an int32 can hold.
        v[kSvHull] = v[kSvMaxHull] = INT32_MAX;
        v[kSvConcealment] = v[kSvConcealment2] = 2;
        v[kSvForwardThrust] = 320;
        v[kSvLateralThrust] = 160;
        v[kSvTurningForce] = v[kSvMaxTurnRate] = 256;
        v[kSvStressLimit] = 16384;
        v[kSvHeatLimit] = 16384;
        v[kSvRadiationLimit] = 16384;
        v[kSvBlastRange] = v[kSvBlastKinetic] = 8192;
        v[kSvBlastEnergy] = 4000;
    }
    v[kSvLifeSupport] = 1024;
    v[kSvMass] = 16384000;
    std::memcpy(&t.base, v, sizeof v);
    t.modelId = -1;
    t.frame = -1;
    t.dockingPointKey = -1;
    t.gatePointIndex = -1;
    return t;
}

}  // namespace

const GalObj& BodyTemplate() {
    static const GalObj t = MakeTemplate(false);
    return t;
}

const GalObj& StationTemplate() {
    static const GalObj t = MakeTemplate(true);
    return t;
}

UniversePosition UniverseCentre() {
    UniversePosition p{};
    for (int i = 0; i < 3; ++i) p.Axis(i).high = kCentreHigh;
    return p;
}

// Starts on the z axis, turns in the x-z plane, then adds a random height. The distance counts
// from the parent's surface, or from the exact centre when the parent is kCentre.
void PlaceInOrbit(int32_t parent, int32_t angle, int32_t distance, UniversePosition& out) {
    UniversePosition origin = UniverseCentre();
    int32_t radiusPart = 0;
    if (parent != kCentre) {
        const GalObj* p = ParentObject(parent);
        origin = p->position;
        // The effective radius is kept to 32 bits (the Sun's wraps to 1,809,973,248).
        const int32_t effective = static_cast<int32_t>(uint32_t(p->radius) << p->radiusShift);
        // Brings metres to 10 km units; the Sun's 1,809,973,248 becomes 180,997. The division
        // drops any remainder.
        radiusPart = effective / 10000;
    }
    // A given angle of 90 becomes index 8192, and 360 becomes 32768. A random angle costs one
    // extra draw, taken before the height draw, so this order must stay for seeded builds to
    // repeat.
    const uint32_t index = angle == kRandomAngle ? uint32_t(SimRandom().Next() & 0x7FFD)
                                                 : uint32_t(angle * 4096 / 45);
    const int r = SimRandom().Next();
    // The height scales with the distance: r = 0 at distance 1000 gives about -51 units, or 510 km
    // below the parent. It is drawn even when the angle is fixed.
    int32_t y = MulDiv(r - 16384, distance, 320000);
    int32_t x = 0, z = distance + radiusPart;
    RotatePairByAngle(x, z, index);
    const int32_t d[3] = {x, y, z};
    out = origin;
    // Widened before multiplying: 300,000 units is already 3,000,000,000 m, more than an int32
    // holds.
    for (int i = 0; i < 3; ++i) AddWholeUnits(out.Axis(i), int64_t(d[i]) * kPlacementUnit);
}

// Offsets run along the universe axes from the parent's centre. Unlike PlaceInOrbit, this adds no
// radius and draws no random numbers.
void PlaceAtOffset(int32_t parent, int32_t dx, int32_t dy, int32_t dz, UniversePosition& out) {
    out = parent == kCentre ? UniverseCentre() : ParentObject(parent)->position;
    const int32_t d[3] = {dx, dy, dz};
    for (int i = 0; i < 3; ++i) AddWholeUnits(out.Axis(i), int64_t(d[i]) * kPlacementUnit);
}

GalObj* CreateFixedObject(int32_t id, int32_t model, int32_t radius, uint8_t shift, const char* key,
                          const UniversePosition& position, uint8_t kind, FixedTemplate from,
                          uint16_t yaw, uint16_t pitch) {
    GalObj* o = NewObject(&position, kind, id);
    // The builder's tables give every fixed object its own id.
    if (!o) FatalError("Fixed object id already in use!", "CreateFixedObject");
    // The template assignment below replaces the whole object, so the values NewObject gave these
    // two fields are saved and put back.
    const uint32_t uniqueId = o->uniqueId;
    const uint32_t neighbours = o->neighbourRegistry;
    *o = from == FixedTemplate::kStation ? StationTemplate() : BodyTemplate();
    o->uniqueId = uniqueId;
    o->neighbourRegistry = neighbours;
    o->kind = kind;
    o->id = static_cast<uint16_t>(id);
    o->position = position;
    // Previous position and orientation start equal to the present ones, so a new object shows no
    // movement.
    o->prevPosition = position;
    o->modelId = static_cast<int16_t>(model);
    o->radius = radius;
    o->radiusShift = shift;
    o->orientation = Orientation{yaw, pitch, 0};
    o->prevOrientation = o->orientation;
    o->frame = -1;
    char* name = GetLanguageText(kObjectNameGroup, key);
    // Longer names are cut to leave one byte for the terminator.
    const size_t n = strnlen(name, sizeof o->name - 1);
    std::memcpy(o->name, name, n);
    o->name[n] = '\0';
    DREXL_Free(name);
    // Callers that change base values afterwards must copy them again, as SetUpGate does.
    o->current = o->base;
    return o;
}

// Takes a diameter and halves it, rounding an odd one down. The model and picture come from the
// body table row found by id, so an id without a row is fatal.
GalObj* CreateMoon(int32_t id, int32_t diameter, uint8_t shift, const char* key, int32_t parent,
                   int32_t angle, int32_t distance, uint8_t kind) {
    const BodyRow* row = FindBodyRow(id);
    if (!row) FatalError("Body has no row in the body table", "CreateMoon()");
    UniversePosition at;
    PlaceInOrbit(parent, angle, distance, at);
    GalObj* o = CreateFixedObject(id, row->model, diameter / 2, shift, key, at, kind, FixedTemplate::kBody, 0, 16000);
    // Set after creation, because CreateFixedObject resets the frame to -1.
    o->frame = row->picture;
    return o;
}

void BuildSolarBodies() {
    for (const BodyRow& row : SolarBodyRows()) {
        // A body under kCentre sits exactly at the centre and uses no random draws. Its row must
        // precede those of the bodies that orbit it.
        if (row.parent == kCentre) {
            GalObj* sun = CreateFixedObject(row.id, row.model, row.radius, row.shift, row.key, UniverseCentre(),
                                            row.kind, FixedTemplate::kBody, 0, 16000);
            sun->frame = row.picture;
            sun->displayValue = 1;
        } else {
            // Doubled because CreateMoon expects a diameter; its halving restores the radius
            // exactly.
            CreateMoon(row.id, row.radius * 2, row.shift, row.key, row.parent, row.angle, row.distance, row.kind);
        }
    }
}
