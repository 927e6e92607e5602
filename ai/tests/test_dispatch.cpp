// The command dispatch: each type reaches its registered procedure, the docking-approach cancel,
// the jump decision, unregistered types and the refusals.
#include <gtest/gtest.h>

#include <vector>

#include "ai/tests/support_ai.h"

namespace {

// Returns a copy because the EXPECT macros bind their arguments by const reference, and a
// reference cannot be bound to a field of a packed record.
template <class T>
T V(T v) {
    return v;
}

// Filled by Recorder in the order the calls arrive. It has to be cleared before each pass whose
// calls are counted, or earlier ones add to the count.
std::vector<uint32_t> g_calls;
void Recorder(AICommand& c) { g_calls.push_back(c.type); }

class Dispatch : public AIHarness {
protected:
    // The base set-up runs first, so Recorder is what stays registered for every type from 0 to
    // kLastCommandType. No real procedure then runs, and what a test sees change on a ship or
    // command is the dispatch's own work.
    void SetUp() override {
        AIHarness::SetUp();
        g_calls.clear();
        for (uint32_t t = 0; t <= kLastCommandType; ++t) RegisterAIProcedure(t, Recorder);
    }
};

}  // namespace

TEST_F(Dispatch, EveryDispatchableTypeReachesItsProcedure) {
    GalObj* ship = MakeNpc();
    for (uint32_t t = 1; t <= kLastCommandType; ++t) {
        // Such a type ends in a fatal report instead of a procedure call; the refusals test covers
        // that side.
        if (IsUndispatchableCommand(t)) continue;
        g_calls.clear();
        AICommand c = MakeAICommand(*ship, t, kIssuerAssessCommand);
        AI_ASSESS::PassCommand(c);
        // An assertion that stops the test, since g_calls[0] may not be read when nothing was
        // recorded.
        ASSERT_EQ(g_calls.size(), 1u) << t;
        EXPECT_EQ(g_calls[0], t);  // the ship has a working jump device: CmdJump stays
    }
    // The empty command is dropped quietly: no procedure is called and no fatal report is raised.
    g_calls.clear();
    AICommand none = MakeAICommand(*ship, kCmdNone, kIssuerAssessCommand);
    AI_ASSESS::PassCommand(none);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Dispatch, DockingApproachIsCancelledUnlessTheCommandDocks) {
    GalObj* ship = MakeNpc();
    GalObj* base = MakeStation(0, 0, 900000, 5000);
    // These types keep a docking approach in any of the states tried; the other types lose it
    // while the state is below 5.
    const uint32_t kept[] = {kCmdDock, kCmdBoard, kCmdTug, kCmdUnloadCargo, kCmdDockWithBase, kCmdEscape};
    for (uint32_t t = 1; t <= kLastCommandType; ++t) {
        if (IsUndispatchableCommand(t)) continue;
        // 4 and 5 sit on either side of the limit, 1 and 6 further out.
        for (uint8_t state : {uint8_t(1), uint8_t(4), uint8_t(5), uint8_t(6)}) {
            // Set again for each pass, because a cancel in the previous one leaves 0, -1 and 0 in
            // these three fields.
            ship->dockedAt = base->uniqueId;
            ship->dockingPointKey = 3;
            ship->dockingState = state;
            AICommand c = MakeAICommand(*ship, t, kIssuerAssessCommand);
            AI_ASSESS::PassCommand(c);
            // A go-to in state 4 leaves dockedAt 0, point -1 and state 0, while in state 5 the
            // base's id, point 3 and state 5 survive. A dock command survives even in state 1.
            bool keeps = state >= 5;
            for (uint32_t k : kept) keeps = keeps || k == t;
            EXPECT_EQ(V(ship->dockedAt), keeps ? V(base->uniqueId) : 0u) << t << " state " << int(state);
            EXPECT_EQ(V(ship->dockingPointKey), keeps ? 3 : -1);
            EXPECT_EQ(V(ship->dockingState), keeps ? state : 0);
        }
    }
}

TEST_F(Dispatch, JumpBecomesGoToInTheCallersCommandWhenTheShipCannotJump) {
    struct Case {
        bool device;
        int condition;
        uint8_t jumpStage;
        // The type expected both in the caller's command and at the procedure.
        uint32_t runs;
    };
    // Without a device, condition 100 does not help. With one at stage 0, condition 25 is too low
    // and 26 is enough. A jump already at stage 2 goes on even at 25.
    const Case cases[] = {
        {false, 100, 0, kCmdGoTo}, {true, 25, 0, kCmdGoTo}, {true, 25, 2, kCmdJump},
        {true, 26, 0, kCmdJump},   {true, 100, 1, kCmdJump},
    };
    for (const Case& k : cases) {
        NpcSetup setup;
        setup.jump = k.device;
        setup.jumpCondition = k.condition;
        GalObj* ship = MakeNpc(setup, 100000 * g_calls.size());
        WithRecord(ship, [&](AIRecord& r) { r.jumpStage = k.jumpStage; });
        g_calls.clear();
        AICommand c = MakeAICommand(*ship, kCmdJump, kIssuerAssessCommand);
        // The ship's own id is just a recognisable value here, as Recorder never acts on the
        // target.
        SetCommandObject(c, 1, ship->uniqueId);
        AI_ASSESS::PassCommand(c);
        // PassCommand takes the command by reference and rewrites its type in place, so the caller
        // sees the go-to as well.
        EXPECT_EQ(V(c.type), k.runs);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0], k.runs);
        // The change of type leaves the target in parameter 1 untouched.
        EXPECT_EQ(GetCommandWord(c, 1, 0), V(ship->uniqueId));
    }
}

TEST_F(Dispatch, UnregisteredTypeOnlyTraces) {
    GalObj* ship = MakeNpc();
    // Undoes the registration from SetUp. The pass below must return normally, since a fatal
    // report would end the test.
    ClearAIProcedures();
    traces.clear();
    AICommand c = MakeAICommand(*ship, kCmdAttack, kIssuerAssessCommand);
    AI_ASSESS::PassCommand(c);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0], "no procedure for command 8\n");
}

TEST_F(Dispatch, RefusalsKeepTheirTextsAndCaptions) {
    GalObj* ship = MakeNpc();
    for (uint32_t t : {3u, 4u, 5u, 6u, 7u, 10u, 30u, 35u, 1000u}) {
        AICommand c = MakeAICommand(*ship, t, kIssuerAssessCommand);
        // With state 2, below the limit of 5, a dispatched command that does not dock would clear
        // these fields. Finding 5 still there shows that the type is checked before the approach
        // is cancelled.
        ship->dockedAt = 5;
        ship->dockingState = 2;
        EXPECT_FATAL(AI_ASSESS::PassCommand(c), "Error 387: Invalid command in pipeline");
        EXPECT_EQ(V(ship->dockedAt), 5u);  // refused before anything changed
        EXPECT_TRUE(g_calls.empty());
    }
    struct Row {
        int number;
        const char* text;
        const char* caption;
    };
    // Texts and captions are compared character by character, so uneven forms such as
    // "Immobolize()", "AI_PROC()::Attack" and "data2 type" must match exactly.
    const Row rows[] = {
        {387, "Error 387: Invalid command in pipeline", "AI_ASSESS::PassCommand"},
        {372, "Error 372: Invalid command", "AI_ASSESS::DockWithBase()"},
        {373, "Error 373: Invalid command", "AI_ASSESS::Escape()"},
        {374, "Error 374: Invalid command", "AI_PROC::Attack()"},
        {375, "Error 375: Invalid command", "AI_PROC::ChooseTarget()"},
        {376, "Error 376: Invalid command", "AI_PROC::Capture()"},
        {377, "Error 377: Invalid command", "AI_PROC::Mine()"},
        {378, "Error 378: Invalid command", "AI_PROC::Spy()"},
        {379, "Error 379: Invalid command", "AI_PROC::Defend()"},
        {380, "Error 380: Invalid command", "AI_PROC::Immobolize()"},
        {381, "Error 381: Invalid command", "AI_PROC::MineAsteroid()"},
        {382, "Error 382: Invalid command", "AI_PROC::Tug()"},
        {383, "Error 383: Invalid command", "AI_PROC::Assist()"},
        {384, "Error 384: Invalid command", "AI_PROC::Disable()"},
        {385, "Error 385: Invalid command", "AI_PROC::AttackTurrets()"},
        {386, "Error 386: Invalid command", "AI_ASSESS::Hijack()"},
        {483, "Error 483: Invalid command", "AI_ASSESS::Patrol()"},
        {339, "Error 339: Invalid command", "AI_PROC::GateActivate()"},
        {340, "Error 340: Invalid data type", "AI_PROC::GateActivate()"},
        {341, "Error 341: Targets must be gates", "AI_PROC::GateActivate()"},
        {342, "Error 342: Invalid command", "AI_PROC::CDM()"},
        {343, "Error 343: Invalid data type", "AI_PROC::CDM()"},
        {344, "Error 344: Invalid data2 type", "AI_PROC::CDM()"},
        {345, "Error 345: No target for attack", "AI_PROC()"},
        {338, "Error 338: Bad matrix cell", "AI_PROC::CDMLookup()"},
        {346, "Error 346: Invalid command", "AI_PROC::Attack()"},
        {347, "Error 347: No target", "AI_PROC()::Attack"},
        {348, "Error 348: Invalid command", "AI_PROC::Dock()"},
        {349, "Error 349: Invalid data type", "AI_PROC::Dock()"},
        {350, "Error 350: Invalid command", "AI_PROC::UseGate()"},
        {351, "Error 351: Invalid data type", "AI_PROC::UseGate()"},
        {352, "Error 352: Invalid command", "AI_PROC::Navigate()"},
        {353, "Error 353: Invalid command", "AI_PROC::Salvage()"},
        {354, "Error 354: Invalid command", "AI_PROC::Board()"},
        {355, "Error 355: Invalid data type", "AI_PROC::Board()"},
        {357, "Error 357: Invalid data type", "AI_EXECUTE::GoQueue()"},
        {358, "Error 358: No priorities set", "AI_EXECUTE::GoQueue()"},
        {359, "Error 359: Bad issuer", "AI_EXECUTE::GoQueue()"},
        {360, "Error 360: Invalid command", "AI_EXECUTE::Fire()"},
        {361, "Error 361: Invalid data type", "AI_EXECUTE::Fire()"},
        {362, "Error 362: Firing at no target", "AI_EXECUTE::Fire()"},
        {363, "Error 363: Invalid data type", "AI_EXECUTE::CalcGo()"},
        {364, "Error 364: Invalid command", "AI_EXECUTE::CalcGo()"},
        {365, "Error 365: Invalid command", "AI_EXECUTE::Thrust()"},
        {366, "Error 366: Invalid data type", "AI_EXECUTE::Thrust()"},
        {367, "Error 367: Invalid data type", "AI_EXECUTE::PointQueue()"},
        {368, "Error 368: No priorities set", "AI_EXECUTE::PointQueue()"},
        {369, "Error 369: Bad issuer", "AI_EXECUTE::PointQueue()"},
        {370, "Error 370: Invalid data type", "AI_EXECUTE::Point()"},
        {371, "Error 371: Invalid command", "AI_EXECUTE::Point()"},
    };
    for (const Row& r : rows) {
        // An unknown number yields null, so a missing entry stops here with its number shown.
        ASSERT_NE(AIFatalText(r.number), nullptr) << r.number;
        EXPECT_STREQ(AIFatalText(r.number), r.text);
        EXPECT_STREQ(AIFatalCaption(r.number), r.caption);
        // Without this flag a call that simply returned would pass, because the checks in the
        // catch block would never run.
        bool seen = false;
        try {
            AIProcedureFatal(r.number);
        } catch (const FatalReport& report) {
            seen = true;
            EXPECT_EQ(report.text, r.text);
            EXPECT_EQ(report.caption, r.caption);
        }
        EXPECT_TRUE(seen) << r.number;
    }
    // 356 is the one number from 338 to 387 without a row above, and the lookup answers null for
    // it.
    EXPECT_EQ(AIFatalText(356), nullptr);
}
