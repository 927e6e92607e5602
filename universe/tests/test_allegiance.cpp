// The comm and sensor channels of objects: the 16 entries that each allegiance class and career
// gets (with the open-channel start plot), the re-roll of the career frequencies, hostility and
// contract frequencies, the reserved flags, and what a client may change of its own channels.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/drexl.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/allegiance.h"
#include "universe/flight/pilot_state.h"
#include "universe/tests/support_harness.h"

// A new block behind a handle field of a packed record (no pointer to the field itself).
#define NewBlockOf(field, size)                        \
    [&] {                                              \
        uint16_t handle_ = 0;                          \
        void* block_ = DREXL_NewHandle(&handle_, size); \
        field = handle_;                               \
        return block_;                                 \
    }()

namespace {

class Allegiance : public UniverseHarness {
protected:
    void SetUp() override {
        UniverseHarness::SetUp();
        ResetCareerFrequencies();
        ServerAllegianceRecord().startPlot = 0;
    }
    void TearDown() override {
        ServerAllegianceRecord().startPlot = 0;
        ResetCareerFrequencies();
        UniverseHarness::TearDown();
    }
    // An object of the kind flown by a new character of the career (state 3 or 4).
    GalObj* Pilot(int kind, uint8_t career, uint8_t state = 3) {
        GalObj* o = Make(kind, 1000 * ++made);
        const uint16_t index = NewCharacter(-1);
        UniverseCharacter* c = CharacterAt(index);
        c->state = state;
        c->career = career;
        c->ship = o->uniqueId;
        o->characterIndex = index;
        return o;
    }
    static void SetWords(int career, uint16_t comm, uint16_t sensor) {
        CareerFrequencyWords* w = CareerFrequencies(career);
        ASSERT_NE(w, nullptr);
        *w = {comm, comm, sensor, sensor};
    }
    // The 16 entries as text: frequency, '+' on or '-' off; kind-7 receive entries, whose
    // frequency is random, as "R+".
    static std::string Entries(const GalObj& o) {
        std::string out;
        for (int i = 0; i < 16; ++i) {
            const RelationEntry e = o.channels[i];
            const int32_t kind = SlotKindOfChannel(o, i);
            const bool receive = (i / 4) % 2 == 1;
            if (kind == 7 && receive) out += e.on ? "R+" : "R-";
            else out += std::to_string(e.frequency) + (e.on ? "+" : "-");
            out += i % 4 == 3 ? (i == 15 ? "" : " | ") : " ";
        }
        return out;
    }
    int made = 0;
};

TEST_F(Allegiance, EachClassAndCareerGetsItsRowsEntries) {
    SetWords(1, 1111, 2222);
    SetWords(3, 3333, 4444);
    SetWords(7, 7777, 8888);
    SetWords(8, 5555, 6666);
    struct Row {
        int kind;
        uint8_t career;
        int32_t startPlot;
        const char* entries;  // comm tx | comm rx | sensor tx | sensor rx
    } rows[] = {
        // A mercenary player: slot 1 on 9999 both ways, its contract slot 2 off until a contract.
        {0, 2, 0, "0- 9999+ 0- 0- | 0- 9999+ 0- 0- | 0- 0- 0- 0- | 0- 0- 0- 0-"},
        // Pirates: the career pair in slot 3, comm off (hostility switches it), sensor on.
        {0, 1, 0, "0- 9999+ 0- 1111- | 0- 9999+ 0- 1111- | 0- 0- 0- 2222+ | 0- 0- 0- 2222+"},
        {0, 8, 0, "0- 9999+ 0- 5555- | 0- 9999+ 0- 5555- | 0- 0- 0- 6666+ | 0- 0- 0- 6666+"},
        // A career without a row of its own falls back to career 0 of its class.
        {0, 3, 0, "0- 9999+ 0- 0- | 0- 9999+ 0- 0- | 0- 0- 0- 0- | 0- 0- 0- 0-"},
        // A base of career 3 falls back to row 5; private receive-only slot 2.
        {2, 3, 0, "0- 0- 0- 0- | 0- 0- R+ 0- | 0- 0- 0- 0- | 0- 0- R+ 0-"},
        {61, 7, 0, "0- 0- 0- 7777+ | 0- 0- R+ 7777+ | 0- 0- 0- 8888+ | 0- 0- R+ 8888+"},
        // NPC ships: career 3 has a row; career 2 falls back to row 9.
        {1, 3, 0, "0- 0- 0- 3333+ | 0- 0- R+ 3333+ | 0- 0- 0- 4444+ | 0- 0- R+ 4444+"},
        {56, 2, 0, "0- 0- 0- 0- | 0- 0- R+ 0- | 0- 0- 0- 0- | 0- 0- R+ 0-"},
        // Class 3 (a marine shuttle): everything off.
        {43, 7, 0, "0- 0- 0- 0- | 0- 0- 0- 0- | 0- 0- 0- 0- | 0- 0- 0- 0-"},
        // The open-channel start plot: slot 0 of both sides on with frequency 0, for any object.
        {43, 7, 10620, "0+ 0- 0- 0- | 0+ 0- 0- 0- | 0+ 0- 0- 0- | 0+ 0- 0- 0-"},
        {0, 2, 10620, "0+ 9999+ 0- 0- | 0+ 9999+ 0- 0- | 0+ 0- 0- 0- | 0+ 0- 0- 0-"},
    };
    for (const Row& r : rows) {
        ServerAllegianceRecord().startPlot = r.startPlot;
        GalObj* o = Pilot(r.kind, r.career);
        std::memset(o->channels, 0x55, sizeof o->channels);  // filled whatever they held
        InitObjectAllegiance(*o, CharacterAt(o->characterIndex));
        EXPECT_EQ(Entries(*o), r.entries) << "kind " << r.kind << " career " << int(r.career) << " plot " << r.startPlot;
        for (int i = 0; i < 16; ++i) {
            EXPECT_GE(+o->channels[i].frequency, 0);
            EXPECT_LE(+o->channels[i].frequency, kMaxChannelFrequency);
        }
    }
}

TEST_F(Allegiance, AnObjectWithoutACharacterTakesCareerZero) {
    GalObj* npc = Make(1);
    InitObjectAllegiance(*npc, nullptr);
    const AllegianceRow& row = FindAllegianceRow(2, 0);
    EXPECT_EQ(&row, &AllegianceTable()[9]);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(+npc->commSlotKinds[i], +row.commKinds[i]);
}

TEST_F(Allegiance, ARerollChangesOnlyTheCareerSlotsOfItsPilots) {
    GalObj* mars = Pilot(1, 8);
    GalObj* earth = Pilot(0, 7, 4);
    GalObj* parked = Pilot(1, 8, 1);  // not flying: state 1
    GalObj* merc = Pilot(0, 2, 4);
    for (GalObj* o : {mars, earth, parked, merc}) InitObjectAllegiance(*o, CharacterAt(o->characterIndex));
    SetCareerHostility(*earth);
    GalObj marsBefore = *mars, earthBefore = *earth, parkedBefore = *parked, mercBefore = *merc;

    Seed(77);
    RerollCareerRelations();
    // The draws: careers 7, 8, 1 in order, a then b each; comm := b, sensor := a.
    Random15 replay;
    replay.Seed(77);
    int16_t drawn[3][2];
    for (auto& d : drawn) {
        d[0] = static_cast<int16_t>(replay.Next() % 10000);
        d[1] = static_cast<int16_t>(replay.Next() % 10000);
    }
    const CareerFrequencyWords* w8 = CareerFrequencies(8);
    EXPECT_EQ(+w8->commTransmit, drawn[1][1]);
    EXPECT_EQ(+w8->commReceive, drawn[1][1]);
    EXPECT_EQ(+w8->sensorTransmit, drawn[1][0]);
    EXPECT_EQ(CareerFrequencies(1)->sensorReceive, drawn[2][0]);

    for (int i = 0; i < 16; ++i) {
        const int32_t kind = SlotKindOfChannel(*mars, i);
        const int16_t want = (kind == 4 || kind == 5) ? drawn[1][i < 8 ? 1 : 0] : marsBefore.channels[i].frequency;
        EXPECT_EQ(+mars->channels[i].frequency, want) << "mars " << i;
        EXPECT_EQ(+mars->channels[i].on, +marsBefore.channels[i].on) << "mars " << i;
        const int32_t ek = SlotKindOfChannel(*earth, i);
        const int16_t ewant = (ek == 4 || ek == 5) ? drawn[0][i < 8 ? 1 : 0] : earthBefore.channels[i].frequency;
        EXPECT_EQ(+earth->channels[i].frequency, ewant) << "earth " << i;
        EXPECT_EQ(+earth->channels[i].on, +earthBefore.channels[i].on) << "earth " << i;
    }
    // The kind-7 private channel of the Mars NPC keeps its frequency.
    EXPECT_EQ(+mars->commSlotKinds[2], 7);
    EXPECT_EQ(+mars->channels[kCommReceive + 2].frequency, +marsBefore.channels[kCommReceive + 2].frequency);
    EXPECT_EQ(std::memcmp(parked->channels, parkedBefore.channels, sizeof parked->channels), 0);
    EXPECT_EQ(std::memcmp(merc->channels, mercBefore.channels, sizeof merc->channels), 0);
}

TEST_F(Allegiance, HostilityAndContractsSwitchTheirSlots) {
    SetWords(1, 1200, 3400);
    GalObj* pirate = Pilot(0, 1, 4);
    InitObjectAllegiance(*pirate, CharacterAt(pirate->characterIndex));
    SetCareerHostility(*pirate);
    EXPECT_EQ(Entries(*pirate), "0- 9999+ 0- 1200+ | 0- 9999+ 0- 1200+ | 0- 0- 0- 3400+ | 0- 0- 0- 3400+");
    ClearCareerHostility(*pirate);
    EXPECT_EQ(Entries(*pirate), "0- 9999+ 0- 1200- | 0- 9999+ 0- 1200- | 0- 0- 0- 3400+ | 0- 0- 0- 3400+");

    // Kind 2 takes contract frequencies only when the player's auto-frequency byte is set.
    PlayerPilotState* pilot = static_cast<PlayerPilotState*>(NewBlockOf(pirate->auxHandle, kPlayerPilotStateSize));
    std::memset(static_cast<void*>(pilot), 0, kPlayerPilotStateSize);
    DREXL_UnRequest(pilot);
    SetConditionalRelations(*pirate, 42, 43);
    EXPECT_EQ(+pirate->channels[kCommTransmit + 2].on, 0);
    pilot = LockPlayerPilotState(pirate);
    ASSERT_NE(pilot, nullptr);
    pilot->autoFrequency = 1;
    ReleasePlayerPilotState(pilot);
    SetConditionalRelations(*pirate, 42, 43);
    EXPECT_EQ(Entries(*pirate), "0- 9999+ 42+ 1200- | 0- 9999+ 42+ 1200- | 0- 0- 43+ 3400+ | 0- 0- 43+ 3400+");

    // An NPC's private frequencies for a contract on it.
    GalObj* npc = Pilot(1, 8);
    InitObjectAllegiance(*npc, CharacterAt(npc->characterIndex));
    int16_t comm = -1, sensor = -1;
    GetRandomRelationValues(*npc, &comm, &sensor);
    EXPECT_EQ(comm, +npc->channels[kCommReceive + 2].frequency);
    EXPECT_EQ(sensor, +npc->channels[kSensorReceive + 2].frequency);
    comm = sensor = -1;
    GetRandomRelationValues(*pirate, &comm, &sensor);
    EXPECT_EQ(comm, -1);  // none of kind 7: left alone
}

TEST_F(Allegiance, ReservedFlagsAndWhatAClientMayChange) {
    GalObj* earth = Pilot(0, 7, 4);
    SetWords(7, 700, 800);
    InitObjectAllegiance(*earth, CharacterAt(earth->characterIndex));
    uint8_t flags[8];
    GetAllegianceKindFlags(*earth, flags);
    const uint8_t want[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    EXPECT_EQ(std::memcmp(flags, want, 8), 0);

    struct Edit {
        int channel;
        RelationEntry entry;
        bool stored;
        RelationEntry after;
    } edits[] = {
        {1, {1234, 1}, true, {1234, 1}},     // comm transmit slot 1: free
        {13, {20000, 7}, true, {9999, 1}},   // sensor receive slot 1: clamped
        {0, {-5, 0}, true, {0, 0}},
        {3, {1, 1}, false, {700, 0}},        // comm slot 3 (kind 4): the career's
        {10, {1, 0}, false, {0, 0}},         // sensor slot 2 (kind 3): the contract's
        {15, {1, 0}, false, {800, 1}},       // sensor slot 3 (kind 5)
        {16, {1, 1}, false, {0, 0}},         // no such channel
        {-1, {1, 1}, false, {0, 0}},
    };
    for (const Edit& e : edits) {
        EXPECT_EQ(StoreClientChannel(*earth, e.channel, e.entry), +e.stored) << e.channel;
        if (e.channel < 0 || e.channel > 15) continue;
        EXPECT_EQ(+earth->channels[e.channel].frequency, +e.after.frequency) << e.channel;
        EXPECT_EQ(+earth->channels[e.channel].on, +e.after.on) << e.channel;
    }
}

TEST_F(Allegiance, AChangeOfCareerRefillsOnlyTheCareerSlots) {
    SetWords(1, 100, 200);
    SetWords(8, 300, 400);
    GalObj* npc = Pilot(1, 1);
    InitObjectAllegiance(*npc, CharacterAt(npc->characterIndex));
    StoreClientChannel(*npc, kCommTransmit + 0, {55, 1});  // kind 6, set by hand
    const int16_t privateFrequency = npc->channels[kCommReceive + 2].frequency;
    CharacterAt(npc->characterIndex)->career = 8;
    ReapplyObjectAllegiance(*npc, CharacterAt(npc->characterIndex));
    EXPECT_EQ(+npc->channels[kCommTransmit + 3].frequency, 300);
    EXPECT_EQ(+npc->channels[kSensorReceive + 3].frequency, 400);
    EXPECT_EQ(+npc->channels[kCommTransmit + 0].frequency, 55);
    EXPECT_EQ(+npc->channels[kCommReceive + 2].frequency, privateFrequency);
}

TEST_F(Allegiance, ServerStartZeroesTheCareerWords) {
    SetWords(7, 1, 2);
    ResetCareerFrequencies();
    for (int career : {1, 3, 7, 8}) {
        const CareerFrequencyWords* w = CareerFrequencies(career);
        EXPECT_EQ(w->commReceive + w->commTransmit + w->sensorReceive + w->sensorTransmit, 0) << career;
    }
    EXPECT_EQ(CareerFrequencies(2), nullptr);
    EXPECT_EQ(CareerFrequencies(0), nullptr);
}

}  // namespace
