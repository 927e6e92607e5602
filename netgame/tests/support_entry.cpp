/*
 * Prepares both ends of a login: host settings and client slots on one side, a filled login record
 * and a connected client on the other. StartEntryServer has to run before ConnectTcpClient, which
 * searches the slots it creates, and StopEntryServer puts the hooks and services back for the next
 * test. A login normally goes from MakeLoginRecord, through ScrambleWithZeros if zero bytes are
 * wanted, to SendLoginMessage on the connected handle.
 */
#include "netgame/tests/support_entry.h"

#include <cstring>

#include "foundation/drexl.h"
#include "foundation/scramble.h"
#include "foundation/settings.h"
#include "netgame/codec.h"
#include "netgame/entry/entry.h"
#include "netgame/server/server.h"
#include "netgame/sockets.h"
#include "platform/net.h"
#include "story/services.h"
#include "universe/testing/game_context.h"

void EntryTest::SetHostSettings(int32_t gameType) {
    SettingsBlock& s = LiveSettings();
    s.game_type = gameType;
    s.net_max_players = 8;
    s.net_dedicatedserver = kServerNo;
    s.net_game_port = 0;
}

GalObj* EntryTest::MakeHomeBase() {
    UniversePosition p = MakePosition(2000000, 0, 0);
    GalObj* base = NewObject(&p, 2, 115);
    base->modelId = 5702;
    const uint16_t owner = NewCharacter(-1);
    CharacterAt(owner)->state = 3;
    CharacterAt(owner)->career = 7;
    base->characterIndex = owner;
    return base;
}

void EntryTest::StartEntryServer() {
    ServerCreateSlots(8);
    ResetServerHooks();
    InstallClientEntry();
    GetEntryServices() = EntryServices{};
}

void EntryTest::StopEntryServer() {
    ServerFreeSlots();
    ResetServerHooks();
    GetEntryServices() = EntryServices{};
}

LoginRecord EntryTest::MakeLoginRecord(const char* player, const char* ship, const char* password) {
    LoginRecord l;
    // Clears padding and every field not set below, so that two logins built from the same
    // arguments start from the same bytes.
    std::memset(&l, 0, sizeof l);
    std::strcpy(l.playerName, player);
    std::strcpy(l.shipName, ship);
    l.money = 1000;
    l.team = 255;
    const void* data = DREXL_RequestResource(ResourceId(kArchiveGame, kPresetDesignsResource));
    // The preset is copied into the record before its resource is released, so the login keeps no
    // pointer into the block cache.
    std::memcpy(&l.ship, data, sizeof l.ship);
    DREXL_UnRequest(data);
    uint8_t scrambled[8], salt[8];
    int16_t offset = 0;
    EXPECT_TRUE(ScrambleLoginPassword(password, scrambled, &offset, salt));
    std::memcpy(l.password, scrambled, 8);
    std::memcpy(l.salt, salt, 8);
    l.scrambleOffset = offset;
    return l;
}

void EntryTest::ScrambleWithZeros(LoginRecord& login, const char* password) {
    const auto* table = static_cast<const uint8_t*>(DREXL_RequestResource(ResourceId(kArchiveGame, 3000)));
    uint8_t block[8];
    MakePasswordBlock(password, block);
    const int offset = 1023;
    // Each chosen salt byte is the password byte xor the table byte, so xoring all three together
    // gives zero. The highest table index read is 1023 + 7 = 1030.
    for (int i : {0, 3, 7}) login.salt[i] = static_cast<uint8_t>(block[i] ^ table[offset + i]);
    DREXL_UnRequest(table);
    login.scrambleOffset = offset;
    uint8_t scrambled[8];
    ASSERT_TRUE(RescrambleLoginPassword(password, scrambled, offset, login.salt));
    ASSERT_EQ(scrambled[0], 0);
    ASSERT_EQ(scrambled[7], 0);
    std::memcpy(login.password, scrambled, 8);
}

void EntryTest::SendLoginMessage(COMM_HANDLE& h, const LoginRecord& l, const char* chosenPassword, uint8_t version) {
    h.SendByte(15);
    h.SendByte(version);
    EncodeLoginRecord(h, l);
    // A null chosen password adds nothing to the message, while an empty one still goes out as a
    // string.
    if (chosenPassword) SendString(h, chosenPassword);
    ASSERT_EQ(h.Flush(0), 0);
}

int EntryTest::ConnectTcpClient(COMM_HANDLE& client, const std::function<void()>& frame) {
    OpenListenSlot();
    uint16_t port = 0;
    int listening = -1;
    // The walk ends at the first index without a slot. The real port is read from the slot because
    // the settings ask for port 0.
    for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i)
        if (s->state == kSlotListening) {
            port = GetTcpSlotPort(s->link.link & 0xFFFF);
            listening = i;
        }
    EXPECT_GE(listening, 0);
    EXPECT_EQ(client.OpenClient(kLinkTcp, ConnectAddress{plat::LoopbackAddress(), port, 0}), 0);
    EXPECT_TRUE(PumpUntil([&] {
        frame();
        return GetClientSlot(listening)->state == kSlotConnected;
    }));
    return listening;
}
