#pragma once
// The views the player chooses, the zoom, the chat input modes and the wingman orders: the
// vocabulary the client frame work uses when it reads the view, zoom, chat and menu keys, and
// the three HUD elements that show it (view label, zoom factor, wingman menu).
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

// Chat input modes of the client state.
enum ChatMode : uint8_t { kChatNone = 0, kChatTyping = 1, kChatReleasing = 2, kChatWingmanMenu = 3 };

// Wingman orders in menu order (index = digit key - 1).
constexpr int kWingmanOrderCount = 7;
extern const char* const kWingmanOrders[kWingmanOrderCount];
constexpr uint8_t kWingmanOrderMessage = 121;
constexpr int kWingmanOrderBytes = 4;
// The order message {121, index, own object id (i16, little-endian)}; false for an index
// outside the orders.
bool EncodeWingmanOrder(int index, int16_t ownId, uint8_t out[kWingmanOrderBytes]);
// A character typed while the wingman menu is open: Escape leaves the menu (mode 2), a digit 1..7
// closes it and appends the order to the client's outgoing queue; others do nothing. True when
// the character was used.
bool WingmanMenuKey(int character);

// Cockpit elements.
void DrawViewLabel(float x, float y);
void DrawZoomFactor(float x, float y);
void DrawWingmanMenu(float x, float y);
