#pragma once
// The client's tracking screen as a model: the windows it is built from, the two target lists
// (by ship name and by commander), the shown model and the rows of the shown log. The window
// toolkit draws it once its list boxes exist; until then the model records what the screen
// would show and which messages it sends.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "story/tracking.h"

constexpr uint32_t kTrackingTextGroup = 10106;
constexpr const char* kTrackingBackground = "10588";

// One window the screen builds from the dialog table (text group 10013).
struct TrackingWindowSpec {
    std::string dialog;
    int x = -1, y = -1;      // -1: the dialog's own place
    std::string role;        // what the window holds
};

struct TrackingScreenModel {
    bool open = false;
    std::string background;
    std::vector<TrackingWindowSpec> windows;
    bool pagerWindows = false;
    // The two lists hold the same records in the same rows.
    std::vector<TrackingListEntry> targets;
    int shipSelected = -1;
    int commanderSelected = -1;
    int16_t shownModel = -1;
    std::vector<std::string> logRows;
    bool ended = false;
    // Where the log rows' texts come from (empty: text group 10106); kept when the screen opens.
    std::function<std::string(const char* id)> texts;
};

// Sends a message to the server: the kind and its body.
using TrackingSend = std::function<void(uint8_t kind, const std::vector<uint8_t>& body)>;

// Builds the five windows and the pager, asks the server for the targets (135).
void OpenTrackingScreen(TrackingScreenModel& screen, const TrackingSend& send);
// One step; non-zero once the screen has ended (its back button).
int PollTrackingScreen(TrackingScreenModel& screen);
// Takes the windows down again.
void CloseTrackingScreen(TrackingScreenModel& screen);
// The targets of one message 135, appended after the present rows; false (nothing added) when
// the count is not 0..32 or the lists would pass what they may hold.
bool ReceiveTrackingTargets(TrackingScreenModel& screen, const std::vector<TrackingListEntry>& targets);
// A selection change (notification 13) of the ships list (0) or the commanders list (1) to a
// row: the model is shown, 86 with the 30-byte name is sent and the other list selects the row.
// Other notifications and rows outside the lists do nothing.
void TrackingListCommand(TrackingScreenModel& screen, int list, int notification, int row, const TrackingSend& send);

// Texts of the log rows (group 10106 by default).
using TrackingText = std::function<std::string(const char* id)>;
// The rows of a log: "%s: %s   " of VSShip and the ship, of Commander and the commander, then
// NoTrackInfo or one row per move from JumpLog (time, first place, place), DockLog or UndockLog
// (time, place) with the time as "%H:%M" of time + epoch in local time, each followed by three
// blanks. Only "%s" fields of the texts are filled; any other '%' stays as it is.
std::vector<std::string> FillTrackingLogList(const TrackingLogEntry* entries, int count, const char* shipName,
                                             const char* commander, int32_t epoch, const TrackingText& text = {});
// The text with its "%s" fields filled in order (missing values are empty).
std::string FillTextFields(const std::string& text, const std::vector<std::string>& values);
// Applies a received log (message 86) to the screen: its rows replace the log's.
void ReceiveTrackingLog(TrackingScreenModel& screen, const TrackingLogReply& reply, int32_t epoch,
                        const TrackingText& text = {});
