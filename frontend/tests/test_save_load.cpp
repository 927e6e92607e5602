// The save and load screen over handmade saved games in a temporary user folder (UTC, the C
// locale, the game epoch): the descriptions, refused files, typed names, the stored-player
// question, where saving is allowed, and the menu factory's windows.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/langtext.h"
#include "foundation/settings.h"
#include "frontend/main_menu.h"
#include "frontend/save_load.h"
#include "gui/tests/support_gui.h"
#include "netgame/loops/game_state.h"
#include "netgame/services.h"
#include "platform/files.h"

namespace {

// Checks the save and load window, and the functions beneath it, against files that the cases
// write themselves. Header and Write produce a file with a known header, body, checksum and date,
// so its description can be compared word for word. A case then picks a row with Choose or sets
// the name by message, starts the work through DoSaveLoad or the button, and reads the answer from
// the window's message box. The server flags and the live settings steer the outcome, so they are
// set before the window is used.
constexpr int64_t kFileTime = 1000000000;  // Sun Sep  9 01:46:40 2001 UTC

// The text returned belongs to the caller and is released with DREXL_Free after copying. A missing
// text becomes an empty string.
std::string Text(uint32_t group, const char* id) {
    char* t = GetLanguageText(group, id);
    std::string s = t ? t : "";
    if (t) DREXL_Free(t);
    return s;
}

SaveFileHeader Header(uint8_t type, uint8_t multiplayer, uint8_t serverMode) {
    // The zero fill matters: the player and location names below are copied without a terminator
    // and rely on the zeros after them. It also leaves the checksum at 0, as Write needs.
    SaveFileHeader h{};
    std::memcpy(h.text, "Quorvane Save File", 19);
    h.version = 2;
    h.multiplayer = multiplayer;
    h.career = 2;
    h.gameType = type;
    h.serverMode = serverMode;
    h.gameTime = 360000;  // one hour
    std::memcpy(h.playerName, "Talon", 5);
    std::memcpy(h.locationName, "Ceres Dock", 10);
    return h;
}

class SaveLoad : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        setenv("TZ", "UTC", 1);
        // Must follow the setenv, since it is what makes the C library take up the new zone. Zone
        // and locale both shape the dates in the descriptions.
        tzset();
        std::setlocale(LC_ALL, "C");
        GetGameClock().SetGameEpoch();
        // The process number keeps cases that run side by side out of each other's folders.
        home_ = std::string(::testing::TempDir()) + "/saveload_home_" + std::to_string(getpid());
        plat::WriteFileAtomic(home_ + "/.keep", "", 0);
        setenv("QUORVANE_HOME", home_.c_str(), 1);
        plat::ResetFolders();
        plat::UserDir();  // made when missing
        LocalServerFlag = 0;
        NetworkedGameFlag = 0;
    }
    void TearDown() override {
        // Cases in one process share the folder, and some compare the whole file list, so no file
        // may be left behind.
        for (const std::string& f : written_) std::remove(f.c_str());
        LocalServerFlag = 0;
        GuiTest::TearDown();
    }
    // A full-format file: the header, some body bytes and the right checksum (unless damaged).
    void Write(const std::string& name, SaveFileHeader h, bool damaged = false) {
        std::vector<uint8_t> file(140, 0);
        // A pattern that wraps at 256 rather than zeros, so the checksum covers real content: byte
        // 100 is 700 - 512 = 188.
        for (size_t i = 100; i < file.size(); ++i) file[i] = uint8_t(i * 7);
        std::memcpy(file.data(), &h, sizeof h);
        // The sum is taken while the header's checksum field is still 0; then the header is copied
        // in a second time with the sum filled in. A damaged file differs from a good one only by
        // this 1.
        h.checksum = SaveFileChecksum(file.data(), file.size()) + (damaged ? 1 : 0);
        std::memcpy(file.data(), &h, sizeof h);
        const std::string path = home_ + "/" + name;
        ASSERT_TRUE(plat::WriteFileAtomic(path, file.data(), file.size()));
        // Set after the write, which would otherwise leave the current time on the file.
        utimbuf times{time_t(kFileTime), time_t(kFileTime)};
        utime(path.c_str(), &times);
        written_.push_back(path);
    }
    std::vector<std::string> Rows(Window* w, const char* id) {
        auto* list = static_cast<ListBox*>(w->FindWidget(id));
        std::vector<std::string> out;
        for (int32_t i = 0; i < list->Count(); ++i) out.push_back(list->RowText(i));
        return out;
    }
    // Picks a file by a real press and release inside its row. Rows are lineHeight + 6 apart, so
    // with a line height of 12, row 2 is pressed at 4 + 2 * 18 = 40 below the list's top. This
    // assumes an unscrolled list, and a name not listed presses nothing.
    void Choose(SaveLoadWindow* w, const char* name) {
        auto* files = static_cast<ListBox*>(w->FindWidget("IDC_FILES"));
        for (int32_t i = 0; i < files->Count(); ++i)
            if (std::strcmp(files->RowText(i), name) == 0) {
                files->OnLButtonDown(At(files->x + 10, files->y + 4 + i * (files->lineHeight + 6), 1));
                files->OnLButtonUp(At(0, 0));
            }
    }
    std::string BoxText(Window* w) {
        // No prompt reads as an empty string, so a case can compare without first testing for the
        // box.
        if (!w->messageBox) return std::string();
        return static_cast<TextBox*>(w->messageBox->FindWidget("IDC_TEXT"))->Text();
    }
    bool LoadDisabled(Window* w) { return static_cast<PushButton*>(w->FindWidget("N18IDC_SAVELOAD"))->disabled; }
    std::string home_;
    std::vector<std::string> written_;
};

TEST_F(SaveLoad, DescriptionsOfAStoryAndAHostSave) {
    std::string text;
    // The date is passed in with its own line break, as ctime writes it, and goes into the text
    // unchanged; the next description gets an empty date and so ends right after "Saved: ".
    ASSERT_TRUE(DescribeSaveHeader(Header(1, 0, 1), "Sun Sep  9 01:46:40 2001\n", &text));
    EXPECT_EQ(text, "Talon (Mercenary)\nCeres Dock\nJanuary 23 2197, 09:00\n\nStory\nSaved: Sun Sep  9 01:46:40 2001\n");
    ASSERT_TRUE(DescribeSaveHeader(Header(2, 1, 0), "", &text));
    EXPECT_EQ(text,
              "Talon (Mercenary)\nCeres Dock\nJanuary 23 2197, 09:00\n\nMultiplayer Free Mode\nDedicated server: Yes\nSaved: ");
    // A game time of 0 is the epoch; a career above 8 is Neutral; names are read within 30 bytes.
    SaveFileHeader h = Header(4, 0, 1);
    h.gameTime = 0;
    h.career = 200;
    std::memset(h.playerName, 'p', 30);
    ASSERT_TRUE(DescribeSaveHeader(h, "", &text));
    // Keeps the first three lines only. The name line breaks at index 40 (30 + 10 characters) and
    // the dock at 51, so a search from 60 finds the break after the date, at 74.
    EXPECT_EQ(text.substr(0, text.find('\n', 60) + 1), std::string(30, 'p') + " (Neutral)\nCeres Dock\nJanuary 23 2197, 08:00\n");
    // The window shows the file's description, word-wrapped, and its name.
    Write("story.sav", Header(1, 0, 1));
    SaveLoadWindow w(SaveLoadWindow::kLoad, false);
    EXPECT_STREQ(w.caption, "Load Game");
    EXPECT_EQ(Rows(&w, "IDC_FILES"), std::vector<std::string>{"story.sav"});
    // Nothing is chosen yet, so there is nothing to load; picking the row below enables the
    // button.
    EXPECT_TRUE(LoadDisabled(&w));
    Choose(&w, "story.sav");
    const std::vector<std::string> rows = Rows(&w, "IDC_GAMEINFO");
    ASSERT_GE(rows.size(), 6u);
    EXPECT_EQ(rows[0], "Talon (Mercenary)");
    EXPECT_EQ(rows[2], "January 23 2197, 09:00");
    EXPECT_EQ(rows[4], "Story");
    EXPECT_EQ(rows[5], "Saved: Sun Sep  9 01:46:40 2001");
    EXPECT_EQ(static_cast<TextBox*>(w.FindWidget("IDC_SAVEAS"))->Text(), "story.sav");
    EXPECT_FALSE(LoadDisabled(&w));
}

TEST_F(SaveLoad, RefusedFiles) {
    struct Case {
        const char* name;
        SaveFileHeader header;
        bool damaged;
        const char* description;  // the first row of the description
        const char* box;          // the prompt shown on Load
    } cases[] = {
        {"melee.sav", Header(0, 1, 2), false, "BadSaveFile", nullptr},
        {"console.sav", Header(2, 1, 2), false, nullptr, "LoadConsoleOnly"},
        {"broken.sav", Header(1, 0, 1), true, "BadSaveFile", "ErrorReadFile"},
    };
    for (const Case& c : cases) Write(c.name, c.header, c.damaged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaveLoadWindow w(SaveLoadWindow::kLoad, false);
        Choose(&w, c.name);
        const std::vector<std::string> rows = Rows(&w, "IDC_GAMEINFO");
        ASSERT_FALSE(rows.empty());
        if (c.description) {
            std::string joined;
            // The list holds the message wrapped into rows, so they are joined with spaces again
            // before comparing it with the unwrapped text.
            for (const std::string& r : rows) joined += (joined.empty() ? "" : " ") + r;
            EXPECT_EQ(joined, Text(674, c.description));
            EXPECT_TRUE(LoadDisabled(&w));
        }
        if (c.box) {
            // Called directly, past the button, which is disabled for the broken file. So the load
            // itself must refuse it too. The last argument is true to load and false to save.
            DoSaveLoad(&w, -1, true);
            EXPECT_EQ(BoxText(&w), Text(674, c.box));
            EXPECT_STREQ(w.messageBox->caption, "Error");
        }
    }
    // A missing file.
    SaveLoadWindow w(SaveLoadWindow::kLoad, false);
    // The name is set by message because a file that does not exist has no row to choose.
    w.SendMessage("IDC_SAVEAS", GUIM_SETTEXT, const_cast<char*>("missing.sav"), nullptr);
    DoSaveLoad(&w, -1, true);
    EXPECT_EQ(BoxText(&w), Text(674, "ErrorReadFile"));
}

TEST_F(SaveLoad, TypedNames) {
    EXPECT_EQ(SaveNameOf("a"), "a.sav");
    EXPECT_EQ(SaveNameOf("a.b"), "a.b");
    // 251 characters plus ".sav" make 255, the longest name that still gets the extension. With
    // 252 it would come to 256, so the name stays as typed. A name that already has a dot, like
    // "a.b", is also left alone.
    EXPECT_EQ(SaveNameOf(std::string(251, 'x').c_str()), std::string(251, 'x') + ".sav");
    EXPECT_EQ(SaveNameOf(std::string(252, 'x').c_str()), std::string(252, 'x'));
    // Path separators and ".." are refused, but so are some names without either, and the
    // upper-case one shows that case does not matter.
    for (const char* bad : {"../x", "a/b", "..", "quorvane.cfg", "QUORVANE.CTL", "custom.shp", "game.dx"})
        EXPECT_FALSE(IsPlainUserFileName(bad)) << bad;
    EXPECT_TRUE(IsPlainUserFileName("my game.sav"));
    // Such a name is refused with the write error, and nothing is written.
    SaveLoadWindow w(SaveLoadWindow::kSave, false);
    EXPECT_STREQ(w.caption, "Save Game");
    for (const char* bad : {"../x", "quorvane.cfg", "custom.shp"}) {
        SCOPED_TRACE(bad);
        w.SendMessage("IDC_SAVEAS", GUIM_SETTEXT, const_cast<char*>(bad), nullptr);
        DoSaveLoad(&w, -1, false);
        EXPECT_EQ(BoxText(&w), Text(674, "ErrorWriteFile"));
    }
    EXPECT_FALSE(plat::FileExists(home_ + "/../x"));
}

TEST_F(SaveLoad, TheStoredPlayerQuestion) {
    SaveFileHeader h = Header(1, 0, 1);
    h.storedPlayers = 100;
    Write("crowd.sav", h);
    // Lower than the 100 players in the header, which is what brings up the question.
    LiveSettings().game_max_stored_players = 4;
    // No: the limit stays and the load goes on (to the start, which answers that it cannot load).
    SaveLoadWindow w(SaveLoadWindow::kLoad, false);
    Choose(&w, "crowd.sav");
    DoSaveLoad(&w, -1, true);
    EXPECT_EQ(BoxText(&w), Text(10106, "ExpandPlrStor"));
    // Stands in for the player's answer: the window is told directly that the question was closed
    // with No.
    w.OnChildClosed(kStorageQuestionTag, CLOSE_NO);
    EXPECT_EQ(LiveSettings().game_max_stored_players, 4);
    EXPECT_EQ(BoxText(&w), Text(674, "ErrorReadFile"));
    // Yes: the limit takes the header's count, held to the setting's range.
    DoSaveLoad(&w, -1, true);
    w.OnChildClosed(kStorageQuestionTag, CLOSE_YES);
    // The header asks for 100, but the setting goes no higher than 64. The saved image gets the
    // same value as the live settings.
    EXPECT_EQ(LiveSettings().game_max_stored_players, 64);
    EXPECT_EQ(SaveImage().game_max_stored_players, 64);
}

TEST_F(SaveLoad, TheSaveRunsEightFramesAfterTheButton) {
    // A hosted game in server mode 0 saves without a player; otherwise the player must be at a
    // base. (The file writer is not built yet, so the hosted save reports the write error.)
    struct Case {
        uint8_t networked;
        const char* box;
    } cases[] = {{1, "ErrorWriteFile"}, {0, "SaveOnlyAtBase"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        NetworkedGameFlag = c.networked;
        LocalServerFlag = 1;
        LiveSettings().net_dedicatedserver = 0;
        SaveLoadWindow w(SaveLoadWindow::kSave, false);
        w.SendMessage("IDC_SAVEAS", GUIM_SETTEXT, const_cast<char*>("mine"), nullptr);
        w.OnCommand("N18IDC_SAVELOAD", GUIN_CLICKED);
        EXPECT_EQ(w.countdown, kSaveDelayFrames);
        // The click only starts the countdown. One update fewer than the delay must show no
        // prompt; with a delay of 8 that is seven updates, and the next one does the save.
        for (int frame = 1; frame < kSaveDelayFrames; ++frame) w.Update();
        EXPECT_EQ(w.messageBox, nullptr);
        w.Update();
        EXPECT_EQ(BoxText(&w), Text(674, c.box));
        EXPECT_EQ(w.FindWidget("IDC_PROGTEXT")->visible != 0, c.networked == 1);  // shown while saving
    }
    // TearDown puts back only LocalServerFlag, so this flag is reset here.
    NetworkedGameFlag = 0;
}

TEST_F(SaveLoad, WhereSavingIsAllowed) {
    struct Case {
        uint8_t localServer;
        int32_t gameType;
        const char* reason;
    } cases[] = {{0, 1, "ServerOnlySave"}, {1, 0, "SaveTypeError"}, {1, 3, "SaveTypeError"}, {1, 2, "SaveOnlyAtBase"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        LocalServerFlag = c.localServer;
        LiveSettings().game_type = c.gameType;
        SaveLoadWindow w(SaveLoadWindow::kSave, false);
        EXPECT_FALSE(CanSaveNow(&w));
        EXPECT_EQ(BoxText(&w), Text(674, c.reason));
        // The factory opens no save window then, and shows the reason on the caller.
        Window caller;
        EXPECT_EQ(MakeSaveLoadMenuWindow("IDD_MAIN_SAVE", &caller), nullptr);
        EXPECT_EQ(BoxText(&caller), Text(674, c.reason));
    }
}

TEST_F(SaveLoad, TheMenuFactoryOpensTheLoadWindowAndTheTextList) {
    // Written in the opposite order to the expected list, so the names must come out sorted, and
    // the upper-case extension must still count as a save.
    Write("b.SAV", Header(1, 0, 1));
    Write("a.sav", Header(2, 0, 1));
    // The factory's window has no manager here, so the case owns it and deletes it itself.
    std::unique_ptr<Window> load(MakeMenuWindow("IDD_MAIN_LOAD", 3));
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(Rows(load.get(), "IDC_FILES"), (std::vector<std::string>{"a.sav", "b.SAV"}));
    // Loading hides the name box, yet it still carries the chosen name, which other cases read and
    // set on load windows.
    EXPECT_FALSE(load->FindWidget("IDC_SAVEAS")->visible);
    EXPECT_FALSE(load->FindWidget("IDC_PROGTEXT")->visible);
    std::unique_ptr<Window> list(MakeMenuWindow("IDD_GEN_LIST", 0));
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->FindWidget("IDC_LIST"), nullptr);
}

}  // namespace
