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

// Holder -> the keys its record named when it was last refreshed, in the record's order (an
// unchanged record gives the same list, so most refreshes end with one comparison). Open
// addressing by holder id; a cell is one cache line holding the first keys itself, so the
// tick-end refresh of an unchanged record reads that line and the record, nothing else.
class KeyTable {
public:
    static constexpr uint32_t kInline = 6;

    struct List {
        const uint64_t* keys;
        uint32_t count;
    };

    // The stored list of a holder (count 0 when there is none).
    List Find(uint32_t holder) const {
        const Cell* cell = CellOf(holder);
        if (!cell) return {nullptr, 0};
        return {KeysOf(*cell), cell->count};
    }
    // Whether the holder's stored list is exactly these keys (no list is the empty one).
    bool Same(uint32_t holder, const uint64_t* keys, uint32_t n) const {
        const Cell* cell = CellOf(holder);
        if (!cell) return n == 0;
        return cell->count == n && std::equal(keys, keys + n, KeysOf(*cell));
    }
    void Store(uint32_t holder, const uint64_t* keys, uint32_t n) {
        if ((used_ + 1) * 2 > cells_.size()) Grow();
        size_t i = Home(holder);
        while (cells_[i].used && cells_[i].holder != holder) i = (i + 1) & mask_;
        Cell& cell = cells_[i];
        if (!cell.used) {
            ++used_;
            cell.used = 1;
            cell.holder = holder;
        }
        if (cell.count > kInline) spill_.erase(holder);
        cell.count = n;
        if (n > kInline) spill_[holder].assign(keys, keys + n);
        else std::copy(keys, keys + n, cell.keys);
    }
    void Erase(uint32_t holder) {
        if (cells_.empty()) return;
        size_t i = Home(holder);
        while (!(cells_[i].used && cells_[i].holder == holder)) {
            if (!cells_[i].used) return;
            i = (i + 1) & mask_;
        }
        if (cells_[i].count > kInline) spill_.erase(holder);
        for (size_t j = (i + 1) & mask_; cells_[j].used; j = (j + 1) & mask_) {
            // The cell at j may fill the hole at i unless its home lies cyclically in (i, j].
            if (((j - Home(cells_[j].holder)) & mask_) >= ((j - i) & mask_)) {
                cells_[i] = cells_[j];
                i = j;
            }
        }
        cells_[i] = Cell{};
        --used_;
    }
    void Clear() {
        cells_.clear();
        spill_.clear();
        used_ = 0;
        mask_ = 0;
    }

private:
    struct alignas(64) Cell {
        uint32_t holder = 0;
        uint32_t count = 0;
        uint32_t used = 0;
        uint64_t keys[kInline] = {};
    };
    static_assert(sizeof(Cell) == 64);

    size_t Home(uint32_t holder) const {
        return static_cast<size_t>((uint64_t{holder} * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
    }
    const Cell* CellOf(uint32_t holder) const {
        if (cells_.empty()) return nullptr;
        for (size_t i = Home(holder);; i = (i + 1) & mask_) {
            if (!cells_[i].used) return nullptr;
            if (cells_[i].holder == holder) return &cells_[i];
        }
    }
    const uint64_t* KeysOf(const Cell& cell) const {
        return cell.count > kInline ? spill_.find(cell.holder)->second.data() : cell.keys;
    }
    void Grow() {
        std::vector<Cell> old;
        old.swap(cells_);
        cells_.assign(std::max<size_t>(64, old.size() * 2), Cell{});
        mask_ = cells_.size() - 1;
        used_ = 0;
        for (const Cell& cell : old) {
            if (!cell.used) continue;
            size_t i = Home(cell.holder);
            while (cells_[i].used) i = (i + 1) & mask_;
            cells_[i] = cell;
            ++used_;
        }
    }

    std::vector<Cell> cells_;
    // The lists longer than a cell holds.
    std::unordered_map<uint32_t, std::vector<uint64_t>> spill_;
    size_t used_ = 0;
    size_t mask_ = 0;
};

struct Index {
    bool built = false;
    bool use = true;
    KeyTable keysOf;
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
    const KeyTable::List stored = g_index.keysOf.Find(holder);
    if (stored.count > 0) {
        std::array<uint64_t, kMaxKeys> went;
        const int n = static_cast<int>(std::min<uint32_t>(stored.count, kMaxKeys));
        std::copy(stored.keys, stored.keys + n, went.begin());
        const int m = SortedSet(went.data(), n);
        for (int i = 0; i < m; ++i) Unlink(went[i], holder);
    }
    g_index.keysOf.Erase(holder);
}

void Refresh(uint32_t holder, const AIRecord& r) {
    std::array<uint64_t, kMaxKeys> now;
    const int n = KeysOfRecord(r, now);
    if (g_index.keysOf.Same(holder, now.data(), uint32_t(n))) return;
    const KeyTable::List stored = g_index.keysOf.Find(holder);
    std::array<uint64_t, kMaxKeys> before, after;
    const int b = static_cast<int>(std::min<uint32_t>(stored.count, kMaxKeys));
    std::copy(stored.keys, stored.keys + b, before.begin());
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
    g_index.keysOf.Store(holder, now.data(), uint32_t(n));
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
    g_index.keysOf.Clear();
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
    g_index.keysOf.Clear();
    g_index.holdersOf.clear();
    g_index.waiting.clear();
}

void SetAIReferenceIndexUse(bool use) {
    g_index.use = use;
    MarkAIReferenceIndexStale();
}
