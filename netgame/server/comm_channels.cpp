#include "netgame/server/comm_channels.h"

#include <cstring>

#include "netgame/comm_handle.h"
#include "netgame/entry/entry.h"
#include "netgame/net_log.h"
#include "netgame/records/object_records.h"
#include "netgame/server/server.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

constexpr uint8_t kSmOpenComm = 42;
constexpr uint8_t kMsgChannels = 35;
constexpr uint8_t kMsgReservedFlags = 123;
constexpr uint8_t kCmChannelsWanted = 138;
constexpr uint8_t kCmSetChannel = 153;
constexpr int kActionOpenComm = 53;

// The character an object belongs to: its own index when that character names it, else the
// character whose ship it is (a new player ship is entered before its index is set).
const UniverseCharacter* CharacterOfObject(const GalObj& object) {
    if (object.characterIndex != kNoCharacter) {
        const UniverseCharacter* c = CharacterAt(object.characterIndex);
        if (c && c->ship == object.uniqueId) return c;
    }
    const int count = CharacterCount();
    for (int i = 0; i < count; ++i) {
        const UniverseCharacter* c = CharacterAt(i);
        if (c && c->state >= 2 && c->ship == object.uniqueId) return c;
    }
    return nullptr;
}

// Message 35 from a client: its edits of all 16 channels; reserved slots keep the server's.
void OnClientChannels(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    RelationGroup groups[4];
    for (RelationGroup& g : groups)
        if (DecodeRelationGroup(s->link, g) != 0) return;
    GalObj* ship = SlotPlayerObject(*s);
    if (!ship) return;
    for (int i = 0; i < 16; ++i) StoreClientChannel(*ship, i, groups[i / 4].entries[i % 4]);
}

// Message 123 from a client: the reserved flags, then the channels.
void OnReservedFlagsWanted(int slot, int, const ClientMessageFields&) { SendCommChannels(slot, true); }

// Message 138: the channels again.
void OnChannelsWanted(int slot, int, const ClientMessageFields&) { SendCommChannels(slot, false); }

// Message 153: an edited channel (index byte, then the group of four entries that starts
// there, as the client holds them). The entries of the group that lie within the 16 are
// stored; an index past them is ignored.
void OnSetChannel(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    const uint8_t index = s->link.ReceiveByte();
    RelationEntry group[4];
    if (ReceiveRelationGroup(group, s->link) != 0) return;
    if (index >= 16) {
        NetLog("channel edit from slot %d at entry %d ignored", slot, index);
        return;
    }
    if (GalObj* ship = SlotPlayerObject(*s))
        for (int i = 0; i < 4 && index + i < 16; ++i) StoreClientChannel(*ship, index + i, group[i]);
}

// The comm screen.
void OnOpenComm(int slot, int) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return;
    s->interface = kIfComm;
    s->link.SendByte(kSmOpenComm);
    SendCommChannels(slot, true);
}

void InitAllegianceOfShip(GalObj* ship) {
    if (ship) InitObjectAllegiance(*ship, CharacterOfObject(*ship));
}
void SetHostilityOfShip(GalObj* ship) {
    if (ship) SetCareerHostility(*ship);
}

}  // namespace

void SendRelationGroup(const RelationEntry group[4], COMM_HANDLE& handle) {
    RelationGroup g;
    std::memcpy(g.entries, group, sizeof g.entries);
    EncodeRelationGroup(handle, g);
}

int ReceiveRelationGroup(RelationEntry group[4], COMM_HANDLE& handle) {
    RelationGroup g{};
    const int r = DecodeRelationGroup(handle, g);
    std::memcpy(group, g.entries, sizeof g.entries);
    return r;
}

void SendAllegianceSlots(const GalObj& object, COMM_HANDLE& handle) {
    for (int g = 0; g < 4; ++g) SendRelationGroup(&object.channels[4 * g], handle);
}

int ReceiveAllegianceSlots(GalObj& object, COMM_HANDLE& handle) {
    RelationEntry entries[16];
    for (int g = 0; g < 4; ++g)
        if (ReceiveRelationGroup(&entries[4 * g], handle) != 0) return -1;
    std::memcpy(object.channels, entries, sizeof entries);
    return 0;
}

void SendCommChannels(int slot, bool withFlags) {
    ClientSlot* s = GetClientSlot(slot);
    GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    if (!ship) return;
    if (withFlags) {
        HostilityFlags flags{};
        GetAllegianceKindFlags(*ship, flags.flags);
        s->link.SendByte(kMsgReservedFlags);
        EncodeHostilityFlags(s->link, flags);
    }
    s->link.SendByte(kMsgChannels);
    SendAllegianceSlots(*ship, s->link);
}

void InstallCommChannels() {
    ResetCareerFrequencies();
    SetClientMessageHandler(kMsgChannels, OnClientChannels);
    SetClientMessageHandler(kMsgReservedFlags, OnReservedFlagsWanted);
    SetClientMessageHandler(kCmChannelsWanted, OnChannelsWanted);
    SetClientMessageHandler(kCmSetChannel, OnSetChannel);
    SetControlActionHandler(kActionOpenComm, OnOpenComm);
    EntryServices& entry = GetEntryServices();
    entry.initObjectAllegiance = InitAllegianceOfShip;
    entry.setCareerHostility = SetHostilityOfShip;
    InstallPointTickServices();
}
