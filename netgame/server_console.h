#pragma once
// The dedicated server's console (server mode 2): the operator's command line and the text
// screen it prints to. The console keeps every character on its screen as a cell of a fixed
// grid (the window's 630 x 410 client area by default) and hands its output to a surface: a
// window that draws the cells, or the terminal the server runs in, which gets the output as a
// stream and gives whole lines of standard input as typed characters.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ConsoleWindowPainter;

struct ConsoleCell {
    int16_t x, y;
    char character;
};

// What a printed character is: plain output, the echo of what the operator typed (a terminal
// echoes by itself), or the prompt.
enum class ConsoleStream { kOutput, kEcho, kPrompt };

class ConsoleSurface {
public:
    virtual ~ConsoleSurface() = default;
    virtual int Width() const { return 630; }
    virtual int Height() const { return 410; }
    virtual int CellWidth() const { return 8; }
    virtual int LineHeight() const { return 16; }
    // A character put at a cell (a window draws it at once).
    virtual void DrawCell(int, int, char) {}
    // Every cell moved: the whole screen is to be drawn again.
    virtual void Invalidate() {}
    // Draws every cell (the window's paint).
    virtual void Paint(const std::vector<ConsoleCell>&) {}
    // The output as a stream of characters (a terminal).
    virtual void Stream(char, ConsoleStream) {}
    // The next typed character: false when none waits.
    virtual bool NextChar(uint8_t* character) = 0;
    // The end of a burst of output: a window shows what changed.
    virtual void Flush(const std::vector<ConsoleCell>&) {}
};

// The characters the window's procedure queued (InputQueues::PopChar).
class WindowKeySource : public ConsoleSurface {
public:
    bool NextChar(uint8_t* character) override;
};

// The terminal: output to standard output, each line flushed, the prompt only when standard
// output is a terminal, no echo of typed characters. Standard input is polled without waiting
// and its whole lines become typed characters (also those typed into a window, when there is
// one). The end of a terminal's input quits the server; the end of any other input only stops
// the reading.
// With a video window the console's cells are drawn in it as well (ConsoleWindowPainter).
class TerminalSurface : public ConsoleSurface {
public:
    TerminalSurface();
    // Explicit streams and terminal flags (tests): out gets the output.
    TerminalSurface(bool inputIsTerminal, bool outputIsTerminal, std::string* out);
    ~TerminalSurface() override;
    int CellWidth() const override;
    int LineHeight() const override;
    void DrawCell(int x, int y, char c) override;
    void Invalidate() override;
    void Paint(const std::vector<ConsoleCell>& cells) override;
    void Flush(const std::vector<ConsoleCell>& cells) override;
    void Stream(char character, ConsoleStream kind) override;
    bool NextChar(uint8_t* character) override;
    // Tests feed input here instead of standard input (end: the input ended).
    void Feed(const std::string& bytes, bool end);
    bool InputEnded() const { return ended_; }

private:
    void Poll();
    void Write(char c);
    bool inputTerminal_, outputTerminal_;
    std::string* out_ = nullptr;
    bool fed_ = false;
    std::string partial_;   // a line still being received
    std::string ready_;     // whole lines, handed out character by character
    size_t readyAt_ = 0;
    bool ended_ = false;
    int column_ = 0;
    int blankLines_ = 0;
    std::unique_ptr<ConsoleWindowPainter> painter_;
    bool redraw_ = false;
};

constexpr int kConsoleLineBytes = 80;

class ServerConsole {
public:
    // Prints the banner and the prompt. The surface stays the console's.
    explicit ServerConsole(std::unique_ptr<ConsoleSurface> surface);
    ServerConsole();  // on the terminal
    ~ServerConsole();

    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PutChar(char character);
    void Paint();
    // "\n<text of group 20>\n", the input line cleared, then the prompt.
    void PrintText(const char* textId);
    // One host-loop pass: typed characters, then the message log's new lines.
    void Frame();
    void Execute();
    void ListUsers();
    // The server's start text: name, mode, players, ports, bind address and how to stop it.
    void PrintStartText();

    const std::vector<ConsoleCell>& Cells() const { return cells_; }
    const char* InputLine() const { return input_; }
    int InputLength() const { return length_; }
    int CursorX() const { return cursorX_; }
    int CursorY() const { return cursorY_; }
    ConsoleSurface& Surface() { return *surface_; }

private:
    void Prompt();
    void NewLine();
    void Emit(const std::string& text, ConsoleStream kind = ConsoleStream::kOutput);

    std::unique_ptr<ConsoleSurface> surface_;
    int length_ = 0;
    char input_[kConsoleLineBytes] = {};
    int cursorX_ = 0, cursorY_ = 0;
    std::vector<ConsoleCell> cells_;  // oldest first
    ConsoleStream kind_ = ConsoleStream::kOutput;
};

// The console of a running dedicated server, or null.
extern ServerConsole* TheServerConsole;
// Ask for the console window to be repainted.
void InvalidateConsoleWindow();

// Kick or ban playing client number n (from 0): nothing for a number that names nobody or the
// host's own in-process client. The client is told (message 27, reason 4), the whole server
// waits KickWaitMs, then the client leaves. True when a client was kicked.
bool KickPlayer(int n);
bool BanPlayer(int n);
extern uint32_t KickWaitMs;

// The "status" line's figures.
struct ServerStatusFigures {
    int players;
    std::string frameRate;
    int complexity;       // objects x 100 / 512
    int32_t bits;         // bits encoded for the clients in the pass
};
ServerStatusFigures CurrentStatusFigures();
// "%d.%02d": bytes and hundredths of a byte of a bit count.
std::string FormatBandwidth(int32_t bits);
