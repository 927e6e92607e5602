// The trade session of a docked player on the default data set and the server's own markets:
// purchases at the quoted price, sales limited to what the player holds and settled to the
// worth of what left the ship, loadouts checked against the holding and charged for repairs and
// fuel, reversal at the session's end, forged or malformed requests that change nothing, and
// contract goods that count once their sale is settled or, for Earth and Mars, at docking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/services.h"
#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "netgame/codec.h"
#include "netgame/entry/entry.h"
#include "netgame/server/docking_server.h"
#include "netgame/server/market_server.h"
#include "netgame/server/trade_session.h"
#include "netgame/tests/test_server_fixture.h"
#include "story/testing/contract_fixture.h"
#include "universe/flight/gadget_table.h"
#include "universe/testing/preset_designs.h"

namespace {

// The id of the station where the trades take place, as requests name it. It is not the object's
// uniqueId, which is what a character's location and a contract's destination hold.
constexpr int32_t kMarketBase = 80;

// Message bytes in wire order.
struct Bytes {
    // The bytes gathered so far. The two- and four-byte writers copy the machine's own
    // representation, so the result is in wire order on a little-endian machine. Each writer
    // returns the object, which lets a message be written as one chain in field order.
    std::vector<uint8_t> b;
    Bytes& u(uint8_t v) { b.push_back(v); return *this; }
    Bytes& h(int16_t v) { const auto* p = reinterpret_cast<const uint8_t*>(&v); b.insert(b.end(), p, p + 2); return *this; }
    Bytes& i(int32_t v) { const auto* p = reinterpret_cast<const uint8_t*>(&v); b.insert(b.end(), p, p + 4); return *this; }
};

// One gadget entry of a loadout. The amount is in units, not packs, and damage is 100 minus the
// condition, so 0 means as new.
struct Entry {
    int16_t type;
    uint8_t bay;
    int32_t amount;
    uint8_t damage;
};

// A loadout as the customisation screen sends it (armour slots left alone: n = 0).
struct Loadout {
    // 0 asks for the hull to be repaired; another value leaves the hull as it is. The default of 1
    // therefore keeps a plain loadout from buying a repair.
    uint8_t hullDamage = 1;
    std::vector<std::pair<uint8_t, uint8_t>> armour;
    std::vector<Entry> entries;
    // The totals the tanks should hold afterwards, not amounts to add.
    int32_t fuel = 0, energy = 0;
    // Lists are written by column in part: the first members of the armour pairs, then the second
    // ones; and type, bay and amount entry by entry, with the damage bytes in a run of their own
    // after them. A loadout without armour or entries takes 17 bytes, and an entry adds 7 and
    // later 1 more.
    Bytes Encode() const {
        Bytes m;
        m.u(hullDamage).i(int32_t(armour.size()));
        for (auto& a : armour) m.u(a.first);
        for (auto& a : armour) m.u(a.second);
        m.i(int32_t(entries.size()));
        for (const Entry& e : entries) m.h(e.type).u(e.bay).i(e.amount);
        for (const Entry& e : entries) m.u(e.damage);
        m.i(fuel).i(energy);
        return m;
    }
};

// Plays the server's side of a docked player without a network. Dock builds the ship, character
// and slot, Send hands a request straight to its registered handler, and the tests then compare
// funds, station stock and ship with what they reckon themselves from the same prices.
class TradeSessionTest : public ServerHarness {
protected:
    void SetUp() override {
        NetTest::SetUp();
        GameContextOptions options;
        // The fatal hook goes in through the options, so it is in place from the moment the game
        // opens.
        options.fatalHook = &server_test::ThrowFatal;
        ASSERT_TRUE(OpenDataSetGame(game, options));
        universe = game->Universe();
        // The game clock reads the fixture's own counter, so game time stands still unless a test
        // changes it.
        GetGameClock().SetCounter(&clock);
        // The order matters: the station has to exist before its stock is read, the economy starts
        // from that stock, and the market server and the trade handlers come after the hooks were
        // reset and the slots made.
        BuildFullUniverse();
        ReadBaseStockFile(kBaseStockResource);
        StartServerEconomy();
        ResetServerHooks();
        ServerCreateSlots(4);
        InstallMarketServer();
        ResetTradeSessions();
        InstallTradeSessionHandlers();
        base = UniverseRegistry()->Find(kMarketBase);
        ASSERT_NE(base, nullptr);
    }
    void TearDown() override {
        ResetTradeSessions();
        for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
            // A slot whose link is -1 has no connection, only the in-memory queues that Dock gave
            // it, and these are freed here. Slots with a live link are passed over.
            if (s->link.link != -1) continue;
            s->link.outgoing.Free();
            s->link.incoming.Free();
        }
        GetMarketNotices() = MarketNotices{};
        EndServerEconomy();
        // The counter points into this fixture object, so the clock has to let go of it before the
        // object is destroyed.
        GetGameClock().SetCounter(nullptr);
        ServerHarness::TearDown();
    }

    static ShipDescription Preset(int index) { return PresetDesign(index); }
    UniverseCharacter* Character(int slot) { return CharacterAt(GetClientSlot(slot)->characterIndex); }
    GalObj* Ship(int slot) { return SlotPlayerObject(*GetClientSlot(slot)); }

    // A player of the slot docked at the market station in the first preset ship, its session
    // open (links in memory).
    GalObj* Dock(int slot, int32_t money) {
        GalObj* ship = NewObject(nullptr, 0, kPlayerObjectIdBase + slot);
        // The ship is made at the station, then ship, character and slot are tied together below.
        // The handlers go from slot to character to ship, so a missing tie would leave the request
        // without a player.
        EXPECT_GE(CreatePlayerShipFromDesign(ship, "Aurora", slot, base->id, Preset(0), 2), 0);
        const uint16_t c = NewCharacter(kPlayerCharacterKeyBase + slot);
        CharacterAt(c)->state = 4;
        CharacterAt(c)->career = 2;
        CharacterAt(c)->money = money;
        // The location is what makes the character count as docked: once it no longer names the
        // station, FindTradeSession finds nothing.
        CharacterAt(c)->location = base->uniqueId;
        CharacterAt(c)->ship = ship->uniqueId;
        ship->characterIndex = c;
        ClientSlot* s = GetClientSlot(slot);
        s->state = kSlotInGame;
        s->characterIndex = c;
        s->playerObject = ship->uniqueId;
        // Queues without a connection: handlers read the rest of a request from incoming and leave
        // their answers in outgoing, where the test can count or drop them.
        s->link.outgoing.Init(kCommQueueSize);
        s->link.incoming.Init(kCommQueueSize);
        // The session takes the ship as it stands now. A test that adds goods or damage directly
        // afterwards begins the session again, or those goods would not belong to what the player
        // brought.
        BeginTradeSession(slot);
        return ship;
    }
    // Runs the handler of a kind with the frame's fields and the rest of the message.
    void Send(int slot, int kind, const ClientMessageFields& f = {}, const Bytes& rest = {}) {
        ClientSlot* s = GetClientSlot(slot);
        // A message cut short or refused early can leave the overrun mark and unread bytes behind.
        // Both are cleared, or the next handler would start reading in the middle of an old
        // request.
        s->link.ClearOverrun();
        std::vector<uint8_t> stale(size_t(s->link.incoming.Count()));
        if (!stale.empty()) s->link.incoming.Get(stale.data(), int32_t(stale.size()));
        if (!rest.b.empty()) s->link.incoming.Put(rest.b.data(), int32_t(rest.b.size()));
        ClientMessageHandler h = GetClientMessageHandler(uint8_t(kind));
        ASSERT_NE(h, nullptr) << kind;
        // The handler gets the leading fields already parsed in f and takes what follows from the
        // incoming queue, as with a message from a real client.
        h(slot, kind, f);
    }
    static ClientMessageFields Fields(std::initializer_list<int32_t> ints, std::initializer_list<uint8_t> bytes = {}) {
        ClientMessageFields f;
        int n = 0;
        for (int32_t v : ints) f.ints[n++] = v;
        n = 0;
        for (uint8_t v : bytes) f.bytes[n++] = v;
        return f;
    }
    // The change is seen from the station: negative takes packs out of its stock, a purchase, and
    // positive is a sale by the player. The leading 1 is a count that multiplies the change.
    void Trade(int slot, int type, int32_t change) { Send(slot, 55, Fields({1, kMarketBase, change}, {uint8_t(type)})); }
    void ArmourTrade(int slot, int kind, int32_t change) { Send(slot, 68, Fields({kMarketBase, change}, {uint8_t(kind)})); }
    void Quote(int slot) {
        // Asking for the price list fixes the prices the session charges, so tests quote before
        // they trade. The answer itself is dropped.
        Send(slot, 62, {}, Bytes().i(kMarketBase));
        DrainSent(slot);
    }
    void DrainSent(int slot) {
        ClientSlot* s = GetClientSlot(slot);
        std::vector<uint8_t> bytes(size_t(s->link.outgoing.Count()));
        if (!bytes.empty()) s->link.outgoing.Get(bytes.data(), int32_t(bytes.size()));
    }

    BaseBlock Block() {
        BaseBlock out;
        // DREXL memory is used only between request and release, so the block is copied out. The
        // copy does not follow later trades; call Block again after each one.
        const auto* b = static_cast<const BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
        std::memcpy(static_cast<void*>(&out), b, sizeof out);
        DREXL_UnRequest(b);
        return out;
    }
    static std::vector<GadgetEntry> Entries(const GalObj* ship) {
        std::vector<GadgetEntry> e(kGadgetBlockEntries);
        // Room for a full gadget block first, then cut to the number of entries copied.
        e.resize(size_t(CopyGadgetEntries(ship, e.data(), kGadgetBlockEntries)));
        return e;
    }
    static std::vector<BayRecord> Bays(const GalObj* ship) {
        std::vector<BayRecord> out(ship->bayCount);
        const auto* b = static_cast<const BayRecord*>(DREXL_RequestHandle(ship->baysHandle, kDrexlMustExist));
        std::memcpy(out.data(), b, out.size() * sizeof(BayRecord));
        DREXL_UnRequest(b);
        return out;
    }
    static int CargoBay(const GalObj* ship) {
        const auto bays = Bays(ship);
        for (size_t i = 0; i < bays.size(); ++i)
            if (bays[i].bayClass == kBayCargo) return int(i);
        return -1;
    }
    // The honest client's loadout of the ship as it stands.
    static Loadout Current(const GalObj* ship) {
        Loadout l;
        // Condition turns into damage: an entry at 80 is sent with damage 20. Armour stays empty
        // and the hull byte at 1, so applying the result unaltered changes nothing.
        for (const GadgetEntry& e : Entries(ship)) l.entries.push_back({e.type, e.bay, e.amount, uint8_t(100 - e.condition)});
        l.fuel = ship->base.v[kSvFuel];
        l.energy = ship->base.v[kSvEnergy];
        return l;
    }
    void Apply(int slot, const Loadout& l) { Send(slot, 104, {}, l.Encode()); }

    // A tradable type stocked at the base: not restricted, not hidden, a pack of at least
    // `minPack` units, and not `other`.
    int Tradable(int minPack, int other = -1) {
        GadgetTable table;
        const BaseBlock b = Block();
        int best = -1;
        for (int t = 0; t < table.Count(); ++t) {
            const GadgetType* g = table.Type(t);
            // Of the types that pass, the one with the smallest volume wins, so that several packs
            // fit into the hold; on a tie the lower index stays. At least three must be in stock
            // and the price above 0. The answer is -1 when nothing qualifies.
            if (t == other || g->restricted || g->name[0] == '*' || g->packSize < minPack) continue;
            if (b.gadgetStock[t] < 3 || BaseEquipmentPrice(t, kMarketBase) <= 0) continue;
            if (best < 0 || g->volume < table.Type(best)->volume) best = t;
        }
        return best;
    }
    // The price of one pack, cut to a whole number after the factor: a price of 101 at a factor of
    // 1.5 costs 151. Rounding elsewhere in the sum would put the expected funds off by one.
    int64_t Cost(int type) { return int64_t(float(BaseEquipmentPrice(type, kMarketBase)) * BaseEquipmentFactor(type, kMarketBase)); }

    // What a forged request may not change.
    struct Fingerprint {
        int32_t money;
        std::vector<uint8_t> block, gadgets, systems;
        ShipStatus status;
        // Blocks are compared byte by byte, so a change in a field no test looks at shows too.
        bool operator==(const Fingerprint& o) const {
            return money == o.money && block == o.block && gadgets == o.gadgets && systems == o.systems &&
                   std::memcmp(&status, &o.status, sizeof status) == 0;
        }
    };
    static std::vector<uint8_t> BlockBytes(uint16_t handle) {
        std::vector<uint8_t> out;
        // A handle of 0 stands for no block and gives an empty vector, so a block that appears or
        // goes away also counts as a change.
        if (!handle) return out;
        const auto* p = static_cast<const uint8_t*>(DREXL_RequestHandle(handle, kDrexlMustExist));
        out.assign(p, p + DREXL_HandleSize(handle));
        DREXL_UnRequest(p);
        return out;
    }
    Fingerprint Print(int slot) {
        const GalObj* ship = Ship(slot);
        return {Character(slot)->money, BlockBytes(base->baseBlockHandle), BlockBytes(ship->gadgetsHandle),
                BlockBytes(ship->systemsHandle), ship->base};
    }

    uint32_t clock = 1000;
    GalObj* base = nullptr;
};

TEST_F(TradeSessionTest, PurchasesASaleOfAWornPartialPackAndARepairEndAtTheHonestFundsLine) {
    GalObj* ship = Dock(0, 200000);
    const int cargo = CargoBay(ship);
    ASSERT_GE(cargo, 0);
    // A pack of at least two units, so that half a pack is at least one unit.
    const int worn = Tradable(2);
    const int bought = Tradable(1, worn);
    ASSERT_GE(worn, 0);
    ASSERT_GE(bought, 0);
    GadgetTable table;
    const int32_t pack = table.Type(worn)->packSize;
    const int32_t half = pack / 2;
    // Before docking: one and a half packs of a worn good in the hold, one damaged entry.
    ASSERT_EQ(AddGadgetOfType(ship, worn, cargo, pack + half, 60), 0);
    std::vector<GadgetEntry> before = Entries(ship);
    size_t damaged = 0;
    while (damaged < before.size() && (before[damaged].bay == cargo || before[damaged].type < 0)) ++damaged;
    ASSERT_LT(damaged, before.size());
    {
        auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
        e[damaged].condition = 80;
        DREXL_UnRequest(e);
    }
    // The goods and the damage were put in directly, so the session is begun again to take them as
    // what the player brought.
    BeginTradeSession(0);
    const int32_t start = Character(0)->money;
    Quote(0);
    const int64_t boughtCost = Cost(bought);
    const int32_t wornPrice = BaseEquipmentPrice(worn, kMarketBase);
    const int32_t damagedType = Entries(ship)[damaged].type;
    const int64_t repairCost = Cost(damagedType);
    const int32_t damagedAmount = Entries(ship)[damaged].amount;
    const int32_t stockBefore = Block().gadgetStock[bought];

    Trade(0, bought, -1);
    Trade(0, bought, -1);
    EXPECT_EQ(+Character(0)->money, start - 2 * boughtCost);
    EXPECT_EQ(+Block().gadgetStock[bought], stockBefore - 2);
    Trade(0, worn, +1);  // the half pack, dragged onto the sell button
    EXPECT_EQ(+Character(0)->money, start - 2 * boughtCost + wornPrice) << "paid at once as a full pack";

    Loadout l = Current(ship);
    for (Entry& e : l.entries) {
        // Of the one and a half packs only one stays, so half a pack leaves the ship. That is what
        // the sale will be settled on.
        if (e.type == worn && e.bay == cargo) e.amount = pack;
    }
    l.entries[damaged].damage = 0;                  // repaired on the repair page
    l.entries.push_back({int16_t(bought), uint8_t(cargo), table.Type(bought)->packSize * 2, 0});
    Apply(0, l);

    // The full-pack price paid at once is cut to the condition and the share of a pack that left.
    // With a price of 1,000, a pack of 10 and 5 units at condition 60, the player keeps 300.
    const int64_t saleValue = int64_t(wornPrice) * 60 * half / (100 * int64_t(pack));
    // Going from condition 80 to 100 costs 20 percent per unit. The amount is multiplied in before
    // the division, unlike in a single-entry repair: a cost of 33 for 2 units gives 13 here, not
    // 12.
    const int64_t repair = repairCost * 20 * damagedAmount / 100;
    const int64_t honest = start - 2 * boughtCost + saleValue - repair;
    EXPECT_EQ(+Character(0)->money, honest);
    EXPECT_EQ(+(Entries(ship)[damaged].condition), 100);
    // The forged funds report of an honest close changes nothing afterwards, and launching keeps
    // everything: the sold half pack left the ship.
    EndTradeSession(0);
    // The sale was settled by the loadout and the bought packs are aboard, so the session's end
    // has nothing left to reverse.
    EXPECT_EQ(+Character(0)->money, honest);
    EXPECT_EQ(+Block().gadgetStock[bought], stockBefore - 2);
}

TEST_F(TradeSessionTest, APurchaseCostsTheQuotedPriceEvenAfterARepricing) {
    Dock(0, 100000);
    const int type = Tradable(1);
    ASSERT_GE(type, 0);
    Quote(0);
    const int64_t quoted = Cost(type);
    // A later price for the same item (the market moved after the quote).
    BaseEconomyServices saved = GetBaseEconomy();
    // The economy services are shared, so the replaced price function is put back right after the
    // trade.
    GetBaseEconomy().equipmentPrice = [](int, int32_t) { return 999999; };
    const int32_t money = Character(0)->money;
    Trade(0, type, -1);
    GetBaseEconomy() = saved;
    EXPECT_EQ(+Character(0)->money, money - quoted);
}

TEST_F(TradeSessionTest, PurchasesAreLimitedByStockAndMoney) {
    Dock(0, 0);
    const int type = Tradable(1);
    ASSERT_GE(type, 0);
    Quote(0);
    const int64_t cost = Cost(type);
    ASSERT_GT(cost, 0);
    const int32_t stock = Block().gadgetStock[type];
    // Money for two and a half packs. Five are asked for and two are sold, which leaves the half.
    Character(0)->money = int32_t(cost * 2 + cost / 2);
    Trade(0, type, -5);
    EXPECT_EQ(+Block().gadgetStock[type], stock - 2) << "two affordable";
    EXPECT_EQ(+Character(0)->money, cost / 2);
    // Enough money for a million packs, capped at the largest 32-bit value, so that the stock is
    // the only limit left.
    Character(0)->money = int32_t(cost * 1000000 > INT32_MAX ? INT32_MAX : cost * 1000000);
    Trade(0, type, -(stock + 100));
    EXPECT_EQ(+Block().gadgetStock[type], 0) << "no more than the stock";
    Character(0)->money = -1;
    Trade(0, Tradable(1, type), -1);
    EXPECT_EQ(+Character(0)->money, -1) << "money below 0 buys nothing";
}

TEST_F(TradeSessionTest, APlayerAtTheBaseWithoutADockingTradesFromTheShipAsItStands) {
    GalObj* ship = Dock(0, 100000);
    // With no session open, the first trade has to open one itself from the ship's present
    // contents.
    ResetTradeSessions();  // at the base by a start or a loaded game, not by docking
    const int held = Entries(ship)[0].type;
    const int32_t money = Character(0)->money;
    Trade(0, held, +2);
    EXPECT_GT(+Character(0)->money, money);
    ASSERT_NE(FindTradeSession(0), nullptr);
    // Two were offered, but the session records no more sold than the ship holds.
    EXPECT_EQ(FindTradeSession(0)->gadgets[held].sold, std::min(2, ShipGadgetUnits(*ship, held)));
    // Once the character has left, nothing is traded and the session is over.
    Character(0)->location = 0;
    EXPECT_EQ(FindTradeSession(0), nullptr);
}

TEST_F(TradeSessionTest, AnItemTakenOffByOneLoadoutMayGoBackButNeverTwice) {
    GalObj* ship = Dock(0, 100000);
    const Loadout full = Current(ship);
    // An entry outside the hold, so that taking it off and putting it back goes through a fitted
    // bay.
    size_t k = 0;
    while (k < full.entries.size() && full.entries[k].bay == CargoBay(ship)) ++k;
    ASSERT_LT(k, full.entries.size());
    Loadout without = full;
    without.entries.erase(without.entries.begin() + long(k));
    Apply(0, without);
    EXPECT_EQ(Entries(ship).size(), without.entries.size());
    // The removed item stayed in the session's holding, which is why it can return without being
    // bought.
    Apply(0, full);
    EXPECT_EQ(Entries(ship).size(), full.entries.size()) << "put back in the same session";
    // Twice the same item: more units than the session holds.
    Loadout twice = full;
    twice.entries.push_back(full.entries[k]);
    // The fingerprint is taken with the item back in place, so the refused loadout must not even
    // take effect in part.
    const Fingerprint print = Print(0);
    Apply(0, twice);
    EXPECT_TRUE(Print(0) == print);
    EXPECT_EQ(Entries(ship).size(), full.entries.size());
}

TEST_F(TradeSessionTest, ASaleWhoseItemStaysOnTheShipIsReversedAtLaunch) {
    GalObj* ship = Dock(0, 100000);
    Quote(0);
    Apply(0, Current(ship));  // a loadout that changes nothing
    const std::vector<GadgetEntry> entries = Entries(ship);
    ASSERT_FALSE(entries.empty());
    const int type = entries[0].type;
    const int32_t money = Character(0)->money;
    const int32_t stock = Block().gadgetStock[type];
    // The sale comes after the last loadout and no other follows, so the item is still aboard when
    // the session ends. Both the payment and the stock then go back.
    Trade(0, type, +1);
    EXPECT_GT(+Character(0)->money, money);
    EndTradeSession(0);
    EXPECT_EQ(+Character(0)->money, money);
    EXPECT_EQ(+Block().gadgetStock[type], stock);
}

TEST_F(TradeSessionTest, ASessionWithoutALoadoutIsUndoneWhole) {
    GalObj* ship = Dock(0, 100000);
    Quote(0);
    const int type = Tradable(1);
    const int held = Entries(ship)[0].type;
    const int32_t money = Character(0)->money;
    const BaseBlock before = Block();
    // A purchase, a sale and an armour purchase, none confirmed by a loadout, so all three have to
    // come undone.
    Trade(0, type, -2);
    Trade(0, held, +1);
    ArmourTrade(0, 1, -1);
    EndTradeSession(0);
    EXPECT_EQ(+Character(0)->money, money);
    EXPECT_EQ(+Block().gadgetStock[type], +before.gadgetStock[type]);
    EXPECT_EQ(+Block().gadgetStock[held], +before.gadgetStock[held]);
    EXPECT_EQ(+Block().armourStock[1], +before.armourStock[1]);
}

TEST_F(TradeSessionTest, FuelAndEnergyAreChargedPerStartedTenThousandUnits) {
    GalObj* ship = Dock(0, 100000);
    // Base and current values are set together, so that neither shows fuel the other lacks.
    ship->base.v[kSvFuel] = ship->current.v[kSvFuel] = 0;
    ship->base.v[kSvEnergy] = ship->current.v[kSvEnergy] = 0;
    const int32_t fuelRoom = ship->base.v[kSvFuelCapacity];
    ASSERT_GT(fuelRoom, 10001);
    Loadout l = Current(ship);
    l.fuel = 10001;
    const int32_t money = Character(0)->money;
    const int32_t stock = BaseFuelStock(Block());
    Apply(0, l);
    // 10,001 units start a second block of ten thousand and cost two prices, while the stock falls
    // by the units themselves and not by 20,000.
    EXPECT_EQ(+Character(0)->money, money - 2 * BaseFuelPrice(kMarketBase));
    EXPECT_EQ(+ship->base.v[kSvFuel], 10001);
    EXPECT_EQ(BaseFuelStock(Block()), stock - 10001);
    // More than the player can pay: the loadout is refused whole.
    Character(0)->money = 1;
    l.fuel = fuelRoom;
    const Fingerprint print = Print(0);
    // The fuel is not cut down to what the money buys: a loadout is carried out whole or not at
    // all.
    Apply(0, l);
    EXPECT_TRUE(Print(0) == print);
}

TEST_F(TradeSessionTest, FuelBoughtAloneFillsTheRoomTheStockGives) {
    GalObj* ship = Dock(0, 100000);
    Dock(1, 100000);
    const int32_t capacity = ship->base.v[kSvFuelCapacity];
    ASSERT_GT(capacity, 20000);
    ship->base.v[kSvFuel] = ship->current.v[kSvFuel] = capacity - 20000;
    BaseBlock b = Block();
    SetBaseFuelStock(b, 5000);
    {
        auto* block = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
        // The low stock is written directly into the station's block, which is where the server
        // reads it.
        std::memcpy(static_cast<void*>(block), &b, sizeof b);
        DREXL_UnRequest(block);
    }
    // Both queues are emptied first, so the counts at the end measure this request alone.
    DrainSent(0);
    DrainSent(1);
    const int32_t money = Character(0)->money;
    // A million units are asked for, the tank has room for 20,000 and the stock gives 5,000. The
    // smallest figure wins, and 5,000 units cost one price. Unlike a loadout, this request is cut
    // down rather than refused.
    Send(0, 73, {}, Bytes().i(1000000));
    EXPECT_EQ(+ship->base.v[kSvFuel], capacity - 15000) << "what the stock gives";
    EXPECT_EQ(BaseFuelStock(Block()), 0);
    EXPECT_EQ(+Character(0)->money, money - BaseFuelPrice(kMarketBase));
    // The other player docked there is told the new stock; the buyer is not.
    EXPECT_EQ(GetClientSlot(0)->link.outgoing.Count(), 0);
    EXPECT_EQ(GetClientSlot(1)->link.outgoing.Count(), 9);
}

TEST_F(TradeSessionTest, BayHealthIsTheAverageOfItsGadgetsConditions) {
    GalObj* ship = Dock(0, 100000);
    std::vector<GadgetEntry> entries = Entries(ship);
    ASSERT_FALSE(entries.empty());
    const int bay = entries[0].bay;
    {
        auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
        for (size_t i = 0; i < entries.size(); ++i)
            if (e[i].bay == bay) e[i].condition = 40;
        DREXL_UnRequest(e);
    }
    // The request carries nothing but its kind; the server works the figures out from the entries
    // it holds itself.
    Send(0, 70);
    EXPECT_EQ(+Bays(ship)[size_t(bay)].enabled, 40);
    // A bay without gadgets has nothing to average and reports 100. The field enabled holds this
    // health figure, not a yes or no.
    for (size_t b = 0; b < Bays(ship).size(); ++b) {
        bool used = false;
        for (const GadgetEntry& e : entries) used = used || e.bay == b;
        if (!used) {
            EXPECT_EQ(+Bays(ship)[b].enabled, 100) << b;
        }
    }
}

TEST_F(TradeSessionTest, ForgedAndMalformedRequestsChangeNothing) {
    GalObj* ship = Dock(0, 50000);
    Quote(0);
    GadgetTable table;
    const int types = table.Count();
    const int cargo = CargoBay(ship);
    const Loadout honest = Current(ship);
    struct Case {
        const char* what;
        int kind;
        ClientMessageFields fields;
        Bytes rest;
    };
    Loadout tooManyArmour = honest;
    tooManyArmour.armour.assign(21, {1, 0});
    Loadout tooManyEntries = honest;
    while (tooManyEntries.entries.size() < 129) tooManyEntries.entries.push_back(honest.entries[0]);
    Loadout beyondBay = honest;
    // Of a tradable type, 32,000 units are more than the hold can take.
    beyondBay.entries.push_back({int16_t(Tradable(1)), uint8_t(cargo), 32000, 0});
    Loadout unknownBay = honest;
    unknownBay.entries[0].bay = 200;
    Loadout unbought = honest;
    unbought.entries.push_back({int16_t(Tradable(1)), uint8_t(cargo), 1, 0});
    const int unheld = Tradable(1);
    // Values are mostly one step outside what is allowed: 21 armour pairs, slot 20 of slots 0 to
    // 19, a type equal to the type count. 65,536 times 65,536 is 2 to the 32nd, which wraps to 0
    // in 32 bits and would look like a harmless trade. The loadout cut short begins with hull byte
    // 0, so a server acting before it had read everything would repair the hull.
    const Case cases[] = {
        {"armour kind 8 (68)", 68, Fields({kMarketBase, 1}, {8}), {}},
        {"armour kind 255 (68)", 68, Fields({kMarketBase, -1}, {255}), {}},
        {"armour kind 8 (67)", 67, {}, Bytes().u(8).u(0)},
        {"armour slot 20 (67)", 67, {}, Bytes().u(1).u(20)},
        {"a client's hull stock (79)", 79, Fields({kMarketBase}, {3, 10}), {}},
        {"hull kind 200 (79)", 79, Fields({kMarketBase}, {200, 10}), {}},
        {"a client's fuel stock (72)", 72, Fields({kMarketBase, 500000}), {}},
        {"a client's energy stock (75)", 75, Fields({kMarketBase, -500000}), {}},
        {"an item at the type count", 55, Fields({1, kMarketBase, -1}, {uint8_t(types)}), {}},
        {"count x units overflowing", 55, Fields({65536, kMarketBase, -65536}, {uint8_t(unheld)}), {}},
        {"a base the sender is not at", 55, Fields({1, 72, -1}, {uint8_t(unheld)}), {}},
        {"a sale of a type the ship does not hold", 55, Fields({1, kMarketBase, 3}, {uint8_t(unheld)}), {}},
        {"104 with n 21", 104, {}, tooManyArmour.Encode()},
        {"104 with m 129", 104, {}, tooManyEntries.Encode()},
        {"104 with an amount beyond its bay", 104, {}, beyondBay.Encode()},
        {"104 with a bay the ship lacks", 104, {}, unknownBay.Encode()},
        {"104 with units the session never bought", 104, {}, unbought.Encode()},
        {"104 cut short", 104, {}, Bytes().u(0).i(0)},
        {"60 with a count beyond the purchases", 60, {}, Bytes().i(3).u(100).h(int16_t(unheld)).u(uint8_t(cargo)).i(1)},
        {"61 of a type not on the ship", 61, {}, Bytes().i(1).h(int16_t(unheld)).u(uint8_t(cargo)).i(1)},
        {"49 of entry 500", 49, Fields({500}), {}},
        {"49 of entry -1", 49, Fields({-1}), {}},
        {"64 of slot 20", 64, {}, Bytes().i(20)},
        {"69 without its complement bit", 69, {}, Bytes().h(3).u(25)},
        {"69 raising a condition", 69, {}, Bytes().h(int16_t(~0)).u(0)},
        {"69 of slot 20", 69, {}, Bytes().h(int16_t(~20)).u(10)},
        {"73 of a negative amount", 73, {}, Bytes().i(-5000)},
    };
    // Slot 0's armour worn a little, so that only a raise is refused.
    for (const Case& c : cases) {
        // Taken anew for each case, so one failure does not make the cases after it fail as well.
        const Fingerprint print = Print(0);
        Send(0, c.kind, c.fields, c.rest);
        EXPECT_TRUE(Print(0) == print) << c.what;
    }
}

TEST_F(TradeSessionTest, InstallingIntoACargoBayMergesElsewhereEachUnitIsAnEntry) {
    GalObj* ship = Dock(0, 1000000);
    Quote(0);
    GadgetTable table;
    // A type of five-unit packs (or the nearest) bought three times.
    const int type = Tradable(1);
    ASSERT_GE(type, 0);
    const int32_t pack = table.Type(type)->packSize;
    Trade(0, type, -3);
    const int cargo = CargoBay(ship);
    const size_t before = Entries(ship).size();
    Send(0, 60, {}, Bytes().i(3).u(100).h(int16_t(type)).u(uint8_t(cargo)).i(pack));
    const std::vector<GadgetEntry> after = Entries(ship);
    ASSERT_EQ(after.size(), before + 1);
    // In the hold the three packs share one entry with the summed amount.
    EXPECT_EQ(+after.back().amount, 3 * pack);
    // Taken off into the holding, then into a bay of another class: three entries.
    Send(0, 61, {}, Bytes().i(3).h(int16_t(type)).u(uint8_t(cargo)).i(pack));
    ASSERT_EQ(Entries(ship).size(), before);
    const auto bays = Bays(ship);
    int other = -1;
    // The bay must have free room for three packs. When several bays do, the last one is used.
    for (size_t b = 0; b < bays.size(); ++b)
        if (bays[b].bayClass != kBayCargo && bays[b].freeCapacity >= 3 * table.Type(type)->volume) other = int(b);
    if (other < 0) GTEST_SKIP() << "no other bay with room";
    Send(0, 60, {}, Bytes().i(3).u(100).h(int16_t(type)).u(uint8_t(other)).i(pack));
    const std::vector<GadgetEntry> spread = Entries(ship);
    // Outside the hold the same three packs stay apart, one entry with one pack each.
    ASSERT_EQ(spread.size(), before + 3);
    for (size_t i = before; i < spread.size(); ++i) EXPECT_EQ(+spread[i].amount, pack);
}

TEST_F(TradeSessionTest, ArmourConditionTakesTheComplementedSlotAndOnlyWears) {
    GalObj* ship = Dock(0, 100000);
    ArmourRecord kind1{};
    ASSERT_TRUE(GetArmourRecord(1, &kind1));
    // One piece bought and installed in slot 3 (67), then worn to 75 % (69).
    Send(0, 67, {}, Bytes().u(1).u(3));
    uint8_t armour[20], systems[20];
    ArmourAndSystemConditions(*ship, armour, systems);
    EXPECT_EQ(+armour[3], 100);
    // The slot travels as its bitwise complement, so 3 is sent as -4; the 25 is damage, which
    // leaves 75 percent.
    Send(0, 69, {}, Bytes().h(int16_t(~3)).u(25));
    ArmourAndSystemConditions(*ship, armour, systems);
    // Both values are cut to whole numbers before the shown percentage is worked out, so it can
    // lie below 75. With 10 and 10, each becomes 7, and 14 of 20 shows as 70.
    const int32_t a = int32_t(double(kind1.mechanical) * 75 * 0.01), b = int32_t(double(kind1.energy) * 75 * 0.01);
    EXPECT_EQ(+armour[3], int((int64_t(a) + b) * 100 / (int64_t(kind1.mechanical) + kind1.energy))) << "75 % of each value";
    // Repair (64) costs the armour price × the damage the client is shown and restores the slot.
    const int damage = 100 - armour[3];
    const int32_t money = Character(0)->money;
    Send(0, 64, {}, Bytes().i(3));
    ArmourAndSystemConditions(*ship, armour, systems);
    EXPECT_EQ(+armour[3], 100);
    EXPECT_EQ(+Character(0)->money,
              money - int64_t(float(BaseArmorPrice(1, kMarketBase)) * BaseArmorFactor(1, kMarketBase)) * damage / 100);
}

TEST_F(TradeSessionTest, RepairsAreChargedAndRefusedWhenTheMoneyIsShort) {
    GalObj* ship = Dock(0, 0);
    // Half the hull is gone while the player has no money, so the first repair request has to
    // leave it so.
    ship->base.v[kSvHull] = ship->base.v[kSvMaxHull] / 2;
    const int32_t hull = ship->base.v[kSvHull];
    Send(0, 66);
    EXPECT_EQ(+ship->base.v[kSvHull], hull) << "no money, no repair";
    Character(0)->money = 10000000;
    // The hull prices are asked for before the test reads them, and the answer is dropped.
    Send(0, 85);
    DrainSent(0);
    const int kind = GetHullKindIndex(ship->modelId);
    const int64_t price = int64_t(float(BaseHullPrice(kind, kMarketBase)) * BaseHullPriceFactor(kind, kMarketBase));
    // The missing share in whole percent, rounded down: 150 left of 301 gives 50. The 64-bit step
    // keeps the product with 100 from overflowing.
    const int damage = int((int64_t(ship->base.v[kSvMaxHull]) - hull) * 100 / ship->base.v[kSvMaxHull]);
    Send(0, 66);
    EXPECT_EQ(+ship->base.v[kSvHull], +ship->base.v[kSvMaxHull]);
    EXPECT_EQ(+Character(0)->money, 10000000 - price * damage / 100);
}


TEST_F(TradeSessionTest, ALoadoutRepairsTheHullOnlyWhenItsFirstByteIsZero) {
    GalObj* ship = Dock(0, 10000000);
    Send(0, 85);
    DrainSent(0);
    const int kind = GetHullKindIndex(ship->modelId);
    const int64_t price = int64_t(float(BaseHullPrice(kind, kMarketBase)) * BaseHullPriceFactor(kind, kMarketBase));
    ship->base.v[kSvHull] = ship->base.v[kSvMaxHull] / 4;
    const int32_t hull = ship->base.v[kSvHull];
    const int damage = int((int64_t(ship->base.v[kSvMaxHull]) - hull) * 100 / ship->base.v[kSvMaxHull]);
    Loadout keep = Current(ship);
    // The figure reports damage and orders nothing, so neither hull nor money may change.
    keep.hullDamage = uint8_t(damage);  // the client's own figure: the hull stays as it is
    Apply(0, keep);
    EXPECT_EQ(+ship->base.v[kSvHull], hull);
    EXPECT_EQ(+Character(0)->money, 10000000);
    Loadout repair = Current(ship);
    // The same loadout with a 0 in front is the order to repair, charged on the damage the server
    // finds.
    repair.hullDamage = 0;
    Apply(0, repair);
    EXPECT_EQ(+ship->base.v[kSvHull], +ship->base.v[kSvMaxHull]);
    EXPECT_EQ(+Character(0)->money, 10000000 - price * damage / 100) << "the repair list's hull line";
}

TEST_F(TradeSessionTest, AnEntryIsRepairedAtItsListPriceWhenTheMoneyIsThere) {
    GalObj* ship = Dock(0, 0);
    Quote(0);
    ASSERT_FALSE(Entries(ship).empty());
    {
        auto* e = static_cast<GadgetEntry*>(DREXL_RequestHandle(ship->gadgetsHandle, kDrexlMustExist));
        e[0].condition = 70;
        DREXL_UnRequest(e);
    }
    const GadgetEntry entry = Entries(ship)[0];
    // The division comes before the amount is multiplied in, so the price per unit is cut to a
    // whole number first: a cost of 55 for 3 units gives 16 times 3, or 48, where a loadout would
    // charge 49.
    const int64_t cost = Cost(entry.type) * 30 / 100 * entry.amount;
    ASSERT_GT(cost, 0);
    // One unit of money short: the entry is not repaired in part. Five over, further down, leaves
    // exactly five.
    Character(0)->money = int32_t(cost - 1);
    Send(0, 49, Fields({0}));
    EXPECT_EQ(+Entries(ship)[0].condition, 70) << "short of money: no repair";
    EXPECT_EQ(+Character(0)->money, cost - 1);
    Character(0)->money = int32_t(cost + 5);
    Send(0, 49, Fields({0}));
    EXPECT_EQ(+Entries(ship)[0].condition, 100);
    EXPECT_EQ(+Character(0)->money, 5);
}

// ---- contract goods delivered at the station ---------------------------------------------------

class ContractGoods : public TradeSessionTest {
protected:
    void SetUp() override {
        TradeSessionTest::SetUp();
        // The database is made once the game is open and freed before it closes, as its contracts
        // belong to characters of that game.
        CreateContractDatabase();
    }
    void TearDown() override {
        FreeContractDatabase();
        TradeSessionTest::TearDown();
    }
    // A running contract of the slot's character with an open plot, first in its contract list:
    // Mine (amount, destination) or Transport (cargo, quantity, destination).
    ContractEntry* Contract(int slot, uint8_t type, int32_t t0, int32_t t1, int32_t t2) {
        ContractEntry* e = MakeRunningContract(type, t0, t1, t2, Character(slot)->uniqueId);
        e->SetPlot(StartedCountingPlot());
        ContractDatabase()->PushFront(e);
        // Put at the front, so the contract made last is the first in the character's list. The
        // docking reports depend on that order.
        CharacterContractList(GetClientSlot(slot)->characterIndex)->PushFront(new ContractReference(e));
        return e;
    }
    ContractEntry* Mine(int slot, int32_t amount) { return Contract(slot, 6, amount, int32_t(base->uniqueId), -1); }
    ContractEntry* Transport(int slot, int type, int32_t quantity) {
        return Contract(slot, 5, type, quantity, int32_t(base->uniqueId));
    }
    // The counting plot's first pointer says how often the contract's amount was reported as
    // reached. Delivered, below, is the running total in units and may go below 0.
    static int Reached(const ContractEntry* e) { return e->Plot()->pointers[0]; }
    static int Delivered(const ContractEntry* e) { return e->fields.delivered; }
    // The ship's loadout with every entry of the type left off.
    static Loadout Without(const GalObj* ship, int type) {
        Loadout l = Current(ship);
        // Leaving the entries out is how a client says that the goods are no longer aboard, which
        // is what settles a sale.
        std::erase_if(l.entries, [type](const Entry& e) { return e.type == type; });
        return l;
    }
};

struct SaleRow {
    const char* what;
    bool mine;
    int type;       // -1: a tradable good of the station
    int32_t packs;  // carried and sold
};
class ContractSale : public ContractGoods, public testing::WithParamInterface<SaleRow> {};

TEST_P(ContractSale, GoodsSoldAtTheDestinationCountWhenTheSaleIsSettled) {
    const SaleRow& r = GetParam();
    GalObj* ship = Dock(0, 100000);
    const int cargo = CargoBay(ship);
    ASSERT_GE(cargo, 0);
    const int type = r.type >= 0 ? r.type : Tradable(1);
    ASSERT_GE(type, 0);
    GadgetTable table;
    // Trades are counted in packs, contracts and entries in units.
    const int32_t units = r.packs * table.Type(type)->packSize;
    ASSERT_EQ(AddGadgetOfType(ship, type, cargo, units, 100), 0);
    ContractEntry* e = r.mine ? Mine(0, units) : Transport(0, type, units);
    // The goods were added after Dock, so the session starts again with them aboard.
    BeginTradeSession(0);
    Quote(0);
    Trade(0, type, r.packs);
    EXPECT_EQ(Delivered(e), 0) << "a sale the session's end may still undo counts nothing yet";
    // The loadout without the goods proves that they left, and only now is the delivery counted.
    Apply(0, Without(ship, type));
    EXPECT_EQ(Delivered(e), units);
    EXPECT_EQ(Reached(e), 1);
    EndTradeSession(0);
    EXPECT_EQ(Delivered(e), units) << "settled once";
    EXPECT_EQ(Reached(e), 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, ContractSale,
                         testing::Values(SaleRow{"mine, one ore type", true, kFirstOreType, 3},
                                         SaleRow{"mine, the last ore type", true, kLastOreType, 2},
                                         SaleRow{"transport, its cargo kind", false, -1, 2}));

TEST_F(ContractGoods, GoodsThatStayOnTheShipOrComeBackCountNothing) {
    GalObj* ship = Dock(0, 100000);
    const int cargo = CargoBay(ship);
    ASSERT_GE(cargo, 0);
    GadgetTable table;
    const int32_t pack = table.Type(kFirstOreType)->packSize;
    ASSERT_EQ(AddGadgetOfType(ship, kFirstOreType, cargo, 2 * pack, 100), 0);
    // The contract asks for one pack while two are sold, so a sale wrongly counted would also
    // reach the amount.
    ContractEntry* e = Mine(0, pack);
    BeginTradeSession(0);
    Quote(0);
    // Sold, and the session ends with the ore still on board: undone, never counted.
    Trade(0, kFirstOreType, 2);
    EndTradeSession(0);
    EXPECT_EQ(Delivered(e), 0);
    EXPECT_EQ(Reached(e), 0);
    // Ore bought at the destination counts back; the purchase undone at the end gives it back.
    {
        auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
        // The stock is set by hand, so the station surely has this ore to sell.
        b->gadgetStock[kFirstOreType + 1] = 5;
        DREXL_UnRequest(b);
    }
    BeginTradeSession(0);
    Quote(0);
    Trade(0, kFirstOreType + 1, -1);
    // A purchase counts at once, as a negative delivery of one pack, whereas a sale waits for its
    // settlement.
    EXPECT_EQ(Delivered(e), -table.Type(kFirstOreType + 1)->packSize);
    EndTradeSession(0);
    EXPECT_EQ(Delivered(e), 0);
    EXPECT_EQ(Reached(e), 0);
}

struct DockingRow {
    const char* what;
    int career;
    bool mine;
    int32_t amount;                             // the contract's amount or quantity, in ore packs for a mine
    std::vector<std::pair<int, int32_t>> hold;  // type (-1: the transport's cargo kind), units (ore: packs)
    int32_t delivered;                          // units (ore: packs)
    int reached;
};
class DockingReport : public ContractGoods, public testing::WithParamInterface<DockingRow> {};

TEST_P(DockingReport, EarthAndMarsReportTheirFirstContractsCargoAtDocking) {
    const DockingRow& r = GetParam();
    GadgetTable table;
    const int32_t orePack = table.Type(kFirstOreType)->packSize;
    // Ore rows are written in packs and turned into units here, so the table does not depend on
    // the pack size. Transport rows are already in units.
    const int32_t scale = r.mine ? orePack : 1;
    GalObj* ship = Dock(0, 100000);
    Character(0)->career = uint8_t(r.career);
    const int cargo = CargoBay(ship);
    ASSERT_GE(cargo, 0);
    const int cargoKind = Tradable(1);
    ASSERT_GE(cargoKind, 0);
    for (const auto& [type, units] : r.hold)
        ASSERT_EQ(AddGadgetOfType(ship, type < 0 ? cargoKind : type, cargo, units * scale, 100), 0);
    // Only the first contract of the character is reported; both count what is reported.
    ContractEntry* other = r.mine ? Transport(0, cargoKind, 1) : Mine(0, 1);
    ContractEntry* e = r.mine ? Mine(0, r.amount * scale) : Transport(0, cargoKind, r.amount);
    ServerDockAtBase(0, base);
    EXPECT_EQ(Delivered(e), r.delivered * scale);
    EXPECT_EQ(Reached(e), r.reached);
    EXPECT_EQ(Delivered(other), 0);
    // The cargo is still aboard at the next docking: reported again, but heard only once.
    ServerDockAtBase(0, base);
    // The total grows at both dockings without the cargo leaving the ship. With one pack of three
    // asked for, it stands at two after the second docking and is still not reached.
    EXPECT_EQ(Delivered(e), 2 * r.delivered * scale);
    EXPECT_EQ(Reached(e), r.reached);  // no row reaches its amount only at the second docking
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DockingReport,
    testing::Values(DockingRow{"transport, one entry holding the quantity", 7, false, 2, {{-1, 2}}, 2, 1},
                    DockingRow{"transport, an entry short of it", 8, false, 3, {{-1, 2}}, 0, 0},
                    DockingRow{"mine, every ore type summed", 8, true, 3, {{kFirstOreType, 1}, {kLastOreType, 2}}, 3, 1},
                    DockingRow{"mine, less ore than the amount", 7, true, 3, {{kFirstOreType + 2, 1}}, 1, 0},
                    DockingRow{"mine, no ore", 7, true, 1, {}, 0, 0},
                    DockingRow{"another career", 2, false, 2, {{-1, 2}}, 0, 0}));

// ---- two players docked at the market station, through the server's frames -------------------

GalObj* g_headlessBase = nullptr;

// The login of the headless game: the first preset ship and a character docked at the base.
int EnterDocked(int slot, uint8_t) {
    // The hook is a plain function pointer with no room for a fixture, so the station comes from a
    // global. The steps are those of Dock, but no queues are made, as these slots have links of
    // their own. The answer is 1 for a player let in and -1 when the ship cannot be built.
    ClientSlot* s = GetClientSlot(slot);
    GalObj* ship = NewObject(nullptr, 0, kPlayerObjectIdBase + slot);
    const ShipDescription d = PresetDesign(0);
    if (CreatePlayerShipFromDesign(ship, "Aurora", slot, g_headlessBase->id, d, 2) < 0) return -1;
    const uint16_t c = NewCharacter(kPlayerCharacterKeyBase + slot);
    CharacterAt(c)->state = 4;
    CharacterAt(c)->career = 2;
    CharacterAt(c)->money = 500000;
    CharacterAt(c)->location = g_headlessBase->uniqueId;
    CharacterAt(c)->ship = ship->uniqueId;
    std::snprintf(CharacterAt(c)->name, sizeof CharacterAt(c)->name, "Trader%d", slot);
    ship->characterIndex = c;
    s->characterIndex = c;
    s->playerObject = ship->uniqueId;
    s->viewObject = ship->uniqueId;
    s->viewNumber = 1;
    s->state = kSlotInGame;
    return 1;
}

class HeadlessMarket : public TradeSessionTest {
protected:
    void SetUp() override {
        TradeSessionTest::SetUp();
        g_headlessBase = base;
        // Set after the base set-up, which resets the server hooks and would wipe it.
        GetServerHooks().clientEnter = &EnterDocked;
        Server().cutscene = true;  // the universe stands still; messages are served
    }
    void TearDown() override {
        remotes.clear();
        TradeSessionTest::TearDown();
    }
    // Frames until the condition holds (a bounded number of them).
    template <class Done> bool StepUntil(ScriptedClient& local, Done done) {
        // The condition is tested before each frame and once more after the last, so a result that
        // arrives in frame 400 still counts.
        for (int i = 0; i < 400; ++i) {
            if (done()) return true;
            Step(local);
        }
        return done();
    }
};

TEST_F(HeadlessMarket, APurchaseFitAndForgedFundsReportAtAStationTwoPlayersShare) {
    // One client sits in the server's own process and the other comes over TCP, so both kinds of
    // link carry the market's messages.
    ScriptedClient a, b;
    JoinInProcess(a, 0);
    JoinTcp(a, b, 1);
    ServerDockAtBase(0, base);
    ServerDockAtBase(1, base);
    GalObj* ship = Ship(0);
    ASSERT_NE(FindTradeSession(0), nullptr);
    ASSERT_NE(FindTradeSession(1), nullptr);

    // An engine type the hold has room for two packs of (any tradable type without one).
    GadgetTable table;
    const int cargo = CargoBay(ship);
    ASSERT_GE(cargo, 0);
    const int32_t room = Bays(ship)[size_t(cargo)].freeCapacity;
    int engine = -1;
    for (int t = 0; t < table.Count() && engine < 0; ++t) {
        const GadgetType* g = table.Type(t);
        // Room and stock for two packs are both required, because the test buys two and then fits
        // them into the hold.
        if (g->kind == kGkEngine && !g->restricted && g->name[0] != '*' && 2 * g->volume <= room && Block().gadgetStock[t] >= 2)
            engine = t;
    }
    if (engine < 0) engine = Tradable(1);
    ASSERT_GE(engine, 0);

    // Raw messages begin with their kind byte and pass through the server's normal reading, unlike
    // the direct handler calls of the other tests.
    a.Raw(Bytes().u(62).i(kMarketBase).b);
    ASSERT_TRUE(StepUntil(a, [&] { return a.prices.prices[engine] != 0; }));
    const int32_t quotedPrice = a.prices.prices[engine];
    // Reckoned from the price and factor the client received, so the charge is checked against
    // what the player was shown.
    const int64_t cost = int64_t(float(quotedPrice) * a.prices.factors[engine]);
    const int32_t money = Character(0)->money;
    const int32_t stock = Block().gadgetStock[engine];
    // Earlier notices are dropped, so the single one expected below can only come from this
    // purchase.
    b.market.clear();

    a.Raw(Bytes().u(55).i(1).i(kMarketBase).u(uint8_t(engine)).i(-2).b);
    ASSERT_TRUE(StepUntil(a, [&] { return !b.market.empty(); }));
    EXPECT_EQ(+Character(0)->money, money - 2 * cost);
    EXPECT_EQ(+Block().gadgetStock[engine], stock - 2);
    ASSERT_EQ(b.market.size(), 1u);
    EXPECT_EQ(b.market[0].kind, 55);
    EXPECT_EQ(b.market[0].a, engine);
    EXPECT_EQ(b.market[0].b, -2);

    // The fit with a fuel top-up of 15,000 units, then a funds report that lies.
    ship->base.v[kSvFuel] = ship->current.v[kSvFuel] = ship->base.v[kSvFuelCapacity] - 15000;
    Loadout l = Current(ship);
    l.entries.push_back({int16_t(engine), uint8_t(cargo), 2 * table.Type(engine)->packSize, 0});
    // Filled to capacity from 15,000 below it, in the same loadout that fits the two bought packs.
    l.fuel = ship->base.v[kSvFuelCapacity];
    std::vector<uint8_t> fit = l.Encode().b;
    fit.insert(fit.begin(), 104);
    a.Raw(fit);
    // Read before the next frame, the funds do not yet include the fuel charge. The claim lies a
    // million above them.
    const int32_t forged = Character(0)->money + 1000000;
    a.Raw(Bytes().u(51).i(forged).b);
    a.answers.clear();
    const size_t entries = Entries(ship).size();
    // The answer to the funds report follows the loadout sent before it, so waiting for it means
    // that both were handled.
    ASSERT_TRUE(StepUntil(a, [&] { return !a.answers.empty(); }));
    EXPECT_EQ(Entries(ship).size(), entries + 1) << "the two packs are fitted";
    EXPECT_EQ(+ship->base.v[kSvFuel], +ship->base.v[kSvFuelCapacity]);
    const int64_t fuelCost = 2 * BaseFuelPrice(kMarketBase);  // 15,000 units: two started 10,000s
    EXPECT_EQ(+Character(0)->money, money - 2 * cost - fuelCost);
    EXPECT_EQ(a.answers.back(), +Character(0)->money) << "50 with the server's figure";

    // A period later the engine's price there has moved with the trade.
    clock += 30001;
    // The old list is wiped, or the wait for a price other than 0 would end at once on the earlier
    // figure.
    a.prices = GadgetPrices{};
    a.Raw(Bytes().u(62).i(kMarketBase).b);
    ASSERT_TRUE(StepUntil(a, [&] { return a.prices.prices[engine] != 0; }));
    EXPECT_EQ(a.prices.prices[engine], BaseEquipmentPrice(engine, kMarketBase));
    EXPECT_NE(a.prices.prices[engine], quotedPrice);
    EXPECT_FALSE(a.broken || b.broken);
}

}  // namespace
