#include "netgame/client/client_docking.h"

#include "flight/services.h"
#include "netgame/client/client_state.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/records/records.h"

int ClientReceiveEngineeringData(COMM_HANDLE& link, uint8_t kind) {
    ClientState* s = Client().state;
    const uint8_t count = link.ReceiveByte();
    if (count > link.incoming.Count()) {
        link.FlagOverrun();
        return -1;
    }
    uint8_t bays[255];
    if (count) link.Receive(bays, count);
    AuxKeyBlock aux{};
    GadgetPowerBlock repair{};
    if (DecodeAuxKeys(link, aux) != 0 || DecodeGadgetPowerStates(link, repair) != 0 || link.Overrun()) return -1;
    if (!s) return 0;
    s->cargoBayCount = count;
    for (int i = 0; i < count; ++i) s->cargoBays[i] = bays[i];
    s->auxKeys = aux;
    s->repairQueue = repair;
    RequestInterface(kind);
    return 0;
}

int ClientDockedAtBase(COMM_HANDLE& link, uint8_t kind) {
    BaseEntry entry{};
    if (DecodeBaseEntry(link, entry) != 0) return -1;
    int32_t funds = 0;
    ReceiveInt(link, &funds);
    const uint8_t career = link.ReceiveByte();
    if (link.Overrun()) return -1;
    ClientState* s = Client().state;
    if (!s) return 0;
    s->dockedBase = entry;
    s->dockedFunds = funds;
    s->dockedCareer = career;
    RequestInterface(kind);
    return 0;
}
