// ClientFrameWork: the client's own part of a frame, from input to drawing.
#include <cstring>

#include "engine/services.h"
#include "flight/services.h"
#include "foundation/clocks.h"
#include "foundation/fixed.h"
#include "foundation/pump.h"
#include "foundation/settings.h"
#include "media/aci.h"
#include "media/cutscene.h"
#include "media/services.h"
#include "netgame/client/client_comm.h"
#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"
#include "netgame/client/client_status.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/loops/game_state.h"
#include "netgame/message_kinds.h"
#include "universe/services.h"

namespace {

ClientHudMessageFn g_showHud = nullptr;
ClientScreenshotFn g_screenshot = nullptr;
// Holds the tickCounter value of the last ClientPumpControls call that went through.
uint32_t g_lastPumpTick = 0;
// Smoothed force from frame to frame, x first and then z; ForceFromAcceleration halves the old
// share each time.
int32_t g_feedback[2] = {0, 0};

// Indexes into the key-down table. The keypad's Enter is the main Enter code with bit 0x80 set, so
// it has a slot of its own.
constexpr uint8_t kScanEsc = 0x01, kScanEnter = 0x1C, kScanPadEnter = 0x9C;
constexpr uint8_t kCharEsc = 27;
constexpr uint8_t kMsgInterfaceClosed = 28;
constexpr uint32_t kPromptGroup = 674;
constexpr int kCameraDistance = 60;
constexpr int kSimSection = 0, kDisplaySection = 1;

void Hud(int message) {
    if (g_showHud) g_showHud(message);
}

bool KeyHeld(uint8_t code) {
    const uint8_t* keys = ProgramWindowState().keyDownTable;
    // Without a table no key counts as held.
    return keys && keys[code];
}

// Taking over the current velocity as the last one makes the next ForceFromAcceleration measure
// only what changes from here on, so a pause or a view switch gives no jolt.
void ResetCameraKeepView(ClientState& s) {
    std::memset(s.cameraPosition, 0, sizeof s.cameraPosition);
    std::memset(s.cameraAngles, 0, sizeof s.cameraAngles);
    std::memcpy(s.lastOwnVelocity, Client().ownShip.own.velocity, sizeof s.lastOwnVelocity);
}

// A view switch: camera distance 60, camera reset, trails cleared, last velocity current.
void SwitchView(ClientState& s, int view) {
    SetClientViewMode(view);
    s.viewMode = view;
    FlightView().fieldOfView = static_cast<float>(kCameraDistance);
    ResetCameraKeepView(s);
}

// A prompt of group 674 in a box in the middle of a cleared screen.
void DrawPromptBox(const char* id) {
    // Draws nothing while there is no device or no screen size, so callers may ask for the box at
    // any time.
    if (!GfxPipeline || ScreenWidth <= 0 || ScreenHeight <= 0) return;
    Lu_RenderDevice* device = GfxPipeline->device();
    if (!device) return;
    const float w = static_cast<float>(ScreenWidth), h = static_cast<float>(ScreenHeight);
    device->clearRect(0, 0, w, h, 0);
    device->beginFrame(256, 1024);
    // The box spans 30 to 70 percent of the width and 45 to 55 percent of the height: at 640 by
    // 480 that is about x 192 to 448 and y 216 to 264.
    device->fillRect2D(w * 0.3f, h * 0.45f, w * 0.7f, h * 0.55f, 0x402010, 0);
    int32_t cellW = 8, cellH = 8;
    GetFontCellSize(&cellW, &cellH, 0);
    // Half a text cell is taken off the middle line to centre the text: at height 480 with a cell
    // of 16 it starts at y 232.
    DrawLanguageText(kPromptGroup, id, static_cast<int32_t>(w * 0.3f), static_cast<int32_t>(h * 0.5f) - cellH / 2,
                     0xFFFFFF, 0, 1, static_cast<int32_t>(w * 0.4f));
    device->flushPolygons();
    device->flip();
}

// Pause of a single-player game: the box stays until a key is pressed.
void PauseGame(ClientState& s) {
    // Cleared first so that the key that asked for the pause does not end it at once. The pump
    // inside the loop is what lets a new key or a quit arrive.
    ProgramWindowState().lastKey = 0;
    while (!QuitGameFlag && ProgramWindowState().lastKey == 0) {
        DrawPromptBox("GamePause");
        PumpMessages();
    }
    ResetCameraKeepView(s);
}

// The client's side of the action keys.
void RunActionKey(ClientState& s, int action, bool alive) {
    ClientGlobals& c = Client();
    // The marker is cleared for all target actions before the alive test, so this also happens for
    // a dead pilot.
    if (action >= 31 && action <= 44) s.targetMarker = 0;
    switch (action) {
        case 82:
            IncZoom();
            return;
        case 83:
            DecZoom();
            return;
        case 85:
            // A networked game does not stop for one player; it only shows HUD message 39.
            if (!NetworkedGameFlag) PauseGame(s);
            else Hud(39);
            return;
        case 86:
            Hud(15);
            if (g_screenshot) g_screenshot();
            return;
        case 87:
            FrameProfiler.Toggle();
            return;
        default: break;
    }
    // Zoom, pause, screenshot and profiler above work for a dead pilot too; everything below needs
    // a living one.
    if (!alive) return;
    // Indexed by action - 31, one entry for each action from 31 to 44: action 41 takes entry 10
    // and shows message 29. Both ranges must change together.
    static const int kTargetHud[14] = {23, 24, 25, 26, 27, 32, 33, 34, 35, 36, 29, 30, 37, 31};
    // Indexed by action - 72. The first two are not in numeric order: action 72 gives view 1 and
    // action 73 gives view 0.
    static const int kViews[6] = {1, 0, 2, 3, 4, 5};
    if (action >= 31 && action <= 44) {
        Hud(kTargetHud[action - 31]);
        return;
    }
    if (action >= 72 && action <= 77) {
        SwitchView(s, kViews[action - 72]);
        return;
    }
    switch (action) {
        case 17: Hud(20); break;
        // ClientSendVoice reads this later in the same frame, and the next frame clears it again,
        // so talking lasts only while the action keeps coming.
        case 47: s.control.transmit = 1; break;
        case 48:
        case 49:
            // Both actions start with an empty line; action 49 puts a slash in front, so typing
            // goes on behind it.
            s.chatMode = kChatTyping;
            std::memset(s.chatLine, 0, sizeof s.chatLine);
            if (action == 49) s.chatLine[0] = '/';
            break;
        case 50: s.chatMode = kChatWingman; break;
        case 55: Hud(28); break;
        case 57: Hud(38); break;
        case 78: SwitchView(s, 13); break;
        case 79:
            // The view is refused while there is no last munition, marked by id -1; view 19 below
            // treats the target the same way.
            if (c.ownShip.own.lastMunitionId != -1) SwitchView(s, 12);
            break;
        case 80:
            if (c.ownShip.own.targetId != -1) SwitchView(s, 19);
            break;
        case 81: SwitchView(s, 17); break;
        default: break;
    }
}

// The wingman menu reads the character queue: Esc leaves it, a digit 1..7 sends call digit - 1.
void ReadWingmanKeys(ClientState& s, COMM_HANDLE& link) {
    uint8_t ch = 0;
    // The loop ends as soon as Esc or a valid digit changes the mode, and later characters stay in
    // the queue. Other characters are taken out and ignored.
    while (s.chatMode == kChatWingman && InputQueues::PopChar(&ch)) {
        if (ch == kCharEsc) {
            // Esc goes through the releasing mode, which keeps the flight controls neutral until
            // the key is up.
            s.chatMode = kChatReleasing;
        } else if (ch >= '1' && ch <= '7') {
            s.chatMode = kChatFlying;
            uint8_t order[kWingmanOrderBytes];
            // The digit '3' sends call 2. Nothing goes out when the order cannot be encoded, but
            // the menu is left all the same.
            if (EncodeWingmanOrder(ch - '1', Client().ownShip.own.shipId, order))
                for (uint8_t b : order) link.SendByte(b);
        }
    }
    ProgramWindowState().lastKey = 0;
}

// Step 5.1: the control record of this frame.
ControlRecord BuildControlRecord(ClientState& s, COMM_HANDLE& link) {
    // Every early return hands back this neutral record, so keys used for chat, the wingman menu
    // or an interface do not steer the ship.
    ControlRecord record = NeutralControlRecord();
    const bool interfaceOpen = s.interfaceState != 0 || s.currentInterface != 0;
    // Chat input runs before the interface test, so it is still read while an interface is open.
    if (s.chatMode == kChatTyping) ClientTypeChatLine(link);
    if (s.chatMode == kChatWingman) ReadWingmanKeys(s, link);
    if (interfaceOpen) return record;
    if (s.chatMode == kChatReleasing) {
        // Neutral until Esc and both Enter keys are up, otherwise the key that closed the chat
        // would also act as a flight control.
        if (KeyHeld(kScanEsc) || KeyHeld(kScanEnter) || KeyHeld(kScanPadEnter)) return record;
        s.chatMode = kChatFlying;
    }
    if (s.chatMode != kChatFlying) return record;
    if (ClientControlSource source = GetClientControlSource()) source(record);
    else ControlData().Poll(record);
    return record;
}

// Must run before RunKindHandlers, which moves entries: positions are compared and stored here
// first, so that movement shows up in the next frame's velocities.
void StepVelocities(ClientGlobals& c, ClientState& s) {
    const int32_t divisor = c.ownShip.own.stepsBefore > 0 ? c.ownShip.own.stepsBefore : 1;
    for (int i = 0; i < c.mirrorCount; ++i) {
        const UniMicro& e = c.mirror[i];
        // Skips free entries and free-running effects alike, so those get no new step velocity.
        if (e.id < 0) continue;
        const bool movesItself = (KindInfo(e.kind).replicationClass & 2) != 0;
        for (int a = 0; a < 3; ++a) {
            const int64_t moved = static_cast<int64_t>(e.position[a]) - s.previousPosition[i][a];
            int64_t v = moved * 256 / divisor;
            // Kinds without replication bit 2 get the own ship's velocity on top. With 30 units
            // moved in 3 steps and an own velocity of 256, the result is 2560 + 256 = 2816.
            if (!movesItself) v += c.ownShip.own.velocity[a];
            s.stepVelocity[i][a] = static_cast<int32_t>(v);
            s.previousPosition[i][a] = e.position[a];
        }
    }
}

// Step 12: each entry's kind handler, then own-motion compensation of self-moving kinds.
void RunKindHandlers(ClientGlobals& c, ClientState& s) {
    const int32_t step = c.ownShip.own.steps;
    // Effects spawned by the handlers start running in the next frame.
    const int count = c.mirrorCount;
    for (int i = 0; i < count; ++i) {
        UniMicro& e = c.mirror[i];
        if (e.id == -1) continue;  // free; objects and free-running effects (-2) both run
        if (ClientKindHandler handler = ClientHandlerOf(e.kind))
            handler(reinterpret_cast<ClientMirror*>(&e), step);
        if (e.id == -1) continue;  // the handler ended the entry
        const bool movesItself = (KindInfo(e.kind).replicationClass & 2) != 0;
        // Only self-moving kinds with a radiusShift of 0 are moved here; for the others the
        // handler has the last word on position.
        if (!movesItself || e.radiusShift != 0) continue;
        const ObjectMotion& m = s.motion[i];
        for (int a = 0; a < 3; ++a) {
            // Velocities are in 1/256 units and cut to whole units before the step count is
            // applied: 640 gives 2 units a step, so 6 over 3 steps. The 64-bit product cannot
            // overflow.
            const int64_t own = static_cast<int64_t>(s.ownMovement[a] / 256) * step;
            const int64_t self = static_cast<int64_t>(m.velocity[a] / 256) * step;
            e.position[a] = static_cast<int32_t>(e.position[a] - own + self);
        }
        // The three angles start at byte 23 of the entry, an odd offset, so they are read and
        // written through memcpy instead of directly.
        uint16_t* angles = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(&e) + 23);
        for (int a = 0; a < 3; ++a) {
            uint16_t v;
            std::memcpy(&v, angles + a, 2);
            // The cast lets the angle wrap at 65536.
            v = static_cast<uint16_t>(v + m.rates[a] * step);
            std::memcpy(angles + a, &v, 2);
        }
    }
}

// Step 14: the jolt of the own ship's acceleration, in its own frame.
void ForceFromAcceleration(ClientGlobals& c, ClientState& s) {
    const int32_t divisor = c.ownShip.own.stepsBefore > 0 ? c.ownShip.own.stepsBefore : 1;
    int32_t a[3];
    for (int i = 0; i < 3; ++i) {
        // Velocity change per step since the last frame. The stored velocity is replaced each
        // time, so steady flight gives zero.
        a[i] = (c.ownShip.own.velocity[i] - s.lastOwnVelocity[i]) / divisor;
        s.lastOwnVelocity[i] = c.ownShip.own.velocity[i];
    }
    Vector32 local{a[0], a[1], a[2]};
    // The force device needs the jolt as the pilot feels it, so the vector is turned by the ship's
    // orientation before x and z are used.
    RotateVectorByAngles(local, c.ownShip.own.orientation);
    const int32_t strength = LiveSettings().game_forcefeedback_strength;
    // Averages the old force with the new one. From 0, with strength 2 and x 40, it becomes 80 / 2
    // = 40, and without further acceleration 20 in the next frame, so a jolt fades out.
    g_feedback[0] = (g_feedback[0] + strength * local.x) / 2;
    g_feedback[1] = (g_feedback[1] - strength * local.z) / 2;
    AddForceFeedbackVector(g_feedback[0], g_feedback[1]);
    UpdateForceFeedback();
}

}  // namespace

void SetClientHudMessage(ClientHudMessageFn show) { g_showHud = show; }
void SetClientScreenshot(ClientScreenshotFn take) { g_screenshot = take; }
void ShowClientHudMessage(int message) { Hud(message); }

// No fraction is lost over time. With velocity 640 and carry 0, the first call moves 512 and keeps
// 128; the second moves 512 + 256 = 768 and keeps 0, together 1280. Negative velocities work too:
// -128 moves -256 and then 0. The caller must keep the carry between calls.
void UpdateOwnMotionCarry(const int32_t velocity[3], int32_t carry[3], int32_t movement[3]) {
    for (int i = 0; i < 3; ++i) {
        carry[i] += velocity[i] & 0xFF;
        movement[i] = (velocity[i] & ~0xFF) + (carry[i] & ~0xFF);
        carry[i] &= 0xFF;
    }
}

// The numbered steps depend on their order: the control record comes before the voice that reads
// its transmit flag, and the velocities before the handlers that move entries.
int ClientFrameWork(int) {
    ClientGlobals& c = Client();
    if (!c.state) return 0;
    ClientState& s = *c.state;
    COMM_HANDLE& link = c.link;
    // 1. Quit.
    if (QuitGameFlag) {
        ACIUpdate(0xDEAD);
        StopForceFeedback();
        CloseInterfaceAtGameEnd();
        return 0;
    }
    // 2.
    s.control.transmit = 0;
    FrameProfiler.EnterSection(kSimSection);
    // 3. The dead pilot's view, and back.
    const uint8_t ownKind = c.ownShip.own.playerKind;
    // Of the interface states, 0, 5, 7 and 8 are left alone for a dead pilot; any other is closed
    // and the server told.
    if (ownKind == kOwnKindDead) {
        const int st = s.interfaceState;
        if (st != 0 && st != 5 && st != 7 && st != 8) {
            CloseInterfaceAtGameEnd();  // the open interface closed and both numbers cleared
            link.SendByte(kMsgInterfaceClosed);
        }
        // Switching only on a change keeps the camera from being reset in every frame.
        if (s.viewMode != kViewRespawn) SwitchView(s, kViewRespawn);
    } else if (ownKind == 0 && s.viewMode == kViewRespawn) {
        SwitchView(s, kViewFront);
    }
    // 4. Contacts that this frame did not update.
    if (s.interfaceState == 1 || s.interfaceState == 10)
        for (int i = 0; i < s.navCount && i < kClientNavEntries; ++i)
            if (!s.navUpdated[i]) s.navContacts[i].id = -1;
    // 5.
    if (!s.controlReady) {
        // Replaces the whole record, including its action, so an old action is not repeated.
        s.control = BuildControlRecord(s, link);
        if (link.GetLinkKind() == kLinkInProcess) {
            SendClientControlRecord(link, s.control);
            ++ControlFrameCounter;
        } else if (c.lagging) {
            c.lagging = 0;
        } else {
            s.controlReady = 1;
        }
        AdvanceCommQueue(c.ownShip.own.stepsBefore);
        // Inside the same block as the building of the record, so an action runs once per record
        // and not again while that record waits for the server.
        if (s.control.action != 0) RunActionKey(s, s.control.action, ownKind == 0);
    }
    // 6. The comm screen sends its voice itself.
    if (s.interfaceState != 3) ClientSendVoice(link, s.control.transmit);
    // 7. Status sounds and timers, and the spoken one-liner.
    ClientUpdateStatusSounds();
    // 8. A repainted window: the camera starts again.
    if (ProgramWindowState().exposed || FlightView().repaintRequested) {
        ProgramWindowState().exposed = 0;
        FlightView().repaintRequested = 0;
        // Also keeps the time lost to the repaint from showing up as a jolt in step 14.
        ResetCameraKeepView(s);
    }
    // 9.
    StepVelocities(c, s);
    // 10. A running recorder records the frame.
    RecordClientFrame();
    // 11. The interface state fell back while an interface is still open.
    CloseInterfaceAtFrameEnd();
    // 12.
    RunKindHandlers(c, s);
    // 13.
    FrameProfiler.LeaveSection(kSimSection);
    FrameProfiler.EnterSection(kDisplaySection);
    PollOpenInterface();  // with the focus and outside view 15; a closed screen sends 28
    // Read after the poll, because polling may have closed the interface; the view can then be
    // drawn in this same frame.
    const bool interfaceOpen = s.currentInterface != 0;
    if (s.cutsceneFilm == kNoFilm) {
        if (!interfaceOpen && !QuitGameFlag && ScreenWidth > 0 && s.viewMode != 15)
            DrawUniverseClient(0, 0, ScreenWidth, ScreenHeight, BeginUniverseScene, EndUniverseScene, 1);
    } else if (!IsCutscenePlaying() && !interfaceOpen) {
        // A film is chosen but not playing yet, so a waiting prompt takes the place of the flight
        // view.
        ACIUpdate(0xDEAD);
        DrawPromptBox("CutsceneWait");
    }
    // 14.
    FrameProfiler.LeaveSection(kDisplaySection);
    FrameProfiler.EnterSection(kSimSection);
    ForceFromAcceleration(c, s);
    // 15.
    if (s.cutsceneFilm == kNoFilm) ACIUpdate(0);
    FrameProfiler.LeaveSection(kSimSection);
    return 1;
}

void ClientPumpControls() {
    ClientGlobals& c = Client();
    if (!c.state || !c.state->controlReady) return;
    // A further call under the same tickCounter does nothing.
    if (c.tickCounter == g_lastPumpTick) return;
    g_lastPumpTick = c.tickCounter;
    while (c.link.Suck() > 0) {
    }
    // Only a request at the very front is answered. Any other message stays queued for GameClient,
    // which must apply them in order.
    if (c.link.PeekByte() != kSmNextControl) return;
    c.link.ReceiveByte();
    SendClientControlRecord(c.link, c.state->control);
    // Frees the slot, so the next frame work builds a fresh record.
    c.state->controlReady = 0;
}
