#pragma once
// The in-flight interfaces: while a game runs the client shows the flight view or one
// full-screen interface opened over it (navigation, engineering, comm, personal information,
// the in-game menu, the base screen, the scoreboard, the server statistics, a cut-scene film).
// The server decides which one: a message asks for an interface, the client opens its row of
// the table, polls it once a frame and closes it when the server stops asking or the game ends.
//
// ClientState holds two numbers: interfaceState, what the server last asked for, and
// currentInterface, what the table shows now (0: none, the flight view).
#include <cstdint>

constexpr int kInterfaceRows = 11;
enum InterfaceNumber : int32_t {
    kInterfaceNone = 0, kInterfaceNavigation = 1, kInterfaceEngineering = 2, kInterfaceComm = 3,
    kInterfacePersonal = 4, kInterfaceMenu = 5, kInterfaceBase = 6, kInterfaceScoreboard = 7,
    kInterfaceStatistics = 8, kInterfaceFilm = 9, kInterfaceBaseNavigation = 10,
};
// One-byte client message: the player closed the interface.
constexpr uint8_t kCmInterfaceClosed = 28;
// The navigation object list a navigation row allocates when it opens.
constexpr int kNavigationListEntries = 1024;
constexpr int kNavigationListEntryBytes = 33;

// A row's operations; a missing one is skipped. poll answers non-zero when the screen ended.
struct InterfaceRow {
    void (*open)() = nullptr;
    void (*close)() = nullptr;
    int (*poll)() = nullptr;
};

// What a screen's owner fills in for its row: opening and closing the screen itself and its
// per-frame step. The table adds what every row does around them (the open-interface number,
// the video mode, the flight view restored after a close, the base's scene change, the
// navigation list). Rows 1 and 10 share one screen; a row 2..9 whose screen is not filled has
// no operations at all, and a request for it is ignored. Rows 1 and 10 always open (their
// list and number are the table's own).
//   1/10 navigation: open the screen; close it (after the list is freed and the number set).
//   5 in-game menu, 2, 3, 4, 7, 8: open, close, step (the step sets the screen-ended flag).
//   6 base: BaseInit, BaseClose, the base step.
//   9 film: arm the cut-scene player, (close: nothing), the player's step.
void SetInterfaceScreen(int row, const InterfaceRow& screen);
const InterfaceRow& InterfaceScreen(int row);
// Empties every filled screen (tests).
void ResetInterfaceScreens();

// The table's row n (0..10): the operations InterfaceInit, InterfaceClose and InterfacePoll run.
InterfaceRow InterfaceTableRow(int n);

// Empties both input queues, switches the render device to the interface video mode and runs
// row n's open. An n outside 0..10 ends the program ("Error 271: Undefined interface").
void InterfaceInit(int n);
// The game video mode (unless n is 10, which returns to the base screen under it), then row n's
// close. Error 272 outside 0..10.
void InterfaceClose(int n);
// Row n's poll result, 0 without one. Error 273 outside 0..10.
int InterfacePoll(int n);

// A screen asks for its interface to fall back (the client frame clears the request next frame).
void SetInterfaceScreenEnded();
// The step every close ends with: the flight view's view change for the current view.
void RestoreFlightView();

// The server's request: the message kind (25 navigation frame, 41..45 engineering, comm,
// personal information, in-game menu, base; 108 scores; 120 statistics; 134 cut-scene film)
// and its flag byte (108's flag, 134's film). Opens the row unless it is open and records the
// requested interface.
void RequestInterface(uint8_t kind, uint8_t flag = 1);

// The client frame's step that polls the open interface (while the window has the focus and the
// view is not 15); a result of 1 sends message 28. Returns the poll result (0 without one).
int PollOpenInterface();
// The end of the client frame: closes the open interface when nothing is requested, or when 6
// is requested while 10 is open.
void CloseInterfaceAtFrameEnd();
// The end of a game: closes the open interface (the base screen under 10 first) and clears both
// numbers.
void CloseInterfaceAtGameEnd();

// The navigation object list while a navigation row is open (null otherwise) and its count.
uint8_t* NavigationObjectList();
int32_t& NavigationObjectCount();

// The cut-scene film the film row plays, as message 134 gave it (255 none).
uint8_t PendingCutsceneFilm();

// Client handler of messages 42, 43, 44 and 120: no fields beyond the kind byte.
struct COMM_HANDLE;
int ClientOpenInterfaceMessage(COMM_HANDLE& link, uint8_t kind);
