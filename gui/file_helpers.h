#pragma once
// Message and file helpers the screens share: an OK box of prompt texts, the read and write
// error boxes, default extensions, the user folder's files matching a pattern, and the check
// that a name the player typed is a plain file name of the user folder.
#include <cstddef>
#include <string>
#include <vector>

class Window;
class ListSelectWindow;

// The prompt group of the message texts.
constexpr unsigned kPromptTextGroup = 674;
// File names longer than this are left out of file lists (list items hold 100 bytes).
constexpr size_t kListedNameMax = 99;

// An OK box (kind 10, tag 0) on the window with the texts of two prompt identifiers.
void ShowTextMessageBox(Window* window, const char* textId, const char* captionId);
// "ErrorReadFile" / "ErrorWriteFile" captioned "Error".
void ShowReadErrorBox(Window* window);
void ShowWriteErrorBox(Window* window);
// Copies the name into out (outSize bytes) and appends the extension when the name has no dot;
// non-zero when it had one.
int AddDefaultExtension(char* out, size_t outSize, const char* name, const char* extension);
// The names of the user folder's files that match the pattern, in order of name, at most
// `capacity` of them; names longer than 99 characters are left out.
std::vector<std::string> ListMatchingFiles(const char* pattern, size_t capacity = 4096);
// Gives the window one item per matching file, holding its name (no items when none match).
void FillListWithFiles(ListSelectWindow* window, const char* pattern);
// Whether a typed name may be written in the user folder: not empty, no folder part, not "."
// or "..", and not one of the program's own files (quorvane.cfg, quorvane.ctl, custom.shp,
// any *.dx).
bool IsPlainUserFileName(const char* name);
// The path of a plain user file name (empty when the name is not plain).
std::string UserFilePath(const char* name);
