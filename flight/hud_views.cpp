/*
 * Turns view actions into view numbers and labels, steps the field of view, encodes wingman orders
 * and draws the three matching HUD elements. The drawing functions read the client state or flight
 * view afresh on each call and keep nothing between frames. A zoom step therefore shows up in the
 * next zoom factor drawn, because both work on the same field of view.
 */
#include "flight/hud_views.h"

#include <cstdio>

#include "flight/hud_draw.h"
#include "flight/hud_frame.h"
#include "flight/hud_texts.h"
#include "flight/universe_draw.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/services.h"

const char* const kWingmanOrders[kWingmanOrderCount] = {"DestroyTarget", "DestroySystem", "DisableTarget", "CoverMe",
                                                        "CoverTarget",   "HijackTarget",  "IgnoreOrders"};

namespace {
struct ViewRow {
    int view;
    const char* label;
};
// Rows stand in ViewAction order, since ViewForAction uses the action's value as the index.
// ViewLabel searches by view number instead.
constexpr ViewRow kViews[kViewActionCount] = {
    {kViewFront, nullptr},      {kViewLeft, "LeftView"},   {kViewRight, "RightView"},
    {kViewRear, "RearView"},    {kViewUp, "UpView"},       {kViewDown, "DownView"},
    {kViewChase, "ChaseView"},  {kViewWeapon, "WeaponView"}, {kViewTarget, "ChaseTargetView"},
    {kViewTargetChase, "TargetChaseView"},
};
}  // namespace

int ViewForAction(ViewAction action) {
    const OwnShipState& own = Client().ownShip.own;
    if (action == ViewAction::kWeapon && own.lastMunitionId == -1) return -1;
    if (action == ViewAction::kTarget && own.targetId == -1) return -1;
    return kViews[int(action)].view;
}

const char* ViewLabel(int view) {
    for (const ViewRow& r : kViews)
        if (r.view == view) return r.label;
    return nullptr;
}

void IncZoom() {
    float& f = FlightView().fieldOfView;
    if (f > 10.0f) f -= 10.0f;
}

void DecZoom() {
    float& f = FlightView().fieldOfView;
    if (f < 120.0f) f += 10.0f;
}

// Index 3 with own id 300 (0x012C) gives the bytes 121, 3, 44, 1. A rejected index leaves out
// untouched.
bool EncodeWingmanOrder(int index, int16_t ownId, uint8_t out[kWingmanOrderBytes]) {
    if (index < 0 || index >= kWingmanOrderCount) return false;
    out[0] = kWingmanOrderMessage;
    out[1] = uint8_t(index);
    out[2] = uint8_t(uint16_t(ownId));
    out[3] = uint8_t(uint16_t(ownId) >> 8);
    return true;
}

void DrawViewLabel(float x, float y) {
    const ClientState* s = Client().state;
    const char* label = s ? ViewLabel(s->viewMode) : nullptr;
    if (label) HudText(int32_t(x), int32_t(y), HudWord(label), Hud().colour);
}

void DrawZoomFactor(float x, float y) {
    const float f = FlightView().fieldOfView;
    // At 60 the factor is 1 and nothing is drawn; the second test also keeps the division below
    // away from zero. A field of view of 10 reads 6.00X, one of 120 reads 0.50X.
    if (f == 60.0f || f <= 0.0f) return;
    char text[16];
    std::snprintf(text, sizeof text, "%.2fX", double(60.0f / f));
    HudText(int32_t(x), int32_t(y), text, Hud().colour);
}

void DrawWingmanMenu(float x, float y) {
    const ClientState* s = Client().state;
    if (!s || s->chatMode != kChatWingman) return;
    // Lines are 9 units apart, so the seventh order lands at y + 54.
    for (int i = 0; i < kWingmanOrderCount; ++i)
        HudText(int32_t(x), int32_t(y) + 9 * i, HudWord(kWingmanOrders[i]), Hud().colour);
}
