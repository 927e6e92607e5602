/*
 * Runs the whole life of the program: it reads settings, makes the main window, then takes either
 * the game path (RunGame) or the console server path (InitGame), and turns what happened into the
 * exit status. The start and end of services go through the one table that Table() holds, so a
 * replaced entry changes both paths. Settings must load first, because they decide g_console,
 * which picks the window shape, the quit handler and the path. The cache opens before the
 * resources and textures read from it and closes after them. Signals only set a flag, which a
 * poller acts on while messages are pumped.
 */
#include "programs/quorvane/spine.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "ai/services.h"
#include "engine/direct3d/direct3d_device.h"
#include "engine/glide/glide_device.h"
#include "engine/host.h"
#include "engine/opengl/opengl_device.h"
#include "engine/pipeline/pipeline.h"
#include "engine/render_device.h"
#include "flight/services.h"
#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/pump.h"
#include "foundation/random.h"
#include "foundation/settings.h"
#include "foundation/system_helpers.h"
#include "frontend/save_load.h"
#include "frontend/services.h"
#include "media/aci.h"
#include "media/cutscene.h"
#include "media/services.h"
#include "media/voice.h"
#include "netgame/entry/entry.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_storage.h"
#include "netgame/dedicated_stats.h"
#include "netgame/game_entry.h"
#include "netgame/loops/game_state.h"
#include "netgame/services.h"
#include "netgame/server_console.h"
#include "netgame/sockets.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/softgpu/glide_layer.h"
#include "platform/window.h"
#include "story/services.h"
#include "universe/flight/collision.h"
#include "universe/flight/flight.h"
#include "universe/flight/gadget_table.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/munitions.h"
#include "universe/solar/stations.h"

namespace {

constexpr const char* kWindowTitle = "Quorvane v1.2";
constexpr const char* kBindingsFile = "quorvane.ctl";
constexpr uint32_t kSineTable = 23, kCosineTable = 24, kGadgetTable = 587;
// The gadget table is an array of 753-byte records, so the largest block accepted is 753 * 256 =
// 192768 bytes.
constexpr int32_t kGadgetTypeBytes = 753, kMaxGadgetTypes = 256;

// A copy made by LoadSettings; changing game_forcefeedback later does not change it.
uint8_t g_forceFeedback = 0;
HeldResources g_held;
bool g_console = false;
// Set by RunGame and JoinFromCommandLine, which return nothing; QuorvaneMain turns it into exit
// status 1.
bool g_startFailed = false;
// volatile sig_atomic_t is the type the language lets a signal handler write, so the handler does
// no more than set this and leaves the work to PollStopSignal.
volatile std::sig_atomic_t g_stopSignal = 0;
bool g_stopRequested = false;

// Any number other than 1 or 2 makes a Glide device. InitRenderer's branches must sort the numbers
// the same way, since the setup record it passes to open has to match the device made here.
// ShutdownRenderer deletes the result.
Lu_RenderDevice* MakeDevice(int renderer) {
    if (renderer == 1) return new Lu_Direct3D();
    if (renderer == 2) return new Lu_Opengl();
    return new Lu_Glide();
}

// Built on first use and handed out by reference, so an entry replaced through Services() holds
// for every later call made here.
SpineServices& Table() {
    static SpineServices table = RealServices();
    return table;
}

// SIGINT/SIGTERM end the game the way closing its window does. The console server ends its
// game loop instead (each client is told goodbye, the game closed, the cache and archives
// released) and the program returns 0; the request holds until the loop has seen it.
void OnStopSignal(int) { g_stopSignal = 1; }
// Runs in the pump, outside the signal handler, where posting messages and changing game state are
// allowed. The flag is cleared before it is acted on, so a signal arriving just after is picked up
// by the next poll.
void PollStopSignal(void*) {
    if (g_stopSignal) {
        g_stopSignal = 0;
        if (g_console) g_stopRequested = true;
        else plat::PostQuit(0);
    }
    // Written again on each poll, because g_stopRequested stays set: if starting a game clears
    // QuitGameFlag, the next poll raises it once more.
    if (g_stopRequested) QuitGameFlag = 1;
}

// std::exit does not return, so the end of QuorvaneMain, with its poller removal and window
// teardown, is not reached this way and the status is 0.
void QuitGame(int) {
    ShutdownAndSave();
    std::exit(0);
}
// Skips ShutdownAndSave, so neither the settings nor the bindings are written.
void QuitConsole(int) { std::exit(0); }

// Reads a binding file of exactly 1,900 bytes into the table. -1 cannot open, 0 bad size or
// short read (the table may be partly overwritten, as the callers then clear or replace it),
// 1 read.
int ReadBindingFile(const std::string& path, uint8_t* table) {
    plat::BinaryFile f;
    if (!f.Open(path, plat::BinaryFile::Mode::Read)) return -1;
    // The size is tested before reading, so a file of the wrong length leaves the table as it was;
    // only a short read can change part of it.
    if (f.Size() != kBindingTableBytes) return 0;
    return f.Read(table, kBindingTableBytes) == size_t(kBindingTableBytes) ? 1 : 0;
}

// Tries the file named by control_file first and falls back to quorvane.ctl. An emptied name is
// the signal between the two blocks: with "my.ctl" missing, control[0] becomes zero and the second
// block runs; with "my.ctl" read in full, the name stands and the second block is skipped. The
// comparison ignores case, so "QUORVANE.CTL" goes straight to the second block.
void LoadBindings() {
    SettingsBlock& live = LiveSettings();
    char* control = live.control_file;
    uint8_t* table = live.bindings;
    if (control[0] != '\0' && strcasecmp(control, kBindingsFile) != 0) {
        int r = ReadBindingFile(plat::UserPath(control), table);
        if (r < 0) {
            ShowInfo("Info 134: There was an error reading the user control file.  Trying \"quorvane.ctl\" instead.");
            control[0] = '\0';
        } else {
            if (r == 0) {
                ShowInfo("Info 52: There was an error reading the user control file.  Trying \"quorvane.ctl\" instead.");
                control[0] = '\0';
            }
            // Also runs after a bad read; the block below then overwrites or clears the whole
            // table, so nothing of that read remains.
            FixControlBindings(table);  // a user binding file's old key codes
        }
    }
    if (control[0] == '\0' || strcasecmp(control, kBindingsFile) == 0) {
        // A player's own quorvane.ctl wins; a new player starts from the data set's default.
        std::string path = plat::UserPath(kBindingsFile);
        // When neither folder has the file, the path stays in the user folder, the open fails, and
        // the player gets the message and an all-zero table.
        if (!plat::FileExists(path) && plat::FileExists(plat::DataPath(kBindingsFile)))
            path = plat::DataPath(kBindingsFile);
        int r = ReadBindingFile(path, table);
        if (r < 0) {
            ShowInfo("Info 135: There was an error reading \"quorvane.ctl\".  Please reassign your user controls.");
            std::memset(table, 0, kBindingTableBytes);
        } else if (r == 0) {
            ShowInfo("Info 51: There was an error reading \"quorvane.ctl\".  Please reassign your user controls.");
            std::memset(table, 0, kBindingTableBytes);
            control[0] = '\0';
        }
    }
}

// Writes under the fixed name whichever file the bindings came from, so a differently named
// control_file is not touched, and bindings taken from the data folder's default become the
// player's own file.
void SaveBindings() {
    const uint8_t* table = LiveSettings().bindings;
    plat::WriteFileAtomic(plat::UserPath(kBindingsFile), table, kBindingTableBytes);
}

// The trig tables are uninstalled first because rotations read straight from the held blocks,
// which may go once unrequested. Clearing g_held afterwards means a second call releases nothing
// twice. Must run before cacheShutdown.
void ReleaseHeldResources() {
    SpineServices& s = Table();
    s.installTrigTables(nullptr, nullptr);
    if (g_held.sine) s.unRequest(g_held.sine);
    if (g_held.cosine) s.unRequest(g_held.cosine);
    if (g_held.gadgets) s.unRequest(g_held.gadgets);
    g_held = HeldResources{};
}

// The handlers that lower subsystems' tables hold are filled in by their owners at start-up.
void InstallGameHandlers() {
    // Both start paths call this once the cache is open and the fixed resources are held, and
    // before a game or menu begins.
    InstallClientEntry();
    InstallFlightHandlers();
    InstallCollisionServices();
    InstallAIServices();
    InstallDamageServices();
    InstallGadgetTickServices();
    InstallMunitionHandlers();
    InstallStationHandlers();
    InstallFrontEndScreens();
    InstallDedicatedStatsScreen();
    SetStatsSaveWindowFactory(&MakeSaveLoadMenuWindow);
    InstallHudMessageHandlers();
    InstallClientStorageHandlers();
    // A character's munition that hits a character's ship counts as that character's attack.
    GetCollisionHooks().recordCollisionAttack = [](GalObj& munition, GalObj& victim) { RecordCollisionAttack(munition, victim); };
    SetClientFrameWork(ClientFrameWork);
}

// A held block read at a fixed size must be at least that size: a damaged archive ends the
// program with a clear message before anything reads past the block.
bool HeldBlockFits(const void* block, int32_t need) {
    // When the table has no blockSize entry a non-null block passes unmeasured; a null block fails
    // either way.
    SpineServices& s = Table();
    if (!block) return false;
    return !s.blockSize || s.blockSize(block) >= need;
}

// Requests all three blocks, checks them, and only then installs the trig tables. The cache must
// already be open, and ReleaseHeldResources is the matching end.
void RequestHeldResources() {
    SpineServices& s = Table();
    g_held.sine = s.requestResource(kSineTable);
    g_held.cosine = s.requestResource(kCosineTable);
    g_held.gadgets = s.requestResource(kGadgetTable);
    if (!HeldBlockFits(g_held.sine, kTrigTableBytes) || !HeldBlockFits(g_held.cosine, kTrigTableBytes))
        FatalError("The sine or cosine table resource is missing or shorter than 65536 bytes.", "LoadTrigTables");
    // Three size tests work together: at least one record, whole records, and no more than 256. A
    // block of 1506 bytes is two records and passes; 1000 bytes leaves a remainder of 247 and
    // fails. The lower bound is needed because an empty block would pass the remainder test.
    if (!g_held.gadgets || (s.blockSize && (s.blockSize(g_held.gadgets) < kGadgetTypeBytes ||
                                            s.blockSize(g_held.gadgets) % kGadgetTypeBytes != 0 ||
                                            s.blockSize(g_held.gadgets) > kGadgetTypeBytes * kMaxGadgetTypes)))
        FatalError("The gadget type table resource is missing or its size is not a whole number of records.",
                   "RequestHeldResources");
    // The real table is checked against the loader rules once, here, for the whole run.
    if (s.requestResource == DREXL_RequestResource && s.blockSize) {
        // Comparing the function pointer limits this check to the real loader: a table with a
        // replaced requestResource gets just the size tests above.
        const std::string problem = CheckGadgetTable(static_cast<const uint8_t*>(g_held.gadgets),
                                                     static_cast<size_t>(s.blockSize(g_held.gadgets)));
        if (!problem.empty()) FatalError(problem.c_str(), "RequestHeldResources");
    }
    // The installer takes bare pointers with no length, so both sizes have to be proved before
    // this call.
    s.installTrigTables(static_cast<const int16_t*>(g_held.sine), static_cast<const int16_t*>(g_held.cosine));
}

}  // namespace

// The braces zero every entry first, so a service added to the struct but not assigned here is a
// null pointer and calling it would crash.
SpineServices RealServices() {
    SpineServices s{};
    s.cacheInit = DREXL_Init;
    s.cacheShutdown = DREXL_Shutdown;
    s.requestResource = DREXL_RequestResource;
    s.unRequest = DREXL_UnRequest;
    s.blockSize = DREXL_BlockSize;
    s.installTrigTables = InstallTrigTables;
    s.initDirectInput = InitDirectInput;
    s.initKeyboardState = InitKeyboardState;
    s.initMouse = InitMouse;
    s.initJoysticks = InitJoysticks;
    s.releaseDirectInput = ReleaseDirectInput;
    s.freeKeyboardState = FreeKeyboardState;
    s.releaseMouse = ReleaseMouse;
    s.releaseSticks = ReleaseSticks;
    s.aciInit = ACIInit;
    s.aciShutdown = ACIShutdown;
    s.aciRecordInit = ACIRecordInit;
    s.aciRecordClose = ACIRecordClose;
    s.aciMusicOn = ACIMusicOn;
    s.aciMusicOff = ACIMusicOff;
    s.aciSetCDVolume = ACISetCDVolume;
    s.aciEnableFX = ACIEnableFX;
    s.aciDisableFX = ACIDisableFX;
    s.aciSetFXVolume = ACISetFXVolume;
    s.aciStreamInit = ACIStreamInit;
    s.aciPlayMusic = ACIPlayMusic;
    s.initVoiceCodecs = InitVoiceCodecs;
    s.freeVoiceCodecs = FreeVoiceCodecs;
    s.makeDevice = MakeDevice;
    s.playCutscene = PlayCutscene;
    s.runMainMenu = RunMainMenu;
    s.startServerFromSettings = StartServerFromSettings;
    return s;
}

SpineServices& Services() { return Table(); }
bool IsConsoleServer() { return g_console; }
uint8_t ForceFeedbackSwitch() { return g_forceFeedback; }
HeldResources& HeldFixedResources() { return g_held; }

// Fills the state that the rest of the start depends on: the music table, the bindings, and the
// two switches copied out of the settings. It must run before the window, the quit handler or any
// service.
int LoadSettings(const std::string& commandLine) {
    // Steps 1, 2 and 4 to 7: clear the separate strings, defaults, quorvane.cfg, the save image,
    // the command line and the file named by `config`.
    for (int i = 0; i < 32; ++i) MusicTrackTable[i] = static_cast<uint16_t>(i + 1);
    ReadSettingsAtStart(commandLine);
    const SettingsBlock& live = LiveSettings();
    for (int g = 0; g < kMusicGroupCount; ++g) {
        // Each group packs its first track in the low byte and its last in the high byte: start 3
        // and end 7 give 0x0703. Both must fit in a byte for the halves to stay apart. Entries
        // past kMusicGroupCount keep their plain i + 1 value.
        uint16_t start = static_cast<uint16_t>(live.music_start_tracks[g]);
        uint16_t end = static_cast<uint16_t>(live.music_end_tracks[g]);
        MusicTrackTable[g] = static_cast<uint16_t>(start | (end << 8));
    }
    // Comes after the settings are read, because control_file says which binding file to load.
    LoadBindings();
    g_forceFeedback = static_cast<uint8_t>(live.game_forcefeedback & 0xFF);
    g_console = live.net_dedicatedserver == kServerConsole;
    return 0;
}

int LoadSettingsFromArgs(int argc, const char* const* argv) {
    return LoadSettings(BuildCommandLineText(argc, argv));
}

// Starts the game's services in dependency order: cache, held resources and handlers, input,
// sound, voice, and the renderer last. The main window must already exist, since InitRenderer
// passes its token to the device.
int InitSystems() {
    SpineServices& s = Table();
    const SettingsBlock& set = LiveSettings();
    // Sizes are in KB, so this asks for 32 MB at least and 96 MB at most. A result of 1 means too
    // little memory; any other nonzero result is reported as a bad archive.
    int r = s.cacheInit(32768, 98304, 64512, kGameArchiveList);
    if (r == 1) {
        ShowInfo("Not enough memory.  You need at least %dMB memory free to use Quorvane.", 40);
        return -1;
    }
    if (r != 0) {
        ShowInfo("Info 136: Cannot initialize DREXL.\nA DX file is corrupted or missing.");
        return -1;
    }
    RequestHeldResources();
    InstallGameHandlers();
    // The chain stops at the first nonzero result, so later devices are not started after a
    // failure.
    if (s.initDirectInput() != 0 || s.initKeyboardState() != 0 || s.initMouse() != 0) {
        s.cacheShutdown();
        return -1;
    }
    // The result is not looked at: unlike keyboard and mouse, joysticks are optional and their
    // failure does not stop the start.
    s.initJoysticks();
    if (!set.snd_disable) {
        int a = s.aciInit(1, 44100, 16);
        // The two failures differ in weight: -2 closes sound but lets the start go on, while -1
        // closes input, sound and cache and ends it.
        if (a == -2) {
            s.aciShutdown();
        } else if (a == -1) {
            s.releaseDirectInput();
            s.freeKeyboardState();
            s.releaseMouse();
            s.releaseSticks();
            s.aciShutdown();
            s.cacheShutdown();
            return -1;
        }
        s.aciRecordInit(4000);
        if (set.snd_music) {
            s.aciMusicOn();
            s.aciSetCDVolume(set.snd_music_vol);
        } else {
            s.aciMusicOff();
        }
        if (set.snd_sound) {
            s.aciEnableFX();
            s.aciSetFXVolume(set.snd_sound_vol);
            s.aciStreamInit();
        } else {
            s.aciDisableFX();
        }
    }
    // Outside the snd_disable test, so the voice codecs are set up even when sound is off.
    s.initVoiceCodecs();
    if (InitRenderer() != 0) return -1;
    if (RenderDevice) RenderDevice->setGamma(set.gfx_gamma);
    return 0;
}

void RunGame() {
    // A failed start returns without ShutdownAndSave, so the settings and binding files stay as
    // they were.
    if (InitSystems() != 0) {
        g_startFailed = true;  // every failed start ends nonzero, after its message box
        return;
    }
    SpineServices& s = Table();
    if (SeparateSettings().connect[0]) {
        // +connect host[:port]: straight into that server's game, then out.
        JoinFromCommandLine(SeparateSettings().connect);
        // Also reached when the join failed, since JoinFromCommandLine only records the failure
        // and returns; every service is up by then and has to be closed.
        ShutdownAndSave();
        return;
    }
    s.playCutscene(0);
    s.aciPlayMusic(0, 1);
    s.runMainMenu();
    // Reached when the menu returns by itself. A quit message goes through QuitGame instead, which
    // does the same shutdown and exits.
    ShutdownAndSave();
}

// The host name, with its ending zero, has to fit in 32 bytes. The port from the settings is
// handed to the parser as the default. Failures go to stderr and g_startFailed, and the caller
// does the cleanup.
void JoinFromCommandLine(const char* where) {
    char host[32];
    uint16_t port = 0;
    const uint16_t defaultPort = static_cast<uint16_t>(LiveSettings().net_game_port);
    if (!ParseConnectAddress(where, host, sizeof host, defaultPort, &port)) {
        std::fprintf(stderr, "quorvane: connect: \"%s\" is not a host or host:port\n", where);
        g_startFailed = true;
        return;
    }
    const uint32_t address = ResolveHostAddress(host);
    // A zero address means the name did not resolve, and the join is then not tried; both failures
    // give the same message.
    if (address == 0 || JoinRemoteGame(kLinkTcp, address, port, SeparateSettings().password, 0) != 0) {
        std::fprintf(stderr, "quorvane: connect: no game at %s\n", where);
        g_startFailed = true;
        return;
    }
    RunClientLoop();
}

// Ends what InitSystems started. The order matters near the end: held resources and the renderer,
// with its textures, go before the cache they come from, and the files are written last, from
// settings still in memory.
void ShutdownAndSave() {
    SpineServices& s = Table();
    s.freeVoiceCodecs();
    s.aciRecordClose();
    s.aciShutdown();
    s.freeKeyboardState();
    s.releaseMouse();
    s.releaseSticks();
    s.releaseDirectInput();
    ReleaseHeldResources();
    ShutdownRenderer();
    s.cacheShutdown();
    WriteSettingsAtExit();
    SaveBindings();
}

// Picks callbacks, device and setup record from one number, gfx_renderer, then builds the pipeline
// on the opened device. Needs the main window and an open cache.
int InitRenderer() {
    const SettingsBlock& set = LiveSettings();
    ScreenWidth = 640;
    ScreenHeight = 480;
    Lu_ScreenDesc screen{};
    screen.width = 640;
    screen.height = 480;
    screen.minFilter = screen.magFilter = 1;
    screen.gamma = set.gfx_gamma;
    screen.widthF = 640.0f;
    screen.heightF = 480.0f;
    int renderer = set.gfx_renderer;
    if (renderer == 1) {
        screen.fetch = FetchDirect3DTexture;
        screen.release = ReleaseDirect3DTexture;
    } else if (renderer == 2) {
        screen.fetch = FetchOpenGLTexture;
        screen.release = ReleaseOpenGLTexture;
    } else {
        // Only Glide takes the filter choice through the screen description, as 2 for no bilinear
        // filtering. The other two keep 1 here and receive the setting in setup.bilinear.
        if (!set.gfx_bilinear_filter) screen.minFilter = screen.magFilter = 2;
        screen.fetch = FetchGlideTexture;
        screen.release = ReleaseGlideTexture;
        AllocTextureArchiveIndex();
        sg::InstallGlideLibrary();
    }
    RenderDevice = Table().makeDevice(renderer);

    Lu_DeviceSetup setup{};
    Lu_GlideSetup glide{};
    // open takes an untyped pointer, so nothing but this branching keeps record and device
    // matched. A gfx_renderer of 7, for example, gets a Glide device from MakeDevice and the Glide
    // record here.
    void* setupArg = &setup;
    uint32_t window = plat::MainWindowToken();
    if (renderer == 1 || renderer == 2) {
        setup.window = window;
        setup.textureSlots = 1280;
        setup.dithering = 1;
        setup.tripleBuffer = uint8_t(set.gfx_triple_buffer);
        setup.depthBuffer = uint8_t(set.gfx_depth_buffer);
        setup.bilinear = uint8_t(set.gfx_bilinear_filter);
        setup.trilinear = uint8_t(set.gfx_trilinear_filter);
        setup.antialias = uint8_t(set.gfx_antialias);
        setup.deviceSpecular = 0;
        setup.secondPassSpecular = 1;
        setup.palTextures = uint8_t(set.gfx_paltextures);
        setup.mipMapping = 0;
        setup.videoCard = uint8_t(set.gfx_videocard);
        setup.depthBits = 16;
        setup.colourBits = 16;
    } else {
        glide.magic = kGlideSetupMagic;
        glide.textureSlots = 1280;
        glide.tripleBuffer = uint32_t(set.gfx_triple_buffer);
        glide.depthBuffer = uint32_t(set.gfx_depth_buffer);
        glide.antialias = uint32_t(set.gfx_antialias);
        glide.window = window;
        setupArg = &glide;
    }
    int result = RenderDevice->open(&screen, setupArg);
    if (result != 0) {
        RenderDevice = nullptr;
        ReportRenderDeviceError(result);
    }
    GfxPipeline = new Lu_GfxPipeline(RenderDevice);
    GfxPipeline->setQuality(1, 2, 1, 1);
    RenderDevice->enableClipping();
    RenderDevice->enableAntialiasing();
    // The hooks look at RenderDevice when a box is shown rather than keeping the pointer, so they
    // do nothing while there is no device.
    SetInfoBoxDeviceHooks([] { if (RenderDevice) RenderDevice->pause(); },
                          [] { if (RenderDevice) RenderDevice->resume(); });
    return 0;
}

void ShutdownRenderer() {
    // The hooks go first, so that no info box can pause or resume a device being torn down.
    SetInfoBoxDeviceHooks(nullptr, nullptr);
    // The pipeline was built on the device's pointer, so it is deleted before the device. Nulling
    // both pointers makes a repeated call delete nothing.
    delete GfxPipeline;
    GfxPipeline = nullptr;
    delete RenderDevice;
    RenderDevice = nullptr;
    FreeTextureArchiveIndex();
}

// Texture callbacks: the first archive that gives a block wins; the release callbacks undo a
// fetch in the same order and stop at the first archive where a block was released.
void* FetchGlideTexture(uint32_t t) {
    if (void* p = LockIndexedTexture(ResourceId(kArchiveP8, t, true))) return p;
    if (void* p = LockIndexedTexture(ResourceId(kArchive565Main, t, true))) return p;
    return LockIndexedTexture(ResourceId(kArchive565Sw, t));
}

// The release is not told which archive served the fetch, so it asks in fetch order. For a texture
// found only in the 565 main archive, the P8 unlock reports nothing and the second unlock returns
// 1.
int ReleaseGlideTexture(uint32_t t) {
    if (UnlockIndexedTexture(ResourceId(kArchiveP8, t, true))) return 1;
    if (UnlockIndexedTexture(ResourceId(kArchive565Main, t, true))) return 1;
    return UnlockIndexedTexture(ResourceId(kArchive565Sw, t)) ? 1 : 0;
}

namespace {
// The flag is read at the moment of each call, so it must have the same value at a release as at
// its fetch; otherwise the release looks in a different set of archives.
bool AlphaFetch() { return RenderDevice && RenderDevice->fetchingAlphaVariant; }
bool PalettedD3D() {
    // The cast gives null both for another kind of device and when there is no device, so either
    // case counts as not paletted.
    auto* d = dynamic_cast<Lu_Direct3D*>(RenderDevice);
    return d && d->usesPalettedTextures();
}
}  // namespace

void* FetchDirect3DTexture(uint32_t t) {
    // The alpha variant comes from the 1555 archive alone; a miss is returned as it is, with no
    // fallback to an opaque picture.
    if (AlphaFetch()) return DREXL_RequestResource(ResourceId(kArchive1555, t, true));
    if (PalettedD3D())
        if (void* p = DREXL_RequestResource(ResourceId(kArchiveP8, t, true))) return p;
    if (void* p = DREXL_RequestResource(ResourceId(kArchive565Main, t, true))) return p;
    return DREXL_RequestResource(ResourceId(kArchive1555, t));
}

int ReleaseDirect3DTexture(uint32_t t) {
    if (AlphaFetch()) return DREXL_UnRequestResource(ResourceId(kArchive1555, t, true)) ? 1 : 0;
    // Asks about the palette mode again, so that mode must not change between a fetch and its
    // release.
    if (PalettedD3D() && DREXL_UnRequestResource(ResourceId(kArchiveP8, t, true))) return 1;
    if (DREXL_UnRequestResource(ResourceId(kArchive565Main, t, true))) return 1;
    return DREXL_UnRequestResource(ResourceId(kArchive1555, t)) ? 1 : 0;
}

// Like the Direct3D fetch but without the paletted archive, which is not tried for OpenGL even
// when gfx_paltextures is set.
void* FetchOpenGLTexture(uint32_t t) {
    if (AlphaFetch()) return DREXL_RequestResource(ResourceId(kArchive1555, t, true));
    if (void* p = DREXL_RequestResource(ResourceId(kArchive565Main, t, true))) return p;
    return DREXL_RequestResource(ResourceId(kArchive1555, t));
}

int ReleaseOpenGLTexture(uint32_t t) {
    if (AlphaFetch()) return DREXL_UnRequestResource(ResourceId(kArchive1555, t, true)) ? 1 : 0;
    if (DREXL_UnRequestResource(ResourceId(kArchive565Main, t, true))) return 1;
    return DREXL_UnRequestResource(ResourceId(kArchive1555, t)) ? 1 : 0;
}

int64_t MainWindowProc(uint32_t msg, uint64_t wparam, int64_t lparam) {
    // This handler sees every message first. When it returns nonzero the switch below is skipped,
    // so focus, key and paint state do not change for that message.
    if (TPCMessageProc(msg, wparam, lparam)) return plat::DefaultWindowProc(msg, wparam, lparam);
    WindowState& ws = ProgramWindowState();
    switch (msg) {
    case plat::QM_DESTROY:
        plat::PostQuit(0);
        return 0;
    case plat::QM_SETFOCUS:
        // The game's window follows the focus, restored here and minimized when focus is lost,
        // while the console window stays put. The console pointer is tested because the window
        // exists before InitGame creates the console and after it deletes it.
        if (!g_console)
            plat::ShowMainWindow(plat::ShowState::Restored);
        else if (TheServerConsole)
            InvalidateConsoleWindow();
        ws.hasFocus = 1;
        return 0;
    case plat::QM_KILLFOCUS:
        if (!g_console) plat::ShowMainWindow(plat::ShowState::Minimized);
        ws.hasFocus = 0;
        return 0;
    case plat::QM_PAINT:
        if (g_console && TheServerConsole) TheServerConsole->Paint();
        ws.exposed = 1;
        return 0;
    case plat::QM_ERASEBKGND:
        // The game answers 1 without erasing anything; the console window leaves the erasing to
        // the default handling.
        return g_console ? plat::DefaultWindowProc(msg, wparam, lparam) : 1;
    case plat::QM_KEYDOWN:
        // Without a table, key presses are dropped altogether. The code is one byte, so the table
        // needs 256 entries: scan code 0x48 with the extended bit becomes 0xC8, its own slot apart
        // from plain 0x48.
        if (ws.keyDownTable) {
            // Extended keys take bit 7, as the binding files name them (cursor up 0xC8, ...).
            uint8_t code = static_cast<uint8_t>(plat::KeyScanCode(lparam) | (plat::KeyExtended(lparam) ? 0x80 : 0));
            ws.keyDownTable[code] = 1;
            ws.lastKey = code;
            InputQueues::PushKey(code);
        }
        return 0;
    case plat::QM_KEYUP:
        // A release clears only the held state; lastKey and the queue record presses and are left
        // alone.
        if (ws.keyDownTable) {
            uint8_t code = static_cast<uint8_t>(plat::KeyScanCode(lparam) | (plat::KeyExtended(lparam) ? 0x80 : 0));
            ws.keyDownTable[code] = 0;
        }
        return 0;
    case plat::QM_CHAR:
        // Only the low byte of the character is kept, so 0x0141 would be stored and queued as
        // 0x41.
        ws.lastChar = static_cast<uint8_t>(wparam & 0xFF);
        InputQueues::PushChar(ws.lastChar);
        return 0;
    case plat::QM_ACTIVATEAPP:
        return 0;
    case plat::QM_MUSICNOTIFY:
        // Only a track that played to its end is started again; other music notices are taken and
        // ignored.
        if (wparam == plat::kMusicNotifySuccessful) ACIReplayCD();
        return 0;
    default:
        return plat::DefaultWindowProc(msg, wparam, lparam);
    }
}

namespace {
// Set when the console server or the game could not start (the program then ends nonzero).
bool g_consoleStartFailed = false;
}

// The console server's whole run, from opening the cache to closing it. It starts no sound, mouse
// or renderer and writes no settings at the end.
void InitGame() {
    SpineServices& s = Table();
    WindowState& ws = ProgramWindowState();
    // Asks for less than the game does: 24 MB at least and 72 MB at most.
    int r = s.cacheInit(24576, 73728, 64512, kGameArchiveList);
    if (r != 0) {
        if (r == 1)
            ShowInfo("Not enough memory.  You need at least %dMB memory free to use Quorvane.", 24);
        else
            ShowInfo("Info 138: Cannot initialize DREXL.\nFile QUORVANE.DX is corrupted or missing.");
        g_consoleStartFailed = true;
        // Wait for a key only where one can be pressed: a terminal server has no window keys.
        if (plat::HasVideoWindow()) {
            // Clears lastKey and pumps until a pass leaves it zero, so a key pressed earlier does
            // not end the wait that follows.
            while (ws.lastKey) {
                ws.lastKey = 0;
                PumpMessages();
            }
            while (!ws.lastKey) {
                PumpMessages();
                plat::GetClock().Sleep(10);
            }
        }
        PumpMessages();
        return;
    }
    // Must exist before StartGame, which prints through this pointer without testing it.
    TheServerConsole = new ServerConsole();
    TheServerConsole->PrintText("InitGame");
    RequestHeldResources();
    InstallGameHandlers();
    // The server runs without a keyboard if it has to; the result is kept so that the state is
    // freed only when it was set up.
    bool keyboard = s.initKeyboardState() == 0;
    StartGame();
    PumpMessages();
    if (keyboard) s.freeKeyboardState();
    delete TheServerConsole;
    // Nulled at once because the window outlives the console: MainWindowProc tests this pointer
    // when a paint or focus message arrives later.
    TheServerConsole = nullptr;
    ReleaseHeldResources();
    s.cacheShutdown();
}

// An empty load_game starts a new server from the settings; otherwise the saved game is loaded,
// where a null result means success and anything else names the message to show.
void StartGame() {
    TheServerConsole->PrintText("StartGame");
    PumpMessages();
    const char* saved = SeparateSettings().load_game;
    if (saved[0] == '\0') {
        Table().startServerFromSettings();
        return;
    }
    const char* message = StartConsoleServerFromSave(saved);
    if (!message) return;
    // Passed through "%s" so that a percent sign in the text is not read as a format.
    ShowInfo("%s", ConsoleText(message).c_str());
}

// Reads g_console, so the settings must be loaded before this is called.
void InstallQuitHandler() { SetQuitHandler(g_console ? QuitConsole : QuitGame); }

int QuorvaneMain(int argc, const char* const* argv) {
    LoadSettingsFromArgs(argc, argv);
    SimRandom().Seed(static_cast<uint32_t>(plat::GetClock().WallSeconds()));
    GetGameClock().SetGameEpoch();
    std::fprintf(stderr, "quorvane: data folder %s\nquorvane: user folder %s\n", plat::DataDir().c_str(),
                 plat::UserDir().c_str());

    plat::WindowShape shape;
    shape.title = kWindowTitle;
    if (g_console) {
        shape.x = 10, shape.y = 10, shape.width = 630, shape.height = 410, shape.captioned = true;
    } else {
        shape.x = 0, shape.y = 0, shape.width = 640, shape.height = 480, shape.captioned = false;
    }
    // Set before the window is made, so that messages sent during its creation already reach this
    // procedure.
    plat::SetWindowProc(MainWindowProc);
    if (!plat::CreateMainWindow(shape)) {
        std::fprintf(stderr, "quorvane: the main window cannot be created\n");
        return 1;
    }
    plat::ShowMainWindow(plat::ShowState::Normal);

    InstallQuitHandler();
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    int poller = plat::AddPoller(PollStopSignal, nullptr);

    // Cleared so that another call in the same process starts fresh. g_stopSignal is left alone,
    // so a signal not yet polled since the handlers went in still counts.
    g_consoleStartFailed = g_startFailed = g_stopRequested = false;
    HostListenFailed = 0;
    if (g_console)
        InitGame();
    else
        RunGame();
    plat::RemovePoller(poller);
    plat::DestroyMainWindow();
    // Any one of the three failures gives status 1. The conditional binds more loosely than the
    // or, so it applies to all three together.
    return g_consoleStartFailed || g_startFailed || HostListenFailed ? 1 : 0;
}
