#pragma once
// The plot file: a 64-byte header and eleven sections of fixed-size records, little-endian,
// section offsets counted from the start of the file. The records are packed layouts of the
// file; ValidatePlotFile is the one check every file passes before a plot runs it.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kPlotSections = 11;
constexpr int kPlotHeaderSize = 64;
// Bytes of a record of each section.
constexpr int32_t kPlotRecordSize[kPlotSections] = {17, 16, 16, 12, 517, 49, 52, 36, 88, 80, 41};
// The assembler's tag in the header's first bytes (the reader does not read them).
constexpr char kPlotFileTag[] = "QVPLOT";
constexpr uint8_t kPlotFileVersion = 1;
// Highest opcode.
constexpr int kPlotOpcodes = 151;

#pragma pack(push, 1)
struct PlotFileHeader {
    uint8_t tag[12];
    int32_t recordCount;
    int32_t eventCount;
    int32_t sectionOffset[kPlotSections];
};
struct PlotEventRecord {
    int32_t event;
    uint8_t opcode;
    int32_t p1, p2, p3;
};
struct AlarmEntry {
    int32_t key;  // 0 free
    int32_t elapsed;
    int32_t duration;
    int32_t event;
};
struct CounterEntry {
    int32_t key;  // 0 free
    int32_t count;
    int32_t target;
    int32_t event;
};
struct PositionTest {
    int32_t reference;
    int32_t distance;
    int32_t event;
};
struct PlotGoal {
    uint8_t kind;
    int32_t target;
    int16_t parameter;
    int32_t timer;
    int32_t successEvent;
    int32_t failureEvent;
};
struct PlotCargoItem {
    uint8_t gadgetType;
    uint8_t bayClass;
    uint8_t bayIndex;
    int16_t amount;
};
struct PlotShipType {
    uint8_t kind;
    int16_t statsId;
    int16_t modelId;
    int32_t deathEvent;
    int32_t velocity[3];
    int16_t rotation[3];
    uint8_t unread[52];
    uint16_t colours[3];
    int32_t cargoCount;
    PlotCargoItem cargo[64];
    int32_t spareGadgets;
    int32_t goalCount;
    PlotGoal goals[4];
    uint8_t armour[20];
    int16_t team;
    int16_t loadoutId;
};
struct PlotNPCDefinition {
    uint8_t dynamic;
    uint8_t attributes[18];  // bytes 1..18
    uint16_t leader;
    int16_t pilotValue;
    int32_t money;
    uint8_t career;
    uint16_t homeBase;
    uint8_t groupA[5];
    uint8_t groupB[5];
    uint8_t personalityD;
    int32_t portrait;
    uint8_t unused45;
    uint16_t arrivalGate;
    uint8_t pilotFlag;
};
struct PlotShipPlacement {
    uint16_t pilot;
    uint16_t objectId;
    char name[30];
    int16_t reference;
    int32_t offset[3];
    int16_t shipType;
    int16_t designPool;
};
struct PlotNPCEntry {
    uint16_t characterId;
    uint16_t ship;
    char name[30];
    int16_t definition;
};
struct PlotNPCWithShip {
    PlotNPCEntry npc;
    PlotShipPlacement placement;
};
struct PlotGoalSet {
    int32_t count;
    PlotGoal goals[4];
};
struct PlotKnowledgeItem {
    uint8_t bytes[41];
};
#pragma pack(pop)

static_assert(sizeof(PlotFileHeader) == kPlotHeaderSize);
static_assert(offsetof(PlotFileHeader, recordCount) == 12);
static_assert(offsetof(PlotFileHeader, sectionOffset) == 20);
static_assert(sizeof(PlotEventRecord) == 17);
static_assert(offsetof(PlotEventRecord, opcode) == 4);
static_assert(offsetof(PlotEventRecord, p1) == 5);
static_assert(sizeof(AlarmEntry) == 16);
static_assert(sizeof(CounterEntry) == 16);
static_assert(sizeof(PositionTest) == 12);
static_assert(sizeof(PlotGoal) == 19);
static_assert(sizeof(PlotCargoItem) == 5);
static_assert(sizeof(PlotShipType) == 517);
static_assert(offsetof(PlotShipType, deathEvent) == 5);
static_assert(offsetof(PlotShipType, rotation) == 21);
static_assert(offsetof(PlotShipType, colours) == 79);
static_assert(offsetof(PlotShipType, cargoCount) == 85);
static_assert(offsetof(PlotShipType, spareGadgets) == 409);
static_assert(offsetof(PlotShipType, goals) == 417);
static_assert(offsetof(PlotShipType, armour) == 493);
static_assert(offsetof(PlotShipType, team) == 513);
static_assert(offsetof(PlotShipType, loadoutId) == 515);
static_assert(sizeof(PlotNPCDefinition) == 49);
static_assert(offsetof(PlotNPCDefinition, leader) == 19);
static_assert(offsetof(PlotNPCDefinition, money) == 23);
static_assert(offsetof(PlotNPCDefinition, career) == 27);
static_assert(offsetof(PlotNPCDefinition, homeBase) == 28);
static_assert(offsetof(PlotNPCDefinition, personalityD) == 40);
static_assert(offsetof(PlotNPCDefinition, portrait) == 41);
static_assert(offsetof(PlotNPCDefinition, arrivalGate) == 46);
static_assert(offsetof(PlotNPCDefinition, pilotFlag) == 48);
static_assert(sizeof(PlotShipPlacement) == 52);
static_assert(offsetof(PlotShipPlacement, reference) == 34);
static_assert(offsetof(PlotShipPlacement, shipType) == 48);
static_assert(sizeof(PlotNPCEntry) == 36);
static_assert(sizeof(PlotNPCWithShip) == 88);
static_assert(sizeof(PlotGoalSet) == 80);
static_assert(sizeof(PlotKnowledgeItem) == 41);

// Where each section lies in a validated file.
struct PlotFileLayout {
    int32_t recordCount = 0;
    int32_t eventCount = 0;
    int32_t offset[kPlotSections] = {};
    int32_t size[kPlotSections] = {};
    int32_t Count(int section) const { return size[section] / kPlotRecordSize[section]; }
};

// Checks a plot file: the header, offsets in order and inside the file, each section a whole
// number of its records, section 0's count equal to the header's, every record's event within
// 1..event count and the records of one event contiguous and in event order. On failure a
// message (for a log line) and false.
bool ValidatePlotFile(const uint8_t* data, size_t size, PlotFileLayout& layout, std::string* error);
