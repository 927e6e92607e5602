/*
 * Owns the client's one block of globals and makes, clears and frees the memory behind it: the
 * state, the mirror entries and the map from object id to entry. CreateClientState comes first,
 * ResetClientState clears the same blocks in place, and FreeClientState gives them back and nulls
 * the pointers. A lookup goes through the map and is then checked against the entry's own id, so
 * the two must change together.
 */
#include "netgame/client/client_state.h"

#include <cstring>

#include "foundation/drexl.h"
#include "netgame/client/client_comm.h"

namespace {

ClientGlobals g_client;

void ClearOwnRecords(ClientGlobals& c) {
    std::memset(&c.ownShip, 0, sizeof c.ownShip);
    std::memset(&c.target, 0, sizeof c.target);
    // Not 0: ClientUpdateStatusSounds takes stepsBefore off its timers, which would stand still.
    c.ownShip.own.steps = 1;
    c.ownShip.own.stepsBefore = 1;
}

void ClearState(ClientState& s) {
    // Fields whose "none" is not 0 are set after the wipe. It also loses commHead and commTail, so
    // a state in use needs ClearCommQueue first.
    std::memset(&s, 0, sizeof s);
    s.voiceOneLiner = -1;
    s.cutsceneFilm = kNoFilm;
    s.control = NeutralControlRecord();
    for (NavObject& n : s.navContacts) n.id = -1;
}

void ClearIndex(int16_t* index) {
    for (int i = 0; i < kClientMirrorIdRange; ++i) index[i] = -1;
}

void FreeUsedEntryModels(ClientGlobals& c) {
    if (!c.mirror) return;
    for (int i = 0; i < c.mirrorCount && i < kClientMirrorEntries; ++i)
        if (c.mirror[i].id >= 0) FreeMirrorEntryModels(c.mirror[i]);
}

}  // namespace

ClientGlobals& Client() { return g_client; }

bool CreateClientState() {
    ClientGlobals& c = g_client;
    c.state = static_cast<ClientState*>(DREXL_Alloc(sizeof(ClientState)));
    c.mirror = static_cast<UniMicro*>(DREXL_Alloc(sizeof(UniMicro) * kClientMirrorEntries));
    c.mirrorIndex = static_cast<int16_t*>(DREXL_Alloc(sizeof(int16_t) * kClientMirrorIdRange));
    if (!c.state || !c.mirror || !c.mirrorIndex) {
        FreeClientState();
        return false;
    }
    ClearState(*c.state);
    std::memset(c.mirror, 0, sizeof(UniMicro) * kClientMirrorEntries);
    for (int i = 0; i < kClientMirrorEntries; ++i) c.mirror[i].id = -1;
    ClearIndex(c.mirrorIndex);
    c.mirrorCount = 0;
    ClearOwnRecords(c);
    c.frameCount = 0;
    c.pendingControlRecords = 0;
    c.lastUnaskedSendFrame = 0;
    c.governorRate = 0;
    c.lagging = 0;
    c.interfaceCloseAsked = 0;
    std::memset(c.flashColour, 0, sizeof c.flashColour);
    return true;
}

void FreeClientState() {
    ClientGlobals& c = g_client;
    FreeUsedEntryModels(c);
    ClearCommQueue();
    if (c.mirror) DREXL_Free(c.mirror);
    if (c.mirrorIndex) DREXL_Free(c.mirrorIndex);
    if (c.state) DREXL_Free(c.state);
    c.mirror = nullptr;
    c.mirrorIndex = nullptr;
    c.state = nullptr;
    c.mirrorCount = 0;
}

void ResetClientState() {
    ClientGlobals& c = g_client;
    // Models and queued messages go first, because the clears below wipe the handles and the
    // queue's head needed to free them.
    FreeUsedEntryModels(c);
    ClearCommQueue();
    if (c.state) ClearState(*c.state);
    if (c.mirror) {
        std::memset(c.mirror, 0, sizeof(UniMicro) * kClientMirrorEntries);
        for (int i = 0; i < kClientMirrorEntries; ++i) c.mirror[i].id = -1;
    }
    if (c.mirrorIndex) ClearIndex(c.mirrorIndex);
    ClearOwnRecords(c);
    c.mirrorCount = 0;
    c.frameCount = 0;
    std::memset(c.flashColour, 0, sizeof c.flashColour);
}

int FindMirrorEntry(int32_t id) {
    const ClientGlobals& c = g_client;
    if (!c.mirrorIndex || id < 0 || id >= kClientMirrorIdRange) return -1;
    const int e = c.mirrorIndex[id];
    // A stale map slot gives -1 here rather than another object's entry.
    if (e < 0 || e >= c.mirrorCount || c.mirror[e].id != id) return -1;
    return e;
}

void FreeMirrorEntryModels(UniMicro& entry) {
    if (entry.modelBlock) DREXL_FreeHandle(entry.modelBlock);
    if (entry.modelDiffBlock) DREXL_FreeHandle(entry.modelDiffBlock);
    // Zeroed so that a second call on the same entry frees nothing.
    entry.modelBlock = 0;
    entry.modelDiffBlock = 0;
}

// Leaves a hole and keeps mirrorCount, so the entries above it keep their numbers.
void RemoveMirrorEntry(int index) {
    ClientGlobals& c = g_client;
    if (!c.mirror || index < 0 || index >= c.mirrorCount) return;
    UniMicro& e = c.mirror[index];
    // Every 16-bit id below the range is a mirror id: only negative ones are not mapped.
    static_assert(kClientMirrorIdRange > INT16_MAX, "every non-negative 16-bit id indexes the map");
    // Cleared only if the map points here; an id mapped to another entry keeps that mapping.
    if (e.id >= 0 && c.mirrorIndex[e.id] == index) c.mirrorIndex[e.id] = -1;
    FreeMirrorEntryModels(e);
    e.id = -1;
}

int CountMirroredObjects() {
    const ClientGlobals& c = g_client;
    int n = 0;
    for (int i = 0; c.mirror && i < c.mirrorCount; ++i)
        if (c.mirror[i].id >= 0) ++n;
    return n;
}
