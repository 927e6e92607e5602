#pragma once
// The catalogue of the 151 plot operations: the name and the kind of each of the three operands.
// The interpreter's dispatch table and the assembler's checks both read it.
#include <cstdint>

// Operand kinds, as the letters of the catalogue: '-' unused (0), 'i' any value, 'e' an event
// (0 none), 'E' an event or -1, 'r' an object reference, 'c' a character reference, 'v' a
// variable 0..31, 's' an object slot 1..8, 'p' a pointer slot 1..32, '1'..'9' and 'A' an index of
// section 1..10, 'q' a plot resource id, 't' a plot type (-1, 1, 2, 7, 8), 'k' a career 0..8,
// 'o' a raw object id 0..65535.
struct PlotOpInfo {
    const char* name;
    char operands[4];
};

// The entry of an opcode 1..151, or null.
const PlotOpInfo* PlotOperation(int opcode);
// The opcode of a name (case-sensitive), or 0.
int PlotOpcodeByName(const char* name);
// The section an operand kind indexes (1..10), or 0.
int PlotOperandSection(char kind);
// Whether a value is inside the fixed range of an operand kind (sections, events and references
// are checked against the file by the caller).
bool PlotOperandInRange(char kind, int32_t value);
