#pragma once
// The save and load screen: the saved games of the user folder, a description of the chosen
// one from its header, where and when saving is allowed, and the start of a loaded game in its
// mode (single player, training or host).
#include <cstdint>
#include <string>

#include "gui/services.h"

struct SaveFileHeader;

class SaveLoadWindow : public Window {
public:
    enum : uint8_t { kLoad = 0, kSave = 1 };
    explicit SaveLoadWindow(uint8_t mode, bool deleteWhenClosed = true);
    void OnInit() override;
    void Update() override;
    void OnCommand(const char* controlId, int code) override;
    void OnChildClosed(uint8_t tag, int code) override;

    uint8_t mode = kLoad;
    int32_t countdown = 0;     // frames until the deferred save runs
    int32_t keptAnswer = -1;   // the storage answer the deferred save runs with
};

// Tag of the stored-player question's box.
constexpr uint8_t kStorageQuestionTag = 1;
// Frames between the announcement and the save.
constexpr int32_t kSaveDelayFrames = 8;

// True when a save may be offered now; otherwise shows why on the window and returns false.
bool CanSaveNow(Window* window);
// Fills IDC_GAMEINFO with the description of a file of the user folder (only clears it without
// a name) and enables the save/load button by what was found.
void GetGameModeString(Window* window, const char* fileName);
// Saves or loads by the window's mode; answer -1 when the stored-player question has not been
// asked, 1 yes, 0 no.
void DoSaveLoad(SaveLoadWindow* window, int answer, bool deferred);
// The description of a header (fileTime: the file's date text with its line end, or empty);
// false (and the "BadSaveFile" text) for a game type that cannot be loaded.
bool DescribeSaveHeader(const SaveFileHeader& header, const std::string& fileTime, std::string* out);
// The same with the texts looked up through the given function (group, identifier).
using TextLookup = std::string (*)(uint32_t group, const char* identifier);
bool DescribeSaveHeader(const SaveFileHeader& header, const std::string& fileTime, std::string* out,
                        TextLookup lookup);
// The interface text identifier of a career byte ("Neutral" above 8).
const char* CareerNameId(int career);
// The factory's windows of this screen and the stock text list ("IDD_MAIN_LOAD",
// "IDD_MAIN_SAVE" when saving is allowed now, "IDD_GEN_LIST"); null for other names, or when
// saving is not allowed (the reason is then shown on the caller).
Window* MakeSaveLoadMenuWindow(const char* name, Window* caller);
// The save name of a typed name: ".sav" appended when it has no dot and at most 251 characters.
std::string SaveNameOf(const char* typed);
