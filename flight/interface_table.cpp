/*
 * Wraps each screen's own callbacks in the bookkeeping an interface row needs, and drives the rows
 * from server requests, the frame's poll and the end of a frame or game. RequestInterface opens
 * rows through InterfaceInit, PollOpenInterface steps the open one, and the two closing steps go
 * through InterfaceClose. The rows themselves write currentInterface, while interfaceState mostly
 * follows the requests. Base navigation is the special case: the base screen stays open beneath
 * it, and closing it falls back to the base.
 */
#include "flight/interface_table.h"

#include <cstring>
#include <vector>

#include "engine/services.h"
#include "flight/input_queues.h"
#include "flight/universe_draw.h"
#include "foundation/errors.h"
#include "foundation/pump.h"
#include "netgame/client/client_state.h"
#include "netgame/services.h"

namespace {

// The view in which the client frame never polls an interface.
constexpr int32_t kViewNoPoll = 15;

// Slot 10 stays empty, because SetInterfaceScreen and Screen both redirect row 10 to slot 1.
InterfaceRow g_screens[kInterfaceRows];
std::vector<uint8_t> g_navList;
int32_t g_navCount = 0;
// Row operations take no arguments, so the film number waits here between the request and
// FilmOpen.
uint8_t g_pendingFilm = kNoFilm;

ClientState* State() { return Client().state; }

void Mark(int32_t n) {
    if (ClientState* s = State()) s->currentInterface = n;
}

int32_t Requested() { return State() ? State()->interfaceState : 0; }
int32_t Open() { return State() ? State()->currentInterface : 0; }

const InterfaceRow& Screen(int row) { return g_screens[row == kInterfaceBaseNavigation ? kInterfaceNavigation : row]; }

void SceneChange() {
    if (RenderDevice) RenderDevice->sceneChange();
}

// ---- Rows 1 and 10: the navigation screen ----

void NavigationOpen() {
    // The zeroed list of 1024 * 33 = 33792 bytes exists before the screen's open runs, so that
    // callback can already reach it through NavigationObjectList.
    g_navList.assign(static_cast<size_t>(kNavigationListEntries) * kNavigationListEntryBytes, 0);
    g_navCount = 0;
    if (Screen(1).open) Screen(1).open();
    // Relies on interfaceState still holding the earlier request: RequestInterface updates it only
    // after the open. If it is the base, this navigation counts as row 10, otherwise as row 1.
    Mark(Requested() == kInterfaceBase ? kInterfaceBaseNavigation : kInterfaceNavigation);
}

void NavigationClose() {
    g_navList.clear();
    g_navList.shrink_to_fit();
    g_navCount = 0;
    // Leaving row 10 puts both numbers back to the base, which is still open beneath; leaving row
    // 1 clears only currentInterface. The numbers are settled before the screen's close runs, so
    // that callback already sees the new state.
    if (ClientState* s = State()) {
        if (s->currentInterface == kInterfaceBaseNavigation) {
            s->currentInterface = kInterfaceBase;
            s->interfaceState = kInterfaceBase;
        } else {
            s->currentInterface = kInterfaceNone;
        }
    }
    if (Screen(1).close) Screen(1).close();
    RestoreFlightView();
}

int NavigationPoll() { return Screen(1).poll ? Screen(1).poll() : 0; }

// ---- Rows 2..8: a screen the owner opens and closes ----

template <int N>
void ScreenOpen() {
    // Row operations are plain function pointers without arguments, so the row number is fixed as
    // a template parameter, one instance per row.
    if (g_screens[N].open) g_screens[N].open();
    Mark(N);
    if (N == kInterfaceBase) SceneChange();
}

template <int N>
void ScreenClose() {
    if (g_screens[N].close) g_screens[N].close();
    Mark(kInterfaceNone);
    RestoreFlightView();
    if (N == kInterfaceBase) SceneChange();
}

template <int N>
int ScreenPoll() {
    return g_screens[N].poll ? g_screens[N].poll() : 0;
}

// ---- Row 9: the cut-scene film ----

void FilmOpen() {
    const int32_t open = Open();
    // The interface being replaced is closed through its row and not through InterfaceClose, which
    // would switch the video mode back just after InterfaceInit has set it for the film.
    if (open != kInterfaceNone && open != kInterfaceFilm) {
        const InterfaceRow row = InterfaceTableRow(open);
        if (row.close) row.close();
    }
    // Stored before the screen's open so that the callback can read which film to play.
    if (ClientState* s = State()) s->cutsceneFilm = g_pendingFilm;
    if (g_screens[kInterfaceFilm].open) g_screens[kInterfaceFilm].open();
    Mark(kInterfaceFilm);
}

void FilmClose() {
    if (g_screens[kInterfaceFilm].close) g_screens[kInterfaceFilm].close();
    if (ClientState* s = State()) {
        // Unlike ScreenClose, this clears the request as well, so a finished film is not left
        // standing as the requested interface.
        s->interfaceState = kInterfaceNone;
        s->currentInterface = kInterfaceNone;
    }
    RestoreFlightView();
}

// One callback is enough for a row to count as filled. There is no range check here, so callers
// pass a number already known to lie within the table.
bool RowHasScreen(int n) {
    if (n == kInterfaceNavigation || n == kInterfaceBaseNavigation) return true;
    const InterfaceRow& s = g_screens[n];
    return s.open || s.close || s.poll;
}

// Row 0 passes the check; InterfaceTableRow then gives it no operations, so opening, closing or
// polling it runs no callback.
void CheckRow(int n, const char* message, const char* function) {
    if (n < 0 || n >= kInterfaceRows) FatalError(message, function);
}

}  // namespace

void SetInterfaceScreen(int row, const InterfaceRow& screen) {
    if (row <= 0 || row >= kInterfaceRows) return;
    g_screens[row == kInterfaceBaseNavigation ? kInterfaceNavigation : row] = screen;
}

const InterfaceRow& InterfaceScreen(int row) {
    static const InterfaceRow kNone;
    return row > 0 && row < kInterfaceRows ? Screen(row) : kNone;
}

void ResetInterfaceScreens() {
    for (InterfaceRow& r : g_screens) r = InterfaceRow{};
}

InterfaceRow InterfaceTableRow(int n) {
    if (n <= 0 || n >= kInterfaceRows || !RowHasScreen(n)) return {};
    switch (n) {
        case kInterfaceNavigation:
        case kInterfaceBaseNavigation: return {&NavigationOpen, &NavigationClose, &NavigationPoll};
        case 2: return {&ScreenOpen<2>, &ScreenClose<2>, &ScreenPoll<2>};
        case 3: return {&ScreenOpen<3>, &ScreenClose<3>, &ScreenPoll<3>};
        case 4: return {&ScreenOpen<4>, &ScreenClose<4>, &ScreenPoll<4>};
        case 5: return {&ScreenOpen<5>, &ScreenClose<5>, &ScreenPoll<5>};
        case 6: return {&ScreenOpen<6>, &ScreenClose<6>, &ScreenPoll<6>};
        case 7: return {&ScreenOpen<7>, &ScreenClose<7>, &ScreenPoll<7>};
        case 8: return {&ScreenOpen<8>, &ScreenClose<8>, &ScreenPoll<8>};
        case kInterfaceFilm: return {&FilmOpen, &FilmClose, &ScreenPoll<9>};
        default: return {};
    }
}

void InterfaceInit(int n) {
    // Drops keys and characters typed before the screen opened, so that it does not take them as
    // its own input.
    InputQueues::Clear();
    CheckRow(n, "Error 271: Undefined interface", "InterfaceInit()");
    if (RenderDevice) RenderDevice->setVideoMode(0);
    const InterfaceRow row = InterfaceTableRow(n);
    if (row.open) row.open();
}

void InterfaceClose(int n) {
    CheckRow(n, "Error 272: Undefined interface", "InterfaceClose()");
    // The mode is switched before the row's close, whose last steps restore the flight view.
    if (n != kInterfaceBaseNavigation && RenderDevice) RenderDevice->setVideoMode(1);
    const InterfaceRow row = InterfaceTableRow(n);
    if (row.close) row.close();
}

int InterfacePoll(int n) {
    CheckRow(n, "Error 273: Undefined interface", "InterfacePoll()");
    const InterfaceRow row = InterfaceTableRow(n);
    return row.poll ? row.poll() : 0;
}

void SetInterfaceScreenEnded() { Client().interfaceCloseAsked = 1; }

void RestoreFlightView() {
    if (ClientState* s = State()) SetClientViewMode(s->viewMode);
}

void RequestInterface(uint8_t kind, uint8_t flag) {
    ClientState* s = State();
    if (!s) return;
    switch (kind) {
        case 25:
            if (s->currentInterface != kInterfaceNavigation && s->currentInterface != kInterfaceBaseNavigation)
                InterfaceInit(kInterfaceNavigation);
            // Must follow InterfaceInit, since NavigationOpen tells row 1 from row 10 by the old
            // value. With the base requested, the open marks 10 and this line then turns the
            // request from 6 into 10.
            s->interfaceState = s->interfaceState == kInterfaceBase ? kInterfaceBaseNavigation : kInterfaceNavigation;
            return;
        case 41: case 42: case 43: case 44: case 45: {
            // Maps kinds 41 to 45 onto rows 2 to 6, so 45 is the base.
            const int n = kind - 39;
            if (!RowHasScreen(n)) return;  // the screen is not part of this program yet
            if (s->currentInterface != n) {
                if (kind == 45 && s->currentInterface != kInterfaceNone) InterfaceClose(s->currentInterface);
                // Tested again because closing row 10 leaves currentInterface at 6. The base is
                // then already open beneath, and a second open is skipped.
                if (s->currentInterface != n) InterfaceInit(n);
            }
            s->interfaceState = n;
            return;
        }
        case 108:
            if (flag == 0 || !RowHasScreen(kInterfaceScoreboard) || s->currentInterface == kInterfaceScoreboard) return;
            if (s->currentInterface != kInterfaceNone) InterfaceClose(s->currentInterface);
            s->currentInterface = kInterfaceScoreboard;
            s->interfaceState = kInterfaceScoreboard;
            InterfaceInit(kInterfaceScoreboard);
            return;
        case 120:
            if (!RowHasScreen(kInterfaceStatistics)) return;
            if (s->currentInterface != kInterfaceStatistics) InterfaceInit(kInterfaceStatistics);
            s->interfaceState = kInterfaceStatistics;
            return;
        case 134:
            if (flag == kNoFilm || !RowHasScreen(kInterfaceFilm)) return;
            // Has to be set before InterfaceInit, because FilmOpen copies it into the client
            // state.
            g_pendingFilm = flag;
            if (s->currentInterface != kInterfaceFilm) InterfaceInit(kInterfaceFilm);
            s->interfaceState = kInterfaceFilm;
            return;
        default: return;
    }
}

int PollOpenInterface() {
    ClientGlobals& c = Client();
    ClientState* s = c.state;
    if (!s || s->currentInterface == kInterfaceNone) return 0;
    // Without focus or in the undrawn view the screen stays open but its step does not run.
    if (!ProgramWindowState().hasFocus || s->viewMode == kViewNoPoll) return 0;
    const int result = InterfacePoll(s->currentInterface);
    // Message 28 goes out with the next control record, unflushed: the server reads a client's
    // messages up to its control record each frame, so a message flushed alone after this
    // frame's record would be read in a frame that sends no picture, and the in-process client
    // would wait for one in vain.
    if (result == 1) c.link.SendByte(kCmInterfaceClosed);
    return result;
}

void CloseInterfaceAtFrameEnd() {
    ClientState* s = State();
    if (!s || s->currentInterface == kInterfaceNone) return;
    // With 6 requested while 10 is open, the close takes only the navigation away and both numbers
    // end at 6.
    if (s->interfaceState == kInterfaceNone ||
        (s->interfaceState == kInterfaceBase && s->currentInterface == kInterfaceBaseNavigation))
        InterfaceClose(s->currentInterface);
}

void CloseInterfaceAtGameEnd() {
    ClientState* s = State();
    if (!s) return;
    if (s->currentInterface == kInterfaceBaseNavigation) {
        // The base's own callback is called directly because closing row 10 does not close the
        // base beneath it. NavigationClose then names the base as open again, so the number is
        // cleared afterwards.
        if (g_screens[kInterfaceBase].close) g_screens[kInterfaceBase].close();
        InterfaceClose(kInterfaceBaseNavigation);
        s->currentInterface = kInterfaceNone;
    } else if (s->currentInterface != kInterfaceNone) {
        InterfaceClose(s->currentInterface);
    }
    s->interfaceState = kInterfaceNone;
    s->currentInterface = kInterfaceNone;
}

uint8_t* NavigationObjectList() { return g_navList.empty() ? nullptr : g_navList.data(); }
int32_t& NavigationObjectCount() { return g_navCount; }
uint8_t PendingCutsceneFilm() { return g_pendingFilm; }

int ClientOpenInterfaceMessage(COMM_HANDLE&, uint8_t kind) {
    // The flag keeps its default of 1, as these messages carry none.
    RequestInterface(kind);
    return 0;
}
