#pragma once
// The content of the universes the builders make: the 62 solar bodies, the bases, gates and
// asteroids of the full solar system and of the training system, and the gate links. Rows are
// created in table order; ids are fixed, and other code refers to objects by them. Every key
// is a text identifier of group 676 (the object's displayed name).
#include <cstdint>
#include <span>

// Text group of the object names.
constexpr uint32_t kObjectNameGroup = 676;
// Parent id of the centre of the universe, and the angle meaning "random".
constexpr int16_t kCentre = -1;
constexpr int32_t kRandomAngle = -1;

// One solar body.
struct BodyRow {
    int16_t id;
    const char* key;
    uint8_t kind;        // 25 Sun, 22 planet, 26 moon
    int16_t parent;      // kCentre for the Sun
    int32_t angle;       // degrees, or kRandomAngle
    int32_t distance;    // from the parent's surface, in units of 10 km
    int32_t radius;      // metres (before the shift)
    uint8_t shift;       // radius shift (the Sun only)
    int16_t model;       // -1 none
    int16_t picture;     // -1 none
};

// How a row is placed.
enum class Placement : uint8_t { kOrbit, kOffset };
// What a row makes.
enum class RowType : uint8_t { kBase, kGate, kAsteroid };

// One base, gate or asteroid of a system.
struct SystemRow {
    int16_t id;
    const char* key;
    int16_t model;
    uint8_t kind;
    RowType type;
    Placement placement;
    int16_t parent;
    int32_t angle;       // orbit: degrees or kRandomAngle
    int32_t distance;    // orbit: units of 10 km
    int32_t dx, dy, dz;  // offset: units of 10 km
    const char* node;    // gates: node text identifier; null for the rest
};

// One gate link: two gate ids and the link kind (1 jump between nodes, 0 flight within one).
struct GateLinkRow {
    int16_t a, b;
    uint8_t kind;
};

// The 62 bodies in id order (ids 1..62).
std::span<const BodyRow> SolarBodyRows();
// The bases, gates and asteroids of the full solar system, in creation order.
std::span<const SystemRow> FullSystemRows();
// The gate links of the full solar system, in entry order.
std::span<const GateLinkRow> FullSystemLinks();
// The training system, in creation order, and its links.
std::span<const SystemRow> TrainingSystemRows();
std::span<const GateLinkRow> TrainingSystemLinks();
// The row of the body table for an id, or null.
const BodyRow* FindBodyRow(int32_t id);
