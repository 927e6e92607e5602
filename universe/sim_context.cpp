/*
 * Supplies do-nothing bodies for the simulation's outputs and holds its one shared context, so
 * callers can send through Outputs() without a null check.
 */
#include "universe/sim_context.h"

void SimOutputs::HudMessage(const GalObj&, int, const char*) {}
void SimOutputs::CommToPlayers(const GalObj&, const char*) {}
void SimOutputs::ObjectSound(const GalObj&, int) {}
void SimOutputs::ForceFeedback(const GalObj&, int) {}
void SimOutputs::IncomingWarning(const GalObj&) {}
void SimOutputs::SystemBeep() {}
void SimOutputs::Effect(const GalObj&, int, const UniversePosition&, int32_t) {}
void SimOutputs::Death(const GalObj&, uint32_t) {}
void SimOutputs::Score(uint16_t, int32_t) {}
void SimOutputs::ShipHit(const GalObj&) {}
void SimOutputs::FlushClientModels(const GalObj&) {}

SimContext& Sim() {
    static SimContext context;
    return context;
}

SimOutputs& Outputs() {
    static SimOutputs silent;
    // Read afresh on each call, so a newly installed sink takes effect at the next call; a
    // reference kept from earlier still names the old one.
    SimOutputs* o = Sim().outputs;
    return o ? *o : silent;
}
