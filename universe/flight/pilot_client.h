#pragma once
// What the flight model needs of the server around it: the control record of the pilot's client
// slot, the slot's view, the death message that resets the view, and assistance requests. The
// server fills these at start-up; while an entry is empty the pilot gets the empty control
// record, the view counts as the normal one and the request is dropped.
#include <cstdint>

#include "media/services.h"

struct GalObj;

struct PilotClientLink {
    // The control record the client in this slot sent for this frame; null when none.
    const ControlRecord* (*controlRecord)(int16_t slot) = nullptr;
    // The slot's view number (21 = the external docking camera).
    int32_t (*viewNumber)(int16_t slot) = nullptr;
    // SendShipDeathToClient: tells the ship's client to change to this view.
    void (*sendShipDeath)(GalObj& ship, int32_t view) = nullptr;
    // AssistManager::Request for the ship; the answer is the manager's business.
    void (*requestAssist)(GalObj& ship) = nullptr;
    // The tracking log of a ship's move (kind 0 jump, 1 dock, 2 undock) at a place.
    void (*addShipTrackingLog)(GalObj& ship, GalObj* place, int kind) = nullptr;
    // Subscribes (or unsubscribes) the client slot to the score list.
    void (*subscribeScoreList)(int16_t slot, bool on) = nullptr;
    // ServerDockAtBase for the slot flying the ship: the ship has docked at the base.
    void (*dockAtBase)(GalObj& ship, GalObj& base) = nullptr;
    // The player object of the in-game client slot whose view object is the camera, or null.
    GalObj* (*cameraViewer)(const GalObj& camera) = nullptr;
};

// The link in use; owners assign its entries at start-up.
PilotClientLink& GetPilotClientLink();
// Empties every entry again (tests).
void ResetPilotClientLink();

// The record that stands in when the pilot has no working client: all zero, no throttle.
ControlRecord EmptyControlRecord();
