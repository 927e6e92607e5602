// The server's market answers and stock notices: what a docked player is told about its own
// base and the bases it may see, and that forged or malformed questions are answered with
// nothing. Prices come from fixed fakes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "netgame/codec.h"
#include "netgame/server/market_server.h"
#include "netgame/tests/test_server_fixture.h"

namespace {

// What Sent took from a slot's outgoing queue: kind is the first byte and bytes is the rest, so
// offsets into bytes start after the kind byte.
struct Answer {
    int kind;
    std::vector<uint8_t> bytes;
};

// An answer's bytes behind a handle, for the records' decoders.
struct Reader {
    // The handle gets a queue of its own, which the destructor frees. An answer without a body
    // skips Put and leaves the queue empty.
    explicit Reader(const Answer& a) {
        h.incoming.Init(kCommQueueSize);
        if (!a.bytes.empty()) h.incoming.Put(a.bytes.data(), int32_t(a.bytes.size()));
    }
    ~Reader() { h.incoming.Free(); }
    COMM_HANDLE h;
};

// Calls the market handlers directly and reads what they queue. SetUp installs the server,
// replaces the prices with fakes and docks players 0 and 1 at base 72, leaving player 2 in flight.
// Ask puts a question's bytes in a slot's incoming queue, runs the handler for that kind and
// returns what Sent drains from the outgoing queue; notices are raised without a question, so
// those tests call Sent alone.
class MarketServer : public ServerHarness {
protected:
    void SetUp() override {
        ServerHarness::SetUp();
        InstallMarketServer();
        // The reset comes before the fakes, as it would wipe them if it came after.
        GetBaseEconomy() = BaseEconomyServices{};
        // The price carries both arguments, so a mixed-up kind or base shows: kind 3 at base 72
        // costs 372, and at base 80 it would cost 380.
        GetBaseEconomy().armorPrice = [](int kind, int32_t baseId) { return 100 * kind + baseId; };
        GetBaseEconomy().armorFactor = [](int, int32_t) { return 1.5f; };
        GetBaseEconomy().hullPrice = [](int kind, int32_t) { return 1000 * kind; };
        home = Base(2, 72);
        away = Base(2, 80);
        // Made without a base block, unlike the two bases, so it can be listed as visible but has
        // no stock to report.
        beacon = Make(18, 9000, 0, 0, 90);
        // The bases must exist by now, because Player copies the id of the one it docks at.
        for (int slot = 0; slot < 3; ++slot) Player(slot, slot == 2 ? nullptr : home);
    }
    void TearDown() override {
        // The notices and the economy services are global, so both go back to their defaults
        // before another test runs.
        GetMarketNotices() = MarketNotices{};
        GetBaseEconomy() = BaseEconomyServices{};
        // Runs until GetClientSlot returns null instead of counting the three players, and
        // releases the queues that Player set up.
        for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) {
            s->link.outgoing.Free();
            s->link.incoming.Free();
        }
        ServerHarness::TearDown();
    }
    GalObj* Base(int kind, int32_t id) {
        GalObj* b = Make(kind, 1000 * id, 0, 0, id);
        std::snprintf(b->name, sizeof b->name, "Station%d", id);
        uint16_t handle = 0;  // the object's field is packed: the cache writes a local
        auto* block = static_cast<BaseBlock*>(DREXL_NewHandle(&handle, kBaseBlockSize));
        b->baseBlockHandle = handle;
        // Zeroing comes first so that the stocks set below are the only nonzero ones: 7 of armour
        // kind 1, 123456 fuel and 3 of hull kind 2. The tests look for these numbers.
        std::memset(static_cast<void*>(block), 0, kBaseBlockSize);
        block->armourStock[1] = 7;
        SetBaseFuelStock(*block, 123456);
        SetBaseHullStock(*block, 2, 3);
        // Ends the access begun by DREXL_NewHandle, so it follows the last write; from here the
        // block is reached through the handle kept in the object.
        DREXL_UnRequest(block);
        return b;
    }
    void Player(int slot, GalObj* at) {
        const uint16_t c = NewCharacter(-1);
        CharacterAt(c)->state = 4;
        std::snprintf(CharacterAt(c)->name, sizeof CharacterAt(c)->name, "Trader%d", slot);
        // A location of 0 is how these tests put a player in flight.
        CharacterAt(c)->location = at ? at->uniqueId : 0;
        ClientSlot* s = GetClientSlot(slot);
        s->state = kSlotInGame;
        s->characterIndex = c;
        s->link.outgoing.Init(kCommQueueSize);
        s->link.incoming.Init(kCommQueueSize);
    }
    // Message `kind` with its bytes from the slot; what the slot was sent.
    std::vector<Answer> Ask(int slot, int kind, const std::vector<uint8_t>& fields = {}) {
        ClientSlot* s = GetClientSlot(slot);
        // A question cut short leaves the link flagged, and without this the next question on the
        // same slot would start out as a failed read.
        s->link.ClearOverrun();
        // What an earlier question left unread goes first.
        std::vector<uint8_t> stale(size_t(s->link.incoming.Count()));
        if (!stale.empty()) s->link.incoming.Get(stale.data(), int32_t(stale.size()));
        if (!fields.empty()) s->link.incoming.Put(fields.data(), int32_t(fields.size()));
        ClientMessageHandler h = GetClientMessageHandler(uint8_t(kind));
        // A missing handler is recorded as a failure, and the check below then skips the call
        // instead of going through a null pointer.
        EXPECT_NE(h, nullptr) << kind;
        if (h) h(slot, kind, ClientMessageFields{});
        return Sent(slot);
    }
    // Empties the outgoing queue, so a later call sees only what was sent in between. Everything
    // waiting becomes one Answer, which means the result has either no element or one, however
    // many messages were queued.
    std::vector<Answer> Sent(int slot) {
        ClientSlot* s = GetClientSlot(slot);
        std::vector<uint8_t> bytes(size_t(s->link.outgoing.Count()));
        if (!bytes.empty()) s->link.outgoing.Get(bytes.data(), int32_t(bytes.size()));
        std::vector<Answer> out;
        if (!bytes.empty()) out.push_back({bytes[0], std::vector<uint8_t>(bytes.begin() + 1, bytes.end())});
        return out;
    }
    static std::vector<uint8_t> Int(int32_t v) {
        std::vector<uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    }
    // Gives 0 when fewer than 4 bytes remain at the offset, so a short answer fails a comparison
    // with a nonzero value instead of being read past its end.
    static int32_t IntAt(const std::vector<uint8_t>& b, size_t at) {
        int32_t v = 0;
        if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
        return v;
    }

    GalObj* home = nullptr;
    GalObj* away = nullptr;
    GalObj* beacon = nullptr;
};

TEST_F(MarketServer, ForgedAndMalformedQuestionsGetNoAnswer) {
    struct Case {
        const char* what;
        int slot, kind;
        std::vector<uint8_t> fields;
    };
    // Each row spoils one thing. {72, 0} is half an id, though base 72 itself would be answered;
    // hull kind 8 is one past the eight kinds, 0 to 7; and {2} names the armour class without a
    // kind. The last two rows need no fields and are refused because player 2 is at no base.
    const Case cases[] = {
        {"base data of a base the player may not see", 0, 56, Int(80)},
        {"base data of no object", 0, 56, Int(30000)},
        {"base data of a negative id", 0, 56, Int(-1)},
        {"base data cut short", 0, 56, {72, 0}},
        {"armour prices of a base the player may not see", 0, 63, Int(80)},
        {"fuel of an object without a base block", 0, 71, Int(90)},
        {"hull kind 8", 0, 91, {0, 8}},
        {"armour kind 200", 0, 91, {2, 200}},
        {"an item beyond the type table", 0, 91, {1, 255}},
        {"item class 3", 0, 91, {3, 0}},
        {"item prices cut short", 0, 91, {2}},
        {"hull prices away from a base", 2, 85, {}},
        {"players at the base away from a base", 2, 93, {}},
    };
    for (const Case& c : cases) EXPECT_TRUE(Ask(c.slot, c.kind, c.fields).empty()) << c.what;
}

TEST_F(MarketServer, ThePlayersOwnBaseAndTheBasesItMaySee) {
    auto a = Ask(0, 56, Int(72));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].kind, 56);

    a = Ask(0, 63, Int(72));
    ASSERT_EQ(a.size(), 1u);
    {
        Reader r(a[0]);
        ArmourPrice p[8]{};
        for (ArmourPrice& one : p) EXPECT_EQ(DecodeArmorPrice(r.h, one), 0);
        // The unary plus yields a plain value, so the macro does not bind a reference to the
        // record's member.
        EXPECT_EQ(+p[3].price, 300 + 72);
        EXPECT_FLOAT_EQ(+p[3].factor, 1.5f);
        // An empty queue after eight rows shows that the answer holds those rows and nothing more.
        EXPECT_EQ(r.h.incoming.Count(), 0);
    }

    a = Ask(0, 71, Int(72));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(IntAt(a[0].bytes, 0), 123456);
    EXPECT_EQ(IntAt(a[0].bytes, 4), 2);

    a = Ask(0, 85);
    ASSERT_EQ(a.size(), 1u);
    {
        Reader r(a[0]);
        HullStock h[8]{};
        for (HullStock& one : h) EXPECT_EQ(DecodeHullStock(r.h, one), 0);
        EXPECT_EQ(+h[2].stock, 3);
        // The fake hull price ignores the base: 1000 * 2 = 2000.
        EXPECT_EQ(+h[2].price, 2000);
        EXPECT_EQ(r.h.incoming.Count(), 0);
    }

    // The list: base 72 and the beacon (kind 18), not base 80.
    a = Ask(0, 90);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(IntAt(a[0].bytes, 0), 2);

    // Armour kind 1 at the visible bases: 72 with its stock; the beacon has no block.
    a = Ask(0, 91, {2, 1});
    ASSERT_EQ(a.size(), 1u);
    {
        Reader r(a[0]);
        int32_t n = 0;
        ReceiveInt(r.h, &n);
        ASSERT_EQ(n, 1);
        ItemPriceAtBase row{};
        EXPECT_EQ(DecodeItemPriceAtBase(r.h, row), 0);
        EXPECT_EQ(+row.baseId, 72);
        // 100 * 1 + 72 = 172 from the fake, while the stock of 7 comes from the base's block.
        EXPECT_EQ(+row.price, 172);
        EXPECT_EQ(+row.stock, 7);
    }

    // A player in flight sees no base.
    a = Ask(2, 90);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(IntAt(a[0].bytes, 0), 0);

    // A pirate at a pirate-owned base sees the other pirate-owned base too.
    const uint16_t owner = NewCharacter(-1);
    CharacterAt(owner)->state = 3;
    CharacterAt(owner)->career = 1;
    // Ownership and the player's career must both be set before asking. The same question about
    // base 80 gets no answer in the test of refused questions, where neither is set.
    away->ownerCharacter = owner;
    CharacterAt(GetClientSlot(0)->characterIndex)->career = 1;
    a = Ask(0, 56, Int(80));
    EXPECT_EQ(a.size(), 1u);

    // The other player docked at the same base; the one in flight is not counted.
    a = Ask(0, 93);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(IntAt(a[0].bytes, 0), 1);
}

TEST_F(MarketServer, StockNoticesReachThePlayersDockedThere) {
    GetMarketNotices().gadget(72, 5, -2);
    for (int slot : {0, 1}) {
        auto a = Sent(slot);
        ASSERT_EQ(a.size(), 1u) << slot;
        EXPECT_EQ(a[0].kind, 55);
        // The item is a single byte and the change a 4-byte integer after it, hence offset 1 on
        // the next line.
        EXPECT_EQ(a[0].bytes[0], 5);
        EXPECT_EQ(IntAt(a[0].bytes, 1), -2);
    }
    EXPECT_TRUE(Sent(2).empty());
    // Fuel and energy leave out the sender.
    GetMarketNotices().fuel(72, 1, 500, 2);
    EXPECT_EQ(Sent(0).size(), 1u);
    EXPECT_TRUE(Sent(1).empty());
    GetMarketNotices().hull(72, 3, 10);
    auto a = Sent(1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].kind, 79);
    EXPECT_EQ(a[0].bytes[1], 10);
    // Besides checking delivery, this drains the hull notice from slot 0, so the last check sees
    // only what the armour notice for base 80 sends. Nobody is docked there.
    EXPECT_EQ(Sent(0).size(), 1u);
    GetMarketNotices().armour(80, 1, 4);
    EXPECT_TRUE(Sent(0).empty());
}

}  // namespace
