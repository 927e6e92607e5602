/*
 * Lists the user folder's saved games, describes the chosen one from its header, and saves the
 * running game or starts a loaded one. The name box is the shared state: a list selection is
 * copied into it, and DoSaveLoad reads the file name from there in both modes. A save takes
 * several passes through DoSaveLoad, first for a possible question about stored players, then to
 * announce the save, and last, when the countdown in Update ends, to write the file. A load checks
 * the header before it builds a universe, then runs the game's loop inside the same call and
 * closes the window afterwards.
 */
#include "frontend/save_load.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/file_search.h"
#include "foundation/langtext.h"
#include "foundation/settings.h"
#include "netgame/loops/game_state.h"
#include "netgame/server/server.h"
#include "netgame/services.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

constexpr int32_t kNameLimit = 256;
constexpr const char* kPattern = "*.sav";

// Copies the text into a string and frees the original, so callers own nothing. A missing text
// becomes an empty string.
std::string Looked(uint32_t group, const char* identifier) {
    char* text = GetLanguageText(group, identifier);
    std::string out = text ? text : "";
    if (text) DREXL_Free(text);
    return out;
}
std::string Interface(const char* id) { return Looked(kInterfaceTextGroup, id); }
std::string Prompt(const char* id) { return Looked(kPromptTextGroup, id); }

// A header name read within its 30 bytes.
std::string HeaderText(const char* field) { return std::string(field, strnlen(field, 30)); }

// Gives an empty string for a missing control, an empty control or a failed read, so callers need
// only one test. The buffer has one byte more than the reported length for the terminator, and the
// result is cut to 256 characters.
std::string ReadControl(Window* w, const char* id) {
    Widget* box = w->FindWidget(id);
    if (!box) return std::string();
    const int32_t n = box->HandleMessage(GUIM_GETTEXTLENGTH, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::vector<char> buffer(size_t(n) + 1);
    int32_t size = n + 1;
    if (box->HandleMessage(GUIM_GETTEXT, buffer.data(), &size) != GUIM_HANDLED) return std::string();
    return std::string(buffer.data()).substr(0, kNameLimit);
}

void SetControlText(Window* w, const char* id, const std::string& text) {
    w->SendMessage(id, GUIM_SETTEXT, const_cast<char*>(text.c_str()), nullptr);
}

void Show(Window* w, const char* id, bool shown) {
    uint8_t v = shown ? 1 : 0;
    w->SendMessage(id, GUIM_SHOW, &v, nullptr);
}

// The message carries a disabled flag, so the value is inverted: enabled sends 0.
void EnableButton(Window* w, bool enabled) {
    uint8_t v = enabled ? 0 : 1;
    w->SendMessage("N18IDC_SAVELOAD", GUIM_SETDISABLED, &v, nullptr);
}

// The local player's ship on this program's server: the object of the first slot, which the
// local client takes before any remote one.
GalObj* LocalPlayerShip() {
    // Only the program that runs the server has client slots to look in. Any missing step, or an
    // object whose kind is not 0 (a player ship), gives null.
    if (!LocalServerFlag) return nullptr;
    ClientSlot* slot = GetClientSlot(0);
    if (!slot || !slot->playerObject) return nullptr;
    GalObj* ship = GetObjectByUniqueId(slot->playerObject);
    return ship && ship->kind == 0 ? ship : nullptr;
}

// The object the ship's character is at, or null (in flight, or no character).
GalObj* CharacterPlace(const GalObj* ship) {
    // Index 0xFFFF marks a ship without a character. A location of 0 means the character is at no
    // object.
    if (!ship || ship->characterIndex == 0xFFFF) return nullptr;
    UniverseCharacter* c = CharacterAt(ship->characterIndex);
    return c && c->location ? GetObjectByUniqueId(c->location) : nullptr;
}

// Counts the objects of kind 0 across all groups, or 0 when no universe exists.
int32_t CountPlayerShips() {
    ObjectRegistry* registry = UniverseRegistry();
    if (!registry) return 0;
    int32_t n = 0;
    ObjectIterator it(registry, kGroupAll);
    while (GalObj* o = it.Next())
        if (o->kind == 0) ++n;
    return n;
}

SaveLoadWindow* g_saving = nullptr;

// The save routine takes a plain function without a context, so the window comes from g_saving,
// and a call outside a save does nothing. The menu loop stands still while the save runs, so each
// report paints a step itself; otherwise the bar would not be seen to move.
void SaveProgress(int percent) {
    SaveLoadWindow* w = g_saving;
    if (!w) return;
    uint8_t v = uint8_t(percent < 0 ? 0 : percent > 100 ? 100 : percent);
    w->SendMessage("IDC_PROGRESS", GUIM_SETPROGRESS, &v, nullptr);
    if (w->manager) w->manager->PaintStep();
}

// g_saving is set only around the save call, so SaveProgress never holds on to a window that may
// since have closed.
int Save(SaveLoadWindow* w, const std::string& path, int multiplayer, int32_t player) {
    Show(w, "IDC_PROGTEXT", true);
    Show(w, "IDC_PROGRESS", true);
    g_saving = w;
    const int result = saveGame::save(path.c_str(), multiplayer, player, SaveProgress);
    g_saving = nullptr;
    return result;
}

}  // namespace

const char* CareerNameId(int career) {
    // The position in this table is the career byte, so the order must not change: 7 is the Earth
    // military and 8 the Mars military.
    static const char* const kNames[9] = {"Neutral",      "QSPirate",      "QSMerc",       "QSNPCPirate", "QSLidlessEye",
                                          "QSSotV",       "QSCallistoSqd", "QSEarthMil",   "QSMarsMil"};
    return career >= 0 && career <= 8 ? kNames[career] : kNames[0];
}

std::string SaveNameOf(const char* typed) {
    std::string name = typed ? typed : "";
    // With the four added characters the longest completed name has 255. A dot anywhere counts as
    // an extension, so "a.b" stays as typed, and a longer name without a dot is also left alone.
    if (name.find('.') == std::string::npos && name.size() <= 251) name += ".sav";
    return name;
}

bool DescribeSaveHeader(const SaveFileHeader& h, const std::string& fileTime, std::string* out) {
    return DescribeSaveHeader(h, fileTime, out, Looked);
}

bool DescribeSaveHeader(const SaveFileHeader& h, const std::string& fileTime, std::string* out, TextLookup lookup) {
    // These two hide the file's own functions of the same names, so every text below goes through
    // the given lookup.
    auto Interface = [lookup](const char* id) { return lookup(kInterfaceTextGroup, id); };
    auto Prompt = [lookup](const char* id) { return lookup(kPromptTextGroup, id); };
    const char* type = h.gameType == 1 ? "Story" : h.gameType == 2 ? "FreeMode" : h.gameType == 4 ? "Training" : nullptr;
    if (!type) {
        // Melee games (the console saves them) and unknown kinds cannot be loaded here.
        *out = Prompt("BadSaveFile");
        return false;
    }
    char date[64] = {};
    // Game time counts hundredths of a second from the clock's epoch, which is in seconds: 6000
    // adds one minute.
    const std::time_t when = std::time_t(int64_t(GetGameClock().GetEpoch()) + int64_t(h.gameTime / 100));
    std::tm local{};
    // The century is written as a fixed 21 before the two-digit year, so 2142 shows as "2142". If
    // the conversion fails or the year is out of bounds, the date stays empty and the rest of the
    // description is still built.
    if (localtime_r(&when, &local) && local.tm_year < 8000) std::strftime(date, sizeof date, "%B %d 21%y, %H:%M", &local);
    const std::string server = Prompt(h.serverMode == 0 ? "Yes" : h.serverMode == 2 ? "Console" : "No");
    const std::string player = HeaderText(h.playerName), place = HeaderText(h.locationName);
    const std::string career = Interface(CareerNameId(h.career)), typeText = Interface(type);
    std::string text = player + " (" + career + ")\n" + place + "\n" + date + "\n\n";
    // Multiplayer saves get an extra line telling whether the server was dedicated; the others go
    // straight from the game type to the file's time.
    if (h.multiplayer)
        text += Interface("Multiplayer") + " " + typeText + "\n" + Interface("QSDedicated2:") + " " + server + "\n" +
                Interface("Saved:") + " " + fileTime;
    else
        text += typeText + "\n" + Interface("Saved:") + " " + fileTime;
    *out = text;
    return true;
}

// The old description is cleared before anything else, so a missing name or unreadable file never
// leaves the previous file's details on show. The name is copied into the name box even if the
// file turns out to be bad, which lets a save overwrite it.
void GetGameModeString(Window* w, const char* fileName) {
    uint8_t quiet = 1;
    w->SendMessage("IDC_GAMEINFO", GUIM_RESETCONTENT, &quiet, nullptr);
    if (!fileName || !*fileName) return;
    SetControlText(w, "IDC_SAVEAS", fileName);
    SaveFileHeader header;
    const std::string path = UserFilePath(fileName);
    std::string text;
    bool loadable = false;
    if (path.empty() || loadGame::readHeader(path.c_str(), &header) != 0) {
        text = Prompt("BadSaveFile");
    } else {
        char name[kNameLimit + 1], when[32] = {};
        // A failed search only leaves out the file's time; the header can still be described.
        if (FileSearchFirst(fileName, name, sizeof name, when, sizeof when) != 0) when[0] = 0;
        loadable = DescribeSaveHeader(header, when, &text);
    }
    FillListFromText(text.c_str(), w, "IDC_GAMEINFO", 0);
    // A file that cannot be loaded keeps Load disabled; saving over it stays possible.
    auto* slw = dynamic_cast<SaveLoadWindow*>(w);
    // The cast is needed because any window may be passed in. One that is not a save and load
    // window gets the description but no button change.
    if (slw && slw->mode == SaveLoadWindow::kLoad && !loadable) EnableButton(w, false);
}

// The checks run from the general to the particular, and the first that fails picks the message:
// this program must run the server, the game type must be 1, 2 or 4, and the player's character
// must be at some object rather than in flight.
bool CanSaveNow(Window* w) {
    const char* problem = nullptr;
    const int32_t type = LiveSettings().game_type;
    if (!LocalServerFlag) {
        problem = "ServerOnlySave";
    } else if (type == 1 || type == 2 || type == 4) {
        if (!CharacterPlace(LocalPlayerShip())) problem = "SaveOnlyAtBase";
    } else {
        problem = "SaveTypeError";
    }
    if (!problem) return true;
    ShowTextMessageBox(w, problem, "Error");
    return false;
}

SaveLoadWindow::SaveLoadWindow(uint8_t m, bool deleteWhenClosed) : mode(m) {
    SeekWindowEntry(kWindowDefinitions, "IDD_MAIN_SAVELOAD", deleteWhenClosed);
}

void SaveLoadWindow::OnInit() {
    countdown = 0;
    keptAnswer = -1;
    SetControlText(this, "N18IDC_SAVELOAD", Interface(mode == kSave ? "QSSave" : "QSLoad"));
    SetCaption(Interface(mode == kSave ? "SaveGame" : "LoadGame").c_str());
    // The name box is hidden in load mode but still used: a selected file's name is stored in it,
    // and DoSaveLoad reads it back.
    if (mode == kLoad) {
        Show(this, "IDC_SAVEASTEXT", false);
        Show(this, "IDC_SAVEAS", false);
    }
    Show(this, "IDC_PROGTEXT", false);
    Show(this, "IDC_PROGRESS", false);
    for (const std::string& name : ListMatchingFiles(kPattern))
        SendMessage("IDC_FILES", GUIM_ADDSTRING, const_cast<char*>(name.c_str()), nullptr);
    int32_t limit = kNameLimit;
    SendMessage("IDC_SAVEAS", GUIM_SETMAXLENGTH, &limit, nullptr);
    SendMessage("IDC_SAVEAS", GUIM_SETFOCUS, nullptr, nullptr);
    // The button follows the name box: with no name there is nothing to save or load.
    EnableButton(this, !ReadControl(this, "IDC_SAVEAS").empty());
}

void SaveLoadWindow::Update() {
    Window::Update();
    // Runs the announced save once, on the update that brings the countdown from 1 to 0. The kept
    // answer stops the storage question from coming up again, and false makes this pass write the
    // file instead of starting another countdown.
    if (countdown > 0 && --countdown == 0) DoSaveLoad(this, keptAnswer, false);
}

void SaveLoadWindow::OnCommand(const char* controlId, int code) {
    const bool files = std::strcmp(controlId, "IDC_FILES") == 0, name = std::strcmp(controlId, "IDC_SAVEAS") == 0;
    if (files && code == GUIN_SELCHANGE) {
        char buffer[kNameLimit + 1] = {};
        int32_t size = sizeof buffer;
        if (SendMessage("IDC_FILES", GUIM_GETSELTEXT, buffer, &size) == GUIM_HANDLED) {
            SetControlText(this, "IDC_SAVEAS", buffer);
            // This must come before the description, which disables the button again in load mode
            // when the file cannot be loaded.
            EnableButton(this, buffer[0] != 0);
            GetGameModeString(this, buffer);
        }
    } else if (name && code == GUIN_EDITCHANGED) {
        // An edited name may no longer match the file described, so the description is cleared.
        uint8_t quiet = 1;
        SendMessage("IDC_GAMEINFO", GUIM_RESETCONTENT, &quiet, nullptr);
        EnableButton(this, !ReadControl(this, "IDC_SAVEAS").empty());
    } else if (code == GUIN_CLICKED && std::strcmp(controlId, "N18IDC_SAVELOAD") == 0) {
        if (!ReadControl(this, "IDC_SAVEAS").empty()) DoSaveLoad(this, -1, true);
    } else if (code == GUIN_CLICKED && std::strcmp(controlId, "N18IDC_CANCEL") == 0) {
        Close(CLOSE_CANCEL);
    }
    Window::OnCommand(controlId, code);
}

// Takes up the save or load that the question interrupted. Anything but Yes counts as No. The call
// is still deferred, so a save goes on to its announcement and countdown.
void SaveLoadWindow::OnChildClosed(uint8_t tag, int code) {
    if (tag == kStorageQuestionTag) DoSaveLoad(this, code == CLOSE_YES ? 1 : 0, true);
}

// Saving returns early after asking the storage question and again after announcing itself, and is
// entered anew each time with the answer so far. The name box is read afresh on every pass.
// Loading ignores the deferred flag and waits only for the storage question.
void DoSaveLoad(SaveLoadWindow* w, int answer, bool deferred) {
    const std::string typed = ReadControl(w, "IDC_SAVEAS");
    SettingsBlock& live = LiveSettings();
    if (w->mode == SaveLoadWindow::kSave) {
        const std::string name = SaveNameOf(typed.c_str());
        const std::string path = UserFilePath(name.c_str());
        if (path.empty()) {
            ShowWriteErrorBox(w);
            return;
        }
        // With 9 player ships and a limit of 8 the question appears. The answer comes back through
        // OnChildClosed as 0 or 1, so this test does not hold a second time.
        if (CountPlayerShips() > live.game_max_stored_players && answer == -1) {
            w->MessageBox(Interface("ExpandPlrStor").c_str(), "", kBoxYesNo, kStorageQuestionTag);
            return;
        }
        if (deferred) {
            // The announcement goes out before the writing starts, and the window keeps updating
            // for the eight frames between them.
            AnnounceServerSaving();
            w->countdown = kSaveDelayFrames;
            w->keptAnswer = answer;
            return;
        }
        int result;
        // A networked game on a server that is not dedicated is saved without naming a player
        // (-1), so it needs no ship at a base.
        if (live.net_dedicatedserver == 0 && NetworkedGameFlag) {
            result = Save(w, path, 1, -1);
        } else {
            GalObj* ship = LocalPlayerShip();
            // The place is looked up again because the ship may have left since the window was
            // opened. This check is also stricter than CanSaveNow: the object must be of the base
            // class.
            GalObj* place = CharacterPlace(ship);
            if (!place || KindClassOf(place->kind) != kClassBase) {
                ShowTextMessageBox(w, "SaveOnlyAtBase", "Error");
                return;
            }
            result = Save(w, path, NetworkedGameFlag, int32_t(ship->uniqueId));
        }
        if (result != 0) {
            ShowWriteErrorBox(w);
            return;
        }
        w->Close(CLOSE_ACCEPT);
        return;
    }
    // Load.
    const std::string path = UserFilePath(typed.c_str());
    SaveFileHeader header;
    // The header is read and checked before any universe is built, so a file refused here or below
    // leaves the current state as it was.
    if (path.empty() || loadGame::readHeader(path.c_str(), &header) != 0) {
        ShowReadErrorBox(w);
        return;
    }
    if (header.serverMode == 2) {
        ShowTextMessageBox(w, "LoadConsoleOnly", "Error");
        return;
    }
    if (header.gameType != 1 && header.gameType != 2 && header.gameType != 4) {
        ShowReadErrorBox(w);
        return;
    }
    // The comparison is made in 64 bits so that a very large count in the file cannot turn
    // negative and slip under the limit.
    if (int64_t(header.storedPlayers) > live.game_max_stored_players) {
        if (answer == -1) {
            w->MessageBox(Interface("ExpandPlrStor").c_str(), "", kBoxYesNo, kStorageQuestionTag);
            return;
        }
        // Yes raises the limit to the stored count, but to no more than 64: a file with 100
        // players sets 64. No keeps the limit, and the load goes on either way.
        if (answer == 1) {
            // Held to the setting's range before it is written.
            const int32_t count = header.storedPlayers > 64 ? 64 : int32_t(header.storedPlayers);
            live.game_max_stored_players = count;
            SaveImage().game_max_stored_players = count;
        }
    }
    // The universe must exist before the save is read into it. Each failed start below destroys it
    // again before showing the error, and leaves this window open for another choice.
    if (header.gameType == 4) BuildTrainingUniverse();
    else NewEmptyUniverse();
    if (header.multiplayer) {
        if (StartHostGameFromSave(path.c_str()) != 0) {
            DestroyUniverse();
            ShowReadErrorBox(w);
            return;
        }
        // The game runs inside this call, so the window is closed only after the loop returns.
        RunHostLoop();
    } else {
        const int started = header.gameType == 4 ? StartTrainingFromSave(path.c_str())
                                                 : StartSinglePlayerFromSave(path.c_str());
        if (started != 0) {
            DestroyUniverse();
            ShowReadErrorBox(w);
            return;
        }
        RunSinglePlayerLoop();
    }
    w->Close(CLOSE_ACCEPT);
}

// Null has two meanings here: the name belongs to another screen, or saving is refused and
// CanSaveNow has already shown the reason on the caller.
Window* MakeSaveLoadMenuWindow(const char* name, Window* caller) {
    if (std::strcmp(name, "IDD_MAIN_LOAD") == 0) return new SaveLoadWindow(SaveLoadWindow::kLoad);
    if (std::strcmp(name, "IDD_MAIN_SAVE") == 0)
        return CanSaveNow(caller) ? new SaveLoadWindow(SaveLoadWindow::kSave) : nullptr;
    if (std::strcmp(name, "IDD_GEN_LIST") == 0) {
        auto* list = new TextListWindow("IDD_GEN_LIST");
        // The list window is told to delete itself when closed, as the save and load windows are
        // by their default argument.
        list->deleteOnClose = 1;
        return list;
    }
    return nullptr;
}
