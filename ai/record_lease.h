#pragma once
// The pilot tick's loan of a ship's own record.
#include "ai/records.h"

// While it lives, LockAIRecord lends the ship's own record, the block the pilot tick's caller
// holds in place, without a block request of its own; ReleaseAIRecord takes the loan back. It
// lends only when one request shows the record is the ship's block (a test may tick a record of
// its own), stops when the ship is destroyed, and turns loans still out at its end (or when
// another tick starts inside it) into block requests, which ReleaseAIRecord then gives back.
class AIRecordLease {
public:
    AIRecordLease(const GalObj& ship, AIRecord& record);
    ~AIRecordLease();
    AIRecordLease(const AIRecordLease&) = delete;
    AIRecordLease& operator=(const AIRecordLease&) = delete;
    // The ship is being destroyed (or is gone; only its address is compared): nothing more is lent.
    static void Stop(const GalObj& ship);
    // Loans out now (for checks).
    static int32_t Lent();

    struct State {
        const GalObj* ship = nullptr;
        uint32_t uniqueId = 0;
        uint16_t handle = 0;
        AIRecord* record = nullptr;  // what is lent; null once stopped
        const AIRecord* lentRecord = nullptr;
        int32_t lent = 0;
    };

private:
    State saved_;
};
