/*
 * Keeps a ledger of what a docked player buys, sells, repairs and fits, and moves money, base
 * stock and ship contents by the server's own prices. A session starts by counting the ship's
 * units; the message handlers reach it through DockedAt, which finds or opens it. A sale is paid
 * at once as full undamaged packs and settled once the pieces are off the ship. A loadout is
 * checked, applied, priced on a trial ledger, then committed or rolled back. Ending a session
 * reverses trades the ship does not bear out, so it must run before the ledger is reused.
 */
#include "netgame/server/trade_session.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/drexl.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/net_log.h"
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

// 77 and 78 are sent from here by SendShipTank; the other numbers are the ones
// InstallTradeSessionHandlers registers.
enum : uint8_t {
    kMsgRepairGadget = 49, kMsgGadgetStock = 55, kMsgAddGadget = 60, kMsgRemoveGadget = 61,
    kMsgRepairArmour = 64, kMsgRepairHull = 66, kMsgInstallArmour = 67, kMsgArmourStock = 68,
    kMsgArmourCondition = 69, kMsgBayHealth = 70, kMsgFuelStock = 72, kMsgAddFuel = 73,
    kMsgEnergyStock = 75, kMsgAddEnergy = 76, kMsgShipFuel = 77, kMsgShipEnergy = 78,
    kMsgHullStock = 79, kMsgLoadout = 104,
};
constexpr int kShipSlots = 20;          // armour slots of a ship
// Sizes the fixed arrays of Loadout, so ReadLoadout must check the received count against it
// first. It also caps the count of a single removal message.
constexpr int kLoadoutEntries = 128;    // gadget entries of a ship
constexpr int32_t kFuelUnit = 10000;    // fuel and energy are priced per 10,000 units
constexpr int kIgnoredKind = 28;        // a ship of this kind keeps its loadout

// The armour part of a ship's systems block: three arrays of 20 protection values and the 20
// armour kinds (the system words that follow are not touched here).
#pragma pack(push, 1)
struct ArmourPart {
    // Protection left in each slot; wear and repair change this and energy together, in proportion
    // to the two shares GetArmourCapacity gives for the kind.
    int32_t mechanical[kShipSlots];
    int32_t energy[kShipSlots];
    // Full capacity of the fitted piece, written when a piece is fitted. Wear leaves it as it is.
    int32_t total[kShipSlots];
    // Kind 0 is an empty slot: it has no ledger piece and cannot be repaired.
    uint8_t kind[kShipSlots];
};
#pragma pack(pop)
// 3 arrays × 20 slots × 4 bytes + 20 kinds = 260. The struct is laid straight over the ship's
// systems block, so padding or a changed field would shift what is read and written.
static_assert(sizeof(ArmourPart) == 260);

// A block of the cache held for the life of the holder.
template <class T> class Held {
public:
    // The block is requested only when the handle is set and the block holds at least `least`
    // bytes; otherwise get() gives null and the caller has to test it. For an array, pass the size
    // of the whole array, since the default covers one element.
    explicit Held(uint16_t handle, int32_t least = int32_t(sizeof(T)))
        : p_(handle && DREXL_HandleSize(handle) >= least
                 ? static_cast<T*>(DREXL_RequestHandle(handle, kDrexlMustExist)) : nullptr) {}
    // Pairs with the request in the constructor, so an early return in a handler still lets the
    // block go.
    ~Held() { if (p_) DREXL_UnRequest(p_); }
    // A copy would release the same request twice.
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T* get() const { return p_; }
private:
    T* p_;
};

// One entry per client slot, allocated at the first session and then reused. Whether a session is
// live is told by its open flag, not by the pointer.
std::array<std::unique_ptr<TradeSession>, kMaxClientSlots> g_sessions;

// Null when the slot is not in the game, has no object, or its object is of a kind other than 0
// and 28. Kind 28 passes here and is turned away later by OnLoadout.
GalObj* ShipOfSlot(int slot) {
    const ClientSlot* s = InGame(slot);
    GalObj* ship = s ? SlotPlayerObject(*s) : nullptr;
    return ship && (ship->kind == 0 || ship->kind == kIgnoredKind) ? ship : nullptr;
}

// The smaller of the table's count and the ledger's size, so that a type below it is a valid index
// into the session's gadget lines.
int TypeCount() {
    GadgetTable table;
    return std::min(table.Count(), kLedgerGadgetTypes);
}

// The cost of one unit the client shows: price × factor in single precision, truncated.
int64_t Times(int32_t price, float factor) {
    // Single precision is deliberate: a product taken in double could truncate to a different
    // whole number than the one the client shows. Price 99 at factor 1.5 gives 148.5, charged as
    // 148.
    const float v = static_cast<float>(price) * factor;
    // Written as a negated test so that a NaN product also costs 0, as do zero and negative ones.
    if (!(v > 0.0f)) return 0;
    // The limit is tested before the cast because converting a float too large for the integer
    // type is undefined.
    return v >= 2147483647.0f ? int64_t{INT32_MAX} : static_cast<int64_t>(v);
}

// Narrows by holding at the int32 limits instead of wrapping, so a huge sum cannot turn into a
// negative one.
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The one place where a session's money changes, which keeps the character's purse and the session
// totals in step. A reversal is booked as a movement the other way, not as a smaller earlier one.
void MoveMoney(TradeSession& s, UniverseCharacter& c, int64_t delta) {
    c.money = Saturate(int64_t{c.money} + delta);
    if (delta > 0) s.moneyIn += delta;
    else s.moneyOut -= delta;
}

// Stock of a base, read once.
bool ReadStock(int32_t baseId, BaseBlock& out) {
    const GalObj* base = ObjectById(baseId);
    if (!base) return false;
    Held<BaseBlock> b(base->baseBlockHandle, kBaseBlockSize);
    if (!b.get()) return false;
    // Copying the block out lets the request end on return, so callers can change the stock
    // afterwards and compare with this snapshot.
    std::memcpy(static_cast<void*>(&out), b.get(), sizeof out);
    return true;
}

// The stock changers, answering the effective change.
int32_t ChangeGadgetStock(GalObj* trader, int32_t baseId, int type, int32_t delta) {
    // The effect is measured, not assumed: the stock is read before and after the change. A line
    // going from 12 to 9 answers -3, whatever delta was asked. type must already be checked
    // against the ledger's range, as it indexes the stock array.
    BaseBlock before, after;
    const bool had = ReadStock(baseId, before);
    ChangeBaseGadgetStock(trader, baseId, type, delta);
    // Without both readings the effect is unknown and counts as 0, which a purchase treats as
    // nothing delivered and does not charge.
    if (!had || !ReadStock(baseId, after)) return 0;
    return after.gadgetStock[type] - before.gadgetStock[type];
}

// Measured in the same way as a gadget change, but no trader is named. OnInstallArmour depends on
// the exact answer -1 before it charges.
int32_t ChangeArmourStock(int32_t baseId, int kind, int32_t delta) {
    BaseBlock before, after;
    const bool had = ReadStock(baseId, before);
    ChangeBaseArmorStock(baseId, kind, delta);
    if (!had || !ReadStock(baseId, after)) return 0;
    return after.armourStock[kind] - before.armourStock[kind];
}

// The ship's gadget entries and bays.
struct ShipLists {
    // Kept in the ship's own order, because a position here is handed to RemoveGadget as the
    // entry's index.
    std::vector<GadgetEntry> entries;
    std::vector<BayRecord> bays;
};

// The result is a snapshot: adding or removing a gadget makes its entries and indices stale, so
// code that changes the ship in steps has to read again.
ShipLists ReadLists(const GalObj& ship) {
    ShipLists out;
    // The vector is first made as long as the largest gadget list, then cut to the number of
    // entries copied.
    out.entries.resize(kGadgetBlockEntries);
    out.entries.resize(size_t(CopyGadgetEntries(&ship, out.entries.data(), kGadgetBlockEntries)));
    if (ship.baysHandle) {
        // The ship's bay count is capped by what the block can hold: a count of 6 over a block
        // with room for 4 records reads 4.
        const int32_t n = std::min<int32_t>(ship.bayCount, DREXL_HandleSize(ship.baysHandle) / int32_t(sizeof(BayRecord)));
        Held<BayRecord> bays(ship.baysHandle, int32_t(sizeof(BayRecord)) * std::max(n, 1));
        if (bays.get() && n > 0) out.bays.assign(bays.get(), bays.get() + n);
    }
    return out;
}

// A bay index outside the ship's list is not cargo, so its entries are counted one by one.
bool IsCargoBay(const ShipLists& l, int bay) {
    return bay >= 0 && size_t(bay) < l.bays.size() && l.bays[size_t(bay)].bayClass == kBayCargo;
}

// Answers at least 1, also for an unknown type, so callers can divide by it and step loops with
// it.
int32_t PackSize(const GadgetTable& table, int type) {
    const GadgetType* t = table.Type(type);
    return t && t->packSize > 0 ? t->packSize : 1;
}

// Rounds up, since a partial pack counts as one: with packs of 10, 25 units are 3 packs and 20
// units are 2.
int32_t Packs(int64_t amount, int32_t pack) {
    return amount <= 0 ? 0 : Saturate((amount + pack - 1) / pack);
}

// One item of a ship's holding as the client counts it (a pack, an entry, a piece of armour)
// with its condition and units.
struct Piece {
    // For a gadget, amount holds its units; for armour it is 1. Condition runs from 0 (ruined) to
    // 100 (undamaged).
    int type;
    uint8_t condition;
    int32_t amount;
};

// The ship's holding broken into pieces, per gadget type, as the client counts them: the
// entries of a cargo bay by packs (the last one partial), one piece per entry elsewhere.
void GadgetPieces(const ShipLists& l, const GadgetTable& table, std::vector<Piece> (&out)[kLedgerGadgetTypes]) {
    // Cargo bays: one total per type and bay, the condition of the entries averaged by units.
    struct Cargo {
        // Entries of one type in one bay merge here, however they are split, because the client
        // counts packs over the bay's total.
        int type, bay;
        // weighted sums amount × condition, from which the average is taken once the entries have
        // been read.
        int64_t amount = 0, weighted = 0;
    };
    std::vector<Cargo> cargo;
    for (const GadgetEntry& e : l.entries) {
        const int type = e.type;
        // Types beyond the ledger have no line to be counted on, and out[type] would run past the
        // array.
        if (type < 0 || type >= kLedgerGadgetTypes) continue;
        const int32_t amount = e.amount;
        const uint8_t condition = e.condition;
        // Outside cargo an entry is one piece whatever its amount, so 1 entry of 50 rounds counts
        // as 1, not as packs.
        if (!IsCargoBay(l, e.bay)) {
            out[type].push_back({type, condition, amount});
            continue;
        }
        auto it = std::find_if(cargo.begin(), cargo.end(), [&](const Cargo& c) { return c.type == type && c.bay == e.bay; });
        if (it == cargo.end()) it = cargo.insert(cargo.end(), Cargo{type, e.bay});
        // A negative amount adds nothing to either sum, so the average stays within the conditions
        // of the real units.
        it->amount += std::max<int32_t>(amount, 0);
        it->weighted += int64_t(std::max<int32_t>(amount, 0)) * condition;
    }
    for (const Cargo& c : cargo) {
        const int32_t pack = PackSize(table, c.type);
        // Ten units at 100 and thirty at 60 give (1000 + 1800) / 40 = 70, and the packs of that
        // bay all take this condition. With no units the division is skipped.
        const uint8_t condition = c.amount > 0 ? uint8_t(std::clamp<int64_t>(c.weighted / c.amount, 0, 100)) : 100;
        // With packs of 10, 25 units become pieces of 10, 10 and 5. A total of 0 makes no piece.
        for (int64_t left = c.amount; left > 0; left -= pack)
            out[c.type].push_back({c.type, condition, Saturate(std::min<int64_t>(left, pack))});
    }
}

// Percent of a slot's armour that is left, as message 52 tells the client.
int ArmourPercent(int kind, int32_t mechanical, int32_t energy) {
    // Sums both kinds of protection before comparing: with capacity 300 + 100 and 150 + 50 left,
    // the answer is 50.
    int32_t a = 0, b = 0;
    GetArmourCapacity(kind, &a, &b);
    const int64_t full = int64_t(a) + b;
    // A kind without capacity cannot be worn; answering 100 also avoids dividing by zero.
    if (full <= 0) return 100;
    return int(std::clamp<int64_t>((int64_t(mechanical) + energy) * 100 / full, 0, 100));
}

// Adds one piece per filled slot to the list of its kind. When the systems block is missing the
// lists stay empty, so the ship counts as bare of armour.
void ArmourPieces(const GalObj& ship, std::vector<Piece> (&out)[kLedgerArmourKinds]) {
    Held<ArmourPart> part(ship.systemsHandle);
    if (!part.get()) return;
    const ArmourPart& a = *part.get();
    for (int i = 0; i < kShipSlots; ++i) {
        const int kind = a.kind[i];
        if (kind <= 0 || kind >= kLedgerArmourKinds) continue;
        out[kind].push_back({kind, uint8_t(ArmourPercent(kind, a.mechanical[i], a.energy[i])), 1});
    }
}

// Damage measured as missing percent times units: a piece at 60 with 10 units weighs 400. Sums
// over a whole line can be compared before and after a loadout.
int64_t DamageMass(const std::vector<Piece>& pieces) {
    int64_t m = 0;
    for (const Piece& p : pieces) m += int64_t(100 - p.condition) * std::max<int32_t>(p.amount, 0);
    return m;
}

// The same measure for pieces off the ship, so that MoveHolding can add both parts of a holding.
int64_t DamageMass(const std::vector<HeldUnit>& units) {
    int64_t m = 0;
    for (const HeldUnit& u : units) m += int64_t(100 - u.condition) * std::max<int32_t>(u.amount, 0);
    return m;
}

// Most worn first.
void SortWornFirst(std::vector<HeldUnit>& v) {
    // A stable sort keeps pieces of equal condition in the order they came off the ship or were
    // bought.
    std::stable_sort(v.begin(), v.end(), [](const HeldUnit& a, const HeldUnit& b) { return a.condition < b.condition; });
}

// Takes n units off the holding's off-ship part, the least worn first (what goes back on the
// ship); the most worn stay for a sale's settlement.
std::vector<HeldUnit> TakeLeastWorn(LedgerLine& line, int32_t n) {
    // After the sort the least worn piece is at the back, where it is cheap to remove.
    SortWornFirst(line.offShip);
    std::vector<HeldUnit> taken;
    // Stops early when the list runs out, so fewer than n may come back; OnAddGadget checks the
    // list's length beforehand.
    while (n-- > 0 && !line.offShip.empty()) {
        taken.push_back(line.offShip.back());
        line.offShip.pop_back();
    }
    return taken;
}

// The price before its factor a sale is paid and settled at (the quoted one, else now's).
int32_t SaleBasePrice(const TradeSession& s, int type) {
    // This price leaves out the factor that purchases and repairs are charged with. The same rule
    // serves payment and settlement, so a quoted price gives both the same figure even if the
    // base's price moves in between.
    const LedgerLine& l = s.gadgets[type];
    return l.quoted ? l.quotedPrice : BaseEquipmentPrice(type, s.baseId);
}

int32_t ArmourSaleBasePrice(const TradeSession& s, int kind) {
    // The same choice for armour: a quote recorded in this session wins over the base's present
    // price.
    const LedgerLine& l = s.armour[kind];
    return l.quoted ? l.quotedPrice : BaseArmorPrice(kind, s.baseId);
}

// A sale paid as full undamaged packs is settled to the value of the units that left the
// ship, most worn first: price × condition / 100 × amount / pack, truncated. Answers the units
// settled.
int64_t SettleLine(TradeSession& s, UniverseCharacter& c, LedgerLine& line, int32_t price, int32_t pack) {
    // Nothing to do unless sold units are still waiting. The caller must pass the price the sale
    // was paid at, since the adjustment is taken against it.
    if (line.unsettled <= 0) return 0;
    SortWornFirst(line.offShip);
    std::reverse(line.offShip.begin(), line.offShip.end());  // most worn last, taken from the back
    int64_t units = 0;
    // Ends when either the unsettled sales or the off-ship pieces run out; what remains unsettled
    // waits for a later call.
    while (line.unsettled > 0 && !line.offShip.empty()) {
        const HeldUnit u = line.offShip.back();
        line.offShip.pop_back();
        --line.unsettled;
        units += std::max<int32_t>(u.amount, 0);
        // At price 1000 and packs of 10, a piece of 5 units at condition 80 is worth 1000 × 80 × 5
        // / (100 × 10) = 400. The multiplication comes first so that truncation happens once.
        const int64_t value = int64_t(price) * u.condition * std::max<int32_t>(u.amount, 0) / (100 * int64_t(pack));
        // The sale already paid the full price, so the difference is what moves: in that case 400
        // - 1000 = -600 is taken back.
        const int64_t adjustment = value - price;
        if (adjustment != 0) {
            MoveMoney(s, c, adjustment);
            // received follows the money, because ReverseSales shares it out when it takes sales
            // back.
            line.received += adjustment;
        }
    }
    // Units sold and never seen off the ship are still on it: the session's end reverses them.
    return units;
}

// Goods count toward the trader's contracts once their sale is settled (they have left the
// ship for good), never at the sale itself, which the session's end may still reverse.
void SettleAll(TradeSession& s, UniverseCharacter& c, GalObj* ship) {
    // Needed for pack sizes, which turn units into a share of the pack price.
    GadgetTable table;
    for (int t = 0; t < kLedgerGadgetTypes; ++t) {
        if (s.gadgets[t].unsettled <= 0) continue;
        const int64_t units = SettleLine(s, c, s.gadgets[t], SaleBasePrice(s, t), PackSize(table, t));
        // With no ship the money is still settled, but no delivery is counted. The units reported
        // are those of the pieces settled, not the number of packs.
        if (ship && units > 0) CountContractDelivery(ship, s.baseId, t, Saturate(units));
    }
    // Armour is settled with a pack of 1 and does not count toward contracts.
    for (int k = 0; k < kLedgerArmourKinds; ++k)
        if (s.armour[k].unsettled > 0) SettleLine(s, c, s.armour[k], ArmourSaleBasePrice(s, k), 1);
}

// Gives the numbers that the ledger's Holding() is compared with, so session start, handlers and
// session end have to count through here and not through raw gadget entries.
void CountUnits(const GalObj& ship, int32_t (&gadgets)[kLedgerGadgetTypes], int32_t (&armour)[kLedgerArmourKinds]) {
    // The callers' arrays are uninitialised, hence the clearing first.
    std::fill(std::begin(gadgets), std::end(gadgets), 0);
    std::fill(std::begin(armour), std::end(armour), 0);
    GadgetTable table;
    std::vector<Piece> pieces[kLedgerGadgetTypes];
    GadgetPieces(ReadLists(ship), table, pieces);
    for (int t = 0; t < kLedgerGadgetTypes; ++t) gadgets[t] = int32_t(pieces[t].size());
    std::vector<Piece> kinds[kLedgerArmourKinds];
    ArmourPieces(ship, kinds);
    for (int k = 0; k < kLedgerArmourKinds; ++k) armour[k] = int32_t(kinds[k].size());
}

// What a session ended without a loadout, or one with items still on the ship, gives back.
void ReverseSales(TradeSession& s, UniverseCharacter& c, LedgerLine& line, int32_t units, bool armour, int id) {
    // A difference of zero or less means no sold item is still aboard, so callers can pass the
    // bare subtraction.
    if (units <= 0 || line.sold <= 0) return;
    // More units may be found aboard than were sold; only the sold ones can be taken back.
    units = std::min(units, line.sold);
    // The share is proportional: with 900 received for 3 units, reversing 1 takes back 300.
    // Multiplying before dividing keeps the fraction, and reversing the whole line takes back
    // exactly what was received.
    const int64_t money = line.received * units / line.sold;
    MoveMoney(s, c, -money);
    // received and sold shrink together so that a further reversal would still work out the right
    // share.
    line.received -= money;
    line.sold -= units;
    // A reversed unit must not be settled as well, or it would be adjusted after its payment was
    // taken back.
    line.unsettled = std::max(0, line.unsettled - units);
    if (armour) ChangeArmourStock(s.baseId, id, -units);
    else ChangeGadgetStock(nullptr, s.baseId, id, -units);  // never counted toward a contract
}

// Takes back the whole line at once: the amount paid is refunded as recorded, not worked out again
// from a price that may have changed.
void ReversePurchases(TradeSession& s, UniverseCharacter& c, GalObj* ship, LedgerLine& line, bool armour, int id) {
    if (line.bought <= 0) return;
    MoveMoney(s, c, line.paid);
    if (armour) ChangeArmourStock(s.baseId, id, line.bought);
    else ChangeGadgetStock(ship, s.baseId, id, line.bought);
    // Cleared so that a second pass finds nothing to refund.
    line.paid = 0;
    line.bought = 0;
}

void EndSession(int slot, TradeSession& s) {
    if (!s.open) return;
    // Closed before the work starts, so a repeated call returns at once and cannot refund twice.
    s.open = false;
    // The character is the one recorded when the session opened, not the one the slot plays now,
    // so the money goes back to whoever traded.
    UniverseCharacter* c = s.characterIndex >= 0 && s.characterIndex < 0xFFFF ? CharacterAt(s.characterIndex) : nullptr;
    if (!c) return;
    GalObj* ship = ShipOfSlot(slot);
    int32_t onShip[kLedgerGadgetTypes], armourOnShip[kLedgerArmourKinds];
    // Without a ship the counts are 0, so no sale looks like an item still aboard.
    if (ship) CountUnits(*ship, onShip, armourOnShip);
    else {
        std::fill(std::begin(onShip), std::end(onShip), 0);
        std::fill(std::begin(armourOnShip), std::end(armourOnShip), 0);
    }
    const int types = TypeCount();
    if (!s.loadoutTaken) {
        // No loadout reached the ship: every trade of the session is undone.
        for (int t = 0; t < types; ++t) {
            // Passing the line's full sold count reverses every sale of the type.
            ReverseSales(s, *c, s.gadgets[t], s.gadgets[t].sold, false, t);
            ReversePurchases(s, *c, ship, s.gadgets[t], false, t);
        }
        for (int k = 0; k < kLedgerArmourKinds; ++k) {
            ReverseSales(s, *c, s.armour[k], s.armour[k].sold, true, k);
            ReversePurchases(s, *c, ship, s.armour[k], true, k);
        }
        // Fuel, energy and repairs bought by their own messages stay paid, as they are not on the
        // ledger lines reversed above.
        return;
    }
    // Sales whose items are still on the ship are undone; purchases stay bought.
    for (int t = 0; t < types; ++t)
        ReverseSales(s, *c, s.gadgets[t], onShip[t] - s.gadgets[t].Holding(), false, t);
    // Starts at 1 because kind 0 stands for empty slots. If the ledger expects 2 pieces and 3 are
    // aboard, one sale is reversed.
    for (int k = 1; k < kLedgerArmourKinds; ++k)
        ReverseSales(s, *c, s.armour[k], armourOnShip[k] - s.armour[k].Holding(), true, k);
    // Settlement comes after the reversals, so that items still aboard are no longer among the
    // unsettled sales.
    SettleAll(s, *c, ship);
}

// A plain lookup of an open session. It does not check that the player is still at the session's
// base; FindTradeSession does that.
TradeSession* SessionOf(int slot) {
    if (slot < 0 || slot >= kMaxClientSlots || !g_sessions[size_t(slot)]) return nullptr;
    TradeSession* s = g_sessions[size_t(slot)].get();
    return s->open ? s : nullptr;
}

// ---- the handlers ---------------------------------------------------------------------------

// The slot's open session, its character and ship; null when the player is not docked.
struct Docked {
    int index = -1;
    ClientSlot* slot = nullptr;
    TradeSession* session = nullptr;
    UniverseCharacter* character = nullptr;
    GalObj* ship = nullptr;
    // slot is not tested separately: CharacterOfSlot already needs the slot to be in the game, so
    // a set character implies it.
    explicit operator bool() const { return session && character && ship; }
};

// The common gate of the trade handlers. The caller must test the result before using its
// pointers, since some may be set while others are null.
Docked DockedAt(int slot, const char* what) {
    Docked d;
    d.index = slot;
    d.slot = InGame(slot);
    // This can close a stale session or open a new one, so the ledger may have changed before the
    // handler looks at it.
    d.session = FindTradeSession(slot);
    d.character = CharacterOfSlot(slot);
    d.ship = ShipOfSlot(slot);
    if (!d) NetLog("%s from slot %d away from a base: ignored", what, slot);
    return d;
}

// A cost of 0 passes even when the character's money is negative.
bool CanPay(const UniverseCharacter& c, int64_t amount) { return amount <= 0 || int64_t{c.money} >= amount; }

// Money moves only on the server's figures: any answer other than the client's own expectation
// goes back with 50 at its next funds report.
void OnGadgetStock(int slot, int, const ClientMessageFields& f) {
    // Two 32-bit fields are multiplied in 64 bits so the product cannot overflow. The sign is the
    // base's view: 2 × -5 = -10 takes ten from its stock, a purchase; a positive change is a sale.
    const int64_t change = int64_t(f.ints[0]) * f.ints[2];
    const int32_t baseId = f.ints[1];
    const int type = f.bytes[0];
    Docked d = DockedAt(slot, "gadget stock");
    if (!d) return;
    // The bounds on change are what allow the later conversions to int32_t; the type check
    // protects the ledger and stock arrays.
    if (baseId != d.session->baseId || type >= TypeCount() || change == 0 || change < INT32_MIN || change > INT32_MAX) {
        NetLog("gadget stock from slot %d (base %d, type %d, change %lld) ignored", slot, baseId, type, (long long)change);
        return;
    }
    TradeSession& s = *d.session;
    LedgerLine& line = s.gadgets[type];
    if (change < 0) {
        BaseBlock block;
        if (!ReadStock(s.baseId, block)) return;
        // A purchase is priced with the factor, unlike a sale.
        const int64_t cost = SessionEquipmentCost(s, type);
        const int32_t stock = block.gadgetStock[type];  // the block is packed: read by value
        // The request is cut down, not refused. Asking for 6 with 4 in stock gives 4, and at cost
        // 300 with 1000 in hand it becomes 3. The result also fits 32 bits, since stock does.
        int64_t n = std::min<int64_t>(-change, std::max(stock, 0));
        if (cost > 0) n = std::min<int64_t>(n, d.character->money > 0 ? d.character->money / cost : 0);
        if (n <= 0) {
            NetLog("purchase of type %d by slot %d refused (stock or money)", type, slot);
            return;
        }
        // A restricted good at a base that does not tolerate it may lose more than was bought.
        const int32_t moved = std::min<int32_t>(int32_t(n), -ChangeGadgetStock(d.ship, s.baseId, type, -int32_t(n)));
        if (moved <= 0) return;
        // Charged after the stock has moved and for the units that really came out, so a smaller
        // delivery costs less.
        MoveMoney(s, *d.character, -cost * moved);
        line.bought += moved;
        line.paid += cost * moved;
        // The pack size is needed because a bought unit is a full pack; its amount later sets the
        // value at settlement.
        const int32_t pack = [&] { GadgetTable t; return PackSize(t, type); }();
        // Purchases start off the ship at full condition. They get aboard through an install
        // message or a loadout.
        for (int i = 0; i < moved; ++i) line.offShip.push_back({100, pack});
        return;
    }
    // A sale cannot exceed what the ledger says the player holds, counting earlier purchases and
    // sales of this session.
    const int32_t n = std::min<int32_t>(int32_t(change), line.Holding());
    if (n <= 0) {
        NetLog("sale of type %d by slot %d refused: not held", type, slot);
        return;
    }
    const int64_t price = SaleBasePrice(s, type);
    // The goods count toward a contract when the sale is settled, not here.
    ChangeGadgetStock(nullptr, s.baseId, type, n);
    // Paid as full undamaged packs; wear and partial packs are not known until the pieces leave
    // the ship, so unsettled records how many sales still need correcting.
    MoveMoney(s, *d.character, price * n);
    line.sold += n;
    line.unsettled += n;
    line.received += price * n;
}

void OnArmourStock(int slot, int, const ClientMessageFields& f) {
    const int32_t baseId = f.ints[0];
    const int kind = f.bytes[0];
    // The cast restores the sign: a field of 65535 is read as -1.
    const int32_t change = int16_t(f.ints[1]);  // the change travels as 16 bits
    Docked d = DockedAt(slot, "armour stock");
    if (!d) return;
    // The kind comes from the message and indexes both the ledger and the stock array, so it is
    // bounded here.
    if (baseId != d.session->baseId || kind >= kLedgerArmourKinds || change == 0) {
        NetLog("armour stock from slot %d (base %d, kind %d) ignored", slot, baseId, kind);
        return;
    }
    TradeSession& s = *d.session;
    LedgerLine& line = s.armour[kind];
    if (change < 0) {
        BaseBlock block;
        if (!ReadStock(s.baseId, block)) return;
        const int64_t cost = SessionArmourCost(s, kind);
        const int32_t stock = block.armourStock[kind];
        // Stock first, then money, as for gadgets: both limits reduce the request and leave a
        // partial purchase.
        int64_t n = std::min<int64_t>(-change, std::max(stock, 0));
        if (cost > 0) n = std::min<int64_t>(n, d.character->money > 0 ? d.character->money / cost : 0);
        if (n <= 0) return;
        const int32_t moved = std::min<int32_t>(int32_t(n), -ChangeArmourStock(s.baseId, kind, -int32_t(n)));
        if (moved <= 0) return;
        MoveMoney(s, *d.character, -cost * moved);
        line.bought += moved;
        line.paid += cost * moved;
        // A piece of armour is its own pack, so its amount is 1.
        for (int i = 0; i < moved; ++i) line.offShip.push_back({100, 1});
        return;
    }
    // Kind 0 marks empty slots and is not something the player can sell.
    const int32_t n = std::min<int32_t>(change, kind == 0 ? 0 : line.Holding());
    if (n <= 0) {
        NetLog("sale of armour kind %d by slot %d refused: not held", kind, slot);
        return;
    }
    // Paid without the factor and at full condition; SettleLine later corrects for wear.
    const int64_t price = ArmourSaleBasePrice(s, kind);
    ChangeArmourStock(s.baseId, kind, n);
    MoveMoney(s, *d.character, price * n);
    line.sold += n;
    line.unsettled += n;
    line.received += price * n;
}

void OnStockNotApplied(int slot, int kind, const ClientMessageFields& f) {
    // The server moves fuel, energy and hull stocks itself (purchases, sales of stored ships).
    NetLog("stock change %d from slot %d about base %d not applied", kind, slot, f.ints[0]);
}

// Truncated to whole percent: 750 left of 1000 is 25. A hull without a maximum has no damage,
// which also avoids the division by zero.
int32_t HullDamage(const GalObj& ship) {
    const int32_t max = ship.base.v[kSvMaxHull];
    if (max <= 0) return 0;
    return int32_t(std::clamp<int64_t>((int64_t(max) - ship.base.v[kSvHull]) * 100 / max, 0, 100));
}

int64_t HullRepairCost(const TradeSession& s, const GalObj& ship) {
    const int kind = GetHullKindIndex(ship.modelId);
    // A model without a usable hull kind costs nothing to repair, and the price arrays are not
    // touched.
    if (kind < 0 || kind >= kLedgerHullKinds) return 0;
    // Quoted hull prices already include the factor, so Times is applied only to the unquoted
    // price. At 20000 and 25 percent damage the repair costs 5000.
    const int64_t price = s.hullQuoted ? s.hullPrices[kind] : Times(BaseHullPrice(kind, s.baseId), BaseHullPriceFactor(kind, s.baseId));
    return price * HullDamage(ship) / 100;
}

// base and current both have to be set, or the two copies of the ship's values would disagree on
// the hull.
void RepairHull(GalObj& ship) {
    ship.base.v[kSvHull] = ship.base.v[kSvMaxHull];
    ship.current.v[kSvHull] = ship.base.v[kSvMaxHull];
    Held<ModelState> parts(ship.modelStateHandle);
    // Sets every bit of the working mask. RecalcBayHealth takes clear bits as broken systems.
    if (parts.get()) parts.get()->presentMask = 0xFFFFFFFFu;
}

void RebuildWeapons(GalObj& ship, bool resetSelection) {
    // A ship without a pilot state has no weapon list to rebuild. The lock is released at the end,
    // so do not add a return in between.
    PlayerPilotState* p = LockPlayerPilotState(&ship);
    if (!p) return;
    // The selection is an index; after the list changes its entries it could point to another
    // weapon.
    if (resetSelection) p->selectedWeapon = 0;
    BuildWeaponList(&ship, *p);
    ReleasePlayerPilotState(p);
}

void OnRepairGadget(int slot, int, const ClientMessageFields& f) {
    Docked d = DockedAt(slot, "gadget repair");
    if (!d) return;
    const int32_t index = f.ints[0];
    // The block must cover the whole list by its count, since the index is checked against that
    // count alone.
    Held<GadgetEntry> entries(d.ship->gadgetsHandle, int32_t(sizeof(GadgetEntry)) * std::max<int>(d.ship->gadgetCount, 1));
    if (!entries.get() || index < 0 || index >= d.ship->gadgetCount) {
        NetLog("gadget repair from slot %d of entry %d ignored", slot, index);
        return;
    }
    // A reference into the ship's own block, so setting the condition below repairs the ship
    // directly.
    GadgetEntry& e = entries.get()[index];
    const int type = e.type;
    if (type < 0 || type >= TypeCount() || e.condition >= 100) return;
    const int32_t amount = e.amount;
    // The damage share is truncated per unit and then multiplied: cost 200 at condition 75 is 50,
    // and for an amount of 3 it is 150.
    const int64_t cost = SessionEquipmentCost(*d.session, type) * (100 - e.condition) / 100 * std::max(amount, 0);
    if (!CanPay(*d.character, cost)) {
        NetLog("gadget repair by slot %d refused: %lld needed", slot, (long long)cost);
        return;
    }
    MoveMoney(*d.session, *d.character, -cost);
    // repairs keeps its own total besides moneyOut; the session's end does not refund it.
    d.session->repairs += cost;
    e.condition = 100;
}

void OnRepairArmour(int slot, int, const ClientMessageFields&) {
    ClientSlot* cs = InGame(slot);
    if (!cs) return;
    int32_t index = 0;
    // The index is read straight from the link, before the docked check can return: unread bytes
    // would leave the stream out of step.
    ReceiveInt(cs->link, &index);
    if (cs->link.Overrun()) return;
    Docked d = DockedAt(slot, "armour repair");
    if (!d) return;
    Held<ArmourPart> part(d.ship->systemsHandle);
    if (!part.get() || index < 0 || index >= kShipSlots) {
        NetLog("armour repair from slot %d of slot %d ignored", slot, index);
        return;
    }
    ArmourPart& a = *part.get();
    const int kind = a.kind[index];
    if (kind <= 0 || kind >= kLedgerArmourKinds) return;
    // Worked out from the server's protection values, so the client's idea of the damage plays no
    // part in the price.
    const int damage = 100 - ArmourPercent(kind, a.mechanical[index], a.energy[index]);
    // At cost 400 and 30 percent damage the repair is 120, truncated to whole money.
    const int64_t cost = SessionArmourCost(*d.session, kind) * damage / 100;
    if (!CanPay(*d.character, cost)) return;
    MoveMoney(*d.session, *d.character, -cost);
    d.session->repairs += cost;
    int32_t ka = 0, kb = 0;
    GetArmourCapacity(kind, &ka, &kb);
    a.mechanical[index] = ka;
    a.energy[index] = kb;
}

void OnRepairHull(int slot, int, const ClientMessageFields&) {
    Docked d = DockedAt(slot, "hull repair");
    if (!d) return;
    // Taken before RepairHull, which wipes out the damage the price depends on.
    const int64_t cost = HullRepairCost(*d.session, *d.ship);
    if (!CanPay(*d.character, cost)) {
        NetLog("hull repair by slot %d refused: %lld needed", slot, (long long)cost);
        return;
    }
    MoveMoney(*d.session, *d.character, -cost);
    d.session->repairs += cost;
    RepairHull(*d.ship);
}

void OnInstallArmour(int slot, int, const ClientMessageFields&) {
    ClientSlot* cs = InGame(slot);
    if (!cs) return;
    // Both bytes are taken before any check that can return, kind first and then slot.
    const uint8_t kind = cs->link.ReceiveByte();
    const uint8_t index = cs->link.ReceiveByte();
    if (cs->link.Overrun()) return;
    Docked d = DockedAt(slot, "armour install");
    if (!d) return;
    Held<ArmourPart> part(d.ship->systemsHandle);
    BaseBlock block;
    // Kind 0 is refused here, so this message cannot strip a slot. The index check guards the
    // 20-slot arrays.
    if (!part.get() || kind == 0 || kind >= kLedgerArmourKinds || index >= kShipSlots || !ReadStock(d.session->baseId, block) ||
        block.armourStock[kind] <= 0) {
        NetLog("armour install from slot %d (kind %d, slot %d) ignored", slot, kind, index);
        return;
    }
    TradeSession& s = *d.session;
    const int64_t cost = SessionArmourCost(s, kind);
    // Money is tested first, so a player who cannot pay leaves the stock alone. An answer other
    // than -1 means no piece was delivered, and nothing is charged.
    if (!CanPay(*d.character, cost) || ChangeArmourStock(s.baseId, kind, -1) != -1) return;
    MoveMoney(s, *d.character, -cost);
    // Counted as bought but not put on the off-ship list, because the piece goes straight into the
    // slot.
    s.armour[kind].bought += 1;
    s.armour[kind].paid += cost;
    ArmourPart& a = *part.get();
    // The old kind and its condition have to be recorded before the slot is overwritten below.
    const int old = a.kind[index];
    // The piece that was in the slot stays the player's, off the ship.
    if (old > 0 && old < kLedgerArmourKinds)
        s.armour[old].offShip.push_back({uint8_t(ArmourPercent(old, a.mechanical[index], a.energy[index])), 1});
    int32_t ka = 0, kb = 0;
    GetArmourCapacity(kind, &ka, &kb);
    // Kind, both protections and total change together; a slot with a new kind and old protection
    // would show a false condition.
    a.kind[index] = kind;
    a.mechanical[index] = ka;
    a.energy[index] = kb;
    a.total[index] = ka + kb;
}

void OnArmourCondition(int slot, int, const ClientMessageFields&) {
    ClientSlot* cs = InGame(slot);
    if (!cs) return;
    int16_t complemented = 0;
    ReceiveShort(cs->link, &complemented);
    const uint8_t damage = cs->link.ReceiveByte();
    if (cs->link.Overrun()) return;
    Docked d = DockedAt(slot, "armour condition");
    if (!d) return;
    const uint16_t raw = uint16_t(complemented);
    // The slot number arrives with its bits inverted, so slot 3 comes as 0xFFFC and ~ gives 3
    // back. A value without its top bit set becomes -1 and is refused.
    const int index = (raw & 0x8000u) ? int(uint16_t(~raw)) : -1;
    Held<ArmourPart> part(d.ship->systemsHandle);
    if (!part.get() || index < 0 || index >= kShipSlots || damage > 100) {
        NetLog("armour condition from slot %d (%d, damage %d) ignored", slot, int(complemented), damage);
        return;
    }
    ArmourPart& a = *part.get();
    int32_t ka = 0, kb = 0;
    GetArmourCapacity(a.kind[index], &ka, &kb);
    // The message carries damage; the arithmetic needs what is left, so 30 damage becomes 70.
    const int p = 100 - damage;
    // Truncated to whole points: a capacity of 250 at 50 percent gives 125. The two shares are
    // worked out separately, as each has its own capacity.
    const int32_t m = int32_t(double(ka) * p * 0.01);
    const int32_t e = int32_t(double(kb) * p * 0.01);
    // Only wear: a condition a client raises this way would be a repair for nothing.
    if (m > a.mechanical[index] || e > a.energy[index]) {
        NetLog("armour condition from slot %d would raise slot %d: ignored", slot, index);
        return;
    }
    // Both values are written only after both passed the test, so a refused message changes
    // neither.
    a.mechanical[index] = m;
    a.energy[index] = e;
}

// Takes no figure from the client: the message is just a request to work the bay health out again.
void OnBayHealth(int slot, int, const ClientMessageFields&) {
    Docked d = DockedAt(slot, "bay health");
    if (d) RecalcBayHealth(*d.ship);
}

void SendShipTank(ClientSlot& cs, const GalObj& ship, uint8_t kind) {
    // One kind byte and two 4-byte integers make 9. Without room the report is dropped whole
    // instead of being cut short.
    if (!HasRoom(cs, 9)) return;
    cs.link.SendByte(kind);
    const bool fuel = kind == kMsgShipFuel;
    SendInt(cs.link, ship.base.v[fuel ? kSvFuel : kSvEnergy]);
    SendInt(cs.link, ship.base.v[fuel ? kSvFuelCapacity : kSvEnergyCapacity]);
}

// Reads the wire order type, bay, amount. False means the message ran out and the entry must not
// be used.
bool ReadCompactEntry(COMM_HANDLE& h, CompactGadgetEntry& e) {
    int16_t type = 0;
    ReceiveShort(h, &type);
    e.type = type;
    e.bay = h.ReceiveByte();
    int32_t amount = 0;
    ReceiveInt(h, &amount);
    e.amount = amount;
    return !h.Overrun();
}

void OnAddGadget(int slot, int, const ClientMessageFields&) {
    ClientSlot* cs = InGame(slot);
    if (!cs) return;
    int32_t count = 0;
    // count and condition come before the entry on the wire, so the order of these reads is fixed.
    ReceiveInt(cs->link, &count);
    const uint8_t condition = cs->link.ReceiveByte();
    CompactGadgetEntry e{};
    if (!ReadCompactEntry(cs->link, e)) return;
    Docked d = DockedAt(slot, "gadget install");
    if (!d) return;
    GadgetTable table;
    const int type = e.type;
    const int32_t amount = e.amount;
    const GadgetType* gt = table.Type(type);
    const ShipLists lists = ReadLists(*d.ship);
    const bool cargo = IsCargoBay(lists, e.bay);
    // Multiplied in 64 bits, so a large count and amount fail the limit below instead of wrapping
    // into a small number.
    const int64_t units = int64_t(count) * amount;
    // The units are bounded even where entries are added one by one, and the bay must exist before
    // it is used.
    if (!gt || type >= kLedgerGadgetTypes || count <= 0 || amount <= 0 || e.bay >= lists.bays.size() || units > kMaxGadgetAmount) {
        NetLog("gadget install from slot %d (type %d, count %d, amount %d) ignored", slot, type, count, amount);
        return;
    }
    const int32_t pack = PackSize(table, type);
    // A need in ledger units: into cargo, 25 units in packs of 10 need 3 pieces; elsewhere each
    // entry needs one.
    const int32_t need = cargo ? Packs(units, pack) : count;
    int32_t onShip[kLedgerGadgetTypes], armourOnShip[kLedgerArmourKinds];
    CountUnits(*d.ship, onShip, armourOnShip);
    LedgerLine& line = d.session->gadgets[type];
    // Two tests, because the ledger's total minus what is aboard may differ from the number of
    // pieces listed off the ship, for instance after a sale. Both have to cover the need.
    if (need > line.Holding() - onShip[type] || need > int32_t(line.offShip.size())) {
        NetLog("gadget install from slot %d: %d units of type %d are not held off the ship", slot, need, type);
        return;
    }
    // Remembered because a gadget can alter the tanks' size; the client is told only when that
    // happened.
    const int32_t maxFuel = d.ship->base.v[kSvFuelCapacity], maxEnergy = d.ship->base.v[kSvEnergyCapacity];
    std::vector<HeldUnit> taken = TakeLeastWorn(line, need);
    // The client's condition can lower the result but not raise it. With 95 claimed and pieces at
    // 100 and 80 taken, the gadget goes in at 80.
    uint8_t worst = std::min<uint8_t>(condition, 100);
    for (const HeldUnit& u : taken) worst = std::min(worst, u.condition);
    int installed = 0;
    // An answer of 0 means the gadget went in. Cargo goes in as one lot or not at all; other bays
    // are filled entry by entry and may take just some.
    if (cargo) installed = AddGadgetOfType(d.ship, type, e.bay, int32_t(units), worst) == 0 ? need : 0;
    else
        for (int i = 0; i < count; ++i) installed += AddGadgetOfType(d.ship, type, e.bay, amount, worst) == 0 ? 1 : 0;
    // What did not fit stays off the ship.
    for (int i = installed; i < need && size_t(i) < taken.size(); ++i) line.offShip.push_back(taken[size_t(i)]);
    if (d.ship->base.v[kSvFuelCapacity] != maxFuel) SendShipTank(*cs, *d.ship, kMsgShipFuel);
    if (d.ship->base.v[kSvEnergyCapacity] != maxEnergy) SendShipTank(*cs, *d.ship, kMsgShipEnergy);
    // Weapons and ammunition alter the weapon list, which has to match the gadgets aboard. The
    // selection is kept.
    if (gt->kind == kGkWeapon || gt->kind == kGkAmmunition) RebuildWeapons(*d.ship, false);
}

void OnRemoveGadget(int slot, int, const ClientMessageFields&) {
    ClientSlot* cs = InGame(slot);
    if (!cs) return;
    int32_t count = 0;
    ReceiveInt(cs->link, &count);
    CompactGadgetEntry e{};
    if (!ReadCompactEntry(cs->link, e)) return;
    Docked d = DockedAt(slot, "gadget removal");
    if (!d) return;
    GadgetTable table;
    const int type = e.type;
    const GadgetType* gt = table.Type(type);
    const ShipLists lists = ReadLists(*d.ship);
    // The count is bounded because outside cargo each step reads the lists again.
    if (!gt || type >= kLedgerGadgetTypes || count <= 0 || count > kLoadoutEntries || e.amount <= 0 || e.bay >= lists.bays.size()) {
        NetLog("gadget removal from slot %d (type %d, count %d) ignored", slot, type, count);
        return;
    }
    LedgerLine& line = d.session->gadgets[type];
    const int32_t pack = PackSize(table, type);
    const int32_t maxFuel = d.ship->base.v[kSvFuelCapacity], maxEnergy = d.ship->base.v[kSvEnergyCapacity];
    // Reads the ship anew at each call, since a removal moves the entries behind it. Answers the
    // first entry of the type in that bay, or -1.
    auto find = [&]() -> int {
        const ShipLists now = ReadLists(*d.ship);
        for (size_t i = 0; i < now.entries.size(); ++i)
            if (now.entries[i].type == type && now.entries[i].bay == e.bay) return int(i);
        return -1;
    };
    if (IsCargoBay(lists, e.bay)) {
        const int i = find();
        if (i < 0) return;
        // The earlier snapshot can be used with this index, as nothing has been removed since it
        // was taken.
        const GadgetEntry entry = lists.entries[size_t(i)];
        const int32_t before = entry.amount;
        // Limited to what the entry holds: asking for 3 × 10 from an entry of 25 takes 25.
        const int32_t take = Saturate(std::min<int64_t>(int64_t(count) * e.amount, before));
        // A result other than 0 means nothing was removed, so the ledger is left alone.
        if (RemoveGadget(d.ship, entry.kind, -1, -1, take, i) != 0) return;
        // The number of pieces moved is the drop in packs aboard. Taking 15 of 25 units in packs
        // of 10 goes from 3 packs to 1, so two pieces of 10 and 5 go off the ship.
        const int32_t packsBefore = Packs(before, pack), packsAfter = Packs(before - take, pack);
        for (int32_t p = 0, left = take; p < packsBefore - packsAfter; ++p, left -= pack)
            line.offShip.push_back({entry.condition, std::min(left, pack)});
    } else {
        // Entry by entry; it stops quietly when none is left or a removal fails, and what was
        // taken before that stays taken.
        for (int n = 0; n < count; ++n) {
            const int i = find();
            if (i < 0) break;
            // Copied before the removal, since its condition and amount are what the off-ship
            // piece must carry.
            const GadgetEntry entry = ReadLists(*d.ship).entries[size_t(i)];
            if (RemoveGadget(d.ship, entry.kind, -1, -1, -1, i) != 0) break;
            line.offShip.push_back({entry.condition, entry.amount});
        }
    }
    if (d.ship->base.v[kSvFuelCapacity] != maxFuel) SendShipTank(*cs, *d.ship, kMsgShipFuel);
    if (d.ship->base.v[kSvEnergyCapacity] != maxEnergy) SendShipTank(*cs, *d.ship, kMsgShipEnergy);
    if (gt->kind == kGkWeapon || gt->kind == kGkAmmunition) RebuildWeapons(*d.ship, false);
}

// Fuel or energy bought at the base: limited by the base's stock and the ship's room, charged
// ceiling(added / 10,000) × the price. Answers the units added (0 when refused).
int32_t BuyTank(Docked& d, bool fuel, int64_t wanted, bool charge = true) {
    TradeSession& s = *d.session;
    BaseBlock block;
    // A zero or negative wish ends here, so a message cannot drain the tank back into the base.
    if (wanted <= 0 || !ReadStock(s.baseId, block)) return 0;
    const int value = fuel ? kSvFuel : kSvEnergy;
    // Worked out in 64 bits; a tank filled above its capacity gives a negative room and so no
    // purchase.
    const int64_t room = int64_t(d.ship->base.v[fuel ? kSvFuelCapacity : kSvEnergyCapacity]) - d.ship->base.v[value];
    // The smallest limit wins: 50,000 wanted, 32,000 room and 20,000 in stock add 20,000.
    const int64_t added = std::min({wanted, room, int64_t(std::max(fuel ? BaseFuelStock(block) : BaseEnergyStock(block), 0))});
    if (added <= 0) return 0;
    const int64_t price = fuel ? BaseFuelPrice(s.baseId) : BaseEnergyPrice(s.baseId);
    // A begun unit is charged in full: 25,000 added costs three times the price.
    const int64_t cost = (added + kFuelUnit - 1) / kFuelUnit * price;
    if (charge) {
        // Too little money refuses the whole purchase, before stock or ship are touched.
        if (!CanPay(*d.character, cost)) return 0;
        MoveMoney(s, *d.character, -cost);
    }
    if (fuel) {
        ChangeBaseFuelStock(d.index, s.baseId, -int32_t(added));
        s.fuelBought += added;
    } else {
        ChangeBaseEnergyStock(d.index, s.baseId, -int32_t(added));
        s.energyBought += added;
    }
    d.ship->base.v[value] = Saturate(d.ship->base.v[value] + added);
    // The current values must follow the base ones, or the ship would show the old filling.
    d.ship->current.v[value] = d.ship->base.v[value];
    return int32_t(added);
}

// Serves both tank messages; the message number tells fuel from energy.
void OnAddTank(int slot, int kind, const ClientMessageFields&) {
    ClientSlot* cs = InGame(slot);
    if (!cs) return;
    int32_t amount = 0;
    ReceiveInt(cs->link, &amount);
    if (cs->link.Overrun()) return;
    Docked d = DockedAt(slot, kind == kMsgAddFuel ? "fuel purchase" : "energy purchase");
    if (!d) return;
    if (BuyTank(d, kind == kMsgAddFuel, amount) == 0) NetLog("tank purchase of %d by slot %d refused or empty", amount, slot);
}

// ---- the loadout (104) ----------------------------------------------------------------------

struct Loadout {
    // Only 0 has an effect: it asks for a full hull repair. Another value leaves the hull as it
    // is.
    uint8_t hullDamage = 0;
    // Covers slots from 0 up; slots at or beyond the count keep their armour.
    int32_t armourCount = 0;
    uint8_t armourKinds[kShipSlots] = {};
    uint8_t armourDamages[kShipSlots] = {};
    int32_t gadgetCount = 0;
    CompactGadgetEntry gadgets[kLoadoutEntries] = {};
    // Percent missing, so the condition used for the gadget is 100 minus this.
    uint8_t gadgetDamages[kLoadoutEntries] = {};
    // Wanted totals in the tanks, not amounts to add.
    int32_t fuel = 0, energy = 0;
};

// Reads the message; a count outside its array leaves the stream out of step, so the link is
// flagged and the frame drops the peer.
bool ReadLoadout(COMM_HANDLE& h, Loadout& l) {
    // The reads follow the wire order. A partly filled Loadout must not be used when the answer is
    // false.
    l.hullDamage = h.ReceiveByte();
    ReceiveInt(h, &l.armourCount);
    if (h.Overrun() || l.armourCount < 0 || l.armourCount > kShipSlots) {
        h.FlagOverrun();
        return false;
    }
    // Kinds come as one run and damages as another, not in pairs.
    for (int i = 0; i < l.armourCount; ++i) l.armourKinds[i] = h.ReceiveByte();
    for (int i = 0; i < l.armourCount; ++i) l.armourDamages[i] = h.ReceiveByte();
    ReceiveInt(h, &l.gadgetCount);
    if (h.Overrun() || l.gadgetCount < 0 || l.gadgetCount > kLoadoutEntries) {
        h.FlagOverrun();
        return false;
    }
    for (int i = 0; i < l.gadgetCount; ++i) ReadCompactEntry(h, l.gadgets[i]);
    for (int i = 0; i < l.gadgetCount; ++i) l.gadgetDamages[i] = h.ReceiveByte();
    ReceiveInt(h, &l.fuel);
    ReceiveInt(h, &l.energy);
    return !h.Overrun();
}

// The design check's rules on the loadout against this ship's bays, and the holdings.
const char* CheckLoadout(const Loadout& l, const GalObj& ship, const ShipLists& lists, const TradeSession& s) {
    // Answers null when the loadout is acceptable, else a phrase for the log. Nothing on the ship
    // or in the ledger changes here.
    GadgetTable table;
    const int types = TypeCount();
    std::vector<int64_t> used(lists.bays.size(), 0);
    std::vector<Piece> pieces[kLedgerGadgetTypes];
    ShipLists next;
    // The present bays are copied so that GadgetPieces can tell cargo entries in the proposed
    // list.
    next.bays = lists.bays;
    for (int i = 0; i < l.armourCount; ++i)
        if (l.armourKinds[i] >= kLedgerArmourKinds || l.armourDamages[i] > 100) return "an armour kind or damage";
    for (int i = 0; i < l.gadgetCount; ++i) {
        const CompactGadgetEntry& g = l.gadgets[i];
        const int type = g.type;
        const int32_t amount = g.amount;
        const GadgetType* t = table.Type(type);
        if (!t || type >= types || t->packSize <= 0) return "a gadget type";
        if (g.bay >= lists.bays.size()) return "a bay";
        if (amount <= 0 || amount > kMaxGadgetAmount) return "an amount";
        if (l.gadgetDamages[i] > 100) return "a gadget damage";
        // Space goes by begun packs: 25 units in packs of 10 at volume 4 use 3 × 4 = 12. The
        // 64-bit sum keeps large entries from wrapping below the capacity.
        used[g.bay] += int64_t(Packs(amount, t->packSize)) * t->volume;
        if (used[g.bay] > lists.bays[g.bay].capacity) return "a bay's capacity";
        GadgetEntry e{};
        e.type = int16_t(type);
        e.bay = g.bay;
        // The amount has to pass its upper limit above before it is narrowed here.
        e.amount = int16_t(amount);
        e.condition = uint8_t(100 - l.gadgetDamages[i]);
        next.entries.push_back(e);
    }
    // The proposal is counted by the same routine as the real ship, so its units can be compared
    // with Holding().
    GadgetPieces(next, table, pieces);
    for (int t = 0; t < types; ++t)
        if (int32_t(pieces[t].size()) > s.gadgets[t].Holding()) return "more units than the session holds";
    int32_t kinds[kLedgerArmourKinds] = {};
    {
        Held<ArmourPart> part(ship.systemsHandle);
        for (int i = 0; i < kShipSlots; ++i) {
            // With a count of 5, slots 0 to 4 come from the message and 5 to 19 from the ship,
            // because armour that stays fitted also uses up the holding.
            const int k = i < l.armourCount ? l.armourKinds[i] : (part.get() ? part.get()->kind[i] : 0);
            if (k > 0 && k < kLedgerArmourKinds) ++kinds[k];
        }
    }
    for (int k = 1; k < kLedgerArmourKinds; ++k)
        if (kinds[k] > s.armour[k].Holding()) return "more armour than the session holds";
    return nullptr;
}

// The bytes of the blocks a loadout changes, to put back when it is refused.
struct ShipBackup {
    // Restore takes back just the values and the gadget count from this record, not its handles.
    GalObj record;
    std::vector<uint8_t> gadgets, bays, systems, pilot, parts;
};

// An empty result stands for no handle or no data, and PutBlock then leaves the block alone.
std::vector<uint8_t> CopyBlock(uint16_t handle) {
    std::vector<uint8_t> out;
    if (!handle) return out;
    const int32_t n = DREXL_HandleSize(handle);
    const auto* p = static_cast<const uint8_t*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    if (p && n > 0) out.assign(p, p + n);
    if (p) DREXL_UnRequest(p);
    return out;
}

void PutBlock(uint16_t handle, const std::vector<uint8_t>& bytes) {
    // Written back only if the block still has its old size, so the copy cannot run past its end.
    if (!handle || bytes.empty() || DREXL_HandleSize(handle) != int32_t(bytes.size())) return;
    auto* p = static_cast<uint8_t*>(DREXL_RequestHandle(handle, kDrexlMustExist));
    if (!p) return;
    std::memcpy(p, bytes.data(), bytes.size());
    DREXL_UnRequest(p);
}

// Must be taken before ApplyLoadout makes its first change, as that can fail halfway through the
// gadget list.
ShipBackup Backup(const GalObj& ship) {
    ShipBackup b;
    std::memcpy(static_cast<void*>(&b.record), &ship, sizeof ship);
    b.gadgets = CopyBlock(ship.gadgetsHandle);
    b.bays = CopyBlock(ship.baysHandle);
    b.systems = CopyBlock(ship.systemsHandle);
    b.pilot = CopyBlock(ship.auxHandle);
    b.parts = CopyBlock(ship.modelStateHandle);
    return b;
}

// Writes through the handles the ship has now. Both callers rebuild the weapon list afterwards.
void Restore(GalObj& ship, const ShipBackup& b) {
    PutBlock(ship.gadgetsHandle, b.gadgets);
    PutBlock(ship.baysHandle, b.bays);
    PutBlock(ship.systemsHandle, b.systems);
    PutBlock(ship.auxHandle, b.pilot);
    PutBlock(ship.modelStateHandle, b.parts);
    ship.base = b.record.base;
    ship.current = b.record.current;
    ship.gadgetCount = b.record.gadgetCount;
}

// Applies the loadout as the ship's owner describes it: hull, armour slots below n, the gadget
// list replaced, fuel and energy set; false when a gadget does not go in.
bool ApplyLoadout(GalObj& ship, const Loadout& l, const ShipLists& before) {
    if (l.hullDamage == 0) RepairHull(ship);
    {
        Held<ArmourPart> part(ship.systemsHandle);
        if (part.get()) {
            ArmourPart& a = *part.get();
            // Slots at or above the count are left alone, matching how CheckLoadout counted them.
            for (int i = 0; i < l.armourCount; ++i) {
                const int kind = l.armourKinds[i];
                int32_t ka = 0, kb = 0;
                GetArmourCapacity(kind, &ka, &kb);
                a.kind[i] = uint8_t(kind);
                a.total[i] = ka + kb;
                // Damage of 50 on a capacity of 200 leaves 100. Truncated as in OnArmourCondition,
                // so both paths give the same value for the same damage.
                a.mechanical[i] = kind ? int32_t(double(ka) * (100 - l.armourDamages[i]) * 0.01) : ka;
                a.energy[i] = kind ? int32_t(double(kb) * (100 - l.armourDamages[i]) * 0.01) : kb;
            }
        }
    }
    // From the last entry back, so that the indices still to come stay where they were.
    for (size_t i = before.entries.size(); i-- > 0;) RemoveGadget(&ship, before.entries[i].kind, -1, -1, -1, int(i));
    // Decides whether the selected weapon is reset. A list of the same length and types in the
    // same order keeps it.
    bool changed = before.entries.empty() || int(before.entries.size()) != l.gadgetCount;
    for (int i = 0; i < l.gadgetCount; ++i) {
        const CompactGadgetEntry& g = l.gadgets[i];
        // Leaves the ship half changed when a gadget does not go in; the caller must then restore
        // its backup.
        if (AddGadgetOfType(&ship, g.type, g.bay, g.amount, 100 - l.gadgetDamages[i]) != 0) return false;
        if (!changed && before.entries[size_t(i)].type != g.type) changed = true;
    }
    RebuildWeapons(ship, changed);
    return true;
}

// Moves the holding between the ship and its off-ship part after a loadout and answers the
// damage that went away (repairs), per type and kind.
void MoveHolding(TradeSession& s, std::vector<Piece> (&oldPieces)[kLedgerGadgetTypes], std::vector<Piece> (&newPieces)[kLedgerGadgetTypes],
                 LedgerLine* lines, int count, int64_t* repaired) {
    for (int t = 0; t < count; ++t) {
        LedgerLine& line = lines[t];
        // Ship and off-ship parts are summed together, so merely moving a worn piece between them
        // does not look like a repair.
        const int64_t before = DamageMass(oldPieces[t]) + DamageMass(line.offShip);
        // Counted in ledger units: negative when pieces left the ship, positive when off-ship
        // pieces went aboard.
        const int32_t delta = int32_t(newPieces[t].size()) - int32_t(oldPieces[t].size());
        if (delta < 0) {
            // The most worn of the old pieces left the ship; of equal ones a partial pack first
            // (the client moves a remainder before whole packs).
            std::vector<Piece> old = oldPieces[t];
            // Of two pieces at 70 with 4 and 10 units, the one with 4 leaves first.
            std::stable_sort(old.begin(), old.end(), [](const Piece& a, const Piece& b) {
                return a.condition != b.condition ? a.condition < b.condition : a.amount < b.amount;
            });
            for (int i = 0; i < -delta; ++i) line.offShip.push_back({old[size_t(i)].condition, old[size_t(i)].amount});
        } else if (delta > 0) {
            // The returned pieces are dropped on purpose: they are aboard now and already counted
            // among the new pieces.
            TakeLeastWorn(line, delta);
        }
        const int64_t after = DamageMass(newPieces[t]) + DamageMass(line.offShip);
        // The missing percent that vanished: one piece going from 60 to 100 gives 40, charged as
        // 40 percent of its price. Added wear gives a negative number and is not paid back.
        repaired[t] = std::max<int64_t>(before - after, 0);
    }
    (void)s;
}

void OnLoadout(int slot, int, const ClientMessageFields&) {
    ClientSlot* cs = InGame(slot);
    if (!cs) return;
    Loadout l;
    // Read in full before the docked check, so a refused loadout does not leave its bytes in the
    // stream.
    if (!ReadLoadout(cs->link, l)) {
        NetLog("loadout from slot %d malformed", slot);
        return;
    }
    Docked d = DockedAt(slot, "loadout");
    if (!d || d.ship->kind == kIgnoredKind) return;
    TradeSession& s = *d.session;
    // ApplyLoadout removes entries by their index in this list, so the ship must not change
    // between here and there.
    const ShipLists before = ReadLists(*d.ship);
    if (const char* fault = CheckLoadout(l, *d.ship, before, s)) {
        NetLog("loadout from slot %d refused: %s", slot, fault);
        return;
    }
    GadgetTable table;
    const int types = TypeCount();
    std::vector<Piece> oldPieces[kLedgerGadgetTypes], newPieces[kLedgerGadgetTypes];
    std::vector<Piece> oldArmour[kLedgerArmourKinds], newArmour[kLedgerArmourKinds];
    GadgetPieces(before, table, oldPieces);
    ArmourPieces(*d.ship, oldArmour);
    // Priced before the loadout is applied, because applying it fills the hull and the damage
    // would read as 0.
    const int64_t hullCost = l.hullDamage == 0 ? HullRepairCost(s, *d.ship) : 0;
    // The old fillings are the base line for what is charged and for the final tank values.
    const int32_t oldFuel = d.ship->base.v[kSvFuel], oldEnergy = d.ship->base.v[kSvEnergy];

    // From here until the charge is accepted, a refusal must go through Restore.
    const ShipBackup backup = Backup(*d.ship);
    if (!ApplyLoadout(*d.ship, l, before)) {
        Restore(*d.ship, backup);
        RebuildWeapons(*d.ship, false);
        NetLog("loadout from slot %d refused: a gadget does not fit", slot);
        return;
    }
    // The ship is counted again instead of trusting the message, so the charges rest on what was
    // really fitted.
    GadgetPieces(ReadLists(*d.ship), table, newPieces);
    ArmourPieces(*d.ship, newArmour);

    // The charges: repairs by the repair list's prices, then fuel and energy above the old totals.
    TradeSession trial = s;
    // Indexed by type and kind, in percent times units, hence the division by 100 when priced.
    int64_t repairedGadgets[kLedgerGadgetTypes] = {}, repairedArmour[kLedgerArmourKinds] = {};
    MoveHolding(trial, oldPieces, newPieces, trial.gadgets, types, repairedGadgets);
    {
        // MoveHolding takes arrays as long as the gadget types, so armour lists are carried in
        // arrays of that size. This holds while there are no more armour kinds than gadget types.
        std::vector<Piece> o[kLedgerGadgetTypes], n[kLedgerGadgetTypes];
        for (int k = 0; k < kLedgerArmourKinds; ++k) {
            o[k] = oldArmour[k];
            n[k] = newArmour[k];
        }
        MoveHolding(trial, o, n, trial.armour, kLedgerArmourKinds, repairedArmour);
    }
    int64_t repairs = hullCost;
    for (int t = 0; t < types; ++t)
        if (repairedGadgets[t] > 0) repairs += SessionEquipmentCost(s, t) * repairedGadgets[t] / 100;
    for (int k = 1; k < kLedgerArmourKinds; ++k)
        if (repairedArmour[k] > 0) repairs += SessionArmourCost(s, k) * repairedArmour[k] / 100;

    BaseBlock block;
    ReadStock(s.baseId, block);
    // The capacity is read after the gadgets changed, so the new tanks count. Wanting 9000 with
    // 5000 aboard, a capacity of 8000 and ample stock adds 3000. Wanting less than before adds 0.
    auto topUp = [&](int32_t wanted, int32_t old, int capacity, int32_t stock) {
        const int64_t room = std::max<int64_t>(int64_t(d.ship->base.v[capacity]) - old, 0);
        return std::clamp<int64_t>(std::min<int64_t>(int64_t(wanted) - old, room), 0, std::max(stock, 0));
    };
    const int64_t fuelAdded = topUp(l.fuel, oldFuel, kSvFuelCapacity, BaseFuelStock(block));
    const int64_t energyAdded = topUp(l.energy, oldEnergy, kSvEnergyCapacity, BaseEnergyStock(block));
    // Fuel and energy round up separately: 12,000 fuel and 3,000 energy are charged as 2 fuel
    // units and 1 energy unit.
    const int64_t tankCost = (fuelAdded + kFuelUnit - 1) / kFuelUnit * BaseFuelPrice(s.baseId) +
                             (energyAdded + kFuelUnit - 1) / kFuelUnit * BaseEnergyPrice(s.baseId);
    // Repairs and tanks are accepted or refused as one sum, so there is no half-paid loadout.
    if (!CanPay(*d.character, repairs + tankCost)) {
        Restore(*d.ship, backup);
        RebuildWeapons(*d.ship, false);
        NetLog("loadout from slot %d refused: %lld needed, %d held", slot, (long long)(repairs + tankCost), d.character->money);
        return;
    }

    // Taken: the ledger moves on, the money and the stocks follow.
    std::copy(std::begin(trial.gadgets), std::end(trial.gadgets), std::begin(s.gadgets));
    // Just the ledger lines are taken from the trial; the session's totals are brought up to date
    // separately below.
    std::copy(std::begin(trial.armour), std::end(trial.armour), std::begin(s.armour));
    MoveMoney(s, *d.character, -(repairs + tankCost));
    s.repairs += repairs;
    // A wish at or below the old filling is taken as it stands, with no refund; above it, the tank
    // gets the old filling plus what was paid for, 5000 + 3000 = 8000 in the case above.
    auto setTank = [&](int value, int32_t wanted, int32_t old, int64_t added) {
        const int32_t v = wanted <= old ? std::max(wanted, 0) : Saturate(int64_t(old) + added);
        d.ship->base.v[value] = v;
        d.ship->current.v[value] = v;
    };
    setTank(kSvFuel, l.fuel, oldFuel, fuelAdded);
    setTank(kSvEnergy, l.energy, oldEnergy, energyAdded);
    if (fuelAdded > 0) ChangeBaseFuelStock(slot, s.baseId, -int32_t(fuelAdded));
    if (energyAdded > 0) ChangeBaseEnergyStock(slot, s.baseId, -int32_t(energyAdded));
    s.fuelBought += fuelAdded;
    s.energyBought += energyAdded;
    // From now on the session's end keeps purchases and reverses just the sales whose items are
    // still aboard.
    s.loadoutTaken = true;
    // Runs last, as it needs the off-ship lists of the committed ledger to value the sold pieces.
    SettleAll(s, *d.character, d.ship);
}

}  // namespace

// ---- public -----------------------------------------------------------------------------------

void BeginTradeSession(int slot) {
    if (slot < 0 || slot >= kMaxClientSlots) return;
    // The previous session has to be closed first: its reversals and settlement need the ledger
    // that is overwritten below.
    EndTradeSession(slot);
    const ClientSlot* cs = InGame(slot);
    GalObj* ship = ShipOfSlot(slot);
    const int32_t baseId = SlotBaseId(slot);
    const GalObj* base = ObjectById(baseId);
    // Without a ship or base no session opens, and the old one stays closed.
    if (!cs || !ship || !base) return;
    auto& held = g_sessions[size_t(slot)];
    if (!held) held = std::make_unique<TradeSession>();
    TradeSession& s = *held;
    // A reused session is blanked, so quotes, off-ship pieces and totals of the last visit do not
    // carry over.
    s = TradeSession{};
    s.open = true;
    s.baseId = baseId;
    // Kept besides the wire id because FindTradeSession compares it with the character's location.
    s.baseUniqueId = base->uniqueId;
    s.characterIndex = cs->characterIndex;
    int32_t gadgets[kLedgerGadgetTypes], armour[kLedgerArmourKinds];
    CountUnits(*ship, gadgets, armour);
    // The base line of the holding: later sales and loadouts are checked against it plus the
    // session's trades.
    for (int t = 0; t < kLedgerGadgetTypes; ++t) s.gadgets[t].startUnits = gadgets[t];
    for (int k = 0; k < kLedgerArmourKinds; ++k) s.armour[k].startUnits = armour[k];
}

// May be called for a slot without a session or with a closed one; it then does nothing.
void EndTradeSession(int slot) {
    if (slot < 0 || slot >= kMaxClientSlots || !g_sessions[size_t(slot)]) return;
    EndSession(slot, *g_sessions[size_t(slot)]);
}

TradeSession* FindTradeSession(int slot) {
    TradeSession* s = SessionOf(slot);
    const UniverseCharacter* c = CharacterOfSlot(slot);
    const ClientSlot* cs = InGame(slot);
    // A session is stale when the slot plays another character or the character is no longer at
    // the session's base. Closing it here reverses or settles its trades.
    if (s && (!c || !cs || cs->characterIndex != s->characterIndex || c->location != s->baseUniqueId)) {
        EndTradeSession(slot);
        s = nullptr;
    }
    // A player who came to be at a base another way (a start, a respawn or a loaded game
    // docked there) trades from the ship as it stands.
    if (!s && c && c->location != 0 && ShipOfSlot(slot)) {
        BeginTradeSession(slot);
        // Looked up again because BeginTradeSession may have refused; the answer can still be
        // null.
        s = SessionOf(slot);
    }
    return s;
}

// Drops the sessions without reversing or settling anything, unlike EndTradeSession, so money and
// stocks stay as they are.
void ResetTradeSessions() {
    for (auto& s : g_sessions) s.reset();
}

bool ChargeAtBase(int slot, int64_t amount) {
    TradeSession* s = FindTradeSession(slot);
    UniverseCharacter* c = CharacterOfSlot(slot);
    // A negative amount is refused, as charging it would pay the player.
    if (!s || !c || amount < 0 || !CanPay(*c, amount)) return false;
    // Goes through the session's totals, so charges for other services at the base count in
    // moneyOut too.
    MoveMoney(*s, *c, -amount);
    return true;
}

bool PayAtBase(int slot, int64_t amount) {
    TradeSession* s = FindTradeSession(slot);
    UniverseCharacter* c = CharacterOfSlot(slot);
    // No upper check is needed, since MoveMoney holds the purse at the int32 limit.
    if (!s || !c || amount < 0) return false;
    MoveMoney(*s, *c, amount);
    return true;
}

void RecordQuotedEquipment(int slot, int32_t baseId, int type, int32_t price, float factor) {
    TradeSession* s = FindTradeSession(slot);
    // A quote for another base is dropped: the line would otherwise price this base's trades by
    // it.
    if (!s || s->baseId != baseId || type < 0 || type >= kLedgerGadgetTypes) return;
    LedgerLine& l = s->gadgets[type];
    // From here on the line trades at the quoted figures; a later quote replaces them.
    l.quoted = true;
    l.quotedPrice = price;
    l.quotedFactor = factor;
}

// The armour counterpart; price and factor are stored apart because sales use the price alone.
void RecordQuotedArmour(int slot, int32_t baseId, int kind, int32_t price, float factor) {
    TradeSession* s = FindTradeSession(slot);
    if (!s || s->baseId != baseId || kind < 0 || kind >= kLedgerArmourKinds) return;
    LedgerLine& l = s->armour[kind];
    l.quoted = true;
    l.quotedPrice = price;
    l.quotedFactor = factor;
}

void RecordQuotedHull(int slot, int32_t baseId, int kind, int32_t priceTimesFactor) {
    TradeSession* s = FindTradeSession(slot);
    if (!s || s->baseId != baseId || kind < 0 || kind >= kLedgerHullKinds) return;
    s->hullQuoted = true;
    // Stored with the factor already in it, which is why HullRepairCost does not multiply again.
    s->hullPrices[kind] = priceTimesFactor;
}

int64_t SessionEquipmentCost(const TradeSession& s, int type) {
    if (type < 0 || type >= kLedgerGadgetTypes) return 0;
    const LedgerLine& l = s.gadgets[type];
    // The price of one unit to buy, and the base of repair charges: quoted at 200 with factor 1.5
    // it is 300. Without a quote the base's present figures are used at each call.
    return l.quoted ? Times(l.quotedPrice, l.quotedFactor) : Times(BaseEquipmentPrice(type, s.baseId), BaseEquipmentFactor(type, s.baseId));
}

int64_t SessionArmourCost(const TradeSession& s, int kind) {
    if (kind < 0 || kind >= kLedgerArmourKinds) return 0;
    const LedgerLine& l = s.armour[kind];
    // The same rule for armour; OnInstallArmour and the repairs are charged by it.
    return l.quoted ? Times(l.quotedPrice, l.quotedFactor) : Times(BaseArmorPrice(kind, s.baseId), BaseArmorFactor(kind, s.baseId));
}

// Counts in ledger units, so cargo is counted in packs. The whole ship is counted even for one
// type.
int32_t ShipGadgetUnits(const GalObj& ship, int type) {
    if (type < 0 || type >= kLedgerGadgetTypes) return 0;
    int32_t g[kLedgerGadgetTypes], a[kLedgerArmourKinds];
    CountUnits(ship, g, a);
    return g[type];
}

int32_t ShipArmourUnits(const GalObj& ship, int kind) {
    // Kind 0 answers 0, as empty slots are not pieces.
    if (kind <= 0 || kind >= kLedgerArmourKinds) return 0;
    int32_t g[kLedgerGadgetTypes], a[kLedgerArmourKinds];
    CountUnits(ship, g, a);
    return a[kind];
}

void RecalcBayHealth(GalObj& ship) {
    if (ship.kind != 0 && ship.kind != 1 && ship.kind != 47 && ship.kind != 56) return;
    if (!ship.baysHandle) return;
    const ShipLists lists = ReadLists(ship);
    // The broken systems: points of system types whose condition is 0, looked for only while
    // the working mask has clear bits, and never more of them than it has.
    std::vector<int32_t> broken;
    // A ship without a model state counts as having nothing broken, which skips the search below.
    uint32_t mask = 0xFFFFFFFFu;
    {
        Held<ModelState> parts(ship.modelStateHandle);
        if (parts.get()) mask = parts.get()->presentMask;
    }
    // Each clear bit is one system that does not work: a mask of 0xFFFFFFFC gives 2.
    const int clear = 32 - __builtin_popcount(mask);
    if (clear > 0)
        ForEachModelPoint(ship.modelId, [&](const SystemPoint& p) {
            if (p.type >= kPointFirstSystem && SystemCondition(ship, p.key) == 0) broken.push_back(p.key);
            return int(broken.size()) < clear;
        });
    Held<BayRecord> bays(ship.baysHandle, int32_t(sizeof(BayRecord)) * std::max<int>(int(lists.bays.size()), 1));
    if (!bays.get()) return;
    // A bay with gadgets gets their average condition. An empty one goes to 100, unless its index
    // is among the broken keys; then its value stays.
    for (size_t b = 0; b < lists.bays.size(); ++b) {
        int64_t sum = 0, n = 0;
        for (const GadgetEntry& e : lists.entries)
            if (e.bay == b) {
                sum += e.condition;
                ++n;
            }
        // Entries count equally whatever their amount: conditions 100 and 50 give 75, truncated.
        if (n > 0) bays.get()[b].enabled = uint8_t(sum / n);
        else if (std::find(broken.begin(), broken.end(), int32_t(b)) == broken.end()) bays.get()[b].enabled = 100;
    }
}

// Has to run before clients send trade messages. Fuel and energy purchases share OnAddTank and the
// three bare stock changes share OnStockNotApplied; both use the message number they are passed.
void InstallTradeSessionHandlers() {
    SetClientMessageHandler(kMsgRepairGadget, OnRepairGadget);
    SetClientMessageHandler(kMsgGadgetStock, OnGadgetStock);
    SetClientMessageHandler(kMsgAddGadget, OnAddGadget);
    SetClientMessageHandler(kMsgRemoveGadget, OnRemoveGadget);
    SetClientMessageHandler(kMsgRepairArmour, OnRepairArmour);
    SetClientMessageHandler(kMsgRepairHull, OnRepairHull);
    SetClientMessageHandler(kMsgInstallArmour, OnInstallArmour);
    SetClientMessageHandler(kMsgArmourStock, OnArmourStock);
    SetClientMessageHandler(kMsgArmourCondition, OnArmourCondition);
    SetClientMessageHandler(kMsgBayHealth, OnBayHealth);
    SetClientMessageHandler(kMsgFuelStock, OnStockNotApplied);
    SetClientMessageHandler(kMsgAddFuel, OnAddTank);
    SetClientMessageHandler(kMsgEnergyStock, OnStockNotApplied);
    SetClientMessageHandler(kMsgAddEnergy, OnAddTank);
    SetClientMessageHandler(kMsgHullStock, OnStockNotApplied);
    SetClientMessageHandler(kMsgLoadout, OnLoadout);
}
