/*
 * Answers clients' questions about bases, stocks and prices, and passes stock changes on to the
 * players docked at a base. A query handler reads its arguments from the link, checks them,
 * gathers the values from a copy of the base's block and the price functions, and asks HasRoom for
 * the whole answer before sending its first byte. Several handlers also record the quoted price
 * under the slot and base. InstallMarketServer connects the handlers to their message numbers and
 * fills the shared notices, which reach docked players through TellDocked.
 */
#include "netgame/server/market_server.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/net_log.h"
#include "netgame/records/base_records.h"
#include "netgame/server/replication_budget.h"
#include "netgame/server/server.h"
#include "netgame/server/slot_lookup.h"
#include "netgame/server/trade_session.h"
#include "story/services.h"
#include "universe/flight/gadget_table.h"
#include "universe/services.h"

namespace {

using slot_lookup::InGame;
using slot_lookup::CharacterOfSlot;
using slot_lookup::ObjectById;

enum : uint8_t {
    kMsgGadgetStock = 55, kMsgBaseData = 56, kMsgEquipmentPrices = 62, kMsgArmourPrices = 63,
    kMsgArmourStock = 68, kMsgFuel = 71, kMsgEnergy = 74, kMsgHullStock = 79, kMsgHullPrices = 85,
    kMsgBaseList = 90, kMsgItemPrices = 91, kMsgPlayersAtBase = 93,
};
constexpr int kPirates = 1;
constexpr int kArmourKinds = 8;
constexpr int kHullKinds = 8;

// A zero handle or a block shorter than kBaseBlockSize counts as no block, so the copy in
// ReadBlock starts only on one that is large enough.
bool HasBlock(const GalObj& o) { return o.baseBlockHandle && DREXL_HandleSize(o.baseBlockHandle) >= kBaseBlockSize; }

// Copies the block so that the caller holds no DREXL request while it prices and sends; the
// request made here is given back here. On false, out is left as it was.
bool ReadBlock(const GalObj& o, BaseBlock& out) {
    if (!HasBlock(o)) return false;
    const auto* b = static_cast<const BaseBlock*>(DREXL_RequestHandle(o.baseBlockHandle, kDrexlMustExist));
    if (!b) return false;
    std::memcpy(static_cast<void*>(&out), b, sizeof out);
    DREXL_UnRequest(b);
    return true;
}

// An unowned base (0xFFFF), a missing character and a character in state 0 all give -1, which
// differs from kPirates, so such a base does not count as a pirate one.
int OwnerCareer(const GalObj& o) {
    if (o.ownerCharacter == 0xFFFF) return -1;
    const UniverseCharacter* c = CharacterAt(o.ownerCharacter);
    return c && c->state != 0 ? c->career : -1;
}

// The base a query names: the player's own, or one the player may see. Null (logged) otherwise.
GalObj* QueriedBase(int slot, int32_t baseId, const char* what) {
    GalObj* base = ObjectById(baseId);
    // The player's present base passes without the sight test, so a docked player is answered even
    // at a base that CanPlayerSeeBase would refuse.
    if (base && HasBlock(*base) && (SlotBaseId(slot) == baseId || CanPlayerSeeBase(slot, *base))) return base;
    NetLog("%s from slot %d about base %d ignored", what, slot, baseId);
    return nullptr;
}

// Bounds both the price loop in OnEquipmentPrices and the item index that OnItemPrices accepts, so
// a gadget table longer than kPricedGadgetTypes does not push either past that count.
int GadgetCount() {
    GadgetTable table;
    return std::min(table.Count(), int(kPricedGadgetTypes));
}

// Every player in the game docked at the base, but the one excepted.
template <class Send> void TellDocked(int32_t baseId, int exceptSlot, int32_t bytes, Send send) {
    const GalObj* base = ObjectById(baseId);
    if (!base) return;
    // The walk ends at the first null slot, and slots count from 0, so an exceptSlot of -1 leaves
    // nobody out.
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
        if (i == exceptSlot || s->state != kSlotInGame) continue;
        const UniverseCharacter* c = CharacterOfSlot(i);
        // A character's location is a uniqueId while notices carry the base's id, hence the lookup
        // above. A player without room misses this notice; it is not kept for later.
        if (!c || c->location != base->uniqueId || !HasRoom(*s, bytes)) continue;
        send(s->link);
    }
}

void OnBaseData(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    if (!s) return;
    int32_t id = 0;
    ReceiveInt(s->link, &id);
    // The id counts only if the message really held it; a short message is dropped before the base
    // is looked up.
    if (s->link.Overrun()) return;
    GalObj* base = QueriedBase(slot, id, "base data");
    BaseBlock block;
    // One byte for the message number plus the block. Room is tested before the first byte,
    // because a message cut short would leave the reader out of step with the next one.
    if (!base || !ReadBlock(*base, block) || !HasRoom(*s, 1 + kBaseBlockSize)) return;
    s->link.SendByte(kMsgBaseData);
    EncodeBaseBlock(s->link, block);
}

void OnEquipmentPrices(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    if (!s) return;
    int32_t id = 0;
    ReceiveInt(s->link, &id);
    if (s->link.Overrun() || !QueriedBase(slot, id, "equipment prices")) return;
    // Zeroed because the record is encoded as a whole: types from GadgetCount upwards go out with
    // price 0 and factor 0.
    GadgetPrices prices{};
    const int n = GadgetCount();
    for (int i = 0; i < n; ++i) {
        prices.prices[i] = BaseEquipmentPrice(i, id);
        prices.factors[i] = BaseEquipmentFactor(i, id);
        RecordQuotedEquipment(slot, id, i, prices.prices[i], prices.factors[i]);
    }
    if (!HasRoom(*s, 1 + int32_t(sizeof prices))) return;
    s->link.SendByte(kMsgEquipmentPrices);
    EncodeGadgetPrices(s->link, prices);
}

void OnArmourPrices(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    if (!s) return;
    int32_t id = 0;
    ReceiveInt(s->link, &id);
    // Eight kinds of 8 bytes and the message byte make 65 bytes, asked for at once so that the
    // loop cannot run out of room halfway.
    if (s->link.Overrun() || !QueriedBase(slot, id, "armour prices") || !HasRoom(*s, 1 + 8 * kArmourKinds)) return;
    s->link.SendByte(kMsgArmourPrices);
    for (int k = 0; k < kArmourKinds; ++k) {
        const ArmourPrice p{BaseArmorPrice(k, id), BaseArmorFactor(k, id)};
        RecordQuotedArmour(slot, id, k, p.price, p.factor);
        EncodeArmorPrice(s->link, p);
    }
}

// Serves messages 71 and 74 alike: kind is the number the query came in under, and it picks the
// values and becomes the answer's first byte. The answer is 9 bytes, the number and two 4-byte
// integers.
void OnFuelOrEnergy(int slot, int kind, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    if (!s) return;
    int32_t id = 0;
    ReceiveInt(s->link, &id);
    if (s->link.Overrun()) return;
    GalObj* base = QueriedBase(slot, id, kind == kMsgFuel ? "fuel" : "energy");
    BaseBlock block;
    if (!base || !ReadBlock(*base, block) || !HasRoom(*s, 9)) return;
    s->link.SendByte(uint8_t(kind));
    SendInt(s->link, kind == kMsgFuel ? BaseFuelStock(block) : BaseEnergyStock(block));
    SendInt(s->link, kind == kMsgFuel ? BaseFuelPrice(id) : BaseEnergyPrice(id));
}

// The query names no base. The answer is for the base the player is at, so QueriedBase and its
// sight test are not needed.
void OnHullPrices(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    const int32_t id = SlotBaseId(slot);
    GalObj* base = ObjectById(id);
    BaseBlock block;
    if (!s || !base || !ReadBlock(*base, block) || !HasRoom(*s, 1 + 9 * kHullKinds)) return;
    s->link.SendByte(kMsgHullPrices);
    for (int k = 0; k < kHullKinds; ++k) {
        // The stock travels in one byte, so 300 goes out as 255 and -5 as 0 instead of wrapping
        // round.
        const int32_t stock = std::clamp<int32_t>(BaseHullStock(block, k), 0, 255);
        const HullStock h{uint8_t(stock), BaseHullPrice(k, id), BaseHullPriceFactor(k, id)};
        // The client's hull price is price × factor, truncated in single precision.
        const float shown = float(h.price) * h.factor;
        // With price 1000 and factor 1.25 the recorded quote is 1250. The bounds come before the
        // cast because converting a float outside the int32_t range is undefined; a product that
        // is not a number fails both comparisons and is recorded as 0.
        RecordQuotedHull(slot, id, k, shown > 0.0f && shown < 2147483647.0f ? int32_t(shown) : 0);
        EncodeHullStock(s->link, h);
    }
}

// The bases the slot's player may see, in registry order.
std::vector<GalObj*> VisibleBases(int slot) {
    std::vector<GalObj*> out;
    ObjectRegistry* universe = UniverseRegistry();
    if (!universe) return out;
    ObjectIterator it(universe, kGroupAll);
    while (GalObj* o = it.Next())
        if (CanPlayerSeeBase(slot, *o)) out.push_back(o);
    return out;
}

void OnBaseList(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    if (!s) return;
    const std::vector<GalObj*> bases = VisibleBases(slot);
    // Five bytes hold the message number and the count, and 40 are allowed per base: three bases
    // need 125. An empty list is still answered, with count 0.
    if (!HasRoom(*s, 5 + int32_t(bases.size()) * 40)) return;
    s->link.SendByte(kMsgBaseList);
    SendInt(s->link, int32_t(bases.size()));
    for (GalObj* b : bases) {
        NameRecord r{};
        r.id = b->id;
        // The last byte of the zeroed record is left alone, so the name stays terminated.
        std::memcpy(r.name, b->name, sizeof r.name - 1);
        EncodeNameRecord(s->link, r);
    }
}

void OnItemPrices(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    if (!s) return;
    const uint8_t itemClass = s->link.ReceiveByte();
    const uint8_t item = s->link.ReceiveByte();
    if (s->link.Overrun()) return;
    // Class 0 is hulls, 1 gadgets and 2 armour. Another class gets limit 0, which makes the test
    // below refuse it whatever the item, before the item is used as an index into stock.
    const int limit = itemClass == 0 ? kHullKinds : itemClass == 1 ? GadgetCount() : itemClass == 2 ? kArmourKinds : 0;
    if (item >= limit) {
        NetLog("item prices from slot %d: class %d item %d ignored", slot, itemClass, item);
        return;
    }
    // Rows are collected before anything is sent, because the count goes ahead of them and HasRoom
    // needs the total. A visible base without a readable block is left out of both.
    std::vector<ItemPriceAtBase> rows;
    for (GalObj* b : VisibleBases(slot)) {
        BaseBlock block;
        if (!ReadBlock(*b, block)) continue;
        ItemPriceAtBase r{};
        r.baseId = b->id;
        if (itemClass == 0) {
            r.price = BaseHullPrice(item, b->id);
            r.factor = BaseHullPriceFactor(item, b->id);
            r.stock = BaseHullStock(block, item);
        } else if (itemClass == 1) {
            r.price = BaseEquipmentPrice(item, b->id);
            r.factor = BaseEquipmentFactor(item, b->id);
            r.stock = block.gadgetStock[item];
            // The quote is filed under the row's base, not the one the player is at.
            RecordQuotedEquipment(slot, b->id, item, r.price, r.factor);
        } else {
            r.price = BaseArmorPrice(item, b->id);
            r.factor = BaseArmorFactor(item, b->id);
            r.stock = block.armourStock[item];
            RecordQuotedArmour(slot, b->id, item, r.price, r.factor);
        }
        rows.push_back(r);
    }
    if (!HasRoom(*s, 5 + int32_t(rows.size()) * 16)) return;
    s->link.SendByte(kMsgItemPrices);
    SendInt(s->link, int32_t(rows.size()));
    for (const ItemPriceAtBase& r : rows) EncodeItemPriceAtBase(s->link, r);
}

// Looks through the character table instead of the client slots, taking characters in state 4. If
// the player's own location finds no object, the answer goes out with count 0.
void OnPlayersAtBase(int slot, int, const ClientMessageFields&) {
    ClientSlot* s = InGame(slot);
    const UniverseCharacter* me = CharacterOfSlot(slot);
    if (!s || !me || me->location == 0) return;
    const GalObj* here = GetObjectByUniqueId(me->location);
    std::vector<NameRecord> names;
    for (int i = 0; i < CharacterCount(); ++i) {
        const UniverseCharacter* c = CharacterAt(i);
        if (!c || c == me || c->state != 4 || c->location == 0) continue;
        const GalObj* at = GetObjectByUniqueId(c->location);
        if (!at || !here || at->id != here->id) continue;
        // The id stays 0 in these records; a player is listed by name alone.
        NameRecord r{};
        std::memcpy(r.name, c->name, std::min(sizeof r.name, sizeof c->name) - 1);
        names.push_back(r);
    }
    if (!HasRoom(*s, 5 + int32_t(names.size()) * 40)) return;
    s->link.SendByte(kMsgPlayersAtBase);
    SendInt(s->link, int32_t(names.size()));
    for (const NameRecord& r : names) EncodeNameRecord(s->link, r);
}

}  // namespace

int32_t SlotBaseId(int slot) {
    const UniverseCharacter* c = CharacterOfSlot(slot);
    if (!c || c->location == 0) return -1;
    const GalObj* base = GetObjectByUniqueId(c->location);
    return base ? base->id : -1;
}

bool CanPlayerSeeBase(int slot, const GalObj& object) {
    const UniverseCharacter* c = CharacterOfSlot(slot);
    if (!c || c->location == 0) return false;
    if (object.kind == 18) return true;
    if (object.kind != 2 && object.kind != 3 && object.kind != 61) return false;
    if (object.id == 72) return true;
    const int owner = OwnerCareer(object);
    if (c->career == kPirates && owner == kPirates) return true;
    // A player who is not a pirate sees other pirate bases while at a pirate base: a character of
    // career 2 gains them on docking there and loses them on leaving.
    const GalObj* here = GetObjectByUniqueId(c->location);
    return here && OwnerCareer(*here) == kPirates && owner == kPirates;
}

void InstallMarketServer() {
    SetClientMessageHandler(kMsgBaseData, OnBaseData);
    SetClientMessageHandler(kMsgEquipmentPrices, OnEquipmentPrices);
    SetClientMessageHandler(kMsgArmourPrices, OnArmourPrices);
    SetClientMessageHandler(kMsgFuel, OnFuelOrEnergy);
    SetClientMessageHandler(kMsgEnergy, OnFuelOrEnergy);
    SetClientMessageHandler(kMsgHullPrices, OnHullPrices);
    SetClientMessageHandler(kMsgBaseList, OnBaseList);
    SetClientMessageHandler(kMsgItemPrices, OnItemPrices);
    SetClientMessageHandler(kMsgPlayersAtBase, OnPlayersAtBase);
    MarketNotices& n = GetMarketNotices();
    // The inner lambda holds its values by reference, which works because TellDocked calls it
    // before returning. Its 6 bytes are the number, the item and a 4-byte change.
    n.gadget = [](int32_t baseId, int item, int32_t change) {
        TellDocked(baseId, -1, 6, [&](COMM_HANDLE& link) {
            link.SendByte(kMsgGadgetStock);
            link.SendByte(uint8_t(item));
            SendInt(link, change);
        });
    };
    // The change is narrowed to 16 bits here, unlike the gadget notice, which makes the message 4
    // bytes.
    n.armour = [](int32_t baseId, int kind, int32_t change) {
        TellDocked(baseId, -1, 4, [&](COMM_HANDLE& link) {
            link.SendByte(kMsgArmourStock);
            link.SendByte(uint8_t(kind));
            SendShort(link, int16_t(change));
        });
    };
    // Uses the number and layout of the answer from OnFuelOrEnergy, so the two must be changed
    // together. The slot given as except gets no notice.
    n.fuel = [](int32_t baseId, int except, int32_t stock, int32_t price) {
        TellDocked(baseId, except, 9, [&](COMM_HANDLE& link) {
            link.SendByte(kMsgFuel);
            SendInt(link, stock);
            SendInt(link, price);
        });
    };
    n.energy = [](int32_t baseId, int except, int32_t stock, int32_t price) {
        TellDocked(baseId, except, 9, [&](COMM_HANDLE& link) {
            link.SendByte(kMsgEnergy);
            SendInt(link, stock);
            SendInt(link, price);
        });
    };
    // The amount travels as one signed byte, so it must lie between -128 and 127; -1 goes out as
    // 255.
    n.hull = [](int32_t baseId, int kind, int32_t requested) {
        TellDocked(baseId, -1, 3, [&](COMM_HANDLE& link) {
            link.SendByte(kMsgHullStock);
            link.SendByte(uint8_t(kind));
            link.SendByte(uint8_t(int8_t(requested)));
        });
    };
}
