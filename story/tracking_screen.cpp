/*
 * Turns the server's answers into what the tracking screen shows, and the player's selections into
 * messages. Opening resets the model and asks for the targets; their messages append rows,
 * selecting a row asks for that target's log, and the reply becomes text rows that replace the old
 * ones. Both lists share one vector, so a row number means the same target in either. Messages
 * leave through the caller's send function, which may be empty.
 */
#include "story/tracking_screen.h"

#include <cstring>
#include <ctime>
#include <utility>

#include "foundation/langtext.h"

namespace {

// The lists hold at most this many targets (a universe's worth of bases and ships).
constexpr size_t kMaxTrackingRows = 4096;

// A missing text becomes an empty string, since a std::string must not be built from null.
std::string DefaultText(const char* id) {
    const char* t = GetLanguageText(kTrackingTextGroup, id);
    return t ? t : "";
}

// Adds in time_t, then formats in the machine's local zone; a time that can't be converted gives
// an empty clock.
std::string ClockOf(int32_t time, int32_t epoch) {
    const std::time_t at = static_cast<std::time_t>(time) + epoch;
    std::tm local{};
    char clock[31] = "";
    if (localtime_r(&at, &local)) std::strftime(clock, sizeof clock, "%H:%M", &local);
    return clock;
}

// Stops at the first zero byte or at the end of the field, so a completely filled field is read
// without overrunning it.
std::string Field(const char* text, size_t size) {
    size_t n = 0;
    while (n < size && text[n]) ++n;
    return std::string(text, n);
}

}  // namespace

void OpenTrackingScreen(TrackingScreenModel& screen, const TrackingSend& send) {
    // The text source is set aside because the next line resets the whole model.
    auto texts = std::move(screen.texts);
    screen = TrackingScreenModel{};
    screen.texts = std::move(texts);
    screen.open = true;
    // Sent after the reset, so targets that arrive in answer are not wiped.
    if (send) send(135, {});
    screen.background = kTrackingBackground;
    screen.windows = {
        {"IDD_TRAK_SHIPS", -1, -1, "targets by name"},
        {"IDD_TRAK_CHAR", -1, -1, "targets by commander"},
        {"IDD_BACKWIN", 289, 453, "IDC_BACK style 44, no text"},
        {"IDD_TRAK_DISP", -1, -1, "ship picture page"},
        {"IDD_TRAK_LOGS", -1, -1, "type-out text list"},
    };
    screen.pagerWindows = true;
}

// A screen that was closed or never opened also counts as ended.
int PollTrackingScreen(TrackingScreenModel& screen) { return screen.ended || !screen.open ? 1 : 0; }

// Targets, selection and log rows survive closing; the next opening clears them.
void CloseTrackingScreen(TrackingScreenModel& screen) {
    screen.windows.clear();
    screen.pagerWindows = false;
    screen.open = false;
}

bool ReceiveTrackingTargets(TrackingScreenModel& screen, const std::vector<TrackingListEntry>& targets) {
    if (targets.size() > static_cast<size_t>(kTrackingTargetsPerMessage)) return false;
    // A message is taken whole or not at all, so the rows never pass 4096.
    if (screen.targets.size() + targets.size() > kMaxTrackingRows) return false;
    screen.targets.insert(screen.targets.end(), targets.begin(), targets.end());
    return true;
}

void TrackingListCommand(TrackingScreenModel& screen, int list, int notification, int row, const TrackingSend& send) {
    constexpr int kSelectionChanged = 13;
    if (notification != kSelectionChanged || (list != 0 && list != 1)) return;
    // The sign is checked before the cast, which would turn a negative row into a huge index.
    if (row < 0 || static_cast<size_t>(row) >= screen.targets.size()) return;
    const TrackingListEntry& t = screen.targets[row];
    screen.shownModel = t.modelId;
    if (send) {
        std::vector<uint8_t> body(t.name, t.name + kTrackingNameLength);
        send(86, body);
    }
    // Message 52 to the other list: it selects the same record.
    if (list == 0) screen.shipSelected = screen.commanderSelected = row;
    else screen.commanderSelected = screen.shipSelected = row;
}

// Copies the text in one pass. Inserted values are not scanned again, so a name that itself
// contains "%s" stays as it is.
std::string FillTextFields(const std::string& text, const std::vector<std::string>& values) {
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's') {
            if (next < values.size()) out += values[next];
            // Counts past the last value too, so further fields stay empty.
            ++next;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> FillTrackingLogList(const TrackingLogEntry* entries, int count, const char* shipName,
                                             const char* commander, int32_t epoch, const TrackingText& textOf) {
    const TrackingText text = textOf ? textOf : TrackingText(&DefaultText);
    std::vector<std::string> rows;
    rows.push_back(text("VSShip") + ": " + (shipName ? shipName : "") + "   ");
    rows.push_back(text("Commander") + ": " + (commander ? commander : "") + "   ");
    if (count <= 0 || !entries) {
        rows.push_back(text("NoTrackInfo") + "   ");
        return rows;
    }
    // The count comes from the message, while the reply's array has only ten entries.
    if (count > kTrackingRingSize) count = kTrackingRingSize;
    for (int i = 0; i < count; ++i) {
        const TrackingLogEntry& e = entries[i];
        const std::string clock = ClockOf(e.time, epoch);
        const std::string first = Field(e.place, sizeof e.place);
        const std::string place = Field(e.secondPlace, sizeof e.secondPlace);
        std::string row;
        switch (e.kind) {
            case kTrackJump: row = FillTextFields(text("JumpLog"), {clock, first, place}); break;
            case kTrackDock: row = FillTextFields(text("DockLog"), {clock, place}); break;
            // Kinds other than 0 and 1 are shown as undocking.
            default: row = FillTextFields(text("UndockLog"), {clock, place}); break;
        }
        rows.push_back(row + "   ");
    }
    return rows;
}

void ReceiveTrackingLog(TrackingScreenModel& screen, const TrackingLogReply& reply, int32_t epoch,
                        const TrackingText& text) {
    // The given texts come first, then the screen's own, and if both are empty FillTrackingLogList
    // falls back to the language texts.
    screen.logRows =
        FillTrackingLogList(reply.entries, reply.count, reply.shipName, reply.secondName, epoch, text ? text : screen.texts);
}
