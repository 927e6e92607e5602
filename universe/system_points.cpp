/*
 * Looks up the named points on object models and answers the movement code's questions about them:
 * where a point lies in the world, which one a ship should dock at, launch from or pass through,
 * and how to turn and fly to it. Points are read from a locked model, usually copied into a
 * PointList, turned by the object's orientation and compared by distance from the ship. Claims are
 * not kept in a table: they are read back from neighbouring ships' docking or gate fields and from
 * the attachment lists in base blocks and gate records. Docking runs as a sequence over the ship's
 * fields: a stage point is selected, then the align and steer calls work towards the key stored in
 * the ship. Nearest-object searches, gadget stock, gate routes and the tick service hooks round it
 * off.
 */
#include "universe/system_points.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "foundation/langtext.h"
#include "foundation/random.h"
#include "netgame/services.h"
#include "story/services.h"
#include "universe/allegiance.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/pilot_state.h"
#include "universe/galobj.h"
#include "universe/gates/gate_record.h"
#include "universe/kinds.h"
#include "universe/neighbours.h"
#include "universe/objects.h"
#include "universe/registry.h"
#include "universe/sim_context.h"
#include "universe/solar/base_block.h"
#include "universe/tick_services.h"

namespace {

constexpr uint32_t kPointNameGroup = 673;
// Starting value of the nearest searches. They compare with a strict less-than, so a candidate
// whose distance saturates to this value is not chosen.
constexpr int32_t kFarthest = std::numeric_limits<int32_t>::max();
// Added to the base's radius to give the zone inside which IsWithinDockingApproach says yes
// whatever the ship's speed.
constexpr int32_t kDockingApproachMargin = 100000;
// Another ship bound for the same point blocks it when its approximate distance from the asking
// ship is below this.
constexpr int32_t kBlockingDistance = 75000;
// The value of a free docking slot in a base block. IsDockingPointBlocked compares the slot as a
// signed 16-bit number, hence the type.
constexpr int16_t kNoPlayerObjectId = -1;
// A launch point is taken when its random draw falls below this. PickLaunchPoint keeps drawing
// until one does.
constexpr int kLaunchDrawBelow = 8191;

// A block behind a handle, requested for the holder's life; null when the handle is 0 or the
// block is smaller than the record.
template <class T> class HeldBlock {
public:
    // The size test comes before the request, so a short block is neither requested nor released
    // and get() stays null. Callers must test get() before using the arrow.
    explicit HeldBlock(uint16_t handle) {
        if (handle == 0 || DREXL_HandleSize(handle) < static_cast<int32_t>(sizeof(T))) return;
        data_ = static_cast<T*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    }
    ~HeldBlock() {
        if (data_) DREXL_UnRequest(data_);
    }
    // Not copyable, because two holders of one pointer would each undo the single request.
    HeldBlock(const HeldBlock&) = delete;
    HeldBlock& operator=(const HeldBlock&) = delete;
    T* get() const { return data_; }
    T* operator->() const { return data_; }

private:
    T* data_ = nullptr;
};

// A model locked for the holder's life; null when the id names no model.
class HeldModel {
public:
    // Ids outside 0 to 65535 are turned away before a resource id is made from them, so -1 for "no
    // model" simply leaves the holder empty.
    explicit HeldModel(int32_t modelId) {
        if (modelId < 0 || modelId > 0xFFFF) return;
        // The may-be-missing flag and the existence test let an absent model end in a null holder,
        // which WalkPoints accepts as a model with no points.
        const uint32_t id = static_cast<uint32_t>(ModelResourceId(modelId)) | kResMayBeMissing;
        if (!DREXL_ResourceExists(id)) return;
        model_ = LockModel(id);
    }
    ~HeldModel() {
        if (model_) UnlockModel(model_);
    }
    HeldModel(const HeldModel&) = delete;
    HeldModel& operator=(const HeldModel&) = delete;
    const Lu_Model* get() const { return model_; }

private:
    const Lu_Model* model_ = nullptr;
};

// The station kinds, whose attachments and stock live in a base block. A capital ship (kind 47)
// can carry such a block too, but is not matched here.
bool IsBaseKind(uint8_t kind) { return kind == 2 || kind == 3 || kind == 18 || kind == 61; }
bool IsGateKind(uint8_t kind) { return kind == 19 || kind == 40; }

// Every point of level 0 of a locked model, nodes in order, until fn returns false.
template <class Fn> void WalkPoints(const Lu_Model* model, Fn&& fn) {
    // A null model counts as having no points, so callers can pass an empty HeldModel without a
    // test of their own.
    if (!model) return;
    Lu_ModelNodeIterator it;
    it.reset();
    it.start(model);
    while (const Lu_ModelNode* node = it.next()) {
        const Lu_PointBlock* block = node->getPoints();
        for (int32_t i = 0; i < block->count; ++i)
            if (!fn(block->points()[i])) return;
    }
}

// A list kept in place up to N entries and on the heap past them: the searches below run for
// many ships a tick and should not allocate for the models and crowds the game has.
template <class T, size_t N> class SmallList {
public:
    SmallList() = default;
    SmallList(const SmallList&) = delete;
    SmallList& operator=(const SmallList&) = delete;
    void push_back(const T& v) {
        // With N = 128 the 128th entry still goes in place. The 129th first copies the 128 to the
        // heap and is then appended there, which keeps the order. Pointers and iterators taken
        // before that step still refer to the old storage.
        if (size_ < N) {
            inPlace_[size_++] = v;
            return;
        }
        if (heap_.empty()) heap_.assign(inPlace_, inPlace_ + N);
        heap_.push_back(v);
        ++size_;
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The size alone decides which storage is current. Nothing is ever removed, so once the list
    // has moved to the heap it stays there.
    T* begin() { return size_ <= N ? inPlace_ : heap_.data(); }
    T* end() { return begin() + size_; }
    const T* begin() const { return size_ <= N ? inPlace_ : heap_.data(); }
    const T* end() const { return begin() + size_; }

private:
    T inPlace_[N];
    size_t size_ = 0;
    std::vector<T> heap_;
};

// The object's points in node order (a copy, so that nothing stays locked while callers walk).
class PointList : public SmallList<SystemPoint, 128> {
public:
    // The model is locked only while the constructor runs. Later searches may therefore lock the
    // same or another model without holding this one.
    explicit PointList(int32_t modelId) {
        HeldModel model(modelId);
        WalkPoints(model.get(), [this](const SystemPoint& p) {
            push_back(p);
            return true;
        });
    }
};

// A lookup of an object's points on a model without any: a log line instead of the end of the
// program.
bool ReportNoPoints(const GalObj& object, const PointList& points, int error, const char* where) {
    // True means there was nothing to search, and the caller must return its own "not found"
    // value.
    if (!points.empty()) return false;
    NetLog("Error %d: Object must have system points (%s): object %u, model %d", error, where,
           static_cast<unsigned>(object.id), static_cast<int>(object.modelId));
    return true;
}

// Turns a point from model axes into world axes. The result is an offset from the object's centre,
// with the object's position not yet added. Fractions of the model position are cut off before the
// turn.
void PointOffset(const SystemPoint& p, const Orientation& o, int32_t out[3]) {
    Vector32 v{static_cast<int32_t>(p.position.x), static_cast<int32_t>(p.position.y),
               static_cast<int32_t>(p.position.z)};
    UnrotateVectorByAngles(v, o);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Works in doubles because the squares of 32-bit components do not fit in 32 bits. The approach
// and steering tests use this exact length, while the searches make do with the approximate one.
double FloatLength(const int32_t v[3]) {
    const double x = v[0], y = v[1], z = v[2];
    return std::sqrt(x * x + y * y + z * z);
}

// Limits instead of wrapping: 2147483648 becomes 2147483647. A wrapped sum would turn a very
// distant point into one on the opposite side.
int32_t Sat(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Approximate length of a + b.
int32_t ApproxSum(const int32_t a[3], const int32_t b[3]) {
    // Adds in 64 bits and limits each axis before measuring. With a as the vector from ship to
    // base and b as a point's offset on the base, this is the distance from ship to point.
    return ApproxLength3D(Sat(int64_t(a[0]) + b[0]), Sat(int64_t(a[1]) + b[1]), Sat(int64_t(a[2]) + b[2]));
}

// A point counts unless it is a system point whose system is broken (condition 0). An object
// without a systems block has no working systems for GetSystemPointofType; the nearest-point
// search (partners of docking points on stations, which have no systems block) takes them all.
bool IsWorking(const GalObj& object, const SystemPoint& p, bool withoutBlock = false) {
    // Types up to 127 carry no condition and count as working. Higher types are system points, and
    // their key is also their index in the systems block.
    if (p.type <= 127) return true;
    if (object.systemsHandle == 0) return withoutBlock;
    return SystemCondition(object, p.key) != 0;
}

// The neighbours of an object, collected (callers may move objects while they look).
std::vector<GalObj*> NeighboursOf(const GalObj& object, int32_t groups = kGroupAll) {
    // An object that has no registry gives an empty list, so callers loop over it without a test.
    std::vector<GalObj*> out;
    if (ObjectRegistry* reg = NeighbourRegistryOf(&object)) CollectObjects(reg, groups, out);
    return out;
}

// The nearest neighbour that passes the test (same sector, approximate length; the first in
// walk order on a tie). The neighbours are walked in place: the tests only read. With
// countedKinds the test passes only objects of the registry's counted kinds, and only those
// are looked at.
template <class Test>
GalObj* NearestNeighbour(const GalObj& object, int32_t groups, Test test, int32_t* distanceOut = nullptr,
                         bool countedKinds = false) {
    GalObj* best = nullptr;
    int32_t bestDistance = kFarthest;
    const ObjectRegistry* reg = NeighbourRegistryOf(&object);
    if (!reg) return nullptr;
    auto visit = [&](GalObj* o) {
        // The test runs before the sector check, so it also sees neighbours that cannot win.
        // FindNearestDeviceBoundTo counts inside its test and depends on seeing them.
        if (o == &object || !test(*o)) return;
        int32_t v[3];
        if (!RelativeVector(v, o->position, object.position)) return;
        const int32_t d = ApproxLength3D(v[0], v[1], v[2]);
        if (d < bestDistance) {
            bestDistance = d;
            best = o;
        }
    };
    if (countedKinds) reg->ForEachOfCountedKinds(groups, visit);
    else reg->ForEachObject(groups, visit);
    // Written only when something was found. A caller that reads the distance must set it
    // beforehand, as FindJumpFieldNear does.
    if (distanceOut && best) *distanceOut = bestDistance;
    return best;
}

// A ship's docking stage while it approaches: the pilot state's for a player ship; NPC ships
// keep theirs in the AIRecord, which says nothing yet (-1).
int DockingStageOf(const GalObj& ship) {
    if (ship.kind != 0) return -1;
    const PlayerPilotState* p = LockPlayerPilotState(&ship);
    if (!p) return -1;
    // The stage is copied before the release, since the pilot state may be read only while it is
    // locked.
    const int stage = p->dockingStage;
    ReleasePlayerPilotState(p);
    return stage;
}

// The type of the point with this key on the model, or -1.
int32_t TypeOfKey(const PointList& points, int32_t key) {
    for (const SystemPoint& p : points)
        if (p.key == key) return p.type;
    return -1;
}

}  // namespace

// ---- model points -----------------------------------------------------------------------------

void ForEachPointInLockedModel(const Lu_Model* model, const std::function<bool(const SystemPoint&)>& fn) {
    WalkPoints(model, fn);
}

// The return value tells whether the model exists, not whether fn ran to the end: it is true for a
// model without points and when fn stops early. The model stays locked while fn runs.
bool ForEachModelPoint(int32_t modelId, const std::function<bool(const SystemPoint&)>& fn) {
    HeldModel model(modelId);
    if (!model.get()) return false;
    ForEachPointInLockedModel(model.get(), fn);
    return true;
}

bool ModelHasSystemPoints(const Lu_Model* model) { return CountModelPoints(model) > 0; }

int32_t CountModelPoints(const Lu_Model* model) {
    int32_t n = 0;
    WalkPoints(model, [&](const SystemPoint&) {
        ++n;
        return true;
    });
    return n;
}

// The result points into the locked model and is valid only until the model is unlocked. Where a
// key occurs twice, the first in node order wins. Key -1 stands for "no point" and never matches.
const SystemPoint* FindPointInLockedModel(const Lu_Model* model, int32_t key) {
    if (key == -1) return nullptr;
    const SystemPoint* found = nullptr;
    WalkPoints(model, [&](const SystemPoint& p) {
        if (p.key != key) return true;
        found = &p;
        return false;
    });
    return found;
}

// Copies the point out while the model is still locked, so the caller may keep it. On failure out
// is left untouched.
bool FindSystemPoint(int32_t modelId, int32_t key, SystemPoint* out) {
    HeldModel model(modelId);
    const SystemPoint* p = FindPointInLockedModel(model.get(), key);
    if (!p) return false;
    *out = *p;
    return true;
}

// Looks at the type only and ignores the system's condition, as it has a model and no object.
// GetSystemPointofType is the variant that skips broken systems.
int32_t FindSystemPointKeyOfType(int32_t modelId, int32_t type) {
    if (modelId == -1) return -1;
    HeldModel model(modelId);
    int32_t key = -1;
    WalkPoints(model.get(), [&](const SystemPoint& p) {
        if (p.type != type) return true;
        key = p.key;
        return false;
    });
    return key;
}

const char* PointTypeNameId(int32_t type) {
    static const char* const kNames[10] = {"Avionics", "Propulsion", "Cargo",   "Weapon",     "CentralEq",
                                           "Thruster", "DockingBay", "Turret", "DockingBay", "Bridge"};
    if (type >= 0 && type <= 9) return kNames[type];
    // System point types 129 to 138 share the names of types 0 to 9: type 135 gives index 6,
    // "DockingBay". Types between the two ranges, or outside them, have no name.
    if (type >= 129 && type <= 138) return kNames[type - 129];
    return nullptr;
}

void GetSystemPointName(int32_t modelId, int32_t key, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    // Cleared first, so each early return below leaves an empty string and not old text.
    buffer[0] = '\0';
    SystemPoint p;
    if (!FindSystemPoint(modelId, key, &p)) return;
    const char* id = PointTypeNameId(p.type);
    if (!id) return;
    const void* table = DREXL_RequestResource(TextGroupResource(kPointNameGroup) | kResMayBeMissing);
    if (!table) return;
    const TextLookupResult r = FindTextInTable(table, static_cast<size_t>(DREXL_BlockSize(table)), id);
    // A name id absent from the text table is shown as it is. A point of type 7 and value 2 would
    // then read "Turret 2". A value of 0 adds no number.
    const char* name = r.status == TextLookupStatus::kFound ? r.text : id;
    if (p.value != 0) std::snprintf(buffer, size, "%s %d", name, static_cast<int>(p.value));
    else std::snprintf(buffer, size, "%s", name);
    DREXL_UnRequest(table);
}

void GetSystemPointPosition(const Lu_Model* model, int32_t key, int32_t out[3]) {
    // A missing point gives the model's origin, which callers cannot tell from a point that really
    // lies there. Use FindSystemPoint where the difference matters.
    out[0] = out[1] = out[2] = 0;
    const SystemPoint* p = FindPointInLockedModel(model, key);
    if (!p) return;
    out[0] = static_cast<int32_t>(p->position.x);
    out[1] = static_cast<int32_t>(p->position.y);
    out[2] = static_cast<int32_t>(p->position.z);
}

void GetSystemPointPositionById(int32_t modelId, int32_t key, int32_t out[3]) {
    HeldModel model(modelId);
    GetSystemPointPosition(model.get(), key, out);
}

void GetLockedSystemPointOffset(const Lu_Model* model, int32_t key, const Orientation& o, int32_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (const SystemPoint* p = FindPointInLockedModel(model, key)) PointOffset(*p, o, out);
}

// Gives an offset in world axes only, and callers add the object's position themselves. An unknown
// key or model gives zero, which amounts to the object's centre.
void GetSystemPointWorldOffset(int32_t modelId, int32_t key, const Orientation& o, int32_t out[3]) {
    HeldModel model(modelId);
    GetLockedSystemPointOffset(model.get(), key, o, out);
}

uint16_t RadiansToAngle(double radians) {
    const double units = radians * kAngleUnitsPerRadian;
    // Checked in floating point before the cast, because converting a value that is not finite or
    // is too large to an integer is undefined in C++.
    if (!std::isfinite(units) || std::fabs(units) > 2147483647.0) return 0;
    // The mask folds the angle into one turn of 65536 units: -1 becomes 65535, and 65537 becomes
    // 1.
    return static_cast<uint16_t>(static_cast<int64_t>(units) & 0xFFFF);
}

Orientation GetSystemPointOrientation(int32_t modelId, int32_t key) {
    SystemPoint p;
    if (!FindSystemPoint(modelId, key, &p)) return Orientation{0, 0, 0};
    // The first angle is negated, so the model's yaw runs against the yaw of Orientation. The
    // other two are taken with their signs as they are.
    return Orientation{RadiansToAngle(-double(p.angles[0])), RadiansToAngle(p.angles[1]), RadiansToAngle(p.angles[2])};
}

// The pairs work both ways: the partner of a type's partner is the type itself. Docking code
// treats a point and its partner as one berth, so a new pair needs both cases. Types without a
// partner give -1.
int32_t PartnerPointType(int32_t type) {
    switch (type) {
        case 3: return 5;
        case 5: return 3;
        case 4: return 135;
        case 135: return 4;
        case 8: return 137;
        case 137: return 8;
        case 9: return 10;
        case 10: return 9;
        case 19: return 20;
        case 20: return 19;
        default: return -1;
    }
}

Orientation DirectionToOrientation(const int32_t direction[3], uint16_t roll) {
    // The forward axis of an orientation in world terms is
    // (sin yaw cos pitch, sin pitch, cos yaw cos pitch).
    const double x = direction[0], y = direction[1], z = direction[2];
    // Inverts the formula above. A direction of (0, 0, 100) gives yaw 0, and (100, 0, 0) a quarter
    // turn. A zero vector gives 0 for both angles, because atan2 of two zeros is 0.
    const double yaw = std::atan2(x, z);
    const double pitch = std::atan2(y, std::sqrt(x * x + z * z));
    return Orientation{RadiansToAngle(yaw), RadiansToAngle(pitch), roll};
}

// ---- points of objects ------------------------------------------------------------------------

int SystemCondition(const GalObj& object, int32_t key) {
    // The systems block: a 261-byte armour part whose last byte counts the 4-byte system words
    // that follow ({armour slot, condition, kinetic factor, energy factor}).
    constexpr int32_t kHeader = 261, kCountAt = 260;
    // No block and a key out of range read as condition 0, the same answer as a broken system. A
    // caller that must tell them apart has to look at the handle itself, as IsWorking does.
    if (object.systemsHandle == 0 || key < 0 || key > kMaxPointKey) return 0;
    // The block must reach to the end of this key's word. For key 3 that is 261 + 16 = 277 bytes,
    // and the condition is the byte at 261 + 12 + 1 = 274.
    if (DREXL_HandleSize(object.systemsHandle) < kHeader + 4 * (key + 1)) return 0;
    const auto* block = static_cast<const uint8_t*>(DREXL_RequestHandle(object.systemsHandle, kDrexlMustExist));
    // The size test alone is not enough: the block may be larger than its counted words, and words
    // past the count are not in use.
    const int condition = key < block[kCountAt] ? block[kHeader + 4 * key + 1] : 0;
    DREXL_UnRequest(block);
    return condition;
}

// Returns the first working point in node order, not the nearest. An object without a systems
// block yields no point of a type above 127.
int32_t GetSystemPointofType(const GalObj& object, int32_t type) {
    const PointList points(object.modelId);
    if (ReportNoPoints(object, points, 337, "GetSystemPointofType()")) return -1;
    for (const SystemPoint& p : points)
        if (p.type == type && IsWorking(object, p)) return p.key;
    return -1;
}

namespace {

// FindNearestSystemPointofType on points already copied out of the object's model.
int32_t NearestOfType(const GalObj& object, const PointList& points, int32_t fromKey, int32_t type) {
    // If fromKey is not on the model, the distances are measured from the object's centre.
    int32_t from[3] = {0, 0, 0};
    for (const SystemPoint& p : points)
        if (p.key == fromKey) {
            PointOffset(p, object.orientation, from);
            break;
        }
    int32_t best = -1;
    double bestDistance = std::numeric_limits<double>::max();
    for (const SystemPoint& p : points) {
        // Passing true lets stations, which have no systems block, still offer their points of
        // types above 127. Without it their docking points would have no partners.
        if (p.type != type || !IsWorking(object, p, true)) continue;
        int32_t at[3];
        PointOffset(p, object.orientation, at);
        const int32_t d[3] = {Sat(int64_t(at[0]) - from[0]), Sat(int64_t(at[1]) - from[1]), Sat(int64_t(at[2]) - from[2])};
        const double length = FloatLength(d);
        if (length < bestDistance) {
            bestDistance = length;
            best = p.key;
        }
    }
    return best;
}

}  // namespace

int32_t FindNearestSystemPointofType(const GalObj& object, int32_t fromKey, int32_t type) {
    const PointList points(object.modelId);
    if (ReportNoPoints(object, points, 331, "FindNearestSystemPointofType()")) return -1;
    return NearestOfType(object, points, fromKey, type);
}

// Gives the key of the other half of a berth: the nearest point of the partner type, measured from
// the point given. The type must be that of the point, because it is not looked up here.
int32_t FindPartnerSystemPoint(int32_t key, const GalObj* object, int32_t type) {
    const int32_t partner = PartnerPointType(type);
    if (partner < 0 || !object) return -1;
    return FindNearestSystemPointofType(*object, key, partner);
}

// Finds the first point of the type to which no attached mine or pod is fixed. The keys in use are
// collected from the attached objects, so a point becomes free as soon as its object no longer
// exists.
int32_t FindMIPPoint(const GalObj& station, int32_t type) {
    const PointList points(station.modelId);
    if (ReportNoPoints(station, points, 332, "FindMIPPoint()")) return -1;
    // Both the base block and the gate record start with the same attachment list.
    std::vector<int32_t> claimed;
    // The attachment lists of the base block and the gate record start alike; copied out of the
    // packed records.
    auto collect = [&](const uint8_t* list, uint8_t mineSlots, uint8_t podSlots) {
        // The list begins with 16 mine ids followed by 16 pod ids. It is copied with memcpy
        // because a packed record gives no promise of alignment.
        uint32_t mines[16], pods[16];
        std::memcpy(mines, list, sizeof mines);
        std::memcpy(pods, list + sizeof mines, sizeof pods);
        // The slot count comes from the record and is cut to the array's 16 entries. Ids that no
        // longer name an object are skipped.
        for (int i = 0; i < std::min<int>(mineSlots, 16); ++i)
            if (const GalObj* m = GetObjectByUniqueId(mines[i])) claimed.push_back(GetTailI16(*m, kTailCounter));
        for (int i = 0; i < std::min<int>(podSlots, 16); ++i) {
            const GalObj* pod = GetObjectByUniqueId(pods[i]);
            // A mine keeps its point key in its own tail, but a pod keeps it in the first two
            // bytes of its auxiliary block. That block must be there and hold at least those two
            // bytes.
            if (!pod || pod->auxHandle == 0 || DREXL_HandleSize(pod->auxHandle) < 2) continue;
            const auto* record = static_cast<const uint8_t*>(DREXL_RequestHandle(pod->auxHandle, kDrexlMustExist));
            int16_t key;
            std::memcpy(&key, record, 2);
            DREXL_UnRequest(record);
            claimed.push_back(key);
        }
    };
    if (IsBaseKind(station.kind)) {
        HeldBlock<BaseBlock> block(station.baseBlockHandle);
        if (block.get()) collect(reinterpret_cast<const uint8_t*>(block.get()), block->mineSlots, block->podSlots);
    } else if (IsGateKind(station.kind)) {
        HeldBlock<GateRecord> record(station.auxHandle);
        if (record.get()) collect(reinterpret_cast<const uint8_t*>(record.get()), record->mineSlots, record->podSlots);
    }
    for (const SystemPoint& p : points)
        if (p.type == type && std::find(claimed.begin(), claimed.end(), p.key) == claimed.end()) return p.key;
    return -1;
}

// Finds the free point of the type nearest to the ship. A point is taken if one of the base's
// shuttles holds it or holds its partner, so two shuttles do not share a berth through its two
// halves.
int32_t FindNearestFreeMIPPoint(const GalObj& ship, const GalObj& station, int32_t type) {
    const PointList points(station.modelId);
    if (ReportNoPoints(station, points, 333, "FindMIPPoint()")) return -1;
    int32_t v[3];
    if (!RelativeVector(v, station.position, ship.position)) return -1;
    std::vector<int32_t> claimed;
    // Other objects with a base block are let in as well, since a capital ship can have shuttles
    // of its own. Without a block nothing is claimed.
    if (IsBaseKind(station.kind) || station.baseBlockHandle != 0) {
        HeldBlock<BaseBlock> block(station.baseBlockHandle);
        if (block.get())
            for (int i = 0; i < std::min<int>(block->shuttleSlots, 6); ++i)
                if (const GalObj* s = GetObjectByUniqueId(block->shuttles[i])) claimed.push_back(GetTailI16(*s, kTailCounter));
    }
    const int32_t partnerType = PartnerPointType(type);
    int32_t best = -1, bestDistance = kFarthest;
    for (const SystemPoint& p : points) {
        if (p.type != type) continue;
        int32_t offset[3];
        PointOffset(p, station.orientation, offset);
        const int32_t d = ApproxSum(v, offset);
        // The cheap distance test comes first, so the partner search, which copies the model's
        // points again, runs only for points that could win.
        if (d >= bestDistance) continue;
        const int32_t partner = partnerType < 0 ? -1 : FindNearestSystemPointofType(station, p.key, partnerType);
        bool taken = false;
        for (int32_t c : claimed) taken = taken || c == p.key || (partner != -1 && c == partner);
        if (taken) continue;
        bestDistance = d;
        best = p.key;
    }
    return best;
}

int32_t PickLaunchPoint(const GalObj* base, int32_t type) {
    const PointList points(base->modelId);
    // Goes round the points of the type until a draw succeeds, so points early in node order are
    // more likely. Each visit uses one draw of the simulation's generator: a change in the walk
    // order alters both the choice and the draws that follow.
    for (;;) {
        int met = 0;
        for (const SystemPoint& p : points) {
            if (p.type != type) continue;
            ++met;
            if (SimRandom().Next() < kLaunchDrawBelow) return p.key;
        }
        // Without a point of the type no draw could ever succeed, so this is what ends the loop in
        // that case.
        if (met == 0) return -1;
    }
}

// ---- docking ----------------------------------------------------------------------------------

bool BaseRefusesShip(const GalObj& ship, const GalObj& base, bool approaching) {
    if (ship.characterIndex == kNoCharacter || base.characterIndex == kNoCharacter) return false;
    const UniverseCharacter* sc = CharacterAt(ship.characterIndex);
    const UniverseCharacter* bc = CharacterAt(base.characterIndex);
    if (!sc || !bc) return false;
    const uint8_t cls = KindClassOf(base.kind);
    if (cls != kClassCapitalShip && cls != kClassBase) return false;
    if (base.modelId == 700) return false;
    // A ship already past docking state 2 is not turned away in the middle of its docking.
    if (approaching && ship.dockingState > 2) return false;
    if ((base.id == 140 || base.id == 141) && ship.kind == 0) return true;
    const int b = bc->career, p = sc->career;
    switch (b) {
        case 1: return !(p == 1 || p == 2 || p == 3);
        // Here careers up to 6 are admitted. Cases 1 and 4 admit a fixed list, cases 3, 6, 7 and 8
        // only their own career, and careers without a case admit everyone.
        case 2: case 5: return p > 6;
        case 3: return p != 3;
        case 4: return !(p == 4 || p == 2);
        case 6: case 7: case 8: return p != b;
        default: return false;
    }
}

// Returns the key of the nearest usable point of the type, or -1. With claim set, another ship
// bound for the point or its partner rules it out at once. Without claim, that ship must also be
// within its approach, and must be in a holding state or nearer to its point than this ship is to
// the candidate.
int32_t FindDockingPoint(const GalObj& ship, const GalObj& base, int32_t type, int mode, bool claim) {
    int32_t v[3];
    if (!RelativeVector(v, base.position, ship.position)) return -1;
    const PointList points(base.modelId);
    if (ReportNoPoints(base, points, 334, "FindDockingPoint()")) return -1;
    // When this is false the list of others stays empty and the nearest point wins. That holds for
    // a ship in docking state 3, and for one still far away that is not claiming.
    const bool occupancy = ship.dockingState != 3 && (claim || IsWithinDockingApproach(ship, base) != 0);
    // The other ships bound for the base, with what is asked of each worked out once, when
    // first needed: whether it is within its approach, and the distance from the base's
    // position to its point (holding a point nearer than that).
    struct Other {
        const GalObj* ship;
        int8_t near;            // -1 not yet asked
        bool reachKnown;
        bool hasReach;          // same sector and its point on the model
        int32_t reach;
    };
    SmallList<Other, 64> others;
    if (occupancy)
        for (GalObj* x : NeighboursOf(ship))
            if (x != &ship && x->dockedAt == base.uniqueId && x->dockingState != 6)
                others.push_back(Other{x, -1, false, false, 0});
    const int32_t partnerType = PartnerPointType(type);
    int32_t best = -1, bestDistance = kFarthest;
    for (const SystemPoint& k : points) {
        if (k.type != type) continue;
        int32_t offset[3];
        PointOffset(k, base.orientation, offset);
        const int32_t m = ApproxSum(v, offset);
        // Skips points that cannot beat the best before any look at other ships. Only usable
        // points lower the limit, so a nearer point that is taken does not hide a free one further
        // off.
        if (m >= bestDistance) continue;
        bool usable = true;
        bool partnerKnown = false;
        int32_t partner = -1;
        // Taken by reference, so that the answers cached in the entry are still there when the
        // next point is examined.
        for (Other& o : others) {
            const GalObj* x = o.ship;
            if (x->dockingPointKey != k.key) {
                if (!partnerKnown) {
                    // Looked up at most once for each point, and only when some ship is bound for
                    // a different key. It uses the points already copied and so does not lock the
                    // model again.
                    partner = NearestOfType(base, points, k.key, partnerType);
                    partnerKnown = true;
                }
                if (partner == -1 || x->dockingPointKey != partner) continue;
            }
            if (claim) {
                usable = false;
                break;
            }
            if (o.near < 0) o.near = IsWithinDockingApproach(*x, base) != 0 ? 1 : 0;
            if (o.near == 0) continue;
            const int state = x->dockingState;
            // Ships in states 1 to 3 hold their point wherever they are in the approach. Mode 2
            // extends this to state 0.
            bool holds = (state >= 1 && state <= 3) || (mode == 2 && state < 3);
            if (!holds) {
                if (!o.reachKnown) {
                    o.reachKnown = true;
                    int32_t xv[3], xo[3];
                    if (RelativeVector(xv, base.position, x->position))
                        for (const SystemPoint& q : points)
                            if (q.key == x->dockingPointKey) {
                                PointOffset(q, base.orientation, xo);
                                o.reach = ApproxSum(xv, xo);
                                o.hasReach = true;
                                break;
                            }
                }
                // The nearer ship wins. If this ship is 5000 from the point, one that is 4000 from
                // its own holds the berth, and one at 6000 does not. A ship in another sector, or
                // whose key is not on the model, holds nothing this way.
                holds = o.hasReach && o.reach < m;
            }
            if (holds) {
                usable = false;
                break;
            }
        }
        if (!usable) continue;
        bestDistance = m;
        best = k.key;
    }
    return best;
}

// Like FindDockingPoint, but for passing a gate: partners play no part, and a point is taken only
// while another ship heading for it is nearer to it. Claims are looked at only when this ship is
// within the gate's approach.
int32_t FindGatePoint(const GalObj& ship, const GalObj& gate, int32_t type, bool noClaimCheck, bool headingCheck) {
    int32_t v[3];
    if (!RelativeVector(v, gate.position, ship.position)) return -1;
    const PointList points(gate.modelId);
    if (ReportNoPoints(gate, points, 336, "FindGatePoint()")) return -1;
    const bool near = IsWithinDockingApproach(ship, gate) != 0;
    std::vector<GalObj*> others;
    if (!noClaimCheck && near)
        for (GalObj* x : NeighboursOf(ship))
            if (x != &ship && x->headingGate == gate.uniqueId) others.push_back(x);
    int32_t best = -1, bestDistance = kFarthest;
    for (const SystemPoint& k : points) {
        if (k.type != type) continue;
        int32_t offset[3];
        PointOffset(k, gate.orientation, offset);
        const int32_t m = ApproxSum(v, offset);
        if (m >= bestDistance) continue;
        const int32_t to[3] = {Sat(int64_t(v[0]) + offset[0]), Sat(int64_t(v[1]) + offset[1]),
                               Sat(int64_t(v[2]) + offset[2])};
        if (headingCheck) {
            int64_t dot = 0;
            // Divided by 1024 because three products of full 32-bit values can exceed 64 bits. A
            // negative sum means the ship is moving away from the point. Parts below 1024 count as
            // 0, so a ship at rest passes the test for each point.
            for (int a = 0; a < 3; ++a) dot += int64_t(to[a] / 1024) * (ship.velocity[a] / 1024);
            if (dot < 0) continue;
        }
        bool taken = false;
        for (const GalObj* x : others) {
            if (x->gatePointIndex != k.key) continue;
            int32_t xv[3];
            if (!RelativeVector(xv, gate.position, x->position)) continue;
            if (ApproxSum(xv, offset) < m) {
                taken = true;
                break;
            }
        }
        if (taken) continue;
        bestDistance = m;
        best = k.key;
    }
    return best;
}

// Stores the key for the ship's present docking state and returns that state. State 0 chooses the
// family, states 1 and 2 use that family's approach point, and state 3 its dock point. The family
// must survive between calls, and a value other than 1 or 2 leaves the stored key as it was.
int SelectDockingStagePoint(GalObj& ship, const GalObj& base, uint8_t& family) {
    const int state = ship.dockingState;
    if (state > 3) return state;
    int32_t key = -1;
    if (state == 0) {
        ship.yawRate = ship.pitchRate = ship.rollRate = 0;
        // The family of the nearer free stage point: from a base's far end the other family's
        // point lies behind the base, and the straight way there runs through it. On equal
        // distances the type-4 family; with no type-4 point free, the type-8 family's (or none).
        const int32_t second = FindDockingPoint(ship, base, kPointDockFamily2, 1, false);
        const int32_t first = FindDockingPoint(ship, base, kPointDockFamily1, 1, false);
        auto distanceTo = [&](int32_t k) -> int64_t {
            int32_t v[3], offset[3];
            // No point, or another sector, counts as infinitely far, so such a candidate cannot
            // win the comparison below.
            if (k == -1 || !RelativeVector(v, base.position, ship.position)) return INT64_MAX;
            GetSystemPointWorldOffset(base.modelId, k, base.orientation, offset);
            return ApproxSum(v, offset);
        };
        family = 2;
        key = second;
        if (second == -1 || (first != -1 && distanceTo(first) < distanceTo(second))) {
            family = 1;
            key = first;
        }
    } else if (state == 3) {
        if (family != 1 && family != 2) return state;
        key = FindDockingPoint(ship, base, family == 1 ? kPointDockFamily1 : kPointDockFamily2, 2, false);
    } else {
        if (family != 1 && family != 2) return state;
        key = FindDockingPoint(ship, base, family == 1 ? kPointApproach1 : kPointApproach2, 1, false);
    }
    // The key may be -1 when nothing is free. It is stored all the same, which drops the ship's
    // earlier claim, since other ships read claims from this field.
    ship.dockingPointKey = static_cast<int16_t>(key);
    return state;
}

int PlaceShipAtDockingPoint(GalObj& ship, const GalObj& base) {
    if (ship.dockingPointKey == -1) return 0;
    int32_t key = ship.dockingPointKey;
    // Below state 5 the ship is put at the partner of its point, and from state 5 on at the point
    // itself. A key missing from the model gives type -1 and so no partner, which ends at the
    // base's centre with -1.
    if (ship.dockingState < 5) {
        const int32_t type = TypeOfKey(PointList(base.modelId), key);
        key = FindPartnerSystemPoint(key, &base, type);
        if (key == -1) {
            ship.position = base.position;
            return -1;
        }
    }
    int32_t offset[3];
    GetSystemPointWorldOffset(base.modelId, key, base.orientation, offset);
    ship.position = base.position;
    AddUnitsToPosition(ship.position, offset);
    // Called once the position is final, because the neighbour searches elsewhere depend on where
    // the ship now is.
    UpdateNeighbours(&ship);
    return 0;
}

int IsDockingPointBlocked(const GalObj& ship, const GalObj& base) {
    if ((KindClassOf(base.kind) == kClassBase || base.kind == 47) && base.baseBlockHandle != 0) {
        HeldBlock<BaseBlock> block(base.baseBlockHandle);
        // Someone else holding the slot blocks the ship before any distances are measured. A free
        // slot, or one the ship holds itself, leaves the decision to the neighbours below.
        if (block.get() && block->dockingSlot != kNoPlayerObjectId && block->dockingSlot != static_cast<int16_t>(ship.id))
            return 1;
    }
    const int32_t partner = FindPartnerSystemPoint(ship.dockingPointKey, &base, kPointApproach1);
    for (const GalObj* x : NeighboursOf(ship)) {
        if (x == &ship || x->dockedAt != base.uniqueId || x->dockingState >= 6) continue;
        // A ship bound for the partner counts as well, because the two points belong to one berth.
        // Ships in state 6 and beyond were left out just above.
        if (x->dockingPointKey != ship.dockingPointKey && (partner == -1 || x->dockingPointKey != partner)) continue;
        int32_t v[3];
        if (!RelativeVector(v, x->position, ship.position)) continue;
        if (ApproxLength3D(v[0], v[1], v[2]) < kBlockingDistance) return 1;
    }
    return 0;
}

int CanProceedDocking(const GalObj& ship) {
    const bool npc = ship.kind == 1 || ship.kind == 47 || ship.kind == 56;
    if (ship.kind != 0 && !npc) return 0;
    // NPC ships get -1 here and so are always told to go on. The blocking test concerns player
    // ships, and only in stages 1 and 3, where a docking target that no longer exists does not
    // hold the ship back either.
    const int stage = DockingStageOf(ship);
    if (stage == 1 || stage == 3) {
        const GalObj* target = GetObjectByUniqueId(ship.dockedAt);
        if (target) return IsDockingPointBlocked(ship, *target) ? 0 : 1;
    }
    return 1;
}

int IsWithinDockingApproach(const GalObj& ship, const GalObj& base) {
    int32_t v[3];
    if (!RelativeVector(v, base.position, ship.position)) return 0;
    const double d = FloatLength(v);
    const double reach = double(base.radius) + kDockingApproachMargin;
    // Near enough: inside the radius plus margin the speed does not matter. This also ensures that
    // d is greater than reach further down.
    if (reach >= d) return 1;
    // From here only the stretch up to the zone's edge counts. The vector is shortened to that
    // length, keeping its direction, to find the ship's acceleration along it.
    const double rest = d - reach;
    const double scale = rest / d;
    Vector32 along{Sat(int64_t(v[0] * scale)), Sat(int64_t(v[1] * scale)), Sat(int64_t(v[2] * scale))};
    RotateVectorByAngles(along, ship.orientation);  // into the ship's axes
    const int32_t dir[3] = {along.x, along.y, along.z};
    const int32_t braking = ClampedSqrtStep(Sat(static_cast<int64_t>(rest * 256.0)), AccelerationAlong(ship, dir), -1);
    // A ship outside the zone counts as within it once it closes at least as fast as the speed
    // allowed for the remaining distance. A fast ship is therefore let in earlier than a slow one.
    return int64_t(braking) - GetClosingSpeedOfObjects(ship, base) <= 0 ? 1 : 0;
}

namespace {

bool WithinTurn(uint16_t angle, int32_t tolerance) {
    // Between tolerance and 65,536 - tolerance: still to turn.
    return !(angle > tolerance && angle < 65536 - tolerance);
}

void AddAngles(Orientation& o, const Orientation& d) {
    // The casts let the sum wrap at a full turn: 65000 + 1000 gives 464.
    o.yaw = static_cast<uint16_t>(o.yaw + d.yaw);
    o.pitch = static_cast<uint16_t>(o.pitch + d.pitch);
    o.roll = static_cast<uint16_t>(o.roll + d.roll);
}

// The world offset of the ship's docking point on the base plus the base's position, relative
// to the ship; false when the two are in different sectors.
bool ToDockingPoint(const GalObj& ship, const GalObj& base, int32_t t[3]) {
    if (!RelativeVector(t, base.position, ship.position)) return false;
    int32_t offset[3];
    GetSystemPointWorldOffset(base.modelId, ship.dockingPointKey, base.orientation, offset);
    for (int a = 0; a < 3; ++a) t[a] = Sat(int64_t(t[a]) + offset[a]);
    return true;
}

}  // namespace

// Turns the ship through up to four headings, one for each stage: the docking point's direction,
// remembered on entry, then the base's forward axis, then the docked heading. Returns 1 when
// aligned and 0 while there is more to do. On 0, angles holds the turn still to make, or zero if a
// stage has just been completed.
int AlignShipForDocking(GalObj& ship, uint8_t& stage, int32_t remembered[3], const GalObj& base, bool advance,
                        Orientation& angles) {
    // Grows with the time step, as a longer step turns the ship further at once and could jump
    // over a narrow window.
    const int32_t tolerance = Sim().stepBefore * 1000;
    if (ship.seen != 0) {
        // For a ship with seen set, angles is an input: the caller's value becomes the orientation
        // at once and the stages are skipped. In the paths below it is only written.
        ship.orientation = angles;
        ship.yawRate = ship.pitchRate = ship.rollRate = 0;
        stage = 3;
        return 1;
    }
    Vector32 v{0, 0, 0};
    if (stage == 0 || stage == 1) {
        if (stage == 0) {
            int32_t t[3] = {0, 0, 0};
            ToDockingPoint(ship, base, t);
            // Kept by the caller, so that stage 1 goes on turning to the same direction even as
            // the ship or base moves.
            std::memcpy(remembered, t, sizeof t);
            stage = 1;
        }
        v = Vector32{remembered[0], remembered[1], remembered[2]};
    } else if (stage == 2) {
        // The length of 16384 is of no weight, as only the direction goes into the angles. It is
        // long enough for whole-number components to keep it precise.
        v = Vector32{0, 0, 16384};
        UnrotateVectorByAngles(v, base.orientation);
    } else {
        // The docked heading lies in the base's model frame (as the docked orientation reads
        // it): into world axes by the base's orientation, so that the turn below is measured
        // from where the ship points now and ends; taken as it stands it never changes and an
        // unseen ship turns on for ever.
        int32_t heading[3] = {0, 0, 0};
        ComputeDockedHeading(ship, base, heading);
        v = Vector32{heading[0], heading[1], heading[2]};
        RotateVectorByAngles(v, base.orientation);
    }
    // Into the ship's own axes, so that the angles are what is left to turn and not an absolute
    // heading.
    RotateVectorByAngles(v, ship.orientation);
    VectorToAnglesFloat(v, angles, 0);
    if (!WithinTurn(angles.yaw, tolerance) || !WithinTurn(angles.pitch, tolerance)) return 0;
    ship.yawRate = ship.pitchRate = ship.rollRate = 0;
    // The small remainder is added in one go, which makes the final heading exact. The rates are
    // zeroed first, so the ship does not turn on past it.
    AddAngles(ship.orientation, angles);
    angles = Orientation{0, 0, 0};
    if (stage >= 3) return 1;
    // Without advance the ship stays at its present stage and reports success there.
    if (!advance) return 1;
    ++stage;
    return 0;
}

// The single-stage counterpart for gates: the point's direction is worked out afresh on each call,
// and the tolerance is half that of docking. In another sector it returns 0 with zero angles.
int AlignShipWithGatePoint(GalObj& ship, const GalObj& gate, Orientation& angles) {
    const int32_t tolerance = Sim().stepBefore * 500;
    int32_t t[3];
    angles = Orientation{0, 0, 0};
    if (!RelativeVector(t, gate.position, ship.position)) return 0;
    int32_t offset[3];
    GetSystemPointWorldOffset(gate.modelId, ship.gatePointIndex, gate.orientation, offset);
    Vector32 v{Sat(int64_t(t[0]) + offset[0]), Sat(int64_t(t[1]) + offset[1]), Sat(int64_t(t[2]) + offset[2])};
    RotateVectorByAngles(v, ship.orientation);
    VectorToAnglesFloat(v, angles, 0);
    if (!WithinTurn(angles.yaw, tolerance) || !WithinTurn(angles.pitch, tolerance)) return 0;
    ship.yawRate = ship.pitchRate = ship.rollRate = 0;
    AddAngles(ship.orientation, angles);
    angles = Orientation{0, 0, 0};
    return 1;
}

// Gives the velocity change, in the ship's own axes, that brings the ship to its docking point,
// and returns 1 on arrival. With useOwnPort the ship's own port is brought to the point without
// turning. Otherwise the ship first turns to the point, with no velocity change until it roughly
// faces it.
int SteerToDockingPoint(GalObj& ship, const GalObj& base, bool useOwnPort, int32_t outVelocity[3]) {
    outVelocity[0] = outVelocity[1] = outVelocity[2] = 0;
    int32_t t[3];
    if (!ToDockingPoint(ship, base, t)) return 0;
    // At least 1, because the step is a divisor below and also scales the arrival windows.
    const int32_t step = std::max<int32_t>(Sim().step, 1);
    if (useOwnPort) {
        int32_t key = -1;
        // The order is one of preference: the ship's own port first, and an approach point only
        // when it has none that works.
        for (int32_t type : {int32_t(kPointOwnPort), int32_t(kPointApproach2), int32_t(kPointApproach1)})
            if ((key = GetSystemPointofType(ship, type)) != -1) break;
        if (key == -1) return 0;
        int32_t port[3];
        GetSystemPointWorldOffset(ship.modelId, key, ship.orientation, port);
        // Moves the target by the port's offset, so that the port and not the ship's centre ends
        // on the point.
        for (int a = 0; a < 3; ++a) t[a] = Sat(int64_t(t[a]) - port[a]);
    } else if (FloatLength(t) >= 50.0 * step) {
        // Within the arrival window there is nothing to turn to: a ship that passes its point at
        // an angle arrives instead of turning on and sailing past it.
        Vector32 local{t[0], t[1], t[2]};
        RotateVectorByAngles(local, ship.orientation);
        Orientation towards{};
        VectorToAngles(local, towards, 0);
        // As signed 16-bit numbers the angles give the shorter way round: 65000 becomes -536, a
        // small turn back.
        const int16_t rates[3] = {static_cast<int16_t>(towards.yaw), static_cast<int16_t>(towards.pitch),
                                  static_cast<int16_t>(towards.roll)};
        if (std::abs(rates[0]) > 2000 || std::abs(rates[1]) > 2000 || std::abs(rates[2]) > 2000) {
            // The turn is limited by the step, so that long steps do not overshoot. A step of 4
            // allows 250 units.
            const int16_t limit = static_cast<int16_t>(1000 / step);
            ship.yawRate = std::clamp<int16_t>(rates[0], -limit, limit);
            ship.pitchRate = std::clamp<int16_t>(rates[1], -limit, limit);
            ship.rollRate = std::clamp<int16_t>(rates[2], -limit, limit);
            return 0;
        }
        ship.yawRate = ship.pitchRate = ship.rollRate = 0;
    }
    const double d = FloatLength(t);
    Vector32 local{t[0], t[1], t[2]};
    RotateVectorByAngles(local, ship.orientation);
    const int32_t dir[3] = {local.x, local.y, local.z};
    const int32_t speed =
        std::min<int32_t>(ClampedSqrtStep(Sat(static_cast<int64_t>(d * 256.0)), AccelerationAlong(ship, dir), -1), 0x8000);
    // The base's motion as seen from the ship is added to the approach velocity, so that the ship
    // closes on a moving base instead of falling behind it.
    Vector32 relative{Sat(int64_t(base.velocity[0]) - ship.velocity[0]), Sat(int64_t(base.velocity[1]) - ship.velocity[1]),
                      Sat(int64_t(base.velocity[2]) - ship.velocity[2])};
    RotateVectorByAngles(relative, ship.orientation);
    const int32_t rel[3] = {relative.x, relative.y, relative.z};
    for (int a = 0; a < 3; ++a)
        outVelocity[a] = d > 0 ? Sat(static_cast<int64_t>(dir[a] * double(speed) / d) + rel[a]) : rel[a];
    // With a step of 4 the window is 200 units, and 20000 for a ship that is not seen.
    if (d < 50.0 * step || (d < 5000.0 * step && ship.seen == 0)) return 1;
    // A ship already moving keeps the braking curve's velocity change: a fixed small push
    // towards the point in its place would never brake it, and it would fly far past.
    return 0;
}

// ---- nearest objects --------------------------------------------------------------------------

GalObj* FindNearestGate(GalObj& object) {
    if (IsGateKind(object.kind)) return &object;
    return NearestNeighbour(object, kGroupS, [](const GalObj& o) { return KindClassOf(o.kind) == kClassGate; });
}

GalObj* FindNearestOpenNodeGate(const GalObj& ship) {
    return NearestNeighbour(ship, kGroupS, [](const GalObj& o) {
        if (o.kind != 19) return false;
        LockedGateRecord record(&o);
        // A gate whose record cannot be read counts as not open.
        return record.get() && record->closed == 0;
    });
}

GalObj* FindNearestEnemyShuttle(const GalObj& ship) {
    const uint8_t career = ObjectCareer(ship);
    return NearestNeighbour(ship, kGroupO, [career](const GalObj& o) {
        return o.kind == 43 && ObjectCareer(o) != career && GetTailU8(o, kTailSecond) < 4 && !o.immobilised &&
               !IsShipBroken(o, false);
    });
}

GalObj* FindNearestDeviceBoundTo(const GalObj& object, int* count, const GalObj* from) {
    int n = 0;
    const uint32_t id = object.uniqueId;
    // Given from, the search uses that object's neighbours and distances, while the binding is
    // still tested against object. The count covers matches among those neighbours, even ones too
    // far or in another sector to be the nearest.
    GalObj* nearest = NearestNeighbour(from ? *from : object, kGroupO, [&](const GalObj& o) {
        bool bound = false;
        if (o.kind == 44) {
            // The bound id is in the tail for kind 44 and at byte 2 of the auxiliary record for
            // kind 45. That odd place is why it is read with memcpy.
            bound = GetTailU32(o, kTailTarget) == id;
        } else if (o.kind == 45 && o.auxHandle != 0 && DREXL_HandleSize(o.auxHandle) >= kDefencePodRecordSize) {
            const auto* record = static_cast<const uint8_t*>(DREXL_RequestHandle(o.auxHandle, kDrexlMustExist));
            uint32_t station;
            std::memcpy(&station, record + 2, 4);
            DREXL_UnRequest(record);
            bound = station == id;
        }
        if (bound) ++n;
        return bound;
    });
    if (count) *count = n;
    return nearest;
}

GalObj* FindNearestFixedIdObject(const GalObj& object, int32_t* distance) {
    return NearestNeighbour(object, kGroupAll, [](const GalObj& o) { return o.id >= 21905 && o.id <= 21907; },
                            distance);
}

GalObj* FindJumpFieldNear(const GalObj& object) {
    // The fields are the registry's counted kinds: only they are looked at, not every ship
    // near a busy gate.
    int32_t d = kFarthest;
    GalObj* field = NearestNeighbour(object, kGroupAll, [](const GalObj& o) { return o.kind == 15 || o.kind == 62; }, &d, true);
    // Testing the nearest field is enough, for if it is beyond 1000 the others are too. Exactly
    // 1000 still counts.
    return field && d <= 1000 ? field : nullptr;
}

// ---- gadgets and stock ------------------------------------------------------------------------

int32_t CountGadgetsOfType(const GalObj& object, int32_t gadgetType) {
    int64_t total = 0;
    // Type 219 is counted among an object's own gadgets only for kind 43. For other kinds only a
    // base's stock of it, if there is one, goes into the total.
    if (object.gadgetsHandle != 0 && object.gadgetCount != 0 && (gadgetType != 219 || object.kind == 43)) {
        const int32_t room = DREXL_HandleSize(object.gadgetsHandle) / static_cast<int32_t>(sizeof(GadgetEntry));
        // The stored count is cut to what the block can hold, so the loop stays inside it.
        const int n = std::min<int>(object.gadgetCount, room);
        const auto* entries = static_cast<const GadgetEntry*>(DREXL_RequestHandle(object.gadgetsHandle, kDrexlMustExist));
        for (int i = 0; i < n; ++i)
            if (entries[i].type == gadgetType) total += entries[i].amount;
        DREXL_UnRequest(entries);
    }
    // The type is also the index into the stock table, so it must lie in 0 to 255. A station's
    // total is its own gadgets plus its stock, summed in 64 bits and limited at the end.
    if (IsBaseKind(object.kind) && gadgetType >= 0 && gadgetType < 256) {
        HeldBlock<BaseBlock> block(object.baseBlockHandle);
        if (block.get()) total += block->gadgetStock[gadgetType];
    }
    return Sat(total);
}

void ReduceBaseStock(GalObj& base, int32_t gadgetType, int32_t amount) {
    if (gadgetType < 0 || gadgetType >= 256) return;
    HeldBlock<BaseBlock> block(base.baseBlockHandle);
    if (!block.get()) return;
    const int32_t stock = block->gadgetStock[gadgetType];
    // The stock stops at zero: taking 8 from 5 leaves 0, and the caller is not told of the
    // shortfall. A negative amount adds to the stock.
    block->gadgetStock[gadgetType] = std::max<int32_t>(0, Sat(int64_t(stock) - amount));
}

// ---- gate routes and the decision matrix ------------------------------------------------------

bool CopyGatePathRecord(GatePathRecord& out, const GalObj& gate, int16_t destinationId) {
    LockedGateRecord record(&gate);
    if (!record.get() || DREXL_HandleSize(gate.auxHandle) < kGateRecordSize) return false;
    const int count = std::min<int>(record->pathCount, kMaxGatePaths);
    for (int i = 0; i < count; ++i) {
        const GatePathRecord& path = record->paths[i];
        if (path.destination != destinationId) continue;
        out = path;
        // Limited in the copy, so that callers may loop up to hopCount without passing the end of
        // the hops array.
        out.hopCount = std::min<uint8_t>(out.hopCount, kMaxGatePathHops);
        // A first hop whose first byte is 0 is not a gate to fly to: the route starts after it.
        const uint8_t* firstHop = reinterpret_cast<const uint8_t*>(&out.hops[0]);
        // A route with a single hop keeps it even when its first byte is 0. Longer ones move up by
        // one, and the freed last entry is cleared so that no hop appears twice.
        if (out.hopCount > 1 && firstHop[0] == 0) {
            std::memmove(&out.hops[0], &out.hops[1], sizeof(GatePathHop) * (kMaxGatePathHops - 1));
            std::memset(&out.hops[kMaxGatePathHops - 1], 0, sizeof(GatePathHop));
            --out.hopCount;
        }
        return true;
    }
    return false;
}

// Packs five small answers into one cell number from 0 to 287. Distance 500, ranges 1000 and 400
// and closing speed 200 with b = 0 give f = 2, since only the first range reaches, g = 3 at
// distance 300, h = 1 and k = 0: 144 + 54 + 6 = 204.
int ComputeCDMCell(int32_t distance, int32_t range1, int32_t range2, int32_t closingSpeed, int b) {
    auto band = [&](int64_t x) {
        const bool in1 = x <= range1, in2 = x <= range2;
        return (in1 ? 2 : 0) + (in2 ? 1 : 0);
    };
    const int f = band(distance);
    // The same bands for the distance one unit of time later, worked out in 64 bits because a
    // negative closing speed could overflow the difference.
    const int g = band(int64_t(distance) - closingSpeed);
    const int h = range1 < range2 ? 0 : (range1 > range2 ? 1 : 2);
    const int k = closingSpeed < 0 ? 2 : (b != 0 ? 1 : 0);
    // Each weight is the product of the number of values of the parts after it: 2, then 2 x 3, 6 x
    // 3 and 18 x 4. Different answers therefore never share a cell.
    return 72 * f + 18 * g + 6 * h + 2 * k + (distance <= closingSpeed ? 1 : 0);
}

// ---- tick services ----------------------------------------------------------------------------

void InstallPointTickServices() {
    // The tick code reaches these functions through the shared table, so it must be filled before
    // a tick uses the hooks.
    TickServices& svc = GetTickServices();
    svc.pointOffset = [](const GalObj& object, int key, const Orientation& o, int32_t out[3]) {
        SystemPoint p;
        // Unlike GetSystemPointWorldOffset, the hook reports a missing point and leaves out
        // untouched.
        if (!FindSystemPoint(object.modelId, key, &p)) return false;
        PointOffset(p, o, out);
        return true;
    };
    svc.dockingPortOffset = [](const GalObj& object, int32_t out[3]) {
        SystemPoint port{};
        bool found = false;
        ForEachModelPoint(object.modelId, [&](const SystemPoint& p) {
            // Returning true goes on to the next point. The first own port in node order is used,
            // and an object without one makes the hook return false.
            if (p.type != kPointOwnPort) return true;
            port = p;
            found = true;
            return false;
        });
        if (!found) return false;
        PointOffset(port, object.orientation, out);
        return true;
    };
    svc.rerollCareerRelations = RerollCareerRelations;
}
