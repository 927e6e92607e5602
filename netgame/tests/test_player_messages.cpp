// Messages to players: who receives comm lines, voice and HUD messages and in what form, the
// ships' radio calls, and two clients of a headless host talking on one frequency.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/drexl.h"
#include "flight/services.h"
#include "foundation/pump.h"
#include "netgame/server/player_messages.h"
#include "netgame/tests/test_server_fixture.h"
#include "platform/clock.h"
#include "universe/flight/flight.h"

namespace {

// A comm device of the rating (one gadget entry of kind 1 whose power is the rating).
void SetCommRating(GalObj* ship, int rating) {
    // The one entry made here replaces the ship's whole gadget list, so a later call changes the
    // rating instead of adding a device. The old block is freed first because its handle is
    // overwritten below.
    if (ship->gadgetsHandle) DREXL_FreeHandle(ship->gadgetsHandle);
    uint16_t h = 0;
    auto* e = static_cast<GadgetEntry*>(DREXL_NewHandle(&h, sizeof(GadgetEntry)));
    std::memset(e, 0, sizeof(GadgetEntry));
    e->kind = kGkDevice;
    e->on = 1;
    e->condition = 100;
    e->power = static_cast<uint8_t>(rating);
    e->type = 9999;
    // Gives back the pointer, not the block: the ship owns the block through the handle stored
    // next, and e must not be used from here on.
    DREXL_UnRequest(e);
    ship->gadgetsHandle = h;
    ship->gadgetCount = 1;
}

void Tune(GalObj* ship, int channel, int frequency, bool on) {
    // The tests send on channels from 0 up and receive on channels from 4 up, so a ship that talks
    // and listens on one frequency needs two calls.
    ship->channels[channel].frequency = static_cast<int16_t>(frequency);
    ship->channels[channel].on = on ? 1 : 0;
}

// What a slot's outgoing queue holds, as the scripted client would read it.
struct Queued {
    std::vector<std::pair<int, std::string>> huds;
    std::vector<std::string> texts;
    std::vector<ScriptedClient::Comm> comms;
    std::vector<ScriptedClient::Voice> voices;
    // Holds the number of each message read, in queue order across all kinds, so a test can check
    // in what form and at which place a message was sent.
    std::vector<int> kinds;
};

// Reading empties the queue, so a second call shows only what was sent in between. Each case must
// take exactly the bytes of its message, because the next message follows directly.
Queued ReadQueued(ClientSlot& s) {
    Queued q;
    ReadOutgoingMessages(s.link, [&](int kind, COMM_HANDLE& h) {
        q.kinds.push_back(kind);
        char text[4096];
        switch (kind) {
            case 3: case 4: {
                const int n = h.ReceiveByte();
                std::string t;
                // Kinds 3 and 4 both start with the HUD number, but only kind 3 goes on with a
                // text. Its length is a single byte, which is why a HUD text ends at 255
                // characters.
                if (kind == 3) {
                    t.resize(h.ReceiveByte());
                    h.Receive(t.data(), static_cast<int32_t>(t.size()));
                }
                q.huds.emplace_back(n, t);
                break;
            }
            case 37:
                ReceiveString(h, text, sizeof text);
                q.texts.emplace_back(text);
                break;
            case 65: {
                ScriptedClient::Comm m{};
                // The fields are read in the order they were sent: voice, picture, text, sender. A
                // swapped pair would still decode, but with wrong values.
                ReceiveShort(h, &m.voice);
                ReceiveShort(h, &m.picture);
                ReceiveString(h, text, sizeof text);
                ReceiveShort(h, &m.sender);
                m.text = text;
                q.comms.push_back(m);
                break;
            }
            case 20: {
                ScriptedClient::Voice v{};
                v.sender = h.ReceiveByte();
                // A voice block has its length in two bytes, after the one byte that names the
                // sender's slot.
                int16_t n = 0;
                ReceiveShort(h, &n);
                v.bytes.resize(static_cast<size_t>(n));
                h.Receive(v.bytes.data(), n);
                q.voices.push_back(v);
                break;
            }
            default:
                // The body of another kind has an unknown length here, so the reader is told that
                // it was not taken.
                return false;
        }
        return true;
    });
    return q;
}

int g_hops = 0;
// Gives the same answer for any two objects, so a case sets the distance in hops through g_hops
// alone, wherever its ships stand.
int FixedHops(const GalObj*, const GalObj*) { return g_hops; }

std::vector<ShipCallOrder> g_orders;
bool RecordOrder(GalObj*, const ShipCallOrder& order) {
    // Copies the order for the checks and answers true, as a sink that took it.
    g_orders.push_back(order);
    return true;
}

// Player ships in in-game slots whose queues are read straight, without a link.
class PlayerMessages : public ServerHarness {
protected:
    void SetUp() override {
        ServerHarness::SetUp();
        InstallPlayerMessageHandlers();
        // The globals and the two hooks outlive a fixture, so each test starts with no hops, no
        // orders and no hop counter.
        g_hops = 0;
        g_orders.clear();
        SetGateHopCounter(nullptr);
        SetNpcOrderSink(&RecordOrder);
    }
    void TearDown() override {
        // Has to come before the harness is torn down: the queues are found through the slots,
        // which must still exist.
        FreeQueues();
        SetGateHopCounter(nullptr);
        SetNpcOrderSink(nullptr);
        ServerHarness::TearDown();
    }
    // The queues Player made (the slots have no link that would free them).
    static void FreeQueues() {
        // The loop ends at the first index for which GetClientSlot gives null, so it needs no
        // count of the slots.
        for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i)
            if (s->link.link == -1) s->link.outgoing.Free();
    }
    static void FreshSlots() {
        // The queues go first, since ServerFreeSlots takes away the slots through which they are
        // found. The four new slots start without the block flags, ships and queues of the case
        // before.
        FreeQueues();
        ServerFreeSlots();
        ServerCreateSlots(4);
    }

    // A player ship flown from a slot, rating 25, voice on, listening and sending on 100.
    GalObj* Player(int slot, int64_t x = 0) {
        // The object id is derived from the slot, so the ship of slot 1 gets kPlayerObjectIdBase +
        // 1.
        GalObj* ship = Make(0, x, 0, 0, kPlayerObjectIdBase + slot);
        std::snprintf(ship->name, sizeof ship->name, "Pilot%d", slot);
        uint16_t aux = 0;
        // Targets and the last caller are kept in this block, which tests later lock through the
        // ship, so it has to hang on auxHandle before any message is sent.
        auto* p = static_cast<PlayerPilotState*>(DREXL_NewHandle(&aux, kPlayerPilotStateSize));
        std::memset(static_cast<void*>(p), 0, kPlayerPilotStateSize);
        p->target = 0;
        p->targetSubsystem = -1;
        DREXL_UnRequest(p);
        ship->auxHandle = aux;
        SetCommRating(ship, 25);
        Tune(ship, 0, 100, true);
        Tune(ship, 4, 100, true);
        ClientSlot* s = GetClientSlot(slot);
        // From here the slot counts as a player in the game: the state, the ship's unique id, the
        // voice flag and a queue with room are what the senders under test work with.
        s->state = kSlotInGame;
        s->playerObject = ship->uniqueId;
        s->voiceFlag = 1;
        s->link.outgoing.Init(kCommQueueSize);
        return ship;
    }
};

TEST_F(PlayerMessages, CommLinesReachTheReceiversThatListenAndCanHear) {
    struct Case {
        const char* what;
        int txFreq[2];  // the sender's first two transmit channels (0: off)
        int rxFreq[2];  // the receiver's first two receive channels (0: off)
        int rating;
        bool blocked;
        int hopRange;
        int hops;
        int64_t far;     // the receiver's distance
        const char* text;  // nullptr: not delivered
    };
    // The cases sit on both sides of each limit. A rating of 25 hears and 24 does not; hop range 1
    // lets 3 hops through but not 4; range 0 still delivers when the hop count is unknown (-1). A
    // hop range of -1 goes with the cases that do not test hops.
    const Case cases[] = {
        {"same frequency", {100, 0}, {100, 0}, 25, false, -1, 0, 1000, "Pilot0 [0100]: hi"},
        {"receive channels off", {100, 0}, {0, 0}, 25, false, -1, 0, 1000, nullptr},
        {"another frequency", {100, 0}, {200, 0}, 25, false, -1, 0, 1000, nullptr},
        {"second channels match", {300, 200}, {100, 200}, 25, false, -1, 0, 1000, "Pilot0 [0200]: hi"},
        {"comm rating 24", {100, 0}, {100, 0}, 24, false, -1, 0, 1000, nullptr},
        {"blocked sender", {100, 0}, {100, 0}, 25, true, -1, 0, 1000, nullptr},
        {"hop range 1, 3 hops", {100, 0}, {100, 0}, 25, false, 1, 3, 1000, "Pilot0 [0100]: hi"},
        {"hop range 1, 4 hops", {100, 0}, {100, 0}, 25, false, 1, 4, 1000, nullptr},
        {"hop range 0, unknown hops", {100, 0}, {100, 0}, 25, false, 0, -1, 1000, "Pilot0 [0100]: hi"},
        {"another sector", {100, 0}, {100, 0}, 25, false, -1, 0, 4000000000LL, "Pilot0 [0100]: hi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GalObj* sender = Player(0);
        GalObj* receiver = Player(1, c.far);
        for (int i = 0; i < 2; ++i) {
            // A frequency of 0 in the table switches the channel off, so a case with one frequency
            // leaves the second channel silent.
            Tune(sender, i, c.txFreq[i], c.txFreq[i] != 0);
            Tune(receiver, 4 + i, c.rxFreq[i], c.rxFreq[i] != 0);
        }
        // Player tuned this channel to 100, on which the sender would hear its own line; 999 is
        // used by no case.
        Tune(sender, 4, 999, true);  // the sender hears none of it
        SetCommRating(receiver, c.rating);
        // The receiver's flags are indexed by the slot of the sender, here 0.
        GetClientSlot(1)->blockFlags[0] = c.blocked ? 1 : 0;
        g_hops = c.hops;
        SetGateHopCounter(&FixedHops);
        // There is room for four frequencies, one for each transmit channel. With {300, 200} both
        // are collected, and the line reaches the receiver marked [0200], the one it listens on.
        int16_t list[4];
        const int n = CollectTransmitFrequencies(sender, list);
        SendCommToPlayers("hi", sender, list, n, 7, -1, c.hopRange);
        const Queued got = ReadQueued(*GetClientSlot(1));
        if (!c.text) {
            EXPECT_TRUE(got.comms.empty());
        } else {
            ASSERT_EQ(got.comms.size(), 1u);
            EXPECT_EQ(got.comms[0].text, c.text);
            EXPECT_EQ(got.comms[0].voice, 7);
            EXPECT_EQ(got.comms[0].picture, 0) << "no picture goes as 0";
            EXPECT_EQ(got.comms[0].sender, +sender->id);
            // Hearing a line also records who spoke: the receiver's pilot state keeps the sender's
            // unique id.
            const PlayerPilotState* p = LockPlayerPilotState(receiver);
            EXPECT_EQ(+p->lastCaller, +sender->uniqueId);
            ReleasePlayerPilotState(p);
        }
        EXPECT_TRUE(ReadQueued(*GetClientSlot(0)).comms.empty());
        // The slots are renewed while the ships still exist, and the ships are removed afterwards,
        // so no slot is left pointing to a removed ship.
        FreshSlots();
        RemoveObject(sender);
        RemoveObject(receiver);
    }
}

TEST_F(PlayerMessages, TextsTakeTheirFormAndAreCutToTheField) {
    GalObj* ship = Player(1);
    GetClientSlot(1)->voiceFlag = 0;
    const int16_t list[1] = {100};
    // Without a sender and without frequencies the text goes out bare; with one frequency, as in
    // the next call, it gets the "[0100]: " prefix but no name.
    SendCommMessage(ship, "plain", nullptr, nullptr, 0, 5, 9);
    SendCommMessage(ship, "tuned", nullptr, list, 1, 5, 9);
    // Longer than either field: comm lines and one-liners are cut to 299 characters, HUD texts to
    // 255.
    const std::string longText(400, 'x');
    SendCommMessage(ship, longText.c_str(), nullptr, nullptr, 0, -1, -1);
    SendOneLinerToClient(1, longText.c_str());
    PlayerMessageOutputs().CommToPlayers(*ship, "Distress near the gate.");
    SendHudMessageToClient(16, "", ship);
    SendHudMessageToClient(41, longText.c_str(), ship);
    const Queued q = ReadQueued(*GetClientSlot(1));
    ASSERT_EQ(q.comms.size(), 4u);
    EXPECT_EQ(q.comms[3].text, "Distress near the gate.") << "a distress call reaches every player as it stands";
    EXPECT_EQ(q.comms[0].text, "plain");
    EXPECT_EQ(q.comms[0].voice, -1) << "the slot's voice flag is clear";
    EXPECT_EQ(q.comms[0].picture, 9);
    EXPECT_EQ(q.comms[1].text, "[0100]: tuned");
    EXPECT_EQ(q.comms[2].text.size(), 299u);
    ASSERT_EQ(q.texts.size(), 1u);
    EXPECT_EQ(q.texts[0].size(), 299u);
    ASSERT_EQ(q.huds.size(), 2u);
    // The index counts all messages in the order sent: three comm lines, the one-liner and the
    // distress call take 0 to 4, so the two HUD messages are 5 and 6.
    EXPECT_EQ(q.kinds[5], 4) << "an empty HUD text goes as kind 4";
    EXPECT_EQ(q.huds[0], (std::pair<int, std::string>{16, ""}));
    EXPECT_EQ(q.kinds[6], 3);
    EXPECT_EQ(q.huds[1].second.size(), 255u);
}

TEST_F(PlayerMessages, AFullQueueDropsTheMessageNotTheReceiver) {
    GalObj* ship = Player(1);
    ClientSlot* s = GetClientSlot(1);
    // Leaves 10 bytes of room, less than either message below needs. The filler is never decoded,
    // so its content does not matter.
    const std::vector<uint8_t> filler(static_cast<size_t>(kCommQueueSize - 10), 0);
    s->link.outgoing.Put(filler.data(), static_cast<int32_t>(filler.size()));
    SendCommMessage(ship, "a line longer than the room left", nullptr, nullptr, 0, -1, -1);
    SendHudMessageToClient(3, "another line too long for the room", ship);
    // An unchanged count shows that nothing was written in part; half a message would throw off
    // the reader for everything after it. The overflow mark stays clear and the slot stays in the
    // game.
    EXPECT_EQ(s->link.outgoing.Count(), kCommQueueSize - 10);
    EXPECT_EQ(s->link.outputOverflow, 0);
    EXPECT_EQ(s->state, kSlotInGame);
}

TEST_F(PlayerMessages, AVoiceBlockIsRelayedOncePerListener) {
    GalObj* sender = Player(0);
    GalObj* both = Player(1);
    Player(2);
    GalObj* deaf = Player(3);
    Tune(sender, 1, 200, true);
    Tune(both, 5, 200, true);  // listens on both of the sender's frequencies
    GetClientSlot(2)->voiceFlag = 0;
    SetCommRating(deaf, 24);
    const uint8_t block[3] = {1, 2, 3};
    ServerRelayVoice(0, block, 3);
    // Neither an empty block nor one a byte over kMaxVoiceBlockBytes is passed on, so only the
    // first of the three calls reaches the listeners.
    ServerRelayVoice(0, block, 0);
    std::vector<uint8_t> big(kMaxVoiceBlockBytes + 1, 7);
    ServerRelayVoice(0, big.data(), static_cast<int32_t>(big.size()));
    const Queued self = ReadQueued(*GetClientSlot(0));
    const Queued one = ReadQueued(*GetClientSlot(1));
    // The listener matches the sender on 100 and on 200, yet gets the block once.
    ASSERT_EQ(one.voices.size(), 1u);
    EXPECT_EQ(one.voices[0].sender, 0);
    EXPECT_EQ(one.voices[0].bytes, std::vector<uint8_t>(block, block + 3));
    EXPECT_EQ(self.voices.size(), 1u) << "the sender listens on its own frequency";
    EXPECT_TRUE(ReadQueued(*GetClientSlot(2)).voices.empty()) << "voice flag clear";
    EXPECT_TRUE(ReadQueued(*GetClientSlot(3)).voices.empty()) << "comm rating 24";
    GetClientSlot(1)->blockFlags[0] = 1;
    ServerRelayVoice(0, block, 3);
    EXPECT_TRUE(ReadQueued(*GetClientSlot(1)).voices.empty()) << "a blocked sender is not heard";
    // Takes out the sender's own copy of the block just relayed; otherwise it would still be in
    // the queue and spoil the last check.
    ReadQueued(*GetClientSlot(0));
    SetCommRating(sender, 24);
    ServerRelayVoice(0, block, 3);
    EXPECT_TRUE(ReadQueued(*GetClientSlot(0)).voices.empty()) << "a mute sender sends nothing";
}

TEST_F(PlayerMessages, ShipCallsGiveOrdersOnlyWhenTheirNeedsAreMet) {
    struct Case {
        const char* what;
        int call;
        int callerRating;
        bool target;
        int attitude;
        bool npcListens;
        bool wantOrder;
        int order;
    };
    // Calls 0 and 2 need a target, while 3 and 6 work without one. Call and order are different
    // numbers: call 0 gives order 8, 2 gives 24 and 3 gives 19. Call 6 does send an order, whose
    // number is 0, so wantOrder tells it apart from no order.
    const Case cases[] = {
        {"attack the target", 0, 25, true, 0, true, true, 8},
        {"caller cannot talk", 0, 24, true, 0, true, false, 0},
        {"attack without a target", 0, 25, false, 0, true, false, 0},
        {"disable", 2, 25, true, 0, true, true, 24},
        {"cover needs no target", 3, 25, false, 0, true, true, 19},
        {"hostile NPC", 3, 25, false, -1, true, false, 0},
        {"NPC on another frequency", 3, 25, false, 0, false, false, 0},
        {"ignore", 6, 25, false, 0, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_orders.clear();
        GalObj* caller = Player(0);
        SetCommRating(caller, c.callerRating);
        GalObj* npc = Make(1, 5000, 0, 0);
        SetCommRating(npc, 25);
        Tune(npc, 4, c.npcListens ? 100 : 555, true);
        GalObj* target = Make(1, 9000, 0, 0);
        // Keeps the target off the caller's frequency, so that the NPC is the one ship that could
        // take the order.
        Tune(target, 4, 555, true);
        const uint16_t a = NewCharacter(-1), b = NewCharacter(-1);
        ASSERT_NE(a, kNoCharacter);
        caller->characterIndex = a;
        npc->characterIndex = b;
        // Sets how the NPC's character (b) stands to the caller's (a). At 0 it obeys; at -1 it
        // already refuses.
        SetCharacterAttitude(b, a, c.attitude, -100, 100, 1);
        if (c.target) {
            PlayerPilotState* p = LockPlayerPilotState(caller);
            p->target = target->uniqueId;
            ReleasePlayerPilotState(p);
        }
        BroadcastShipCall(c.call, caller->id);
        EXPECT_EQ(g_orders.size(), c.wantOrder ? 1u : 0u);
        if (c.wantOrder && !g_orders.empty()) {
            EXPECT_EQ(g_orders[0].order, c.order);
            EXPECT_EQ(g_orders[0].commander, +caller->uniqueId);
            EXPECT_EQ(g_orders[0].orderState, 3);
            EXPECT_EQ(g_orders[0].call, c.call);
        }
        const Queued heard = ReadQueued(*GetClientSlot(0));
        // The line goes on the air whenever the caller can talk and the call has the target it
        // needs, whether or not anyone obeys: with the hostile NPC there is no order, but still
        // one line heard.
        EXPECT_EQ(heard.comms.size(), c.callerRating > 24 && (c.target || c.call == 3 || c.call == 6) ? 1u : 0u)
            << "the caller hears its own call on its frequency";
        FreshSlots();
        RemoveObject(caller);
        RemoveObject(npc);
        RemoveObject(target);
    }
}

TEST_F(PlayerMessages, ACallMessageIsTheSlotsOwnShipsAndOutOfRangeCallsAreIgnored) {
    GalObj* caller = Player(0);
    GalObj* other = Player(1, 100);
    SetCommRating(other, 25);
    // This ship has no comm device and so gets no order. The other player's ship does listen on
    // 100 but gets none either, which leaves the single order for the NPC below.
    Make(1, 5000, 0, 0);
    GalObj* npc = Make(1, 5000, 0, 0);
    SetCommRating(npc, 25);
    Tune(npc, 4, 100, true);
    ClientMessageFields f;
    f.bytes[0] = 3;
    f.ints[0] = other->id;  // a ship that is not the slot's: the call is still the slot's own
    // The handler is called directly with slot 0 and message 121; bytes[0] is the call and ints[0]
    // the ship the client named.
    GetClientMessageHandler(121)(0, 121, f);
    ASSERT_EQ(g_orders.size(), 1u);
    EXPECT_EQ(g_orders[0].commander, +caller->uniqueId);
    // One past 6, the last call used in these tests: it is dropped, and the count of orders stays
    // at 1.
    f.bytes[0] = 7;
    GetClientMessageHandler(121)(0, 121, f);
    EXPECT_EQ(g_orders.size(), 1u);
}

TEST_F(PlayerMessages, PortraitsOfStationsAndShipsFollowTheCareer) {
    EXPECT_EQ(GetCommPortraitId(nullptr), -1);
    GalObj* station = Make(2, 0, 0, 0);
    GalObj* ship = Make(1, 1000, 0, 0);
    // The station has no character, so its portrait does not depend on a career; the ship gets its
    // own from career 7 below.
    EXPECT_EQ(GetCommPortraitId(station), 10624);
    const uint16_t c = NewCharacter(-1);
    ASSERT_NE(c, kNoCharacter);
    CharacterAt(c)->career = 7;
    ship->characterIndex = c;
    EXPECT_EQ(GetCommPortraitId(ship), 10639);
    // Names one thousand apart fall into neighbouring groups, 106002 into 10460 and 107000 into
    // 10461. A name too short to hold a number gives -1.
    const struct {
        const char* name;
        int32_t group;
    } groups[] = {{"COM0001", 1}, {"COM106002", 10460}, {"COM107000", 10461}, {"COM5003", 10206}, {"CO", -1}};
    for (const auto& g : groups) EXPECT_EQ(CommLineGroup(g.name), g.group) << g.name;
}

// Two clients of a headless host on one frequency, a third on another.
TEST_F(PlayerMessages, AnEffectSoundReachesThePlayersWithinItsRowsRange) {
    // The client plays message 11 from its own copy of the table: the two must agree row by row.
    const PositionalSoundEntry* table = PositionalSoundTable();
    for (int r = 0; r < kPositionalSounds; ++r) {
        EXPECT_EQ(table[r].soundId, PositionalSoundTableRow(r).sample) << r;
        EXPECT_EQ(table[r].range, PositionalSoundTableRow(r).range) << r;
    }
    // One row past the last sound closes the table with the id 0xFFFF.
    EXPECT_EQ(table[kPositionalSounds].soundId, 0xFFFF);
    // The distances lie just inside and just outside the range of a row: sound 0 is heard at 99000
    // but not at 101000, sound 3 at 19000 but not at 21000. Number 19 still has a row; 20 and -1
    // have none and send nothing even from 100 away.
    const struct {
        int number;
        int64_t distance;
        bool heard;
    } cases[] = {
        {0, 99000, true},   {0, 101000, false}, {3, 19000, true}, {3, 21000, false},
        {19, 150000, true}, {20, 100, false},   {-1, 100, false},
    };
    const GalObj* source = Make(1, 0, 0, 0);
    GalObj* player = Player(0);
    int64_t at = 0;
    for (const auto& t : cases) {
        // Move takes a step, not a place, so the present distance is kept in at: from 99000 the
        // ship goes 2000 on to 101000, then 82000 back to 19000.
        Move(player, static_cast<int32_t>(t.distance - at), 0, 0);
        at = t.distance;
        SendEffectToClients(source->position, t.number);
        ClientSlot& s = *GetClientSlot(0);
        COMM_HANDLE h;
        // Takes the messages out of the slot's queue, so each round sees only its own sound; the
        // handle's queue is freed at the end of the round, heard or not.
        const std::vector<uint8_t> bytes = MoveOutgoingInto(s.link, h);
        if (!t.heard) {
            EXPECT_TRUE(bytes.empty()) << t.number << " at " << t.distance;
        } else {
            EXPECT_FALSE(bytes.empty()) << t.number << " at " << t.distance;
            EXPECT_EQ(h.ReceiveByte(), 11);
            int32_t v[3];
            DecodeLogVector(h, v);
            EXPECT_EQ(h.ReceiveByte(), t.number);
            // Nothing may be left over: the message is its kind, the coded position and the sound
            // number.
            EXPECT_EQ(h.incoming.Count(), 0);
        }
        h.incoming.Free();
    }
}

// Unlike the fixture above, the ships here come from clients that really join, so the messages run
// through the links, the frames and the client's decoder.
class HostedChat : public ServerHarness {
protected:
    void SetUp() override {
        ServerHarness::SetUp();
        InstallPlayerMessageHandlers();
    }
    static void Listen(int slot, int frequency) {
        ClientSlot* s = GetClientSlot(slot);
        // The slot must have been joined already, because the ship to tune is looked up through
        // it.
        GalObj* ship = SlotPlayerObject(*s);
        SetCommRating(ship, 25);
        Tune(ship, 0, frequency, true);
        Tune(ship, 4, frequency, true);
        s->voiceFlag = 1;
    }
};

TEST_F(HostedChat, PlayersOnOneFrequencyReadEachOthersChatAndHearEachOthersVoice) {
    ScriptedClient a, b, c;
    // The in-process client comes first, since the two TCP clients join through it. The order also
    // fixes the slots: a is 0, b is 1 and c is 2.
    JoinInProcess(a, 0);
    JoinTcp(a, b, 1);
    JoinTcp(a, c, 2);
    Listen(0, 100);
    Listen(1, 100);
    Listen(2, 300);
    // After the kind comes the length, low byte first: 6 for "hello" with its closing zero. The
    // voice message below is built the same way with 4 bytes.
    b.Raw({37, 6, 0, 'h', 'e', 'l', 'l', 'o', 0});
    b.Raw({20, 4, 0, 9, 8, 7, 6});
    b.Flush();
    a.Clear();
    // TCP delivery takes an unknown number of steps, so the loop waits until the host has the
    // voice and the sender its own line, and gives up after 400.
    for (int i = 0; i < 400 && (a.voices.empty() || b.comms.empty()); ++i) Step(a);
    // The extra steps give a duplicate, or a message wrongly sent to c, time to arrive; without
    // them the counts of one and the empty lists would prove little.
    for (int i = 0; i < 20; ++i) Step(a);
    ASSERT_EQ(a.comms.size(), 1u);
    EXPECT_EQ(a.comms[0].text, "Pilot [0100]: hello");
    ASSERT_EQ(a.voices.size(), 1u);
    EXPECT_EQ(a.voices[0].sender, 1);
    EXPECT_EQ(a.voices[0].bytes, (std::vector<uint8_t>{9, 8, 7, 6}));
    ASSERT_EQ(b.comms.size(), 1u) << "the sender hears its own line";
    EXPECT_TRUE(c.comms.empty());
    EXPECT_TRUE(c.voices.empty());
    EXPECT_FALSE(a.broken || b.broken || c.broken);
}

TEST_F(HostedChat, AnInertiaToggleShowsItsHudMessageInThatClient) {
    PlayerMessageOutputs outputs;
    // The new outputs live on this test's stack, so the old pointer is put back before the
    // assertions, any of which could end the test early.
    SimOutputs* before = Sim().outputs;
    Sim().outputs = &outputs;
    InstallFlightHandlers();
    // The flight code fetches the controls of a slot through this hook; a slot that is not in the
    // game gives null instead of a record.
    GetPilotClientLink().controlRecord = [](int16_t slot) -> const ControlRecord* {
        const ClientSlot* s = GetClientSlot(slot);
        return s && s->state == kSlotInGame ? &s->control : nullptr;
    };
    ScriptedClient a;
    JoinInProcess(a, 0);
    a.Clear();
    ControlRecord r = NeutralControlRecord();
    r.action = kActInertiaToggle;
    a.Control(r);
    Frame(a);
    // A neutral record follows the toggle, and its frame gives the HUD message time to reach the
    // client.
    a.Control();
    Frame(a);
    Sim().outputs = before;
    ResetPilotClientLink();
    ASSERT_FALSE(a.huds.empty());
    // Either message will do, because the test does not set whether inertia is on when the ship
    // joins.
    EXPECT_TRUE(a.huds.back().first == kHudInertiaOn || a.huds.back().first == kHudInertiaOff);
}

}  // namespace
