#pragma once
// The server message log: the five newest lines of client events (entering, leaving, refused,
// timed out) and chat, which the dedicated server's console prints and its statistics window
// lists. Also the console's language texts (groups 20 and 674).
#include <cstdint>
#include <string>

constexpr int kServerLogLines = 5;
constexpr int kServerLogLineBytes = 80;
constexpr uint32_t kConsoleTextGroup = 20;
constexpr uint32_t kLogTextGroup = 674;

// The words of a text identifier of a group, or the identifier itself when the language
// archive or the identifier is missing.
std::string GroupText(uint32_t group, const char* textId);

// Logs the text of an identifier of group 674 with its one "%s" replaced by text (or left
// alone without one). The older lines move down one place; a message whose text and argument
// together pass 80 characters is not logged (its line stays empty).
void LogServerMessage(const char* textId, const char* text);
// Logs a text unchanged (its first 79 characters).
void LogServerText(const char* text);
// Clears the five lines and sets the new-message flag.
void ClearServerMessageLog();

// Line i (0 = newest), empty beyond the log.
const char* ServerLogLine(int i);
// Whether lines were logged since the flag was last cleared; clearing it.
bool ServerLogHasNews();
void ClearServerLogNews();
// The lines logged since the last call, oldest first (at most five), for a reader that shows
// every line as it arrives; the count and the new-message flag are cleared.
int TakeNewServerLogLines(std::string out[kServerLogLines]);
