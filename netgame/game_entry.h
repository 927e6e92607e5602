#pragma once
// The dedicated server's start from a saved game.
#include <string>

// Loads the saved game (only one saved by a console server) and runs the host loop. Returns
// null when the game ran, else the text identifier of the message to show ("ErrorReadFile",
// "LoadNoConsole").
const char* StartConsoleServerFromSave(const char* saveName);
// The words of a console message identifier (text group 674).
std::string ConsoleText(const char* textId);
