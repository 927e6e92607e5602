// Contact tests: pair, swept sphere, model spheres, and the look-ahead searches.
#include "universe/flight/collision_lookahead.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ai/services.h"
#include "engine/services.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "universe/field_objects.h"
#include "universe/flight/collision_contact.h"
#include "universe/flight/gadgets.h"
#include "universe/galobj.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/sim_context.h"

namespace {

// Finds what an object would run into along its motion, and how soon. Candidates pass through
// stages of rising cost: the exclusion rules, the pair test on radii and relative motion, then the
// swept test against the larger object's own sphere and the spheres of its model nodes. A
// ContactRecord carries the state between them: the pair test fills its vectors, the swept test
// sets hit and t, and the searches turn t into a push-back. One loop serves both neighbour
// searches, while field objects are tested as temporary copies placed around the object.
constexpr float kAngleToRadians = 6.283185307179586f / 65536.0f;

Lu_Vector Vec(double x, double y, double z) {
    return Lu_Vector{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

// These two kinds pass through one another when they share an owner character; TestContactPair
// applies the rule.
bool IsMineOrDrone(uint8_t kind) { return kind == 44 || kind == 45; }

// Docking partners in a docking state of 2 or more never touch.
bool DockingPartners(const GalObj& a, const GalObj& b) {
    // Either side's docking state is enough. The test for 0 keeps an unset dockedAt from matching
    // an object whose id is 0.
    return (a.dockingState >= 2 && a.dockedAt != 0 && a.dockedAt == b.uniqueId) ||
           (b.dockingState >= 2 && b.dockedAt != 0 && b.dockedAt == a.uniqueId);
}

// The rules every search applies to a candidate partner of an object.
bool Excluded(const GalObj& object, const GalObj& other) {
    // The seen, solid and docking state rules look at the candidate alone; the searching object
    // matters here just for its class and its docking partner.
    if (other.seen == 0) return true;
    if (KindCollisionMode(other.kind) != kCollisionSolid) return true;
    if (other.dockingState == 6) return true;
    // Two objects of class kClassBase or above do not collide with each other, though either can
    // still be hit by something of a lower class.
    if (KindClassOf(other.kind) >= kClassBase && KindClassOf(object.kind) >= kClassBase) return true;
    return DockingPartners(object, other);
}

// The contact's push-back: how far the smaller object moves relative to the larger one before
// touching (t above 1 gives none).
void MotionUntil(const ContactRecord& c, float t, float sign, int32_t out[3]) {
    if (t > 1.0f) t = 0.0f;
    // M is the larger object's motion relative to the smaller one, so sign -1 gives the smaller
    // object's movement and +1 the larger one's. With m.x = 800 and t = 0.25 that is -200 or 200.
    // The casts drop fractions toward zero, so rounding does not carry the object past the
    // contact.
    out[0] = static_cast<int32_t>(sign * t * c.m.x);
    out[1] = static_cast<int32_t>(sign * t * c.m.y);
    out[2] = static_cast<int32_t>(sign * t * c.m.z);
}

// Visits the nodes of a model, testing their collision spheres until a node hits.
class SphereVisitor : public Lu_ModelVisitor {
public:
    // The contacts are borrowed: hits are written straight into the caller's array, which must
    // outlive the walk.
    SphereVisitor(ContactRecord* contacts, int count) : contacts_(contacts), count_(count) {}
    int visit(const Lu_ModelNode* node, int, const Lu_Matrix* matrices) override {
        const Lu_CollisionSphere* spheres = node->getCollisionSpheres();
        int hits = 0;
        for (uint32_t i = 0; i < node->sphereCount; ++i) {
            const Lu_CollisionSphere& s = spheres[i];
            if (s.kind != 1) FatalError("Bad collision sphere!", "TestContactsAgainstModel");
            // The fourth component of 1 makes the node's translation apply as well as its
            // rotation. The radius is used as stored, so a scale in the matrix would not reach it.
            Lu_Vector4 p{s.center.x, s.center.y, s.center.z, 1.0f};
            matrices[0].transformVector(p);
            hits += SweptSphereTest(Vec(p.x, p.y, p.z), contacts_, s.radius, count_);
        }
        return hits > 0 ? 1 : 0;
    }

private:
    ContactRecord* contacts_;
    int count_;
};

// A copy of the object's model-state block fit for the walker: its entry count held to what
// the block holds. False when the object has none usable.
struct PoseCopy {
    alignas(4) uint8_t bytes[sizeof(Lu_ModelPose) + kLuMaxModelNodes * sizeof(Lu_PosedNode)];
    const Lu_ModelPose* pose() const { return reinterpret_cast<const Lu_ModelPose*>(bytes); }
};
bool CopyPose(const GalObj& object, PoseCopy& copy) {
    // The block is copied under a short lock, so the model walk runs without holding the handle.
    if (object.modelStateHandle == 0) return false;
    const int32_t size = DREXL_HandleSize(object.modelStateHandle);
    if (size < static_cast<int32_t>(sizeof(Lu_ModelPose))) return false;
    const void* block = DREXL_RequestHandle(object.modelStateHandle, kDrexlMustExist);
    if (!block) return false;
    const size_t bytes = std::min<size_t>(static_cast<size_t>(size), sizeof copy.bytes);
    std::memcpy(copy.bytes, block, bytes);
    DREXL_UnRequest(block);
    auto* pose = reinterpret_cast<Lu_ModelPose*>(copy.bytes);
    // Whole entries that fit behind the header; a partial one at the end is dropped. Clamping
    // posedCount to this keeps the walker from reading past the copied bytes, and turns a negative
    // count into 0.
    const int32_t room = static_cast<int32_t>((bytes - sizeof(Lu_ModelPose)) / sizeof(Lu_PosedNode));
    pose->posedCount = std::clamp(pose->posedCount, 0, room);
    return true;
}

}  // namespace

int TestContactPair(GalObj* a, GalObj* b, int32_t extra, ContactRecord* record, int mode, ContactExtraFn extraFn) {
    int32_t d[3];
    // A pair whose relative vector cannot be formed counts as no contact.
    if (!RelativeVector(d, a->position, b->position)) return 0;  // d = A - B
    if (IsMineOrDrone(a->kind) && IsMineOrDrone(b->kind) && a->ownerCharacter == b->ownerCharacter) return 0;
    if (extraFn) extra = extraFn(*a, *b);
    const int32_t va[3] = {a->velocity[0], a->velocity[1], a->velocity[2]};
    const int32_t vb[3] = {b->velocity[0], b->velocity[1], b->velocity[2]};
    if (!ContactFromMotion(d, va, vb, a->radius, b->radius, extra, mode, Sim().stepBefore, *record)) return 0;
    // This strict comparison must match the one in ContactFromMotion, which flips D and V by it.
    // With equal radii both take B as the smaller object.
    record->object = a->radius < b->radius ? a : b;
    return 1;
}

int SweptSphereTest(const Lu_Vector& q, ContactRecord* contacts, float r, int count) {
    int hits = 0;
    for (int i = 0; i < count; ++i) {
        ContactRecord& c = contacts[i];
        // P is the sphere's centre seen from the smaller object, g its distance and h the sum of
        // the two radii, so g below h means they already overlap and the time is 0.
        const double px = double(q.x) + c.d.x, py = double(q.y) + c.d.y, pz = double(q.z) + c.d.z;
        const double g = std::sqrt(px * px + py * py + pz * pz);
        const double h = double(r) + (c.object ? c.object->radius : 0);
        bool hit = false;
        if (g < h) {
            hit = true;
            c.t = 0.0f;
        } else if (c.mLength > 0.0f && g > 0.0) {
            const double cosine = (c.mUnit.x * px + c.mUnit.y * py + c.mUnit.z * pz) / g;
            // A positive cosine means the sphere is moving away. Otherwise p is its closest
            // distance to the smaller object along the line of motion. With g = 500 and cosine =
            // -0.8, p is 300 and the closest point lies 400 ahead; with h = 340 the surfaces meet
            // 160 before it, after 240 units, so an mLength of 480 gives t = 0.5. The fabs and max
            // calls keep rounding from putting a negative number under a root.
            if (cosine <= 0.0) {
                const double p = std::sqrt(std::fabs(1.0 - cosine * cosine)) * g;
                if (p < h) {
                    const double t = (std::sqrt(std::max(0.0, g * g - p * p)) - std::sqrt(std::max(0.0, h * h - p * p))) / c.mLength;
                    c.t = static_cast<float>(t);
                    hit = t >= 0.0 && t < 1.0;
                }
            }
        }
        if (hit) {
            // The flag is set here but not cleared, so hits add up over several spheres; a caller
            // that starts a new round must clear it first.
            c.hit = 1;
            ++hits;
        }
    }
    return hits;
}

int TestContactsAgainstModel(GalObj* object, ContactRecord* contacts, int count) {
    if (count <= 0) return 0;
    const Lu_Vector centre{0, 0, 0};
    const float radius = static_cast<float>(object->radius);
    // Without a model, the object's own sphere decides alone.
    const Lu_Model* model = object->modelId == -1 ? nullptr : LockModel(static_cast<uint32_t>(ModelResourceId(object->modelId)));
    if (!model) return SweptSphereTest(centre, contacts, radius, count) > 0 ? 1 : 0;
    // A miss of the object's own sphere saves the walk over the nodes. A node sphere reaching
    // outside that radius is therefore not noticed until the radius itself is reached.
    if (SweptSphereTest(centre, contacts, radius, count) == 0) {
        UnlockModel(model);
        return 0;
    }
    // Drops the flags set by the coarse sphere, so that what remains after the walk comes from
    // node spheres.
    for (int i = 0; i < count; ++i) contacts[i].hit = 0;

    const Orientation& o = object->orientation;
    Lu_Matrix m;
    // Angles are 65536 to the turn, so 16384 becomes a quarter turn. The matrix brings node
    // spheres into world axes, where the contact vectors are.
    m.setRotationZ(-static_cast<float>(o.roll) * kAngleToRadians);
    m.preRotateX(-static_cast<float>(o.pitch) * kAngleToRadians);
    m.preRotateY(-static_cast<float>(o.yaw) * kAngleToRadians);
    const int32_t kinds[1] = {kLuWalkFullTransform};
    PoseCopy pose;
    const bool posed = CopyPose(*object, pose);
    SphereVisitor visitor(contacts, count);
    Lu_ModelNodeIterator it;
    it.start(model);
    Lu_ModelWalker walker;
    walker.go(1, &m, kinds, model, posed ? pose.pose() : nullptr, kLuDescendAll, &visitor, &it);
    UnlockModel(model);
    for (int i = 0; i < count; ++i)
        if (contacts[i].hit) return 1;
    return 0;
}

namespace {

// The contact search over the candidates next() hands out, in that order, until it gives null.
template <class NextFn>
int CollectContactsFrom(GalObj* o, NextFn next, int32_t extra, GalObj** out, int maxOut, int mode,
                        ContactExtraFn extraFn, ContactFilterFn filter, int32_t pushBack[3]) {
    // Smaller neighbours are collected here and tested together after the loop, so that the
    // object's own model is walked once for the whole group. Once kMaxContacts are held, further
    // smaller neighbours are passed over.
    ContactRecord smaller[kMaxContacts];
    int smallerCount = 0;
    int found = 0;
    while (GalObj* n = next()) {
        // The caller's filter (usually a reach test, which turns most neighbours away) first;
        // both are pure tests, so their order changes nothing else.
        if (n == o || (filter && filter(*n)) || Excluded(*o, *n)) continue;
        if (n->radius < o->radius) {
            if (smallerCount < kMaxContacts &&
                TestContactPair(o, n, extra, &smaller[smallerCount], mode, extraFn))
                ++smallerCount;
            continue;
        }
        ContactRecord c;
        if (!TestContactPair(o, n, extra, &c, mode, extraFn) || !TestContactsAgainstModel(n, &c, 1)) continue;
        if (pushBack) MotionUntil(c, c.t, -1.0f, pushBack);
        out[found++] = n;
        // A full output ends the search before the collected smaller neighbours are tested, so
        // larger ones take precedence.
        if (found >= maxOut) return found;
    }
    if (smallerCount == 0 || !TestContactsAgainstModel(o, smaller, smallerCount)) return found;
    // Starts above 1, the value for which MotionUntil gives no movement.
    float first = 2.0f;
    for (int i = 0; i < smallerCount && found < maxOut; ++i) {
        if (!smaller[i].hit) continue;
        out[found++] = smaller[i].object;
        first = std::min(first, smaller[i].t);
    }
    if (found >= maxOut && pushBack) MotionUntil(smaller[0], first, 1.0f, pushBack);
    return found;
}

}  // namespace

int CollectCollisionContacts(GalObj* o, int32_t extra, GalObj** out, int maxOut, int mode, ContactExtraFn extraFn,
                             ContactFilterFn filter, int32_t pushBack[3]) {
    // Cleared before the early returns, so the caller can use pushBack whatever the result.
    if (pushBack) pushBack[0] = pushBack[1] = pushBack[2] = 0;
    ObjectRegistry* neighbours = NeighbourRegistryOf(o);
    if (!neighbours || maxOut <= 0) return 0;
    ObjectIterator it(neighbours, kGroupS | kGroupO);
    return CollectContactsFrom(o, [&] { return it.Next(); }, extra, out, maxOut, mode, extraFn, filter, pushBack);
}

int CollectCollisionContactsAmong(GalObj* o, GalObj* const* candidates, int count, int32_t extra, GalObj** out,
                                  int maxOut, int mode, ContactExtraFn extraFn, ContactFilterFn filter,
                                  int32_t pushBack[3]) {
    if (pushBack) pushBack[0] = pushBack[1] = pushBack[2] = 0;
    // The registry is required here too, though it is not walked, so that an object without
    // neighbours gets the same answer as in the full search.
    if (!NeighbourRegistryOf(o) || maxOut <= 0) return 0;
    int i = 0;
    return CollectContactsFrom(o, [&]() -> GalObj* { return i < count ? candidates[i++] : nullptr; }, extra, out,
                               maxOut, mode, extraFn, filter, pushBack);
}

void PlaceFieldObject(GalObj& f, const GalObj& around) {
    constexpr int64_t kCell = kFieldCellUnits;
    int32_t offset[3];
    for (int i = 0; i < 3; ++i) {
        // The remainder keeps the sign of the difference, hence the added cell. A difference of
        // 300000 folds to -224288 and one of -300000 to 224288; the result lies between -262144
        // and 262143.
        int64_t rel = (int64_t(f.position.Axis(i).unit) - int64_t(around.position.Axis(i).unit)) % kCell;
        if (rel < 0) rel += kCell;
        if (rel >= kCell / 2) rel -= kCell;
        offset[i] = static_cast<int32_t>(rel);
    }
    f.position = around.position;
    for (int i = 0; i < 3; ++i) f.position.Axis(i).fraction = 0;
    AddUnitsToPosition(f.position, offset);
    // Equal positions keep the placed copy from seeming to have moved during the step.
    f.prevPosition = f.position;
}

int TestFieldObjectCollision(GalObj* o, int32_t extra, int* outIndex, int mode, ContactExtraFn extraFn,
                             ContactFilterFn filter, int32_t pushBack[3]) {
    if (pushBack) pushBack[0] = pushBack[1] = pushBack[2] = 0;
    const uint16_t handle = FieldObjectsHandle();
    if (o->seen == 0 || handle == 0 || !IsInFieldZone(o)) return 0;
    const int count = std::min<int>(60, DREXL_HandleSize(handle) / static_cast<int>(sizeof(GalObj)));
    const auto* block = static_cast<const GalObj*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    if (!block) return 0;
    int result = 0;
    for (int i = 0; i < count && !result; ++i) {
        // Each field object is tested as a placed copy, so the shared cell never changes.
        GalObj f;
        std::memcpy(&f, &block[i], sizeof f);
        // The filter sees the record before it is placed, so its position is still the one stored
        // in the cell.
        if (filter && filter(f)) continue;
        PlaceFieldObject(f, *o);
        ContactRecord c;
        // The record names the smaller of the two, so the model walked is that of the other one.
        if (!TestContactPair(&f, o, extra, &c, mode, extraFn) || !TestContactsAgainstModel(c.object == o ? &f : o, &c, 1))
            continue;
        if (outIndex) *outIndex = i;
        if (pushBack) MotionUntil(c, c.t, c.object == o ? -1.0f : 1.0f, pushBack);  // how far the object moves
        result = 1;
    }
    // The loop ends through its result and does not return from inside, so this release is reached
    // after a hit as well.
    DREXL_UnRequest(block);
    return result;
}

int TestObjectCollision(GalObj* o, int32_t extra, int mode, ContactFilterFn filter, ContactExtraFn extraFn) {
    GalObj* hit = nullptr;
    // Room for one contact is enough for a yes or no answer and ends the search at the first hit.
    if (o->seen != 0 && CollectCollisionContacts(o, extra, &hit, 1, mode, extraFn, filter, nullptr) > 0) return 1;
    int index = -1;
    return TestFieldObjectCollision(o, extra, &index, mode, extraFn, filter, nullptr);
}

int32_t AILookAheadSweep(const GalObj& ship, const GalObj& other) { return GetBrakingDistance(ship, other); }

bool AILookAheadFilter(const GalObj& object) { return IsIgnoredByAvoidance(object); }
