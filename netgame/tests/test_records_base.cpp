// Base, market and list records: exact wire bytes of one case of each, random records checked
// bit for bit against a reference writer of the wire form (bytes the table does not list stay
// as the receiver had them), price factors compared as floats, and names and counts that do
// not fit refused before they are stored.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "netgame/comm_handle.h"
#include "netgame/records/base_records.h"
#include "netgame/tests/record_reference.h"
#include "netgame/tests/support_net.h"

namespace {

using namespace record_reference;

class BaseRecordsTest : public NetTest {};

constexpr Kind V = Kind::Value;
constexpr Kind Fl = Kind::Float;

// Each row gives a record's name, its size in memory, its number of fields on the wire and the
// offsets of its strings, then the fields and the two functions under test. A field is its offset,
// its bytes in memory, its bits on the wire and its kind. The order of the fields is their order
// on the wire, so a swapped pair would fail the comparison.
std::vector<RefRecord> BaseTables() {
    // Bytes 0 to 127 and 1266 to 1291 appear in no field, so they must come through a decode
    // untouched. The rest adds up to 2 + 256 + 8 + 2 + 8 + 9 + 4 + 2 = 291 fields.
    std::vector<RefField> block = {{128, 1, 6, V}, {129, 1, 6, V}};
    AddRun(block, 130, 256, 4, 4, 32, V);
    AddRun(block, 1154, 8, 4, 4, 32, V);
    block.push_back({1186, 4, 32, V});
    block.push_back({1190, 4, 32, V});
    AddRun(block, 1194, 8, 4, 4, 32, V);
    AddRun(block, 1226, 9, 4, 4, 32, V);
    // A flag has no value bits: its presence bit is the value, so anything but zero reads back as
    // 1.
    AddRun(block, 1262, 4, 1, 1, 0, Kind::Flag);
    block.push_back({1292, 1, 6, V});
    block.push_back({1293, 1, 0, Kind::Flag});
    std::vector<RefField> prices;
    // The 256 prices come first and the 256 factors after them, so factor 9 is field 265.
    AddRun(prices, 0, 256, 4, 4, 32, V);
    AddRun(prices, 1024, 256, 4, 4, 32, Fl);
    return {
        {"BaseEntry", 63, 9, {4},
         Fixed({{0, 4, 32, V}, {34, 4, 32, V}, {38, 4, 32, V}, {52, 1, 8, V}, {53, 4, 32, V}, {57, 1, 8, V},
                {42, 10, 0, Kind::Block}, {58, 1, 8, V}, {59, 4, 32, V}}),
         Enc(&EncodeBaseEntry), Dec(&DecodeBaseEntry)},
        {"ArmorState", 40, 2, {}, Fixed({{0, 20, 0, Kind::Block}, {20, 20, 0, Kind::Block}}), Enc(&EncodeArmorState),
         Dec(&DecodeArmorState)},
        {"BaseBlock", 1294, 291, {}, Fixed(block), Enc(&EncodeBaseBlock), Dec(&DecodeBaseBlock)},
        {"GadgetPrices", 2048, 512, {}, Fixed(prices), Enc(&EncodeGadgetPrices), Dec(&DecodeGadgetPrices)},
        {"ArmorPrice", 8, 2, {}, Fixed({{0, 4, 32, V}, {4, 4, 32, Fl}}), Enc(&EncodeArmorPrice), Dec(&DecodeArmorPrice)},
        {"BayRecord", 41, 7, {0},
         Fixed({{30, 2, 16, V}, {32, 2, 16, V}, {34, 1, 8, V}, {35, 1, 8, V}, {36, 1, 8, V}, {37, 2, 16, V},
                {39, 2, 16, V}}),
         Enc(&EncodeBayRecord), Dec(&DecodeBayRecord)},
        {"StoredShip", 35, 2, {0}, Fixed({{30, 4, 32, V}, {34, 1, 8, V}}), Enc(&EncodeStoredShip), Dec(&DecodeStoredShip)},
        {"HullStock", 9, 3, {}, Fixed({{0, 1, 8, V}, {1, 4, 32, V}, {5, 4, 32, Fl}}), Enc(&EncodeHullStock),
         Dec(&DecodeHullStock)},
        {"ItemPriceAtBase", 16, 4, {}, Fixed({{0, 4, 32, V}, {4, 4, 32, V}, {8, 4, 32, Fl}, {12, 4, 32, V}}),
         Enc(&EncodeItemPriceAtBase), Dec(&DecodeItemPriceAtBase)},
        {"NameRecord", 34, 1, {4}, Fixed({{0, 4, 32, V}}), Enc(&EncodeNameRecord), Dec(&DecodeNameRecord)},
        {"BountyTotal", 8, 2, {}, Fixed({{0, 4, 32, V}, {4, 4, 32, V}}), Enc(&EncodeBountyTotal), Dec(&DecodeBountyTotal)},
    };
}

TEST_F(BaseRecordsTest, RandomRecordsMatchTheWireFormAndLeaveUnlistedBytesAlone) {
    uint32_t seed = 1;
    // The two records above 1000 bytes get fewer rounds because each round covers hundreds of
    // fields. Every record has its own seed, which makes a failure repeatable.
    for (const RefRecord& r : BaseTables()) CheckRoundTrips(r, r.size > 1000 ? 60 : 400, seed++);
}

// After the strings comes one bit per group of eight fields, then eight presence bits for each
// group in use, then the values, lowest bit first. Zero fields are left out, and the last byte is
// filled with zero bits.
TEST_F(BaseRecordsTest, GoldenBytesOfOneCaseEach) {
    ReaderHandle r;
    NameRecord vega{};
    std::strcpy(vega.name, "Vega");
    EncodeNameRecord(r.h, vega);
    EXPECT_EQ(TakeOutgoing(r.h), Join(Text("Vega"), {0x00})) << "a name record of id 0 is its string and one byte";
    vega.id = 300;
    EncodeNameRecord(r.h, vega);
    // One group bit and eight presence bits put the value at bit 9. 0x03 sets the group and the
    // first field, and 300 moved up by one bit is 0x0258, sent as 58 02.
    EXPECT_EQ(TakeOutgoing(r.h), Join(Text("Vega"), {0x03, 0x58, 0x02, 0x00, 0x00, 0x00}));

    BaseEntry entry{};
    entry.baseId = 115;
    std::strcpy(entry.name, "Io");
    EncodeBaseEntry(r.h, entry);
    // Nine fields need two group bits, so the first presence bit is bit 2, giving 0x05, and the
    // value starts at bit 10: 115 times 4 is 0x01CC.
    EXPECT_EQ(TakeOutgoing(r.h), Join(Text("Io"), {0x05, 0xCC, 0x01, 0x00, 0x00, 0x00}));

    ArmourState armour{};
    EncodeArmorState(r.h, armour);
    EXPECT_EQ(TakeOutgoing(r.h), Bytes{0x00});
    armour.kinds[0] = 1;
    EncodeArmorState(r.h, armour);
    Bytes kinds = {0x03, 0x02};
    // The block of 20 bytes travels whole once one byte in it is set: 9 + 160 = 169 bits, which
    // fill 22 bytes.
    kinds.resize(22, 0x00);
    EXPECT_EQ(TakeOutgoing(r.h), kinds);

    BaseBlock block;
    std::memset(&block, 0, sizeof block);
    block.mines[3] = 0x01020304;  // attachments, docking slot and shuttles do not travel
    block.dockingSlot = 7;
    block.shuttles[5] = 99;
    EncodeBaseBlock(r.h, block);
    EXPECT_EQ(TakeOutgoing(r.h), Bytes(5, 0x00)) << "37 group bits";
    block.quarantine = 1;
    EncodeBaseBlock(r.h, block);
    // The flag is field 290, the third of group 36. Its group bit is bit 36 and its presence bit
    // is bit 39, together 0x90 in the fifth byte; the other presence bits run over into a sixth.
    EXPECT_EQ(TakeOutgoing(r.h), (Bytes{0x00, 0x00, 0x00, 0x00, 0x90, 0x00}));

    GadgetPrices prices{};
    // Minus zero equals zero as a float, so this factor counts as absent although its bits are not
    // all zero.
    prices.factors[9] = -0.0f;
    EncodeGadgetPrices(r.h, prices);
    EXPECT_EQ(TakeOutgoing(r.h), Bytes(8, 0x00)) << "a base that sells nothing";

    EncodeArmorPrice(r.h, ArmourPrice{1000, 1.5f});
    // The price ends at bit 41, so the factor too is moved up by one bit: 0x3FC00000 becomes
    // 0x7F800000.
    EXPECT_EQ(TakeOutgoing(r.h), (Bytes{0x07, 0xD0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x80, 0x7F, 0x00}));

    BayRecord bay{};
    std::strcpy(bay.name, "Cargo");
    bay.freeCapacity = 5;
    EncodeBayRecord(r.h, bay);
    EXPECT_EQ(TakeOutgoing(r.h), Join(Text("Cargo"), {0x03, 0x0A, 0x00, 0x00}));

    StoredShipEntry ship{};
    ship.hullKind = 2;
    EncodeStoredShip(r.h, ship);
    // The first two bytes are the length of the empty name. The hull kind is the second field, so
    // its presence bit is bit 2 and the mask reads 0x05.
    EXPECT_EQ(TakeOutgoing(r.h), (Bytes{0x00, 0x00, 0x05, 0x04, 0x00}));

    EncodeHullStock(r.h, HullStock{3, 0, 0.0f});
    EXPECT_EQ(TakeOutgoing(r.h), (Bytes{0x03, 0x06, 0x00}));

    EncodeItemPriceAtBase(r.h, ItemPriceAtBase{0, 0, 0.0f, 1});
    // The fourth field has presence bit 4, which with the group bit makes 0x11.
    EXPECT_EQ(TakeOutgoing(r.h), (Bytes{0x11, 0x02, 0x00, 0x00, 0x00, 0x00}));

    EncodeBountyTotal(r.h, BountyTotal{7, 0});
    EXPECT_EQ(TakeOutgoing(r.h), (Bytes{0x03, 0x0E, 0x00, 0x00, 0x00, 0x00}));
}

TEST_F(BaseRecordsTest, TheBaseBlockKeepsTheReceiversAttachmentsAndShuttles) {
    ReaderHandle r;
    BaseBlock sent;
    std::memset(&sent, 0, sizeof sent);
    sent.mineSlots = 3;
    sent.gadgetStock[255] = -5;
    sent.armourStock[7] = 40;
    sent.hatchRequests[2] = 9;
    sent.shuttleSlots = 63;
    sent.mines[0] = 111;
    sent.dockingSlot = 12;
    sent.shuttles[0] = 222;
    EncodeBaseBlock(r.h, sent);
    // Moves the encoded bytes to the incoming side of the same handle, so one handle plays both
    // sender and receiver.
    LoopOutgoing(r.h);
    BaseBlock mine;
    std::memset(&mine, 0, sizeof mine);
    // Values that differ from the sender's, so that an overwritten field shows. Fields outside the
    // wire form must keep them, while a listed field that is absent is set to zero.
    mine.mines[0] = 5;
    mine.dockingSlot = -1;
    mine.shuttles[0] = 6;
    mine.gadgetStock[0] = 77;  // a stock the server no longer reports reads back 0
    ASSERT_EQ(DecodeBaseBlock(r.h, mine), 0);
    EXPECT_EQ(+mine.mines[0], 5u);
    EXPECT_EQ(+mine.dockingSlot, -1);
    EXPECT_EQ(+mine.shuttles[0], 6u);
    EXPECT_EQ(mine.mineSlots, 3);
    EXPECT_EQ(+mine.gadgetStock[0], 0);
    EXPECT_EQ(+mine.gadgetStock[255], -5);
    EXPECT_EQ(+mine.armourStock[7], 40);
    EXPECT_EQ(mine.hatchRequests[2], 1) << "hatch requests travel as their truth";
    EXPECT_EQ(mine.shuttleSlots, 63);
}

TEST_F(BaseRecordsTest, APriceFactorOfMinusZeroIsAbsentAndReadsBackPlusZero) {
    ReaderHandle r;
    HullStock hull{0, 500, -0.0f};
    EncodeHullStock(r.h, hull);
    LoopOutgoing(r.h);
    // Filled with values other than zero, to show that absent fields are written as zero and not
    // skipped.
    HullStock got{9, 9, 2.0f};
    ASSERT_EQ(DecodeHullStock(r.h, got), 0);
    uint32_t bits;
    // The bits are compared because minus zero and plus zero are equal as floats.
    std::memcpy(&bits, &got.factor, 4);
    EXPECT_EQ(bits, 0u);
    EXPECT_EQ(+got.price, 500);
    EXPECT_EQ(got.stock, 0);
}

TEST_F(BaseRecordsTest, NamesThatDoNotFitTheirFieldAreRefusedAndLeftEmpty) {
    // A length of 30 in two bytes, low byte first, then 30 letters. The name fields hold 30 bytes
    // with the terminator, so 29 letters is the most that fits. The zero byte at the end is an
    // empty field mask, which leaves the name as the sole cause of the refusal.
    Bytes longName = {30, 0};
    longName.insert(longName.end(), 30, 'z');
    longName.push_back(0);
    struct Case {
        const char* what;
        Bytes wire;
    };
    const Case cases[] = {
        {"30 characters", longName},
        {"length -1", {0xFF, 0xFF, 0x00}},
        {"a negative length", {0x00, 0x80, 0x00}},
        {"cut short", {0x05, 0x00, 'a', 'b'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int which = 0; which < 4; ++which) {
            // A new handle for each record, since a failed read stays with the handle until the
            // end of the message.
            ReaderHandle r;
            r.Feed(c.wire);
            char* name = nullptr;
            int result = 0;
            NameRecord n;
            BaseEntry e;
            BayRecord b;
            StoredShipEntry s;
            switch (which) {
                // Filling the record with letters leaves no terminator in it, so the zeros found
                // afterwards must have been written by the decoder.
                case 0: std::memset(&n, 'q', sizeof n); result = DecodeNameRecord(r.h, n); name = n.name; break;
                case 1: std::memset(&e, 'q', sizeof e); result = DecodeBaseEntry(r.h, e); name = e.name; break;
                case 2: std::memset(&b, 'q', sizeof b); result = DecodeBayRecord(r.h, b); name = b.name; break;
                default: std::memset(&s, 'q', sizeof s); result = DecodeStoredShip(r.h, s); name = s.name; break;
            }
            EXPECT_EQ(result, -1);
            EXPECT_EQ(name[0], 0);
            EXPECT_EQ(name[29], 0);
            EXPECT_FALSE(EndPeerMessage(r.h, 90, "server"));
        }
    }
}

TEST_F(BaseRecordsTest, ARecordCountIsBoundedByItsArrayBeforeAnyRecordIsRead) {
    struct Case {
        const char* what;
        int64_t count;
        int result;
    };
    const Case cases[] = {
        {"no records", 0, 0},
        {"the whole array", 4, 0},
        {"one more than the array", 5, -1},
        {"a negative count", -1, -1},
        {"a count of 2^31", int64_t{1} << 31, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderHandle r;
        NameRecord n{};
        std::strcpy(n.name, "Tau");
        n.id = 4;
        // Five records are queued, so the count of 5 is refused for the size of the array and not
        // for want of data.
        for (int i = 0; i < 5; ++i) EncodeNameRecord(r.h, n);
        const int32_t queued = static_cast<int32_t>(LoopOutgoing(r.h).size());
        NameRecord list[4];
        // The pattern shows whether a refused call stored anything: an untouched id reads
        // 0x6B6B6B6B.
        std::memset(list, 0x6B, sizeof list);
        // The count is passed in 64 bits, so 2^31 arrives as a large positive number and is
        // refused as such, without turning negative first.
        EXPECT_EQ(DecodeRecordList(r.h, list, 4, c.count, &DecodeNameRecord), c.result);
        if (c.result != 0) {
            EXPECT_EQ(r.h.incoming.Count(), queued) << "nothing read";
            EXPECT_EQ(+list[0].id, 0x6B6B6B6B) << "nothing stored";
            EXPECT_FALSE(EndPeerMessage(r.h, 90, "server"));
        } else {
            for (int64_t i = 0; i < c.count; ++i) EXPECT_EQ(+list[i].id, 4);
        }
    }
}

TEST_F(BaseRecordsTest, TruncatedRecordsAreRefused) {
    ReaderHandle r;
    GadgetPrices prices{};
    for (int i = 0; i < 256; ++i) prices.prices[i] = 1000 + i;
    EncodeGadgetPrices(r.h, prices);
    Bytes wire = TakeOutgoing(r.h);
    // The whole message is 64 group bits, 256 presence bits and 256 values of 32 bits, 1064 bytes;
    // half of it runs out among the prices.
    wire.resize(wire.size() / 2);
    r.Feed(wire);
    GadgetPrices got{};
    EXPECT_EQ(DecodeGadgetPrices(r.h, got), -1);
    EXPECT_FALSE(EndPeerMessage(r.h, 62, "server"));
}

}  // namespace
