// The plot operation catalogue.
#include "story/plot/opcodes.h"

#include <cstring>

namespace {

// The position is the opcode: entry i describes opcode i + 1. Plot records store the number, so
// inserting, removing or moving a row changes what existing plot files do. The row count must stay
// equal to the 151 used in the lookups, since a missing row would leave a null name for strcmp to
// read. Three letters and the terminator fill the operands array exactly. As an example, "ri3" for
// opcode 8 means that p1 is an object reference, p2 any value and p3 an index of section 3.
const PlotOpInfo kOps[151] = {
    {"AddShip", "6--"},  // 1
    {"AddNPC", "7--"},  // 2
    {"SetAttitudeToCareer", "cik"},  // 3
    {"SetAlarm", "1i-"},  // 4
    {"SetCounter", "2--"},  // 5
    {"IncrementCounter", "ii-"},  // 6
    {"AddMoney", "ri-"},  // 7
    {"NearBranch", "ri3"},  // 8
    {"EnableEvent", "ei-"},  // 9
    {"AddNPCWithShip", "8--"},  // 10
    {"SetGoals", "r9-"},  // 11
    {"CallEvent", "e--"},  // 12
    {"EndGame", "i--"},  // 13
    {"SetAttitude", "rir"},  // 14
    {"SpeakCommLines", "ci-"},  // 15
    {"CareerBranch", "cke"},  // 16
    {"SetCharacterTag", "ci-"},  // 17
    {"SetObjectTag", "ri-"},  // 18
    {"NoPropulsionBranch", "re-"},  // 19
    {"GadgetBranch", "rie"},  // 20
    {"SetDeathEvent", "riE"},  // 21
    {"SetVariable", "vi-"},  // 22
    {"VariableBranch", "vie"},  // 23
    {"RemoveShip", "ri-"},  // 24
    {"LoadCargo", "rii"},  // 25
    {"UnloadCargo", "ri-"},  // 26
    {"CargoMissingBranch", "rie"},  // 27
    {"ChangeBaseStock", "oii"},  // 28
    {"RunTradeSchedule", "i--"},  // 29
    {"RandomEvent", "eei"},  // 30
    {"AddShipFuelEnergy", "rii"},  // 31
    {"AddTeamScore", "oi-"},  // 32
    {"RepairArmor", "ri-"},  // 33
    {"FacingBranch", "rre"},  // 34
    {"SpeedBranch", "rie"},  // 35
    {"LaunchBranch", "rie"},  // 36
    {"SetShipHeading", "rii"},  // 37
    {"SetPlayerTarget", "rr-"},  // 38
    {"TargetBranch", "rre"},  // 39
    {"WatchDock", "r-E"},  // 40
    {"EndRound", "---"},  // 41
    {"PlayerLoop", "ei-"},  // 42
    {"SetNavlock", "rr-"},  // 43
    {"ClosePlot", "---"},  // 44
    {"WaypointBranch", "rre"},  // 45
    {"WatchImmobilized", "r-E"},  // 46
    {"WatchTowed", "r-E"},  // 47
    {"Nothing48", "iii"},  // 48
    {"PostNews", "ik-"},  // 49
    {"Nothing50", "iii"},  // 50
    {"Marker", "iii"},  // 51
    {"BroadcastCommLines", "cii"},  // 52
    {"PostStoryMission", "i--"},  // 53
    {"AddKnowledge", "cA-"},  // 54
    {"ToggleQuarantine", "r--"},  // 55
    {"AdvanceTrainee", "c--"},  // 56
    {"DisableShip", "r--"},  // 57
    {"SetVelocityToward", "rri"},  // 58
    {"SpinShip", "r--"},  // 59
    {"CommToggle", "rii"},  // 60
    {"AddMarker", "r--"},  // 61
    {"SetFactionAttitude", "ikk"},  // 62
    {"CallEventRange", "ee-"},  // 63
    {"RequeueAssistance", "o--"},  // 64
    {"EndAssistance", "o--"},  // 65
    {"GiveReputationPoints", "ri-"},  // 66
    {"DamageBranch", "rie"},  // 67
    {"ChangeCareer", "kk-"},  // 68
    {"GiveMedal", "ri-"},  // 69
    {"SendCommLines", "cri"},  // 70
    {"SameSectorBranch", "rre"},  // 71
    {"PCPilotBranch", "r-e"},  // 72
    {"ForeignShipNearBranch", "rie"},  // 73
    {"ExistsBranch", "rie"},  // 74
    {"QueuePlot", "qte"},  // 75
    {"DefendersHoldBranch", "o-e"},  // 76
    {"RepairShip", "ri-"},  // 77
    {"TurretsDestroyed", "r-e"},  // 78
    {"ResetPlotSlots", "---"},  // 79
    {"IgnoreQuarantine", "r--"},  // 80
    {"WatchBoarded", "r-E"},  // 81
    {"SetDerelict", "ri-"},  // 82
    {"SetTurrets", "ri-"},  // 83
    {"OpenWings", "o--"},  // 84
    {"SetTrainingHitEvent", "rrE"},  // 85
    {"SetPortraitFlag", "i--"},  // 86
    {"ShowHiddenBases", "i--"},  // 87
    {"CloseStoryMission", "ri-"},  // 88
    {"WatchShuttleLost", "r-E"},  // 89
    {"SetSlotPlayer", "s--"},  // 90
    {"SetCharacterCareer", "rk-"},  // 91
    {"ReplaceLoadout", "ri-"},  // 92
    {"SetBaseShipFlag", "ri-"},  // 93
    {"DeviceBranch", "rie"},  // 94
    {"EnableEventRange", "eei"},  // 95
    {"ClearObjectSlot", "s--"},  // 96
    {"CollisionOffBranch", "o-e"},  // 97
    {"WatchShuttleImmobilized", "r-E"},  // 98
    {"PlotDone", "---"},  // 99
    {"BindShips", "ooo"},  // 100
    {"SetStoryField", "oii"},  // 101
    {"CareerOutcome", "kii"},  // 102
    {"ShuttleBoardingBranch", "r-e"},  // 103
    {"SavePlot", "---"},  // 104
    {"CheckMissionOutcome", "ike"},  // 105
    {"DeviceCountBranch", "rie"},  // 106
    {"AddGoals", "r9-"},  // 107
    {"PointerSet", "p-e"},  // 108
    {"PointerCall", "p--"},  // 109
    {"PointerMath", "pi-"},  // 110
    {"PointerClear", "p--"},  // 111
    {"SetStoryMark", "---"},  // 112
    {"FarFromBranch", "ri3"},  // 113
    {"SetMutualAttitude", "cik"},  // 114
    {"MarinesCountBranch", "oie"},  // 115
    {"SetCurrentMission", "oi-"},  // 116
    {"AdjustTransportCareer", "ooo"},  // 117
    {"CounterBranch", "iie"},  // 118
    {"RepairTugBranch", "r-e"},  // 119
    {"ImmobilizeShip", "o--"},  // 120
    {"CounterCompare", "iie"},  // 121
    {"WaypointMarkBranch", "iie"},  // 122
    {"SetMaxSpeed", "ri-"},  // 123
    {"StartEnding", "i--"},  // 124
    {"SetCareerRelation", "ki-"},  // 125
    {"PlaceRelative", "rrv"},  // 126
    {"NearDockingPointBranch", "rie"},  // 127
    {"MovingForwardBranch", "r-e"},  // 128
    {"WeaponSelectedBranch", "rie"},  // 129
    {"TargetTrackingBranch", "r-e"},  // 130
    {"AbeamBranch", "rre"},  // 131
    {"DockPointTargetBranch", "rre"},  // 132
    {"SetSelectedWeapon", "ri-"},  // 133
    {"Nothing134", "iii"},  // 134
    {"ShowShipStatus", "r--"},  // 135
    {"DockedAtBranch", "rre"},  // 136
    {"NotDockedAtBranch", "rre"},  // 137
    {"SectorBranch", "rre"},  // 138
    {"BreakTurret", "r--"},  // 139
    {"JettisonCargo", "r--"},  // 140
    {"PilotModeBranch", "r-e"},  // 141
    {"SetPersonalityD", "ri-"},  // 142
    {"RemoveCharacter", "c--"},  // 143
    {"SetDockNote", "roi"},  // 144
    {"SendBoarderCommLines", "cri"},  // 145
    {"ClearPlayerHostility", "s--"},  // 146
    {"StandingDecay", "k--"},  // 147
    {"DesertionCheck", "ki-"},  // 148
    {"QuarantineBranch", "r-e"},  // 149
    {"SlowShip", "ri-"},  // 150
    {"DifficultyBranch", "iie"},  // 151
};

}  // namespace

// Opcodes start at 1 and the array at 0, so opcode 100 reads kOps[99], "BindShips". Opcodes 0 and
// 152 give null, which a caller must test before using the entry.
const PlotOpInfo* PlotOperation(int opcode) { return opcode >= 1 && opcode <= 151 ? &kOps[opcode - 1] : nullptr; }

// Searches the table from the front and turns the index back into an opcode: "AddShip" at index 0
// gives 1. Since no operation has opcode 0, that value can stand for an unknown or null name.
// Names must stay unique, as the first match wins.
int PlotOpcodeByName(const char* name) {
    if (!name) return 0;
    for (int i = 0; i < 151; ++i)
        if (std::strcmp(kOps[i].name, name) == 0) return i + 1;
    return 0;
}

// Letters that name no section give 0, so the result also serves as a yes or no test in
// PlotOperandInRange. Section 0 cannot be named by an operand; it holds the event records that
// PLOT walks.
int PlotOperandSection(char kind) {
    if (kind >= '1' && kind <= '9') return kind - '0';
    // An operand kind is a single character, so section 10 needs a letter after '9'.
    return kind == 'A' ? 10 : 0;
}

// Checks one operand without seeing the file. Event 5000 passes for 'e' even when the plot has 20
// events, so a pass does not prove that the target exists.
bool PlotOperandInRange(char kind, int32_t value) {
    switch (kind) {
    // A value in an unused operand is refused, so a misplaced operand shows up instead of being
    // ignored.
    case '-': return value == 0;
    // Variables count from 0, whereas object slots and pointer slots below count from 1.
    case 'v': return value >= 0 && value <= 31;
    case 's': return value >= 1 && value <= 8;
    case 'p': return value >= 1 && value <= 32;
    case 'e': return value >= 0;
    // Differs from 'e' just by letting -1 through.
    case 'E': return value >= -1;
    // The same range that PLOT::Open accepts for a resource id.
    case 'q': return value >= 1 && value <= 0xFFFF;
    // These are the types PLOT::QueuePlot can place: -1 goes to child slot 0, and the other four
    // have a pair of slots each. A further type has to be added in both places.
    case 't': return value == -1 || value == 1 || value == 2 || value == 7 || value == 8;
    case 'k': return value >= 0 && value <= 8;
    // Object ids are 16 bits wide. Zero is allowed and can mean an operand left empty;
    // PLOT::BindShipIds skips it.
    case 'o': return value >= 0 && value <= 0xFFFF;
    // Section indexes must not be negative, so '3' refuses -1. Kinds 'i', 'r' and 'c' end up here
    // too and accept any value, as does a letter the catalogue does not know.
    default: return PlotOperandSection(kind) ? value >= 0 : true;
    }
}
