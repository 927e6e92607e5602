/*
 * Hooks a cleanup routine into the client's handlers by object kind; the contract listing is
 * cleared even without a client state, the HUD flags and comm queue only with one.
 */
#include "netgame/client/client_death.h"

#include "netgame/client/client_comm.h"
#include "netgame/client/client_state.h"
#include "story/services.h"
#include "universe/services.h"

namespace {
// The byte of a HUD line that marks it.
constexpr int kHudLineFlag = 18;
}  // namespace

void ClearClientOnDeath(ClientMirror*, int32_t) {
    ClearClientContractListing();
    ClientState* s = Client().state;
    if (!s) return;
    for (int i = 0; i < kHudLines; ++i) s->hudText[i][kHudLineFlag] = 0;
    ClearCommQueue();
}

void InstallClientDeathHandlers() { SetClientKindHandler(kChMissionReset, ClearClientOnDeath); }
