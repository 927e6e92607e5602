// The story's answers to the screens' requests in a game without contracts, conversations or
// invitations: every request is read whole (the next message of its packet reads correctly) and
// answered as "nothing"; the client's contract listing and status reports; invitation waits.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "netgame/server/server.h"
#include "netgame/services.h"
#include "story/services.h"
#include "universe/tests/support_harness.h"

namespace {

// Message handlers are called directly on in-memory queues, with no network in between. The fields
// of a message are encoded by the ordinary senders, this byte is put behind them, and the handler
// is run. Reading the marker back afterwards proves that the handler took exactly its own bytes:
// one too few or too many and a different value, or nothing, would come out.
constexpr uint8_t kMarker = 0xA5;  // the kind byte of the message that follows

// The bytes a writer puts on a handle.
std::vector<uint8_t> Bytes(const std::function<void(COMM_HANDLE&)>& write) {
    // A scratch handle with only its outgoing queue set up, so the writer may send up to 8192
    // bytes but must not receive.
    COMM_HANDLE w;
    w.outgoing.Init(8192);
    write(w);
    std::vector<uint8_t> out(static_cast<size_t>(w.outgoing.Count()));
    // A writer that sends nothing, as for kind 118 below, gives an empty vector and skips the
    // read.
    if (!out.empty()) w.outgoing.Get(out.data(), static_cast<int32_t>(out.size()));
    w.outgoing.Free();
    return out;
}

// Slot 0 stands for the server's end and `link` for a client's end; neither is connected, so tests
// fill the incoming queues by hand. The client handlers tested here are only fed data, hence the
// small outgoing queue on `link`.
class StoryRequests : public UniverseHarness {
protected:
    void SetUp() override {
        UniverseHarness::SetUp();
        StoryServerStart();
        ServerCreateSlots(1);
        COMM_HANDLE& h = GetClientSlot(0)->link;
        h.incoming.Init(8192);
        h.outgoing.Init(8192);
        link.incoming.Init(16384);
        link.outgoing.Init(64);
    }
    void TearDown() override {
        // The slot's queues are reached through the slot, so they are freed before the slots are.
        COMM_HANDLE& h = GetClientSlot(0)->link;
        h.incoming.Free();
        h.outgoing.Free();
        ServerFreeSlots();
        StoryServerEnd();
        link.incoming.Free();
        link.outgoing.Free();
        UniverseHarness::TearDown();
    }
    // Drains the slot's outgoing queue, so each call returns only what was sent since the last one
    // and no case sees an earlier answer.
    std::vector<uint8_t> Answer() {
        ByteQueue& q = GetClientSlot(0)->link.outgoing;
        std::vector<uint8_t> out(static_cast<size_t>(q.Count()));
        if (!out.empty()) q.Get(out.data(), static_cast<int32_t>(out.size()));
        return out;
    }
    COMM_HANDLE link;  // a client's end for the client handlers
};

TEST_F(StoryRequests, EveryRequestIsReadWholeAndAnsweredAsNothing) {
    // The refusal is a length of 12 followed by the 12 letters, without a closing zero.
    const std::vector<uint8_t> contractFail = Bytes([](COMM_HANDLE& h) {
        h.SendByte(112);
        SendInt(h, 12);
        h.Send("ContractFail", 12);
    });
    const std::vector<uint8_t> noContracts = Bytes([](COMM_HANDLE& h) {
        h.SendByte(118);
        SendInt(h, 0);
    });
    // `fields` leaves out the kind byte, because the handler gets the kind as an argument. An
    // empty `answer` means that nothing may be sent back.
    struct Case {
        uint8_t kind;
        std::function<void(COMM_HANDLE&)> fields;
        std::vector<uint8_t> answer;
    } cases[] = {
        {101, [](COMM_HANDLE& h) { SendInt(h, 77); }, {101, 0}},
        {102,
         [](COMM_HANDLE& h) {
             ConversationState s{};
             std::strcpy(s.name, "Harbour talk");
             s.value = 3;
             for (int i = 0; i < 32; ++i) s.state[i] = static_cast<uint8_t>(i);
             EncodeConversationState(h, s);
         },
         {}},
        {112, [](COMM_HANDLE& h) { SendInt(h, 1234); }, contractFail},
        {113, [](COMM_HANDLE& h) { SendInt(h, 1234); }, {}},
        {116, [](COMM_HANDLE& h) { SendInt(h, 1234); h.SendByte(1); }, {}},
        {118, [](COMM_HANDLE&) {}, noContracts},
        {139, [](COMM_HANDLE& h) { SendInt(h, 1234); }, {}},
        {140, [](COMM_HANDLE& h) { h.SendByte(1); SendInt(h, 55); }, {}},
        {141, [](COMM_HANDLE& h) { SendInt(h, 55); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        // Handlers are looked up by kind in a table that StoryServerStart fills, so null here
        // means the kind was not registered.
        const ClientMessageHandler handler = GetClientMessageHandler(c.kind);
        ASSERT_NE(handler, nullptr);
        COMM_HANDLE& h = GetClientSlot(0)->link;
        std::vector<uint8_t> in = Bytes(c.fields);
        in.push_back(kMarker);
        h.incoming.Put(in.data(), static_cast<int32_t>(in.size()));
        handler(0, c.kind, ClientMessageFields{});
        EXPECT_FALSE(h.Overrun());
        // Exactly the marker may be left over, and no overrun flagged.
        EXPECT_EQ(h.incoming.Count(), 1);
        EXPECT_EQ(h.ReceiveByte(), kMarker);
        EXPECT_EQ(Answer(), c.answer);
    }
    // A request cut short flags the link (the frame's check drops the peer) and answers nothing.
    COMM_HANDLE& h = GetClientSlot(0)->link;
    // The last marker has been read, so these two bytes are all there is, too few for the integer
    // that kind 112 reads.
    const uint8_t half[2] = {1, 2};
    h.incoming.Put(half, 2);
    GetClientMessageHandler(112)(0, 112, ClientMessageFields{});
    EXPECT_TRUE(h.Overrun());
    EXPECT_TRUE(Answer().empty());
    // Ending the services removes their handlers. They are started again because TearDown ends
    // them itself.
    StoryServerEnd();
    EXPECT_EQ(GetClientMessageHandler(101), nullptr);
    StoryServerStart();
}

TEST_F(StoryRequests, TheClientKeepsTheOpenContractListing) {
    ContractListingEntry a{}, b{};
    a.type = 2;
    std::strcpy(a.name, "Halvard Combine");
    a.credits = 1500;
    a.uniqueId = 901;
    b.type = 5;
    b.uniqueId = 902;
    // Order on the wire: reputation 12 as a short, pilot flags 1 as a byte, count 2, then the two
    // entries.
    std::vector<uint8_t> in = Bytes([&](COMM_HANDLE& h) {
        SendShort(h, 12);
        h.SendByte(1);
        SendInt(h, 2);
        EncodeContractListingEntry(h, a);
        EncodeContractListingEntry(h, b);
    });
    in.push_back(kMarker);
    link.incoming.Put(in.data(), static_cast<int32_t>(in.size()));
    ASSERT_EQ(ClientReceiveOpenContracts(link, 111), 0);
    EXPECT_EQ(link.ReceiveByte(), kMarker);
    ASSERT_EQ(ClientOpenContractCount(), 2);
    EXPECT_EQ(ClientContractReputation(), 12);
    EXPECT_EQ(ClientContractPilotFlags(), 1);
    EXPECT_STREQ(ClientOpenContract(0)->name, "Halvard Combine");
    // EXPECT_EQ takes references; the unary plus hands it a temporary value instead, as a field of
    // a packed struct would need.
    EXPECT_EQ(+ClientOpenContract(0)->credits, 1500);
    EXPECT_EQ(+ClientOpenContract(1)->uniqueId, 902);
    // With two entries the valid indexes are 0 and 1; one past the end gives null.
    EXPECT_EQ(ClientOpenContract(2), nullptr);
    // Taking the refresh flag also clears it, so one listing causes one refresh.
    EXPECT_TRUE(TakeContractListingRefresh());
    EXPECT_FALSE(TakeContractListingRefresh());

    // A count beyond what the message holds is refused and keeps the listing.
    for (int32_t count : {-1, 1000000}) {
        SCOPED_TRACE(count);
        // Leftover bytes or an overrun flag from the round before would make this message fail for
        // the wrong reason.
        link.incoming.Clear();
        link.ClearOverrun();
        // One byte follows the count, far too little for 1000000 entries; -1 covers the negative
        // side.
        const std::vector<uint8_t> bad = Bytes([count](COMM_HANDLE& h) {
            SendShort(h, 0);
            h.SendByte(0);
            SendInt(h, count);
            h.SendByte(0);
        });
        link.incoming.Put(bad.data(), static_cast<int32_t>(bad.size()));
        EXPECT_EQ(ClientReceiveOpenContracts(link, 111), -1);
        EXPECT_EQ(ClientOpenContractCount(), 2);
    }
}

TEST_F(StoryRequests, StatusReportsAreReadWholeAndTheirLengthsChecked) {
    // Status, career, then a text length of 9 and the nine letters without a closing zero.
    std::vector<uint8_t> in = Bytes([](COMM_HANDLE& h) {
        h.SendByte(11);
        h.SendByte(7);
        SendInt(h, 9);
        h.Send("Delivered", 9);
    });
    in.push_back(kMarker);
    link.incoming.Put(in.data(), static_cast<int32_t>(in.size()));
    ASSERT_EQ(DisplayFullContractInfo(link, 117), 0);
    EXPECT_EQ(link.ReceiveByte(), kMarker);
    EXPECT_EQ(LastContractStatusReport().status, 11);
    EXPECT_EQ(LastContractStatusReport().career, 7);
    EXPECT_EQ(LastContractStatusReport().text, "Delivered");
    // A negative length, one beyond the five bytes that follow, and one above the text limit. Each
    // is refused and leaves the earlier report's text in place.
    for (int32_t length : {-5, 50, kMaxContractText + 1}) {
        SCOPED_TRACE(length);
        link.incoming.Clear();
        link.ClearOverrun();
        const std::vector<uint8_t> bad = Bytes([length](COMM_HANDLE& h) {
            h.SendByte(4);
            h.SendByte(7);
            SendInt(h, length);
            h.Send("short", 5);
        });
        link.incoming.Put(bad.data(), static_cast<int32_t>(bad.size()));
        EXPECT_EQ(DisplayFullContractInfo(link, 117), -1);
        EXPECT_EQ(LastContractStatusReport().text, "Delivered");
    }
}

TEST(StoryServices, InvitationWaitsConversationsAndTraining) {
    struct Wait {
        int64_t n;
        int32_t ms;
    } waits[] = {{0, 9000}, {1, 18000}, {238608, 2147481000}, {238609, INT32_MAX},
                 {int64_t(1) << 40, INT32_MAX}, {-1, 0}, {-(int64_t(1) << 40), INT32_MIN}};
    // The wait is (n + 1) * 9000 ms, held within 32 bits: 238608 gives 2147481000, while 238609
    // would give 2147490000 and stops at INT32_MAX. Below zero, -1 gives 0 and a huge negative n
    // stops at INT32_MIN.
    for (const Wait& w : waits) EXPECT_EQ(GetRSVPWaitTime(w.n), w.ms) << w.n;

    Conversation talk("Harbour talk", 3);
    // Without a script there are no options, and asking for one anyway gives false or an empty
    // string, not null.
    talk.LoadFromScript(nullptr, 0);
    EXPECT_EQ(talk.OptionCount(), 0);
    EXPECT_FALSE(talk.IsOptionAvailable(0, 0));
    EXPECT_STREQ(talk.LineText(0, 0), "");
    uint8_t saved[kConversationAttributes];
    // Values are index plus one, so the last of the copied bytes, at index 31, reads 32. Passing
    // null afterwards sets it back to zero.
    for (int i = 0; i < kConversationAttributes; ++i) saved[i] = static_cast<uint8_t>(i + 1);
    talk.ResetAttributes(saved);
    EXPECT_EQ(talk.Attributes()[31], 32);
    talk.ResetAttributes(nullptr);
    EXPECT_EQ(talk.Attributes()[31], 0);

    ResetTrainingLaunchCount();
    // The count stops at 255; a byte that wrapped would show 300 - 256 = 44.
    for (int i = 0; i < 300; ++i) CountTrainingLaunch();
    EXPECT_EQ(TrainingLaunchCount(), 255);
    EXPECT_EQ(StoryContractCount(), 0);
}

}  // namespace
