/*
 * Answers an in-game client's questions about its ship, and lets it buy, swap, sell and rebuild
 * ships. InstallShipServices puts the handlers into the frame's message table; they look up slot,
 * ship and base afresh on each message, and check that an answer fits the outgoing queue before
 * sending it. Stored ships are one block of records held by the base object: a change copies the
 * block into a vector, edits the copy and writes it back whole. Payments go through the money
 * entries when they are filled, otherwise straight to the character. Preset ships and the training
 * restart share one rebuild from a design resource, which keeps the ship object and replaces its
 * contents.
 */
#include "netgame/server/ship_services.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/entry/entry.h"
#include "netgame/net_log.h"
#include "netgame/records/base_records.h"
#include "netgame/records/control_records.h"
#include "netgame/server/market_server.h"
#include "netgame/server/replication_budget.h"
#include "netgame/server/server.h"
#include "netgame/server/slot_lookup.h"
#include "story/services.h"
#include "universe/flight/gadget_table.h"
#include "universe/services.h"
#include "universe/system_points.h"

namespace {

using slot_lookup::InGame;
using slot_lookup::CharacterOfSlot;
using slot_lookup::ObjectById;

// Requests 52, 53, 54, 77, 78, 81 and 144 are answered under their own number. A swap or sale is
// answered with the ship list, 81; a purchase (82) and a preset ship (126) get no answer from
// here.
enum : uint8_t {
    kMsgArmourState = 52, kMsgShipGadgets = 53, kMsgBayInfo = 54, kMsgShipFuel = 77, kMsgShipEnergy = 78,
    kMsgStoredShips = 81, kMsgAddStoredShip = 82, kMsgSwapStoredShip = 83, kMsgSellStoredShip = 84,
    kMsgPresetShip = 126, kMsgCheckLaunch = 144, kSmLaunchClear = 142, kSmLaunchRefused = 147,
};
constexpr int32_t kValueBase = 84;        // the base whose hull prices value a design
constexpr int kTrainingLevels = 5;
// Indexed by training level, like the plots below, so both tables need kTrainingLevels entries.
constexpr int32_t kTrainingDesigns[kTrainingLevels] = {10351, 10351, 10351, 10352, 10353};
constexpr int32_t kTrainingPlots[kTrainingLevels] = {10195, 10196, 10197, 10198, 10350};
constexpr int kNameTries = 10000;         // "(n)" suffixes tried for a free ship name

ShipServiceMoney g_money;
int32_t g_trainingRestarts = 0;

// The slot's player ship (kind 0), or null.
GalObj* ShipOfSlot(int slot) {
    // The kind is tested because the player object need not be a ship; callers treat null as a
    // reason to ignore the message.
    ClientSlot* s = InGame(slot);
    GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    return ship && ship->kind == 0 ? ship : nullptr;
}

// The base the slot's character is at, or null.
GalObj* BaseOfSlot(int slot) { return ObjectById(SlotBaseId(slot)); }

// A name field as a string, read within its bytes.
std::string FieldName(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// The field is zeroed and at most size - 1 bytes are copied, so it always ends with a zero byte
// and keeps nothing of the old name.
void CopyName(char* field, size_t size, const std::string& name) {
    std::memset(field, 0, size);
    std::memcpy(field, name.data(), std::min(name.size(), size - 1));
}

// Takes the whole amount or nothing. A negative amount is refused, since subtracting it would add
// money. With 100 in hand, a charge of 100 succeeds and leaves 0, while 101 fails and changes
// nothing.
bool Charge(int slot, int64_t amount) {
    if (amount < 0) return false;
    if (g_money.charge) return g_money.charge(slot, amount);
    UniverseCharacter* c = CharacterOfSlot(slot);
    if (!c) return false;
    const int32_t money = c->money;
    if (money < 0 || money < amount) return false;
    c->money = static_cast<int32_t>(money - amount);
    return true;
}

bool Pay(int slot, int64_t amount) {
    if (amount < 0) return false;
    if (g_money.pay) return g_money.pay(slot, amount);
    UniverseCharacter* c = CharacterOfSlot(slot);
    if (!c) return false;
    const int32_t money = c->money;
    // The sum is made in 64 bits and capped, so a rich character stays at the largest value and
    // does not wrap to a negative one.
    c->money = static_cast<int32_t>(std::min<int64_t>(int64_t{money} + amount, INT32_MAX));
    return true;
}

// ---- stored-ship blocks ---------------------------------------------------------------------

std::vector<ShipSnapshot> ReadStoredShips(const GalObj& base) {
    std::vector<ShipSnapshot> out;
    int count = 0;
    const ShipSnapshot* ships = LockStoredShips(base, &count);
    // Copied out so that callers can work on the records, and even replace the block, without
    // holding its lock.
    if (ships) out.assign(ships, ships + count);
    ReleaseStoredShips(ships);
    return out;
}

// Replaces the whole block. Handle and count are zeroed as soon as the old block is freed, so each
// early return leaves a valid empty list. Pointers into the old block are dead after this call.
void WriteStoredShips(GalObj& base, const std::vector<ShipSnapshot>& ships) {
    if (base.storedShipHandle) DREXL_FreeHandle(base.storedShipHandle);
    base.storedShipHandle = 0;
    base.storedShipCount = 0;
    if (ships.empty()) return;
    uint16_t handle = 0;
    void* block = DREXL_NewHandle(&handle, static_cast<int32_t>(ships.size() * sizeof(ShipSnapshot)));
    if (!block) return;
    std::memcpy(block, ships.data(), ships.size() * sizeof(ShipSnapshot));
    DREXL_UnRequest(block);
    base.storedShipHandle = handle;
    base.storedShipCount = static_cast<uint16_t>(ships.size());
}

// The positions of the player's stored ships among a base's records, in array order.
std::vector<size_t> OwnedShips(const std::vector<ShipSnapshot>& ships, const UniverseCharacter& c) {
    // The order of this list gives the numbers by which a client names its stored ships. Records
    // not in use are skipped even if they still bear the owner's name.
    std::vector<size_t> out;
    const std::string owner = FieldName(c.name, sizeof c.name);
    for (size_t i = 0; i < ships.size(); ++i)
        if (ships[i].inUse == 1 && FieldName(ships[i].ownerName, sizeof ships[i].ownerName) == owner) out.push_back(i);
    return out;
}

// ---- queries about the ship -------------------------------------------------------------------

void OnArmourState(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    const GalObj* ship = ShipOfSlot(slot);
    if (!s || !ship || !HasRoom(*s, 1 + int32_t(sizeof(ArmourState)))) return;
    static ShipSnapshot snap;  // large: kept off the stack
    MakeShipSnapshotOfShip(*ship, "", 0, 0, snap);
    ArmourState state{};
    for (int i = 0; i < kArmourSlots; ++i) {
        const uint8_t kind = snap.armourKind[i];
        int32_t a = 0, b = 0;
        // The condition is what is left as a percentage of both capacities together. With
        // capacities 60 and 40 and 75 left in all, it is 75. A kind without capacity reports 100,
        // which also avoids a division by zero.
        GetArmourCapacity(kind, &a, &b);
        const int64_t full = int64_t{a} + b;
        const int64_t left = int64_t{snap.mechanical[i]} + snap.energy[i];
        state.kinds[i] = kind;
        state.conditions[i] = full == 0 ? 100 : static_cast<uint8_t>(std::clamp<int64_t>(left * 100 / full, 0, 255));
    }
    s->link.SendByte(kMsgArmourState);
    EncodeArmorState(s->link, state);
}

// The fill value of message 53 for a gadget entry.
int32_t FillValue(const GalObj& ship, const GadgetType* type, int32_t amount) {
    // Shares the ship's fuel or energy among the gadgets by their part of the capacity. With 300
    // fuel of 600 and a gadget adding 200 of that capacity, its share is 300 * 200 / 600 = 100.
    // The result packs a tag into the low two bits: 1 for fuel, 2 for energy, so this gadget sends
    // 100 * 4 + 1 = 401. Gadgets with neither send 0.
    if (!type) return 0;
    auto share = [&](int value, int capacity) {
        const int64_t max = ship.base.v[capacity];
        const int64_t gadget = int64_t{type->perUnit[capacity]} * amount;
        const int64_t part = max == 0 ? 0 : int64_t{ship.base.v[value]} * gadget / max;
        // The limits leave room for the packing: the largest share, 536870910, times 4 plus 2
        // still fits 32 bits.
        return std::clamp<int64_t>(part, INT32_MIN / 4, INT32_MAX / 4 - 1);
    };
    // A gadget that adds both capacities is reported by its fuel.
    if (type->perUnit[kSvFuelCapacity] > 0) return static_cast<int32_t>(share(kSvFuel, kSvFuelCapacity) * 4 + 1);
    if (type->perUnit[kSvEnergyCapacity] > 0) return static_cast<int32_t>(share(kSvEnergy, kSvEnergyCapacity) * 4 + 2);
    return 0;
}

void OnShipGadgets(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    const GalObj* ship = ShipOfSlot(slot);
    if (!s || !ship) return;
    static GadgetEntry list[kGadgetBlockEntries];
    const int n = CopyGadgetEntries(ship, list, kGadgetBlockEntries);
    // One kind byte and a four-byte count, then 11 bytes per gadget, the last four being the fill
    // value. A list that does not fit is not sent at all, so the client never gets part of one.
    if (!HasRoom(*s, 5 + n * 11)) return;
    GadgetTable table;
    s->link.SendByte(kMsgShipGadgets);
    SendInt(s->link, n);
    for (int i = 0; i < n; ++i) {
        const GadgetEntry e = list[i];
        const CompactGadgetEntry c{e.type, e.bay, e.amount};
        EncodeGadgetEntry(s->link, c);
        SendInt(s->link, FillValue(*ship, table.Type(e.type), e.amount));
    }
}

void OnBayInfo(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    const GalObj* ship = ShipOfSlot(slot);
    if (!s || !ship) return;
    std::vector<BayRecord> bays;
    if (ship->baysHandle) {
        // Takes the smaller of the stated count and what the block can hold, so a count that is
        // too high does not read past its end.
        const int n = std::min<int>(ship->bayCount, DREXL_HandleSize(ship->baysHandle) / int32_t(sizeof(BayRecord)));
        const auto* held = static_cast<const BayRecord*>(DREXL_RequestHandle(ship->baysHandle, kDrexlMustExist));
        for (int i = 0; held && i < n; ++i) {
            BayRecord from;
            std::memcpy(&from, &held[i], sizeof from);
            // Starts zeroed and gets only the chosen fields, and the name copy leaves out the last
            // byte, so the name sent is always terminated.
            BayRecord out{};
            std::memcpy(out.name, from.name, sizeof out.name - 1);
            out.freeCapacity = from.freeCapacity;
            out.enabled = from.enabled;
            out.bayClass = from.bayClass;
            out.classIndex = from.classIndex;
            bays.push_back(out);
        }
        if (held) DREXL_UnRequest(held);
    }
    // Systems that are not working, and the keys of the model's system points that are broken
    // (no more of them than there are systems not working).
    static ShipSnapshot snap;
    MakeShipSnapshotOfShip(*ship, "", 0, 0, snap);
    int notWorking = 0;
    // A system counts as not working when the second byte of its record is 0. At most 32 systems
    // are looked at, which also keeps the count within the byte it is sent in.
    for (int i = 0; i < std::min<int>(snap.systemCount, 32); ++i) {
        uint8_t word[4];
        std::memcpy(word, &snap.systems[i], 4);
        if (word[1] == 0) ++notWorking;
    }
    std::vector<uint8_t> broken;
    if (notWorking > 0)
        ForEachModelPoint(ship->modelId, [&](const SystemPoint& p) {
            if (p.type >= kPointFirstSystem && SystemCondition(*ship, p.key) == 0) broken.push_back(uint8_t(p.key));
            // Asks for more points only until as many broken keys are found as there are systems
            // not working.
            return int(broken.size()) < notWorking;
        });
    // The count byte sent below promises this many keys. If 3 systems do not work but only 2
    // points are found broken, a third key of 0 is added.
    broken.resize(size_t(notWorking), 0);
    if (!HasRoom(*s, 6 + 41 * int32_t(bays.size()) + notWorking)) return;
    s->link.SendByte(kMsgBayInfo);
    SendInt(s->link, int32_t(bays.size()));
    for (const BayRecord& b : bays) EncodeBayRecord(s->link, b);
    s->link.SendByte(uint8_t(notWorking));
    for (uint8_t key : broken) s->link.SendByte(key);
}

void OnFuelOrEnergy(int slot, int kind, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    const GalObj* ship = ShipOfSlot(slot);
    if (!s || !ship || !HasRoom(*s, 9)) return;
    // Both kinds share this handler; the kind picks the pair of values and is echoed as the
    // answer's first byte.
    const bool fuel = kind == kMsgShipFuel;
    s->link.SendByte(uint8_t(kind));
    SendInt(s->link, ship->base.v[fuel ? kSvFuel : kSvEnergy]);
    SendInt(s->link, ship->base.v[fuel ? kSvFuelCapacity : kSvEnergyCapacity]);
}

void OnCheckLaunch(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    GalObj* ship = ShipOfSlot(slot);
    if (!s || !ship) return;
    // A negative base id means the ship is in flight, where a launch check has no meaning.
    if (SlotBaseId(slot) < 0) {
        NetLog("launch check from slot %d in flight ignored", slot);
        return;
    }
    // The ship's current values are set back to its base values before the check. This happens
    // even when the answer then finds no room.
    ship->current = ship->base;
    if (!HasRoom(*s, 2)) return;
    s->link.SendByte(kMsgCheckLaunch);
    s->link.SendByte(IsShipBroken(*ship, false) ? 1 : 0);
}

// ---- stored ships -----------------------------------------------------------------------------

void SendShipList(int slot, const GalObj& base) {
    // The present ship goes first and the stored ones follow in OwnedShips order. A client's
    // number therefore matches its place in this list: 0 is the present ship and 1 the first
    // stored one, as swap and sale expect.
    ClientSlot* s = InGame(slot);
    const GalObj* ship = ShipOfSlot(slot);
    const UniverseCharacter* c = CharacterOfSlot(slot);
    if (!s || !ship || !c) return;
    const std::vector<ShipSnapshot> ships = ReadStoredShips(base);
    std::vector<size_t> owned = OwnedShips(ships, *c);
    if (owned.size() > size_t(kMaxStoredShipsPerPlayer)) owned.resize(kMaxStoredShipsPerPlayer);
    // Kind and count take two bytes and each entry 35: with 3 stored ships there are 4 entries, so
    // 2 + 35 * 4 = 142 bytes.
    if (!HasRoom(*s, 2 + 35 * int32_t(owned.size() + 1))) return;
    static ShipSnapshot present;
    MakeShipSnapshotOfShip(*ship, c->name, c->location, s->hullKind, present);
    s->link.SendByte(kMsgStoredShips);
    s->link.SendByte(uint8_t(owned.size() + 1));
    auto send = [&](const ShipSnapshot& snap) {
        StoredShipEntry e{};
        // The copy is limited by the shorter of the two fields, less one byte; the entry was
        // zeroed, so the name ends with a zero.
        std::memcpy(e.name, snap.shipName, std::min(sizeof e.name, sizeof snap.shipName) - 1);
        e.value = GetShipSnapshotValue(snap, base);
        e.hullKind = uint8_t(HullKindOfModel(snap.modelId));
        EncodeStoredShip(s->link, e);
    };
    send(present);
    for (size_t i : owned) send(ships[i]);
}

void OnStoredShips(int slot, int, const ClientMessageFields& f) {
    const GalObj* base = ObjectById(f.ints[0]);
    // A player may list ships at the base where the character is, or at another base only if the
    // player can see it.
    if (!base || (SlotBaseId(slot) != f.ints[0] && !CanPlayerSeeBase(slot, *base))) {
        NetLog("ship list from slot %d about base %d ignored", slot, f.ints[0]);
        return;
    }
    SendShipList(slot, *base);
}

// The checks a bought design passes: a hull that can be built, armour kinds of the table, and,
// once it carries gadgets, the whole design check.
bool DesignFitForPurchase(const ShipDescription& design) {
    // A name that fills its whole field has no terminator and is refused here, before later code
    // uses it as a string.
    if (design.hullKind >= kHullKindCount || strnlen(design.name, sizeof design.name) >= sizeof design.name) return false;
    for (int i = 0; i < 20; ++i)
        if (design.armour[i] >= kArmourKindCount) return false;
    // A bare hull, with no gadgets, is sold without the full design check.
    return design.gadgetCount == 0 || ValidateShipDesign(design);
}

// The design's name, or "%.24s(%d)" of it with the first counter that no object or stored
// ship bears; empty when none is free.
std::string UniqueShipName(const char* designName) {
    // If the name Falcon is taken, Falcon(1) is tried, then Falcon(2), and so on. Each try
    // searches every object and stored ship. The base name is cut to 24 characters to leave room
    // for the counter.
    const std::string wanted = FieldName(designName, 30);
    if (!FindObjectOrStoredShipByName(wanted.c_str())) return wanted;
    for (int k = 1; k <= kNameTries; ++k) {
        char candidate[64];
        std::snprintf(candidate, sizeof candidate, "%.24s(%d)", wanted.c_str(), k);
        if (!FindObjectOrStoredShipByName(candidate)) return candidate;
    }
    return {};
}

void OnAddStoredShip(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    if (!s) return;
    static ShipDescription design;
    // The design is decoded before any other test, so that a refused purchase still takes its
    // whole message off the link.
    if (DecodeCustomShip(s->link, design) != 0) return;  // the frame drops the peer
    const UniverseCharacter* c = CharacterOfSlot(slot);
    GalObj* base = BaseOfSlot(slot);
    BaseBlock block{};
    // The size is checked because the block is copied as a whole below.
    const bool hasBlock = base && base->baseBlockHandle && DREXL_HandleSize(base->baseBlockHandle) >= kBaseBlockSize;
    if (!c || !ShipOfSlot(slot) || !hasBlock) {
        NetLog("ship purchase from slot %d not at a base ignored", slot);
        return;
    }
    {
        const void* held = DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist);
        std::memcpy(static_cast<void*>(&block), held, sizeof block);
        DREXL_UnRequest(held);
    }
    if (!DesignFitForPurchase(design)) {
        NetLog("ship purchase from slot %d: design refused", slot);
        return;
    }
    if (BaseHullStock(block, design.hullKind) < 1) {
        NetLog("ship purchase from slot %d: hull kind %d not in stock", slot, design.hullKind);
        return;
    }
    std::vector<ShipSnapshot> ships = ReadStoredShips(*base);
    // A record freed by a sale is used again before the array grows. The iterator stays valid
    // because the vector is not changed until the new ship is put in.
    const auto freeRecord = std::find_if(ships.begin(), ships.end(), [](const ShipSnapshot& r) { return r.inUse == 0; });
    // The second condition protects the base's 16-bit ship count: a full array can take a ship
    // only in a freed record.
    if (OwnedShips(ships, *c).size() >= size_t(kMaxStoredShipsPerPlayer) ||
        (freeRecord == ships.end() && ships.size() >= 0xFFFF)) {
        NetLog("ship purchase from slot %d: %d ships already kept here", slot, kMaxStoredShipsPerPlayer);
        return;
    }
    static ShipSnapshot snap;
    if (!SnapshotFromDescription(design, snap)) {
        NetLog("ship purchase from slot %d: hull kind %d cannot be built", slot, design.hullKind);
        return;
    }
    const std::string name = UniqueShipName(design.name);
    if (name.empty()) return;
    const int32_t value = GetShipSnapshotValue(snap, *base);
    // The charge comes after every test that can refuse the purchase, so a player does not pay for
    // a refused ship.
    if (!Charge(slot, value)) {
        NetLog("ship purchase from slot %d: %d not affordable", slot, value);
        return;
    }
    if (ShipEconomy& e = GetShipEconomy(); e.changeHullStock) {
        // When the economy entry is filled it does the stock change itself; the block must not be
        // changed here as well, or the hull would be counted twice.
        e.changeHullStock(*base, design.hullKind, -1);
    } else if (auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist))) {
        SetBaseHullStock(*b, design.hullKind, BaseHullStock(*b, design.hullKind) - 1);
        DREXL_UnRequest(b);
    }
    CopyName(snap.shipName, sizeof snap.shipName, name);
    // OwnedShips finds a player's ships by this name, so it has to be the character's name exactly
    // as stored.
    CopyName(snap.ownerName, sizeof snap.ownerName, FieldName(c->name, sizeof c->name));
    snap.location = base->uniqueId;
    snap.inUse = 1;
    if (freeRecord != ships.end()) *freeRecord = snap;
    else ships.push_back(snap);
    WriteStoredShips(*base, ships);
}

// Swaps the player's present ship with the n-th (from 1) of the player's stored ships at the
// base; false for an unknown number.
bool SwapStoredShip(int slot, GalObj& base, int32_t n) {
    ClientSlot* s = InGame(slot);
    GalObj* ship = ShipOfSlot(slot);
    UniverseCharacter* c = CharacterOfSlot(slot);
    if (!s || !ship || !c) return false;
    std::vector<ShipSnapshot> ships = ReadStoredShips(base);
    const std::vector<size_t> owned = OwnedShips(ships, *c);
    if (n < 1 || size_t(n) > owned.size()) return false;
    // Clients count from 1, the vector from 0.
    const size_t at = owned[size_t(n) - 1];
    static ShipSnapshot stored, old;
    stored = ships[at];
    // The present ship is recorded before the switch overwrites it. The stored one was copied just
    // above for the same reason: its record is about to be replaced.
    MakeShipSnapshotOfShip(*ship, c->name, base.uniqueId, s->hullKind, old);
    ServerSwitchShips(ship, stored);
    s->hullKind = stored.hullValue;
    DescriptionFromSnapshot(stored, s->customShip);
    // The old ship takes the very record the other one left, so no other stored ship changes its
    // number.
    ships[at] = old;
    WriteStoredShips(base, ships);
    if (g_money.shipReplaced) g_money.shipReplaced(slot);
    return true;
}

void OnSwapStoredShip(int slot, int, const ClientMessageFields& f) {
    GalObj* base = BaseOfSlot(slot);
    // The frame has already read this number into the fields, so nothing is left to take from the
    // link.
    if (!base || !SwapStoredShip(slot, *base, f.ints[0])) {
        NetLog("ship swap from slot %d: number %d ignored", slot, f.ints[0]);
        return;
    }
    SendShipList(slot, *base);
}

void OnSellStoredShip(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    if (!s) return;
    int32_t n = 0;
    // Unlike the swap, the sale reads its number from the link itself, and does so before any test
    // that could end the handler.
    ReceiveInt(s->link, &n);
    if (s->link.Overrun()) return;
    GalObj* base = BaseOfSlot(slot);
    const UniverseCharacter* c = CharacterOfSlot(slot);
    if (!base || !c || !ShipOfSlot(slot)) {
        NetLog("ship sale from slot %d not at a base ignored", slot);
        return;
    }
    // Number 0 is the present ship: the player moves into the first stored ship and the old
    // one, now stored in its place, is sold.
    if (n == 0) {
        if (!SwapStoredShip(slot, *base, 1)) {
            NetLog("ship sale from slot %d: no ship to move into", slot);
            return;
        }
        n = 1;
    }
    // Read only now, because a swap just above has written a new block to the base.
    std::vector<ShipSnapshot> ships = ReadStoredShips(*base);
    const std::vector<size_t> owned = OwnedShips(ships, *c);
    if (n < 1 || size_t(n) > owned.size()) {
        NetLog("ship sale from slot %d: number %d ignored", slot, n);
        return;
    }
    ShipSnapshot& sold = ships[owned[size_t(n) - 1]];
    // Value and stock are settled while the record still describes the ship; only then is it
    // marked free.
    Pay(slot, GetShipSnapshotValue(sold, *base));
    SellSnapshotToBaseStock(sold, *base);
    // The record is kept and only marked free. OwnedShips then skips it, so the numbers of the
    // player's later ships move down by one, which the new list shows the client. The next
    // purchase at this base fills the gap.
    sold.inUse = 0;
    WriteStoredShips(*base, ships);
    SendShipList(slot, *base);
}

// ---- preset ships -----------------------------------------------------------------------------

void OnPresetShip(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    if (!s) return;
    int16_t design = 0;
    ReceiveShort(s->link, &design);
    const uint8_t identity = s->link.ReceiveByte();
    if (s->link.Overrun()) return;
    // A client may take only the design that GrantPresetShip noted for it; 0 means there is no
    // grant.
    if (s->presetShipGrant == 0 || s->presetShipGrant != design) {
        NetLog("preset ship %d from slot %d without a grant ignored", design, slot);
        return;
    }
    // A failed rebuild leaves the grant in place, so the client can ask again. A success uses it
    // up.
    if (!RebuildShipFromDesign(slot, design, identity)) return;
    s->presetShipGrant = 0;
    if (g_money.shipReplaced && SlotBaseId(slot) >= 0) g_money.shipReplaced(slot);
}

// Accepts resource numbers 1 to 65535 and checks the size before copying. The design is copied out
// and the resource released, so the caller has nothing to free.
bool LoadDesign(int32_t resource, ShipDescription& out) {
    if (resource <= 0 || resource > 0xFFFF) return false;
    const uint32_t id = ResourceId(kArchiveGame, uint32_t(resource), true);
    if (!DREXL_ResourceExists(id) || DREXL_ResourceSize(id) < int32_t(sizeof(ShipDescription))) return false;
    const void* data = DREXL_RequestResource(id);
    if (!data) return false;
    std::memcpy(&out, data, sizeof out);
    DREXL_UnRequest(data);
    return true;
}

// Reads slot 0 only; without a character the level is 0.
int TrainingLevel() {
    const ClientSlot* s = GetClientSlot(0);
    const UniverseCharacter* c = s ? CharacterAt(s->characterIndex) : nullptr;
    return c ? c->trainingLevel : 0;
}

}  // namespace

// ---- interface ----------------------------------------------------------------------------------

ShipServiceMoney& GetShipServiceMoney() { return g_money; }

// The server's own one-byte verdict, sent without a request. In contrast to OnCheckLaunch, it
// leaves the ship's current values alone.
void SendLaunchCheck(int slot) {
    ClientSlot* s = InGame(slot);
    const GalObj* ship = ShipOfSlot(slot);
    if (!s || !ship || !HasRoom(*s, 1)) return;
    s->link.SendByte(IsShipBroken(*ship, false) ? kSmLaunchRefused : kSmLaunchClear);
}

// Adds up the hull price at base 84, the base price of each armour piece and the list price of
// each gadget: a hull of 1000, two pieces at 50 and a gadget at 300 give 1400. Unknown hulls and
// gadgets add nothing. The sum is kept in 64 bits and clamped at the end.
int32_t GetCustomShipValue(const ShipDescription& design) {
    int64_t value = design.hullKind < kHullKindCount ? BaseHullPrice(design.hullKind, kValueBase) : 0;
    for (int i = 0; i < 20; ++i) {
        const uint8_t kind = design.armour[i];
        ArmourRecord r;
        if (kind != 0 && GetArmourRecord(kind, &r)) value += r.basePrice;
    }
    GadgetTable table;
    // The count comes with the design, so it is capped before it is used to step through the
    // entries.
    for (int i = 0; i < std::min<int>(design.gadgetCount, 128); ++i) {
        CompactGadgetEntry e;
        std::memcpy(&e, &design.gadgets[i], sizeof e);
        if (const GadgetType* t = table.Type(e.type)) value += t->listPrice;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Turns the ship into the given design while keeping its name, its pilot and its extra block, and
// fills hull, fuel and energy to the new design's limits. A design that cannot be built leaves the
// ship as it is.
void RefitShipFromCustomRecord(GalObj& ship, const ShipDescription& design) {
    static ShipSnapshot now, refit;
    if (!SnapshotFromDescription(design, refit)) {
        NetLog("refit of ship %d: its design's hull cannot be built", ship.id);
        return;
    }
    MakeShipSnapshotOfShip(ship, "", 0, 0, now);
    std::memcpy(refit.shipName, now.shipName, sizeof refit.shipName);
    std::memcpy(&refit.pilot, &now.pilot, sizeof refit.pilot);
    std::memcpy(refit.extra, now.extra, sizeof refit.extra);
    refit.base.v[kSvHull] = refit.base.v[kSvMaxHull];
    refit.base.v[kSvFuel] = refit.base.v[kSvFuelCapacity];
    refit.base.v[kSvEnergy] = refit.base.v[kSvEnergyCapacity];
    // Must follow the three fills above, or the current values would keep the design's unfilled
    // ones.
    refit.current = refit.base;
    std::memset(&refit.second, 0, sizeof refit.second);
    ServerSwitchShips(&ship, refit);
}

// Rebuilds the player's ship in place from a design resource, so the object stays the same for
// everyone who refers to it. Its old blocks are freed and its values cleared; name, target,
// character and neighbour data are carried over or made anew around that.
bool RebuildShipFromDesign(int slot, int32_t designResource, int identity) {
    ClientSlot* s = InGame(slot);
    GalObj* ship = ShipOfSlot(slot);
    const UniverseCharacter* c = CharacterOfSlot(slot);
    static ShipDescription design;
    static ShipSnapshot check;
    // The snapshot is only a test build. Everything that can be refused is refused here, before
    // the ship loses any of its blocks.
    if (!s || !ship || !LoadDesign(designResource, design) || !SnapshotFromDescription(design, check)) {
        NetLog("rebuild of slot %d from design %d refused", slot, designResource);
        return false;
    }
    const int career = c ? c->career : 0;
    char name[31] = {};
    // The present name is the fallback: it stays when an identity is asked for but the career has
    // no pseudo identity. The buffer has room for a terminator after a full field.
    std::memcpy(name, ship->name, sizeof ship->name);
    if (identity != 0) {
        const int pseudo = FirstPseudoIndex(career);
        if (pseudo != kNoPseudoIdentity) GetPseudoShipName(pseudo, name);
    } else {
        MakeCareerShipName(name, slot, career);
    }
    name[30] = 0;
    // These live in the pilot state, which is freed with the ship's other blocks, so they are
    // noted now and put back into the new state.
    uint32_t target = 0;
    int16_t targetSubsystem = -1;
    uint8_t selected = 0;
    if (const PlayerPilotState* p = LockPlayerPilotState(ship)) {
        target = p->target;
        targetSubsystem = p->targetSubsystem;
        selected = p->selectedWeapon;
        ReleasePlayerPilotState(p);
    }
    const uint32_t neighbours = ship->neighbourRegistry;
    const uint16_t characterIndex = ship->characterIndex;
    // The field is emptied while the blocks are freed, so that the neighbour registry is not freed
    // with them. It is put back afterwards, and once more after the build, which may overwrite it.
    ship->neighbourRegistry = 0;
    FreeObjectBlocks(ship);
    ship->neighbourRegistry = neighbours;
    ship->gadgetCount = ship->bayCount = 0;
    std::memset(&ship->base, 0, sizeof ship->base);
    std::memset(&ship->additions, 0, sizeof ship->additions);
    std::memset(&ship->current, 0, sizeof ship->current);
    const int hull = CreatePlayerShipFromDesign(ship, name, slot, SlotBaseId(slot), design, uint8_t(career));
    ship->neighbourRegistry = neighbours;
    ship->characterIndex = characterIndex;
    if (PlayerPilotState* p = LockPlayerPilotState(ship)) {
        p->target = target;
        p->targetSubsystem = targetSubsystem;
        // The old choice is kept only if the new ship has that many weapons: choice 3 with 2
        // weapons is dropped, and the new state keeps its own.
        if (selected < p->weaponCount) p->selectedWeapon = selected;
        ReleasePlayerPilotState(p);
    }
    s->customShip = design;
    // A negative hull means the build failed; the slot then keeps its old hull kind and the caller
    // gets false.
    if (hull >= 0) s->hullKind = int16_t(hull);
    ship->fuelOverloadTimer = 0;
    ship->energyOverloadTimer = 0;
    return hull >= 0;
}

// A new grant replaces an earlier one, and 0 withdraws it.
void GrantPresetShip(int slot, int32_t designResource) {
    if (ClientSlot* s = GetClientSlot(slot)) s->presetShipGrant = designResource;
}

// The result points into the caller's records, so it is good only while they are held. Records not
// in use are skipped, so the name of a sold ship is free again.
const ShipSnapshot* FindStoredShipByName(const ShipSnapshot* records, int n, const char* name) {
    if (!records || !name) return nullptr;
    const std::string wanted = FieldName(name, 30);
    for (int i = 0; i < n; ++i)
        if (records[i].inUse == 1 && FieldName(records[i].shipName, sizeof records[i].shipName) == wanted) return &records[i];
    return nullptr;
}

// Searches the names of all objects and of the ships stored at each of them. Without a universe or
// a name nothing is found, and the name counts as free.
bool FindObjectOrStoredShipByName(const char* name) {
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe || !name) return false;
    const std::string wanted = FieldName(name, 30);
    ObjectIterator it(universe, kGroupAll);
    while (const GalObj* o = it.Next()) {
        if (FieldName(o->name, sizeof o->name) == wanted) return true;
        int count = 0;
        const ShipSnapshot* ships = LockStoredShips(*o, &count);
        // Only the yes or no is kept, because the record found may not be used once the block is
        // released. The release comes before the return, so the lock is given back on both paths.
        const bool found = FindStoredShipByName(ships, count, wanted.c_str()) != nullptr;
        ReleaseStoredShips(ships);
        if (found) return true;
    }
    return false;
}

void RestartTraining() {
    ClientSlot* s = InGame(0);
    GalObj* ship = ShipOfSlot(0);
    if (!s || !ship) return;
    // Keeps the level within both tables: a level of 7 uses the last entry, 4.
    const int level = std::clamp(TrainingLevel(), 0, kTrainingLevels - 1);
    if (!RebuildShipFromDesign(0, kTrainingDesigns[level], 0)) return;
    // The ship starts away from its place along x, ten times nearer at level 1 than at the other
    // levels.
    AddUnitsToAxis(ship->position.x, level == 1 ? 100000 : 1000000);
    // Both positions are made equal, so the shift does not look like movement in one step. The
    // neighbours are worked out only after that, from the new place.
    ship->prevPosition = ship->position;
    ship->dockedAt = 0;
    UpdateNeighbours(ship);
    s->respawnByte = 1;
    SetCareerHostility(*ship);
    ++g_trainingRestarts;
    PLOT& plot = RootPlot();
    // The running plot is closed before the level's own is opened, and event 1 is raised only in a
    // plot that did open.
    plot.Close();
    if (plot.Open(kTrainingPlots[level])) plot.GenerateEvent(1);
    else NetLog("training plot %d could not be opened", kTrainingPlots[level]);
}

int32_t TrainingRestartCount() { return g_trainingRestarts; }
void ResetTrainingRestartCount() { g_trainingRestarts = 0; }

// Call it at start-up, and again after ResetServerHooks, which empties the message handlers. It
// also sets the training restart count back to zero.
void InstallShipServices() {
    SetClientMessageHandler(kMsgArmourState, OnArmourState);
    SetClientMessageHandler(kMsgShipGadgets, OnShipGadgets);
    SetClientMessageHandler(kMsgBayInfo, OnBayInfo);
    SetClientMessageHandler(kMsgShipFuel, OnFuelOrEnergy);
    SetClientMessageHandler(kMsgShipEnergy, OnFuelOrEnergy);
    SetClientMessageHandler(kMsgStoredShips, OnStoredShips);
    SetClientMessageHandler(kMsgAddStoredShip, OnAddStoredShip);
    SetClientMessageHandler(kMsgSwapStoredShip, OnSwapStoredShip);
    SetClientMessageHandler(kMsgSellStoredShip, OnSellStoredShip);
    SetClientMessageHandler(kMsgPresetShip, OnPresetShip);
    SetClientMessageHandler(kMsgCheckLaunch, OnCheckLaunch);
    GetEntryServices().customShipValue = GetCustomShipValue;
    GetPlayerShipHooks().trainingLevel = TrainingLevel;
    ResetTrainingRestartCount();
}
