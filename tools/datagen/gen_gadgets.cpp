// The gadget table (587) from its source: one "gadget ID key=value..." line per type.
//   kind= sub= pack= vol= price= cap= name= desc= on= always= passive= momentary= needbay=
//   restricted= repair= cond= ksens= esens= bay=
//   u.N= p.N= d.N= w.N=   value N (0..30) of the per-unit, power, damage, powered-damage blocks
//   pf.N= df.N= wf.N=     flags of value N: pct, step or pct+step
#include <cstring>

#include "tools/datagen/data_rules.h"
#include "tools/datagen/generators.h"
#include "tools/datagen/source_lines.h"

namespace datagen {
namespace {

void ReadFlags(const SourceLine& line, const std::string& key, uint8_t (&flags)[kShipValueCount][2]) {
    for (int i = 0; i < kShipValueCount; ++i) {
        const std::string k = key + "." + std::to_string(i);
        if (!line.Has(k)) continue;
        const std::string v = line.Text(k);
        if (v == "pct") flags[i][0] = 1;
        else if (v == "step") flags[i][1] = 1;
        else if (v == "pct+step") flags[i][0] = flags[i][1] = 1;
        else line.Fail(k + "= must be pct, step or pct+step");
    }
}

// Fills a 31-value block; the record is packed, so the block is passed by address and copied.
void ReadBlock(const SourceLine& line, const std::string& key, void* block) {
    int32_t values[kShipValueCount];
    for (int i = 0; i < kShipValueCount; ++i) {
        const std::string k = key + "." + std::to_string(i);
        values[i] = int32_t(line.Int(k, INT32_MIN, INT32_MAX, 0));
    }
    std::memcpy(block, values, sizeof values);
}

}  // namespace

void GenerateGadgetTable(const std::string& source, const std::string& out) {
    std::vector<GadgetType> types;
    for (const SourceLine& line : ReadSourceLines(source)) {
        if (line.Word(0) != "gadget") line.Fail("expected 'gadget ID ...'");
        const int64_t id = line.WordInt(1, 0, kMaxGadgetTypes - 1);
        if (id != int64_t(types.size())) line.Fail("gadget ids must run 0, 1, 2 ... in order");
        GadgetType t;
        std::memset(&t, 0, sizeof t);
        t.id = int16_t(id);
        t.kind = int32_t(line.Int("kind", 0, 13));
        t.subIndex = uint8_t(line.Int("sub", 0, 255, 0));
        t.packSize = int16_t(line.Int("pack", 1, INT16_MAX, 1));
        t.volume = int16_t(line.Int("vol", 0, INT16_MAX));
        t.listPrice = int32_t(line.Int("price", 0, INT32_MAX));
        t.stockCap = int32_t(line.Int("cap", 0, INT32_MAX, 50));
        CopyName(line, t.name, sizeof t.name, line.Text("name"));
        CopyName(line, t.description, sizeof t.description, line.Text("desc"));
        t.initialOn = uint8_t(line.Int("on", 0, 1, 0));
        t.alwaysOn = uint8_t(line.Int("always", 0, 100, 0));
        t.passive = uint8_t(line.Int("passive", 0, 1, 0));
        t.momentary = uint8_t(line.Int("momentary", 0, 1, 0));
        t.needsEnabledBay = uint8_t(line.Int("needbay", 0, 1, 0));
        t.restricted = uint8_t(line.Int("restricted", 0, 1, 0));
        t.repair = uint8_t(line.Int("repair", 0, 255, 10));
        t.conditionByte = uint8_t(line.Int("cond", 0, 100, 100));
        t.kineticSensitivity = int8_t(line.Int("ksens", -128, 127, 16));
        t.energySensitivity = int8_t(line.Int("esens", -128, 127, 16));
        t.bayByte = uint8_t(line.Int("bay", 0, 255, 0));
        ReadBlock(line, "u", t.perUnit);
        ReadBlock(line, "p", t.power);
        ReadBlock(line, "d", t.damage);
        ReadBlock(line, "w", t.poweredDamage);
        ReadFlags(line, "pf", t.powerFlags);
        ReadFlags(line, "df", t.damageFlags);
        ReadFlags(line, "wf", t.poweredDamageFlags);
        line.RequireAllKeysUsed();
        types.push_back(t);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(types.data());
    const size_t size = types.size() * sizeof(GadgetType);
    const std::string problem = CheckGadgetTable(bytes, size);
    if (!problem.empty()) throw SourceError(source + ": " + problem);
    WriteOutput(out, bytes, size);
}

}  // namespace datagen
