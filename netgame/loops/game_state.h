#pragma once
// The globals of a running game that the loops keep: the pacing and the simulation steps, the
// pass counter, the cut-scene and quit flags, why the last game ended, and what kind of game
// runs.
#include <cstdint>

// Step measured by the pacing at the end of a pass (elapsed ticks / 4, at most 6; 1 while
// CutsceneStepFlag is set).
extern int32_t PacedStep;
// The step of the current pass (server tick counter and countdowns), and the one before it
// (motion and rotation).
extern int32_t SimStep;
extern int32_t SimStepBefore;
// Running sums of SimStep and SimStepBefore.
extern int32_t SimStepTotal;
extern int32_t SimStepBeforeTotal;
// Tick at which the current frame began.
extern int32_t FrameStart;
// Loop passes since the server was set up.
extern int32_t PassCount;
// Set by the server's cut-scene handlers: the step is 1 and the loop does not wait.
extern uint8_t CutsceneStepFlag;
// Set to end the game (in-game menu, plots, console, statistics window).
extern uint8_t QuitGameFlag;
// Set when a host could not listen on its game port: the program ends with a nonzero status.
extern uint8_t HostListenFailed;
// Why the last game ended for this client (0 none); the front end shows it and resets it.
extern int32_t GameEndReason;
// How the last single-player game ended for its end-of-game screen (0 none, 1 training over,
// 2 gauntlet lost, 3 and 4 gauntlet won, 5 the bare picture, 6 the victory slides), and whether
// that screen is to be shown; a plot sets both with the end request, the front end shows the
// screen and clears the code.
extern uint8_t GameResultCode;
extern uint8_t GameEndScreenFlag;
// The number of teams of the game being started (0 for every single-player game); read by the
// server's set-up.
extern uint8_t GameTeamCount;
// 1 for a host or a joined game, 0 for single player.
extern uint8_t NetworkedGameFlag;
// 1 when this process runs the server.
extern uint8_t LocalServerFlag;

// GameEndReason codes.
enum GameEndReasonCode : int32_t {
    kEndNone = 0, kEndBadPassword = 1, kEndBadVersion = 2, kEndBadShip = 3, kEndKicked = 4,
    kEndBadName = 5, kEndBusy = 6, kEndCareerLimits = 7, kEndOverShipValue = 8, kEndServerFull = 9,
};
// The text identifier (group 10106) the front end shows for a reason, or null for none.
const char* GameEndReasonText(int32_t reason);

// Largest step a frame hands to the simulation, and the ticks of the shortest frame.
constexpr int32_t kMaxFrameStep = 6;
constexpr int32_t kFrameTicks = 4;

// The step of a frame that lasted this many ticks: ticks / 4, at least 1, at most 6.
int32_t StepForFrameTicks(int32_t ticks);
// Steps and totals as a new server starts them: every step 1, totals and passes 0, the frame
// starting now.
void ResetGameSteps();
// The step bookkeeping of every pass of the single-player and host loops, before the wait:
// the previous steps move along and SimStep takes the step measured in the pass before. The
// simulation context reads the new steps.
void AdvanceSimSteps();
// The wait at the end of a pass: sleeps until at least 4 ticks have passed since FrameStart
// (no wait while CutsceneStepFlag is set), then measures PacedStep and starts the next frame.
// Returns PacedStep.
int32_t PaceFrame();
