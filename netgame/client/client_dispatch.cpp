/*
 * Finds the function that reads a server message of a given kind and holds readers that put such
 * messages into the client's state. GetServerMessageHandler looks at a slot filled from outside
 * first, then at the kinds that need nothing read, then at OwnHandler's table. The readers take
 * their fields straight from the link, and many return -1 when the data cannot be used; kinds with
 * no effect here are still read, so that the link stands at the next message. Object updates feed
 * the mirror array, whose index also selects the entry's values in ClientState.
 */
#include "netgame/client/client_dispatch.h"

#include <cstring>

#include "flight/services.h"
#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "netgame/client/client_comm.h"
#include "netgame/client/client_docking.h"
#include "netgame/client/client_effects.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/message_kinds.h"
#include "netgame/records/records.h"
#include "netgame/scores.h"
#include "universe/services.h"

namespace {

ServerMessageHandler g_filled[256] = {};

// --- Helpers -----------------------------------------------------------------------------------

bool KindMovesByItself(uint8_t kind) { return (KindInfo(kind).replicationClass & 2) != 0; }
bool KindCarriesExtraValue(uint8_t kind) { return KindInfo(kind).replicationOption != 0; }
bool KindSendsAbsolutely(uint8_t kind) { return KindInfo(kind).codecOption != 0; }

// A read that fails cannot be told from a value, so callers for which it matters ask
// link.Overrun() afterwards.
int16_t ReadShort(COMM_HANDLE& link) {
    int16_t v = 0;
    ReceiveShort(link, &v);
    return v;
}

int32_t ReadInt(COMM_HANDLE& link) {
    int32_t v = 0;
    ReceiveInt(link, &v);
    return v;
}

void SkipBytes(COMM_HANDLE& link, int n) {
    for (int i = 0; i < n && !link.Overrun(); ++i) link.ReceiveByte();
}

void ResetCamera(ClientState& s) {
    std::memset(s.cameraPosition, 0, sizeof s.cameraPosition);
    std::memset(s.cameraAngles, 0, sizeof s.cameraAngles);
    for (int i = 0; i < 3; ++i) s.lastOwnVelocity[i] = Client().ownShip.own.velocity[i];
}

// A model-state block of the cache with room for parts entries, holding the old block's bytes
// that fit; the old block is freed. 0 when the cache has no room.
uint16_t ResizeModelBlock(uint16_t old, int parts) {
    const int32_t bytes = ModelStateBytes(parts);
    uint16_t handle = 0;
    uint8_t* block = static_cast<uint8_t*>(DREXL_NewHandle(&handle, bytes));
    if (!block) return 0;
    // The block is zeroed first so that parts beyond the old ones start at zero: going from 3
    // parts to 5, entries 0 to 2 are kept and 3 and 4 are 0.
    std::memset(block, 0, static_cast<size_t>(bytes));
    if (old) {
        const int32_t oldBytes = DREXL_HandleSize(old);
        const uint8_t* from = static_cast<const uint8_t*>(DREXL_RequestHandle(old, kDrexlMustExist));
        std::memcpy(block, from, static_cast<size_t>(oldBytes < bytes ? oldBytes : bytes));
        DREXL_UnRequest(from);
        DREXL_FreeHandle(old);
    }
    // The copied header still holds the old part count, so the new one is written over it last.
    std::memcpy(block + kModelStatePartCountOffset, &parts, 4);
    DREXL_UnRequest(block);
    return handle;
}

// The displayed block takes each part's six received values added and the received header's
// first two words.
void AdvanceModelState(uint8_t* shown, const uint8_t* received, int parts) {
    std::memcpy(shown, received, 8);
    // ModelStateBytes(p) is the size of a block with p parts and so also the offset of part p. The
    // floats go through local arrays because the blocks are plain bytes.
    for (int p = 0; p < parts; ++p) {
        float a[6], b[6];
        std::memcpy(a, shown + ModelStateBytes(p), sizeof a);
        std::memcpy(b, received + ModelStateBytes(p), sizeof b);
        for (int i = 0; i < 6; ++i) a[i] += b[i];
        std::memcpy(shown + ModelStateBytes(p), a, sizeof a);
    }
}

// Model data of a mirror entry after messages 5 and 150: the header and part deltas go into the
// received block (made or resized to the header's part count), and the displayed block, when
// wanted, takes each part's received values added and the received header's first two words.
int ReceiveModelState(COMM_HANDLE& link, UniMicro& entry, bool wantDisplayed) {
    // The header is decoded into a local copy, begun from the stored one or from zeros, because
    // its part count must be checked before the block is resized.
    uint8_t header[kModelStateHeaderBytes] = {};
    if (entry.modelBlock) {
        const uint8_t* old = static_cast<const uint8_t*>(DREXL_RequestHandle(entry.modelBlock, kDrexlMustExist));
        std::memcpy(header, old, sizeof header);
        DREXL_UnRequest(old);
    }
    if (DecodeModelStateHeader(link, header) != 0) return -1;
    const int32_t parts = ModelStatePartCount(header);
    if (parts < 0 || parts > kModelStateMaxParts) return -1;
    const int32_t bytes = ModelStateBytes(parts);
    if (!entry.modelBlock || DREXL_HandleSize(entry.modelBlock) != bytes) {
        entry.modelBlock = ResizeModelBlock(entry.modelBlock, parts);
        if (!entry.modelBlock) return -1;
    }
    uint8_t* received = static_cast<uint8_t*>(DREXL_RequestHandle(entry.modelBlock, kDrexlMustExist));
    std::memcpy(received, header, sizeof header);
    const int result = DecodeModelPartStates(link, received, bytes);
    if (result == 0 && wantDisplayed) {
        if (!entry.modelDiffBlock || DREXL_HandleSize(entry.modelDiffBlock) != bytes) {
            const bool fresh = entry.modelDiffBlock == 0;
            entry.modelDiffBlock = ResizeModelBlock(entry.modelDiffBlock, parts);
            if (entry.modelDiffBlock && fresh) {
                uint8_t* shown = static_cast<uint8_t*>(DREXL_RequestHandle(entry.modelDiffBlock, kDrexlMustExist));
                std::memcpy(shown, received, static_cast<size_t>(bytes));
                DREXL_UnRequest(shown);
            }
        }
        if (entry.modelDiffBlock) {
            uint8_t* shown = static_cast<uint8_t*>(DREXL_RequestHandle(entry.modelDiffBlock, kDrexlMustExist));
            AdvanceModelState(shown, received, parts);
            DREXL_UnRequest(shown);
        }
    }
    DREXL_UnRequest(received);
    return result;
}

// --- The client's own handlers -----------------------------------------------------------------

int OnOwnShip(COMM_HANDLE& link, uint8_t) {
    ClientGlobals& c = Client();
    if (DecodeOwnShipState(link, c.ownShip.own) != 0) return -1;
    ClientState& s = *c.state;
    s.frameStep = c.ownShip.own.steps;
    int32_t velocity[3];  // the record is packed: its words are read apart
    std::memcpy(velocity, c.ownShip.own.velocity, sizeof velocity);
    UpdateOwnMotionCarry(velocity, s.ownCarry, s.ownMovement);
    if (s.cueState == 0) s.cueState = 2;
    UpdateRecordingFromOwnShip();
    return 0;
}

// The wire order is id, object state, model data, motion, extra value, and what follows the state
// depends on its flags and kind. Index e of the mirror also selects the object's aux, drawState,
// previousPosition, stepVelocity and motion in ClientState, so these must not carry over when a
// slot gets a new object.
int OnObjectUpdate(COMM_HANDLE& link, uint8_t) {
    ClientGlobals& c = Client();
    ClientState& s = *c.state;
    const int32_t id = ReadShort(link);
    if (link.Overrun() || id < 0 || id >= kClientMirrorIdRange) return -1;
    int e = FindMirrorEntry(id);
    bool fresh = false;
    if (e < 0) {
        // A freed slot, marked by id -1, is reused before the array grows; the update is refused
        // when no slot is left.
        for (int i = 0; i < c.mirrorCount; ++i)
            if (c.mirror[i].id == -1) {
                e = i;
                break;
            }
        if (e < 0) {
            if (c.mirrorCount >= kClientMirrorEntries) return -1;
            e = c.mirrorCount++;
        }
        // The slot is zeroed so that nothing of its former object remains, and it is marked free
        // until the state has been decoded.
        std::memset(&c.mirror[e], 0, sizeof(UniMicro));
        c.mirror[e].id = -1;
        fresh = true;
    }
    UniMicro& entry = c.mirror[e];
    if (!fresh && entry.resendFlag) {
        s.aux[e] = ClientAuxValue{0, 0};
        s.drawState[e] = 0;
        std::memcpy(s.previousPosition[e], entry.position, sizeof entry.position);
        std::memset(s.stepVelocity[e], 0, sizeof s.stepVelocity[e]);
    }
    int32_t old[3];
    std::memcpy(old, entry.position, sizeof old);
    const uint16_t blocks[2] = {entry.modelBlock, entry.modelDiffBlock};
    const int decoded = DecodeGalObjState(link, entry, &KindSendsAbsolutely);
    // On the wire the two block words are flags; in the mirror they hold the block handles.
    const bool hasModel = entry.modelBlock != 0;
    const bool hasDiff = entry.modelDiffBlock != 0;
    // The handles go back before the result is tested, so that a failed decode does not lose the
    // blocks.
    entry.modelBlock = blocks[0];
    entry.modelDiffBlock = blocks[1];
    if (decoded != 0) return -1;
    // A change is added to the position saved before decoding: 1000 held and 25 received give
    // 1025. A new entry starts from 0.
    if (entry.positionIsChange)
        for (int i = 0; i < 3; ++i) entry.position[i] += old[i];
    entry.id = static_cast<int16_t>(id);
    c.mirrorIndex[id] = static_cast<int16_t>(e);
    // Done after the position is known, so a new object starts at rest where it is and not with a
    // jump from 0.
    if (fresh) {
        s.aux[e] = ClientAuxValue{0, 0};
        s.drawState[e] = 0;
        std::memcpy(s.previousPosition[e], entry.position, sizeof entry.position);
        std::memset(s.stepVelocity[e], 0, sizeof s.stepVelocity[e]);
    }
    const bool moves = KindMovesByItself(entry.kind);
    if (moves) FreeMirrorEntryModels(entry);
    // Either flag means that model data comes next; with neither, the object has no model and its
    // blocks are given back.
    if (hasModel || hasDiff) {
        if (ReceiveModelState(link, entry, hasDiff) != 0) return -1;
    } else {
        FreeMirrorEntryModels(entry);
    }
    // Motion lies behind the model data on the wire, so it cannot be decoded earlier.
    if (moves && DecodeGalObjMotion(link, s.motion[e]) != 0) return -1;
    if (KindCarriesExtraValue(entry.kind)) {
        if (!ObjectKindHasCounterWord(entry.kind)) return -1;  // a kind the client cannot read an extra value for
        // The word replaces the low 16 bits and keeps the high ones: 0x00050003 with 0x0010
        // becomes 0x00050010. The unsigned cast keeps a negative short from spreading its sign
        // into the high half.
        const uint16_t v = static_cast<uint16_t>(ReadShort(link));
        s.aux[e].value = (s.aux[e].value & ~0xFFFF) | v;
    }
    return 0;
}

int OnTarget(COMM_HANDLE& link, uint8_t) {
    ClientGlobals& c = Client();
    if (DecodeTargetInfo(link, c.target) != 0) return -1;
    if (c.target.hitFlag) c.state->targetMarker = 6;
    if (RecordFrame* f = RecordingFrame()) f->WriteTargetRecord(c.target);
    return 0;
}

// For an id the mirror does not hold, FindMirrorEntry gives a negative index, which
// RemoveMirrorEntry has to accept. The trail is cleared by object id, not by mirror index.
int OnObjectRemoved(COMM_HANDLE& link, uint8_t) {
    const int16_t id = ReadShort(link);
    if (link.Overrun()) return -1;
    RemoveMirrorEntry(FindMirrorEntry(id));
    ClearShipTrail(id);
    return 0;
}

int OnRedFlash(COMM_HANDLE&, uint8_t) {
    Client().flashColour[0] = 255;
    return 0;
}

int OnWhiteFlash(COMM_HANDLE&, uint8_t) {
    std::memset(Client().flashColour, 255, 3);
    ClearShipTrails();
    return 0;
}

// Answers at once with the control record as it stands, whether or not controlReady is set;
// OnControlRequest sends one just when that flag is set.
int OnControlRecordRequest(COMM_HANDLE& link, uint8_t) {
    SendClientControlRecord(link, Client().state->control);
    return 0;
}

// Bytes already received belong to the state being dropped, so they are cleared first. The resync
// request goes out after the reset, so that the answer meets a fresh state.
int OnReset(COMM_HANDLE& link, uint8_t) {
    link.incoming.Clear();
    ResetClientState();
    link.SendByte(kCmResync);
    link.Flush(0);
    return 0;
}

// The integer sent with the ping is taken but not used; the answer carries this machine's own
// centisecond clock and is flushed at once.
int OnPing(COMM_HANDLE& link, uint8_t) {
    ReadInt(link);
    if (link.Overrun()) return -1;
    link.SendByte(kCmPing);
    SendInt(link, static_cast<int32_t>(GetCentiseconds()));
    link.Flush(0);
    return 0;
}

// Clearing controlReady after the send makes a prepared record go out once, even if requests come
// faster than records. Interface states 1 and 10 then turn into 0 and 6; others are kept.
int OnControlRequest(COMM_HANDLE& link, uint8_t) {
    ClientState& s = *Client().state;
    if (s.controlReady) {
        SendClientControlRecord(link, s.control);
        s.controlReady = 0;
    }
    while (link.Suck() > 0) {
    }
    if (s.interfaceState == 1) s.interfaceState = 0;
    else if (s.interfaceState == 10) s.interfaceState = 6;
    return 0;
}

int OnNavHeader(COMM_HANDLE& link, uint8_t) {
    ClientState& s = *Client().state;
    // This byte is not used but has to be taken, as the short and the header lie behind it.
    link.ReceiveByte();
    RequestInterface(25);
    s.navValue = ReadShort(link);
    return DecodeNavHeader(link, s.navHeader);
}

// A contact already listed is updated in place, otherwise the first slot with id -1 is taken,
// otherwise one is added. With ids 7, -1, 9, contact 9 goes to slot 2 and contact 4 to slot 1. The
// search must not stop at the free slot, or a contact further on could be listed twice.
int OnNavContact(COMM_HANDLE& link, uint8_t) {
    ClientState& s = *Client().state;
    const int16_t id = ReadShort(link);
    if (link.Overrun()) return -1;
    int at = -1, freeAt = -1;
    for (int i = 0; i < s.navCount; ++i) {
        if (s.navContacts[i].id == id) {
            at = i;
            break;
        }
        if (freeAt < 0 && s.navContacts[i].id == -1) freeAt = i;
    }
    if (at < 0) at = freeAt;
    if (at < 0) {
        if (s.navCount >= kClientNavInUse) return -1;  // more contacts than the screen holds
        at = s.navCount++;
        std::memset(&s.navContacts[at], 0, sizeof(NavObject));
    }
    s.navUpdated[at] = 1;
    if (DecodeNavObject(link, s.navContacts[at]) != 0) return -1;
    s.navContacts[at].id = id;
    return 0;
}

int OnAllegianceSlots(COMM_HANDLE& link, uint8_t) {
    ClientState& s = *Client().state;
    for (RelationGroup& g : s.allegiance)
        if (DecodeRelationGroup(link, g) != 0) return -1;
    return 0;
}

// The channels the career reserves, which the comm screen shows as not the player's to edit.
int OnReservedChannels(COMM_HANDLE& link, uint8_t) {
    HostilityFlags flags{};
    if (DecodeHostilityFlags(link, flags) != 0) return -1;
    std::memcpy(Client().state->reservedChannels, flags.flags, sizeof flags.flags);
    return 0;
}

int OnSetView(COMM_HANDLE& link, uint8_t) {
    ClientState& s = *Client().state;
    const uint8_t view = link.ReceiveByte();
    // A view the flight view does not know would end the program there: refuse it here.
    if (!IsDrawableView(view)) return -1;
    s.viewMode = view;
    ResetCamera(s);
    return 0;
}

int OnBaseFlag(COMM_HANDLE&, uint8_t) {
    Client().state->baseFlag = 1;
    return 0;
}

int OnPortrait(COMM_HANDLE& link, uint8_t) {
    Client().state->portrait = ReadShort(link);
    if (RecordFrame* f = RecordingFrame()) f->WritePortrait(static_cast<int16_t>(Client().state->portrait));
    return 0;
}

int OnCargoScan(COMM_HANDLE& link, uint8_t) {
    ClientState& s = *Client().state;
    s.cargoScanFlag = 1;
    if (DecodeCargoScan(link, s.cargoScan) != 0) return -1;
    if (RecordFrame* f = RecordingFrame()) f->WriteByteList(s.cargoScan.types, int(sizeof s.cargoScan.types));
    return 0;
}

// Entries are removed while the walk goes on by index, so RemoveMirrorEntry must free a slot in
// place and not move later ones down. The id test skips slots that are already free.
int OnStationListReset(COMM_HANDLE&, uint8_t) {
    ClientGlobals& c = Client();
    ResetPreload();  // the stations' textures come again
    for (int i = 0; i < c.mirrorCount; ++i)
        if (c.mirror[i].id >= 0 && RegistryGroupOfKind(c.mirror[i].kind) == 1) RemoveMirrorEntry(i);
    return 0;
}

int OnCutsceneFilm(COMM_HANDLE& link, uint8_t kind) {
    const uint8_t film = link.ReceiveByte();
    Client().state->cutsceneFilm = film;
    RequestInterface(kind, film);
    return 0;
}

int OnFrameRate(COMM_HANDLE& link, uint8_t) {
    Client().governorRate = link.ReceiveByte();
    return 0;
}

int OnNews(COMM_HANDLE& link, uint8_t) {
    ClientState& s = *Client().state;
    if (DecodeNewsAnswer(link, s.news, s.newsRead) != 0) return -1;
    s.newsReceived = 1;
    return 0;
}

int OnShipSystems(COMM_HANDLE& link, uint8_t) {
    if (DecodeSystemStates(link, Client().ownShip.systems) != 0) return -1;
    UpdateRecordingFromOwnShip();
    return 0;
}

// Shares the model reader with object updates, but advances a displayed block just when the entry
// already has one, as no flag asking for it is read here.
int OnModelChange(COMM_HANDLE& link, uint8_t) {
    ClientGlobals& c = Client();
    const int16_t id = ReadShort(link);
    if (link.Overrun()) return -1;
    const int e = FindMirrorEntry(id);
    if (e < 0) return -1;  // a model change for an object the client does not hold
    return ReceiveModelState(link, c.mirror[e], c.mirror[e].modelDiffBlock != 0);
}

// --- Readers of kinds whose effect belongs elsewhere: read whole, ignored -----------------------

int ReadNothing(COMM_HANDLE&, uint8_t) { return 0; }
int ReadOneByte(COMM_HANDLE& link, uint8_t) { link.ReceiveByte(); return 0; }
int ReadFourBytes(COMM_HANDLE& link, uint8_t) { SkipBytes(link, 4); return 0; }
int ReadShortOnly(COMM_HANDLE& link, uint8_t) { ReadShort(link); return 0; }

// Takes one byte, then a length, then that many bytes: 4, 3 and three letters use five bytes in
// total.
int ReadHudText(COMM_HANDLE& link, uint8_t) {
    link.ReceiveByte();
    SkipBytes(link, link.ReceiveByte());
    return 0;
}

int ReadObjectName(COMM_HANDLE& link, uint8_t) {
    ObjectNameRecord r{};
    return DecodeObjectName(link, r);
}

// A name of 30 bytes follows when the first byte is 1; otherwise that byte is the whole message.
int ReadLockName(COMM_HANDLE& link, uint8_t) {
    if (link.ReceiveByte() == 1) SkipBytes(link, 30);
    return 0;
}

int ReadRoute(COMM_HANDLE& link, uint8_t) {
    RouteRecord r{};
    return DecodeRouteRecord(link, r);
}

// Gives the built-in choice for a kind, or null when there is none. Several kinds may share a
// function, which is handed the kind as its second argument.
ServerMessageHandler OwnHandler(uint8_t kind) {
    switch (kind) {
        case 2: return &OnOwnShip;
        case 3: return &ReadHudText;
        case 4: return &ReadOneByte;
        case 5: return &OnObjectUpdate;
        case 6: return &OnTarget;
        case 7: return &OnObjectRemoved;
        case 8: return &ClientReceivePartBurst;
        case 9: return &ClientReceiveObjectBlownUp;
        case 10: return &ClientReceiveEffect;
        case 11: return &ClientReceivePositionalSound;
        case 12: return &OnRedFlash;
        case 13: return &OnWhiteFlash;
        case 16: return &OnControlRecordRequest;
        case 17: return &OnReset;
        case 18: return &ReadOneByte;
        case 19: return &OnPing;
        case 20: case 36: case 37: case 65: return ClientCommHandler(kind);
        case 24: return &OnControlRequest;
        case 25: return &OnNavHeader;
        case 26: return &OnNavContact;
        case 32: return &ReadObjectName;
        case 33: return &ReadShortOnly;
        case 34: return &ReadLockName;
        case 35: return &OnAllegianceSlots;
        case 123: return &OnReservedChannels;
        case 41: return &ClientReceiveEngineeringData;
        case 42: case 43: case 44: return &ClientOpenInterfaceMessage;
        case 45: return &ClientDockedAtBase;
        case 57: return &OnSetView;
        case 59: return &OnBaseFlag;
        case 106: return &OnPortrait;
        case kSmStatistics: return &ClientOpenInterfaceMessage;
        case 107: return &ReadRoute;
        // This function and the two score readers below take the link alone, so a lambda without
        // captures gives them the handler's signature.
        case 48: return [](COMM_HANDLE& l, uint8_t) { return ClientReceivePlayerList(l); };
        case 108: return [](COMM_HANDLE& l, uint8_t) { return ClientReceiveScoreList(l); };
        case 109: return [](COMM_HANDLE& l, uint8_t) { return ClientApplyScoreChange(l); };
        case 124: return &OnNews;
        case 131: return &OnCargoScan;
        case 133: return &OnStationListReset;
        case 134: return &OnCutsceneFilm;
        case 142: case 143: case 147: return &ReadNothing;
        case 144: case 145: case 154: return &ReadOneByte;
        case 148: return &OnFrameRate;
        case 149: return &OnShipSystems;
        case 150: return &OnModelChange;
        case 155: return &ReadFourBytes;
        default: return nullptr;
    }
}

}  // namespace

// Setting null empties the slot and brings back the built-in choice.
void SetServerMessageHandler(uint8_t kind, ServerMessageHandler handler) { g_filled[kind] = handler; }

// A filled slot wins over the built-in reader, so a replacement has to read the same bytes from
// the link. Null means that no reader is known for the kind, and the caller must test for it.
ServerMessageHandler GetServerMessageHandler(uint8_t kind) {
    if (g_filled[kind]) return g_filled[kind];
    if (ServerKindIsConsumedAlone(kind)) return &ReadNothing;
    return OwnHandler(kind);
}

void ResetServerMessageHandlers() {
    for (ServerMessageHandler& h : g_filled) h = nullptr;
}

// Both control requests send through here, so the two counters go up once per record sent. The
// flush comes last, when the record is complete in the link.
void SendClientControlRecord(COMM_HANDLE& link, const ControlRecord& record) {
    link.SendByte(kCmControl);
    EncodeControlRecord(link, record);
    ++ControlFrameCounter;
    ++Client().pendingControlRecords;
    link.Flush(0);
}
