/*
 * Turns two server messages into client state and gives stations their hatch sounds. Both message
 * readers decode the whole message into locals and check for overrun before they write client
 * state, so a short message leaves that state as it was and a missing state still leaves the
 * stream in step; each then requests the interface for its kind. The hatch handler is installed
 * separately at start-up and works per mirror entry: it compares each hatch's present state with
 * the one it stored on its previous call and picks a sound from the change.
 */
#include "netgame/client/client_docking.h"

#include <algorithm>
#include <cstddef>

#include "foundation/drexl.h"

#include "flight/services.h"
#include "netgame/client/client_state.h"
#include "netgame/client/client_storage.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/records/records.h"
#include "universe/services.h"
#include "universe/system_points.h"

int ClientReceiveEngineeringData(COMM_HANDLE& link, uint8_t kind) {
    ClientState* s = Client().state;
    const uint8_t count = link.ReceiveByte();
    // A count larger than the bytes waiting cannot be honest input for this message, so the link
    // is marked as overrun before anything is copied.
    if (count > link.incoming.Count()) {
        link.FlagOverrun();
        return -1;
    }
    // Sized for the largest count a byte can carry, so no received count can run past it.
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
    // Docking opens the base's storage; a storage already open takes the funds as a change.
    ClientStorage* storage = TheClientStorage();
    if (!storage) storage = &MakeClientStorage(entry);
    storage->AddFunds(funds);
    s->dockedBase = entry;
    s->dockedFunds = funds;
    s->dockedCareer = career;
    RequestInterface(kind);
    return 0;
}

namespace {

constexpr uint32_t kHatchMovingSound = 8025;
constexpr uint32_t kHatchStopSound = 8026;
constexpr int32_t kHatchSoundRange = 30000;
constexpr int32_t kHatchSoundKeyBit = 1 << 30;

// The world offset of the docking point that a hatch of the station serves; zero when the model
// has none.
void HatchPointOffset(const UniMicro& e, int hatch, int32_t out[3]) {
    out[0] = out[1] = out[2] = 0;
    // Stays -1 when no docking point serves the hatch; the offset then keeps its zeros and the
    // sound comes from the station's own position.
    int32_t key = -1;
    ForEachModelPoint(e.modelId, [&](const SystemPoint& p) {
        if ((p.type == kPointDockFamily1 || p.type == kPointDockFamily2) && HatchOfDockingPoint(e.kind, p.value) == hatch) {
            key = p.key;
            return false;
        }
        return true;
    });
    if (key != -1) GetSystemPointWorldOffset(e.modelId, key, e.orientation, out);
}

void PlayHatchSound(const UniMicro& e, int hatch, uint32_t sample, bool keyed) {
    PositionalSound sound{};
    int32_t offset[3];
    HatchPointOffset(e, hatch, offset);
    for (int a = 0; a < 3; ++a) sound.position[a] = static_cast<int32_t>(int64_t{e.position[a]} + offset[a]);
    sound.velocity[0] = kNoSoundVelocity;
    sound.frequency = 22050;
    sound.volume = 96;
    sound.priority = 128;
    // One keyed sound per hatch: the object id with bit 30 set, the hatch above the id's bits.
    sound.key = keyed ? kHatchSoundKeyBit + (hatch << 16) + e.id : -1;
    // The first try only updates a sound already playing under this key. A negative result means
    // there was none, so the flag is cleared and the call below starts it.
    if (keyed) {
        sound.updateOnly = 1;
        if (PlayUniverseSound(kHatchSoundRange, sample, sound) >= 0) return;
        sound.updateOnly = 0;
    }
    PlayUniverseSound(kHatchSoundRange, sample, sound);
}

}  // namespace

void StationHatchSounds(ClientMirror* entry, int32_t) {
    ClientGlobals& c = Client();
    if (!entry || !c.state || !c.mirror) return;
    auto* e = reinterpret_cast<UniMicro*>(entry);
    const ptrdiff_t index = e - c.mirror;
    // Pointer subtraction gives the slot, which also selects the side record; an entry outside the
    // mirror would index that array out of bounds.
    if (index < 0 || index >= kClientMirrorEntries || e->modelBlock == 0) return;
    const int hatches = std::min(HatchCountOfKind(e->kind), 4);
    if (hatches == 0) return;
    const int32_t size = DREXL_HandleSize(e->modelBlock);
    const auto* block = static_cast<const uint8_t*>(DREXL_RequestHandle(e->modelBlock, kDrexlMustExist));
    if (!block) return;
    // The side record: one byte per hatch, the last state heard.
    auto* last = reinterpret_cast<uint8_t*>(&c.state->aux[index]);
    // State 1 is moving, 0 shut and 2 open. The run 0, 1, 1, 2, 2 gives nothing, moving, moving,
    // stop, nothing. A jump from 0 straight to 2 is silent, so a station whose record starts at
    // zero makes no noise for a hatch that is already open.
    for (int h = 0; h < hatches; ++h) {
        const int state = HatchStateOfModelState(e->kind, block, size, h);
        if (state == 1) PlayHatchSound(*e, h, kHatchMovingSound, true);
        else if ((state == 0 && last[h] != 0) || (state == 2 && last[h] == 1)) PlayHatchSound(*e, h, kHatchStopSound, false);
        // Stored even when nothing was played; otherwise the stop sound would repeat on each later
        // call.
        last[h] = static_cast<uint8_t>(state);
    }
    DREXL_UnRequest(block);
}

void InstallClientDockingHandlers() { SetClientKindHandler(kChStation, StationHatchSounds); }
