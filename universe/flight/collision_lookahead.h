#pragma once
// The contact tests of collision: the broad sphere test of a pair, the swept test of a motion
// against model spheres, and the searches built on them that pilots use to look ahead along
// their motion (the player's flight model, the NPC pilots) and that the tick's separation uses.
//
// A contact pairs the smaller object of two with the larger one. Its vectors are taken from the
// smaller object's point of view: D is the larger object's position relative to the smaller
// one, V the larger one's velocity relative to the smaller one, M the motion V makes this step.
// A model sphere at Q (relative to the larger object's centre) is then at Q + D as seen from the
// smaller object, moving along M; the swept test finds when it first touches.
#include <cstdint>

#include "engine/services.h"

struct GalObj;

// Largest number of contacts collected for one object at a time.
constexpr int kMaxContacts = 32;

// One contact, built on the stack by the tests.
struct ContactRecord {
    GalObj* object;   // the smaller object of the pair
    Lu_Vector d;      // larger object's position relative to the smaller one
    Lu_Vector v;      // larger object's velocity relative to the smaller one
    Lu_Vector m;      // the motion of the step (or the look-ahead distance along V)
    Lu_Vector mUnit;  // m normalised (zero when m is)
    float mLength;
    float dLength;
    float speed;      // fast length of v: the impact speed
    float t;          // time of impact within the step, 0..1
    uint8_t hit;
};

// The extra look-ahead distance of a pair (replaces the fixed extra distance when given).
using ContactExtraFn = int32_t (*)(const GalObj& object, const GalObj& other);
// True to ignore an object in a search.
using ContactFilterFn = bool (*)(const GalObj& object);

// Fills the record and returns 1 when A and B can touch within this step (or within the extra
// distance); mode 1 also refuses a pair that does not move relative to each other and does not
// overlap.
int TestContactPair(GalObj* a, GalObj* b, int32_t extra, ContactRecord* record, int mode, ContactExtraFn extraFn);
// The swept test of each contact's motion against one sphere of the larger object (centre in
// world axes relative to that object, radius r): sets the hit flag and time of the contacts it
// reaches. Returns how many it hit.
int SweptSphereTest(const Lu_Vector& centre, ContactRecord* contacts, float radius, int count);
// The sphere test against the larger object's model: its own sphere first, then each node's
// collision spheres turned by its orientation and pose, stopping after the first node with a
// hit. 1 when any contact was hit.
int TestContactsAgainstModel(GalObj* object, ContactRecord* contacts, int count);

// The neighbours the object would hit this step (within the extra distance); up to maxOut of
// them go to out. pushBack, when given, receives how far the object can still move before the
// first hit (zero without a hit). Returns the number written.
int CollectCollisionContacts(GalObj* object, int32_t extra, GalObj** out, int maxOut, int mode,
                             ContactExtraFn extraFn, ContactFilterFn filter, int32_t pushBack[3]);
// The same search over the given candidates, in their order, in place of the object's
// neighbours: the answer is the full search's when they are its neighbours in walk order less
// only ones the filter refuses.
int CollectCollisionContactsAmong(GalObj* object, GalObj* const* candidates, int count, int32_t extra, GalObj** out,
                                  int maxOut, int mode, ContactExtraFn extraFn, ContactFilterFn filter,
                                  int32_t pushBack[3]);
// 1 when the object, seen and inside the field band, would hit one of the field objects placed
// around it; outIndex receives its number (0..59).
int TestFieldObjectCollision(GalObj* object, int32_t extra, int* outIndex, int mode, ContactExtraFn extraFn,
                             ContactFilterFn filter, int32_t pushBack[3]);
// 1 when a neighbour (for a seen object) or a field object is hit within the extra distance.
int TestObjectCollision(GalObj* object, int32_t extra, int mode, ContactFilterFn filter,
                        ContactExtraFn extraFn = nullptr);

// Places a field object (a record of the field cell) at the repeat of the cell nearest to the
// object: its position and previous position become the object's position plus the cell offset
// of the field object from it, taken within half a cell on each axis.
void PlaceFieldObject(GalObj& fieldObject, const GalObj& around);
// Size of the field cell on each axis.
constexpr uint32_t kFieldCellUnits = 1u << 19;

// The NPC pilots' look-ahead: the AI's braking distance of the pair as the sweep, and its
// avoidance filter (intangible objects, munitions and devices, ships at a docking point).
int32_t AILookAheadSweep(const GalObj& ship, const GalObj& other);
bool AILookAheadFilter(const GalObj& object);
