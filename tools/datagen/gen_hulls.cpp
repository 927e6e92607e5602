// The hull-kind table (10147), the hull records and the ship-diagram records from one source:
//   kind K model=M name="..." diagram=ID        one per hull kind 0..7
//   hull ID byte=B hull= mass= speed= turn= v4= v5= v21= v23= v25= v28= v29= v30= picture=
//   bay NAME class=C index=I capacity=N [enabled=0|1] [x= y=] [p1= p2= system=]
//   armourslot X Y                              (up to 20 per hull)
// "bay" and "armourslot" lines belong to the hull above them.
#include <cstring>
#include <map>
#include <vector>

#include "tools/datagen/generators.h"
#include "tools/datagen/source_lines.h"
#include "universe/data_records.h"

namespace datagen {
namespace {

constexpr int kMaxHullSystems = 20;  // the per-system kind array and the armour slots share bytes
// 20 armour pieces of 16 bytes and their count make 324 bytes; 32 system pieces and their count
// add 516.
constexpr size_t kDiagramBytes = 840;
// Piece images of the ship diagrams: a system box and an armour bar.
constexpr int32_t kSystemPieceImage = 4620, kArmourPieceImage = 4621;

// The diagram of a hull: its systems as boxes in rows of four (the body) and its armour slots as
// bars along the body's upper and lower edges. Pieces are {x, y, image, segment} (four i32):
// 20 armour pieces from 0 with their count at 320, 32 system pieces from 324, count at 836.
std::vector<uint8_t> MakeDiagram(const HullRecord& h, int armourSlots) {
    // Pieces beyond the two counts stay zero.
    std::vector<uint8_t> d(kDiagramBytes, 0);
    auto put = [&](size_t at, int32_t x, int32_t y, int32_t image, int32_t segment) {
        const int32_t p[4] = {x, y, image, segment};
        std::memcpy(d.data() + at, p, sizeof p);
    };
    const int systems = h.bayCount < 32 ? h.bayCount : 32;
    // Rounds up, so 5 systems take 2 rows.
    const int rows = (systems + 3) / 4;
    // Centres the body: each row short of four moves the top down by 4, half the row height of 8.
    // Two rows start at 10 + 2 * 4 = 18, four or more at 10.
    const int32_t top = 10 + (4 - (rows < 4 ? rows : 4)) * 4;
    // System 5 is the second box of the second row: x is 18 + 10 = 28, y is top + 8, and its piece
    // lies at 324 + 80 = 404. The segment is the bay's index.
    for (int i = 0; i < systems; ++i) put(324 + 16 * size_t(i), 18 + (i % 4) * 10, top + (i / 4) * 8, kSystemPieceImage, i);
    const int32_t count = systems;
    std::memcpy(d.data() + 836, &count, 4);
    const int armour = armourSlots < 20 ? armourSlots : 20;
    // With an odd number the upper edge gets the extra bar: 5 slots give 3 above and 2 below.
    const int upper = (armour + 1) / 2, lower = armour - upper;
    for (int k = 0; k < armour; ++k) {
        const bool up = k < upper;
        const int j = up ? k : k - upper, n = up ? upper : lower;
        // Divides a width of 44 starting at x 14 into n shares and centres a bar of width 10 in
        // each. With n = 3 a share is 14, the offset is (14 - 10) / 2 = 2, and the bars stand at
        // 16, 30 and 45.
        const int32_t x = 14 + (n > 0 ? j * 44 / n : 0) + (n > 0 ? (44 / n - 10) / 2 : 0);
        put(16 * size_t(k), x, up ? top - 6 : top + rows * 8 + 2, kArmourPieceImage, k);
    }
    const int32_t a = armour;
    std::memcpy(d.data() + 320, &a, 4);
    return d;
}

}  // namespace

// Reads all lines first, then checks that the kinds and the hull records agree, and only then
// writes. Kinds and hulls can thus stand in either order in the source, and a source error leaves
// before any file is written.
void GenerateHulls(const std::string& source, const std::string& outDir) {
    HullKindRecord kinds[kHullKindCount];
    std::memset(kinds, 0, sizeof kinds);
    bool haveKind[kHullKindCount] = {};
    std::map<int, HullRecord> hulls;
    // Number of slots read for each hull: the next free slot while reading, and later the number
    // of bars in the diagram.
    std::map<int, int> armourSlots;
    // Points into the hulls map, whose entries stay in place as more hulls are added.
    HullRecord* current = nullptr;
    int currentId = -1;
    for (const SourceLine& line : ReadSourceLines(source)) {
        const std::string& word = line.Word(0);
        if (word == "kind") {
            const int k = int(line.WordInt(1, 0, kHullKindCount - 1));
            if (haveKind[k]) line.Fail("hull kind given twice");
            haveKind[k] = true;
            HullKindRecord& r = kinds[k];
            r.modelId = int16_t(line.Int("model", 1, INT16_MAX));
            r.diagramId = int16_t(line.Int("diagram", 0, INT16_MAX, 0));
            CopyName(line, r.name, sizeof r.name, line.Text("name"));
            // 255 marks "not found" and cannot be a real result, since the table positions run
            // from 0 to 9.
            r.hullByte = 255;
            for (int b = 0; b < 10; ++b)
                if (kHullModelTable[b] == r.modelId) { r.hullByte = uint8_t(b); break; }
            if (r.hullByte == 255) line.Fail("model is not in the hull model table");
        } else if (word == "hull") {
            currentId = int(line.WordInt(1, 1, 65535));
            // Must come before hulls[currentId], which would itself create the entry.
            if (hulls.count(currentId)) line.Fail("hull record given twice");
            HullRecord& h = hulls[currentId];
            std::memset(&h, 0, sizeof h);
            // Slots not given keep x = -1, which no armourslot line can set because its
            // coordinates start at 0.
            for (int i = 0; i < 20; ++i) h.armourSlotX[i] = -1;
            h.hullByte = uint8_t(line.Int("byte", 0, 9));
            h.hull = int32_t(line.Int("hull", 1, INT32_MAX));
            h.mass = int32_t(line.Int("mass", 1, INT32_MAX));
            h.maxSafeSpeed = int32_t(line.Int("speed", 0, INT32_MAX));
            h.maxTurnRate = int32_t(line.Int("turn", 0, INT32_MAX));
            h.value4 = int32_t(line.Int("v4", INT32_MIN, INT32_MAX, 0));
            h.value5 = int32_t(line.Int("v5", INT32_MIN, INT32_MAX, 0));
            h.value21 = int32_t(line.Int("v21", INT32_MIN, INT32_MAX, 0));
            h.value23 = int32_t(line.Int("v23", INT32_MIN, INT32_MAX, 0));
            h.value25 = int32_t(line.Int("v25", INT32_MIN, INT32_MAX, 0));
            h.value28 = int32_t(line.Int("v28", INT32_MIN, INT32_MAX, 0));
            h.value29 = int32_t(line.Int("v29", INT32_MIN, INT32_MAX, 0));
            h.value30 = int32_t(line.Int("v30", INT32_MIN, INT32_MAX, 0));
            h.pictureId = uint16_t(line.Int("picture", 0, 65535, 0));
            current = &h;
            armourSlots[currentId] = 0;
        } else if (word == "bay") {
            if (!current) line.Fail("bay before any hull");
            if (current->bayCount >= kMaxHullSystems) line.Fail("more than 20 bays");
            // bayCount is raised only at the end of this branch, so until then it is the index of
            // the new bay here and in the system arrays, which run parallel to the bays.
            BayRecord& b = current->bays[current->bayCount];
            CopyName(line, b.name, sizeof b.name, line.Word(1));
            b.bayClass = uint8_t(line.Int("class", 129, 134));
            b.classIndex = uint8_t(line.Int("index", 0, 255));
            b.capacity = int16_t(line.Int("capacity", 0, INT16_MAX));
            // A new bay is empty, so all of its capacity is free.
            b.freeCapacity = b.capacity;
            b.enabled = uint8_t(line.Int("enabled", 0, 1, 1));
            b.pictureX = int16_t(line.Int("x", INT16_MIN, INT16_MAX, 0));
            b.pictureY = int16_t(line.Int("y", INT16_MIN, INT16_MAX, 0));
            current->systemParam1[current->bayCount] = uint8_t(line.Int("p1", 0, 255, 16));
            current->systemParam2[current->bayCount] = uint8_t(line.Int("p2", 0, 255, 16));
            current->systemKind[current->bayCount] = uint8_t(line.Int("system", 0, 255, 0));
            // Class and index together identify a bay within its hull. The loop stops before the
            // new bay, which would otherwise match itself.
            for (int i = 0; i < current->bayCount; ++i)
                if (current->bays[i].bayClass == b.bayClass && current->bays[i].classIndex == b.classIndex)
                    line.Fail("two bays of the same class and index");
            ++current->bayCount;
        } else if (word == "armourslot") {
            if (!current) line.Fail("armourslot before any hull");
            // A reference, so the increment below advances the count kept for this hull.
            int& n = armourSlots[currentId];
            if (n >= 20) line.Fail("more than 20 armour slots");
            current->armourSlotX[n] = int16_t(line.WordInt(1, 0, INT16_MAX));
            current->armourSlotY[n] = int16_t(line.WordInt(2, 0, INT16_MAX));
            ++n;
        } else {
            line.Fail("expected kind, hull, bay or armourslot");
        }
        line.RequireAllKeysUsed();
    }
    // For each kind the model leads to a hull record id; that record must exist, carry the byte of
    // the same model and have at least one bay.
    for (int k = 0; k < kHullKindCount; ++k) {
        if (!haveKind[k]) throw SourceError(source + ": hull kind " + std::to_string(k) + " missing");
        const int id = ShipModelToHullModel(kinds[k].modelId);
        auto it = hulls.find(id);
        if (it == hulls.end())
            throw SourceError(source + ": hull kind " + std::to_string(k) + " needs hull record " + std::to_string(id));
        // The byte was limited to 0..9 when read, so it is a valid index here.
        if (kHullModelTable[it->second.hullByte] != kinds[k].modelId)
            throw SourceError(source + ": hull record " + std::to_string(id) + " byte names another model");
        if (it->second.bayCount == 0)
            throw SourceError(source + ": hull record " + std::to_string(id) + " has no bays");
    }
    WriteOutput(outDir + "/10147", kinds, sizeof kinds);
    // Writes each hull record of the source, including those no kind refers to.
    for (const auto& [id, h] : hulls) WriteOutput(outDir + "/" + std::to_string(id), &h, sizeof h);
    for (const HullKindRecord& k : kinds) {
        // Diagram 0, the default, means that the kind has none.
        if (!k.diagramId) continue;
        const int id = ShipModelToHullModel(k.modelId);
        // The checks above proved that this hull exists, and its slot count was set with it, so
        // neither lookup adds an entry.
        const std::vector<uint8_t> diagram = MakeDiagram(hulls[id], armourSlots[id]);
        WriteOutput(outDir + "/" + std::to_string(k.diagramId), diagram.data(), diagram.size());
    }
}

}  // namespace datagen
