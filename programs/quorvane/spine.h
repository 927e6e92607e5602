#pragma once
// The start-up spine of quorvane: settings and bindings, the main window and its procedure,
// the start-up of every service in its order, the game and dedicated-server paths, and the
// shutdown that writes the settings back.
#include <cstdint>
#include <string>

class Lu_RenderDevice;

// The services the spine starts and stops, as one table so that tests can record the order.
struct SpineServices {
    int (*cacheInit)(int32_t minKB, int32_t maxKB, int32_t handles, const char* const* archives);
    void (*cacheShutdown)();
    void* (*requestResource)(uint32_t id);
    void (*unRequest)(const void* data);
    // The byte size of a requested block (null: sizes are not checked).
    int32_t (*blockSize)(const void* data);
    // Makes the held sine and cosine tables the ones every rotation reads (null uninstalls).
    void (*installTrigTables)(const int16_t* sine, const int16_t* cosine);
    int (*initDirectInput)();
    int (*initKeyboardState)();
    int (*initMouse)();
    int (*initJoysticks)();
    void (*releaseDirectInput)();
    void (*freeKeyboardState)();
    void (*releaseMouse)();
    void (*releaseSticks)();
    int (*aciInit)(int mode, int rate, int bits);
    void (*aciShutdown)();
    void (*aciRecordInit)(int ms);
    void (*aciRecordClose)();
    void (*aciMusicOn)();
    void (*aciMusicOff)();
    void (*aciSetCDVolume)(int volume);
    void (*aciEnableFX)();
    void (*aciDisableFX)();
    void (*aciSetFXVolume)(int volume);
    void (*aciStreamInit)();
    void (*aciPlayMusic)(int group, int flag);
    void (*initVoiceCodecs)();
    void (*freeVoiceCodecs)();
    // Makes the device for gfx_renderer (0 Glide, 1 Direct3D, 2 OpenGL); not opened.
    Lu_RenderDevice* (*makeDevice)(int renderer);
    void (*playCutscene)(int n);
    void (*runMainMenu)();
    void (*startServerFromSettings)();
};

// The table in force (the real services unless a test replaced entries).
SpineServices& Services();
// The real services.
SpineServices RealServices();

// The program's entry: returns the exit status.
int QuorvaneMain(int argc, const char* const* argv);

// Settings and key bindings at start (command line as one settings text). Returns 0.
int LoadSettings(const std::string& commandLine);
// The same from the program's arguments (argv[0] is the program).
int LoadSettingsFromArgs(int argc, const char* const* argv);
// 0 when every service started, -1 when the program must stop.
int InitSystems();
void RunGame();
// Joins the game at "host[:port]" (the connect setting) and plays it until it ends.
void JoinFromCommandLine(const char* where);
void ShutdownAndSave();
// The dedicated server's path and its game start.
void InitGame();
void StartGame();
int InitRenderer();
void ShutdownRenderer();
// What the quit message does: the console server ends at once; the game shuts down and saves.
void InstallQuitHandler();
int64_t MainWindowProc(uint32_t msg, uint64_t wparam, int64_t lparam);

// Texture callbacks handed to the render devices.
void* FetchGlideTexture(uint32_t texture);
void* FetchDirect3DTexture(uint32_t texture);
void* FetchOpenGLTexture(uint32_t texture);
int ReleaseGlideTexture(uint32_t texture);
int ReleaseDirect3DTexture(uint32_t texture);
int ReleaseOpenGLTexture(uint32_t texture);

// Whether the program runs as the console server (server mode 2).
bool IsConsoleServer();
// The force-feedback switch (low byte of game_forcefeedback, taken once at start).
uint8_t ForceFeedbackSwitch();
// The three resources held locked for the whole run (null when not held).
struct HeldResources {
    void* sine = nullptr;
    void* cosine = nullptr;
    void* gadgets = nullptr;
};
HeldResources& HeldFixedResources();
