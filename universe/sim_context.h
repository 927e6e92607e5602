#pragma once
// The simulation's context: the frame steps and counters, the universe registry, and the sink
// for what the simulation sends out (HUD texts, sounds, effects, deaths, scores). The server
// installs its sink; tests install a recording one.
#include <cstdint>

#include "universe/position.h"

struct GalObj;
class ObjectRegistry;

// What the simulation sends out of the universe. Every operation does nothing by default.
class SimOutputs {
public:
    virtual ~SimOutputs() = default;
    // A HUD message (number and optional text) to the client flying this ship.
    virtual void HudMessage(const GalObj& ship, int message, const char* text);
    // A comm text from this object to every player (range unlimited).
    virtual void CommToPlayers(const GalObj& sender, const char* text);
    // A sound at an object (sound id or system point index, by the caller's convention).
    virtual void ObjectSound(const GalObj& object, int sound);
    // An effect object of this kind and size at a position, made on behalf of an object.
    virtual void Effect(const GalObj& source, int kind, const UniversePosition& at, int32_t size);
    // An object has died; killer is a unique id or 0.
    virtual void Death(const GalObj& victim, uint32_t killer);
    // A character's score changes.
    virtual void Score(uint16_t character, int32_t delta);
    // A player ship was hit: its client flashes red.
    virtual void ShipHit(const GalObj& ship);
    // A player ship's client must drop its cached models (the ship jumped).
    virtual void FlushClientModels(const GalObj& ship);
    // A shot's force-feedback waveform to the client flying the firing ship.
    virtual void ForceFeedback(const GalObj& ship, int waveform);
    // A missile launched at this target: its client's incoming warning.
    virtual void IncomingWarning(const GalObj& target);
    // The machine's default beep (heard only where someone sits at the server).
    virtual void SystemBeep();
};

// Steps and counters of the running simulation (kept by the game loops).
struct SimContext {
    int32_t step = 1;            // this frame's step, 1..6
    int32_t stepBefore = 1;      // the previous frame's step
    uint32_t frame = 0;          // frame counter
    ObjectRegistry* universe = nullptr;  // the universe registry; null while no universe exists
    SimOutputs* outputs = nullptr;       // null: the silent sink
};

// The one simulation context of the program.
SimContext& Sim();
// The installed output sink, or a silent one.
SimOutputs& Outputs();
// The universe registry (null while no universe exists).
inline ObjectRegistry* UniverseRegistry() { return Sim().universe; }
