// The story records of a server game: start and end, the hooks they fill, headline notices to
// the players, call signs chosen through the client slots, and the saved-game sections.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/random.h"
#include "netgame/server/server.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/tests/support_harness.h"

namespace {

// Runs the story server with four client slots and checks what it does for players and for saved
// data. Player fills a slot with a character, a ship and a pilot state, which the headline notices
// and call signs depend on, and Sent drains what was queued for that slot's client. SetUp brings
// up the harness, the story server and the slots in that order and TearDown takes them down in
// reverse, so a test that ends the server must start it again.
class StoryServer : public UniverseHarness {
protected:
    void SetUp() override {
        UniverseHarness::SetUp();
        StoryServerStart();
        ServerCreateSlots(4);
    }
    void TearDown() override {
        // The loop ends at the first index without a slot. The queues are freed here because
        // ServerFreeSlots then takes the slots away.
        for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i) s->link.outgoing.Free();
        ServerFreeSlots();
        StoryServerEnd();
        UniverseHarness::TearDown();
    }
    // An in-game slot with a player character (state 4) of the career and a ship holding the
    // call sign.
    void Player(int slot, int career, int notices, int pseudo = kNoPseudoIdentity, int deserted = 0) {
        ClientSlot* s = GetClientSlot(slot);
        s->state = kSlotInGame;
        s->link.outgoing.Init(1024);
        // The character and the ship get the same number, 32000 + slot, which differs from slot to
        // slot.
        const uint16_t ci = NewCharacter(32000 + slot);
        UniverseCharacter* c = CharacterAt(ci);
        c->state = 4;
        c->career = static_cast<uint8_t>(career);
        c->newsNotices = static_cast<uint8_t>(notices);
        c->deserted = static_cast<uint8_t>(deserted);
        s->characterIndex = ci;
        GalObj* ship = Make(0, 0, 0, 0, 32000 + slot);
        uint16_t handle = 0;
        auto* pilot = static_cast<PlayerPilotState*>(DREXL_NewHandle(&handle, kPlayerPilotStateSize));
        ship->auxHandle = handle;
        // Clearing must come before waitingRoom is set, or it would wipe the call sign.
        std::memset(pilot, 0, kPlayerPilotStateSize);
        pilot->waitingRoom = static_cast<uint8_t>(pseudo);
        // The pointer must not be used after this release; the ship keeps the handle instead.
        DREXL_UnRequest(pilot);
        s->playerObject = ship->uniqueId;
    }
    // Bytes queued for the slot's client.
    std::vector<uint8_t> Sent(int slot) {
        ByteQueue& q = GetClientSlot(slot)->link.outgoing;
        // Reading empties the queue, so a second call returns only what was queued since the
        // first.
        std::vector<uint8_t> bytes(static_cast<size_t>(q.Count()));
        if (!bytes.empty()) q.Get(bytes.data(), static_cast<int32_t>(bytes.size()));
        return bytes;
    }
};

TEST_F(StoryServer, StartFillsTheHooksAndEndEmptiesThem) {
    EXPECT_NE(GetTickServices().purgeTracking, nullptr);
    EXPECT_NE(GetPlayerShipHooks().waitingRoomIndex, nullptr);
    ASSERT_NE(ServerTrackingInfo(), nullptr);
    EXPECT_EQ(ShipNamePools()[5].count, 112);
    const TrackingLogEntry e{1, "", "Dock", kTrackDock};
    ServerTrackingInfo()->addLog("Kestrel", "", &e);
    GetTickServices().purgeTracking();  // game time 0: nothing is old yet
    EXPECT_EQ(ServerTrackingInfo()->Count(), 1);
    StoryServerEnd();
    EXPECT_EQ(GetTickServices().purgeTracking, nullptr);
    EXPECT_EQ(GetPlayerShipHooks().waitingRoomIndex, nullptr);
    EXPECT_EQ(ServerTrackingInfo(), nullptr);
    // TearDown ends the server once more, so it has to be running again.
    StoryServerStart();
}

TEST_F(StoryServer, HeadlineNoticesReachTheRightPlayers) {
    Player(0, 1, 1);  // a pirate with notices: told of a mercenary posting
    Player(1, 1, 0);  // a pirate without notices
    Player(2, 2, 1);  // a mercenary
    Player(3, 7, 1);  // Earth: not told
    // Drops anything that setting up the players may have queued, so the checks below see the
    // notice alone.
    for (int s = 0; s < 4; ++s) Sent(s);
    ASSERT_TRUE(PostNewsHeadline(17, 2));
    EXPECT_EQ(Sent(0), std::vector<uint8_t>{88});
    EXPECT_TRUE(Sent(1).empty());
    EXPECT_EQ(Sent(2), std::vector<uint8_t>{88});
    EXPECT_TRUE(Sent(3).empty());
    EXPECT_EQ(ServerNewsRecord().active[17], 1);
    // The 2 passed in is recorded as 4, which is 1 << 2.
    EXPECT_EQ(ServerNewsRecord().factions[17], 4);
    EXPECT_EQ(+ServerNewsRecord().postedAt[17], static_cast<int32_t>(GetGameClock().Now()));
    // Headlines run from 0 to 210, so 211 is the first number outside.
    EXPECT_FALSE(PostNewsHeadline(211, 2));
}

TEST_F(StoryServer, MarsPlayersFlyAsNergalThreeAndFour) {
    EXPECT_EQ(GetPlayerShipHooks().waitingRoomIndex(0, 8), 6);
    Player(0, 8, 1, 6);
    // Slot 0 now holds 6, so the next player is given 7. Asking before each Player call is what
    // makes the two answers differ.
    EXPECT_EQ(GetPlayerShipHooks().waitingRoomIndex(1, 8), 7);
    Player(1, 8, 1, 7);
    char name[30];
    GetPseudoShipName(6, name);
    EXPECT_STREQ(name, "Nergal 03");
    GetPseudoShipName(7, name);
    EXPECT_STREQ(name, "Nergal 04");
}

TEST_F(StoryServer, ThirdMarsPlayerTakesTheFirstSignWhenTheFirstFoundHoldsTheSecond) {
    Player(0, 8, 1, 7);
    Player(1, 8, 1, 6);
    // The answer is 6 although slot 1 already has it: slot 0 is found first, and its 7 decides.
    EXPECT_EQ(RSVPManager::FindClientPseudoIndex(2, 8), 6);
    // Deserters do not count.
    Player(3, 7, 1, 4, 1);
    EXPECT_EQ(RSVPManager::FindClientPseudoIndex(2, 7), 4);
    EXPECT_EQ(RSVPManager::FindClientPseudoIndex(2, 5), kNoPseudoIdentity);
}

TEST_F(StoryServer, SavedSectionsRoundTripAndDamagedOnesAreRefused) {
    // News.
    MarkHeadlinePosted(ServerNewsRecord(), 3, 8, 777);
    std::vector<uint8_t> news;
    SaveNewsSection(ServerNewsRecord(), news);
    // Six bytes for each of 211 headlines.
    ASSERT_EQ(news.size(), 1266u);
    NewsRecord loaded{};
    EXPECT_FALSE(LoadNewsSection(news.data(), news.size() - 1, loaded));
    ASSERT_TRUE(LoadNewsSection(news.data(), news.size(), loaded));
    EXPECT_EQ(+loaded.postedAt[3], 777);

    // Tracking records keep their order.
    trackingInfo& info = *ServerTrackingInfo();
    const TrackingLogEntry e{5, "", "Dock", kTrackDock};
    info.addLog("First", "A", &e);
    info.addLog("Second", "B", &e);
    std::vector<uint8_t> tracking;
    SaveTrackingSection(info, tracking);
    ASSERT_EQ(tracking.size(), 4u + 2 * 742);
    trackingInfo copy;
    ASSERT_TRUE(LoadTrackingSection(tracking.data(), tracking.size(), copy));
    ASSERT_EQ(copy.Count(), 2);
    // The newest record stands in front, and this load keeps that order.
    EXPECT_STREQ(copy.Records()[0]->fields.shipName, "Second");
    TrackingLogEntry out[kTrackingRingSize];
    EXPECT_EQ(copy.FindTrackingLogByName("First", out), 1);
    EXPECT_FALSE(LoadTrackingSection(tracking.data(), tracking.size() - 1, copy));
    std::vector<uint8_t> badCount = tracking;
    // Changes the low byte of the count, so three records are claimed where two follow.
    badCount[0] = 3;
    EXPECT_FALSE(LoadTrackingSection(badCount.data(), badCount.size(), copy));
    // Neither refused load has touched the two records read earlier.
    EXPECT_EQ(copy.Count(), 2);

    // Pools: count, cursor and names.
    PickShipName(2);
    PickShipName(2);
    std::vector<uint8_t> pools;
    SaveShipNamePools(pools);
    // A copy, since InitShipNamePools fills the pools anew. The other seed below makes it likely
    // that only a real load can bring the old names back.
    const ShipNamePool before = ShipNamePools()[1];
    SimRandom().Seed(99);
    InitShipNamePools();
    ASSERT_TRUE(LoadShipNamePools(pools.data(), pools.size()));
    EXPECT_EQ(ShipNamePools()[1].cursor, 2);
    // A pick moves the cursor before reading: from 2 to 3, which gives names[3].
    EXPECT_STREQ(PickShipName(2), before.names[3]);
    EXPECT_FALSE(LoadShipNamePools(pools.data(), pools.size() - 1));
    std::vector<uint8_t> badCursor = pools;
    const int32_t cursor = 6;  // pool 1 holds 6 names: cursor 6 is outside
    // Offset 4 skips the first pool's count and lands on its cursor.
    std::memcpy(badCursor.data() + 4, &cursor, 4);
    EXPECT_FALSE(LoadShipNamePools(badCursor.data(), badCursor.size()));
}

}  // namespace
