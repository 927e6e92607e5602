#pragma once
// The reference index of the AIRecords: for every object (and every character a patrol order
// names), the records that name it, so that a destroyed object visits only those records.
//
// A record's entry is refreshed from the record itself, never from a field-by-field bookkeeping:
// at the end of its pilot tick, when a lock taken with LockAIRecord is given back, after the
// execution layer worked on it, and when NoteAIReferences is called. Until the index is built
// (after AIInit, a load, or MarkAIReferenceIndexStale) the first destruction builds it by one walk.
#include <cstdint>
#include <vector>

#include "ai/records.h"

// The lock bookkeeping of LockAIRecord / ReleaseAIRecord: a record is refreshed as it is given
// back; a destruction while it is held refreshes it first.
void NoteAIRecordLocked(const AIRecord* record, const GalObj& holder);
void NoteAIRecordReleased(const AIRecord* record);
// A record written through its block handle (the execution layer), refreshed before it is let go.
void NoteAIRecordWritten(uint32_t holderUniqueId, const AIRecord& record);

// The pilot tick of a holder runs with its record outside any lock: a destruction during it
// refreshes that record first.
class AIPilotTickScope {
public:
    AIPilotTickScope(const GalObj& ship, const AIRecord& record);
    ~AIPilotTickScope();
    AIPilotTickScope(const AIPilotTickScope&) = delete;
    AIPilotTickScope& operator=(const AIPilotTickScope&) = delete;
    // The ship outlived its tick: its entry is refreshed now.
    void Survived();

private:
    uint32_t uniqueId_;
    bool survived_ = false;
};

// The holders (unique ids, ascending) whose records may name the object: every record that names
// it is among them. Brings the index up to date first.
void HoldersNaming(const GalObj& object, std::vector<uint32_t>& out);
// Refreshes one holder's entry from its record (the caller holds the record).
void RefreshHolder(const GalObj& holder, const AIRecord& record);
// The object may be gone: its entry is checked at the next refresh.
void RecheckHolder(uint32_t holderUniqueId);
// The record of a holder, locked without the bookkeeping (the index's own reads and the
// destruction's writes, which refresh the entry themselves).
AIRecord* LockHolderRecord(const GalObj& holder);
bool IsRecordHolderKind(uint8_t kind);
bool AIReferenceIndexInUse();
