#pragma once
// File searches in the user folder, where the player's files live: wildcards * and ? matched
// without regard to case, names in order of name (without regard to case), and each file's
// last-write time as the standard 24-character date text with its line end.
#include <cstddef>

// The first file matching the pattern: 0 with its name (and, when timeText is given, its time
// text; 26 bytes are enough), -1 when none matches. Starts the search FileSearchNext continues.
int FileSearchFirst(const char* pattern, char* name, size_t nameSize, char* timeText, size_t timeSize);
// The next file of that search: 1 with its name, 0 when none is left (or no search was made).
int FileSearchNext(char* name, size_t nameSize, char* timeText, size_t timeSize);
