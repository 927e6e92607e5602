#include "universe/flight/pilot_client.h"

PilotClientLink& GetPilotClientLink() {
    static PilotClientLink link;
    return link;
}

void ResetPilotClientLink() { GetPilotClientLink() = PilotClientLink{}; }

ControlRecord EmptyControlRecord() {
    ControlRecord r{};
    r.throttle = 255;
    return r;
}
