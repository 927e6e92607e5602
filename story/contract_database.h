#pragma once
// The contract database: every contract of a running server game, one entry each, newest at the
// front. An entry holds the posted record, its timing and hiring fields and the mission plot it
// owns; a character refers to an entry through a reference entry in its contract list. The
// contracts' rules (offers, hiring, the pass over the entries) build on these records.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/entrylist.h"

class PLOT;

// Bytes of the posted contract record (its layout belongs to the contract messages).
constexpr size_t kContractRecordBytes = 88;

#pragma pack(push, 1)
// The fields of an entry after its list header, in their saved order of memory (117 bytes).
struct ContractEntryFields {
    uint8_t record[kContractRecordBytes];  // 0: the posted contract; its u32 at 54 is the serial,
                                           // at 50 the score
    int32_t created;           // 88: game time of construction
    uint32_t deadline;         // 92: all bits set when never reached
    int32_t localPeriodEnd;    // 96
    uint8_t state;             // 100: 0 open .. 4 exhausted
    uint8_t takers;            // 101
    int32_t employee;          // 102: unique id of the last taker
    uint8_t progress;          // 106: employee progress 0..5
    int16_t delivered;         // 107: goods delivered toward a Mine or Transport contract
    uint8_t deliveryReached;   // 109: 1 once the delivered goods reached the amount
    uint8_t unused;            // 110: read by nothing, kept as it stands
    int32_t applicant;         // 111: unique id, -1 none
    uint8_t copies;            // 115
    uint8_t failed;            // 116
};
#pragma pack(pop)
static_assert(sizeof(ContractEntryFields) == 117);
static_assert(offsetof(ContractEntryFields, state) == 100);
static_assert(offsetof(ContractEntryFields, employee) == 102);
static_assert(offsetof(ContractEntryFields, delivered) == 107);
static_assert(offsetof(ContractEntryFields, applicant) == 111);

class ContractEntry : public ListEntry {
public:
    ContractEntry();
    // Deletes the mission plot it owns.
    ~ContractEntry() override;
    ContractEntry(const ContractEntry&) = delete;
    ContractEntry& operator=(const ContractEntry&) = delete;
    void* Data() override { return fields.record; }
    // The 88 record bytes equal the key's (a contract record).
    bool Matches(const void* key) override;
    void Dump() override {}
    int32_t Serial() const;
    // Takes the plot over (null: none); the one held before is deleted.
    void SetPlot(PLOT* plot);
    PLOT* Plot() const { return plot_; }

    ContractEntryFields fields{};

private:
    PLOT* plot_ = nullptr;
};

// A character's reference to an entry: matched by the score of the referenced record.
class ContractReference : public ListEntry {
public:
    explicit ContractReference(ContractEntry* entry) : entry_(entry) {}
    void* Data() override { return entry_->fields.record; }
    bool Matches(const void* key) override;
    void Dump() override {}
    ContractEntry* Entry() const { return entry_; }

private:
    ContractEntry* entry_;
};

// The server game's database (null outside a server game) and the counter that gives new
// entries their serials.
EntryList* ContractDatabase();
void CreateContractDatabase();
void FreeContractDatabase();
int32_t& ContractSerialCounter();
// The entry of a serial, null when none.
ContractEntry* FindContractBySerial(int32_t serial);
// The serials of a character's contract list, in list order; references to entries no longer in
// the database are left out.
std::vector<int32_t> ContractReferenceSerials(EntryList& list);
// Fills a character's contract list with references to the database's entries of these serials,
// in the database's order; serials of no entry are dropped.
void RestoreContractReferences(EntryList& list, const std::vector<int32_t>& serials);
