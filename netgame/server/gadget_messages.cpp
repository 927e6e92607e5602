/*
 * Routes two client messages to the gadget code, acting on the sending slot's own ship and doing
 * nothing when the slot or its ship is not found.
 */
#include "netgame/server/gadget_messages.h"

#include "netgame/server/server.h"
#include "universe/services.h"

namespace {

constexpr uint8_t kCmToggleGadget = 46;
constexpr uint8_t kCmReapplyGadgets = 110;

// Null for an unknown slot as well as for a missing ship, so one test in the handlers covers both.
GalObj* PlayerShip(int slot) {
    const ClientSlot* s = GetClientSlot(slot);
    return s ? SlotPlayerObject(*s) : nullptr;
}

// The entry index comes from the client: ToggleGadget ignores one outside the list.
void OnToggleGadget(int slot, int, const ClientMessageFields& fields) {
    if (GalObj* ship = PlayerShip(slot)) ToggleGadget(ship, fields.bytes[0]);
}

void OnReapplyGadgets(int slot, int, const ClientMessageFields&) {
    if (GalObj* ship = PlayerShip(slot)) ReapplyGadgetToggles(ship);
}

}  // namespace

void InstallGadgetMessageHandlers() {
    SetClientMessageHandler(kCmToggleGadget, OnToggleGadget);
    SetClientMessageHandler(kCmReapplyGadgets, OnReapplyGadgets);
}
