#include "story/contract_database.h"

#include <cstring>
#include <memory>
#include <unordered_set>

#include "foundation/clocks.h"
#include "story/plot/plot.h"

namespace {

std::unique_ptr<EntryList> g_database;
int32_t g_serialCounter = 0;

int32_t RecordWord(const uint8_t* record, int offset) {
    int32_t v;
    std::memcpy(&v, record + offset, 4);
    return v;
}
constexpr int kScoreOffset = 50;
constexpr int kSerialOffset = 54;

}  // namespace

ContractEntry::ContractEntry() {
    fields.applicant = -1;
    fields.created = static_cast<int32_t>(GetGameClock().Now());
}

ContractEntry::~ContractEntry() { SetPlot(nullptr); }

bool ContractEntry::Matches(const void* key) { return std::memcmp(fields.record, key, sizeof fields.record) == 0; }

int32_t ContractEntry::Serial() const { return RecordWord(fields.record, kSerialOffset); }

void ContractEntry::SetPlot(PLOT* plot) {
    if (plot_ == plot) return;
    PLOT::Dispose(plot_);
    plot_ = plot;
}

bool ContractReference::Matches(const void* key) {
    return RecordWord(entry_->fields.record, kScoreOffset) == RecordWord(static_cast<const uint8_t*>(key), kScoreOffset);
}

EntryList* ContractDatabase() { return g_database.get(); }

void CreateContractDatabase() {
    g_database = std::make_unique<EntryList>();
    g_serialCounter = 0;
}

void FreeContractDatabase() { g_database.reset(); }

int32_t& ContractSerialCounter() { return g_serialCounter; }

ContractEntry* FindContractBySerial(int32_t serial) {
    if (!g_database) return nullptr;
    for (ListEntry* e = g_database->First(); e; e = e->next) {
        auto* c = static_cast<ContractEntry*>(e);
        if (c->Serial() == serial) return c;
    }
    return nullptr;
}

std::vector<int32_t> ContractReferenceSerials(EntryList& list) {
    std::vector<int32_t> out;
    if (!g_database) return out;
    // Only references to entries still in the database count: an entry is read only once it is
    // found there, so a reference left behind by a removed contract is never followed.
    std::unordered_set<const ContractEntry*> held;
    for (ListEntry* e = g_database->First(); e; e = e->next) held.insert(static_cast<const ContractEntry*>(e));
    for (ListEntry* e = list.First(); e; e = e->next) {
        const auto* reference = dynamic_cast<const ContractReference*>(e);
        if (reference && held.count(reference->Entry())) out.push_back(reference->Entry()->Serial());
    }
    return out;
}

void RestoreContractReferences(EntryList& list, const std::vector<int32_t>& serials) {
    if (!g_database) return;
    // Each reference goes to the front: walking the database from its end gives its order.
    // A set of the serials keeps a long list in a damaged file from costing database x list.
    const std::unordered_set<int32_t> wanted(serials.begin(), serials.end());
    std::vector<ContractEntry*> matched;
    for (ListEntry* e = g_database->First(); e; e = e->next) {
        auto* c = static_cast<ContractEntry*>(e);
        if (wanted.count(c->Serial())) matched.push_back(c);
    }
    for (auto it = matched.rbegin(); it != matched.rend(); ++it) list.PushFront(new ContractReference(*it));
}
