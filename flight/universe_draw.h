#pragma once
// The flight view: one frame of the universe as the client's mirror holds it, seen from the
// camera of the current view, with the backdrop, the starfield, thrust flames, lights, the
// mirror's objects and the local field objects, then the overlays and the HUD.
//
// Mirror entry roles (the 65-byte UniMicro): signature = concealment, scale exponent =
// radiusShift, thrust state = thrustIndicator (0 none, 1 forward, 2 reverse), light intensity
// = value, model = modelId, sprite = pictureId, model state = modelBlock, tint = colours (the
// sprites use the first), present = visibility (1 fully visible; contacts are not drawn),
// smoke flag = specialEngine. The draw flag lives beside the mirror (never sent). The forward
// and reverse thrust levels are the low and high bytes of ClientState::drawState; the velocity
// estimate is ClientState::stepVelocity.
#include <cstdint>

#include "foundation/fixed.h"

struct ClientState;
struct UniMicro;
class Lu_GfxPipeline;

// The view numbers the flight view knows.
constexpr int kViewLeft = 0, kViewFront = 1, kViewRight = 2, kViewRear = 3, kViewUp = 4, kViewDown = 5;
constexpr int kViewFreeCamera = 7, kViewWeapon = 12, kViewChase = 13, kViewTargetChase = 17, kViewTarget = 19;
constexpr int kViewRespawn = 20, kViewLetterboxFront = 21;

// The flame puff kind and its sprite.
constexpr uint8_t kFlamePuffKind = 29;
constexpr uint16_t kFlamePuffSprite = 643;

using SceneBeginFn = void (*)(const Orientation& orientation, const int32_t position[3], int32_t x0, int32_t y0,
                              int32_t width, int32_t height, int letterbox);
using SceneEndFn = void (*)(const Orientation& orientation, ClientState& state, int userFlag);

// Whether DrawUniverseClient knows the view (0-5, 7, 12, 13, 17, 19, 20, 21).
bool IsDrawableView(int view);

// Draws one frame of the flight view.
void DrawUniverseClient(int32_t x0, int32_t y0, int32_t width, int32_t height, SceneBeginFn begin, SceneEndFn end,
                        int userFlag);
// The game's scene callbacks.
void BeginUniverseScene(const Orientation& orientation, const int32_t position[3], int32_t x0, int32_t y0,
                        int32_t width, int32_t height, int letterbox);
void EndUniverseScene(const Orientation& orientation, ClientState& state, int userFlag);

// Draws one mirror entry by its kind (slot -1 for field objects).
void DrawMirrorObject(const UniMicro& entry, int slot);
// Moves the thrust levels of a slot one frame on by its thrust state (radius sets the rate).
void StepThrustLevels(int32_t radius, uint8_t thrustState, uint8_t& forward, uint8_t& reverse);
// The external cameras of views 12, 13, 17 and 19 (nothing changes when the subject is not
// mirrored).
void GetExternalViewCamera(int view, int32_t position[3], Orientation& orientation);
void GetTargetChaseCamera(int32_t position[3], Orientation& orientation, int ownSlot, int targetSlot);

// A view change: field of view back to 60, the grey-clear and present-skip counters, the ship
// trails cleared, the own velocity kept as the previous frame's.
void SetClientViewMode(int view);
// Forgets every ship trail of the HUD.
void ClearShipTrails();

// Client globals of the flight view.
struct FlightViewGlobals {
    float fieldOfView = 60.0f;      // degrees
    int32_t presentSkip = 0;        // frames left without a present after a view change
    int32_t flashClear = 0;         // grey clears after a view change (1..3 running, 0 none)
    uint8_t repaintRequested = 0;   // the main window asked for a repaint
    int32_t viewport[4] = {0, 0, 640, 480};  // x0, y0, x1, y1 of the last scene
    int32_t lastDrawCalls = 0;      // mirror entries drawn in the last frame (tests)
    int32_t lastPuffs = 0;          // flame puffs added in the last frame (tests)
    uint8_t lastPuffTint[3] = {0, 0, 0};  // the colour of the last puff added
};
FlightViewGlobals& FlightView();

// Per-entry draw flags of the last frame (kClientMirrorEntries entries).
int32_t* MirrorDrawFlags();

// Draws the stars of a starfield block in the resource's layout instead of resource 672 (tests;
// null goes back to the resource). The block must outlive its use.
void UseStarfield(const uint8_t* block, int32_t size);

// The flight view's starfield (resource 672): loaded on first use, freed with the game.
void ReleaseFlightViewResources();

// While the flight recorder runs: the blinking dot and the bar of how full the recording is.
void DrawRecordingIndicator();
