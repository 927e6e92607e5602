#pragma once
// The dedicated server's console: its window text and statistics.
class ServerConsole {
public:
    ServerConsole();
    ~ServerConsole();
    // Print the text of a text identifier (its words from the language archive).
    void PrintText(const char* textId);
    // Draw the console into the main window.
    void Paint();
};

// The console of a running dedicated server, or null.
extern ServerConsole* TheServerConsole;
// Ask for the console window to be repainted.
void InvalidateConsoleWindow();
