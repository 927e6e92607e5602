// The ship services of a docked player over the default data set: the answers about the ship,
// the launch check, stored ships bought, swapped and sold on the server's figures, the preset
// ship that only a grant allows, the value of a design, the refit and the training restart.
// Prices come from fixed fakes.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "netgame/codec.h"
#include "netgame/entry/entry.h"
#include "netgame/records/base_records.h"
#include "netgame/records/control_records.h"
#include "netgame/server/ship_services.h"
#include "netgame/tests/support_game.h"
#include "netgame/tests/support_net.h"
#include "netgame/tests/test_server_fixture.h"
#include "story/services.h"
#include "universe/flight/gadget_table.h"
#include "universe/services.h"
#include "universe/system_points.h"
#include "universe/testing/game_context.h"

namespace {

// Drives the server's ship message handlers directly, with no link opened and no server frame run.
// The fixture puts one docked player in slot 0 at a base with stock, and Ask writes a request body
// into the slot's incoming queue, calls the registered handler and drains the outgoing queue.
// Tests then compare the decoded answer with the shared state behind it: the character's money,
// the base's hull stock and stored ships, and the slot's design. Slots, services and the base must
// exist before a player is made, and the global service tables are put back at the end.
constexpr int32_t kBaseId = 72;
// Flat prices make expected sums simple: a design with neither gadgets nor armour must cost
// exactly 5000. The fake hullPrice set up below is a separate figure, used for the value of a
// design.
constexpr int32_t kHullCost = 5000, kGadgetPrice = 10, kArmourPrice = 20;

// The resource is read as an array of ShipDescription records, so index 1 starts sizeof d bytes
// in. A missing resource gives an all-zero design; the index itself must lie within the resource.
ShipDescription PresetDesign(int index) {
    ShipDescription d{};
    const uint32_t id = ResourceId(kArchiveGame, kPresetDesignsResource);
    const auto* data = static_cast<const uint8_t*>(DREXL_RequestResource(id));
    if (data) {
        std::memcpy(&d, data + size_t(index) * sizeof d, sizeof d);
        DREXL_UnRequest(data);
    }
    return d;
}

// Copies the number in the machine's own byte order, as the four-byte body of a message. On a
// little-endian machine 5 becomes 5, 0, 0, 0.
std::vector<uint8_t> Int(int32_t v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}

class ShipServices : public GameNetTest<> {
protected:
    // The order matters: hooks are reset before the ship services install theirs, and the slots
    // and the base exist before Player, which writes to both.
    void SetUp() override {
        SetUpGame();
        // A fatal assertion inside SetUpGame only leaves that function, so the failure has to be
        // tested here before anything uses the game.
        if (HasFatalFailure()) return;
        ResetServerHooks();
        ServerCreateSlots(2);
        InstallShipServices();
        GetShipServiceMoney() = ShipServiceMoney{};
        ShipEconomy& e = GetShipEconomy();
        // Starts from a default table, so that entries which are not replaced below keep their
        // defaults and nothing remains from an earlier test.
        e = ShipEconomy{};
        e.hullCost = [](int32_t, const GalObj&) { return kHullCost; };
        e.gadgetPrice = [](int, const GalObj&) { return kGadgetPrice; };
        e.armourPrice = [](int, const GalObj&) { return kArmourPrice; };
        // The change n is signed: a purchase lowers the stock of that kind and a sale raises it.
        // Writing to the base's real block lets HullStock observe the result.
        e.changeHullStock = [](GalObj& base, int kind, int32_t n) {
            auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(base.baseBlockHandle, kDrexlMustExist));
            SetBaseHullStock(*b, kind, BaseHullStock(*b, kind) + n);
            DREXL_UnRequest(b);
        };
        GetBaseEconomy() = BaseEconomyServices{};
        // The price carries both arguments, so a wrong kind or base shows in the sum: kind 3 at
        // base 84 gives 3084.
        GetBaseEconomy().hullPrice = [](int kind, int32_t baseId) { return 1000 * kind + baseId; };
        UniversePosition p = MakePosition(0, 0, 0);
        base = NewObject(&p, 2, kBaseId);
        std::strcpy(base->name, "Station72");
        base->modelId = 5702;  // a station model with launch points
        uint16_t handle = 0;  // the object's field is packed: the cache writes a local
        auto* block = static_cast<BaseBlock*>(DREXL_NewHandle(&handle, kBaseBlockSize));
        std::memset(static_cast<void*>(block), 0, kBaseBlockSize);
        // Five hulls of every kind let the purchases of each test succeed unless the test empties
        // the stock itself.
        for (int k = 0; k < kBaseHullKinds; ++k) SetBaseHullStock(*block, k, 5);
        DREXL_UnRequest(block);
        base->baseBlockHandle = handle;
        // Preset 0 is both the ship flown and the reference that the tests compare with or edit
        // copies of.
        design = PresetDesign(0);
        ship = Player(0, "Pilot", design);
    }
    void TearDown() override {
        // These tables are global and outlive the fixture, so the fakes would otherwise answer in
        // later tests.
        GetShipEconomy() = ShipEconomy{};
        GetBaseEconomy() = BaseEconomyServices{};
        GetEntryServices() = EntryServices{};
        // Walks the slots until GetClientSlot returns null. The queues that Player set up are
        // freed while their slots still exist, hence before ServerFreeSlots.
        for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
            s->link.outgoing.Free();
            s->link.incoming.Free();
        }
        ServerFreeSlots();
        ResetServerHooks();
        TearDownGame();
    }

    // A docked player of the slot flying a ship of the design.
    GalObj* Player(int slot, const char* name, const ShipDescription& d) {
        UniversePosition p = MakePosition(0, 0, 0);
        GalObj* s = NewObject(&p, 0, 32000 + slot);
        // Returns the hull kind of the design, which the slot record needs further down; a
        // negative result means that the ship was not made.
        const int hull = CreatePlayerShipFromDesign(s, name, slot, -1, d, 7);
        EXPECT_GE(hull, 0);
        const uint16_t c = NewCharacter(-1);
        UniverseCharacter* ch = CharacterAt(c);
        ch->state = 4;
        ch->career = 7;
        // The name differs by slot, Trader0 and Trader1, and stored ships are matched to their
        // owner by it.
        std::snprintf(ch->name, sizeof ch->name, "Trader%d", slot);
        // A location equal to the base's id is what makes the player docked. Tests set it to 0 to
        // put the player in flight.
        ch->location = base->uniqueId;
        ch->money = 1000000;
        ch->ship = s->uniqueId;
        // Ship, character and slot refer to one another by index or id, and these links must
        // agree, since a handler starts from the slot number alone.
        s->characterIndex = c;
        ClientSlot* slotRecord = GetClientSlot(slot);
        slotRecord->state = kSlotInGame;
        slotRecord->characterIndex = c;
        slotRecord->playerObject = s->uniqueId;
        slotRecord->hullKind = int16_t(hull);
        slotRecord->customShip = d;
        // No link is opened for the slot, so its queues are created by hand; Ask fills and empties
        // them directly.
        slotRecord->link.outgoing.Init(kCommQueueSize);
        slotRecord->link.incoming.Init(kCommQueueSize);
        return s;
    }
    UniverseCharacter& Character(int slot = 0) { return *CharacterAt(GetClientSlot(slot)->characterIndex); }
    int32_t Money(int slot = 0) { return Character(slot).money; }

    // Message `kind` with its bytes from the slot; the bytes the slot was sent.
    std::vector<uint8_t> Ask(int slot, int kind, const std::vector<uint8_t>& body = {}, ClientMessageFields f = {}) {
        ClientSlot* s = GetClientSlot(slot);
        // The overrun mark could still be set from an earlier request whose handler read past its
        // bytes, so each request starts with it cleared.
        s->link.ClearOverrun();
        // The body is for handlers that read their bytes from the queue. Numbers that a handler
        // expects already decoded travel in f instead.
        if (!body.empty()) s->link.incoming.Put(body.data(), int32_t(body.size()));
        ClientMessageHandler h = GetClientMessageHandler(uint8_t(kind));
        // A non-fatal check, because a fatal one cannot be used in a function that returns a
        // value; the call below is therefore guarded as well.
        EXPECT_NE(h, nullptr) << kind;
        if (h) h(slot, kind, f);
        // Takes everything queued, so the next request sees only its own answer. The first byte of
        // a non-empty answer is the message kind.
        std::vector<uint8_t> out(size_t(s->link.outgoing.Count()));
        if (!out.empty()) s->link.outgoing.Get(out.data(), int32_t(out.size()));
        return out;
    }
    // For requests such as 81 and 83, whose single number reaches the handler in the first integer
    // field rather than in the body.
    std::vector<uint8_t> AskWithInt(int slot, int kind, int32_t v) {
        ClientMessageFields f;
        f.ints[0] = v;
        return Ask(slot, kind, {}, f);
    }
    // Message 82 with a design.
    std::vector<uint8_t> Buy(const ShipDescription& d, int slot = 0) {
        // Encodes through a scratch handle and takes the bytes back from its outgoing queue. The
        // answer is empty whether the purchase succeeds or is refused, so callers must look at the
        // list, the money or the stock to tell which.
        ReaderHandle w;
        EncodeCustomShip(w.h, d);
        std::vector<uint8_t> bytes(size_t(w.h.outgoing.Count()));
        w.h.outgoing.Get(bytes.data(), int32_t(bytes.size()));
        return Ask(slot, 82, bytes);
    }
    // The list of message 81 from the slot's answer.
    std::vector<StoredShipEntry> ShipList(const std::vector<uint8_t>& answer) {
        std::vector<StoredShipEntry> out;
        // A refused request has no answer and gives an empty list, as does an answer of another
        // kind. A valid list is never empty, since it includes the ship being flown.
        if (answer.size() < 2 || answer[0] != 81) return out;
        ReaderHandle r;
        r.h.incoming.Put(answer.data() + 1, int32_t(answer.size() - 1));
        // The count is a single byte, so at most 255 entries fit: the ship flown and 254 stored
        // ones.
        const int n = r.h.ReceiveByte();
        for (int i = 0; i < n; ++i) {
            StoredShipEntry e{};
            // A record that fails to decode ends the list early, which then shows as a wrong size
            // in the caller.
            if (DecodeStoredShip(r.h, e) != 0) break;
            out.push_back(e);
        }
        return out;
    }
    // Entry 0 is the ship being flown and the stored ships follow from 1; swap and sale requests
    // use the same numbers.
    std::vector<StoredShipEntry> List() { return ShipList(AskWithInt(0, 81, kBaseId)); }
    int32_t HullStock(int kind) {
        const auto* b = static_cast<const BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
        const int32_t v = BaseHullStock(*b, kind);
        DREXL_UnRequest(b);
        return v;
    }
    // The ship's state through its snapshot (edited and switched back in by Change).
    ShipSnapshot Snapshot() {
        ShipSnapshot s;
        MakeShipSnapshotOfShip(*ship, "", 0, 0, s);
        return s;
    }
    // Takes a snapshot, lets the caller edit it and puts it back through the server's own switch.
    // The object stays the same one, so the ship pointer remains valid afterwards.
    template <class Edit> void Change(Edit edit) {
        static ShipSnapshot s;
        s = Snapshot();
        edit(s);
        ServerSwitchShips(ship, s);
    }

    // The universe holds these objects and the fixture keeps plain pointers to them; nothing here
    // deletes them.
    GalObj* base = nullptr;
    GalObj* ship = nullptr;
    ShipDescription design{};
};

TEST_F(ShipServices, TheShipsStateAsTheScreensAskForIt) {
    // Armour: the first slot with a kind at half its values reads 50 %, an empty slot 100 %.
    int armoured = -1;
    for (int i = 0; i < 20 && armoured < 0; ++i)
        if (design.armour[i] != 0) armoured = i;
    ASSERT_GE(armoured, 0) << "the preset design carries armour";
    int32_t a = 0, b = 0;
    ASSERT_TRUE(GetArmourCapacity(design.armour[armoured], &a, &b));
    Change([&](ShipSnapshot& s) {
        // Integer halving rounds down, which is why the check below allows a difference of one: a
        // capacity of 101 becomes 50, or 49.5 %.
        s.mechanical[armoured] = a / 2;
        s.energy[armoured] = b / 2;
    });
    std::vector<uint8_t> armour = Ask(0, 52);
    ASSERT_GT(armour.size(), 1u);
    EXPECT_EQ(armour[0], 52);
    ReaderHandle r;
    // Skips the kind byte, because the decoders start at the message's contents. The size was
    // checked first, so there is something after it.
    r.h.incoming.Put(armour.data() + 1, int32_t(armour.size() - 1));
    ArmourState state{};
    ASSERT_EQ(DecodeArmorState(r.h, state), 0);
    EXPECT_EQ(state.kinds[armoured], design.armour[armoured]);
    EXPECT_NEAR(state.conditions[armoured], 50, 1);
    for (int i = 0; i < 20; ++i) {
        if (design.armour[i] == 0) {
            EXPECT_EQ(state.conditions[i], 100) << i;
        }
    }

    // Gadgets: every entry with its fill value; a fuel tank at half the ship's fuel.
    Change([&](ShipSnapshot& s) { s.base.v[kSvFuel] = s.base.v[kSvFuelCapacity] / 2; });
    std::vector<uint8_t> gadgets = Ask(0, 53);
    ASSERT_FALSE(gadgets.empty());
    EXPECT_EQ(gadgets[0], 53);
    ReaderHandle& g = r;  // one in-process reader at a time
    g.h.incoming.Put(gadgets.data() + 1, int32_t(gadgets.size() - 1));
    int32_t n = 0;
    ReceiveInt(g.h, &n);
    // The unary plus passes a copy of the value, since a field of a packed object may be
    // misaligned and should not be bound to a reference. The same is done throughout these tests.
    EXPECT_EQ(n, +ship->gadgetCount);
    GadgetTable table;
    bool sawTank = false;
    for (int i = 0; i < n; ++i) {
        CompactGadgetEntry e{};
        int32_t fill = 0;
        ASSERT_EQ(DecodeGadgetEntry(g.h, e), 0);
        ReceiveInt(g.h, &fill);
        const GadgetType* t = table.Type(e.type);
        ASSERT_NE(t, nullptr);
        if (t->perUnit[kSvFuelCapacity] > 0) {
            sawTank = true;
            const int64_t capacity = int64_t{t->perUnit[kSvFuelCapacity]} * e.amount;
            // Each tank holds the share of the ship's fuel that matches its share of the total
            // capacity. With 500 fuel of 1000, a tank of 400 holds 500 * 400 / 1000 = 200. The
            // product is taken in 64 bits so that it cannot overflow.
            const int64_t want = int64_t{ship->base.v[kSvFuel]} * capacity / ship->base.v[kSvFuelCapacity];
            // The low two bits say what the fill value measures: 1 for fuel, 2 for energy, and 0
            // with no amount for other gadgets. A tank holding 200 therefore reads 200 * 4 + 1 =
            // 801.
            EXPECT_EQ(fill, want * 4 + 1);
        } else if (t->perUnit[kSvEnergyCapacity] > 0) {
            EXPECT_EQ(fill % 4, 2);
        } else {
            EXPECT_EQ(fill, 0);
        }
    }
    EXPECT_TRUE(sawTank) << "the preset design carries a fuel tank";
    EXPECT_FALSE(g.h.Overrun());

    // Fuel and energy with their maxima.
    std::vector<uint8_t> fuel = Ask(0, 77);
    // One kind byte and two four-byte numbers make nine bytes, so the copy below stays within the
    // answer.
    ASSERT_EQ(fuel.size(), 9u);
    int32_t v[2];
    std::memcpy(v, fuel.data() + 1, 8);
    EXPECT_EQ(v[0], +ship->base.v[kSvFuel]);
    EXPECT_EQ(v[1], +ship->base.v[kSvFuelCapacity]);
    std::vector<uint8_t> energy = Ask(0, 78);
    ASSERT_EQ(energy.size(), 9u);
    EXPECT_EQ(energy[0], 78);
}

TEST_F(ShipServices, BaysWithTheBrokenSystemsOfTheModel) {
    // Returns the number of bays and fills brokenKeys from the second half of the answer. The bay
    // records are decoded mainly to move the reader on to the byte that counts the broken systems.
    auto bays = [&](std::vector<uint8_t>& brokenKeys) {
        std::vector<uint8_t> a = Ask(0, 54);
        ReaderHandle r;
        r.h.incoming.Put(a.data() + 1, int32_t(a.size() - 1));
        int32_t n = 0;
        ReceiveInt(r.h, &n);
        for (int i = 0; i < n; ++i) {
            BayRecord b{};
            EXPECT_EQ(DecodeBayRecord(r.h, b), 0);
        }
        const int broken = r.h.ReceiveByte();
        brokenKeys.clear();
        for (int i = 0; i < broken; ++i) brokenKeys.push_back(r.h.ReceiveByte());
        EXPECT_FALSE(r.h.Overrun());
        return n;
    };
    std::vector<uint8_t> keys;
    EXPECT_EQ(bays(keys), +ship->bayCount);
    EXPECT_TRUE(keys.empty()) << "a new ship has every system working";

    // One system point knocked out: one system is not working and its key is listed.
    int32_t key = -1;
    ForEachModelPoint(ship->modelId, [&](const SystemPoint& p) {
        // The key is used as an index into the snapshot's systems, so only points below
        // systemCount qualify. The callback returns true until one is found, which keeps the first
        // match.
        if (p.type >= kPointFirstSystem && p.key < Snapshot().systemCount) key = p.key;
        return key < 0;
    });
    ASSERT_GE(key, 0);
    Change([&](ShipSnapshot& s) {
        uint8_t word[4];
        std::memcpy(word, &s.systems[key], 4);
        // Only the second byte of the four is cleared, and that alone makes the system count as
        // not working; the other three bytes keep their values.
        word[1] = 0;
        std::memcpy(&s.systems[key], word, 4);
    });
    EXPECT_EQ(bays(keys), +ship->bayCount);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0], key);
}

TEST_F(ShipServices, TheLaunchCheckAnswersOnlyWhileDocked) {
    // Damages the current hull only, so the test can see whether the check repaired it: a refused
    // request leaves 1, an answered one brings it back to the base value.
    ship->current.v[kSvHull] = 1;
    Character().location = 0;
    EXPECT_TRUE(Ask(0, 144).empty()) << "in flight";
    EXPECT_EQ(+ship->current.v[kSvHull], 1);
    Character().location = base->uniqueId;
    const std::vector<uint8_t> answer = Ask(0, 144);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0], 144);
    EXPECT_EQ(answer[1], 0) << "a new ship can fly";
    EXPECT_EQ(+ship->current.v[kSvHull], +ship->base.v[kSvHull]);
    SendLaunchCheck(0);
    // SendLaunchCheck is called outside Ask, so its output is drained by hand. It is the single
    // byte 142, without a result byte.
    std::vector<uint8_t> sent(size_t(GetClientSlot(0)->link.outgoing.Count()));
    GetClientSlot(0)->link.outgoing.Get(sent.data(), int32_t(sent.size()));
    EXPECT_EQ(sent, std::vector<uint8_t>{142});
}

TEST_F(ShipServices, ABoughtDesignIsStoredUnderAFreeNameAndPaidFor) {
    ShipDescription d = design;
    std::strcpy(d.name, "Pilot");  // the name of the player's own ship
    const int32_t start = Money();
    const int32_t stock = HullStock(d.hullKind);
    EXPECT_TRUE(Buy(d).empty());
    EXPECT_TRUE(Buy(d).empty());
    std::vector<StoredShipEntry> list = List();
    // The ship flown and the two bought. The name Pilot is taken, so the first copy gets the
    // suffix (1) and the second, finding that taken too, gets (2).
    ASSERT_EQ(list.size(), 3u);
    EXPECT_STREQ(list[0].name, "Pilot");
    EXPECT_STREQ(list[1].name, "Pilot(1)");
    EXPECT_STREQ(list[2].name, "Pilot(2)");
    EXPECT_EQ(HullStock(d.hullKind), stock - 2);
    // A new ship's value: the hull, every gadget at full condition, every armour slot whole.
    EXPECT_GT(+list[1].value, kHullCost);
    // Both purchases were of the same design, so each must have cost the value shown for the first
    // one.
    EXPECT_EQ(Money(), start - 2 * +list[1].value);
    EXPECT_EQ(list[1].hullKind, d.hullKind);

    // A hull with no gadgets yet is a valid purchase.
    ShipDescription empty{};
    std::strcpy(empty.name, "Shell");
    empty.hullKind = d.hullKind;
    EXPECT_TRUE(Buy(empty).empty());
    list = List();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_STREQ(list[3].name, "Shell");
    // With no gadgets and no armour the value is the hull alone, exactly 5000.
    EXPECT_EQ(+list[3].value, kHullCost);

    // Another player does not see them.
    Player(1, "Other", design);
    // Only the second player's own ship is listed, although slot 0 has three ships stored at the
    // same base.
    EXPECT_EQ(ShipList(AskWithInt(1, 81, kBaseId)).size(), 1u);
}

TEST_F(ShipServices, ForgedRequestsChangeNothing) {
    ShipDescription d = design;
    std::strcpy(d.name, "Spare");
    // One stored ship makes 1 a valid number, so the swap of 2 below tests the first number past
    // the end.
    ASSERT_TRUE(Buy(d).empty());
    const int32_t money = Money();
    const int16_t model = ship->modelId;
    const size_t listed = List().size();
    const int32_t stock = HullStock(d.hullKind);

    struct Case {
        const char* what;
        int kind;
        std::vector<uint8_t> body;
        // Used by kinds 83 and 81, which take their number from a decoded field; the other cases
        // send body.
        int32_t field;
    };
    const Case cases[] = {
        {"swap of number 0", 83, {}, 0},
        {"swap of an unknown number", 83, {}, 2},
        {"swap of a negative number", 83, {}, -1},
        {"sale of an unknown number", 84, Int(5), 0},
        {"sale of a negative number", 84, Int(-3), 0},
        {"preset ship without a grant", 126, {0x6F, 0x28, 0}, 0},  // design 10351
        {"ship list of no object", 81, {}, 30000},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.kind == 83 || c.kind == 81 ? AskWithInt(0, c.kind, c.field).empty() : Ask(0, c.kind, c.body).empty())
            << c.what;
        EXPECT_EQ(Money(), money) << c.what;
        EXPECT_EQ(+ship->modelId, model) << c.what;
        EXPECT_EQ(HullStock(d.hullKind), stock) << c.what;
    }
    EXPECT_EQ(List().size(), listed);

    // A purchase the player cannot pay, and one without the hull in stock.
    Character().money = 10;
    // The hull alone costs 5000, so 10 cannot pay for the design. The money is restored
    // afterwards, leaving the stock as the sole obstacle in the next purchase.
    EXPECT_TRUE(Buy(d).empty());
    EXPECT_EQ(List().size(), listed);
    EXPECT_EQ(Money(), 10);
    Character().money = money;
    ShipDescription other = d;
    // The remainder keeps the kind in range when d has the last one, which then wraps round to 0.
    other.hullKind = uint8_t((d.hullKind + 1) % kHullKindCount);
    auto* b = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
    SetBaseHullStock(*b, other.hullKind, 0);
    DREXL_UnRequest(b);
    EXPECT_TRUE(Buy(other).empty());
    EXPECT_EQ(List().size(), listed);
    EXPECT_EQ(Money(), money);
    // A purchase away from a base.
    Character().location = 0;
    EXPECT_TRUE(Buy(d).empty());
    Character().location = base->uniqueId;
    EXPECT_EQ(List().size(), listed);
    EXPECT_EQ(Money(), money);
}

TEST_F(ShipServices, AtMost254ShipsOfAPlayerAtABase) {
    std::vector<ShipSnapshot> ships(kMaxStoredShipsPerPlayer);
    for (size_t i = 0; i < ships.size(); ++i) {
        // The records are copied into the base's block as raw bytes, so every byte is cleared
        // before the few needed fields are set.
        std::memset(&ships[i], 0, sizeof ships[i]);
        // The owner must be the name of the character in slot 0, or these ships would not count
        // towards that player's limit.
        std::snprintf(ships[i].ownerName, sizeof ships[i].ownerName, "Trader0");
        std::snprintf(ships[i].shipName, sizeof ships[i].shipName, "Kept%zu", i);
        ships[i].inUse = 1;
    }
    uint16_t handle = 0;
    void* block = DREXL_NewHandle(&handle, int32_t(ships.size() * sizeof(ShipSnapshot)));
    std::memcpy(block, ships.data(), ships.size() * sizeof(ShipSnapshot));
    DREXL_UnRequest(block);
    // Handle and count describe one block and are set together; the count must match the number of
    // records it was allocated for.
    base->storedShipHandle = handle;
    base->storedShipCount = uint16_t(ships.size());
    const int32_t money = Money();
    EXPECT_TRUE(Buy(design).empty());
    EXPECT_EQ(+base->storedShipCount, kMaxStoredShipsPerPlayer);
    EXPECT_EQ(Money(), money);
    // The full store plus the ship being flown, which does not count towards the limit.
    EXPECT_EQ(List().size(), size_t(kMaxStoredShipsPerPlayer) + 1);
}

TEST_F(ShipServices, SwappingAndSellingStoredShips) {
    ShipDescription other = PresetDesign(1);
    std::strcpy(other.name, "Spare");
    const int32_t stock = HullStock(other.hullKind);
    ASSERT_TRUE(Buy(other).empty());
    EXPECT_EQ(HullStock(other.hullKind), stock - 1);
    const int16_t oldModel = ship->modelId;

    // Swap: the player flies the stored ship; the old one takes its place in the list.
    std::vector<StoredShipEntry> list = ShipList(AskWithInt(0, 83, 1));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].name, "Spare");
    EXPECT_STREQ(list[1].name, "Pilot");
    EXPECT_STREQ(ship->name, "Spare");
    EXPECT_EQ(GetClientSlot(0)->customShip.hullKind, other.hullKind);

    // Selling number 0 with one stored ship: the player is left in that ship, the one flown is
    // sold at its value and its hull goes back to the stock.
    const int32_t money = Money();
    // Read from the list before the sale, because afterwards the sold ship no longer has an entry.
    const int32_t value = list[0].value;
    list = ShipList(Ask(0, 84, Int(0)));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].name, "Pilot");
    EXPECT_EQ(+ship->modelId, oldModel);
    EXPECT_EQ(Money(), money + value);
    // The purchase took one hull from the stock and the sale returned it, so the count is back at
    // its start.
    EXPECT_EQ(HullStock(other.hullKind), stock);
    // Nothing more to sell.
    EXPECT_TRUE(Ask(0, 84, Int(0)).empty());
    EXPECT_EQ(Money(), money + value);
    // The sold ship's record is taken again before the block grows.
    const int records = base->storedShipCount;
    ASSERT_TRUE(Buy(other).empty());
    // The count covers records rather than ships in use, so it stays the same when the purchase
    // fills the record freed by the sale.
    EXPECT_EQ(+base->storedShipCount, records);
    EXPECT_EQ(List().size(), 2u);
}

TEST_F(ShipServices, APresetShipOnlyWithItsGrant) {
    // The first two bytes are the design number, low byte first: 0x286F is 10351.
    const std::vector<uint8_t> body = {0x6F, 0x28, 0};  // design 10351, no identity
    // The grant names a different design from the one requested, so the request must be refused
    // without an answer.
    GrantPresetShip(0, 10352);
    EXPECT_TRUE(Ask(0, 126, body).empty());
    EXPECT_EQ(GetClientSlot(0)->customShip.hullKind, design.hullKind) << "another design was granted";
    GrantPresetShip(0, 10351);
    ShipDescription training{};
    ASSERT_TRUE(DREXL_ResourceExists(ResourceId(kArchiveGame, 10351)));
    const auto* raw = static_cast<const uint8_t*>(DREXL_RequestResource(ResourceId(kArchiveGame, 10351)));
    std::memcpy(&training, raw, sizeof training);
    DREXL_UnRequest(raw);
    Ask(0, 126, body);
    EXPECT_EQ(std::memcmp(&GetClientSlot(0)->customShip, &training, sizeof training), 0);
    EXPECT_EQ(+ship->gadgetCount, training.gadgetCount);
    // The new ship must still belong to the same character, or the slot and the object would
    // disagree about the player.
    EXPECT_EQ(+ship->characterIndex, GetClientSlot(0)->characterIndex);
    EXPECT_STREQ(ship->name, "Ursa 40") << "an Earth ship is named by its slot";
    EXPECT_EQ(GetClientSlot(0)->presetShipGrant, 0) << "a grant is used once";
}

TEST_F(ShipServices, TheValueOfADesign) {
    ShipDescription empty{};
    empty.hullKind = 3;
    EXPECT_EQ(GetCustomShipValue(empty), 1000 * 3 + 84) << "the hull at base 84";
    ShipDescription d = empty;
    d.armour[0] = 2;
    d.armour[5] = 2;
    d.gadgetCount = 2;
    GadgetTable table;
    ASSERT_GT(table.Count(), 1);
    // The last fields are 50 and 1, yet the expected sum holds one list price for each gadget, so
    // that field does not affect the value.
    d.gadgets[0] = CompactGadgetEntry{0, 0, 50};
    d.gadgets[1] = CompactGadgetEntry{1, 0, 1};
    ArmourRecord r{};
    ASSERT_TRUE(GetArmourRecord(2, &r));
    // The sum starts from the 3084 of the bare hull and adds two armour slots of kind 2 at the
    // table's base price, not at the fixture's fake price.
    EXPECT_EQ(GetCustomShipValue(d), 3084 + 2 * r.basePrice + table.Type(0)->listPrice + table.Type(1)->listPrice);
    EXPECT_EQ(GetEntryServices().customShipValue, &GetCustomShipValue);
}

TEST_F(ShipServices, TheRefitMakesTheShipItsDesignUndamaged) {
    ShipDescription d = design;
    // Damages each thing the refit has to restore, so that a value it left alone would fail one of
    // the checks below.
    Change([&](ShipSnapshot& s) {
        s.base.v[kSvHull] = 1;
        s.current.v[kSvHull] = 1;
        s.base.v[kSvFuel] = 0;
        for (int i = 0; i < 20; ++i) s.mechanical[i] = s.energy[i] = 0;
        s.gadgets[0].condition = 7;
    });
    RefitShipFromCustomRecord(*ship, d);
    const ShipSnapshot s = Snapshot();
    EXPECT_EQ(+s.base.v[kSvHull], +s.base.v[kSvMaxHull]);
    EXPECT_EQ(+s.current.v[kSvHull], +s.base.v[kSvMaxHull]);
    EXPECT_EQ(+s.base.v[kSvFuel], +s.base.v[kSvFuelCapacity]);
    EXPECT_GT(+s.base.v[kSvFuel], 0);
    EXPECT_STREQ(ship->name, "Pilot");
    EXPECT_EQ(s.gadgetCount, +ship->gadgetCount);
    for (int i = 0; i < s.gadgetCount; ++i) EXPECT_EQ(+s.gadgets[i].condition, 100) << i;
    for (int i = 0; i < 20; ++i) {
        // Both start at 0 and the result is ignored, so a slot for which the lookup writes nothing
        // is expected to hold 0.
        int32_t a = 0, b = 0;
        GetArmourCapacity(d.armour[i], &a, &b);
        EXPECT_EQ(+s.mechanical[i], a) << i;
        EXPECT_EQ(+s.energy[i], b) << i;
    }
}

TEST_F(ShipServices, TheTrainingRestartOfEachLevel) {
    // The game type is set before the plot starts, so that the plot is started for this kind of
    // game.
    LiveSettings().game_type = 4;
    PlotServerStart();
    UniversePosition p = MakePosition(5000000, 0, 0);
    // Lies far from the origin, where the ship and the base were placed, so the expected
    // coordinates only hold when measured from this reference point.
    GalObj* reference = NewObject(&p, 2, kTrainingReferenceId);
    Character().location = 0;  // training flies from the reference point
    struct Level {
        int level;
        int32_t design, plot;
        int64_t x;  // the placement of the level plus the restart's move
    };
    // The sums give the distance from the reference: 965000 for level 0, 76000 for level 1 and
    // 991250 for level 2. Levels 4 and 7 expect the same design, plot and place.
    const Level levels[] = {{0, 10351, 10195, -35000 + 1000000}, {1, 10351, 10196, -24000 + 100000},
                            {2, 10351, 10197, -8750 + 1000000},  {3, 10352, 10198, -35000 + 1000000},
                            {4, 10353, 10350, -35000 + 1000000}, {7, 10353, 10350, -35000 + 1000000}};
    for (const Level& l : levels) {
        Character().trainingLevel = uint8_t(l.level);
        EXPECT_EQ(GetPlayerShipHooks().trainingLevel(), l.level);
        ShipDescription want{};
        const auto* raw = static_cast<const uint8_t*>(DREXL_RequestResource(ResourceId(kArchiveGame, uint32_t(l.design))));
        ASSERT_NE(raw, nullptr) << l.design;
        std::memcpy(&want, raw, sizeof want);
        DREXL_UnRequest(raw);
        const int32_t restarts = TrainingRestartCount();
        // This byte and dockedAt are first given values opposite to the expected ones, so the
        // checks prove that this restart changed them and not an earlier round.
        GetClientSlot(0)->respawnByte = 0;
        ship->dockedAt = base->uniqueId;
        RestartTraining();
        EXPECT_EQ(std::memcmp(&GetClientSlot(0)->customShip, &want, sizeof want), 0) << l.level;
        int32_t v[3];
        // A result of 1 means that the difference could be expressed as a vector; only then is v
        // worth reading.
        ASSERT_EQ(PositionDiffToVector(v, false, PositionDifference(ship->position, reference->position)), 1);
        EXPECT_EQ(v[0], l.x) << l.level;
        // The previous position must move along with the ship, otherwise the jump would look like
        // travel between the two points.
        EXPECT_EQ(std::memcmp(&ship->prevPosition, &ship->position, sizeof ship->position), 0) << l.level;
        EXPECT_EQ(TrainingRestartCount(), restarts + 1) << l.level;
        EXPECT_EQ(RootPlot().resourceId, l.plot) << l.level;
        EXPECT_EQ(+ship->dockedAt, 0u) << l.level;
        EXPECT_EQ(GetClientSlot(0)->respawnByte, 1) << l.level;
    }
    PlotServerEnd();
}

}  // namespace
