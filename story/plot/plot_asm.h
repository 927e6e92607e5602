#pragma once
// The text form of plot files, assembled into the binary form and printed back from it.
//
//   # a comment, to the end of the line
//   events 16                       the event count (at least the highest event defined)
//   alarm NAME [at N] key=17 elapsed=0 duration=1440 event=@timeout
//   counter NAME [at N] key=K count=C target=T event=EV
//   position NAME [at N] reference=REF distance=D event=EV
//   placement NAME [at N] pilot=REF id=N name="Text" reference=REF offset=X,Y,Z type=N pool=N
//   npc NAME [at N] character=N ship=REF name="Text" definition=N
//   shiptype | npcdef | npcship | goals | knowledge NAME [at N] bytes=HEX
//   event N [NAME]
//     SetVariable 0, 5               one operation per line by its catalogue name
//     op 42, 1, 2, 3                 an opcode with raw operands (no checks but the opcode's range)
//
// Every section record also takes bytes=HEX (the whole record), which its named fields then
// overwrite. Records get the indices of their order in the text, unless pinned with "at N".
// Operands: numbers; events as @NAME; section records by name; object references as slot1..slot8,
// obj:N (object id N), tag:N (plot tag N), player; character references as slot1..slot8 or char:N.
// Records are sorted into event order and the counts and offsets are computed; every operand is
// checked against its kind's range, with the file and line in each error.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Assembles the text; false with "file:line: message" on the first error.
bool AssemblePlot(const std::string& text, const std::string& fileName, std::vector<uint8_t>& out, std::string* error);
// Prints a plot file in the text form (assembling it again gives the same bytes for a file the
// assembler made); false when the file fails validation.
bool DisassemblePlot(const uint8_t* data, size_t size, std::string& out, std::string* error);
