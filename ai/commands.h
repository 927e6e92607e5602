#pragma once
// The number spaces of the AI's commands: data item kinds, command types and the issuers that
// the routines stamp on the commands they build.
#include <cstdint>

enum AIDataKind : int32_t {
    kDataNone = 0,
    kDataVector = 1,      // three int32
    kDataHeading = 2,     // an Orientation (three 16-bit angles)
    kDataObject = 3,      // unique id in the first word (more objects in the next words)
    kDataWeapon = 4,      // byte: weapon-list index
    kDataRange = 5,       // int32
    kDataPriorities = 6,  // priority bytes
    kDataResource = 7,    // int16 resource id
    kDataDistance = 8,    // int32 stand-off distance
    kDataCount = 9,       // int16 limit
};
// Highest valid data kind.
constexpr int32_t kLastDataKind = 9;

enum AICommandType : uint32_t {
    kCmdNone = 0,
    kCmdGoTo = 1,
    kCmdStop = 2,
    kCmdPoint = 3,
    kCmdThrust = 4,
    kCmdFire = 5,
    kCmdSetPriorities = 6,
    kCmdExecute = 7,
    kCmdAttack = 8,
    kCmdDock = 9,
    kCmdUseGate = 10,
    kCmdGoToExact = 11,
    kCmdFormation = 12,
    kCmdSalvage = 13,
    kCmdCapture = 14,
    kCmdBoard = 15,
    kCmdMine = 16,
    kCmdJump = 17,
    kCmdSpy = 18,
    kCmdDefend = 19,
    kCmdImmobilize = 20,
    kCmdMineAsteroid = 21,
    kCmdTug = 22,
    kCmdAssist = 23,
    kCmdDisable = 24,
    kCmdAttackTurrets = 25,
    kCmdHijack = 26,
    kCmdJettisonCargo = 27,
    kCmdBesiege = 28,
    kCmdUnloadCargo = 29,
    kCmdUnused30 = 30,
    kCmdPatrol = 31,
    kCmdDockWithBase = 32,
    kCmdEscape = 33,
    kCmdChooseTarget = 34,
};
constexpr uint32_t kLastCommandType = 34;

// True for the types the dispatch refuses: 3..7 (the execution layer's own), 10 (gate use goes
// straight to its routine), 30 and everything above 34.
constexpr bool IsUndispatchableCommand(uint32_t type) {
    return (type >= 3 && type <= 7) || type == 10 || type == 30 || type > kLastCommandType;
}

enum AIIssuer : int32_t {
    // The execution layer's own stages.
    kIssuerExecuteNone = 4,     // the CmdNone of a stalled offer
    kIssuerExecuteMove = 5,     // movement calculation (and its turning)
    kIssuerExecuteFire = 6,     // fire aiming
    kIssuerEvadeMunitions = 7,
    kIssuerAvoidGates = 8,
    kIssuerAvoidObstacles = 9,
    kIssuerAvoidStep = 10,
    // The procedures.
    kIssuerDock = 11,
    kIssuerAttack = 12,         // unseen fight movement and the combat decision matrix
    kIssuerAttackRun = 13,
    kIssuerUseGate = 14,
    kIssuerNavigate = 16,       // also the approach
    kIssuerTransitGate = 17,
    kIssuerSalvage = 18,
    kIssuerBoard = 19,
    kIssuerJump = 20,
    kIssuerAttackHandOver = 23,
    kIssuerChooseTarget = 24,
    kIssuerEscape = 25,
    kIssuerDockWithBase = 26,
    kIssuerAssessCommand = 27,
    kIssuerCapture = 28,
    kIssuerMine = 29,
    kIssuerSpy = 31,
    kIssuerDefend = 32,
    kIssuerImmobilize = 34,
    kIssuerMineAsteroid = 35,
    kIssuerTug = 36,
    kIssuerAssist = 37,
    kIssuerDisable = 38,
    kIssuerHijack = 39,
    kIssuerAttackTurrets = 40,
    kIssuerPatrol = 41,
    // The standing orders (by order kind) and their steps.
    kIssuerOrderFirst = 42,
    kIssuerOrderDock = 42,            // kind 4 and the docking continuation
    kIssuerOrderFlyTo = 43,           // kinds 1 and 28
    kIssuerOrderStop = 44,            // kinds 5, 24, 26, 29 and the idle ship
    kIssuerOrderDestroy = 45,         // kind 3
    kIssuerSetPriorities = 46,
    kIssuerOrderCapture = 47,         // kind 10
    kIssuerOrderFollow = 48,          // kind 6
    kIssuerOrderBoard = 49,           // kind 11
    kIssuerOrderLayMines = 50,        // kind 12
    kIssuerOrderJump = 51,            // kind 13
    kIssuerOrderSpy = 52,             // kind 14
    kIssuerOrderDefend = 53,          // kind 15
    kIssuerOrderImmobilize = 54,      // kind 16
    kIssuerOrderMineAsteroid = 55,    // kind 17
    kIssuerOrderTow = 56,             // kind 18
    kIssuerOrderAssist = 57,          // kind 19
    kIssuerOrderDisable = 58,         // kind 20
    kIssuerOrderAttackTurrets = 59,   // kind 25
    kIssuerOrderHijack = 60,          // kind 21
    kIssuerOrderBesiege = 61,         // kind 22
    kIssuerOrderUnloadCargo = 62,     // kind 23
    kIssuerFollowThroughGate = 64,
    kIssuerHoldForGuest = 65,
    kIssuerOrderPatrol = 66,          // kind 30
    kIssuerOrderLast = 66,
    // Formation flying.
    kIssuerFormationSearch = 69,
    kIssuerFormation = 70,
};
