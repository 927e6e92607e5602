// The server frame's answer to a news request: the game's news record and the asker's read
// flags, over the in-process link, read back by the client's decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "netgame/tests/test_server_fixture.h"
#include "story/services.h"
#include "story/services.h"

namespace {

class NewsAnswerTest : public ServerHarness {};

TEST_F(NewsAnswerTest, ANewsRequestIsAnsweredWithTheRecordAndTheReadFlagsTheClientStored) {
    ScriptedClient client;
    JoinInProcess(client);
    const uint16_t c = NewCharacter(-1);
    ASSERT_NE(c, 0xFFFF);
    GetClientSlot(0)->characterIndex = c;
    std::vector<uint8_t> flags(1 + kNewsHeadlines, 0);
    flags[0] = 125;
    flags[1 + 10] = 1;
    flags[1 + 210] = 1;
    client.Raw(flags);
    client.Raw({124});
    std::memset(&client.news, 0x77, sizeof client.news);
    client.Clear();
    Frame(client);
    ASSERT_EQ(client.Count(124), 1);
    ASSERT_FALSE(client.broken);
    NewsRecord none{};
    EXPECT_EQ(std::memcmp(&client.news, &none, sizeof none), 0) << "no headline posted yet";
    EXPECT_EQ(std::memcmp(client.newsRead, flags.data() + 1, kNewsHeadlines), 0);
}

TEST_F(NewsAnswerTest, APlayerWithoutACharacterHasReadNothing) {
    ScriptedClient client;
    JoinInProcess(client);
    std::memset(client.newsRead, 1, sizeof client.newsRead);
    client.Clear();
    client.Raw({124});
    Frame(client);
    ASSERT_EQ(client.Count(124), 1);
    for (uint8_t read : client.newsRead) ASSERT_EQ(read, 0);
}

}  // namespace
