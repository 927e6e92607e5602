// Armour kinds (10145) and ship designs (10146 and the other design resources).
//   armour K name=ID desc=ID mech=N energy=N price=N          one per armour kind 0..7
//   design RESOURCE name="..." hull=K [armour=a,b,c...]       starts a design of that resource
//   gadget TYPE BAY AMOUNT                                    a gadget of the design above
// A resource holds its designs in the order given.
#include <cstring>
#include <map>
#include <sstream>

#include "platform/files.h"
#include "tools/datagen/data_rules.h"
#include "tools/datagen/generators.h"
#include "tools/datagen/source_lines.h"

namespace datagen {

// Lines may come in any order, since each record is stored at its kind number. Each kind must be
// given exactly once, because the output is the whole array and has no place for a gap.
void GenerateArmour(const std::string& source, const std::string& out) {
    ArmourRecord kinds[kArmourKindCount];
    // Bytes that no key sets are written too, so they must not hold leftovers from the stack.
    std::memset(kinds, 0, sizeof kinds);
    bool have[kArmourKindCount] = {};
    for (const SourceLine& line : ReadSourceLines(source)) {
        if (line.Word(0) != "armour") line.Fail("expected 'armour K ...'");
        const int k = int(line.WordInt(1, 0, kArmourKindCount - 1));
        if (have[k]) line.Fail("armour kind given twice");
        have[k] = true;
        ArmourRecord& a = kinds[k];
        CopyName(line, a.name, sizeof a.name, line.Text("name"));
        CopyName(line, a.description, sizeof a.description, line.Text("desc"));
        a.mechanical = int32_t(line.Int("mech", 0, INT32_MAX));
        a.energy = int32_t(line.Int("energy", 0, INT32_MAX));
        a.basePrice = int32_t(line.Int("price", 0, INT32_MAX));
        line.RequireAllKeysUsed();
    }
    for (int k = 0; k < kArmourKindCount; ++k)
        if (!have[k]) throw SourceError(source + ": armour kind " + std::to_string(k) + " missing");
    WriteOutput(out, kinds, sizeof kinds);
}

namespace {

// Turns a file that cannot be read into a SourceError, so callers get the bytes or leave.
std::vector<uint8_t> ReadFile(const std::string& path) {
    auto bytes = plat::ReadWholeFile(path);
    if (!bytes) throw SourceError(path + ": cannot read");
    return *bytes;
}

}  // namespace

// Needs the finished gadget table, the hull-kind table and the hull records, so those must be
// generated first. Designs are collected for all resources, then checked and written one resource
// at a time.
void GenerateDesigns(const std::string& source, const std::string& gadgetTable, const std::string& hullDir,
                     const std::string& outDir) {
    const std::vector<uint8_t> gadgets = ReadFile(gadgetTable);
    const std::vector<uint8_t> kindBytes = ReadFile(hullDir + "/10147");
    // The exact size is required because the bytes are copied straight into the fixed array below.
    if (kindBytes.size() != sizeof(HullKindRecord) * kHullKindCount) throw SourceError("10147: wrong size");
    HullKindRecord kinds[kHullKindCount];
    std::memcpy(kinds, kindBytes.data(), sizeof kinds);
    std::map<int32_t, HullRecord> hullCache;
    // Loads a hull record on first use and keeps it. Map entries do not move when others are
    // added, so a returned pointer stays good while hullCache lives. A missing or short file gives
    // null, which CheckShipDesign reports as a missing hull record.
    HullRecordLookup hulls = [&](int32_t id) -> const HullRecord* {
        auto it = hullCache.find(id);
        if (it != hullCache.end()) return &it->second;
        auto bytes = plat::ReadWholeFile(hullDir + "/" + std::to_string(id));
        if (!bytes || bytes->size() < sizeof(HullRecord)) return nullptr;
        HullRecord h;
        std::memcpy(&h, bytes->data(), sizeof h);
        return &(hullCache[id] = h);
    };

    // Keeps the source line beside the design, so a fault found after reading can still be
    // reported at the design's own line.
    struct Pending {
        ShipDescription design;
        const SourceLine* line;
    };
    // Designs of one resource may be scattered over the source; they are gathered here in source
    // order.
    std::map<int, std::vector<Pending>> resources;
    // Pending holds pointers into this vector, so it must outlive the checks below and must not
    // change once reading starts.
    std::vector<SourceLine> lines = ReadSourceLines(source);
    Pending* current = nullptr;
    for (const SourceLine& line : lines) {
        const std::string& word = line.Word(0);
        if (word == "design") {
            const int res = int(line.WordInt(1, 1, 65535));
            Pending p;
            // Starts gadgetCount at 0 and leaves armour slots that the list does not reach at kind
            // 0.
            std::memset(&p.design, 0, sizeof p.design);
            p.line = &line;
            CopyName(line, p.design.name, sizeof p.design.name, line.Text("name"));
            p.design.hullKind = uint8_t(line.Int("hull", 0, kHullKindCount - 1));
            std::stringstream armour(line.Text("armour", ""));
            std::string item;
            int slot = 0;
            // For armour=2,2,5 this fills slots 0 to 2. The slot test comes before the store, so a
            // 21st entry is refused rather than written past the array.
            while (std::getline(armour, item, ',')) {
                int64_t v = 0;
                if (slot >= 20 || !ParseInteger(item, v) || v < 0 || v >= kArmourKindCount)
                    line.Fail("armour= takes up to 20 kinds 0..7 separated by commas");
                p.design.armour[slot++] = uint8_t(v);
            }
            resources[res].push_back(p);
            // Taken anew after each push_back, which may move the designs and leave an older
            // pointer dangling.
            current = &resources[res].back();
        } else if (word == "gadget") {
            if (!current) line.Fail("gadget before any design");
            ShipDescription& d = current->design;
            if (d.gadgetCount >= 128) line.Fail("more than 128 gadgets");
            CompactGadgetEntry& e = d.gadgets[d.gadgetCount++];
            // Only the widest limits are tested here. Whether the type exists, the bay belongs to
            // the hull and the amount is not 0 is left to CheckShipDesign.
            e.type = int16_t(line.WordInt(1, 0, kMaxGadgetTypes - 1));
            e.bay = uint8_t(line.WordInt(2, 0, 31));
            e.amount = int32_t(line.WordInt(3, INT32_MIN, INT32_MAX));
        } else {
            line.Fail("expected design or gadget");
        }
        line.RequireAllKeysUsed();
    }
    for (const auto& [res, designs] : resources) {
        std::vector<ShipDescription> out;
        for (const Pending& p : designs) {
            // Runs after all lines are read, as a design is complete only with its last gadget and
            // the bay loads depend on all of them.
            const std::string problem =
                CheckShipDesign(p.design, gadgets.data(), gadgets.size(), kinds, kHullKindCount, hulls);
            if (!problem.empty()) p.line->Fail("design '" + std::string(p.design.name) + "': " + problem);
            out.push_back(p.design);
        }
        if (res == int(kPresetDesignsResource) && out.size() != size_t(kPresetDesignCount))
            throw SourceError(source + ": resource 10146 must hold exactly nine designs");
        WriteOutput(outDir + "/" + std::to_string(res), out.data(), out.size() * sizeof(ShipDescription));
    }
}

}  // namespace datagen
