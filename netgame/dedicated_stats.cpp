/*
 * Runs the server's statistics window from the game's loop instead of a loop of its own. Opening
 * builds a window manager holding one window, each poll reads the mouse and decides whether the
 * manager gets a step, and closing deletes both. An update refreshes the figures and the player
 * list, and rebuilds the message list when the log has news. Closing the window ends the manager's
 * loop; the next step reports this, and the poll passes it on as a single 1. The three entry
 * points share the manager and window pointers and are reached through a row of the interface
 * table.
 */
#include "netgame/dedicated_stats.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "flight/services.h"
#include "foundation/settings.h"
#include "gui/services.h"
#include "media/services.h"
#include "netgame/comm_handle.h"
#include "netgame/game_entry.h"
#include "netgame/loops/game_state.h"
#include "netgame/playing_clients.h"
#include "netgame/scores.h"
#include "netgame/server_console.h"
#include "netgame/server_log.h"

namespace {

constexpr int32_t kEditLimit = 65;
constexpr int kPollsPerStep = 48;
constexpr int kGameStory = 1, kGameFree = 2;
constexpr uint8_t kSaveWindowTag = 1;

StatsSaveWindowFactory g_saveFactory = nullptr;

void SetText(Window* w, const char* id, const std::string& text) {
    w->SendMessage(id, GUIM_SETTEXT, const_cast<char*>(text.c_str()), nullptr);
}

class StatsWindow : public Window {
public:
    StatsWindow() { SeekWindowEntry(kWindowDefinitions, "IDD_MAIN_DEDICATEDSTATS", false); }

    void OnOpen() override {
        Window::OnOpen();
        const SettingsBlock& s = LiveSettings();
        SetText(this, "IDC_SERVERNAME", s.net_server_name);
        char mode[128] = {};
        SetText(this, "IDC_GAMETYPE", GetGameModeText(mode, sizeof mode));
        SetText(this, "IDC_MAXPLAYERS", std::to_string(s.net_max_players));
        int32_t limit = kEditLimit;
        SendMessage("IDC_EDIT", GUIM_SETMAXLENGTH, &limit, nullptr);
        // The news flag is cleared before the list is filled, so that the first update does not
        // fill it a second time with the same lines.
        ClearServerLogNews();
        FillMessages();
    }

    void Update() override {
        Window::Update();
        // The bits pile up over all the polls since the last update, so they are divided by that
        // number: 98,000 bits over 49 polls show as 2,000 per poll. Counter and bits are reset
        // together to cover the same span. An update without a poll before it divides by 1.
        const int polls = pollsSinceUpdate > 0 ? pollsSinceUpdate : 1;
        pollsSinceUpdate = 0;
        const ServerStatusFigures f = CurrentStatusFigures();
        SetText(this, "IDC_BANDWIDTH", FormatBandwidth(EncodedBitCount / polls));
        EncodedBitCount = 0;
        SetText(this, "IDC_COMPLEXITY", std::to_string(f.complexity) + "%");
        SetText(this, "IDC_FRAMERATE", f.frameRate);
        SetText(this, "IDC_NUMPLAYERS", std::to_string(f.players));
        FillPlayers();
        if (ServerLogHasNews()) {
            ClearServerLogNews();
            FillMessages();
        }
    }

    void OnCommand(const char* id, int code) override {
        // FillPlayers lists the players in the order of PlayingClients, and the row number is what
        // the kick and the ban are given. Without a selection it is -1 and nothing happens.
        if (code == GUIN_CLICKED && std::strcmp(id, "N16IDC_KICK") == 0) {
            if (const int n = Selected(); n >= 0) KickPlayer(n);
        } else if (code == GUIN_CLICKED && std::strcmp(id, "N16IDC_BANIP") == 0) {
            if (const int n = Selected(); n >= 0) BanPlayer(n);
        } else if (code == GUIN_CLICKED && std::strcmp(id, "N24IDC_SAVE") == 0) {
            OpenSave();
        } else if (code == GUIN_ENTER && std::strcmp(id, "IDC_EDIT") == 0) {
            // Room for the 65 characters the field accepts, the terminator and one spare byte. An
            // empty line is not broadcast, but the field is cleared either way.
            char text[kEditLimit + 2] = {};
            int32_t size = sizeof text;
            if (SendMessage("IDC_EDIT", GUIM_GETTEXT, text, &size) == GUIM_HANDLED && text[0])
                BroadcastToPlayers(text);
            SetText(this, "IDC_EDIT", "");
        } else if (code == GUIN_CLICKED && std::strcmp(id, "N24IDC_OK") == 0) {
            Close(6);
            // Leaves without the base handler, because the window has just been closed.
            return;
        }
        Window::OnCommand(id, code);
    }

    // Closing the window ends its manager's loop, and with it the interface.
    void Close(int code) override {
        // The manager is fetched before the base Close, so that ending its loop does not depend on
        // what closing leaves in the member.
        WindowManager* m = manager;
        Window::Close(code);
        if (m) m->EndLoop();
    }

    // Raised by PollDedicatedStats on polls with and without a step; Update reads and clears it.
    int pollsSinceUpdate = 0;

private:
    int Selected() {
        int32_t i = -1;
        if (SendMessage("IDC_PLAYERLIST", GUIM_GETCURSEL, &i, nullptr) != GUIM_HANDLED) return -1;
        return i;
    }

    // A changed number of players rebuilds the list. With the same number, a row is deleted and
    // inserted again at its place when its text differs from the copy in rows_, so unchanged rows
    // are not touched.
    void FillPlayers() {
        const std::vector<PlayingClient> clients = PlayingClients();
        const int selected = Selected();
        const int32_t count = SendMessage("IDC_PLAYERLIST", GUIM_GETCOUNT, nullptr, nullptr);
        if (count != static_cast<int32_t>(clients.size())) {
            uint8_t quiet = 1;
            SendMessage("IDC_PLAYERLIST", GUIM_RESETCONTENT, &quiet, nullptr);
            rows_.clear();
            for (const PlayingClient& c : clients) {
                rows_.push_back(PlayerListRow(c));
                SendMessage("IDC_PLAYERLIST", GUIM_ADDSTRING, const_cast<char*>(rows_.back().c_str()), nullptr);
            }
        } else {
            for (size_t i = 0; i < clients.size(); ++i) {
                const std::string row = PlayerListRow(clients[i]);
                if (i < rows_.size() && rows_[i] == row) continue;
                int32_t at = static_cast<int32_t>(i);
                SendMessage("IDC_PLAYERLIST", GUIM_DELETESTRING, &at, nullptr);
                SendMessage("IDC_PLAYERLIST", GUIM_INSERTSTRING, const_cast<char*>(row.c_str()), &at);
                if (i < rows_.size()) rows_[i] = row;
            }
        }
        // The selection is put back by row number, and dropped when that row is gone: row 3 is not
        // restored in a list of three players (rows 0 to 2).
        if (selected >= 0 && selected < static_cast<int>(clients.size())) {
            int32_t at = selected;
            uint8_t on = 1;
            SendMessage("IDC_PLAYERLIST", GUIM_SETCURSEL, &at, &on);
        }
    }

    void FillMessages() {
        uint8_t quiet = 1;
        SendMessage("IDC_MESSAGES", GUIM_RESETCONTENT, &quiet, nullptr);
        for (int i = 0; i < kServerLogLines; ++i)
            SendMessage("IDC_MESSAGES", GUIM_ADDSTRING, const_cast<char*>(ServerLogLine(i)), nullptr);
    }

    void OpenSave() {
        const int32_t type = LiveSettings().game_type;
        // Saving exists in story and free games; in the other types the button does nothing.
        if (type != kGameStory && type != kGameFree) return;
        if (!g_saveFactory) {
            MessageBox(ConsoleText("ErrorSave").c_str(), ConsoleText("Error").c_str(), 1, 0);
            return;
        }
        if (Window* save = g_saveFactory("IDD_MAIN_SAVE", this)) {
            save->SetOwner(kSaveWindowTag, this);
            if (manager) manager->AddWindow(save);
        }
    }

    std::vector<std::string> rows_;
};

WindowManager* g_manager = nullptr;
StatsWindow* g_window = nullptr;
int g_polls = 0;
int32_t g_lastX = 0, g_lastY = 0;
// Set when a step reports the end of the loop. Later polls then answer 0 until the window is
// opened again.
bool g_finished = false;

}  // namespace

std::string PlayerListRow(const PlayingClient& c) {
    char row[96];
    // The name is cut or padded to 16 characters, followed by a space and two left-aligned columns
    // of 9, so with figures of up to nine characters the team starts at column 35.
    std::snprintf(row, sizeof row, "%-16.16s %-9d%-9d%s", c.name.c_str(), c.ping, c.frags, c.team.c_str());
    return row;
}

void OpenDedicatedStats() {
    if (g_manager) return;
    g_manager = new WindowManager();
    g_manager->pacing = 0;  // the game's loop paces the frames
    if (InFlightWindows) InFlightWindows->Push(g_manager);
    g_manager->SetBackground("10154");
    g_window = new StatsWindow();
    g_manager->AddWindow(g_window);
    g_polls = 0;
    g_finished = false;
    // The present cursor position is the starting point, so that the first poll does not take it
    // for a movement.
    g_lastX = g_manager->Pointer()->cursorX;
    g_lastY = g_manager->Pointer()->cursorY;
    g_manager->ResetFrameTimer(true);
}

void CloseDedicatedStats() {
    if (!g_manager) return;
    // While the manager still holds the window, its deletion by the manager is switched off, since
    // it is deleted explicitly below and would otherwise be freed twice.
    for (int32_t i = 0; i < g_manager->WindowCount(); ++i)
        if (g_manager->WindowAt(i) == g_window) g_window->deleteOnClose = 0;
    delete g_manager;
    delete g_window;
    g_manager = nullptr;
    g_window = nullptr;
    if (InFlightWindows) InFlightWindows->Pop();
    // The host of a server that watches ends the game with the window.
    if (LiveSettings().net_dedicatedserver == kServerInGame) QuitGameFlag = 1;
}

int PollDedicatedStats() {
    if (!g_manager || g_finished) return 0;
    MouseState* mouse = g_manager->Pointer();
    mouse->Read();
    const bool moved = mouse->cursorX != g_lastX || mouse->cursorY != g_lastY;
    g_lastX = mouse->cursorX;
    g_lastY = mouse->cursorY;
    ++g_window->pollsSinceUpdate;
    int result = 0;
    // A step leaves the counter at 1, so with a still mouse and no button down the next one comes
    // on the 49th poll after it, when the counter has passed 48.
    if (moved || mouse->buttons != 0 || g_polls > kPollsPerStep) {
        g_polls = 0;
        if (g_manager->Step()) {
            g_finished = true;
            SetInterfaceScreenEnded();
            result = 1;
        }
    }
    ++g_polls;
    return result;
}

void InstallDedicatedStatsScreen() {
    InterfaceRow row;
    row.open = OpenDedicatedStats;
    row.close = CloseDedicatedStats;
    row.poll = PollDedicatedStats;
    SetInterfaceScreen(kInterfaceStatistics, row);
}

void SetStatsSaveWindowFactory(StatsSaveWindowFactory factory) { g_saveFactory = factory; }
