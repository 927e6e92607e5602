/*
 * Routes the client's sends and receives either to the network link or, between Start and Stop, to
 * two byte queues in memory. Serve works through those queues in two passes: the first reads
 * requests and writes answers built from the custom design that the game_ship setting selects,
 * with plentiful stock at no cost. The second hands the answers to the ClientStorage setters, some
 * of which read their own payload back through the same receive wrappers. Messages are a signal
 * byte followed by a payload without a length, so reader and writer must agree on the size of each
 * one.
 */
#include "netgame/client/fake_server.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/errors.h"
#include "foundation/settings.h"
#include "netgame/client/client_state.h"
#include "netgame/client/client_storage.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/records/base_records.h"
#include "netgame/records/control_records.h"
#include "universe/flight/gadget_table.h"
#include "universe/services.h"

namespace {

// Named by direction: requests wait in the first, answers in the second. Both hold plain struct
// bytes, because writer and reader are in the same process and need no codec.
ByteQueue g_toServer, g_toClient;
bool g_on = false;

COMM_HANDLE& Link() { return Client().link; }

// An overflow is treated as fatal, since a message cut short would shift the reading of what
// follows it. Code that writes answers therefore calls MakeRoom first.
void Put(ByteQueue& q, const void* bytes, int n) {
    if (q.Put(bytes, n) != 0) FatalError("Error 388: Comm Queue overflow", "FakeServer::Send");
}

// A short queue gives zeros and false and loses none of its bytes. Callers that ignore the result,
// such as AnswerRequests, thus work with zeros and not with stale memory.
bool Take(ByteQueue& q, void* bytes, int n) {
    if (q.count < n) {
        std::memset(bytes, 0, size_t(n));
        return false;
    }
    q.Get(bytes, n);
    return true;
}

template <class T>
void PutValue(ByteQueue& q, const T& v) {
    Put(q, &v, int(sizeof v));
}

// ---- the fake server's answers ----------------------------------------------------------------

constexpr int32_t kFreeShopFunds = 2000000000;
constexpr int32_t kFreeShopStock = 100000;
// Used as the stock for both message 71 and message 74, so it stands for energy as well as fuel.
constexpr int32_t kFreeShopFuel = 0x20000000;

// The design being customised: custom design game_ship of the storage, or an empty one.
ShipDescription ServedDesign() {
    ShipDescription d{};
    ClientStorage* s = TheClientStorage();
    // A negative or too large game_ship, or a missing storage, leaves the zeroed design, which has
    // no gadgets. The result is a copy, so an edit has to be written back through
    // CustomShipForEditing.
    const int n = LiveSettings().game_ship;
    if (s && n >= 0 && n < s->CustomShipCount()) d = s->CustomShip(n);
    // Later loops use this count to index the gadget array, so a count read from a damaged design
    // must not pass its 128 entries.
    d.gadgetCount = std::min<uint8_t>(d.gadgetCount, 128);
    return d;
}

// An amount of 0 counts as one unit: with 50 per unit, amounts 0 and 1 both give 50 and amount 3
// gives 150.
int32_t CapacityOf(const GadgetType& t, int value, int32_t amount) {
    return t.perUnit[value] * std::max<int32_t>(amount, 1);
}

// The bays of the design's hull with its gadgets' volumes taken off.
std::vector<BayRecord> DesignBays(const ShipDescription& d, const GadgetTable& table) {
    std::vector<BayRecord> bays;
    const HullRecord* hull = LockHullRecord(ShipModelToHullModel(GetHullModelId(d.hullKind)));
    if (!hull) return bays;
    // The bays are copied while the record is locked, so the vector stays valid after the unlock
    // and can be changed without touching the shared hull data.
    bays.assign(hull->bays, hull->bays + std::min<int>(hull->bayCount, 32));
    UnlockHullRecord(hull);
    for (BayRecord& b : bays) b.freeCapacity = b.capacity;
    for (int i = 0; i < d.gadgetCount; ++i) {
        const CompactGadgetEntry& e = d.gadgets[i];
        const GadgetType* t = table.Type(e.type);
        // Gadgets of an unknown type, or placed in a bay this hull lacks, take no room.
        if (!t || e.bay >= bays.size()) continue;
        BayRecord& b = bays[e.bay];
        // In cargo bays the volume is that of a full pack, so it is scaled by the amount and
        // rounded down: volume 3, amount 10 and pack size 4 give 30 / 4 = 7. The test for a
        // positive packSize also prevents a division by zero. Elsewhere a gadget takes its plain
        // volume, whatever its amount.
        const int32_t used = b.bayClass == kBayCargo && t->packSize > 0 ? t->volume * e.amount / t->packSize : t->volume;
        b.freeCapacity = int16_t(b.freeCapacity - used);
    }
    return bays;
}

// Applies what the to-client queue holds (the second pass).
int ApplyAnswers();

// Keeps room for one answer in the to-client queue.
void MakeRoom(int bytes) {
    // ApplyAnswers leaves the queue empty, so room is made by delivering early what is already
    // waiting. Call this before the first byte of an answer, because a half-written one would be
    // read as if complete. The size passed includes the signal byte; with 9 asked for, 9 free
    // bytes still trigger the delivery and 10 do not.
    if (g_toClient.size - g_toClient.count <= bytes) ApplyAnswers();
}

int AnswerRequests() {
    GadgetTable table;
    while (g_toServer.count > 0) {
        uint8_t signal = 0;
        Take(g_toServer, &signal, 1);
        // Fetched anew for each request, because an earlier message 83 or 104 in the same pass may
        // have reordered or edited the designs.
        const ShipDescription d = ServedDesign();
        int32_t baseId = 0;
        uint8_t skip[16];
        switch (signal) {
        case 50:
            MakeRoom(5);
            PutValue(g_toClient, signal);
            PutValue(g_toClient, kFreeShopFunds);
            break;
        // This request gets no answer, but its payload must still be taken off, or its first byte
        // would be read as the next signal. The same holds for the other cases that only skip, and
        // skip must be at least as long as the longest of them, 13 bytes.
        case 51: Take(g_toServer, skip, 4); break;
        case 52: {
            MakeRoom(41);
            ArmourState a{};
            std::memcpy(a.kinds, d.armour, sizeof a.kinds);
            std::memset(a.conditions, 100, sizeof a.conditions);
            PutValue(g_toClient, signal);
            PutValue(g_toClient, a);
            break;
        }
        case 53: {
            // 11 bytes per gadget: the 7-byte entry and its 4-byte fill.
            MakeRoom(5 + 11 * d.gadgetCount);
            PutValue(g_toClient, signal);
            PutValue(g_toClient, int32_t(d.gadgetCount));
            for (int i = 0; i < d.gadgetCount; ++i) {
                const CompactGadgetEntry& e = d.gadgets[i];
                PutValue(g_toClient, e);
                int32_t fill = 0;
                if (const GadgetType* t = table.Type(e.type)) {
                    // The fill is the full capacity times 4 plus a tag in the low two bits, 1 for
                    // fuel and 2 for energy. A capacity of 100 becomes 401 for fuel or 402 for
                    // energy; a gadget with neither sends 0.
                    if (t->perUnit[kSvFuelCapacity] > 0) fill = CapacityOf(*t, kSvFuelCapacity, e.amount) * 4 + 1;
                    else if (t->perUnit[kSvEnergyCapacity] > 0) fill = CapacityOf(*t, kSvEnergyCapacity, e.amount) * 4 + 2;
                }
                PutValue(g_toClient, fill);
            }
            break;
        }
        case 54: {
            const std::vector<BayRecord> bays = DesignBays(d, table);
            // 42 bytes per bay cover its record and the single byte sent for it in the second
            // loop. Without a hull record the list is empty and only the signal and a zero count
            // go out.
            MakeRoom(5 + 42 * int(bays.size()));
            PutValue(g_toClient, signal);
            PutValue(g_toClient, int32_t(bays.size()));
            for (const BayRecord& b : bays) PutValue(g_toClient, b);
            for (size_t i = 0; i < bays.size(); ++i) PutValue(g_toClient, uint8_t(100));
            break;
        }
        case 55: Take(g_toServer, skip, 13); break;
        case 56: {
            // The base id is read only to clear it from the queue; the same shop is served for
            // whichever base is asked about.
            Take(g_toServer, &baseId, 4);
            BaseBlock b{};
            for (size_t k = 0; k < sizeof b.gadgetStock / sizeof b.gadgetStock[0]; ++k) b.gadgetStock[k] = kFreeShopStock;
            b.armourStock[0] = 0;
            for (int k = 1; k < 8; ++k) b.armourStock[k] = 255;
            // The fields below are reached by byte offset, so a change to the layout of BaseBlock
            // must be matched here.
            auto* raw = reinterpret_cast<uint8_t*>(&b);
            const int32_t minusOne = -1;
            std::memset(raw + 1186, 0, 8);
            std::memcpy(raw + 1194, &minusOne, 4);
            std::memcpy(raw + 1198, &minusOne, 4);
            std::memset(raw + 1226, 1, 9);
            MakeRoom(1 + int(sizeof b));
            PutValue(g_toClient, signal);
            PutValue(g_toClient, b);
            break;
        }
        case 62: {
            Take(g_toServer, &baseId, 4);
            // Value-initialised prices are zero, which makes the gadgets free; the armour prices
            // of message 63 work the same way.
            const GadgetPrices p{};
            MakeRoom(1 + int(sizeof p));
            PutValue(g_toClient, signal);
            PutValue(g_toClient, p);
            break;
        }
        case 63: {
            Take(g_toServer, &baseId, 4);
            const ArmourPrice p[kPricedArmourKinds]{};
            MakeRoom(1 + int(sizeof p));
            PutValue(g_toClient, signal);
            Put(g_toClient, p, int(sizeof p));
            break;
        }
        case 68: Take(g_toServer, skip, 9); break;
        case 71:
        case 74:
            Take(g_toServer, &baseId, 4);
            MakeRoom(9);
            PutValue(g_toClient, signal);
            PutValue(g_toClient, kFreeShopFuel);
            PutValue(g_toClient, int32_t(0));
            break;
        case 72:
        case 75: Take(g_toServer, skip, 8); break;
        case 77:
        case 78: {
            const int kind = signal == 77 ? kGkFuelTank : kGkGenerator;
            const int value = signal == 77 ? kSvFuelCapacity : kSvEnergyCapacity;
            int32_t sum = 0;
            for (int i = 0; i < d.gadgetCount; ++i)
                if (const GadgetType* t = table.Type(d.gadgets[i].type); t && t->kind == kind)
                    sum += CapacityOf(*t, value, d.gadgets[i].amount);
            // The sum goes out twice, as the current and the greatest amount, so the ship appears
            // full: tanks of 100 and 200 give 300 of 300.
            MakeRoom(9);
            PutValue(g_toClient, signal);
            PutValue(g_toClient, sum);
            PutValue(g_toClient, sum);
            break;
        }
        case 81: {
            Take(g_toServer, &baseId, 4);
            ClientStorage* s = TheClientStorage();
            // The player's own designs are listed as the stored ships. The count travels as one
            // byte, which suffices because the storage holds at most 255 designs.
            const int n = s ? s->CustomShipCount() : 0;
            MakeRoom(2 + 35 * n);
            PutValue(g_toClient, signal);
            PutValue(g_toClient, uint8_t(n));
            for (int i = 0; i < n; ++i) {
                StoredShipEntry e{};
                // Copying one byte less than the field leaves its last byte zero, so a name that
                // fills the field is still terminated.
                std::memcpy(e.name, s->CustomShip(i).name, sizeof e.name - 1);
                e.hullKind = s->CustomShip(i).hullKind;
                PutValue(g_toClient, e);
            }
            break;
        }
        case 83: {
            int32_t index = 0;
            Take(g_toServer, &index, 4);
            if (ClientStorage* s = TheClientStorage()) s->SwapShipToFront(index);
            break;
        }
        case 85: {
            MakeRoom(1 + 9 * kStockedHullKinds);
            PutValue(g_toClient, signal);
            for (int k = 0; k < kStockedHullKinds; ++k) PutValue(g_toClient, HullStock{255, 0, 0.0f});
            break;
        }
        case 87: Take(g_toServer, skip, 12); break;
        case 104: {
            uint8_t b = 0;
            int32_t n = 0, m = 0, tail[2];
            Take(g_toServer, &b, 1);
            Take(g_toServer, &n, 4);
            // The clamps on n and m bound the copies into the design's armour and gadget arrays
            // further down.
            n = std::clamp(n, 0, 20);
            // Starting from the served design keeps what the message does not carry over, such as
            // the name and the hull kind. Armour slots from n upwards keep their old kinds too.
            ShipDescription edited = d;
            std::vector<uint8_t> kinds(static_cast<size_t>(n)), extra(static_cast<size_t>(n));
            if (n) Take(g_toServer, kinds.data(), n), Take(g_toServer, extra.data(), n);
            Take(g_toServer, &m, 4);
            m = std::clamp(m, 0, 128);
            std::vector<CompactGadgetEntry> entries(static_cast<size_t>(m));
            std::vector<uint8_t> extra2(static_cast<size_t>(m));
            // Entries are read straight into the array, which relies on CompactGadgetEntry being
            // exactly 7 bytes. The extra bytes and the tail are taken only to reach the end of the
            // message.
            if (m) Take(g_toServer, entries.data(), 7 * m), Take(g_toServer, extra2.data(), m);
            Take(g_toServer, tail, 8);
            for (int i = 0; i < n; ++i) edited.armour[i] = kinds[static_cast<size_t>(i)];
            edited.gadgetCount = uint8_t(m);
            std::memcpy(edited.gadgets, entries.data(), static_cast<size_t>(7 * m));
            ClientStorage* s = TheClientStorage();
            const int at = LiveSettings().game_ship;
            // The edit is stored only when game_ship names a design that is held; otherwise it is
            // dropped. This changes the design in memory and does not write the file.
            if (s && at >= 0 && at < s->CustomShipCount()) s->CustomShipForEditing(at) = edited;
            break;
        }
        default:
            // The length of an unknown request cannot be known, so the next signal cannot be found
            // and the remaining requests are dropped. Answers already queued stay and are still
            // applied by Serve.
            g_toServer.Clear();
            return -1;  // a request the fake server does not know
        }
    }
    return 0;
}

int ApplyAnswers() {
    ClientStorage* s = TheClientStorage();
    while (g_toClient.count > 0) {
        uint8_t signal = 0;
        Take(g_toClient, &signal, 1);
        // Without a storage there is nobody to receive the answers, so they are discarded, and
        // this does not count as an error.
        if (!s) {
            g_toClient.Clear();
            return 0;
        }
        switch (signal) {
        case 50: {
            int32_t v = 0;
            FakeServer::ReceiveInt(v);
            s->SetFunds(v);
            break;
        }
        case 52: {
            ArmourState a{};
            FakeServer::ReceiveBlock(&a, sizeof a);
            s->SetArmorNames(a);
            break;
        }
        // The storage method reads the payload itself through the receive wrappers, as it does for
        // messages 54, 81 and 85. It must consume exactly what AnswerRequests wrote.
        case 53: s->SetShipGadgets(); break;
        case 54: s->SetBayInfo(false); break;
        case 56: {
            BaseBlock b{};
            FakeServer::ReceiveBlock(&b, sizeof b);
            s->SetBaseBlock(b);
            break;
        }
        case 62: {
            GadgetPrices p{};
            FakeServer::ReceiveBlock(&p, sizeof p);
            s->SetGadgetPrices(p);
            break;
        }
        case 63: {
            ArmourPrice p[kPricedArmourKinds]{};
            FakeServer::ReceiveBlock(p, sizeof p);
            s->SetArmorPrices(p);
            break;
        }
        case 71:
        case 74:
        case 77:
        case 78: {
            // These four share one payload of two integers: stock and price for the base, current
            // and greatest amount for the ship.
            int32_t a = 0, b = 0;
            FakeServer::ReceiveInt(a);
            FakeServer::ReceiveInt(b);
            if (signal == 71) s->SetBaseFuel(a, b);
            else if (signal == 74) s->SetBaseEnergy(a, b);
            else if (signal == 77) s->SetShipFuel(a, b);
            else s->SetShipEnergy(a, b);
            break;
        }
        case 81: s->ReadStoredShips(); break;
        case 85: s->ReadHullStock(); break;
        default:
            g_toClient.Clear();
            return -1;
        }
    }
    return 0;
}

}  // namespace

namespace FakeServer {

// Freeing first lets a second Start begin with empty queues, without leftovers from an earlier
// run.
void Start() {
    g_toServer.Free();
    g_toClient.Free();
    g_toServer.Init(kFakeQueueBytes);
    g_toClient.Init(kFakeQueueBytes);
    g_on = true;
}

// Requests and answers still queued are lost; from here on the wrappers use the network link
// again.
void Stop() {
    g_toServer.Free();
    g_toClient.Free();
    g_on = false;
}

bool IsOn() { return g_on; }

void SendByte(uint8_t value) {
    if (g_on) Put(g_toServer, &value, 1);
    else Link().SendByte(value);
}

// The global SendInt must be named with its leading colons, since inside this namespace the plain
// name means this wrapper.
void SendInt(int32_t value) {
    if (g_on) Put(g_toServer, &value, 4);
    else ::SendInt(Link(), value);
}

void SendBlock(const void* bytes, int n) {
    if (g_on) Put(g_toServer, bytes, n);
    else Link().Send(bytes, n);
}

void SendGadget(const CompactGadgetEntry& entry) {
    if (g_on) Put(g_toServer, &entry, int(sizeof entry));
    else EncodeGadgetEntry(Link(), entry);
}

bool ReceiveByte(uint8_t& value) {
    if (g_on) return Take(g_toClient, &value, 1);
    value = Link().ReceiveByte();
    return !Link().Overrun();
}

bool ReceiveInt(int32_t& value) {
    if (g_on) return Take(g_toClient, &value, 4);
    // Set first so that the caller has a defined value even if the read stores nothing.
    value = 0;
    ::ReceiveInt(Link(), &value);
    return !Link().Overrun();
}

bool ReceiveBlock(void* bytes, int n) {
    if (g_on) return Take(g_toClient, bytes, n);
    // Checked before reading so that a short message gives zeros and false, just as Take does for
    // the queue.
    if (n > Link().incoming.Count()) {
        std::memset(bytes, 0, size_t(n));
        Link().FlagOverrun();
        return false;
    }
    Link().Receive(bytes, n);
    return true;
}

// The queue carries the struct as it lies in memory, while the link carries the codec's form. The
// record readers below follow the same pattern, and over the link both a decoding error and an
// overrun count as failure.
bool ReceiveGadget(CompactGadgetEntry& entry) {
    if (g_on) return Take(g_toClient, &entry, int(sizeof entry));
    return DecodeGadgetEntry(Link(), entry) == 0 && !Link().Overrun();
}

bool ReceiveBay(BayRecord& bay) {
    if (g_on) return Take(g_toClient, &bay, int(sizeof bay));
    return DecodeBayRecord(Link(), bay) == 0 && !Link().Overrun();
}

bool ReceiveStoredShip(StoredShipEntry& entry) {
    if (g_on) return Take(g_toClient, &entry, int(sizeof entry));
    return DecodeStoredShip(Link(), entry) == 0 && !Link().Overrun();
}

bool ReceiveNameRecord(NameRecord& record) {
    if (g_on) return Take(g_toClient, &record, int(sizeof record));
    return DecodeNameRecord(Link(), record) == 0 && !Link().Overrun();
}

bool ReceiveHullStock(HullStock& record) {
    if (g_on) return Take(g_toClient, &record, int(sizeof record));
    return DecodeHullStock(Link(), record) == 0 && !Link().Overrun();
}

int Serve() {
    if (!g_on) return 0;
    // The second pass runs even if the first failed, so answers made before an unknown request
    // still arrive. A request sent while the second pass applies answers waits for the next call.
    const int a = AnswerRequests();
    const int b = ApplyAnswers();
    return a == 0 && b == 0 ? 0 : -1;
}

// Returns the live queue, not a copy, so bytes put in or removed here affect the next Serve.
ByteQueue& ToServer() { return g_toServer; }
ByteQueue& ToClient() { return g_toClient; }

}  // namespace FakeServer
