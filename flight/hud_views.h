#pragma once
// The views the player chooses, the zoom and the wingman orders: the vocabulary the client frame
// work uses when it reads the view, zoom and menu keys (the chat modes are the client frame's),
// and the three HUD elements that show it (view label, zoom factor, wingman menu).
#include <cstddef>
#include <cstdint>

// Game actions that choose a view.
enum class ViewAction { kFront, kLeft, kRight, kRear, kUp, kDown, kChase, kWeapon, kTarget, kTargetChase };
constexpr int kViewActionCount = 10;
// Nothing of the universe is drawn in this view.
constexpr int kViewNothing = 15;

// The view an action chooses, or -1 when the action does nothing now (the weapon view without a
// weapon-camera object, the target view without a target).
int ViewForAction(ViewAction action);
// The label identifier of a view (HUD words), or null for views without one.
const char* ViewLabel(int view);

// Field of view steps: in while above 10, out while below 120, in steps of 10.
void IncZoom();
void DecZoom();

// Wingman orders in menu order (index = digit key - 1).
constexpr int kWingmanOrderCount = 7;
extern const char* const kWingmanOrders[kWingmanOrderCount];
constexpr uint8_t kWingmanOrderMessage = 121;
constexpr int kWingmanOrderBytes = 4;
// The order message {121, index, own object id (i16, little-endian)}; false for an index
// outside the orders.
bool EncodeWingmanOrder(int index, int16_t ownId, uint8_t out[kWingmanOrderBytes]);

// Cockpit elements.
void DrawViewLabel(float x, float y);
void DrawZoomFactor(float x, float y);
void DrawWingmanMenu(float x, float y);
