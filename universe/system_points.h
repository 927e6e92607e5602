#pragma once
// The typed points of models (docking points and their approach points, launch hardpoints, gate
// transit points, lock points of guided weapons, the system points of ships) and what is asked
// of them: points by key and type, their names, world offsets and orientations; the docking and
// gate points a ship may take under the occupancy rules of bases; the common nearest-object
// questions; gadget counts and base stock; gate routes; the AI's combat decision cell.
//
// A model without any point no longer ends the program when an object's point is asked for:
// those lookups answer -1 and write a log line, since a player's choice of target reaches them.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/services.h"
#include "foundation/fixed.h"

struct GalObj;
struct GatePathRecord;
struct PlayerPilotState;

// Point types that the game asks for by number.
enum PointType : int32_t {
    kPointOwnPort = 3, kPointDockFamily2 = 4, kPointOwnPortPartner = 5, kPointCockpitEye = 6,
    kPointDockFamily1 = 8, kPointLockFirst = 11, kPointLockLast = 14,
    kPointFirstSystem = 128, kPointTurret = 136, kPointApproach2 = 135, kPointApproach1 = 137,
};
// Largest key a point may carry (the systems block has 64 system words).
constexpr int32_t kMaxPointKey = 63;

// ---- model points -----------------------------------------------------------------------------

// Calls fn for every point of level 0 of a locked model, nodes in order, until it returns false.
void ForEachPointInLockedModel(const Lu_Model* model, const std::function<bool(const SystemPoint&)>& fn);
// The same by model id; false when the model resource is missing.
bool ForEachModelPoint(int32_t modelId, const std::function<bool(const SystemPoint&)>& fn);
// True when any node of the model has a point.
bool ModelHasSystemPoints(const Lu_Model* model);
// Points of all nodes.
int32_t CountModelPoints(const Lu_Model* model);
// The point with this key (nodes in order) inside the locked model, or null.
const SystemPoint* FindPointInLockedModel(const Lu_Model* model, int32_t key);
// A copy of the point with this key; false when the model has none (or key is -1).
bool FindSystemPoint(int32_t modelId, int32_t key, SystemPoint* out);
// The key of the first point of the type; -1 when none or when the model id is -1.
int32_t FindSystemPointKeyOfType(int32_t modelId, int32_t type);
// The point type's name (text group 673), followed by a blank and the value when the value is
// not 0; empty for an unknown key or a type without a name. Never writes past size bytes.
void GetSystemPointName(int32_t modelId, int32_t key, char* buffer, size_t size);
// The name of a point type, or null (no name).
const char* PointTypeNameId(int32_t type);
// The point's position truncated to integers; (0, 0, 0) for key -1 or an unknown key.
void GetSystemPointPosition(const Lu_Model* model, int32_t key, int32_t out[3]);
void GetSystemPointPositionById(int32_t modelId, int32_t key, int32_t out[3]);
// The point's integer position turned from the model frame into the world by the orientation;
// (0, 0, 0) for key -1 or a key that no point has.
void GetSystemPointWorldOffset(int32_t modelId, int32_t key, const Orientation& o, int32_t out[3]);
void GetLockedSystemPointOffset(const Lu_Model* model, int32_t key, const Orientation& o, int32_t out[3]);
// The point's angles as an orientation: yaw -angle 1, pitch angle 2, roll angle 3.
Orientation GetSystemPointOrientation(int32_t modelId, int32_t key);
// Radians to a 16-bit angle (truncated toward zero).
uint16_t RadiansToAngle(double radians);
// The partner type of a point type (3-5, 4-135, 8-137, 9-10, 19-20, each way), or -1.
int32_t PartnerPointType(int32_t type);
// The orientation (roll given) whose forward axis points along the direction.
Orientation DirectionToOrientation(const int32_t direction[3], uint16_t roll);

// ---- points of objects ------------------------------------------------------------------------

// The condition (0..100) of the system with this key in the object's systems block; 0 without.
int SystemCondition(const GalObj& object, int32_t key);
// The key of the first point of the type; for system types (above 127) only a working one.
int32_t GetSystemPointofType(const GalObj& object, int32_t type);
// The point of the type whose world offset is nearest to that of the point with fromKey (system
// types: a working one when the object has a systems block); -1 when none.
int32_t FindNearestSystemPointofType(const GalObj& object, int32_t fromKey, int32_t type);
// FindNearestSystemPointofType of the partner type, or -1 when the type has no partner.
int32_t FindPartnerSystemPoint(int32_t key, const GalObj* object, int32_t type);
// The first point of the type not claimed by a mine or pod attached to the station or gate.
int32_t FindMIPPoint(const GalObj& station, int32_t type);
// The unclaimed point of the type nearest to the ship (claims: the station's incoming marine
// shuttles, by point or partner key); -1 when the ship is in another sector.
int32_t FindNearestFreeMIPPoint(const GalObj& ship, const GalObj& station, int32_t type);

// A random key among the points of the type on the base's model (each equally likely), or -1
// when the model has none.
int32_t PickLaunchPoint(const GalObj* base, int32_t type);

// ---- docking ----------------------------------------------------------------------------------

// True when the base will not let the ship dock.
bool BaseRefusesShip(const GalObj& ship, const GalObj& base, bool approaching);
// The best free docking point of the type (mode 1 or 2; claim: every other ship on the point
// holds it); -1 when none.
int32_t FindDockingPoint(const GalObj& ship, const GalObj& base, int32_t type, int mode, bool claim);
// The best free transit point of the type on a gate, or -1.
int32_t FindGatePoint(const GalObj& ship, const GalObj& gate, int32_t type, bool noClaimCheck, bool headingCheck);
// The docking point for the ship's docking state, stored as its docking point key; returns the
// docking state. family is the pilot's docking family (1 type 8, 2 type 4).
int SelectDockingStagePoint(GalObj& ship, const GalObj& base, uint8_t& family);
// The ship at its docking point on the base (at the partner point below docking state 5).
// -1 when the partner does not exist (the ship then stays at the base's position).
int PlaceShipAtDockingPoint(GalObj& ship, const GalObj& base);
// 1 when the base's reserved docking slot is held by another object, or when another ship on
// the same point (or its partner) is within 75,000 units.
int IsDockingPointBlocked(const GalObj& ship, const GalObj& base);
// 1 when the ship may go on with its docking step.
int CanProceedDocking(const GalObj& ship);
// 1 when the ship is within the base's radius + 100,000 units, or closing faster than it could
// still brake over the rest.
int IsWithinDockingApproach(const GalObj& ship, const GalObj& base);

// One step of a ship's turn onto its docking point. stage (0..3) and the remembered vector are
// kept by the caller (the pilot block's docking stage and the autopilot words after it): 0 aims
// at the docking point and remembers it (stage 1), 1 at the remembered point, 2 along the
// base's heading, 3 lines the own port up with the base's point. angles: in, the orientation a
// ship that players see takes at once; out, the turn still to make. 1 when aligned.
int AlignShipForDocking(GalObj& ship, uint8_t& stage, int32_t remembered[3], const GalObj& base, bool advance,
                        Orientation& angles);
// One step of a ship's turn onto the gate point it uses (its gate point index); out, the turn
// still to make; 1 when aligned.
int AlignShipWithGatePoint(GalObj& ship, const GalObj& gate, Orientation& angles);
// The velocity change (ship axes) that slides a ship onto its docking point, measured from its
// own port when useOwnPort is set; without it the ship first turns towards the point. 1 when
// it has arrived.
int SteerToDockingPoint(GalObj& ship, const GalObj& base, bool useOwnPort, int32_t outVelocity[3]);

// ---- nearest objects (the object's neighbours, same sector, first found on a tie) -------------

GalObj* FindNearestGate(GalObj& object);
GalObj* FindNearestOpenNodeGate(const GalObj& ship);
GalObj* FindNearestEnemyShuttle(const GalObj& ship);
GalObj* FindNearestDeviceBoundTo(const GalObj& object, int* count, const GalObj* from = nullptr);
GalObj* FindNearestFixedIdObject(const GalObj& object, int32_t* distance);
GalObj* FindJumpFieldNear(const GalObj& object);

// ---- gadgets and stock ------------------------------------------------------------------------

// Amounts of the object's gadget entries of the type (219 only on marine shuttles) plus, for a
// base, its stock of the type.
int32_t CountGadgetsOfType(const GalObj& object, int32_t gadgetType);
// Lowers a base's stock of the type by amount, not below 0.
void ReduceBaseStock(GalObj& base, int32_t gadgetType, int32_t amount);

// ---- gate routes and the decision matrix ------------------------------------------------------

// The gate's stored route to the destination gate id (its first hop dropped when it is a flight
// hop of a route with more than one); false when the gate holds no such route.
bool CopyGatePathRecord(GatePathRecord& out, const GalObj& gate, int16_t destinationId);
// The cell 0..287 of the AI's combat decision matrix.
int ComputeCDMCell(int32_t distance, int32_t range1, int32_t range2, int32_t closingSpeed, int b);

// ---- tick services ----------------------------------------------------------------------------

// Fills the tick's point services: the world offset of a point and of a docked ship's own port,
// and the career re-roll.
void InstallPointTickServices();
