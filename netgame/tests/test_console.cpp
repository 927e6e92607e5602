// The dedicated server's console: the typed line and its commands on a scripted surface, the
// character screen with its wrap and scroll, the terminal's stream, the server message log, the
// ban list file, and the status figures.
#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netgame/ban_list.h"
#include "netgame/console_window.h"
#include "netgame/game_entry.h"
#include "netgame/loops/game_state.h"
#include "netgame/server_console.h"
#include "netgame/server/player_messages.h"
#include "netgame/server_log.h"
#include "netgame/tests/test_server_fixture.h"
#include "platform/files.h"

namespace {

// Typed characters from a script; the output kept as a stream with the kinds marked.
class ScriptSurface : public ConsoleSurface {
public:
    // Type appends to this script and at marks the next unread character, so text from earlier
    // calls stays in front but is not read twice.
    std::string typed;
    size_t at = 0;
    std::string output;  // everything but echo and prompt
    std::string echo;
    int invalidations = 0;
    // Returning false at the end of the script tells the console that no key is waiting, so a
    // frame ends after the text typed so far. Text appended later is picked up from the same
    // position.
    bool NextChar(uint8_t* c) override {
        if (at >= typed.size()) return false;
        *c = static_cast<uint8_t>(typed[at++]);
        return true;
    }
    // A character of any other kind, such as the prompt, matches neither branch and is dropped, so
    // tests can compare output exactly without a '>' in it.
    void Stream(char c, ConsoleStream kind) override {
        if (kind == ConsoleStream::kOutput) output += c;
        else if (kind == ConsoleStream::kEcho) echo += c;
    }
    void Invalidate() override { ++invalidations; }
};

// Global because the save seam takes a plain function pointer, which cannot carry a fixture with
// it. SetUp empties it, so each test counts from zero.
std::vector<std::string> g_saved;
// Notes the name as the console passed it and reports success, so a test sees both how the line
// was cut and which result text followed.
bool RecordSave(const char* name) {
    g_saved.emplace_back(name);
    return true;
}

class Console : public ServerHarness {
protected:
    // The raw surface pointer is taken before the move, since the console owns the surface
    // afterwards. The banner is printed while the console is built, before any frame runs.
    void SetUp() override {
        ServerHarness::SetUp();
        auto s = std::make_unique<ScriptSurface>();
        surface = s.get();
        console = std::make_unique<ServerConsole>(std::move(s));
        ClearServerMessageLog();
        std::string drop[kServerLogLines];
        // Clearing the log counts as news itself, as the log's own test shows. Taking the new
        // lines here uses that up, so the first Type of a test returns just what the test caused.
        TakeNewServerLogLines(drop);
        g_saved.clear();
        SetConsoleSaveFunction(&RecordSave);
        QuitGameFlag = 0;
    }
    // The save function and the quit flag are global and would otherwise leak into the next test.
    // Once the console is reset, surface points at a destroyed object.
    void TearDown() override {
        SetConsoleSaveFunction(nullptr);
        console.reset();
        QuitGameFlag = 0;
        ServerHarness::TearDown();
    }
    // Types the text and runs one frame; what was printed meanwhile.
    std::string Type(const std::string& text) {
        // The length is noted before the frame and the result is cut from there, so the banner and
        // earlier answers do not count. Type("") is a frame without input, used to see what the
        // console prints by itself.
        const size_t before = surface->output.size();
        surface->typed += text;
        console->Frame();
        return surface->output.substr(before);
    }
    static constexpr char kInvalid[] = "Invalid command.  Type \"help\" for a list of commands.";
    // Borrowed from the console below, which owns it; valid only as long as that console lives.
    ScriptSurface* surface = nullptr;
    std::unique_ptr<ServerConsole> console;
};

// No frame has run yet, so both the banner and the prompt come from construction. The prompt is
// missing from output because the surface drops that kind; it is looked up among the screen cells
// instead.
TEST_F(Console, StartsWithTheBannerAndAPrompt) {
    EXPECT_EQ(surface->output, "Banner\n\n");
    ASSERT_FALSE(console->Cells().empty());
    EXPECT_EQ(console->Cells().back().character, '>');
}

// The line holds 79 characters. "save " takes 5 of them, which leaves 74 of the 80 letters; the
// other 6 are dropped, yet the Enter after them still runs the line and empties it.
TEST_F(Console, EightyFiveCharactersAndEnterRunTheFirstSeventyNine) {
    const std::string name(80, 'n');
    Type("save " + name + "\r");
    ASSERT_EQ(g_saved.size(), 1u);
    EXPECT_EQ(g_saved[0], std::string(74, 'n'));
    EXPECT_EQ(console->InputLength(), 0);
}

// One row of the command table. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores.
struct CommandCase {
    const char* name;
    std::string typed;
    bool invalid;       // the invalid-command text is printed
    const char* shows;  // a text the output holds ("" none)
};

class ConsoleCommands : public Console, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(ConsoleCommands, PrintWhatTheyShould) {
    const std::string out = Type(GetParam().typed);
    // Compared in both directions: a row marked invalid must print the text, and a row not marked
    // must not print it.
    EXPECT_EQ(out.find(kInvalid) != std::string::npos, GetParam().invalid) << out;
    // The empty string means that nothing is looked for; searching for it would succeed on any
    // output and prove nothing.
    if (*GetParam().shows) {
        EXPECT_NE(out.find(GetParam().shows), std::string::npos) << out;
    }
    EXPECT_EQ(+QuitGameFlag, 0);
}

// Both \r and \n end a line, and command words match in any letter case. Backspace on an empty
// line does nothing, so three of them before "help" leave it whole. A missing player number reads
// as 0, and a number nobody has is still reported under its command instead of as an invalid one.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleCommands,
    ::testing::Values(CommandCase{"Help", "help\n", false, "Help"},
                      CommandCase{"CapitalWords", "HELP\r", false, "Help"},
                      CommandCase{"MixedCase", "StAtUs\n", false, "Players: 0   Frame Rate: "},
                      CommandCase{"BackspaceOnAnEmptyLine", "\b\b\bhelp\n", false, "Help"},
                      CommandCase{"BackspaceErases", "helpx\b\n", false, "Help"},
                      CommandCase{"SaveWithoutAName", "save\n", true, ""},
                      CommandCase{"SaveWithASpaceOnly", "save \n", true, ""},
                      CommandCase{"Unknown", "frobnicate\n", true, ""},
                      CommandCase{"EmptyLine", "\n", true, ""},
                      CommandCase{"KickWithoutAPlayer", "kick\n", false, "Kick 0"},
                      CommandCase{"KickOfANumberNobodyHas", "kick 7\n", false, "Kick 7"},
                      CommandCase{"BanOfANegativeNumber", "ban -1\n", false, "Ban -1"},
                      CommandCase{"ListUsersEmpty", "listusers\n", false, "UserListTitle\n"},
                      CommandCase{"GlobalMessage", "globalmessage hello all\n", false, "GlobalMessage hello all"}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(Console, QuitAndExitSetTheQuitFlag) {
    for (const char* word : {"quit\n", "EXIT\n"}) {
        // Cleared for each word, or the second would pass on the flag left by the first.
        QuitGameFlag = 0;
        Type(word);
        EXPECT_EQ(+QuitGameFlag, 1) << word;
    }
}

// Three outcomes of one command: the function accepts the name, the name is refused before the
// function is called, and no function is set. The last two print the same error text.
TEST_F(Console, SaveReportsTheSeamsResultAndRefusesFolderNames) {
    std::string out = Type("save first\n");
    EXPECT_EQ(g_saved, std::vector<std::string>{"first"});
    EXPECT_NE(out.find("Save first\nSuccessSave\n"), std::string::npos) << out;
    out = Type("save ../elsewhere\n");
    EXPECT_NE(out.find("ErrorSave"), std::string::npos) << out;
    // The count stays at the 1 of the first save, which shows that the refusal came before the
    // call and not from its result.
    EXPECT_EQ(g_saved.size(), 1u) << "a name with a folder part never reaches the save";
    SetConsoleSaveFunction(nullptr);
    out = Type("save second\n");
    EXPECT_NE(out.find("ErrorSave"), std::string::npos) << "no saved-game code: the save fails";
}

// The log line arrives between two frames with "hel" on the input line. Had the typed part been
// kept, the later "p" would have completed "help" and printed the help text; the invalid-command
// text proves that it was dropped.
TEST_F(Console, ALogLineArrivingMidTypingIsShownAndDropsTheTypedPart) {
    Type("hel");
    EXPECT_EQ(console->InputLength(), 3);
    LogServerMessage("MSGClientEnter", "Alpha");
    const std::string out = Type("");
    EXPECT_NE(out.find("\nMSGClientEnter Alpha\n"), std::string::npos) << out;
    EXPECT_EQ(console->InputLength(), 0);
    EXPECT_NE(Type("p\n").find(kInvalid), std::string::npos) << "only \"p\" was left to run";
}

// The log itself is indexed newest first, but the console must print in order of arrival, so
// Alpha's line comes before Bravo's. The second empty frame shows that the lines were marked as
// taken.
TEST_F(Console, EveryLogLineOfAPassIsShownInOrder) {
    LogServerMessage("MSGClientEnter", "Alpha");
    LogServerMessage("MSGClientLeave", "Bravo");
    const std::string out = Type("");
    const size_t a = out.find("MSGClientEnter Alpha"), b = out.find("MSGClientLeave Bravo");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_EQ(Type(""), "") << "shown once";
}

TEST_F(Console, TextWrapsAtTheRightEdgeAndScrollsAtTheBottom) {
    // 630 pixels of 8-pixel cells: the 78th character ends the line.
    console->Printf("\n");
    const int y = console->CursorY();
    console->Printf("%s", std::string(78, 'w').c_str());
    // 630 / 8 gives 78 whole cells, 624 pixels; a 79th would end at 632. The cursor has already
    // moved to the next row, 16 pixels down, before another character arrives.
    EXPECT_EQ(console->CursorX(), 0);
    EXPECT_EQ(console->CursorY(), y + 16);
    // Fill the screen: the top lines go, every cell stays on the screen.
    console->Printf("\nTOPLINE\n");
    for (int i = 0; i < 40; ++i) console->Printf("line %d\n", i);
    EXPECT_GT(surface->invalidations, 0);
    // The cells are joined in their stored order without line breaks. A text is found here as long
    // as its cells follow each other.
    std::string screen;
    for (const ConsoleCell& c : console->Cells()) {
        EXPECT_GE(c.y, 0);
        EXPECT_LE(c.y, 410 - 16);
        screen += c.character;
    }
    EXPECT_EQ(screen.find("TOPLINE"), std::string::npos);
    EXPECT_NE(screen.find("line 39"), std::string::npos);
    EXPECT_LE(console->CursorY(), 410 - 16);
}

// Each "\bc" takes one cell away and adds one. If the erased cell stayed in the list, 200 rounds
// would leave 200 cells too many, though the input line would still read "abc".
TEST_F(Console, ErasingAndRetypingDoesNotGrowTheScreen) {
    Type("abc");
    const size_t cells = console->Cells().size();
    for (int i = 0; i < 200; ++i) Type("\bc");
    EXPECT_EQ(console->Cells().size(), cells);
    EXPECT_EQ(std::string(console->InputLine()), "abc");
}

// The message goes through the ordinary send path, which also writes it to the server log with the
// sender's name in front. The console then shows it like other log lines, after a break that ends
// the prompt's line.
TEST_F(Console, APlayersCommLineIsShownAsItsLogLine) {
    GalObj* ship = Make(0, 0, 0, 0);
    std::strcpy(ship->name, "Alpha");
    SendCommToPlayers("hello base", ship, nullptr, 0, -1, -1, -1);
    EXPECT_STREQ(ServerLogLine(0), "Alpha: hello base");
    EXPECT_NE(Type("").find("\nAlpha: hello base\n"), std::string::npos);
}

// --- The terminal -------------------------------------------------------------------------------

TEST(TerminalConsole, PromptsOnlyOnATerminalAndNeverEchoes) {
    // The second constructor flag is the one varied here and decides whether the prompt is
    // written. The raw pointer is kept because Feed is called after the console has taken the
    // surface over.
    for (const bool terminal : {false, true}) {
        std::string out;
        auto surface = std::make_unique<TerminalSurface>(false, terminal, &out);
        TerminalSurface* t = surface.get();
        ServerConsole console(std::move(surface));
        t->Feed("hel", false);
        console.Frame();
        // Unlike the scripted surface, this one holds characters back until their line is
        // complete, so the console's input line is still empty after "hel".
        EXPECT_EQ(console.InputLength(), 0) << "half a line waits for its end";
        t->Feed("p\nstatus\n", false);
        console.Frame();
        EXPECT_EQ(out.find("hel"), std::string::npos) << "typed text is not echoed";
        EXPECT_NE(out.find("Help"), std::string::npos);
        EXPECT_NE(out.find("Players: 0"), std::string::npos);
        EXPECT_EQ(out.find('>') != std::string::npos, terminal) << out;
        EXPECT_EQ(out.find("\n\n\n"), std::string::npos) << "empty lines do not pile up";
    }
}

// Here the first constructor flag varies. The second argument of Feed marks the end of the input:
// the unfinished "help" is run first, and then the quit flag is set in the terminal case alone.
TEST(TerminalConsole, TheEndOfATerminalQuitsAndTheEndOfAPipeDoesNot) {
    for (const bool terminal : {false, true}) {
        QuitGameFlag = 0;
        std::string out;
        auto surface = std::make_unique<TerminalSurface>(terminal, false, &out);
        TerminalSurface* t = surface.get();
        ServerConsole console(std::move(surface));
        t->Feed("help", true);
        console.Frame();
        EXPECT_NE(out.find("Help"), std::string::npos) << "the last line without its break still runs";
        EXPECT_TRUE(t->InputEnded());
        EXPECT_EQ(+QuitGameFlag, terminal ? 1 : 0);
    }
    // The last pass leaves the flag at 1, and it is shared by the whole test program.
    QuitGameFlag = 0;
}

// --- The message log --------------------------------------------------------------------------

TEST(ServerMessageLog, KeepsFiveLinesNewestFirstAndSkipsLongOnes) {
    ClearServerMessageLog();
    // Clearing raises the news flag too, so it has to be lowered before the lines below can be
    // shown to raise it.
    EXPECT_TRUE(ServerLogHasNews());
    ClearServerLogNews();
    for (int i = 0; i < 6; ++i) LogServerText(("line " + std::to_string(i)).c_str());
    EXPECT_TRUE(ServerLogHasNews());
    EXPECT_STREQ(ServerLogLine(0), "line 5");
    EXPECT_STREQ(ServerLogLine(4), "line 1");
    EXPECT_STREQ(ServerLogLine(5), "");
    ClearServerLogNews();
    // The identifier (no archive here) and the argument would pass 80 characters.
    LogServerMessage("MSGClientEnter", std::string(70, 'z').c_str());
    EXPECT_FALSE(ServerLogHasNews());
    EXPECT_STREQ(ServerLogLine(0), "");
    EXPECT_STREQ(ServerLogLine(1), "line 5") << "the older lines still moved";
    // With 60 letters the line is 75 characters long and is stored whole.
    LogServerMessage("MSGClientEnter", std::string(60, 'z').c_str());
    EXPECT_EQ(std::string(ServerLogLine(0)), "MSGClientEnter " + std::string(60, 'z'));
    // Plain text is treated differently from an identifier with an argument: a line that is too
    // long is cut to 79 characters instead of left out.
    LogServerText(std::string(200, 'q').c_str());
    EXPECT_EQ(std::strlen(ServerLogLine(0)), 79u);
    ClearServerMessageLog();
    EXPECT_STREQ(ServerLogLine(1), "");
}

// --- The ban list -------------------------------------------------------------------------------

class BanList : public ServerHarness {
protected:
    // Each test gets its own folder as the home, so a real ban list is not touched. The folders
    // are reset after the variable has changed, in order that the new home is the one used.
    void SetUp() override {
        ServerHarness::SetUp();
        // mkdtemp writes the folder's final name over the six X characters, so this must be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/qv-ban-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        const char* old = std::getenv("QUORVANE_HOME");
        oldHome_ = old ? old : "";
        // An unset variable and an empty one both leave oldHome_ empty; this flag tells them
        // apart, so TearDown can unset the one and restore the other.
        hadHome_ = old != nullptr;
        setenv("QUORVANE_HOME", home_.c_str(), 1);
        plat::ResetFolders();
        // A bad list is reported once per program run unless this is reset, so an earlier test
        // could otherwise swallow the report expected here.
        ResetBanListReports();
        ClearServerMessageLog();
    }
    void TearDown() override {
        if (hadHome_) setenv("QUORVANE_HOME", oldHome_.c_str(), 1);
        else unsetenv("QUORVANE_HOME");
        plat::ResetFolders();
        std::filesystem::remove_all(home_);
        ServerHarness::TearDown();
    }
    // Replaces the whole file. The stream is a temporary that closes at the end of the statement,
    // so the text is on disk before the next address check.
    void Write(const std::string& text) { std::ofstream(home_ + "/quorvane.ban", std::ios::binary) << text; }
    std::string home_, oldHome_;
    bool hadHome_ = false;
};

TEST(BanScanTable, AnEntryMatchesOnlyItsAddress) {
    struct Case {
        const char* text;
        const char* address;
        BanScan result;
    };
    const Case cases[] = {
        {"INET: 10.0.0.7\n", "10.0.0.7", BanScan::kListed},
        {"INET: 10.0.0.7\n", "10.0.0.70", BanScan::kNotListed},
        {"INET: 10.0.0.70\n", "10.0.0.7", BanScan::kNotListed},
        {"INET:\n10.0.0.7\n", "10.0.0.7", BanScan::kListed},
        {"INET: 1.2.3.4\nINET: 10.0.0.7", "10.0.0.7", BanScan::kListed},
        {"inet: 10.0.0.7\n", "10.0.0.7", BanScan::kNotListed},
        {"", "10.0.0.7", BanScan::kNotListed},
        {"  \n\t\n", "10.0.0.7", BanScan::kNotListed},
        {"INET: 1.2.3.4\nINET:", "10.0.0.7", BanScan::kMalformed},
        {"INET: 10.0.0.7 INET:", "10.0.0.7", BanScan::kListed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScanBanList(c.text, std::strlen(c.text), c.address), c.result) << c.text << " / " << c.address;
    // A word of 100 characters is beyond what the scan takes, and makes the list malformed instead
    // of being cut and compared.
    const std::string longWord = "INET: " + std::string(100, '1');
    EXPECT_EQ(ScanBanList(longWord.data(), longWord.size(), "1.1.1.1"), BanScan::kMalformed);
}

TEST_F(BanList, TheFileBansItsAddressesAndABadFileIsLoggedOnce) {
    const uint32_t seven = inet_addr("10.0.0.7"), eight = inet_addr("10.0.0.8");
    EXPECT_FALSE(IsAddressBanned(seven)) << "no file bans nobody";
    Write("INET: 10.0.0.7\n");
    EXPECT_TRUE(IsAddressBanned(seven));
    EXPECT_FALSE(IsAddressBanned(eight));
    ClearServerLogNews();
    // Address 7 is gone from the list, and the tag at the end has no address. The scan for it
    // therefore runs into the bad end: nobody is banned by that result, and the log gets a line.
    Write("INET: 10.0.0.8\nINET:");
    EXPECT_FALSE(IsAddressBanned(seven));
    EXPECT_TRUE(ServerLogHasNews());
    EXPECT_NE(std::string(ServerLogLine(0)).find("GenericBanNoRead"), std::string::npos);
    ClearServerLogNews();
    EXPECT_FALSE(IsAddressBanned(seven));
    EXPECT_FALSE(ServerLogHasNews()) << "reported once, whoever logs in again";
}

// Spaces and dots inside a name are accepted. An empty name, ".." and either kind of slash are
// refused, so a save cannot leave its folder.
TEST(SaveNames, OnlyPlainNamesAreTaken) {
    for (const char* good : {"game", "my game", "a.b"}) EXPECT_TRUE(IsPlainSaveName(good)) << good;
    for (const char* bad : {"", "../x", "a/b", "/etc/x", "..", "a\\b"}) EXPECT_FALSE(IsPlainSaveName(bad)) << bad;
}

// Bits are divided by 8 and cut, not rounded, to hundredths: 9 bits are 1.125 bytes and show 1.12,
// 15 are 1.875 and show 1.87. A negative count shows as zero.
TEST(StatusFigures, BandwidthShowsHundredthsOfAByte) {
    struct Case {
        int32_t bits;
        const char* text;
    };
    for (const Case& c : {Case{0, "0.00"}, Case{8, "1.00"}, Case{9, "1.12"}, Case{12, "1.50"}, Case{15, "1.87"},
                          Case{8007, "1000.87"}, Case{-5, "0.00"}})
        EXPECT_EQ(FormatBandwidth(c.bits), c.text) << c.bits;
}

// The loop goes by the universe's own count, not by a count of its own, so objects already there
// are included. Each new object is set 10 units further along x.
TEST_F(Console, ComplexityIs100PercentAt512Objects) {
    while (universe->Count() < 512) Make(12, universe->Count() * 10, 0, 0);
    EXPECT_EQ(CurrentStatusFigures().complexity, 100);
    EXPECT_NE(Type("status\n").find("Complexity: 100%"), std::string::npos);
}

// The in-process client on slot 0 is the host's own. Both calls must return false and leave its
// slot in the game; the user list then still shows it under number 0.
TEST_F(Console, KickAndBanLeaveTheHostsOwnClientAlone) {
    ScriptedClient own;
    JoinInProcess(own, 0);
    ASSERT_EQ(GetClientSlot(0)->state, kSlotInGame);
    KickWaitMs = 0;
    EXPECT_FALSE(KickPlayer(0));
    EXPECT_FALSE(BanPlayer(0));
    EXPECT_EQ(GetClientSlot(0)->state, kSlotInGame);
    EXPECT_NE(Type("listusers\n").find("0: "), std::string::npos);
    // KickWaitMs is global, so it is put back for the tests that follow.
    KickWaitMs = 1000;
}

// --- The console's window -------------------------------------------------------------------

// A 256 x 128 font map of 1555 pixels whose glyph "A" (code 65: column 1, row 1 of 8 x 13 cells)
// has its top-left pixel set.
std::vector<uint8_t> FontMap(int32_t format = 2, int32_t width = 256, int32_t height = 128) {
    // A 36-byte header and two bytes a pixel: 36 + 256 * 128 * 2 = 65,572 bytes. All pixels start
    // at zero, so one set pixel is enough to tell where a glyph was read from.
    std::vector<uint8_t> map(36 + static_cast<size_t>(width) * height * 2, 0);
    // Eight bytes copy the seven characters and their closing zero. Width, height and format
    // follow at offsets 16, 20 and 28.
    std::memcpy(map.data(), "LTX0.01", 8);
    std::memcpy(map.data() + 16, &width, 4);
    std::memcpy(map.data() + 20, &height, 4);
    std::memcpy(map.data() + 28, &format, 4);
    // A row of the map holds 256 / 8 = 32 glyphs. Code 65 at column 1 of row 1 is glyph 33, so the
    // map begins with the space, code 32.
    const int col = 8, row = 13;  // the glyph's top-left pixel, rows counted from the top
    // For the default size this is (128 - 1 - 13) * 256 + 8 = 29,192, which puts the pixel at byte
    // 36 + 58,384 = 58,420.
    const size_t stored = static_cast<size_t>(height - 1 - row) * width + col;  // bottom row first
    const uint16_t white = 0xFFFF;
    std::memcpy(map.data() + 36 + stored * 2, &white, 2);
    return map;
}

TEST(ConsoleWindow, DrawsGlyphsGreyOnBlackAndRefusesBadFonts) {
    ConsoleWindowPainter painter;
    std::vector<uint8_t> map = FontMap();
    ASSERT_TRUE(painter.LoadFrom(map.data(), static_cast<int32_t>(map.size())));
    painter.DrawCell(16, 26, 'A');
    // A reference, not a copy, so the later checks see what the following DrawCell calls change.
    // Pixels are indexed as y * 630 + x.
    const auto& p = painter.Pixels();
    EXPECT_EQ(p[26 * 630 + 16], ConsoleWindowPainter::kTextColour);
    EXPECT_EQ(p[26 * 630 + 17], 0u);
    painter.DrawCell(16, 26, ' ');
    EXPECT_EQ(p[26 * 630 + 16], 0u) << "a space clears the cell";
    painter.DrawCell(625, 400, 'A');  // past the edge: nothing, no overrun
    // Two bytes are one pixel: a map that misses even its last pixel is refused.
    map.resize(map.size() - 2);
    EXPECT_FALSE(painter.LoadFrom(map.data(), static_cast<int32_t>(map.size()))) << "short map";
    std::vector<uint8_t> other = FontMap(4);
    EXPECT_FALSE(painter.LoadFrom(other.data(), static_cast<int32_t>(other.size()))) << "not 1555";
    // 20 bytes end inside the header, so the length has to be checked before the fields are read.
    EXPECT_FALSE(painter.LoadFrom(other.data(), 20));
    // The first load had succeeded, so this also shows that a failed load does not leave the
    // earlier font in place.
    EXPECT_FALSE(painter.Loaded());
}

}  // namespace
