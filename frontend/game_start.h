#pragma once
// The road from a menu button into a single-player game and back: the difficulty window every
// single-player mode passes through, the four starts with their films and music, the career
// chain of the story and free modes, the end-of-game screen, and the small option windows the
// page table opens (audio volumes, the number edit box).
#include <cstdint>

#include "frontend/main_menu.h"
#include "gui/services.h"

// ---- What the starts call, replaceable by the tests ----

struct GameStartCalls {
    void (*buildTraining)();
    void (*buildGauntlet)();
    void (*buildFull)();
    int (*startSinglePlayer)();
    void (*runSinglePlayerLoop)();
    void (*playMusic)(int group, int flag);
    void (*playFilm)(const char* name);
    void (*chooseCareer)(void* context);
    bool (*showStoryOpening)(void* context);
    void (*playGauntletVictory)(void* context);
    // The audio window's calls.
    void (*enableSound)();
    void (*setSoundVolume)(int volume);
    void (*musicOn)();
    void (*musicOff)();
    void (*setMusicVolume)(int volume);
};
// The calls of the real game.
GameStartCalls RealGameStartCalls();
// Replaces the calls (tests); RealGameStartCalls() puts the real ones back.
void SetGameStartCalls(const GameStartCalls& calls);
const GameStartCalls& CurrentGameStartCalls();

// ---- The difficulty window ----

// The label of a value: the text identifier of the first row whose threshold is not below it.
const char* DifficultyLabel(int value);
const char* PhysicsLabel(int value);

class MainDifficulty : public Window {
public:
    // The follow-up runs with the front end's context after OK (null: none).
    explicit MainDifficulty(MenuFunction followUp, const char* dialog = "IDD_MAIN_DIFFICULTY");
    void OnInit() override;
    void Update() override;
    void OnCommand(const char* controlId, int code) override;
    void Close(int code) override;

    uint8_t difficulty = 0;
    uint8_t physics = 0;
    uint8_t refresh = 0;
    MenuFunction followUp = nullptr;
};

// ---- The starts (follow-ups of the difficulty window; each returns false: the menu stays) ----

bool StartTrainingGame(void* context);
bool StartGauntletGame(void* context);
bool BeginStoryChain(void* context);
bool BeginFreeModeChain(void* context);
bool StartStoryGame(void* context);
bool StartFreeModeGame(void* context);
// The first link of the story and free-mode chains: the career choice, then the panel put back.
bool RunCareerChoice(void* context);
// The front end's panel, while the menu runs (the career chain moves it).
extern MainControlPanel* FrontEndPanel;

// The end-of-game screen of GameResultCode (only while GameEndScreenFlag is set); modal.
void ShowGameEndScreen(void* context);
// The end screen's manager while it runs (null otherwise).
WindowManager* EndScreenManager();
// The medals screen's manager while it is open (null otherwise).
WindowManager* MedalsScreenManager();
// The background picture and the text identifier (group 10132) of a result code (null: none).
const char* EndScreenBackground(int code);
const char* EndScreenText(int code);

// ---- The option windows ----

// The four volume sliders; every move is stored at once.
class MainAudio : public Window {
public:
    MainAudio();
    void OnInit() override;
    void OnCommand(const char* controlId, int code) override;
};

// "File:" and a number: OK keeps it as the chosen file number.
class MainEditBox : public Window {
public:
    MainEditBox();
    void OnInit() override;
    void OnCommand(const char* controlId, int code) override;
};
// The file number the edit box last accepted.
extern int32_t ChosenFileNumber;
// The decimal value of a text, held to 0..2,147,483,647 (anything not a digit ends it).
int32_t ParseFileNumber(const char* text);
