#pragma once
// Message boxes. Three back ends: a real SDL box, the terminal (prints to stderr, never
// blocks), and a test recorder. The default is the terminal when there is no display, SDL
// otherwise; test programs choose the recorder at start.
#include <string>
#include <vector>

namespace plat {

enum class BoxIcon { None, Warning };
enum class BoxBackend { Sdl, Terminal, Recorder };

struct BoxRequest {
    std::string caption;
    std::string text;
    BoxIcon icon = BoxIcon::None;
    bool taskModal = false;
};

// Show a box and return when it has been dismissed (at once for terminal and recorder).
void ShowMessageBox(const char* caption, const char* text, BoxIcon icon, bool taskModal);

void SetMessageBoxBackend(BoxBackend backend);
BoxBackend GetMessageBoxBackend();

// Boxes shown through the recorder since the last clear. The recorder also prints each box
// to stderr as "[box] <caption>: <text>" so that death tests can match it.
const std::vector<BoxRequest>& RecordedBoxes();
void ClearRecordedBoxes();

}  // namespace plat
