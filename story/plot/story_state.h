#pragma once
// The server's campaign record (645 bytes in saved games): the heads of the assistance manager,
// the tracking database and the invitation rooms (live pointers, written as zero bytes), the
// story flags, the story field, the career mission-outcome tables, the career relation pairs,
// the faction attitude table and the training restart counter.
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct ServerStoryState {
    uint8_t heads[32];           // 0: live pointers of the managers; zero in the image
    uint8_t hiddenBases;         // 32: 1 at start
    uint8_t portraitFlag;        // 33: 1 at start
    int16_t fieldObject;         // 34: the story field: object id, strength, radius
    int32_t fieldStrength;       // 36
    int32_t fieldRadius;         // 40
    uint8_t missions[4][126];    // 44: careers 7, 8, 1 and 2; mission m is byte m - 1
    int32_t relations[8];        // 548: pairs for careers 7, 8, 1 and 3
    int8_t factions[8][8];       // 580: [career - 1][other career - 1]
    int8_t trainingRestart;      // 644: -1 at start
};
#pragma pack(pop)
static_assert(sizeof(ServerStoryState) == 645);
static_assert(offsetof(ServerStoryState, hiddenBases) == 32);
static_assert(offsetof(ServerStoryState, fieldStrength) == 36);
static_assert(offsetof(ServerStoryState, missions) == 44);
static_assert(offsetof(ServerStoryState, relations) == 548);
static_assert(offsetof(ServerStoryState, factions) == 580);
static_assert(offsetof(ServerStoryState, trainingRestart) == 644);

// The state of the running server game, or null between games.
ServerStoryState* StoryState();
// Made cleared with its starting values / freed (the game start and end).
void CreateStoryState();
void DeleteStoryState();
// The faction value of a character career toward another (0 outside 1..8 or without a state).
int FactionValue(int career, int otherCareer);
