/*
 * Runs the dedicated server's text console: it gathers typed characters into a command line,
 * carries the command out and shows the replies together with new server log lines.
 * ServerConsole::Frame is the pump: it drains the surface's NextChar, calls Execute on a line
 * break, then takes the log lines and flushes once. Output goes the other way, from Emit through
 * PutChar, which feeds a plain text stream and also keeps a list of positioned cells from which a
 * window can be repainted. TerminalSurface sits between the two, joining standard input, standard
 * output and, where there is one, the video window.
 */
#include "netgame/server_console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "flight/services.h"
#include "foundation/settings.h"
#include "netgame/comm_handle.h"
#include "netgame/console_window.h"
#include "netgame/game_entry.h"
#include "netgame/gamespy.h"
#include "netgame/loops/game_loops.h"
#include "netgame/loops/game_state.h"
#include "netgame/message_kinds.h"
#include "netgame/playing_clients.h"
#include "netgame/scores.h"
#include "netgame/server/server.h"
#include "netgame/ban_list.h"
#include "netgame/server_log.h"
#include "platform/clock.h"
#include "platform/terminal.h"
#include "platform/window.h"
#include "universe/services.h"

ServerConsole* TheServerConsole = nullptr;
// Milliseconds between the goodbye and the removal of a kicked client; 0 skips the wait.
uint32_t KickWaitMs = 1000;

namespace {

constexpr uint8_t kKickedByServer = 4;
constexpr char kBackspace = 8;
// The object count that status reports as 100% complexity.
constexpr int kComplexityObjects = 512;

std::string Group20(const char* id) { return GroupText(kConsoleTextGroup, id); }

// Compares two words without regard to ASCII case. The final test needs both to end together, so
// "kick" does not match "kicks".
bool SameWord(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

// The argument read as a decimal number; 0 when it is not one.
int ReadNumber(const char* text) {
    // Reads leading spaces, one optional sign, then digits up to the first other character:
    // "12abc" gives 12, and text without digits gives 0.
    const char* p = text;
    while (*p == ' ') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Clamped on each digit, so the multiplication cannot overflow however many digits are
        // typed.
        if (value > 1000000) value = 1000000;
    }
    return static_cast<int>(negative ? -value : value);
}

// Turns a player number into a client slot and sends that client away, banning it first if asked.
// Returns false, with nothing sent, when the number has no slot or the slot's link is not TCP.
bool KickOrBan(int n, bool ban) {
    const int slot = PlayingClientSlot(n);
    if (slot < 0) return false;
    ClientSlot* s = GetClientSlot(slot);
    // The host's own player (the in-process link) is never sent away.
    if (!s || s->link.GetLinkKind() != kLinkTcp) return false;
    // The ban is taken from the slot, so it has to come before ServerClientLeave gives the slot
    // up.
    if (ban) AddClientBan(slot);
    s->link.SendByte(kSmGoodbye);
    s->link.SendByte(kKickedByServer);
    s->link.Flush(0);
    // Blocks the caller so that the flushed goodbye can go out before the client is removed.
    if (KickWaitMs) plat::GetClock().Sleep(KickWaitMs);
    ServerClientLeave(slot);
    return true;
}

}  // namespace

// --- Surfaces ---------------------------------------------------------------------------------

bool WindowKeySource::NextChar(uint8_t* character) { return InputQueues::PopChar(character); }

TerminalSurface::TerminalSurface()
    : inputTerminal_(plat::StdinIsTerminal()), outputTerminal_(plat::StdoutIsTerminal()) {
    if (plat::HasVideoWindow()) {
        painter_ = std::make_unique<ConsoleWindowPainter>();
        // Without a loaded painter the drawing calls do nothing and the cell sizes come from the
        // base class; the text stream still works.
        if (!painter_->Load()) painter_.reset();
    }
}

// With fed_ set, neither standard input nor the window is read: characters come only from Feed.
// Output is appended to `out`, or goes to standard output when that is null.
TerminalSurface::TerminalSurface(bool inputIsTerminal, bool outputIsTerminal, std::string* out)
    : inputTerminal_(inputIsTerminal), outputTerminal_(outputIsTerminal), out_(out), fed_(true) {}

TerminalSurface::~TerminalSurface() = default;

int TerminalSurface::CellWidth() const {
    return painter_ ? ConsoleWindowPainter::kCellWidth : ConsoleSurface::CellWidth();
}
int TerminalSurface::LineHeight() const {
    return painter_ ? ConsoleWindowPainter::kLineHeight : ConsoleSurface::LineHeight();
}
void TerminalSurface::DrawCell(int x, int y, char c) {
    if (painter_) painter_->DrawCell(x, y, c);
}
void TerminalSurface::Invalidate() {
    if (!painter_) return;
    // Only marks the picture as stale; the next Flush or Paint redraws it from the cells.
    redraw_ = true;
    InvalidateConsoleWindow();
}
void TerminalSurface::Paint(const std::vector<ConsoleCell>& cells) {
    if (!painter_) return;
    painter_->Redraw(cells);
    redraw_ = false;
    painter_->Present();
}
// Cells were already drawn one by one through DrawCell, so the full redraw is needed only after
// Invalidate.
void TerminalSurface::Flush(const std::vector<ConsoleCell>& cells) {
    if (!painter_) return;
    if (redraw_) painter_->Redraw(cells);
    redraw_ = false;
    painter_->Present();
}

void TerminalSurface::Write(char c) {
    if (out_) *out_ += c;
    else std::fputc(c, stdout);
}

// Writes the plain text version of the output. Echo is left out, and a prompt appears only on a
// terminal, so redirected output holds no prompt marks.
void TerminalSurface::Stream(char c, ConsoleStream kind) {
    if (kind == ConsoleStream::kEcho || c == kBackspace) return;
    if (kind == ConsoleStream::kPrompt) {
        if (!outputTerminal_) return;
        Write(c);
        ++column_;
        if (!out_) std::fflush(stdout);
        return;
    }
    if (c == '\n') {
        // Runs of empty lines shrink to one, so that the prompt's line breaks do not pile up.
        if (column_ > 0) {
            // column_ above 0 means this break ends a line with text; at 0 it would make an empty
            // line. So "a\n\n\n\nb" comes out as a, one empty line, b.
            blankLines_ = 0;
        } else if (blankLines_ >= 1) {
            return;
        } else {
            ++blankLines_;
        }
        Write('\n');
        column_ = 0;
        if (!out_) std::fflush(stdout);
        return;
    }
    Write(c);
    ++column_;
}

// Releases input in whole lines only: after "he" and then "lp\nqu", ready_ gains "help\n" and "qu"
// waits in partial_. At the end of input a break is added, so an unfinished last line still runs.
void TerminalSurface::Feed(const std::string& bytes, bool end) {
    partial_ += bytes;
    if (end) {
        if (!partial_.empty()) partial_ += '\n';
        ended_ = true;
    }
    size_t cut = partial_.rfind('\n');
    if (cut != std::string::npos) {
        // The consumed part is removed and the read index reset together; one without the other
        // would skip or repeat characters.
        ready_.erase(0, readyAt_);
        readyAt_ = 0;
        ready_ += partial_.substr(0, cut + 1);
        partial_.erase(0, cut + 1);
        // A terminal echoed the line and its break itself: output starts on a fresh line.
        if (inputTerminal_) column_ = blankLines_ = 0;
    }
    // End of input quits the game only when typed at a terminal. A server whose input is a file or
    // pipe keeps running after it ends.
    if (end && inputTerminal_) QuitGameFlag = 1;
}

void TerminalSurface::Poll() {
    if (fed_ || ended_) return;
    char buffer[512];
    // At most eight reads of 512 bytes per call, so a fast stream cannot hold this loop
    // indefinitely.
    for (int i = 0; i < 8; ++i) {
        size_t count = 0;
        const plat::StdinRead r = plat::ReadStdinNow(buffer, sizeof buffer, &count);
        if (r == plat::StdinRead::kNothing) return;
        if (r == plat::StdinRead::kEnd) {
            Feed(std::string(), true);
            return;
        }
        Feed(std::string(buffer, count), false);
        // A line that never ends is cut, so that a stream without line breaks cannot grow.
        if (partial_.size() > 4096) Feed("\n", false);
    }
}

bool TerminalSurface::NextChar(uint8_t* character) {
    // Standard input is polled only once the released lines are used up, and the window's queue is
    // asked only when they give nothing.
    if (readyAt_ >= ready_.size()) Poll();
    if (readyAt_ < ready_.size()) {
        *character = static_cast<uint8_t>(ready_[readyAt_++]);
        return true;
    }
    // What is typed into the console's window, when it has one.
    return !fed_ && plat::HasVideoWindow() && InputQueues::PopChar(character);
}

// --- The console ------------------------------------------------------------------------------

ServerConsole::ServerConsole(std::unique_ptr<ConsoleSurface> surface) : surface_(std::move(surface)) {
    Emit(Group20("Banner"));
    Emit("\n");
    Prompt();
    surface_->Flush(cells_);
}

ServerConsole::ServerConsole() : ServerConsole(std::make_unique<TerminalSurface>()) {}

ServerConsole::~ServerConsole() {
    // Ends the line that the prompt left open, so later terminal output does not follow it.
    surface_->Stream('\n', ConsoleStream::kOutput);
}

void ServerConsole::Emit(const std::string& text, ConsoleStream kind) {
    // PutChar takes the stream kind from kind_, so it is set for this text only and then restored.
    const ConsoleStream before = kind_;
    kind_ = kind;
    for (char c : text) PutChar(c);
    kind_ = before;
}

void ServerConsole::Printf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Emit(buffer, kind_);
}

void ServerConsole::NewLine() {
    cursorX_ = 0;
    cursorY_ += surface_->LineHeight();
}

// Places one character at the cursor, which counts in the surface's units and not in columns, then
// wraps and scrolls as needed.
void ServerConsole::PutChar(char c) {
    surface_->Stream(c, kind_);
    const int cell = surface_->CellWidth();
    const int line = surface_->LineHeight();
    if (c == kBackspace) {
        // Backspace only moves the cursor, stopping at the left edge; it neither erases nor
        // returns to the line above.
        cursorX_ = cursorX_ - cell < 0 ? 0 : cursorX_ - cell;
    } else if (c == '\n') {
        NewLine();
    } else {
        // A character over an older one replaces it, so that erasing and retyping does not
        // grow the list.
        for (auto it = cells_.rbegin(); it != cells_.rend(); ++it) {
            if (it->x == cursorX_ && it->y == cursorY_) {
                // base() of a reverse iterator points one element past it, so the next one's
                // base() is the matched cell itself. Replacing on each write keeps one cell per
                // position, so the search can stop here.
                cells_.erase(std::next(it).base());
                break;
            }
        }
        cells_.push_back(ConsoleCell{static_cast<int16_t>(cursorX_), static_cast<int16_t>(cursorY_), c});
        surface_->DrawCell(cursorX_, cursorY_, c);
        cursorX_ += cell;
        // Wraps as soon as another whole cell would not fit: with width 80 and cells of 8, the
        // character at 72 moves the cursor to 80, past 72, and a new line starts.
        if (cursorX_ > surface_->Width() - cell) NewLine();
    }
    if (cursorY_ > surface_->Height() - line) {
        // One character advances at most one line, so a single line of scrolling is enough. Cells
        // pushed above the top are dropped, and the moved rest needs a full redraw.
        cursorY_ -= line;
        std::vector<ConsoleCell> kept;
        kept.reserve(cells_.size());
        for (ConsoleCell& k : cells_) {
            k.y = static_cast<int16_t>(k.y - line);
            if (k.y >= 0) kept.push_back(k);
        }
        cells_.swap(kept);
        surface_->Invalidate();
    }
}

void ServerConsole::Paint() { surface_->Paint(cells_); }

void ServerConsole::Prompt() {
    Emit("\n");
    Emit(">", ConsoleStream::kPrompt);
}

// Shows a text outside the command flow. The partly typed command is discarded, because the new
// prompt starts on an empty line.
void ServerConsole::PrintText(const char* textId) {
    Emit("\n" + Group20(textId) + "\n");
    length_ = 0;
    input_[0] = 0;
    Prompt();
    surface_->Flush(cells_);
}

void ServerConsole::Frame() {
    uint8_t c = 0;
    while (surface_->NextChar(&c)) {
        if (c == kBackspace || c == 127) {
            if (length_ > 0) {
                input_[--length_] = 0;
                // Steps back, overwrites the character with a space and steps back again, since a
                // backspace alone erases nothing.
                Emit("\b \b", ConsoleStream::kEcho);
            }
        } else if (c == '\r' || c == '\n') {
            // length_ can reach kConsoleLineBytes, so the index is clamped; in a full line the
            // terminator replaces the last character. Further characters are ignored until the
            // line is run or shortened.
            input_[length_ < kConsoleLineBytes - 1 ? length_ : kConsoleLineBytes - 1] = 0;
            Emit("\n", ConsoleStream::kEcho);
            Execute();
            length_ = 0;
            std::memset(input_, 0, sizeof input_);
            Prompt();
        } else if (length_ < kConsoleLineBytes) {
            input_[length_++] = static_cast<char>(c);
            Emit(std::string(1, static_cast<char>(c)), ConsoleStream::kEcho);
        }
    }
    std::string lines[kServerLogLines];
    const int n = TakeNewServerLogLines(lines);
    if (n > 0) {
        // Every line that came since the last pass is shown; a partly typed command is dropped.
        for (int i = 0; i < n; ++i) Emit("\n" + lines[i] + "\n");
        length_ = 0;
        std::memset(input_, 0, sizeof input_);
        Prompt();
    }
    surface_->Flush(cells_);
}

void ServerConsole::Execute() {
    char line[kConsoleLineBytes];
    // Works on a copy because the split below writes a terminator over the first space.
    std::memcpy(line, input_, sizeof line);
    line[kConsoleLineBytes - 1] = 0;
    char* argument = std::strchr(line, ' ');
    // Only the first space splits, so "save my game" has the argument "my game". Without a space
    // the argument is an empty string, never null.
    if (argument) *argument++ = 0;
    else argument = line + std::strlen(line);
    if (SameWord(line, "help")) {
        Printf("%s", Group20("Help").c_str());
    } else if (SameWord(line, "kick")) {
        const int n = ReadNumber(argument);
        Printf("%s %d", Group20("Kick").c_str(), n);
        KickPlayer(n);
    } else if (SameWord(line, "save") && *argument) {
        // Reached only with a name; a bare "save" falls through to the invalid command reply.
        Printf("%s %s", Group20("Save").c_str(), argument);
        const bool saved = SaveGameFromConsole(argument);
        Printf("\n%s\n", ConsoleText(saved ? "SuccessSave" : "ErrorSave").c_str());
    } else if (SameWord(line, "globalmessage")) {
        Printf("%s %s", Group20("GlobalMessage").c_str(), argument);
        BroadcastToPlayers(argument);
    } else if (SameWord(line, "ban")) {
        const int n = ReadNumber(argument);
        Printf("%s %d", Group20("Ban").c_str(), n);
        BanPlayer(n);
    } else if (SameWord(line, "status")) {
        const ServerStatusFigures f = CurrentStatusFigures();
        Printf("Players: %d   Frame Rate: %s   Complexity: %d%%   Bandwidth: %s", f.players, f.frameRate.c_str(),
               f.complexity, FormatBandwidth(f.bits).c_str());
    } else if (SameWord(line, "listusers")) {
        ListUsers();
    } else if (SameWord(line, "exit") || SameWord(line, "quit")) {
        // Only raises the flag; the console finishes its frame as usual.
        QuitGameFlag = 1;
    } else {
        Printf("Invalid command.  Type \"help\" for a list of commands.");
    }
}

// Numbers the players from 0 in list order; kick and ban take a player number too. Names are
// padded or cut to 16 characters to keep the columns aligned.
void ServerConsole::ListUsers() {
    Printf("%s\n", Group20("UserListTitle").c_str());
    int n = 0;
    for (const PlayingClient& c : PlayingClients())
        Printf("%d: %-16.16s %-9d%-9d%s\n", n++, c.name.c_str(), c.ping, c.frags, c.team.c_str());
}

void ServerConsole::PrintStartText() {
    const SettingsBlock& s = LiveSettings();
    char mode[128] = {};
    GetGameModeText(mode, sizeof mode);
    const char* ip = SeparateSettings().ip;
    Emit("\n");
    Printf("%s %s\n", Group20("StartName").c_str(), s.net_server_name);
    Printf("%s %s\n", Group20("StartMode").c_str(), mode);
    Printf("%s %d\n", Group20("StartPlayers").c_str(), s.net_max_players);
    Printf("%s %u\n", Group20("StartGamePort").c_str(), static_cast<unsigned>(HostGamePort()));
    // With net_game_port at 0 the host's game port is shown instead.
    Printf("%s %u\n", Group20("StartLanPort").c_str(),
           static_cast<unsigned>(s.net_game_port ? s.net_game_port : HostGamePort()));
    if (TheGameSpyReporter())
        Printf("%s %d\n", Group20("StartGameSpyPort").c_str(), s.net_gamespy_port);
    else
        Printf("%s\n", Group20("StartGameSpyOff").c_str());
    Printf("%s %s\n", Group20("StartAddress").c_str(), ip[0] ? ip : Group20("StartAllAddresses").c_str());
    Printf("%s\n", Group20("StartStop").c_str());
    length_ = 0;
    std::memset(input_, 0, sizeof input_);
    Prompt();
    surface_->Flush(cells_);
}

void InvalidateConsoleWindow() { plat::InvalidateMainWindow(); }

bool KickPlayer(int n) { return KickOrBan(n, false); }
bool BanPlayer(int n) { return KickOrBan(n, true); }

ServerStatusFigures CurrentStatusFigures() {
    ServerStatusFigures f{};
    f.players = static_cast<uint8_t>(PlayingClients().size());
    char rate[32];
    // The profiler's figure is used once it has published one; until then the server's own average
    // stands in.
    if (FrameProfiler.Published()) {
        f.frameRate = FrameProfiler.FormatFPS(rate, sizeof rate);
    } else {
        std::snprintf(rate, sizeof rate, "%d", Server().rateAverage);
        f.frameRate = rate;
    }
    const int32_t objects = UniverseRegistry() ? UniverseRegistry()->Count() : 0;
    // Whole percent, rounded down: 300 objects give 30000 / 512 = 58. It is not capped, so more
    // than 512 objects can show above 100.
    f.complexity = objects * 100 / kComplexityObjects;
    f.bits = EncodedBitCount;
    return f;
}

// Formats bits as bytes with two decimals, cut and not rounded. For 13 bits, 13 / 8 is 1 and the
// remaining 5 give 625 / 10 = 62, so "1.62". Negative counts show as "0.00".
std::string FormatBandwidth(int32_t bits) {
    if (bits < 0) bits = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%d.%02d", bits / 8, (bits % 8) * 125 / 10);
    return text;
}
