// The server's docking, launch, hail, comm-command, engineering and cut-scene handlers: what
// each changes and what it sends, read from the slots' outgoing queues.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "netgame/codec.h"
#include "netgame/entry/entry.h"
#include "netgame/loops/game_state.h"
#include "netgame/server/player_death.h"
#include "netgame/server/docking_server.h"
#include "netgame/server/player_messages.h"
#include "netgame/tests/test_server_fixture.h"
#include "platform/clock.h"
#include "story/services.h"

namespace {

// A comm device of the rating (its power) and working avionics.
void SetCommRating(GalObj* ship, int rating) {
    // Tests call this again on the same ship to change the rating, so the old entries are freed
    // before their handle is overwritten.
    if (ship->gadgetsHandle) DREXL_FreeHandle(ship->gadgetsHandle);
    uint16_t h = 0;
    auto* e = static_cast<GadgetEntry*>(DREXL_NewHandle(&h, 2 * sizeof(GadgetEntry)));
    std::memset(e, 0, 2 * sizeof(GadgetEntry));
    for (int i = 0; i < 2; ++i) {
        // Entry 0 is the comm device whose power is the rating, entry 1 the avionics. Both are
        // switched on and in full condition, so the rating is the one thing that varies between
        // calls.
        e[i].kind = i == 0 ? kGkDevice : kGkAvionics;
        e[i].on = 1;
        e[i].condition = 100;
        e[i].power = static_cast<uint8_t>(i == 0 ? rating : 100);
        // Both entries share this type; the auxiliary key test compares it with the design's
        // entries.
        e[i].type = 9999;
    }
    // The request on the block ends before the ship receives the handle. From here on the entries
    // are reached through gadgetsHandle.
    DREXL_UnRequest(e);
    ship->gadgetsHandle = h;
    ship->gadgetCount = 2;
}

// What a slot's outgoing queue holds.
struct Queued {
    // Kinds in order of sending, noted before the body is read. Kinds without a list of their own,
    // such as 59 and 35, show up here alone and are counted with CountOf.
    std::vector<int> kinds;
    std::vector<std::string> texts;                 // 37
    std::vector<std::pair<int, int>> bytes;         // 57, 134: (kind, byte)
    std::vector<std::string> comms;                 // 65
    std::vector<int> huds;                          // 3, 4
    std::vector<HailRecord> hails;                  // 36
    std::vector<BaseEntry> bases;                   // 45
    // Filled together with bases, so the same index in both lists belongs to the same message.
    std::vector<int32_t> funds;                     // 45
    std::vector<std::vector<uint8_t>> cargoBays;    // 41
};

// Takes the queue apart message by message. Each case must read exactly the bytes its kind
// carries, even those no test looks at, or the next kind would be read from the middle of a body.
// A new message kind sent by a handler under test needs its own case here.
Queued ReadQueued(ClientSlot& s) {
    Queued q;
    ReadOutgoingMessages(s.link, [&](int kind, COMM_HANDLE& h) {
        q.kinds.push_back(kind);
        char text[4096];
        switch (kind) {
            case 3: case 4: {
                q.huds.push_back(h.ReceiveByte());
                // Both kinds carry a code. Kind 3 adds a text with its length in front, which is
                // read only to reach the next message.
                if (kind == 3) {
                    std::string t(h.ReceiveByte(), '\0');
                    h.Receive(t.data(), static_cast<int32_t>(t.size()));
                }
                break;
            }
            case 37:
                ReceiveString(h, text, sizeof text);
                q.texts.emplace_back(text);
                break;
            case 65: {
                // Two shorts stand before the text and one after it. They share one variable
                // because only the text is kept.
                int16_t v;
                ReceiveShort(h, &v);
                ReceiveShort(h, &v);
                ReceiveString(h, text, sizeof text);
                ReceiveShort(h, &v);
                q.comms.emplace_back(text);
                break;
            }
            case 57: case 134: q.bytes.emplace_back(kind, h.ReceiveByte()); break;
            case 59: break;
            case 35: {
                // Four groups of four entries, the 16 channels of a ship. They are decoded to step
                // past them, not stored.
                RelationGroup g;
                for (int i = 0; i < 4; ++i) DecodeRelationGroup(h, g);
                break;
            }
            case 36: {
                HailRecord r{};
                DecodeHailRecord(h, r);
                q.hails.push_back(r);
                break;
            }
            case 41: {
                // The first byte gives the length of the list, which may be zero. The key block
                // and the power block behind it must be read too, though only the list is kept.
                std::vector<uint8_t> list(h.ReceiveByte());
                if (!list.empty()) h.Receive(list.data(), static_cast<int32_t>(list.size()));
                AuxKeyBlock aux;
                GadgetPowerBlock power;
                DecodeAuxKeys(h, aux);
                DecodeGadgetPowerStates(h, power);
                q.cargoBays.push_back(list);
                break;
            }
            case 45: {
                BaseEntry e{};
                DecodeBaseEntry(h, e);
                int32_t money = 0;
                ReceiveInt(h, &money);
                // One more byte follows the money and has to be taken off the queue.
                h.ReceiveByte();
                q.bases.push_back(e);
                q.funds.push_back(money);
                break;
            }
            default:
                // The length of an unlisted kind is unknown, so reading cannot go on past it.
                return false;
        }
        return true;
    });
    return q;
}

int CountOf(const Queued& q, int kind) {
    // The comparison yields 0 or 1, so the sum is the number of messages of that kind.
    int n = 0;
    for (int k : q.kinds) n += k == kind;
    return n;
}

class DockingServer : public ServerHarness {
protected:
    // A base 3,000 units out on x with a zeroed base block whose docking slot is free.
    GalObj* MakeBaseWithFreeSlot() {
        // The block is zeroed first, but a free slot is -1 and not 0: the field holds the id of
        // the ship that has claimed it, so it needs its own assignment.
        GalObj* base = Make(2, 3000, 0, 0);
        uint16_t h = 0;
        auto* block = static_cast<BaseBlock*>(DREXL_NewHandle(&h, kBaseBlockSize));
        std::memset(static_cast<void*>(block), 0, kBaseBlockSize);
        block->dockingSlot = -1;
        DREXL_UnRequest(block);
        base->baseBlockHandle = h;
        return base;
    }
    // The pilot link is reset before the docking server is installed, so whatever the installation
    // sets up stays. The clock is replaced so that the film's time-out can be reached by advancing
    // it, without waiting.
    void SetUp() override {
        ServerHarness::SetUp();
        ResetPilotClientLink();
        InstallDockingServer();
        clock.SetMilliseconds(1000);
        plat::SetClock(&clock);
    }
    // The clock is a member of this fixture, so the platform must let go of it before the fixture
    // is destroyed. The story calls, the pilot link and the step flag are shared with other tests
    // and go back to their defaults.
    void TearDown() override {
        CutsceneStepFlag = 0;
        plat::SetClock(nullptr);
        ResetDockingStoryCalls();
        ResetPilotClientLink();
        FreeQueues();
        ServerHarness::TearDown();
    }
    static void FreeQueues() {
        // The loop ends at the first index without a slot. Only links numbered -1, those without a
        // connection, have their queue freed here.
        for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i)
            if (s->link.link == -1) s->link.outgoing.Free();
    }
    // A player ship flown from a slot, with a character, rating 25, on frequency 100.
    GalObj* Player(int slot, int64_t x = 0, const char* name = nullptr) {
        // The object id comes from the slot number, so ships of different slots do not collide.
        GalObj* ship = Make(0, x, 0, 0, kPlayerObjectIdBase + slot);
        std::snprintf(ship->name, sizeof ship->name, "%s", name ? name : ("Pilot" + std::to_string(slot)).c_str());
        uint16_t aux = 0;
        // The pilot state lives in its own handle block. It is zeroed, initialised for the slot
        // and released before the ship refers to it.
        auto* p = static_cast<PlayerPilotState*>(DREXL_NewHandle(&aux, kPlayerPilotStateSize));
        std::memset(static_cast<void*>(p), 0, kPlayerPilotStateSize);
        InitPlayerPilotState(*p, static_cast<int16_t>(slot));
        DREXL_UnRequest(p);
        ship->auxHandle = aux;
        // 25 is the lowest rating that can talk and hail in space, so a player made here can do
        // both until a test lowers it.
        SetCommRating(ship, 25);
        // Entries 0 and 4 are the two directions of the first channel. With the same frequency on
        // both, players made here hear each other.
        ship->channels[0] = {100, 1};
        ship->channels[4] = {100, 1};
        const uint16_t c = NewCharacter(-1);
        CharacterAt(c)->state = 4;
        CharacterAt(c)->ship = ship->uniqueId;
        CharacterAt(c)->money = 5000;
        CharacterAt(c)->personalMessages = 1;  // accepts personal messages
        // Ship, character and slot refer to one another: the character and the slot by the ship's
        // unique id, the ship and the slot by the character's index. Handlers enter from either
        // side, so all the links must agree.
        ship->characterIndex = c;
        ClientSlot* s = GetClientSlot(slot);
        s->state = kSlotInGame;
        s->playerObject = ship->uniqueId;
        s->viewObject = ship->uniqueId;
        s->characterIndex = c;
        // There is no connection behind this slot, so what the server sends stays in the queue
        // until Take reads it.
        s->link.outgoing.Init(kCommQueueSize);
        return ship;
    }
    static UniverseCharacter* Character(int slot) { return CharacterAt(GetClientSlot(slot)->characterIndex); }
    // Runs the function on the locked pilot state and releases it afterwards. An ASSERT that fails
    // inside the lambda returns from the lambda alone, so the release still happens.
    template <class Fn> static void WithPilot(GalObj* ship, Fn fn) {
        PlayerPilotState* p = LockPlayerPilotState(ship);
        ASSERT_NE(p, nullptr);
        fn(*p);
        ReleasePlayerPilotState(p);
    }
    // Reading also empties the queue. Tests call it without using the result to drop messages of
    // the preparation, so that the next Take holds only what the step under test sent.
    Queued Take(int slot) { return ReadQueued(*GetClientSlot(slot)); }
    plat::FakeClock clock;
};

TEST_F(DockingServer, CommCommandsAnswerByTheirTable) {
    GalObj* own = Player(0);
    // Sensor and concealment are set in both the current and the base values, so the beacon can be
    // found whichever of the two is read.
    own->current.v[kSvSensor] = own->base.v[kSvSensor] = 100;
    GalObj* beacon = Make(2, 2000, 0, 0);
    std::strcpy(beacon->name, "Beacon");
    beacon->current.v[kSvConcealment] = beacon->base.v[kSvConcealment] = 2;
    struct Case {
        const char* line;
        const char* answer;  // the one-line text identifier sent back, or null for none
        bool targets;        // the beacon becomes the target
    };
    // Command words match in any letter case, and a trailing space does not count as an argument.
    // Rows with a null answer must send no text at all, whether or not the command did something.
    const Case cases[] = {
        {"/TARGET Beacon", nullptr, true},
        {"/target", "NeedArgs", false},
        {"/target ", "NeedArgs", false},
        {"/target nobody", "NoTargetMatch", false},
        {"/save f", nullptr, false},
        {"/SkipPlotLog", nullptr, false},
        {"/foo", "NoKnownCommand", false},
        {"/navlock", "NeedArgs", false},
        {"/globalmessage hello", "NeedArgs", false},  // from a remote client
        {"/globalmessage", "NeedArgs", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The target is cleared before each row, or the beacon chosen by the first row would still
        // be there and make the later ones fail.
        WithPilot(SlotPlayerObject(*GetClientSlot(0)), [](PlayerPilotState& p) { p.target = 0; });
        ServerCommCommand(0, c.line);
        const Queued q = Take(0);
        if (c.answer) {
            ASSERT_EQ(q.texts.size(), 1u);
            // rfind with position 0 tests for a prefix, so an answer may carry more behind its
            // identifier.
            EXPECT_EQ(q.texts[0].rfind(c.answer, 0), 0u) << q.texts[0];  // the data set's texts are not loaded here
        } else {
            EXPECT_TRUE(q.texts.empty());
        }
        uint32_t target = 0;
        WithPilot(SlotPlayerObject(*GetClientSlot(0)), [&](PlayerPilotState& p) { target = p.target; });
        EXPECT_EQ(target == beacon->uniqueId, c.targets);
    }
    // The navigation lock by name, letter case ignored.
    ServerCommCommand(0, "/navlock BEACON");
    // The lock is kept in the slot, not in the pilot state, and the header beside it is filled
    // with the name as the object has it, not as it was typed.
    EXPECT_EQ(+GetClientSlot(0)->selectedObject, +beacon->uniqueId);
    EXPECT_STREQ(GetClientSlot(0)->navHeader.name, "Beacon");
}

TEST_F(DockingServer, AnswersFormattedWithTheClientsWordAreBounded) {
    struct Case {
        const char* format;
        std::string word;
        std::string expected;
    };
    // Longer than the limit on a client's word, so the expected text holds exactly kCommWordMax
    // letters.
    const std::string longWord(5000, 'w');
    // The first %s takes the word and %% becomes one percent sign. Any other % sequence stays as
    // plain text, so a second %s, a %d or a %n asks for no argument that is not there.
    const Case cases[] = {
        {"Unknown command: %s", "foo", "Unknown command: foo"},
        {"Unknown command: %s", longWord, "Unknown command: " + std::string(kCommWordMax, 'w')},
        {"%s and %s, %d%n 100%%", "x", "x and %s, %d%n 100%"},  // only the first %s is filled
        {"trailing %", "x", "trailing %"},
        {"", "x", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatCommText(c.format, c.word.c_str(), c.word.size()), c.expected);
    // Here the format itself is long and the word short: the bound is on the finished text, not
    // just on the word.
    EXPECT_LT(FormatCommText(std::string(1000, 'a').c_str(), "x", 1).size(), static_cast<size_t>(kCommTextMax));
    // A very long unknown word through the whole command path.
    Player(0);
    ServerCommCommand(0, ("/" + longWord).c_str());
    const Queued q = Take(0);
    ASSERT_EQ(q.texts.size(), 1u);
    EXPECT_LT(q.texts[0].size(), static_cast<size_t>(kCommTextMax));
}

// Both players share frequency 100, so the rating alone decides. At 24, one below the limit,
// nothing arrives; once the talker's character is located at a base, the same rating is enough.
TEST_F(DockingServer, RadioTextNeedsRatingTwentyFiveUnlessDocked) {
    GalObj* talker = Player(0);
    Player(1, 1000);
    SetCommRating(talker, 24);
    ServerCommCommand(0, "hello");
    EXPECT_TRUE(Take(1).comms.empty());
    GalObj* base = Make(2, 5000, 0, 0);
    // Being docked is read from the character's location, so the ship itself need not be moved to
    // the base.
    Character(0)->location = base->uniqueId;
    ServerCommCommand(0, "hello");
    const Queued q = Take(1);
    ASSERT_EQ(q.comms.size(), 1u);
    EXPECT_NE(q.comms[0].find("hello"), std::string::npos);
}

TEST_F(DockingServer, HailsReachOnlyAnExactNameAndSetTheFrequencies) {
    GalObj* hailer = Player(0, 0, "Hailer");
    GalObj* hailed = Player(1, 1000, "Hailed");
    // Both channels start switched off with different frequencies. This lets the test see the hail
    // switch them on and tell which one lands where.
    hailer->channels[4] = {321, 0};
    hailer->channels[0] = {654, 0};
    ObjectNameRecord wrongCase{};
    std::strcpy(wrongCase.name, "hailed");
    // The id is that of the right ship, yet the hail must fail: the name has to match as well, and
    // its letter case counts.
    wrongCase.objectId = static_cast<int16_t>(hailed->id);
    ServerHandleHail(0, wrongCase);
    EXPECT_TRUE(Take(1).hails.empty());
    ObjectNameRecord exact = wrongCase;
    std::strcpy(exact.name, "Hailed");
    ServerHandleHail(0, exact);
    EXPECT_EQ(+hailer->channels[4].on, 1);
    EXPECT_EQ(+hailer->channels[0].on, 1);
    Queued q = Take(1);
    ASSERT_EQ(q.hails.size(), 1u);
    EXPECT_STREQ(q.hails[0].name, "Hailer");
    // The record carries the hailer's entry 4 first and its entry 0 second.
    EXPECT_EQ(+q.hails[0].frequencies[0], 321);
    EXPECT_EQ(+q.hails[0].frequencies[1], 654);
    // The acknowledgement tunes the hailed ship to the hailer and answers on that frequency.
    ServerAckHail(1);
    // The two directions cross over: 321 from the hailer's entry 4 goes into the hailed ship's
    // entry 0, and 654 from entry 0 into entry 4. What one side sends on is then what the other
    // listens to.
    EXPECT_EQ(+hailed->channels[0].frequency, 321);
    EXPECT_EQ(+hailed->channels[4].frequency, 654);
    // A player who takes no personal messages is not hailed.
    Character(1)->personalMessages = 0;
    ServerHandleHail(0, exact);
    EXPECT_TRUE(Take(1).hails.empty());
    Character(1)->personalMessages = 1;
    // A hailer of rating 24 in space gets his channels on but no hail goes out; docked, it does.
    SetCommRating(hailer, 24);
    ServerHandleHail(0, exact);
    EXPECT_TRUE(Take(1).hails.empty());
    GalObj* base = Make(2, 5000, 0, 0);
    Character(0)->location = base->uniqueId;
    ServerHandleHail(0, exact);
    EXPECT_EQ(Take(1).hails.size(), 1u);
    // A hailed player who blocks the hailer hears nothing.
    GetClientSlot(1)->blockFlags[0] = 1;
    // The block flags belong to the hailed player's slot and are indexed by the hailer's slot. The
    // hailer is still docked, so his rating is not what stops this hail.
    ServerHandleHail(0, exact);
    EXPECT_TRUE(Take(1).hails.empty());
}

TEST_F(DockingServer, DockingSendsTheBaseRecordAndConfiscatesDownToZero) {
    GalObj* ship = Player(0);
    GalObj* base = Make(3, 3000, 0, 0);
    std::strcpy(base->name, "Port");
    ship->dockedAt = base->uniqueId;
    Character(0)->money = 2500;
    // Static, so that the lambda below can use it without a capture.
    static int32_t taken;
    taken = 3;
    GetDockingStoryCalls().tolerates = [](const GalObj&) { return false; };
    GetDockingStoryCalls().confiscate = [](GalObj&) { return taken; };
    WithPilot(ship, [&](PlayerPilotState& p) {
        // Each value differs from what docking should leave: the condition goes from 40 to 100,
        // and item 7 is handed over once and replaced by 255, which stands for none.
        p.condition = 40;
        p.pendingItem = 7;
        p.pendingItemBase = static_cast<int16_t>(base->id);
    });
    ServerDockAtBase(0, base);
    Queued q = Take(0);
    ASSERT_EQ(q.bases.size(), 1u);
    EXPECT_EQ(+q.bases[0].baseId, +base->id);
    EXPECT_STREQ(q.bases[0].name, "Port");
    EXPECT_EQ(+q.bases[0].baseKind, 3);
    EXPECT_EQ(+q.bases[0].unitsConfiscated, 3);
    EXPECT_EQ(+q.bases[0].toleratesRestricted, 0);
    EXPECT_EQ(+q.bases[0].pendingItem, 7);
    // The 3 units cost 1,000 each, more than the character owns. The money stops at zero instead
    // of going negative, and the record already carries the reduced sum.
    EXPECT_EQ(q.funds[0], 0);  // 2,500 less 3,000: held at 0
    EXPECT_EQ(+Character(0)->money, 0);
    EXPECT_EQ(+Character(0)->location, +base->uniqueId);
    EXPECT_EQ(+GetClientSlot(0)->interface, kIfBase);
    EXPECT_EQ(+ship->base.v[kSvLifeSupport], kLifeSupportFull);
    EXPECT_LE(+ship->base.v[kSvStress], +ship->base.v[kSvStressLimit]);
    WithPilot(ship, [](PlayerPilotState& p) {
        EXPECT_EQ(+p.condition, 100);
        EXPECT_EQ(+p.pendingItem, 255);
    });
    // A tolerant base takes nothing; the pending item went with the first docking.
    ResetDockingStoryCalls();
    // Only the character's money is set again. The pilot state is left as the first docking made
    // it, which is how the second record shows that the item is gone.
    Character(0)->money = 2500;
    ServerDockAtBase(0, base);
    q = Take(0);
    ASSERT_EQ(q.bases.size(), 1u);
    EXPECT_EQ(+q.bases[0].unitsConfiscated, 0);
    EXPECT_EQ(+q.bases[0].pendingItem, 255);
    EXPECT_EQ(+Character(0)->money, 2500);
}

TEST_F(DockingServer, DockingRefitsCareersSevenAndEightOnlyAtTheirOwnKindOfBase) {
    GalObj* ship = Player(0);
    GalObj* base = Make(3, 3000, 0, 0);
    ship->dockedAt = base->uniqueId;
    const uint16_t keeper = NewCharacter(-1);
    // Static for the same reason as above: the refit call has to count without capturing anything.
    static int refits;
    GetDockingStoryCalls().refit = [](GalObj&, const ShipDescription&) { ++refits; };
    struct Case {
        int own, keeper;  // careers; keeper -1: the base has no character
        bool refit;
    };
    // A refit needs career 7 or 8 on both sides, in any combination. One side alone is not enough:
    // 7 at a base of career 3 gets none, nor does 6 at a base of career 8.
    const Case cases[] = {{7, 8, true}, {8, 7, true}, {7, 7, true}, {8, 8, true}, {7, 3, false},
                          {2, 7, false}, {6, 8, false}, {7, -1, false}};
    for (const Case& c : cases) {
        refits = 0;
        Character(0)->career = static_cast<uint8_t>(c.own);
        // The row without a keeper gives the base no character at all, so the career must not be
        // looked up there.
        base->characterIndex = c.keeper < 0 ? kNoCharacter : keeper;
        if (c.keeper >= 0) CharacterAt(keeper)->career = static_cast<uint8_t>(c.keeper);
        ServerDockAtBase(0, base);
        Take(0);
        EXPECT_EQ(refits, c.refit ? 1 : 0) << c.own << " at " << c.keeper;
    }
}

TEST_F(DockingServer, DockingFiresTheWatchesLogsAndStoresAtAStationAndTheGauntletLaunchesAtOnce) {
    const SettingsBlock saved = LiveSettings();
    GalObj* ship = Player(0);
    GalObj* station = Make(3, 3000, 0, 0);
    GalObj* carrier = Make(47, -3000, 0, 0);
    static int stores;
    // The store service is shared by the whole program, so the old one is kept and put back at the
    // end. The tracking log needs no such step because the fixture resets the pilot link.
    const auto savedStore = GetEntryServices().storePlayer;
    GetEntryServices().storePlayer = [](GalObj*, int, const char*, int) { ++stores; };
    static std::vector<std::pair<uint32_t, int>> logged;  // (place, kind)
    GetPilotClientLink().addShipTrackingLog = [](GalObj&, GalObj* place, int kind) {
        logged.emplace_back(place ? +place->uniqueId : 0u, kind);
    };
    CreateEventManager();
    struct Case {
        const char* what;
        GalObj* base;
        int gameType;
        int stores;
        bool baseRecord;  // 45 and the base screen; else launched at once (59)
    };
    // The type of base and the type of game are varied separately. The store depends on the base:
    // a station stores the player even in the gauntlet, a capital ship does not. What is sent
    // depends on the game.
    const Case cases[] = {
        {"a station in a free game", station, 2, 1, true},
        {"a capital ship is no store point", carrier, 2, 0, true},
        {"the gauntlet", station, 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stores = 0;
        logged.clear();
        LiveSettings().game_type = c.gameType;
        // Set again on each pass, since docking and above all the gauntlet's launch change the
        // ship's state.
        ship->dockedAt = c.base->uniqueId;
        ship->dockingState = 5;
        EventManager()->AddWatch(kWatchDocked, EventWatchRecord{1, ship->uniqueId, 0, 1});
        ServerDockAtBase(0, c.base);
        const Queued q = Take(0);
        EXPECT_EQ(EventManager()->ActiveWatches(kWatchDocked), 0) << "the dock watches fire";
        // Exactly one entry, for the docking; the immediate launch in the gauntlet adds none of
        // its own.
        EXPECT_EQ(logged, (std::vector<std::pair<uint32_t, int>>{{+c.base->uniqueId, 1}}));
        EXPECT_EQ(stores, c.stores);
        EXPECT_EQ(q.bases.size(), c.baseRecord ? 1u : 0u);
        EXPECT_EQ(CountOf(q, 59), c.baseRecord ? 0 : 1);
        EXPECT_EQ(+GetClientSlot(0)->interface, c.baseRecord ? kIfBase : kIfFlight);
        // After the gauntlet's launch the character is in space, which is location 0.
        EXPECT_EQ(+Character(0)->location, c.baseRecord ? +c.base->uniqueId : 0u);
        // Launched or not, a camera made for the launch goes with its slot's next view.
        GetClientSlot(0)->viewObject = ship->uniqueId;
        GetClientSlot(0)->viewNumber = 0;
    }
    DeleteEventManager();
    GetEntryServices().storePlayer = savedStore;
    LiveSettings() = saved;
}

// The count is reset once, before the loop, so it adds up. It must still be 0 after the launch in
// game type 2 and reach 1 with the launch in type 4.
TEST_F(DockingServer, OnlyALaunchInATrainingGameIsCounted) {
    const SettingsBlock saved = LiveSettings();
    GalObj* ship = Player(0);
    GalObj* base = MakeBaseWithFreeSlot();
    ResetTrainingLaunchCount();
    for (int type : {2, 4}) {
        LiveSettings().game_type = type;
        // The first launch leaves the ship flying out, so it is put back into dock for the second
        // pass.
        ship->dockedAt = base->uniqueId;
        ship->dockingState = 5;
        ServerLaunchShip(0);
        Take(0);
        EXPECT_EQ(TrainingLaunchCount(), type == 4 ? 1 : 0) << "game type " << type;
    }
    LiveSettings() = saved;
}

TEST_F(DockingServer, LaunchClaimsTheSlotAndGivesTheClientTheDockingCamera) {
    GalObj* ship = Player(0);
    GalObj* base = MakeBaseWithFreeSlot();
    ship->dockedAt = base->uniqueId;
    ship->dockingState = 5;
    ServerLaunchShip(0);
    const Queued q = Take(0);
    EXPECT_EQ(CountOf(q, 59), 1);
    ASSERT_EQ(q.bytes.size(), 1u);
    // The number 57 here is a message kind; the camera further down has object kind 57, which is a
    // different numbering.
    EXPECT_EQ(q.bytes[0], std::make_pair(57, 21));
    EXPECT_EQ(+ship->dockingState, kDockFlyingOut);
    ClientSlot* s = GetClientSlot(0);
    EXPECT_EQ(+s->viewNumber, kDockingCameraViewNumber);
    GalObj* camera = GetObjectByUniqueId(s->viewObject);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(+camera->kind, 57);
    // The current hull is deliberately above the maximum of 100, so the two values are checked
    // separately.
    EXPECT_EQ(+camera->current.v[kSvHull], 255);
    EXPECT_EQ(+camera->current.v[kSvMaxHull], 100);
    EXPECT_EQ(+camera->modelId, -1);
    // The ship leaves under the autopilot, with the base it came from as its target and the main
    // power on.
    WithPilot(ship, [&](PlayerPilotState& p) {
        EXPECT_EQ(+p.autopilotOn, 1);
        EXPECT_EQ(+p.target, +base->uniqueId);
        EXPECT_EQ(+p.mainPower, 1);
    });
    auto* block = static_cast<BaseBlock*>(DREXL_RequestHandle(base->baseBlockHandle, kDrexlMustExist));
    // The slot is claimed with the ship's object id, while the target above is a unique id. The
    // two are not interchangeable.
    EXPECT_EQ(+block->dockingSlot, static_cast<int16_t>(ship->id));
    DREXL_UnRequest(block);
    // The camera goes once nobody looks through it.
    s->viewObject = ship->uniqueId;
    // Copied before the tick, because the tick removes the camera and the pointer must not be read
    // afterwards.
    const uint32_t id = camera->uniqueId;
    EXPECT_TRUE(DockingCameraTick(camera));
    EXPECT_EQ(GetObjectByUniqueId(id), nullptr);
}

TEST_F(DockingServer, GateJumpRequestHudCodes) {
    struct Case {
        GateJumpFindings f;
        int hud;
    };
    // Each failing row differs in one finding from the row that passes, {true, true, true, false,
    // 0}, so each code is tied to one cause. An activation result of 1 or 2 has its own code; 0
    // and 255 give -1, which means that no code is sent.
    const Case cases[] = {
        {{false, true, true, false, 0}, 14},
        {{true, false, true, false, 0}, 10},
        {{true, true, false, false, 0}, 9},
        {{true, true, true, true, 0}, 11},
        {{true, true, true, false, 1}, 12},
        {{true, true, true, false, 2}, 40},
        {{true, true, true, false, 0}, -1},
        {{true, true, true, false, 255}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(GateJumpHudCode(c.f), c.hud) << c.f.activateResult;
    // Without a navigation lock the request itself sends 14.
    Player(0);
    // The same 14 as in the table's first row, this time found by the handler itself and read from
    // the queue.
    ServerRequestGateJump(0);
    EXPECT_EQ(Take(0).huds, std::vector<int>{14});
}

TEST_F(DockingServer, CutsceneHoldsTheTickUntilItsViewerLeaves) {
    // The frame reaches the check through this hook. Without it the film would not end when the
    // viewer leaves.
    GetServerHooks().checkCutsceneEnd = CheckCutsceneEnd;
    ScriptedClient client;
    JoinInProcess(client, 0);
    GalObj* drifter = Make(12, 9000, 0, 0);
    // The object must be moving, or an unchanged position would not prove that the universe stood
    // still.
    drifter->velocity[0] = 256 * 100;
    ServerStartCutscene(0, 4);
    EXPECT_TRUE(Server().cutscene);
    EXPECT_EQ(+CutsceneStepFlag, 1);  // the loops step 1 while the film runs
    EXPECT_EQ(+GetClientSlot(0)->interface, kIfFilm);
    // Drops what the login sent. The film's message is still in the server's queue and arrives
    // with the next frame, so it is the first entry afterwards.
    client.Clear();
    const UniversePosition before = drifter->position;
    Frame(client);
    Frame(client);
    EXPECT_TRUE(Server().cutscene);
    EXPECT_EQ(std::memcmp(&before, &drifter->position, sizeof before), 0);  // no universe tick
    EXPECT_EQ(client.bytes.front(), std::make_pair(134, 4));
    GetClientSlot(0)->interface = kIfFlight;  // the film is over on the client (message 28)
    // One frame both ends the film and runs the universe again, so the drifter has moved by the
    // time it is compared.
    Frame(client);
    EXPECT_FALSE(Server().cutscene);
    EXPECT_EQ(+CutsceneStepFlag, 0);
    EXPECT_NE(std::memcmp(&before, &drifter->position, sizeof before), 0);
}

TEST_F(DockingServer, CutsceneEndsWithTheLastViewerOrItsTimeOut) {
    Player(0);
    Player(1, 5000);
    ServerStartCutscene(0, 4);
    ServerStartCutscene(1, 4);
    // The messages that started the film are dropped here, so the later check can demand exactly
    // one message per slot.
    Take(0);
    Take(1);
    GetClientSlot(0)->interface = kIfFlight;
    CheckCutsceneEnd();
    EXPECT_TRUE(Server().cutscene);  // slot 1 still watches
    // Slot 1 never leaves the film: the time-out takes him out of it.
    clock.Advance(kCutsceneTimeout * 10 - 10);
    // The time-out counts in steps of 10 milliseconds. The clock now stands one step short of it,
    // and the film must still be running.
    CheckCutsceneEnd();
    EXPECT_TRUE(Server().cutscene);
    // This step reaches the time-out exactly, which is already enough to end the film.
    clock.Advance(10);
    CheckCutsceneEnd();
    EXPECT_FALSE(Server().cutscene);
    EXPECT_EQ(+GetClientSlot(1)->interface, kIfFlight);
    // Both slots get the closing message with 255, including slot 0, which had left the film
    // earlier.
    for (int slot : {0, 1}) {
        const Queued q = Take(slot);
        ASSERT_EQ(q.bytes.size(), 1u) << slot;
        EXPECT_EQ(q.bytes[0], std::make_pair(134, 255));
    }
}

// The docking server over the default data set, whose station models carry launch points.
class DockingServerWithData : public DockingServer {
protected:
    void SetUp() override {
        DockingServer::SetUp();
        // The old context is destroyed before the new one is built, so two never exist together.
        // The universe pointer belonged to the old one and must be fetched again.
        game.reset();
        GameContextOptions options;
        options.archives = kGameArchiveList;
        options.recordBoxes = false;
        options.fatalHook = &server_test::ThrowFatal;
        game.emplace(options);
        ASSERT_TRUE(game->Started());
        universe = game->Universe();
        // Saved after the new context has started, so that TearDown restores the settings that
        // belong to it.
        saved_ = LiveSettings();
    }
    void TearDown() override {
        LiveSettings() = saved_;
        DockingServer::TearDown();
    }
    SettingsBlock saved_;
};

TEST_F(DockingServerWithData, AtTheFilmsEndAPlayerIsDockedAtHisHomeBaseOrLeftInSpaceWithoutOne) {
    struct Case {
        const char* what;
        int gameType;
        bool docked;
    };
    // Only a training game has career home bases.
    const Case cases[] = {{"training: home to base 115", 4, true}, {"a free game: no home base", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both rows use slot 0 and base id 115, so the objects of the first row have to be gone
        // before the second begins.
        game->ClearUniverse();
        LiveSettings().game_type = c.gameType;
        UniversePosition at = MakePosition(2000000, 0, 0);
        GalObj* home = NewObject(&at, 2, 115);
        ASSERT_NE(home, nullptr);
        // A station model of the loaded data set; the docking needs its launch points.
        home->modelId = 5702;
        const uint16_t keeper = NewCharacter(-1);
        CharacterAt(keeper)->state = 3;
        // The base's keeper has the same career as the pilot, 7, and the base has the id that a
        // training game gives this career as its home. In the free game the same base stands there
        // and is not used.
        CharacterAt(keeper)->career = 7;
        home->characterIndex = keeper;
        GalObj* ship = Player(0);
        Character(0)->career = 7;
        ServerStartCutscene(0, 3);
        Take(0);
        GetClientSlot(0)->interface = kIfFlight;  // the client has seen the film through
        CheckCutsceneEnd();
        EXPECT_FALSE(Server().cutscene);
        const Queued q = Take(0);
        // The film's closing message comes first and the base record after it, so the client has
        // left the film before it is told of the docking.
        ASSERT_FALSE(q.bytes.empty());
        EXPECT_EQ(q.bytes[0], std::make_pair(134, 255));
        EXPECT_EQ(+ship->dockedAt, c.docked ? +home->uniqueId : 0u);
        EXPECT_EQ(q.bases.size(), c.docked ? 1u : 0u);
        if (c.docked) {
            EXPECT_EQ(+q.bases[0].baseId, 115);
            EXPECT_EQ(+GetClientSlot(0)->interface, kIfBase);
            EXPECT_EQ(+Character(0)->location, +home->uniqueId);
        } else {
            EXPECT_EQ(+GetClientSlot(0)->interface, kIfFlight);
        }
    }
}

TEST_F(DockingServerWithData, APlayerDeadWhenAFilmStartsFliesANewShipAtOnce) {
    LiveSettings().game_type = 2;  // a free game: the new ship is the career's design
    InstallDamageServices();
    InstallPlayerDeath();
    PlayerMessageOutputs sink;
    // The simulation keeps a plain pointer to this local object, so it is set back to null before
    // the test ends.
    Sim().outputs = &sink;
    ScriptedClient client;
    JoinInProcess(client, 0);
    ClientSlot& slot = *GetClientSlot(0);
    const uint16_t pilotCharacter = NewCharacter(-1);
    CharacterAt(pilotCharacter)->state = 4;
    CharacterAt(pilotCharacter)->career = 7;
    // Slot and ship both need the new character: its career decides which design the replacement
    // ship gets.
    slot.characterIndex = pilotCharacter;
    SlotPlayerObject(slot)->characterIndex = pilotCharacter;
    DestroyObject(SlotPlayerObject(slot));
    // Destroying the ship has put a marker in its place as the slot's object. The old ship pointer
    // is of no more use, so the object is looked up again.
    GalObj* marker = SlotPlayerObject(slot);
    ASSERT_NE(marker, nullptr);
    ASSERT_EQ(+marker->kind, +kDeadPlayerMarkerKind);
    // The id is kept because the marker is removed when the new ship appears, and after that it
    // can only be looked up by number.
    const uint32_t markerId = marker->uniqueId;
    client.Clear();
    // No wait and no fire: the film's start brings the player back.
    ServerStartCutscene(0, 4);
    GalObj* ship = SlotPlayerObject(slot);
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(+ship->kind, 0);
    EXPECT_EQ(GetObjectByUniqueId(markerId), nullptr);
    EXPECT_EQ(+slot.respawnByte, 0);
    EXPECT_EQ(+ship->dockingState, 0);  // not docked now: the film's end takes the ship home
    EXPECT_EQ(+slot.interface, kIfFilm);
    EXPECT_TRUE(Server().cutscene);
    Frame(client);
    bool film = false;
    // Messages about the new ship may come before the film's, so the whole list is searched and
    // not just its front.
    for (const auto& b : client.bytes) film |= b == std::make_pair(134, 4);
    EXPECT_TRUE(film);
    // A living player keeps the ship he flies.
    ServerStartCutscene(0, 5);
    // Same pointer as before: starting a film must not replace a ship that still flies.
    EXPECT_EQ(SlotPlayerObject(slot), ship);
    Sim().outputs = nullptr;
    ResetDamageServices();
    ResetTickServices();
}

TEST_F(DockingServer, RepairListOfMessageFortySevenReachesThePilotStateWhenItMatches) {
    GalObj* ship = Player(0);
    WithPilot(ship, [](PlayerPilotState& p) {
        p.repairCount = 3;
        p.repairList[0] = {10, 100};
        p.repairList[1] = {20, 100};
        p.repairList[2] = {30, 100};
    });
    struct Case {
        const char* what;
        std::vector<GadgetPowerEntry> entries;
        int32_t count;  // -1: the entries' number
        bool accepted;
    };
    // A list may reorder entries, leave some out and lower the conditions, and an empty one is
    // valid. One unknown type or one condition above 100 refuses the whole list, not just that
    // entry. The row with 64 gives a count larger than its entries, since it is the count that is
    // checked.
    const Case cases[] = {
        {"reordered and lowered", {{30, 50}, {10, 80}}, -1, true},
        {"a type the ship does not repair", {{30, 50}, {99, 80}}, -1, false},
        {"a condition above 100", {{10, 101}}, -1, false},
        {"more than 63 entries", {{10, 50}}, 64, false},
        {"empty", {}, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GadgetPowerBlock b{};
        b.count = c.count >= 0 ? c.count : static_cast<int32_t>(c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) b.entries[i] = c.entries[i];
        int32_t before = 0;
        WithPilot(ship, [&](PlayerPilotState& p) {
            // Each row starts from the same three repairs, because an accepted list replaces them
            // and decides which types the next one may name.
            p.repairCount = 3;
            p.repairList[0] = {10, 100};
            p.repairList[1] = {20, 100};
            p.repairList[2] = {30, 100};
            before = p.repairCount;
        });
        EXPECT_EQ(ApplyRepairQueue(*ship, b), c.accepted);
        WithPilot(ship, [&](PlayerPilotState& p) {
            if (!c.accepted) {
                // A refused list leaves the earlier one in force.
                EXPECT_EQ(+p.repairCount, before);
                return;
            }
            ASSERT_EQ(+p.repairCount, +b.count);
            for (int32_t i = 0; i < b.count; ++i) {
                // The block is of a general kind: its index carries the gadget type here, and its
                // power the condition wanted.
                EXPECT_EQ(+p.repairList[i].gadgetType, +b.entries[i].index);
                EXPECT_EQ(+p.repairList[i].wantedCondition, +b.entries[i].power);
            }
        });
    }
}

TEST_F(DockingServer, AuxKeysKeepOnlyInstalledEntriesAndCarryOverWhileTheDesignHolds) {
    GalObj* ship = Player(0);  // two gadget entries, both of type 9999
    struct Case {
        const char* what;
        int designCount;
        int16_t secondType;  // the design's second entry
        bool carried;        // also kept for the next ship
    };
    // The keys are kept for the next ship only while the ship's entries agree with the design in
    // number and type. In the last row the second type would match, but the design counts one
    // entry, so it does not hold.
    const Case cases[] = {
        {"the ship is still its design", 2, 9999, true},
        {"an entry changed since", 2, 12, false},
        {"the design is shorter than the ship", 1, 9999, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClientSlot* s = GetClientSlot(0);
        s->customShip.gadgetCount = static_cast<uint8_t>(c.designCount);
        s->customShip.gadgets[0].type = 9999;
        s->customShip.gadgets[1].type = c.secondType;
        // 7 is a mark that none of the expected bindings equals, so an untouched array can be told
        // from one that was written.
        WithPilot(ship, [](PlayerPilotState& p) { std::memset(p.nextAuxDevices, 7, sizeof p.nextAuxDevices); });
        // The ship has entries 0 and 1. Bindings 1 and 0 stay; 2 and 200 name no entry and become
        // 255, the value for an unbound key, which the fourth already has.
        const uint8_t bindings[5] = {1, 0, 2, 255, 200};
        ServerStoreAuxKeys(ship, bindings, 0);
        WithPilot(ship, [&](PlayerPilotState& p) {
            const uint8_t want[5] = {1, 0, 255, 255, 255};
            for (int k = 0; k < 5; ++k) {
                EXPECT_EQ(+p.auxDevices[k], +want[k]) << k;
                // The ship's own keys are stored in all three rows; only the copy for the next
                // ship depends on the design.
                EXPECT_EQ(+p.nextAuxDevices[k], c.carried ? +want[k] : 7) << k;
            }
        });
    }
}

TEST_F(DockingServer, MessageFortySevenThroughTheFrameStoresKeysAndRepairList) {
    ScriptedClient client;
    JoinInProcess(client, 0);
    GalObj* ship = SlotPlayerObject(*GetClientSlot(0));
    ASSERT_NE(ship, nullptr);
    WithPilot(ship, [](PlayerPilotState& p) {
        p.repairCount = 2;
        p.repairList[0] = {10, 100};
        p.repairList[1] = {20, 100};
    });
    // 0 and 1 would be valid on a ship with two gadgets. This ship has none, so they end as 255
    // like the others.
    AuxKeyBlock aux{{0, 200, 255, 3, 1}};
    GadgetPowerBlock repair{};
    repair.count = 1;
    repair.entries[0] = {20, 60};
    // The order on the wire is the kind, the five keys, then the repair list; the server reads
    // them back in the same order.
    client.link.SendByte(47);
    EncodeAuxKeys(client.link, aux);
    EncodeGadgetPowerStates(client.link, repair);
    Frame(client);
    // The slot is still in the game, so the message was taken as well formed.
    ASSERT_EQ(+GetClientSlot(0)->state, kSlotInGame);
    WithPilot(ship, [](PlayerPilotState& p) {
        // The list has shrunk from two repairs to the one that was sent, with its condition
        // lowered from 100 to 60.
        EXPECT_EQ(+p.repairCount, 1);
        EXPECT_EQ(+p.repairList[0].gadgetType, 20);
        EXPECT_EQ(+p.repairList[0].wantedCondition, 60);
        // The ship carries no gadget entries: no binding names an installed entry.
        for (uint8_t k : p.auxDevices) EXPECT_EQ(k, 255);
    });
}

}  // namespace
