// The comm channels over a real login on loopback TCP: the comm screen sends the reserved flags
// and the channels of the player's career; the client's edits reach only its free channels.
#include <cstring>
#include <optional>
#include <string>

#include "foundation/drexl.h"
#include "foundation/scramble.h"
#include "foundation/settings.h"
#include "netgame/codec.h"
#include "netgame/entry/entry.h"
#include "netgame/server/comm_channels.h"
#include "netgame/sockets.h"
#include "netgame/tests/support_entry.h"
#include "netgame/tests/support_game.h"
#include "netgame/tests/test_server_fixture.h"
#include "platform/net.h"

namespace {

class CommChannels : public GameNetTest<EntryTest> {
protected:
    void SetUp() override {
        SetUpGame();
        if (HasFatalFailure()) return;
        SetHostSettings(4);  // training: career 7 at base 115
        LiveSettings().game_max_ship_value = 0;
        MakeHomeBase();
        StartEntryServer();
        InstallCommChannels();
    }
    void TearDown() override {
        client.reset();
        StopEntryServer();
        TearDownGame();
    }

    void Frame() {
        ServerFrame(1);
        ++Sim().frame;
    }
    // Connects a scripted client over loopback TCP and logs it in with the first preset design.
    int Join() {
        client.emplace();
        const int slot = ConnectTcpClient(client->link, [&] { Frame(); });
        SendLoginMessage(client->link, MakeLoginRecord("Vera", "Lark", "secret"), "secret", 1);
        EXPECT_TRUE(PumpUntil([&] {
            Frame();
            return GetClientSlot(slot)->state == kSlotInGame;
        }));
        return slot;
    }
    // Sends what is queued and runs frames until a message 35 arrives.
    bool ChannelsArrive() {
        client->Flush();
        client->Clear();
        return PumpUntil([&] {
            Frame();
            client->Receive();
            return client->Count(35) > 0;
        });
    }
    // The channel entries as the client holds them.
    RelationEntry Channel(int i) const { return client->channels[i / 4].entries[i % 4]; }

    std::optional<ScriptedClient> client;
};

TEST_F(CommChannels, TheCommScreenShowsTheCareersChannels) {
    const int slot = Join();
    ASSERT_GE(slot, 0);
    ControlRecord record = NeutralControlRecord();
    record.action = 53;
    client->Control(record);
    ASSERT_TRUE(ChannelsArrive());
    EXPECT_FALSE(client->broken);
    EXPECT_EQ(GetClientSlot(slot)->interface, kIfComm);
    EXPECT_GT(client->Count(42), 0);
    ASSERT_GT(client->Count(123), 0);
    const uint8_t reserved[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    EXPECT_EQ(std::memcmp(client->reserved.flags, reserved, 8), 0);
    // An Earth pilot: the open channel 1 both ways, the career pair in slot 3 (switched on at
    // entry; the first tick has rolled the pair), its contract slot 2 and the rest off.
    const int16_t comm = static_cast<int16_t>(CareerFrequencies(7)->commTransmit);
    const int16_t sensor = static_cast<int16_t>(CareerFrequencies(7)->sensorTransmit);
    EXPECT_NE(comm, 0);
    struct Want {
        int channel;
        int16_t frequency;
        uint8_t on;
    } want[] = {{0, 0, 0},  {1, 9999, 1}, {2, 0, 0},  {3, comm, 1},  {4, 0, 0},  {5, 9999, 1},
                {6, 0, 0},  {7, comm, 1}, {8, 0, 0},  {9, 0, 0},     {10, 0, 0}, {11, sensor, 1},
                {12, 0, 0}, {13, 0, 0},   {14, 0, 0}, {15, sensor, 1}};
    for (const Want& w : want) {
        EXPECT_EQ(+Channel(w.channel).frequency, +w.frequency) << w.channel;
        EXPECT_EQ(+Channel(w.channel).on, +w.on) << w.channel;
    }
}

TEST_F(CommChannels, AClientChangesOnlyItsFreeChannels) {
    const int slot = Join();
    ASSERT_GE(slot, 0);
    COMM_HANDLE& h = client->link;
    h.SendByte(138);  // the client holds the channels before it edits them
    ASSERT_TRUE(ChannelsArrive());
    // The group that follows the index carries the client's own entries after the edited one.
    auto setChannel = [&](uint8_t index, int16_t frequency, uint8_t on) {
        h.SendByte(153);
        h.SendByte(index);
        RelationGroup g{{{frequency, on}, {5, 1}, {5, 1}, {5, 1}}};
        for (int k = 1; k < 4; ++k)
            if (index + k < 16) g.entries[k] = Channel(index + k);
        EncodeRelationGroup(h, g);
    };
    setChannel(0, 500, 1);     // free: stored
    setChannel(3, 77, 0);      // comm slot 3 is the career's
    setChannel(10, 88, 1);     // sensor slot 2 takes contract frequencies
    setChannel(13, 16000, 1);  // free; beyond 9999
    setChannel(200, 1, 1);     // no such channel
    h.SendByte(138);
    ASSERT_TRUE(ChannelsArrive());
    EXPECT_EQ(client->Count(123), 0);  // 138 sends the channels alone
    EXPECT_EQ(+Channel(0).frequency, 500);
    EXPECT_EQ(+Channel(0).on, 1);
    EXPECT_EQ(+Channel(1).frequency, 9999);
    const int16_t comm = static_cast<int16_t>(CareerFrequencies(7)->commTransmit);
    const int16_t sensor = static_cast<int16_t>(CareerFrequencies(7)->sensorTransmit);
    EXPECT_EQ(+Channel(3).frequency, comm);
    EXPECT_EQ(+Channel(3).on, 1);
    EXPECT_EQ(+Channel(10).frequency, 0);
    EXPECT_EQ(+Channel(13).frequency, 9999);

    // A group from entry 12 edits the four last entries; the reserved ones stay the career's.
    h.SendByte(153);
    h.SendByte(12);
    EncodeRelationGroup(h, RelationGroup{{{300, 1}, {301, 1}, {302, 1}, {303, 1}}});
    h.SendByte(138);
    ASSERT_TRUE(ChannelsArrive());
    EXPECT_EQ(+Channel(12).frequency, 300);
    EXPECT_EQ(+Channel(13).frequency, 301);
    EXPECT_EQ(+Channel(14).frequency, 0);
    EXPECT_EQ(+Channel(15).frequency, sensor);

    // Message 35 from the client: all 16 at once, the reserved ones kept; then 123 asks again.
    h.SendByte(35);
    for (int g = 0; g < 4; ++g) EncodeRelationGroup(h, RelationGroup{{{42, 1}, {42, 1}, {42, 1}, {42, 1}}});
    h.SendByte(123);
    ASSERT_TRUE(ChannelsArrive());
    EXPECT_GT(client->Count(123), 0);
    for (int i = 0; i < 16; ++i) {
        const bool reserved = (i % 4) >= 2;
        EXPECT_EQ(+Channel(i).frequency, reserved ? (i % 4 == 2 ? 0 : (i < 8 ? comm : sensor)) : 42) << i;
    }
    EXPECT_EQ(GetClientSlot(slot)->state, kSlotInGame);
}

TEST_F(CommChannels, RelationGroupsRoundTripWithoutTheirZeroFrequencies) {
    GalObj ship{};
    for (int i = 0; i < 16; ++i) ship.channels[i] = {static_cast<int16_t>(i % 3 == 0 ? 0 : 1000 + i), uint8_t(i & 1)};
    ReaderHandle reader;
    SendAllegianceSlots(ship, reader.h);
    const std::vector<uint8_t> full = TakeOutgoing(reader.h);
    GalObj quiet{};
    SendAllegianceSlots(quiet, reader.h);
    const std::vector<uint8_t> zero = TakeOutgoing(reader.h);
    EXPECT_LT(zero.size(), full.size());  // a zero frequency costs no frequency bits
    reader.Feed(full);
    GalObj back{};
    std::memset(back.channels, 0x7F, sizeof back.channels);
    ASSERT_EQ(ReceiveAllegianceSlots(back, reader.h), 0);
    EXPECT_EQ(std::memcmp(back.channels, ship.channels, sizeof ship.channels), 0);
    reader.Feed({full.begin(), full.begin() + 2});  // cut short
    EXPECT_EQ(ReceiveAllegianceSlots(back, reader.h), -1);
    EXPECT_EQ(std::memcmp(back.channels, ship.channels, sizeof ship.channels), 0);  // left as it was
}

}  // namespace
