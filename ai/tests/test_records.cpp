// The AI records: the saved form through the reference-word table, the checks after a load,
// the order stack and whole-command copies.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "ai/tests/support_ai.h"
#include "foundation/drexl.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

// Some words of the record lie at odd offsets, such as 2721, and the gtest macros take const
// references. The copy made here gives them an aligned value to bind to.
template <class T>
T V(T v) {
    return v;
}

class AIRecords : public AIHarness {};

// Every reference word of a record set to a live object (the data items of kind 3, all ten
// orders counted).
void FillReferences(AIRecord& r, const std::vector<uint32_t>& ids) {
    // The data kinds and the order count are set before the walk, because the walk looks at them:
    // a command's data words are visited when their kind is an object, and an order's target when
    // the order lies below the count.
    r.currentCommand.dataKind1 = kDataObject;
    r.currentCommand.dataKind2 = kDataObject;
    r.pendingCommand.dataKind1 = kDataObject;
    r.pendingCommand.dataKind2 = kDataObject;
    r.orderCount = kMaxStandingOrders;
    size_t k = 0;
    // The ids are dealt out in turn, so with five of them the words at walk positions 0 and 5 hold
    // the same one. The checks repeat this count to know what each word must hold.
    ForEachAIRecordReferenceWord(r, [&](int offset) { SetAIRecordWord(r, offset, ids[k++ % ids.size()]); });
    // Any value but 0 will do here, since the saved form must hold 0 in these words.
    for (int offset : AIRecordHandleWords) SetAIRecordWord(r, offset, 77);
}

}  // namespace

TEST_F(AIRecords, SavedFormHoldsUniqueIdsAtExactlyTheTableOffsets) {
    std::vector<GalObj*> objects;
    std::vector<uint32_t> ids;
    for (int i = 0; i < 5; ++i) {
        objects.push_back(MakeShip(1, 1000 * i));
        ids.push_back(V(objects.back()->uniqueId));
    }
    AIRecord r;
    InitAIRecord(r);
    FillReferences(r, ids);

    // The fixed words come from the table; those that depend on the record's contents are added by
    // hand. Two commands with two data items of two words each give the eight offsets, the second
    // command lying 393 bytes after the first.
    std::set<int> expected(std::begin(AIRecordReferenceWords), std::end(AIRecordReferenceWords));
    for (int w : {2328, 2332, 2344, 2348, 2721, 2725, 2737, 2741}) expected.insert(w);
    // Orders are 26 bytes apart, so the target of order 0 is at 2364 and that of order 9 at 2598.
    for (int i = 0; i < 10; ++i) expected.insert(2364 + 26 * i);
    std::set<int> walked;
    ForEachAIRecordReferenceWord(r, [&](int offset) { walked.insert(offset); });
    EXPECT_EQ(walked, expected);

    uint8_t saved[kAIRecordSize];
    WriteAIRecordSavedForm(r, saved);
    const AIRecord& s = *reinterpret_cast<const AIRecord*>(saved);
    // Starting again from 0 pairs each word with the id it was given, which holds as long as the
    // walk visits the words in the same order.
    size_t k = 0;
    ForEachAIRecordReferenceWord(s, [&](int offset) { EXPECT_EQ(GetAIRecordWord(s, offset), ids[k++ % ids.size()]) << offset; });
    for (int offset : AIRecordHandleWords) EXPECT_EQ(GetAIRecordWord(s, offset), 0u) << offset;
    // Every other byte is the record's own.
    for (int i = 0; i < kAIRecordSize; ++i) {
        bool word = false;
        for (int offset : expected) word = word || (i >= offset && i < offset + 4);
        for (int offset : AIRecordHandleWords) word = word || (i >= offset && i < offset + 4);
        if (!word) {
            ASSERT_EQ(saved[i], reinterpret_cast<const uint8_t*>(&r)[i]) << i;
        }
    }

    // The words of objects that died read as none after the load, and the handles as 0.
    RemoveObject(objects[1]);
    RemoveObject(objects[3]);
    AIRecord loaded;
    std::memcpy(&loaded, saved, sizeof loaded);
    // References are resolved first and the record is checked afterwards, on the copy and not on
    // the saved bytes.
    ResolveAIRecordReferences(loaded);
    ValidateAIRecordAfterLoad(loaded);
    k = 0;
    ForEachAIRecordReferenceWord(loaded, [&](int offset) {
        const size_t i = k++ % ids.size();
        EXPECT_EQ(GetAIRecordWord(loaded, offset), (i == 1 || i == 3) ? 0u : ids[i]) << offset;
    });
}

TEST_F(AIRecords, ObjectWordsOfOtherDataKindsAreLeftAlone) {
    AIRecord r;
    InitAIRecord(r);
    // With a vector in the item, the same bytes hold plain numbers. Treating them as references
    // would damage them, so the save must copy them as they stand.
    r.currentCommand.dataKind1 = kDataVector;
    const int32_t v[3] = {123456, -5, 7};
    std::memcpy(r.currentCommand.data1, v, sizeof v);
    r.orderCount = 1;
    r.orders[1].target = 999;  // above the count: not a live order
    uint8_t saved[kAIRecordSize];
    WriteAIRecordSavedForm(r, saved);
    const AIRecord& s = *reinterpret_cast<const AIRecord*>(saved);
    int32_t back[3];
    std::memcpy(back, s.currentCommand.data1, sizeof back);
    EXPECT_EQ(back[0], 123456);
    EXPECT_EQ(back[1], -5);
    EXPECT_EQ(V(s.orders[1].target), 999u);
}

TEST_F(AIRecords, LoadChecksClearRefusedCommandsAndHoldTheOrderCount) {
    struct Case {
        uint32_t currentType;
        int32_t currentKind;
        uint32_t pendingType;
        int32_t pendingKind2;
        int32_t orders;
        bool currentKept, pendingKept;
        int32_t ordersAfter;
    };
    // The rows bound what is accepted. Data kind 9 passes while 10 and -1 are refused, and a
    // refused type or kind clears that command without touching the other. An order count of 11
    // comes back as 10, and -4 as 0.
    const Case cases[] = {
        {kCmdGoTo, kDataObject, kCmdAttack, 0, 3, true, true, 3},
        {kCmdFire, 0, kCmdDock, 0, 10, false, true, 10},
        {kCmdGoTo, 10, kCmdUseGate, 0, 11, false, false, 10},
        {kCmdUnused30, 0, kCmdGoTo, -1, -4, false, false, 0},
        {35, 0, kCmdPatrol, 9, 0, false, true, 0},
    };
    for (const Case& c : cases) {
        AIRecord r;
        InitAIRecord(r);
        r.currentCommand.type = c.currentType;
        r.currentCommand.dataKind1 = c.currentKind;
        r.pendingCommand.type = c.pendingType;
        r.pendingCommand.dataKind2 = c.pendingKind2;
        r.pendingFrom = 5;
        r.pendingFlag = 1;
        r.orderCount = c.orders;
        // A marker: the countdown keeps 99 if both commands were accepted and drops to 0 as soon
        // as one is refused.
        r.assessCountdown = 99;
        ValidateAIRecordAfterLoad(r);
        EXPECT_EQ(V(r.currentCommand.type), c.currentKept ? c.currentType : 0u);
        EXPECT_EQ(V(r.pendingCommand.type), c.pendingKept ? c.pendingType : 0u);
        // The sender and the flag belong to the pending command, so they go when it is refused and
        // stay when only the current command is.
        EXPECT_EQ(V(r.pendingFrom), c.pendingKept ? 5u : 0u);
        EXPECT_EQ(V(r.pendingFlag), c.pendingKept ? 1 : 0);
        EXPECT_EQ(V(r.orderCount), c.ordersAfter);
        EXPECT_EQ(V(r.assessCountdown), (c.currentKept && c.pendingKept) ? 99 : 0);
    }
}

TEST_F(AIRecords, NewRecordAndOrderStack) {
    AIRecord r;
    // Filled with a pattern first, so that the values checked below must have been written by
    // InitAIRecord and are not lucky zeros in fresh memory.
    std::memset(&r, 0xAB, sizeof r);
    InitAIRecord(r);
    EXPECT_EQ(V(r.leaderId), -1);
    // Copied out as bytes into an aligned array, so the loop does not bind to elements inside the
    // record.
    int16_t wingmen[6];
    std::memcpy(wingmen, r.wingmen, sizeof wingmen);
    for (int16_t w : wingmen) EXPECT_EQ(w, -1);
    EXPECT_EQ(V(r.pilotCondition), 100);
    EXPECT_EQ(V(r.turretBay), 255);
    EXPECT_EQ(V(r.orderCount), 0);
    EXPECT_EQ(V(r.target), 0u);
    EXPECT_EQ(CurrentStandingOrder(r), nullptr);

    // The kind is one more than the index, which makes the later moves readable. Ten orders fill
    // the stack; the eleventh is refused with one trace and leaves the top at kind 10.
    for (int i = 1; i <= 10; ++i) EXPECT_TRUE(PushStandingOrder(r, MakeStandingOrder(i, 0)));
    traces.clear();
    EXPECT_FALSE(PushStandingOrder(r, MakeStandingOrder(11, 0)));
    EXPECT_EQ(traces.size(), 1u);
    EXPECT_EQ(V(r.orderCount), 10);
    EXPECT_EQ(V(CurrentStandingOrder(r)->kind), 10);

    // Index 2 holds kind 3. Once it is gone, kind 4 stands at index 2 and kind 10 at index 8, with
    // nine orders left. Index 9 then equals the count and is refused.
    EXPECT_TRUE(RemoveStandingOrderAt(r, 2));  // kinds above move down
    EXPECT_EQ(V(r.orderCount), 9);
    EXPECT_EQ(V(r.orders[2].kind), 4);
    EXPECT_EQ(V(r.orders[8].kind), 10);
    EXPECT_FALSE(RemoveStandingOrderAt(r, 9));
    EXPECT_TRUE(PopStandingOrder(r));
    EXPECT_EQ(V(CurrentStandingOrder(r)->kind), 9);
    // A new order starts with -1 in its optional fields, which the event and tag handling reads as
    // none.
    const StandingOrder o = MakeStandingOrder(3, 42);
    EXPECT_EQ(V(o.param), -1);
    EXPECT_EQ(V(o.targetTag), -1);
    EXPECT_EQ(V(o.timer), -1);
    EXPECT_EQ(V(o.successEvent), -1);
    EXPECT_EQ(V(o.failureEvent), -1);
    ClearStandingOrders(r);
    EXPECT_EQ(CurrentStandingOrder(r), nullptr);
    // Popping an empty stack reports false, so a caller may pop without asking for the count
    // first.
    EXPECT_FALSE(PopStandingOrder(r));
}

TEST_F(AIRecords, QueuedCommandKeepsItsLastByte) {
    GalObj* ship = MakeNpc();
    // The executor's state is shared and reached through static calls, so it is reset before
    // anything is queued.
    AI_EXECUTE::ResetForShip();
    AICommand p = MakeAICommand(*ship, kCmdSetPriorities, kIssuerSetPriorities);
    p.dataKind1 = kDataPriorities;
    p.data1[0] = 9;
    p.data1[1] = 9;
    p.data1[2] = 9;
    AI_EXECUTE::GoQueue(p);
    AI_EXECUTE::PointQueue(p);
    AICommand c = MakeAICommand(*ship, kCmdGoTo, kIssuerNavigate);
    c.dataKind2 = kDataVector;
    // Index 11 is the last byte of a three-word vector. A copy that stopped one byte short would
    // lose it and still leave the rest looking right.
    c.data2[11] = 0xC3;
    AI_EXECUTE::GoQueue(c);
    EXPECT_EQ(V(AI_EXECUTE::State()->moveCommand.data2[11]), 0xC3);
    AICommand t = MakeAICommand(*ship, kCmdPoint, kIssuerExecuteFire);
    // No vector kind is set on this command, so the byte has to travel whatever the kind says. The
    // memcmp below extends the check to the whole command.
    t.data2[11] = 0x5A;
    AI_EXECUTE::PointQueue(t);
    EXPECT_EQ(V(AI_EXECUTE::State()->turnCommand.data2[11]), 0x5A);
    EXPECT_EQ(std::memcmp(&AI_EXECUTE::State()->turnCommand, &t, sizeof t), 0);
}

TEST_F(AIRecords, CommandsCarryTheShipsRecordHandles) {
    GalObj* ship = MakeNpc();
    const AICommand c = MakeAICommand(*ship, kCmdGoTo, kIssuerNavigate);
    EXPECT_EQ(V(c.ship), V(ship->uniqueId));
    // The handles are 16 bits wide and the command stores them in 32-bit words, so the expected
    // value is widened before comparing.
    EXPECT_EQ(V(c.recordHandle), uint32_t(V(ship->auxHandle)));
    EXPECT_EQ(V(c.pilotHandle), uint32_t(CharacterAt(V(ship->characterIndex))->auxHandle));
    // A player ship's pilot state is not an AIRecord.
    GalObj* player = MakeShip(0);
    uint16_t handle = 0;
    void* block = DREXL_NewHandle(&handle, kAIRecordSize);
    std::memset(block, 0, kAIRecordSize);
    DREXL_UnRequest(block);
    player->auxHandle = handle;
    EXPECT_EQ(LockAIRecord(player), nullptr);
    EXPECT_EQ(V(MakeAICommand(*player, kCmdGoTo, kIssuerNavigate).recordHandle), 0u);
}

TEST_F(AIRecords, TickHooksWriteTheGuestAndReadTheBaseShipFlag) {
    GalObj* host = MakeNpc();
    GalObj* guest = MakeShip(0, 5000);
    GetTickServices().recordDockingShip(*host, *guest);
    EXPECT_EQ(V(Record(host).dockingGuest), V(guest->uniqueId));
    EXPECT_FALSE(GetTickServices().capitalRepairWanted(*host));
    // Both flags are set on the host at once. The guest, a player ship without an AIRecord, must
    // still read as having its turrets on.
    WithRecord(host, [](AIRecord& r) { r.baseShipFlag = 1; r.turretsOff = 1; });
    EXPECT_TRUE(GetTickServices().capitalRepairWanted(*host));
    EXPECT_TRUE(TurretsSwitchedOff(*host));
    EXPECT_FALSE(TurretsSwitchedOff(*guest));
    // Hosts of other kinds are not written.
    GalObj* station = MakeStation(0, 0, 900000, 1000);
    uint16_t handle = 0;
    // The station gets a real, initialised AIRecord, so an unchanged guest word shows that the
    // hook turned the host away, not that it had nowhere to write.
    auto* block = static_cast<AIRecord*>(DREXL_NewHandle(&handle, kAIRecordSize));
    InitAIRecord(*block);
    DREXL_UnRequest(block);
    station->auxHandle = handle;
    GetTickServices().recordDockingShip(*station, *guest);
    EXPECT_EQ(V(Record(station).dockingGuest), 0u);
}

TEST_F(AIRecords, TickHooksReadTheGoingHomeFlagAndTheDockingTimer) {
    GalObj* ship = MakeNpc();
    GalObj* player = MakeShip(0, 5000);
    // One reference to the services serves all checks. The same two questions are put before and
    // after the record is written, so the answers must come from the record at each call.
    const TickServices& svc = GetTickServices();
    EXPECT_FALSE(svc.npcGoingHome(*ship));
    EXPECT_EQ(svc.npcDockTimer(*ship), 0);
    WithRecord(ship, [](AIRecord& r) {
        r.goingHome = 1;
        r.dockTimer = 7300;
    });
    EXPECT_TRUE(svc.npcGoingHome(*ship));
    EXPECT_EQ(svc.npcDockTimer(*ship), 7300);
    EXPECT_FALSE(svc.npcGoingHome(*player)) << "a player ship has no AIRecord";
    EXPECT_EQ(svc.npcDockTimer(*player), 0);
}

TEST_F(AIRecords, AStationReactsOnceToTheAttackItWitnessed) {
    GalObj* attacker = MakeNpc();
    GalObj* station = MakeStation(0, 0, 900000, 1000);
    const uint16_t keeper = NewCharacter(-1);
    CharacterAt(keeper)->state = 3;
    CharacterAt(keeper)->career = 2;
    station->characterIndex = keeper;
    uint16_t handle = 0;
    auto* block = static_cast<AIRecord*>(DREXL_NewHandle(&handle, kAIRecordSize));
    InitAIRecord(*block);
    DREXL_UnRequest(block);
    station->auxHandle = handle;
    // Copied while the attacker exists: the attitude is looked up by character index, and the ship
    // itself is removed later in the test.
    const int asker = V(attacker->characterIndex);
    // Attitude and familiarity start from 0, so the -10 and -5 below are the effect of exactly one
    // reaction.
    SetCharacterAttitude(keeper, asker, 0, -100, 100, 1);
    SetCharacterFamiliarity(keeper, asker, 0);

    // Asked to attack the station itself: it resents the asker, once.
    auto witness = [&](uint8_t flag) {
        WithRecord(station, [&](AIRecord& r) {
            r.pendingFrom = attacker->uniqueId;
            r.pendingFlag = flag;
            r.pendingCommand = MakeAICommand(*attacker, 8, 0);
            r.pendingCommand.dataKind1 = kDataObject;
            SetCommandObject(r.pendingCommand, 1, station->uniqueId);
        });
    };
    witness(0);
    StationTick(*station);
    EXPECT_EQ(GetCharacterAttitude(keeper, asker), 0) << "nothing is pending without the flag";
    witness(1);
    StationTick(*station);
    EXPECT_EQ(GetCharacterAttitude(keeper, asker), -10);
    EXPECT_EQ(GetCharacterFamiliarity(keeper, asker), -5);
    EXPECT_EQ(V(Record(station).pendingFlag), 0);
    // A second tick without a new request. The sender is not planted again, so a further drop in
    // attitude would mean that the station had reacted twice.
    StationTick(*station);
    EXPECT_EQ(GetCharacterAttitude(keeper, asker), -10) << "the flag is cleared after one reaction";
    // An attacker that has gone is forgotten with the flag.
    witness(1);
    // The id is kept because the record goes on naming the attacker after its removal. The station
    // then looks up an object that is not there and must still clear the flag.
    const uint32_t gone = attacker->uniqueId;
    RemoveObject(attacker);
    ASSERT_EQ(GetObjectByUniqueId(gone), nullptr);
    StationTick(*station);
    EXPECT_EQ(V(Record(station).pendingFlag), 0);
}

TEST_F(AIRecords, PilotCommonViewLinesUpWithBothBlocks) {
    GalObj* ship = MakeNpc({.gun = true, .launcher = true});
    WithRecord(ship, [&](AIRecord& r) {
        // The view is a reference into the record's own bytes, not a copy, so the addresses of its
        // members can be measured from the start of the record.
        PilotCommon& p = PilotBlockOf(r);
        EXPECT_EQ(V(p.weaponCount), 2);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(&p.target), reinterpret_cast<uint8_t*>(&r) + 2165);
        // These four bytes are the gap that the next test leaves out of its pattern.
        EXPECT_EQ(reinterpret_cast<uint8_t*>(&p.immobilizeHits), reinterpret_cast<uint8_t*>(&r) + 2244);
    });
}

// Runs the firing, weapon list, targeting and subsystem routines on an AIRecord through the
// PilotCommon view, and then compares the bytes from 2238 on. A routine that wrote a field of the
// player's larger state through this view would land in that range.
TEST_F(AIRecords, SharedPilotRoutinesLeaveTheAIsOwnBytesAlone) {
    NpcSetup setup;
    setup.launcher = true;
    GalObj* ship = MakeNpc(setup);
    GalObj* target = MakeNpc({}, 0, 0, 5000);
    UpdateNeighbours(ship);
    UpdateNeighbours(target);
    // Fill the record's AI-only bytes (where a player keeps its own state) with a pattern.
    uint8_t before[kAIRecordSize];
    WithRecord(ship, [&](AIRecord& r) {
        r.target = target->uniqueId;
        r.targetPoint = -1;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&r);
        // The pattern also runs over the order stack and the pending command, so the record is
        // unfit for an AI tick from here on; nothing below drives one.
        for (int i = 2238; i < kAIRecordSize; ++i) {
            if (i >= 2244 && i < 2248) continue;  // shared with the player's block
            // Neighbouring bytes differ by 7: byte 2238 gets 51 and byte 2239 gets 58. A block of
            // zeros or a value shifted by a byte therefore stands out.
            bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        }
        // Taken after the pattern is in place and inside the same lock, as the reference for the
        // comparison at the end.
        std::memcpy(before, &r, sizeof before);
    });
    SetCurrentObject(ship);
    WithRecord(ship, [&](AIRecord& r) {
        PilotCommon& p = PilotBlockOf(r);
        // Both entries are fired, because a gun and a launcher may take different ways through the
        // routine.
        for (int entry = 0; entry < 2; ++entry) {
            uint32_t munition = 0;
            bool tooLittle = false;
            int shots = 0;
            FireWeaponEntry(ship, p, entry, true, munition, tooLittle, &shots);
        }
        BuildWeaponList(ship, p);
        for (int mode : {kTargetNext, kTargetClosest, kTargetPrevious, kTargetGiven}) SelectTargetByMode(ship, p, mode, target);
        SelectNextSubsystem(p);
        SelectNearestTurret(ship, p);
    });
    SetCurrentObject(nullptr);
    // Without this check the test could pass with nothing fired and so nothing written.
    EXPECT_GT(CountClass(kClassMunition), 0);  // the shots were made
    const AIRecord after = Record(ship);
    const uint8_t* now = reinterpret_cast<const uint8_t*>(&after);
    for (int i = 2238; i < kAIRecordSize; ++i) {
        if (i >= 2244 && i < 2248) continue;
        ASSERT_EQ(now[i], before[i]) << "AI byte " << i << " changed";
    }
}

namespace {

// A lock path of the ship's own records, as the layers reach them during a tick.
struct LockPath {
    const char* name;
    bool pilot;  // the PilotRecord (held by the loan once looked up), else the AIRecord
    std::function<void*(GalObj&)> lock;
    std::function<void(GalObj&, void*)> release;
};

// Two paths lead to the AIRecord and three to the PilotRecord. Each lock is paired with the
// release that belongs to it; mixing them would upset the count of lends.
std::vector<LockPath> OwnRecordPaths() {
    return {
        {"LockAIRecord", false, [](GalObj& s) -> void* { return LockAIRecord(&s); },
         [](GalObj&, void* p) { ReleaseAIRecord(static_cast<AIRecord*>(p)); }},
        {"the command's record word", false,
         [](GalObj& s) -> void* { return LockCommandRecord(MakeAICommand(s, kCmdGoTo, kIssuerNavigate).recordHandle); },
         [](GalObj& s, void* p) { ReleaseCommandRecord(s.uniqueId, static_cast<AIRecord*>(p)); }},
        {"LockShipPilotRecord", true, [](GalObj& s) -> void* { return LockShipPilotRecord(&s); },
         [](GalObj&, void* p) { ReleaseShipPilotRecord(static_cast<PilotRecord*>(p)); }},
        {"the command's pilot word", true,
         [](GalObj& s) -> void* {
             return LockCommandPilotRecord(MakeAICommand(s, kCmdGoTo, kIssuerNavigate).pilotHandle);
         },
         [](GalObj&, void* p) { ReleaseShipPilotRecord(static_cast<PilotRecord*>(p)); }},
        {"a checked pilot handle", true, [](GalObj& s) -> void* { return LockCheckedPilotRecord(PilotRecordHandleOf(&s)); },
         [](GalObj&, void* p) { ReleaseShipPilotRecord(static_cast<PilotRecord*>(p)); }},
    };
}

// The block behind a path, and its request count now.
const void* BlockOf(GalObj& s, bool pilot) {
    // The AIRecord hangs on the ship and the PilotRecord on its character, so the two handles come
    // from different objects.
    const uint16_t h = pilot ? CharacterAt(s.characterIndex)->auxHandle : s.auxHandle;
    // Requested and given back at once, so the count stays as it was. The pointer serves for
    // comparing and for reading counts, and is good while the block exists.
    const void* block = DREXL_RequestHandle(h, kDrexlMustExist);
    DREXL_UnRequest(block);
    return block;
}

}  // namespace

// The tick lends the ship its own records: every nested lock of them, by the ship or by a
// command's record words, is the block itself without a request of its own (the PilotRecord
// is held by one request from its first lock to the loan's end), and every lend is settled: given
// back, or turned into a request when the loan ends or another ship's tick starts inside it.
// Another ship's records are requested as before.
TEST_F(AIRecords, TheTickLendsTheShipsOwnRecordsAndSettlesEveryLend) {
    GalObj* ship = MakeNpc({}, 0, 0, 0);
    GalObj* other = MakeNpc({}, 5000, 0, 0);
    // The tick's caller holds the ship's block.
    auto* own = static_cast<AIRecord*>(DREXL_RequestHandle(ship->auxHandle, kDrexlMustExist));
    for (const LockPath& path : OwnRecordPaths()) {
        SCOPED_TRACE(path.name);
        const void* block = BlockOf(*ship, path.pilot);
        const void* otherBlock = BlockOf(*other, path.pilot);
        // The counts are compared with these starting values, not with fixed numbers, because the
        // ship's AIRecord is already requested by this test while its PilotRecord is not.
        const int held = DREXL_RequestCount(block), otherHeld = DREXL_RequestCount(otherBlock);
        // The loan keeps one request of its own on a PilotRecord, but none on the AIRecord, which
        // the caller holds already.
        const int loanHolds = path.pilot ? 1 : 0;
        const auto lent = [&] { return path.pilot ? AITickLoan::LentPilots() : AITickLoan::LentRecords(); };
        {
            AITickLoan loan(*ship, *own, true);
            void* a = path.lock(*ship);
            // Locked twice to show that lends are counted one by one while requests are not: two
            // lends are out, yet the request count is the same as after one.
            void* b = path.lock(*ship);
            EXPECT_EQ(a, block);
            EXPECT_EQ(b, block);
            EXPECT_EQ(DREXL_RequestCount(block), held + loanHolds) << "a lend makes no request";
            EXPECT_EQ(lent(), 2);
            void* o = path.lock(*other);
            EXPECT_EQ(o, otherBlock);
            EXPECT_EQ(DREXL_RequestCount(otherBlock), otherHeld + 1) << "another ship's record is requested";
            path.release(*other, o);
            path.release(*ship, b);
            path.release(*ship, a);
            EXPECT_EQ(lent(), 0);
            EXPECT_EQ(DREXL_RequestCount(otherBlock), otherHeld);
        }
        EXPECT_EQ(DREXL_RequestCount(block), held) << "the loan's end gives back what it held";
        void* kept = nullptr;
        {
            // The lend is left out on purpose when this scope closes. The block must stay held
            // until the release below, which by then is an ordinary one.
            AITickLoan loan(*ship, *own, true);
            kept = path.lock(*ship);
        }
        EXPECT_EQ(DREXL_RequestCount(block), held + 1) << "a lend out at the loan's end becomes a request";
        path.release(*ship, kept);
        EXPECT_EQ(DREXL_RequestCount(block), held);
        {
            AITickLoan outer(*ship, *own, true);
            void* a = path.lock(*ship);
            {
                auto* otherOwn = static_cast<AIRecord*>(DREXL_RequestHandle(other->auxHandle, kDrexlMustExist));
                AITickLoan inner(*other, *otherOwn, true);
                // For a PilotRecord this is two above the start, one for the outer loan's hold and
                // one for the lend turned into a request. For an AIRecord it is one above.
                EXPECT_EQ(DREXL_RequestCount(block), held + loanHolds + 1)
                    << "an inner tick turns the outer lends into requests";
                path.release(*ship, a);  // given back inside the inner tick: a real release
                path.release(*other, path.lock(*other));
                DREXL_UnRequest(otherOwn);
            }
            // With the inner loan gone, the outer scope must still lock and release the ship's
            // records with the counts coming out even.
            void* b = path.lock(*ship);
            EXPECT_EQ(b, block);
            path.release(*ship, b);
        }
        EXPECT_EQ(DREXL_RequestCount(block), held);
        EXPECT_EQ(DREXL_RequestCount(otherBlock), otherHeld);
        {
            // A record that is not the ship's block is never lent.
            AIRecord copy = *own;
            AITickLoan loan(*ship, copy, false);
            void* a = path.lock(*ship);
            EXPECT_EQ(a, block);
            EXPECT_EQ(lent(), 0);
            EXPECT_EQ(DREXL_RequestCount(block), held + 1);
            path.release(*ship, a);
        }
        {
            // Once the ship is being destroyed, a lend out is a request and locks are requests.
            AITickLoan loan(*ship, *own, true);
            void* before = path.lock(*ship);
            // Stopping settles the loan early. A PilotRecord goes from the loan's hold to one
            // request for the lend, so the count is one above the start for both kinds, and the
            // next lock adds another.
            AITickLoan::Stop(*ship);
            EXPECT_EQ(DREXL_RequestCount(block), held + 1) << "the lend is a request, the loan's hold is given back";
            void* after = path.lock(*ship);
            EXPECT_EQ(after, block);
            EXPECT_EQ(DREXL_RequestCount(block), held + 2);
            path.release(*ship, after);
            path.release(*ship, before);
            EXPECT_EQ(lent(), 0);
        }
        EXPECT_EQ(DREXL_RequestCount(block), held);
    }
    // Gives back the request made at the top, which had to last through every path because each
    // loan refers to that block.
    DREXL_UnRequest(own);
}

// A ship destroyed inside its tick: its own destruction notice locks its record for real, a lend
// held across the destruction is settled while the blocks still exist, and the loan's end
// touches neither the ship nor its freed blocks (a request of a freed handle is a fatal cache
// error). Another ship's records are requested and given back as before.
TEST_F(AIRecords, AShipDestroyedDuringItsTickIsNotTouchedByItsLoan) {
    GalObj* ship = MakeNpc();
    GalObj* other = MakeNpc({}, 5000, 0, 0);
    const void* otherBlock = BlockOf(*other, false);
    const void* otherPilot = BlockOf(*other, true);
    // The other ship's counts are the ones compared after the loan has ended, since the blocks of
    // the destroyed ship can no longer be asked.
    const int otherHeld = DREXL_RequestCount(otherBlock), otherPilotHeld = DREXL_RequestCount(otherPilot);
    // Not given back at the end, unlike in the test before: the block goes with the ship, and a
    // release after that would touch freed memory.
    auto* own = static_cast<AIRecord*>(DREXL_RequestHandle(ship->auxHandle, kDrexlMustExist));
    {
        AITickLoan loan(*ship, *own, true);
        // One lock and release makes the loan take its own hold on the PilotRecord, so the
        // destruction has that hold to settle as well as the open lend below.
        ReleaseShipPilotRecord(LockShipPilotRecord(ship));
        const AICommand c = MakeAICommand(*ship, kCmdGoTo, kIssuerNavigate);
        ReleaseCommandRecord(c.ship, LockCommandRecord(c.recordHandle));
        // Held across the destruction, as a caller up the stack would hold it: never given back,
        // its block is gone.
        ASSERT_EQ(LockAIRecord(ship), own);
        const uint32_t id = ship->uniqueId;
        EXPECT_EQ(AITickLoan::Resolve(id), ship);
        DestroyObject(ship);
        ASSERT_EQ(GetObjectByUniqueId(id), nullptr);
        EXPECT_EQ(AITickLoan::Resolve(id), nullptr) << "a destroyed ship is not found by its loan";
        EXPECT_EQ(AITickLoan::Resolve(other->uniqueId), other);
        // Both counts must be 0 although one AIRecord lend was open when the ship was destroyed.
        EXPECT_EQ(AITickLoan::LentRecords(), 0);
        EXPECT_EQ(AITickLoan::LentPilots(), 0);
        ReleaseAIRecord(LockAIRecord(other));
        ReleaseShipPilotRecord(LockShipPilotRecord(other));
        EXPECT_EQ(LockCommandRecord(MakeAICommand(*other, kCmdGoTo, kIssuerNavigate).recordHandle), otherBlock);
        // The cast just removes the const that BlockOf added; the pointer is the one the line
        // above has locked.
        ReleaseCommandRecord(other->uniqueId, static_cast<AIRecord*>(const_cast<void*>(otherBlock)));
        AITickLoan::Gone(*ship);
    }
    // Read after the scope has closed, so the end of the loan is covered too: a request left open
    // on the other ship, or given back twice, would show here.
    EXPECT_EQ(DREXL_RequestCount(otherBlock), otherHeld);
    EXPECT_EQ(DREXL_RequestCount(otherPilot), otherPilotHeld);
}
