#pragma once
// The dedicated server's start from a saved game.
#include <string>

// Loads the saved game (only one saved by a console server) and runs the host loop. Returns
// null when the game ran, else the text identifier of the message to show ("ErrorReadFile",
// "LoadNoConsole").
const char* StartConsoleServerFromSave(const char* saveName);
// The words of a console message identifier (text group 674).
std::string ConsoleText(const char* textId);

// The console's "save FILE": saves the running game as the file (a plain name, ".sav" added)
// in the user folder; true when saved. The saved game's writer is installed from the start;
// tests put their own in its place (null: every save fails).
using ConsoleSaveFunction = bool (*)(const char* fileName);
void SetConsoleSaveFunction(ConsoleSaveFunction save);
// Puts the saved game's writer back.
void ResetConsoleSaveFunction();
bool SaveGameFromConsole(const char* fileName);
// A plain file name for a saved game: not empty, no folder part, no "..".
bool IsPlainSaveName(const char* name);
// The user-folder path of a saved game's plain name (".sav" added unless it ends so); empty for
// a name that is not plain.
std::string SaveGameUserPath(const char* name);
