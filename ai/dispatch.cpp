/*
 * Hands a chosen AI command to the routine registered for its type, and holds the texts shown when
 * an AI routine refuses a command. PassCommand is the way in: it rejects types outside the
 * dispatch, drops a docking approach the command would abandon, turns a jump the ship cannot make
 * into plain flight, then runs the table entry. The table is shared state that starts empty, so
 * routines must be registered before their commands arrive. The fatal functions look up one row by
 * number, so a text and its caption stay paired.
 */
#include "ai/dispatch.h"

#include "ai/execute.h"
#include "foundation/errors.h"

namespace {

// Indexed directly by command type, hence one entry more than the highest type. The empty
// initialiser is constant, so it is in place before any start-up code registers a procedure and
// cannot wipe an entry afterwards.
AIProcedure g_procedures[kLastCommandType + 1] = {};

struct FatalRow {
    int number;
    const char* text;
    const char* caption;
};

// Every refusal of the dispatch, the procedures and the execution layer.
constexpr FatalRow kFatalRows[] = {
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
    // The execution layer.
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

// Linear scan in which the first match wins, so a number must appear once in the table; the rows
// need no sorting.
const FatalRow* FindRow(int number) {
    for (const FatalRow& r : kFatalRows)
        if (r.number == number) return &r;
    return nullptr;
}

// Types whose docking approach survives the command.
bool KeepsDockingApproach(uint32_t type) {
    // A type missing here loses its approach in PassCommand before its procedure runs, so a new
    // command that relies on docking data must be added.
    return type == kCmdDock || type == kCmdBoard || type == kCmdTug || type == kCmdUnloadCargo ||
           type == kCmdDockWithBase || type == kCmdEscape;
}

// The jump device: the first weapon gadget whose template index is 15.
constexpr int32_t kJumpDeviceTemplate = 15;

// The gadget must exist, lie within the copied entries and have a condition above 25. The
// condition stops counting once jumpStage is 2: at condition 25 a ship in stage 1 cannot jump, but
// in stage 2 it still can. A null record counts as not fired.
bool CanJump(const GalObj& ship, const AIRecord* record) {
    const int g = FindGadgetOfKind(kGkWeapon, &ship, -1, kJumpDeviceTemplate);
    if (g < 0) return false;
    GadgetEntry entries[256];
    const int n = CopyGadgetEntries(&ship, entries, 256);
    if (g >= n) return false;
    const bool fired = record && record->jumpStage == 2;
    return !(entries[g].condition <= 25 && !fired);
}

void RunProcedure(AICommand& command) {
    AIProcedure p = command.type <= kLastCommandType ? g_procedures[command.type] : nullptr;
    if (!p) {
        DebugTrace("no procedure for command %d\n", int(command.type));
        return;
    }
    p(command);
}

}  // namespace

const char* AIFatalText(int number) {
    const FatalRow* r = FindRow(number);
    return r ? r->text : nullptr;
}

const char* AIFatalCaption(int number) {
    const FatalRow* r = FindRow(number);
    return r ? r->caption : nullptr;
}

void AIProcedureFatal(int number) {
    const FatalRow* r = FindRow(number);
    // FatalError must not return here: the function is declared noreturn, and the next line reads
    // through r.
    if (!r) FatalError("Error 387: Invalid command in pipeline", "AI_ASSESS::PassCommand");
    FatalError(r->text, r->caption);
}

void RegisterAIProcedure(uint32_t type, AIProcedure procedure) {
    // A type above 34 is ignored without notice. Registering again replaces the entry, and null
    // empties it.
    if (type <= kLastCommandType) g_procedures[type] = procedure;
}

AIProcedure RegisteredAIProcedure(uint32_t type) { return type <= kLastCommandType ? g_procedures[type] : nullptr; }

void ClearAIProcedures() {
    for (AIProcedure& p : g_procedures) p = nullptr;
}

namespace AI_ASSESS {

void PassCommand(AICommand& command) {
    if (IsUndispatchableCommand(command.type)) AIProcedureFatal(387);
    GalObj* ship = AITickLoan::Resolve(command.ship);
    // A new command abandons a docking approach unless it is about docking itself; a docked
    // ship keeps its docking data whatever it is told.
    if (ship && ship->dockingState < 5 && ship->dockedAt != 0 && !KeepsDockingApproach(command.type)) {
        // Runs before the kCmdNone return, so even an empty command cancels an approach. States 0
        // to 4 are cleared, which includes a ship on its way out in state 3.
        ship->dockedAt = 0;
        ship->dockingPointKey = -1;
        ship->dockingState = 0;
    }
    if (command.type == kCmdNone) return;
    if (command.type == kCmdJump) {
        // The record is needed only for the jump test and is released before the procedure runs.
        AIRecord* record = ship ? LockAIRecord(ship) : nullptr;
        const bool jump = ship && CanJump(*ship, record);
        ReleaseAIRecord(record);
        if (!jump) command.type = kCmdGoTo;  // the caller's command, in place: Navigate flies it
    }
    RunProcedure(command);
}

}  // namespace AI_ASSESS
