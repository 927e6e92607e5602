#include "ai/reference_index.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>

#include "ai/pilot.h"
#include "foundation/drexl.h"
#include "universe/services.h"

namespace {

// A key is an object's unique id, or a character index with this bit above it.
constexpr uint64_t kCharacterKey = uint64_t{1} << 32;
constexpr int kMaxKeys = 64;
// Past this many records waiting for their refresh, they are refreshed at once.
constexpr size_t kMaxWaiting = 4096;
constexpr size_t kMaxHeldLocks = 256;

struct Index {
    bool built = false;
    bool use = true;
    // Holder -> the keys its record named when it was last refreshed, in the record's order
    // (an unchanged record gives the same list, so most refreshes end with one comparison).
    std::unordered_map<uint32_t, std::vector<uint64_t>> keysOf;
    // Key -> the holders that named it.
    std::unordered_map<uint64_t, std::vector<uint32_t>> holdersOf;
    // Records given back or written since the last refresh.
    std::vector<uint32_t> waiting;
    // Records locked now (the writes may still come).
    std::vector<std::pair<const AIRecord*, uint32_t>> held;
    // Records of pilot ticks under way.
    std::vector<std::pair<uint32_t, const AIRecord*>> ticking;
};
Index g_index;

// The keys a record names, in the record's order (repeats kept).
int KeysOfRecord(const AIRecord& r, std::array<uint64_t, kMaxKeys>& keys) {
    int n = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    ForEachAIRecordReferenceWord(r, [&](int offset) {
        // The reference words all lie inside the record (checked below): read in place.
        uint32_t id;
        std::memcpy(&id, bytes + offset, 4);
        if (id != 0 && n < kMaxKeys) keys[n++] = id;
    });
    const int32_t count = std::clamp<int32_t>(r.orderCount, 0, kMaxStandingOrders);
    for (int i = 0; i < count && n < kMaxKeys; ++i) {
        const StandingOrder& o = r.orders[i];
        const int32_t kind = o.kind;
        const uint16_t character = static_cast<uint16_t>(o.param);
        if (kind == 30 && character != kNoCharacter) keys[n++] = kCharacterKey | character;
    }
    return n;
}

constexpr bool ReferenceWordsInside() {
    for (int offset : AIRecordReferenceWords)
        if (offset < 0 || offset + 4 > kAIRecordSize) return false;
    for (const AIRecordDataItemWords& item : AIRecordDataItemReferenceWords)
        for (int offset : {item.kindOffset, item.words[0], item.words[1]})
            if (offset < 0 || offset + 4 > kAIRecordSize) return false;
    return AIRecordOrderTargetWord(0) >= 0 && AIRecordOrderTargetWord(kMaxStandingOrders - 1) + 4 <= kAIRecordSize;
}
static_assert(ReferenceWordsInside());

// Sorted, without repeats.
int SortedSet(uint64_t* keys, int n) {
    std::sort(keys, keys + n);
    return static_cast<int>(std::unique(keys, keys + n) - keys);
}

void Unlink(uint64_t key, uint32_t holder) {
    auto it = g_index.holdersOf.find(key);
    if (it == g_index.holdersOf.end()) return;
    std::vector<uint32_t>& list = it->second;
    auto at = std::find(list.begin(), list.end(), holder);
    if (at != list.end()) {
        *at = list.back();
        list.pop_back();
    }
    if (list.empty()) g_index.holdersOf.erase(it);
}

void ForgetHolder(uint32_t holder) {
    auto it = g_index.keysOf.find(holder);
    if (it == g_index.keysOf.end()) return;
    std::array<uint64_t, kMaxKeys> went;
    const int n = static_cast<int>(std::min<size_t>(it->second.size(), kMaxKeys));
    std::copy(it->second.begin(), it->second.begin() + n, went.begin());
    const int m = SortedSet(went.data(), n);
    for (int i = 0; i < m; ++i) Unlink(went[i], holder);
    g_index.keysOf.erase(it);
}

void Refresh(uint32_t holder, const AIRecord& r) {
    std::array<uint64_t, kMaxKeys> now;
    const int n = KeysOfRecord(r, now);
    std::vector<uint64_t>& stored = g_index.keysOf[holder];
    if (stored.size() == size_t(n) && std::equal(stored.begin(), stored.end(), now.begin())) return;
    std::array<uint64_t, kMaxKeys> before, after;
    const int b = static_cast<int>(std::min<size_t>(stored.size(), kMaxKeys));
    std::copy(stored.begin(), stored.begin() + b, before.begin());
    std::copy(now.begin(), now.begin() + n, after.begin());
    const int nb = SortedSet(before.data(), b), na = SortedSet(after.data(), n);
    // Both sets ascending: one merge finds what went and what came.
    int i = 0, k = 0;
    while (i < nb || k < na) {
        if (k == na || (i < nb && before[i] < after[k])) {
            Unlink(before[i++], holder);
        } else if (i == nb || after[k] < before[i]) {
            g_index.holdersOf[after[k++]].push_back(holder);
        } else {
            ++i;
            ++k;
        }
    }
    stored.assign(now.begin(), now.begin() + n);
}

void RefreshById(uint32_t holder) {
    GalObj* o = GetObjectByUniqueId(holder);
    if (!o || !IsRecordHolderKind(o->kind)) {
        ForgetHolder(holder);
        return;
    }
    AIRecord* r = LockHolderRecord(*o);
    if (!r) {
        ForgetHolder(holder);
        return;
    }
    Refresh(holder, *r);
    DREXL_UnRequest(r);
}

void Build() {
    g_index.keysOf.clear();
    g_index.holdersOf.clear();
    g_index.waiting.clear();
    g_index.built = true;
    std::vector<GalObj*> all;
    if (ObjectRegistry* u = UniverseRegistry()) CollectObjects(u, kGroupS | kGroupO, all);
    for (GalObj* o : all) {
        if (!IsRecordHolderKind(o->kind)) continue;
        if (AIRecord* r = LockHolderRecord(*o)) {
            Refresh(o->uniqueId, *r);
            DREXL_UnRequest(r);
        }
    }
}

// Every record that may have changed since its last refresh is refreshed now.
void CatchUp() {
    if (!g_index.built) {
        Build();
        return;
    }
    // A refresh may queue nothing new (its own locks are not kept), so one pass empties the queue.
    std::vector<uint32_t> waiting;
    waiting.swap(g_index.waiting);
    uint32_t last = 0;
    for (uint32_t holder : waiting) {
        if (holder == last) continue;
        last = holder;
        RefreshById(holder);
    }
    waiting.clear();
    if (g_index.waiting.empty()) g_index.waiting.swap(waiting);  // keep the capacity
    for (const auto& [record, holder] : g_index.held) Refresh(holder, *record);
    for (const auto& [holder, record] : g_index.ticking) Refresh(holder, *record);
}

// A record in its own pilot tick is refreshed when the tick ends (or by a destruction before).
bool Ticking(uint32_t holder) {
    for (const auto& t : g_index.ticking)
        if (t.first == holder) return true;
    return false;
}

void Wait(uint32_t holder) {
    if (!g_index.built || holder == 0) return;
    if (!g_index.waiting.empty() && g_index.waiting.back() == holder) return;
    g_index.waiting.push_back(holder);
    if (g_index.waiting.size() > kMaxWaiting) CatchUp();
}

}  // namespace

bool IsRecordHolderKind(uint8_t kind) {
    return kind == 1 || kind == 43 || kind == 47 || kind == 54 || kind == 56 || KindClassOf(kind) == kClassBase;
}

AIRecord* LockHolderRecord(const GalObj& holder) {
    if (holder.auxHandle == 0 || DREXL_HandleSize(holder.auxHandle) != kAIRecordSize) return nullptr;
    if (HasPlayerPilotState(holder)) return nullptr;
    return static_cast<AIRecord*>(DREXL_RequestHandle(holder.auxHandle, kDrexlMustExist));
}

void NoteAIRecordLocked(const AIRecord* record, const GalObj& holder) {
    if (!record || !IsRecordHolderKind(holder.kind)) return;
    if (g_index.held.size() >= kMaxHeldLocks) {
        // Locks never given back: their records are refreshed as they stand.
        for (const auto& held : g_index.held) Wait(held.second);
        g_index.held.clear();
    }
    const uint32_t id = holder.uniqueId;
    g_index.held.emplace_back(record, id);
}

void NoteAIRecordReleased(const AIRecord* record) {
    if (!record || g_index.held.empty()) return;
    for (size_t i = g_index.held.size(); i-- > 0;) {
        if (g_index.held[i].first != record) continue;
        const uint32_t holder = g_index.held[i].second;
        g_index.held.erase(g_index.held.begin() + static_cast<std::ptrdiff_t>(i));
        // A pilot locks its own record many times in its tick: the tick's end refreshes it once.
        if (g_index.built && !Ticking(holder)) Refresh(holder, *record);
        return;
    }
}

void NoteAIRecordWritten(uint32_t holderUniqueId, const AIRecord& record) {
    if (g_index.built && holderUniqueId != 0 && !Ticking(holderUniqueId)) Refresh(holderUniqueId, record);
}

AIPilotTickScope::AIPilotTickScope(const GalObj& ship, const AIRecord& record) : uniqueId_(ship.uniqueId) {
    g_index.ticking.emplace_back(uniqueId_, &record);
}

AIPilotTickScope::~AIPilotTickScope() {
    for (size_t i = g_index.ticking.size(); i-- > 0;) {
        if (g_index.ticking[i].first != uniqueId_) continue;
        const AIRecord* record = g_index.ticking[i].second;
        g_index.ticking.erase(g_index.ticking.begin() + static_cast<std::ptrdiff_t>(i));
        if (survived_ && g_index.built) Refresh(uniqueId_, *record);
        break;
    }
    // The records this tick locked and gave back are refreshed while the cost is small.
    if (g_index.built && g_index.ticking.empty() && !g_index.waiting.empty()) CatchUp();
}

void AIPilotTickScope::Survived() { survived_ = true; }

void HoldersNaming(const GalObj& object, std::vector<uint32_t>& out) {
    out.clear();
    CatchUp();
    const auto add = [&](uint64_t key) {
        auto it = g_index.holdersOf.find(key);
        if (it != g_index.holdersOf.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    };
    add(object.uniqueId);
    if (object.characterIndex != kNoCharacter) add(kCharacterKey | object.characterIndex);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void RefreshHolder(const GalObj& holder, const AIRecord& record) {
    if (g_index.built && IsRecordHolderKind(holder.kind)) Refresh(holder.uniqueId, record);
}

void RecheckHolder(uint32_t holderUniqueId) { Wait(holderUniqueId); }

bool AIReferenceIndexInUse() { return g_index.use; }

void NoteAIReferences(const GalObj& holder) {
    if (!g_index.built || !IsRecordHolderKind(holder.kind)) return;
    if (AIRecord* r = LockHolderRecord(holder)) {
        Refresh(holder.uniqueId, *r);
        DREXL_UnRequest(r);
    }
}

void MarkAIReferenceIndexStale() {
    g_index.built = false;
    g_index.keysOf.clear();
    g_index.holdersOf.clear();
    g_index.waiting.clear();
}

void SetAIReferenceIndexUse(bool use) {
    g_index.use = use;
    MarkAIReferenceIndexStale();
}
