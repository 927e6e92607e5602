// What characters remember and say at the sizes of play: an attack on a ship with 300 characters'
// ships around the attacker (every hit judged by the witnesses), a grievance spread over 2,000
// objects, and the conversation an NPC offers out of a 300-conversation script.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/bench_story_world.h"
#include "foundation/drexl.h"
#include "foundation/random.h"
#include "story/services.h"
#include "universe/services.h"

namespace {

// The conversation script goes with the world.
struct World : bench_story::World {
    // The base destructor calls the function passed here after it has removed the objects and
    // before it frees the character database.
    World() : bench_story::World(&ClearServerConversationScript) {}
};

// Makes a character in state 3 with a zeroed pilot record and returns its index. Only the record's
// handle is kept, in auxHandle; the pointer is not used again once it is un-requested.
int Npc(uint8_t career) {
    const uint16_t n = NewCharacter(-1);
    UniverseCharacter* c = CharacterAt(n);
    c->state = 3;
    c->career = career;
    uint16_t handle = 0;
    auto* p = static_cast<PilotRecord*>(DREXL_NewHandle(&handle, sizeof(PilotRecord)));
    std::memset(p, 0, sizeof *p);
    DREXL_UnRequest(p);
    c->auxHandle = handle;
    return n;
}

// Links both ways, the object to its character by index and the character to its ship by unique
// id, so either can be found from the other.
GalObj* ShipOf(int character, int64_t x) {
    UniversePosition p = MakePosition(x, 0, 0);
    GalObj* o = NewObject(&p, 1, -1);
    o->characterIndex = static_cast<uint16_t>(character);
    CharacterAt(character)->ship = o->uniqueId;
    return o;
}

void BM_AttackWithWitnesses(benchmark::State& state) {
    World world;
    const int victim = Npc(1), attacker = Npc(8);
    GalObj* target = ShipOf(victim, 0);
    ShipOf(attacker, 1000);
    // The witnesses stand in a line from x = 2,000 to 301,000, beyond the attacker at 1,000, with
    // careers 7 and 2 in turn, 150 of each.
    for (int i = 0; i < 300; ++i) ShipOf(Npc(static_cast<uint8_t>(i % 2 ? 2 : 7)), 2000 + i * 1000);
    // Nothing is reset between iterations, so later calls meet whatever the earlier ones recorded.
    for (auto _ : state) RecordCharacterAttack(1, attacker, 40000, *target);
}

void BM_SpreadGrievance(benchmark::State& state) {
    World world;
    int characters[kMaxCountedCharacters];
    for (int& c : characters) c = Npc(2);
    for (int i = 0; i < 2000; ++i) {
        UniversePosition p = MakePosition(i * 10000, 0, 0);
        // Objects are dealt to the characters in turn, so each character owns many. Only the
        // object's side of the link is set here, unlike in ShipOf.
        NewObject(&p, 1, -1)->characterIndex = static_cast<uint16_t>(characters[i % kMaxCountedCharacters]);
    }
    for (auto _ : state) SpreadGrievance(characters[0], characters[1], 3);
}

void BM_FindNextConversationLine(benchmark::State& state) {
    World world;
    std::vector<ConversationData> all(300);
    // Three conversations to a host: entry 298 becomes number 1 of "Host 99", since 298 / 3 = 99
    // and 298 % 3 = 1.
    for (int i = 0; i < 300; ++i) {
        std::snprintf(all[static_cast<size_t>(i)].name, kConversationNameBytes, "Host %d", i / 3);
        all[static_cast<size_t>(i)].number = i % 3;
        all[static_cast<size_t>(i)].options.resize(4);
        for (ConversationOption& o : all[static_cast<size_t>(i)].options) o.lines.push_back({0, "A line of the host."});
    }
    // The conditions sit on the middle conversation of the very host that is asked below.
    all[298].conditions.resize(2);
    all[298].conditions[0].kind = 1;
    all[298].conditions[0].flag = 4;
    all[298].conditions[1].kind = 0;
    std::strcpy(all[298].conditions[1].name, "Host 3");
    ConversationScript script;
    const std::vector<uint8_t> bytes = ConversationScript::Serialise(all);
    if (!script.Parse(bytes.data(), bytes.size())) state.SkipWithError("script refused");
    SetServerConversationScript(script);
    const uint16_t player = NewCharacter(-1);
    CharacterAt(player)->state = 4;
    CharacterAt(player)->career = 2;
    const int host = Npc(2);
    // The name must match the script's. This host's entries are 297 to 299, the last ones, so a
    // search from the front passes all the other hosts first.
    std::strcpy(CharacterAt(host)->name, "Host 99");
    uint8_t bytesOut[32];
    for (auto _ : state) benchmark::DoNotOptimize(FindNextConversationLine(player, *CharacterAt(host), 2, bytesOut));
}

}  // namespace

BENCHMARK(BM_AttackWithWitnesses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpreadGrievance)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindNextConversationLine)->Unit(benchmark::kMicrosecond);
