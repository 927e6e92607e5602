#pragma once
// The dispatch of a chosen command to the procedure that carries it out. The procedures are
// entries of a table that their builders fill at start-up; a type whose procedure is not there
// yet is traced and does nothing.
#include <cstdint>

#include "ai/commands.h"
#include "ai/records.h"

using AIProcedure = void (*)(AICommand& command);

// The procedure of a command type (types 0..34), or null to empty the entry.
void RegisterAIProcedure(uint32_t type, AIProcedure procedure);
AIProcedure RegisteredAIProcedure(uint32_t type);
// Empties the table (tests).
void ClearAIProcedures();

namespace AI_ASSESS {

// Cancels a docking approach the command would abandon, then runs the command's procedure;
// CmdJump becomes CmdGoTo in place when the ship cannot jump. A type the dispatch does not
// take is fatal.
void PassCommand(AICommand& command);

}  // namespace AI_ASSESS

// The refusal of a procedure given a command it does not take: the fatal texts and captions of
// the procedures, by error number (338..355, 372..387, 483). Unknown numbers are fatal too.
[[noreturn]] void AIProcedureFatal(int errorNumber);
// The text and caption of an AI fatal error number (null when unknown).
const char* AIFatalText(int errorNumber);
const char* AIFatalCaption(int errorNumber);
