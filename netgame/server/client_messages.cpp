// The table of client-to-server message kinds: the fields the frame reads of each before its
// handler runs, the handlers the frame owns, and the reading of kinds whose handler slot is
// still empty, so the stream stays in step.
#include "netgame/server/client_messages.h"

#include <cstring>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/settings.h"
#include "netgame/codec.h"
#include "netgame/message_kinds.h"
#include "netgame/net_log.h"
#include "netgame/records/records.h"
#include "netgame/scores.h"
#include "netgame/server/object_snapshot.h"
#include "netgame/server/replication.h"
#include "netgame/server/server.h"
#include "netgame/server/trade_session.h"
#include "platform/clock.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

// Field codes of the table: i i32, h i16, b byte, S string, V voice block (i16 length and
// bytes), N the 211 news flag bytes, C three colour records, A the AUX key and gadget power
// blocks, R four relation groups, O an object name record.
struct MessageLayout {
    const char* fields;      // read by the frame before the handler
    const char* emptyTail;   // read when the handler slot is empty (the handler's own part)
};

constexpr int kMaxMessageString = 4096;
constexpr int kMaxVoiceBlock = 8192;

const MessageLayout* LayoutOf(uint8_t kind) {
    static MessageLayout table[256];
    static bool built = false;
    if (!built) {
        for (auto& m : table) m = {nullptr, nullptr};
        const int none[] = {27, 28, 29, 30, 34, 38, 48, 50, 52, 53, 54, 56, 58, 60, 61, 62, 63, 64, 66,
                            67, 69, 70, 71, 73, 74, 76, 77, 78, 80, 82, 84, 85, 86, 90, 91, 93, 96, 101,
                            102, 104, 105, 107, 110, 111, 112, 113, 114, 115, 116, 118, 119, 122,
                            123, 124, 126, 127, 128, 129, 130, 135, 136, 137, 138, 139, 140, 141, 144,
                            152, 153, 154};
        for (int k : none) table[k] = {"", ""};
        table[19] = {"i", ""};
        table[20] = {"V", ""};
        table[31] = {"h", ""};
        table[35] = {"", "R"};
        table[36] = {"", "O"};   // the hailed ship's name record
        table[103] = {"", "b"};
        table[37] = {"S", ""};
        table[40] = {"", "S"};
        table[46] = {"b", ""};
        table[47] = {"A", ""};
        table[49] = {"i", ""};
        table[51] = {"i", ""};
        table[55] = {"iibi", ""};
        table[68] = {"ibi", ""};
        table[72] = {"ii", ""};
        table[75] = {"ii", ""};
        table[79] = {"ibb", ""};
        table[81] = {"i", ""};
        table[83] = {"i", ""};
        table[87] = {"C", ""};
        table[121] = {"bh", ""};
        table[125] = {"N", ""};
        table[151] = {"h", ""};
        table[156] = {"b", ""};
        built = true;
    }
    const MessageLayout& m = table[kind];
    return m.fields ? &m : nullptr;
}

// Raw blocks of the kinds that carry one, kept for the handler.
struct RawBlocks {
    std::vector<uint8_t> bytes;
    PaintColour colours[3];
    AuxKeyBlock aux;
    GadgetPowerBlock power;
};

// Reads the fields of a code string; false when a field is impossible (the handle is flagged).
bool ReadFields(COMM_HANDLE& h, const char* codes, ClientMessageFields& f, RawBlocks& raw) {
    int ni = 0, nb = 0;
    for (const char* c = codes; *c; ++c) {
        switch (*c) {
            case 'i': {
                int32_t v;
                ReceiveInt(h, &v);
                if (ni < 4) f.ints[ni++] = v;
                break;
            }
            case 'h': {
                int16_t v;
                ReceiveShort(h, &v);
                if (ni < 4) f.ints[ni++] = v;
                break;
            }
            case 'b': {
                const uint8_t v = h.ReceiveByte();
                if (nb < 4) f.bytes[nb++] = v;
                break;
            }
            case 'S': {
                raw.bytes.assign(kMaxMessageString, 0);
                char* text = reinterpret_cast<char*>(raw.bytes.data());
                if (ReceiveString(h, text, kMaxMessageString) == -1 && h.Overrun()) return false;
                raw.bytes.resize(std::strlen(text) + 1);
                f.raw = raw.bytes.data();
                f.rawLength = static_cast<int32_t>(raw.bytes.size());
                break;
            }
            case 'V': {
                int16_t n;
                ReceiveShort(h, &n);
                if (n < 0 || n > kMaxVoiceBlock || n > h.incoming.Count()) {
                    h.FlagOverrun();
                    return false;
                }
                raw.bytes.assign(static_cast<size_t>(n), 0);
                h.Receive(raw.bytes.data(), n);
                f.raw = raw.bytes.data();
                f.rawLength = n;
                break;
            }
            case 'N':
                raw.bytes.assign(kNewsFlagBytes, 0);
                h.Receive(raw.bytes.data(), kNewsFlagBytes);
                f.raw = raw.bytes.data();
                f.rawLength = kNewsFlagBytes;
                break;
            case 'C':
                for (auto& colour : raw.colours)
                    if (DecodeShipColors(h, colour) != 0) return false;
                f.raw = reinterpret_cast<const uint8_t*>(raw.colours);
                f.rawLength = sizeof raw.colours;
                break;
            case 'A':
                if (DecodeAuxKeys(h, raw.aux) != 0 || DecodeGadgetPowerStates(h, raw.power) != 0) return false;
                f.raw = reinterpret_cast<const uint8_t*>(&raw.aux);
                f.rawLength = sizeof raw.aux;
                f.raw2 = reinterpret_cast<const uint8_t*>(&raw.power);
                f.raw2Length = sizeof raw.power;
                break;
            case 'O': {
                ObjectNameRecord name{};
                if (DecodeObjectName(h, name) != 0) return false;
                break;
            }
            case 'R':
                for (int g = 0; g < 4; ++g) {
                    RelationGroup group;
                    if (DecodeRelationGroup(h, group) != 0) return false;
                }
                break;
            default:
                break;
        }
    }
    return !h.Overrun();
}

// Drops a peer whose message could not be read whole.
void DropPeer(int slot, int kind, const char* why) {
    ClientSlot* s = GetClientSlot(slot);
    NetLog("client slot %d dropped: message %d %s", slot, kind, why);
    (void)s;
    ServerClientLeave(slot);
}

void EmptyMirror(ClientSlot& s) {
    for (int i = 0; i < s.mirrorCount; ++i) {
        FreeEntryModelCopies(s.mirror[i]);
        s.mirror[i].id = -1;
        s.sentModelFlags[i] = 0;
    }
    s.mirrorCount = 0;
    s.mirrorInUse = 0;
    s.caches.ForgetMirror();
}

// The handlers the frame owns. Each returns false when the message turned out malformed.
bool HandleBuiltIn(int slot, ClientSlot& s, uint8_t kind, const ClientMessageFields& f) {
    GalObj* ship = SlotPlayerObject(s);
    UniverseCharacter* character = s.characterIndex != 0xFFFF ? CharacterAt(s.characterIndex) : nullptr;
    switch (kind) {
        case kCmPing:
            s.previousPingStamp = s.pingStamp;
            s.pingStamp = f.ints[0];
            s.link.SendByte(kSmPing);
            SendInt(s.link, static_cast<int32_t>(GetCentiseconds()));
            return true;
        case 28:
            if (s.respawnByte == 2) s.respawnByte = 1;
            if (character && s.interface == kIfBase) {
                GalObj* base = GetObjectByUniqueId(character->location);
                if (ship && base) AddShipTrackingLog(*ship, base, kTrackUndock);
                if (base && base->kind == 3) {
                    character->createdTime = static_cast<int32_t>(GetGameClock().Now());
                    character->unused297 = 0;
                    const int32_t type = LiveSettings().game_type;
                    if (type != 0 && type != 3) character->money = 0;
                }
            }
            EndTradeSession(slot);
            if (character) character->location = 0;
            if (PlayerPilotState* p = LockPlayerPilotState(ship)) {
                p->targetSubsystem = -1;
                ReleasePlayerPilotState(p);
            }
            s.interface = s.interface == kIfBaseNavigation ? kIfBase : kIfFlight;
            return true;
        case 29:
            s.navHeader.range -= s.navHeader.range / 3;
            if (s.navHeader.range < 2) s.navHeader.range = 2;
            return true;
        case 30: {
            int64_t r = static_cast<int64_t>(s.navHeader.range) + s.navHeader.range / 2;
            if (r > 1098632812) r = 1098632812;
            s.navHeader.range = static_cast<int32_t>(r);
            return true;
        }
        case kCmFundsAsk:
            s.fundsSnapshot = character ? character->money : 0;
            s.link.SendByte(kSmFunds);
            SendInt(s.link, s.fundsSnapshot);
            return true;
        case kCmFundsReport:
            // Money is the server's: a client's report of its funds changes nothing. When it
            // disagrees with the server's figure it is logged and the server's goes back (50),
            // which the client's funds line takes.
            if (character && f.ints[0] != character->money) {
                NetLog("client slot %d reports funds %d, the server holds %d: ignored", slot, f.ints[0],
                       character->money);
                s.link.SendByte(kSmFunds);
                SendInt(s.link, character->money);
            }
            return true;
        case 87:
            if (ship) std::memcpy(ship->colours, f.raw, sizeof ship->colours);
            return true;
        case 124: {
            static const uint8_t kNoneRead[kNewsHeadlines] = {};
            s.link.SendByte(124);
            EncodeNewsAnswer(s.link, GetNewsRecord(), character ? character->newsRead : kNoneRead);
            return true;
        }
        case 125:
            if (character) std::memcpy(character->newsRead, f.raw, kNewsFlagBytes);
            return true;
        case 136: {
            GalObj* chosen = GetObjectByUniqueId(s.selectedObject);
            if (!ship || !chosen || chosen == ship) return true;
            int32_t v[3];
            if (!RelativeVector(v, chosen->position, ship->position)) return true;
            if (ApproxLength3D(v[0], v[1], v[2]) > GetDetectionRange(ship, chosen)) return true;
            if (PlayerPilotState* p = LockPlayerPilotState(ship)) {
                p->target = chosen->uniqueId;
                p->targetSubsystem = -1;
                ReleasePlayerPilotState(p);
            }
            return true;
        }
        case 151: {
            const int32_t id = f.ints[0];
            if (id < 0) return true;
            GalObj* other = UniverseRegistry() ? UniverseRegistry()->Find(static_cast<uint16_t>(id)) : nullptr;
            const int otherSlot = FindSlotOfObject(other);
            if (other && other->auxHandle && otherSlot >= 0 && otherSlot < kMaxClientSlots)
                s.blockFlags[otherSlot] ^= 1;
            return true;
        }
        default:
            (void)slot;
            return true;
    }
}

bool IsBuiltIn(uint8_t kind) {
    switch (kind) {
        case 19: case 28: case 29: case 30: case 50: case 51: case 87: case 124: case 125: case 136: case 151:
            return true;
        default:
            return false;
    }
}

}  // namespace

MessageLoopEnd ReadClientMessages(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s) return MessageLoopEnd::SlotGone;
    COMM_HANDLE& h = s->link;
    const ServerHooks& hooks = GetServerHooks();
    while (h.GetState(1) & kLinkDataWaiting) {
        // Answers that no longer fit the peer's queue: nothing more is read from it this frame
        // (the frame drops the peer).
        if (h.outputOverflow) return MessageLoopEnd::Drained;
        const uint8_t kind = h.ReceiveByte();
        // Before its login a client may only take part in the connect handshake: ping (19),
        // ask for the server's information (40), log in (15) or leave (27).
        if (s->state != kSlotInGame && kind != kCmLogin && kind != kCmLeave && kind != kCmPing &&
            kind != kCmServerInfo) {
            DropPeer(slot, kind, "before login");
            return MessageLoopEnd::SlotGone;
        }
        switch (kind) {
            case kCmControl:
                DecodeControlRecord(h, s->control);
                if (!EndPeerMessage(h, kind, "client")) {
                    ServerClientLeave(slot);
                    return MessageLoopEnd::SlotGone;
                }
                return MessageLoopEnd::Picture;
            case kCmResync:
                h.incoming.Clear();
                EmptyMirror(*s);
                s->control = NeutralControlRecord();
                return MessageLoopEnd::Picture;
            case kCmLogin: {
                if (s->state == kSlotInGame) {
                    DropPeer(slot, kind, "a second login");
                    return MessageLoopEnd::SlotGone;
                }
                const uint8_t version = h.ReceiveByte();
                int result;
                if (hooks.clientEnter) {
                    InvalidateObjectSnapshot();  // entry makes the player's ship
                    result = hooks.clientEnter(slot, version);
                } else {
                    // No entry code yet: the login is read whole and ignored.
                    static LoginRecord login;
                    result = DecodeLoginRecord(h, login) == 0 ? 2 : -1;
                }
                if (result == -1 || !EndPeerMessage(h, kind, "client")) {
                    if (result == -1)
                        NetLog("client slot %d dropped: its login could not be read (%s)", slot,
                               h.Overrun() ? "a field is impossible or missing" : "its player could not be made");
                    ServerClientLeave(slot);
                    return MessageLoopEnd::SlotGone;
                }
                if (result == 0) return MessageLoopEnd::Refused;
                if (result == 1 && s->state == kSlotInGame) {
                    s->control = NeutralControlRecord();
                    if (h.GetLinkKind() == kLinkTcp) {
                        h.SendByte(kSmPing);
                        SendInt(h, static_cast<int32_t>(GetCentiseconds()));
                    }
                    return MessageLoopEnd::Picture;
                }
                continue;
            }
            case kCmLeave:
                ServerClientLeave(slot);
                return MessageLoopEnd::SlotGone;
            default:
                break;
        }
        const MessageLayout* layout = LayoutOf(kind);
        if (!layout) continue;  // not a client message kind: skipped as one byte
        ClientMessageFields fields;
        RawBlocks raw;
        bool ok = ReadFields(h, layout->fields, fields, raw);
        if (ok) {
            if (ClientMessageHandler handler = GetClientMessageHandler(kind)) {
                InvalidateObjectSnapshot();  // a handler may make or free objects
                handler(slot, kind, fields);
            }
            else if (IsBuiltIn(kind))
                ok = HandleBuiltIn(slot, *s, kind, fields);
            else
                ok = ReadFields(h, layout->emptyTail, fields, raw);
        }
        if (!EndPeerMessage(h, kind, "client") || !ok) {
            if (!h.Overrun()) DropPeer(slot, kind, "malformed");
            else ServerClientLeave(slot);
            return MessageLoopEnd::SlotGone;
        }
        // A handler may have ended the slot.
        if (s->state == kSlotFree) return MessageLoopEnd::SlotGone;
    }
    return MessageLoopEnd::Drained;
}
