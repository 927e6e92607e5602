#pragma once
// The object-kind table: one constant 43-byte row per object kind (0..63) with its handlers,
// collision mode, class and the columns that drawing and replication read. The handler columns
// hold handler slot numbers; the subsystems that own the handlers fill the slots at start-up,
// so this table needs nothing of their code. An unfilled slot runs an inert default.
#include <cstdint>

struct GalObj;
struct ClientMirror;

// Number of object kinds.
constexpr int kObjectKindCount = 64;

// Collision modes (column 9).
enum CollisionMode : uint8_t {
    kCollisionSolid = 0,       // collides, separates, takes damage
    kCollisionIntangible = 1,  // no collision, no separation, no damage
    kCollisionCelestial = 2,   // only the planet and moon impact test applies
};

// Kind classes (column 32).
enum KindClass : uint8_t {
    kClassEffect = 0, kClassMunition = 1, kClassRock = 2, kClassShip = 3, kClassCapitalShip = 4,
    kClassBase = 5, kClassGate = 6, kClassMoon = 7, kClassPlanet = 8, kClassSun = 9,
};

// Server tick handler slots (column 1). Kinds that share a slot share its code.
enum ServerHandlerSlot : uint32_t {
    kShNone = 0,
    kShPlayerShip,        // player ship control and flight model
    kShNpcShip,           // NPC pilot
    kShStation,           // station behaviour
    kShMissile,           // the four missile kinds
    kShProjectile,        // the ten unguided projectile kinds
    kShJumpField,         // moves ships through
    kShLifetime,          // debris and detached parts
    kShGateTimer,         // node and system gates
    kShBeamDecay,         // force and mining beams
    kShRespawnPlayer,     // dead-player marker
    kShCargoPod,          // cargo pod ageing
    kShRock,              // rocks hold still
    kShPuckDamping,       // hockey puck
    kShMine,
    kShDefencePod,
    kShHitFlash,          // lifetime of 13 step units
    kShPvg,
    kShSpyProbe,
    kShCamera,
    kShFilteredJumpField, // jump field that lets no capital ship through
    kServerHandlerSlotCount,
};

// Client handler slots (column 5).
enum ClientHandlerSlot : uint32_t {
    kChNone = 0,
    kChShip, kChStation, kChMissile, kChProjectile, kChJumpField, kChFlash, kChDebris,
    kChForceBeam, kChBeamSegment, kChSpark, kChPuff, kChMissionReset, kChBlastGlow,
    kChImpactPiece, kChHitFlash, kChMiningBeam,
    kClientHandlerSlotCount,
};

// Server tick handler: (object, its locked auxiliary block or null); returns true when it has
// removed and freed the object itself.
using ServerKindHandler = bool (*)(GalObj* object, void* aux);
// Client handler: (mirror entry, step).
using ClientKindHandler = void (*)(ClientMirror* entry, int32_t step);

#pragma pack(push, 1)
// One row of the kind table (43 bytes).
struct ObjectKindInfo {
    uint8_t replicationClass;    // 0: 0..3; 2 = dropped with the client's models; 2, 3 carry model data
    uint32_t serverHandler;      // 1: ServerHandlerSlot
    uint32_t clientHandler;      // 5: ClientHandlerSlot
    uint8_t collisionMode;       // 9: CollisionMode
    uint8_t drawnAsPoint;        // 10: a coloured point, visible within 50,000 units
    uint8_t drawFlag;            // 11: handed to the model drawing
    uint8_t colour[3];           // 12: point light red, green, blue
    int32_t lightInner;          // 15: times the mirror entry's light value
    int32_t lightOuter;          // 19: likewise
    uint8_t lightKind;           // 23
    float lightFactor1;          // 24
    float lightFactor2;          // 28
    uint8_t kindClass;           // 32: KindClass
    int8_t munitionVariant;      // 33: read by the missile client handler
    uint8_t replicationOption;   // 34
    int32_t alwaysDrawnWithin;   // 35: 0 none
    uint8_t codecOption;         // 39: read by the codec and replication
    uint8_t drawMode;            // 40: 0 model, 1-2 streak, 3-4 sprites, 5+ none
    uint8_t impact;              // 41: follow-up effect when the mirror entry ends
    uint8_t lightFlag;           // 42
};
#pragma pack(pop)
static_assert(sizeof(ObjectKindInfo) == 43);

// The row of a kind (any byte value; kinds above 63 read the all-zero row 27).
const ObjectKindInfo& KindInfo(uint8_t kind);
// The class of a kind.
uint8_t KindClassOf(uint8_t kind);
// The collision mode of a kind.
uint8_t KindCollisionMode(uint8_t kind);
// True when the object's kind is of class 1 (a munition).
bool IsKindClassOne(const GalObj& object);
// True for the kinds that carry an AIRecord wherever ships are tested: 1, 47 and 56.
bool IsNpcShipKind(uint8_t kind);

// Fills a server handler slot (null empties it again). Called at start-up by the owners.
void SetServerKindHandler(ServerHandlerSlot slot, ServerKindHandler handler);
// Fills a client handler slot (null empties it again).
void SetClientKindHandler(ClientHandlerSlot slot, ClientKindHandler handler);
// The server handler of a kind: null when its row has none, the filled slot, or an inert
// default (returns false) while the slot is empty.
ServerKindHandler ServerHandlerOf(uint8_t kind);
// The client handler of a kind: null when its row has none, else the filled slot or an inert
// default.
ClientKindHandler ClientHandlerOf(uint8_t kind);
