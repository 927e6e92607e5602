// The scoreboard screen over the GUI toolkit: its own window manager with its own pointer, the
// backdrop 10051, the score table (IDD_SCOREBOARD), the back button (IDD_BACKWIN) and the pulsing
// emblem (IDD_SINGLE_PIC).
#include "frontend/scoreboard.h"

#include <cstdio>
#include <cstring>

#include "flight/services.h"
#include "frontend/services.h"
#include "gui/services.h"
#include "netgame/scores.h"

namespace {

// Runs the score table, the back button and the emblem as three windows under one private window
// manager. OpenScoreboard builds them, PollScoreboard steps the manager until it reports the end,
// and CloseScoreboard frees them. The table keeps its page and count-up in a ScoreboardModel,
// which is handed the client's score list on each use and stores no copy of it. A non-null
// g_manager means the screen is open.
constexpr int32_t kSlideFromX = 143, kSlideFromY = -320;
constexpr int32_t kBoardHomeY = 80;
constexpr int32_t kBackX = 528, kBackY = 425;
constexpr uint8_t kHotkeyFinal = 1;  // Escape
constexpr uint8_t kPlainColour[3] = {210, 220, 235};

const std::vector<ScoreEntry>& Entries() { return ClientScores().entries; }

void SendText(Window* w, const char* id, const std::string& text) {
    w->SendMessage(id, GUIM_SETTEXT, const_cast<char*>(text.c_str()), nullptr);
}

void SetDisabled(Window* w, const char* id, bool disabled) {
    uint8_t v = disabled ? 1 : 0;
    w->SendMessage(id, GUIM_SETDISABLED, &v, nullptr);
}

class ScoreboardWindow : public Window {
public:
    ScoreboardWindow() { SeekWindowEntry(kWindowDefinitions, "IDD_SCOREBOARD", false); }

    void OnOpen() override {
        Window::OnOpen();
        model.Open();
        Fill();
        SlideIn(kSlideFromX, kSlideFromY, true);
    }

    void Update() override {
        Window::Update();
        // A list or change that arrives while the board is open shows at once.
        const bool changed = ClientScores().version != shownVersion;
        // Frame stands first in the condition so that it still runs on a frame where the list has
        // changed; the other way round, the count-up would lose that frame.
        if (model.Frame(Entries(), !sliding && y == kBoardHomeY) || changed) Fill();
    }

    void OnCommand(const char* controlId, int code) override {
        if (code == GUIN_CLICKED && std::strcmp(controlId, "N18IDC_PREV") == 0) {
            model.PrevPage();
            Fill();
        } else if (code == GUIN_CLICKED && std::strcmp(controlId, "N18IDC_NEXT") == 0) {
            model.NextPage(Entries());
            Fill();
        }
        Window::OnCommand(controlId, code);
    }

    void ShowFinal() {
        model.ShowFinal();
        Fill();
    }

    void Fill() {
        // Noting the version here keeps Update from filling the table again for the same change.
        shownVersion = ClientScores().version;
        // Rows past the end of the list come back empty and are sent as well, which wipes names
        // left over from a fuller page.
        for (int j = 0; j < ScoreboardModel::kRowsPerPage; ++j) {
            const ScoreboardModel::Row row = model.RowAt(Entries(), j);
            char nameId[16], scoreId[16];
            std::snprintf(nameId, sizeof nameId, "IDC_NAME%d", j);
            std::snprintf(scoreId, sizeof scoreId, "IDC_SCORE%d", j);
            const uint8_t* colour = row.coloured ? row.colour : kPlainColour;
            SendMessage(nameId, GUIM_SETFONTCOLOR, nullptr, const_cast<uint8_t*>(colour));
            SendMessage(scoreId, GUIM_SETFONTCOLOR, nullptr, const_cast<uint8_t*>(colour));
            SendText(this, nameId, row.name);
            SendText(this, scoreId, row.score);
        }
        SetDisabled(this, "N18IDC_PREV", !model.PrevEnabled());
        // With 20 entries Next goes off on page 1, since (1 + 1) * 10 is not below 20.
        SetDisabled(this, "N18IDC_NEXT", !model.NextEnabled(Entries()));
    }

    ScoreboardModel model;
    uint32_t shownVersion = 0;
};

class EmblemWindow : public Window {
public:
    EmblemWindow() { SeekWindowEntry(kWindowDefinitions, "IDD_SINGLE_PIC", false); }
    void Update() override {
        Window::Update();
        const uint32_t picture = ScoreboardPictureAt(frame_++);
        // shown_ starts at 0, which is no picture of the cycle, so the first update sends one;
        // after that a message goes out just when the picture changes.
        if (picture == shown_) return;
        shown_ = picture;
        char text[12];
        std::snprintf(text, sizeof text, "%u", picture);
        SendMessage("IDC_PICTURE", GUIM_SETPICTURE, text, nullptr);
    }

private:
    uint32_t frame_ = 0;
    uint32_t shown_ = 0;
};

WindowManager* g_manager = nullptr;
ScoreboardWindow* g_board = nullptr;
BackWindow* g_back = nullptr;
EmblemWindow* g_emblem = nullptr;
bool g_finished = false;

void ShowFinalScores(uint8_t) {
    if (g_board) g_board->ShowFinal();
}

}  // namespace

void ScoreboardModel::Open() {
    page_ = 0;
    countUp_ = 0;
    frames_ = 0;
}

bool ScoreboardModel::Frame(const std::vector<ScoreEntry>& entries, bool inPlace) {
    // While the window is still sliding frames_ stands still too, so the count starts from its
    // first frame once the board is in place.
    if (countUp_ < 0 || !inPlace) return false;
    const int32_t top = entries.empty() ? 0 : entries.front().score;
    // An empty list or a top score of 0 or less ends the count-up at once, and a list that arrives
    // later shows its final scores directly.
    if (countUp_ >= top) {
        countUp_ = -1;
        return true;
    }
    // The count rises on every third frame: a top score of 5 is reached after 15 frames.
    if (++frames_ % kFramesPerCount != 0) return false;
    ++countUp_;
    if (countUp_ >= top) countUp_ = -1;
    return true;
}

ScoreboardModel::Row ScoreboardModel::RowAt(const std::vector<ScoreEntry>& entries, int j) const {
    Row row;
    // Widened before the multiplication so that a large page number can't overflow an int.
    const int64_t index = int64_t{page_} * kRowsPerPage + j;
    if (j < 0 || j >= kRowsPerPage || index >= static_cast<int64_t>(entries.size())) return row;
    const ScoreEntry& e = entries[static_cast<size_t>(index)];
    row.used = true;
    // The length is bounded by the field, so a name that fills it without a terminating zero is
    // still read correctly.
    row.name.assign(e.name, strnlen(e.name, sizeof e.name));
    // At a count of 40, scores of 100, 25 and -5 show as 40, 25 and -5.
    const int32_t shown = countUp_ >= 0 && countUp_ < e.score ? countUp_ : e.score;
    row.score = std::to_string(shown);
    if (e.team <= 127) {
        const uint32_t c = GetTeamColor(e.team);
        row.coloured = true;
        row.colour[0] = static_cast<uint8_t>(c);
        row.colour[1] = static_cast<uint8_t>(c >> 8);
        row.colour[2] = static_cast<uint8_t>(c >> 16);
    }
    return row;
}

uint32_t ScoreboardPictureAt(uint32_t frame) {
    // Frame 525 gives 250, and 10048 + 50 / 25 is 10050.
    const uint32_t at = frame % 275;
    if (at < 200) return 10047;
    return 10048 + (at - 200) / 25;
}

bool ScoreboardOpen() { return g_manager != nullptr; }

void OpenScoreboard() {
    if (g_manager) return;
    g_manager = new WindowManager();  // its own pointer
    g_manager->pacing = 0;            // the game's loop paces the frames
    g_finished = false;
    g_manager->SetBackground("10051");
    g_board = new ScoreboardWindow;
    g_back = new BackWindow;
    g_back->SetPosition(kBackX, kBackY);
    g_emblem = new EmblemWindow;
    g_manager->AddWindow(g_board);
    g_manager->AddWindow(g_back);
    g_manager->AddWindow(g_emblem);
    g_manager->RegisterHotkey(kHotkeyFinal, &ShowFinalScores);
    g_manager->ResetFrameTimer(true);
}

int PollScoreboard() {
    // After the end has been reported once, later polls return 0 and no longer step the manager.
    if (!g_manager || g_finished) return 0;
    if (!g_manager->Step()) return 0;
    g_finished = true;
    SetInterfaceScreenEnded();
    return 1;
}

void CloseScoreboard() {
    if (!g_manager) return;
    // With the flag cleared the manager leaves these windows alone, and the deletes below free
    // them exactly once.
    for (Window* w : {static_cast<Window*>(g_board), static_cast<Window*>(g_back), static_cast<Window*>(g_emblem)})
        if (w) w->deleteOnClose = 0;
    delete g_manager;
    delete g_board;
    delete g_back;
    delete g_emblem;
    g_manager = nullptr;
    g_board = nullptr;
    g_back = nullptr;
    g_emblem = nullptr;
    FreeClientScoreList();
}
