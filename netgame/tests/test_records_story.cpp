// Contract, conversation, news, tracking and score records: exact wire bytes of one case of
// each, random records checked bit for bit against a reference writer of the wire form, the
// posted contract's fields picked by its type, and the news answer of message 124 from the
// server frame to the client's state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_state.h"
#include "netgame/comm_handle.h"
#include "netgame/records/base_records.h"
#include "netgame/records/story_records.h"
#include "netgame/tests/record_reference.h"
#include "netgame/tests/support_net.h"

namespace {

using namespace record_reference;

class StoryRecordsTest : public NetTest {};

constexpr Kind V = Kind::Value;

// The posted contract's fields: 22 common ones, then the type's.
std::vector<RefField> ContractFields(const uint8_t* rec) {
    std::vector<RefField> f = {{0, 1, 8, V}, {1, 2, 16, V}, {3, 4, 32, V}, {7, 1, 8, V}};
    AddRun(f, 8, 7, 4, 4, 32, V);
    f.push_back({36, 1, 8, V});
    f.push_back({37, 4, 8, Kind::FloatWhole});
    f.push_back({41, 1, 8, V});
    f.push_back({42, 1, 0, Kind::Flag});
    f.push_back({43, 1, 8, V});
    f.push_back({44, 1, 8, V});
    f.push_back({45, 1, 0, Kind::Flag});
    AddRun(f, 46, 3, 4, 4, 32, V);
    f.push_back({58, 2, 16, V});
    // The last value is the one that costs no bits. For these fields that is -1, so a 0 is sent;
    // for the fields under zero it is the other way round.
    auto unset = [&](uint16_t at) { f.push_back({at, 4, 32, V, -1}); };
    auto zero = [&](uint16_t at) { f.push_back({at, 4, 32, V, 0}); };
    switch (rec[0]) {
        case 1: for (uint16_t at = 60; at <= 80; at += 4) unset(at); break;
        case 2: for (uint16_t at = 60; at <= 84; at += 4) unset(at); break;
        case 3: case 126: case 127: unset(60); break;
        case 4: unset(60); unset(64); unset(68); break;
        // Field 68 comes ahead of 60 and 64 in flag order, so these calls must not be sorted by
        // offset. Type 6 likewise has 64 before 60.
        case 5: unset(68); zero(60); zero(64); break;
        case 6: unset(64); zero(60); break;
        // Other types have no fields from offset 60 on; the bytes there are neither sent nor
        // written.
        default: break;
    }
    return f;
}

std::vector<RefRecord> StoryTables() {
    // The two blocks have one flag each and come before the 211 time stamps, although the second
    // block lies behind them in memory: 211 + 211 * 4 = 1055. That makes the 213 flags given in
    // the table.
    std::vector<RefField> news = {{0, 211, 0, Kind::Block}, {1055, 211, 0, Kind::Block}};
    AddRun(news, 211, 211, 4, 4, 32, V);
    // A row holds the record's size, its number of flags, the offsets of its 30-byte texts, and
    // its fields in flag order. Flag order can differ from memory order, as in PersonalInfo, where
    // 90 precedes 82.
    return {
        {"HailRecord", 34, 2, {0}, Fixed({{30, 2, 14, V}, {32, 2, 14, V}}), Enc(&EncodeHailRecord), Dec(&DecodeHailRecord)},
        {"ConversationState", 66, 2, {0}, Fixed({{30, 4, 32, V}, {34, 32, 0, Kind::Block}}),
         Enc(&EncodeConversationState), Dec(&DecodeConversationState)},
        {"ContractApplicant", 97, 4, {0, 30, 60}, Fixed({{90, 1, 8, V}, {91, 1, 8, V}, {92, 4, 32, V}, {96, 1, 8, V}}),
         Enc(&EncodeContractApplicant), Dec(&DecodeContractApplicant)},
        {"ContractListingEntry", 45, 5, {3},
         Fixed({{0, 1, 8, V}, {1, 2, 16, V}, {33, 4, 32, V}, {37, 4, 32, V}, {41, 4, 32, V}}),
         Enc(&EncodeContractListingEntry), Dec(&DecodeContractListingEntry)},
        {"NewsRecord", 1266, 213, {}, Fixed(news), Enc(&EncodeNewsRecord), Dec(&DecodeNewsRecord)},
        {"PersonalInfo", 92, 12, {0, 39},
         Fixed({{30, 4, 32, V}, {34, 1, 8, V}, {35, 4, 32, V}, {69, 1, 8, V}, {70, 1, 8, V}, {71, 1, 8, V},
                {72, 2, 16, V}, {74, 4, 32, V}, {78, 4, 32, V}, {90, 1, 8, V}, {82, 8, 0, Kind::Block},
                {91, 1, 0, Kind::Flag}}),
         Enc(&EncodePersonalInfo), Dec(&DecodePersonalInfo)},
        {"ScoreEntry", 37, 3, {0}, Fixed({{30, 4, 32, V}, {34, 1, 8, V}, {35, 2, 8, V}}), Enc(&EncodeScoreEntry),
         Dec(&DecodeScoreEntry)},
        {"TrackingListEntry", 62, 1, {0, 30}, Fixed({{60, 2, 16, V}}), Enc(&EncodeTrackingListEntry),
         Dec(&DecodeTrackingListEntry)},
        {"TrackingLogEntry", 68, 2, {4, 34}, Fixed({{0, 4, 32, V}, {64, 4, 32, V}}), Enc(&EncodeTrackingLogEntry),
         Dec(&DecodeTrackingLogEntry)},
    };
}

RefRecord ContractTable() {
    // The flag count stays at 32 for all types, even though no type uses more than 22 + 7 = 29 of
    // them.
    return {"ContractRecord", 88, 32, {}, &ContractFields, Enc(&EncodeContractRecord), Dec(&DecodeContractRecord)};
}

TEST_F(StoryRecordsTest, RandomRecordsMatchTheWireFormAndLeaveUnlistedBytesAlone) {
    uint32_t seed = 100;
    // The seeds are fixed, so a failure repeats on the next run. The large news record gets fewer
    // rounds.
    for (const RefRecord& r : StoryTables()) CheckRoundTrips(r, r.size > 1000 ? 60 : 400, seed++);
}

TEST_F(StoryRecordsTest, RandomContractsOfEveryTypeMatchTheWireForm) {
    const uint8_t types[] = {0, 1, 2, 3, 4, 5, 6, 7, 125, 126, 127, 128, 255};
    Random15 pick(7);
    int calls = 0;
    uint8_t type = 0;
    CheckRoundTrips(ContractTable(), 2000, 8, [&](uint8_t* rec) {
        // The type has to stay the same over both calls for a record, because it decides which
        // fields the reference expects. A new one is drawn only on even calls.
        if (calls++ % 2 == 0) type = types[pick.Next() % 13];  // once per record, kept after filling
        rec[0] = type;
    });
}

TEST_F(StoryRecordsTest, GoldenBytesOfOneCaseEach) {
    ReaderHandle r;
    HailRecord hail{};
    std::strcpy(hail.name, "Kel");
    hail.frequencies[0] = 1000;
    EncodeHailRecord(r.h, hail);
    // Texts go first, then the group bit and flags, then the values: 1000 shifted past nine bits
    // shows as 2000, or 0xD0, 0x07.
    EXPECT_EQ(TakeOutgoing(r.h), Join(Text("Kel"), {0x03, 0xD0, 0x07}));

    EncodeConversationState(r.h, ConversationState{});
    // An empty text still costs its two length bytes; the third byte is the group bit.
    EXPECT_EQ(TakeOutgoing(r.h), (Bytes{0x00, 0x00, 0x00}));

    ContractApplicant applicant{};
    std::strcpy(applicant.names[0], "a");
    std::strcpy(applicant.names[1], "b");
    applicant.career = 7;
    EncodeContractApplicant(r.h, applicant);
    EXPECT_EQ(TakeOutgoing(r.h), Join(Join(Join(Text("a"), Text("b")), Text("")), {0x03, 0x0E, 0x00}));

    ContractListingEntry listing{};
    listing.type = 2;
    std::strcpy(listing.name, "Run");
    EncodeContractListingEntry(r.h, listing);
    // The name is written before the type, although the type lies first in memory.
    EXPECT_EQ(TakeOutgoing(r.h), Join(Text("Run"), {0x03, 0x04, 0x00}));

    NewsRecord news{};
    news.postedAt[5] = 100;
    EncodeNewsRecord(r.h, news);
    // 213 flags need 27 group bits, so the flag byte starts at bit 27. Time stamp 5 is field 2 + 5
    // = 7, whose flag is bit 34, and the value 100 starts at bit 35. That spreads it over 0x24 and
    // 0x03.
    EXPECT_EQ(TakeOutgoing(r.h), (Bytes{0x01, 0x00, 0x00, 0x00, 0x24, 0x03, 0x00, 0x00, 0x00}))
        << "no active item: the arrays' flags are 0, only the time stamp set travels";

    PersonalInfo info{};
    std::strcpy(info.name, "P");
    info.flag91 = 9;
    EncodePersonalInfo(r.h, info);
    // The flag is field 11: second group bit, then bit 3 of a flag byte that starts at bit 2, so
    // 0x02 + 0x20. The 9 travels only as a set flag.
    EXPECT_EQ(TakeOutgoing(r.h), Join(Join(Text("P"), Text("")), {0x22, 0x00}));

    ScoreEntry score{};
    std::strcpy(score.name, "Ace");
    score.team = 255;
    score.slot = 3;
    EncodeScoreEntry(r.h, score);
    // The slot takes two bytes in memory but only 8 bits on the wire. Flags 0x06 give 0x0D, and
    // 255 runs from bit 9 to 16, ahead of the 3.
    EXPECT_EQ(TakeOutgoing(r.h), Join(Text("Ace"), {0x0D, 0xFE, 0x07, 0x00}));

    TrackingListEntry target{};
    std::strcpy(target.name, "A");
    std::strcpy(target.commander, "B");
    EncodeTrackingListEntry(r.h, target);
    EXPECT_EQ(TakeOutgoing(r.h), Join(Join(Text("A"), Text("B")), {0x00}));

    TrackingLogEntry log{};
    std::strcpy(log.place, "X");
    log.kind = 2;
    EncodeTrackingLogEntry(r.h, log);
    EXPECT_EQ(TakeOutgoing(r.h), Join(Join(Text("X"), Text("")), {0x05, 0x04, 0x00, 0x00, 0x00, 0x00}));
}

// Bytes that still show the sentinel after decoding were not written by the decoder.
ContractRecord Filled(uint8_t sentinel) {
    ContractRecord c;
    std::memset(&c, sentinel, sizeof c);
    return c;
}

TEST_F(StoryRecordsTest, ContractFieldsFollowTheType) {
    ReaderHandle r;
    ContractRecord c{};
    c.type = 3;
    c.typeFields[0] = -1;
    EncodeContractRecord(r.h, c);
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x11, 0x30, 0x00})) << "field 60 at -1 costs no bits";
    ContractRecord got = Filled(0x5A);
    ASSERT_EQ(DecodeContractRecord(r.h, got), 0);
    EXPECT_EQ(+got.typeFields[0], -1);
    EXPECT_EQ(+got.typeFields[1], 0x5A5A5A5A) << "type 3 has no field 64";

    c.typeFields[0] = 5;
    EncodeContractRecord(r.h, c);
    // Group bits 0 and 2 make the 5 in 0x15. The flag for field 60 is bit 18 and type 3 starts at
    // bit 20, which together give 0x34; the value 5 starts at bit 28 and shows as 0x50.
    EXPECT_EQ(LoopOutgoing(r.h), (Bytes{0x15, 0x00, 0x34, 0x50, 0x00, 0x00, 0x00, 0x00}));
    got = Filled(0x5A);
    ASSERT_EQ(DecodeContractRecord(r.h, got), 0);
    EXPECT_EQ(+got.typeFields[0], 5);

    ContractRecord five{};
    five.type = 5;
    EncodeContractRecord(r.h, five);
    LoopOutgoing(r.h);
    got = Filled(0x5A);
    ASSERT_EQ(DecodeContractRecord(r.h, got), 0);
    EXPECT_EQ(+got.typeFields[0], 0) << "type 5: field 60 of 0 reads back 0";
    EXPECT_EQ(+got.typeFields[1], 0);
    EXPECT_EQ(+got.typeFields[2], 0) << "field 68 of 0 is sent, as it is not -1";
    EXPECT_EQ(+got.typeFields[3], 0x5A5A5A5A);

    for (uint8_t type : {0, 7, 125, 128, 255}) {
        SCOPED_TRACE(+type);
        ContractRecord other;
        std::memset(&other, 0, sizeof other);
        other.type = type;
        for (int32_t& v : other.typeFields) v = 1234;
        // More than the 8 bits of the factor can hold, so it arrives capped at 255 and not wrapped
        // to 44.
        other.factor = 300.0f;
        EncodeContractRecord(r.h, other);
        LoopOutgoing(r.h);
        got = Filled(0x5A);
        ASSERT_EQ(DecodeContractRecord(r.h, got), 0);
        EXPECT_EQ(got.type, type);
        EXPECT_EQ(+got.factor, 255.0f) << "the factor travels as a whole number up to 255";
        for (int32_t v : got.typeFields) EXPECT_EQ(+v, 0x5A5A5A5A) << "offsets from 60 are not written";
    }
}

TEST_F(StoryRecordsTest, TextsThatDoNotFitTheirFieldAreRefused) {
    Bytes longName = {30, 0};
    // Thirty characters fill the 30-byte field and leave no room for the closing zero.
    longName.insert(longName.end(), 30, 'z');
    longName.push_back(0);
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        ReaderHandle r;
        int result = 0;
        switch (which) {
            case 0: {
                r.Feed(longName);
                HailRecord h{};
                result = DecodeHailRecord(r.h, h);
                EXPECT_EQ(h.name[0], 0);
                break;
            }
            case 1: {
                // The first text is valid, so the refusal must come from the second one.
                r.Feed(Join(Text("ok"), longName));
                ContractApplicant a{};
                result = DecodeContractApplicant(r.h, a);
                EXPECT_EQ(a.names[1][0], 0);
                break;
            }
            case 2: {
                // The length reads as -1 and must not be taken for a large size.
                r.Feed({0xFF, 0xFF});
                TrackingLogEntry e{};
                result = DecodeTrackingLogEntry(r.h, e);
                break;
            }
            default: {
                // The second text announces four characters but only one follows.
                r.Feed(Join(Text("a"), {0x04, 0x00, 'b'}));
                PersonalInfo p{};
                result = DecodePersonalInfo(r.h, p);
                EXPECT_EQ(p.secondName[0], 0);
                break;
            }
        }
        EXPECT_EQ(result, -1);
        EXPECT_FALSE(EndPeerMessage(r.h, 36, "server"));
    }
}

TEST_F(StoryRecordsTest, TheClientKeepsTheNewsAnswerForTheNewsScreen) {
    // The handler stores its result in the client state, which therefore has to exist before the
    // call.
    ASSERT_TRUE(CreateClientState());
    ReaderHandle r;
    NewsRecord news{};
    news.active[3] = 1;
    news.postedAt[3] = 4000;
    news.factions[3] = 4;
    uint8_t read[kNewsHeadlines] = {};
    read[3] = 1;
    EncodeNewsAnswer(r.h, news, read);
    LoopOutgoing(r.h);
    ServerMessageHandler handler = GetServerMessageHandler(124);
    ASSERT_NE(handler, nullptr);
    ASSERT_EQ(handler(r.h, 124), 0);
    EXPECT_EQ(r.h.incoming.Count(), 0);
    // The reference stays valid only until the state is freed at the end of the test.
    const ClientState& s = *Client().state;
    EXPECT_EQ(s.newsReceived, 1);
    EXPECT_EQ(std::memcmp(&s.news, &news, sizeof news), 0);
    EXPECT_EQ(std::memcmp(s.newsRead, read, sizeof read), 0);

    // An answer without its read flags ends the connection.
    EncodeNewsAnswer(r.h, news, read);
    Bytes cut = TakeOutgoing(r.h);
    // The read flags come last in the answer, so dropping one byte leaves the news record itself
    // complete.
    cut.resize(cut.size() - 1);
    r.Feed(cut);
    EXPECT_EQ(handler(r.h, 124), -1);
    FreeClientState();
}

}  // namespace
