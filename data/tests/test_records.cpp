// The equipment records pass the checks the game applies to them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "data/tests/data_set.h"
#include "tools/datagen/data_rules.h"
#include "story/economy_model.h"
#include "universe/data_records.h"
#include "universe/flight/docking_autopilot.h"
#include "universe/galobj.h"

using namespace datacheck;

namespace {

// Reads the gadget, hull, armour, ship design, base stock and field object resources out of the
// shared data set and tests each against fixed limits and against the tables it refers to. Gadget
// tables and designs also go through the datagen checkers, where an empty string means accepted,
// so the refusal tests spoil copies and expect a message. Hull kinds lead to hull records through
// ShipModelToHullModel and FindHull, which the design check also receives as its lookup callback.
// FindHull copies a record once into a static map, whose nodes stay in place as others are added,
// so the returned pointers last; an absent or short resource gives null and is not cached.
const HullRecord* FindHull(int32_t id) {
    static std::map<int32_t, HullRecord> cache;
    auto it = cache.find(id);
    if (it != cache.end()) return &it->second;
    const Bytes* b = TheDataSet().Find(0, uint32_t(id));
    // A longer resource is accepted: only its leading bytes, as many as the struct holds, are
    // copied.
    if (!b || b->size() < sizeof(HullRecord)) return nullptr;
    HullRecord h;
    std::memcpy(&h, b->data(), sizeof h);
    // The address is that of the map's element, which the assignment returns by reference, not of
    // the local h that dies here.
    return &(cache[id] = h);
}

// Every design resource of the data set.
const uint32_t kDesignResources[] = {10146, 10142, 19370, 10308, 10351, 10352, 10353, 10307, 10309, 10310,
                                     10311, 10312, 10313, 10314, 10315, 10316, 10317, 10318};

}  // namespace

TEST(GadgetTable, PassesTheGamesValidation) {
    const Bytes* b = TheDataSet().Find(0, kGadgetTableResource);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(datagen::CheckGadgetTable(b->data(), b->size()), "");
}

TEST(GadgetTable, HoldsEveryTypeTheProgramNames) {
    const auto types = Records<GadgetType>(kGadgetTableResource);
    // Fatal rather than an EXPECT, because the lines below index the vector directly, as far as
    // 219.
    ASSERT_GE(types.size(), 223u);  // 221 log concealer and 222 tracking device are the highest named
    EXPECT_LE(types.size(), size_t(kMaxGadgetTypes));
    // Ores mined from asteroids and the shrapnel contents are cargo; the marines are cargo.
    for (int t = 91; t <= 103; ++t) EXPECT_EQ(+types[size_t(t)].kind, +kGkCargo) << t;
    // The unary plus makes a temporary value. The gtest macros take their arguments by const
    // reference, which cannot bind to a field of a packed record.
    EXPECT_EQ(+types[219].kind, +kGkCargo);
    // The pod and probe fittings go into the bays they are put in.
    EXPECT_EQ(+types[1].kind, +kGkAvionics);
    EXPECT_EQ(+types[202].kind, +kGkThruster);
    // Launchers that give a missile capacity.
    for (int t : {0, 50, 51, 52}) EXPECT_NE(types[size_t(t)].name[0], '*') << t;
    // The named stock types are real, offered goods.
    for (int t : {90, 135, 136, 137, 138, 141, 143, 209, 211, 215, 218}) {
        EXPECT_EQ(+types[size_t(t)].kind, +kGkAmmunition) << t;
        // A leading '*' exempts a type from the price, stock and volume checks in the Markets
        // test, so a type named here must not carry it.
        EXPECT_NE(types[size_t(t)].name[0], '*') << t;
    }
}

TEST(GadgetTable, EveryWeaponTemplateHasAWeaponAndItsAmmunition) {
    const auto types = Records<GadgetType>(kGadgetTableResource);
    for (int w = 0; w < kWeaponTemplateCount; ++w) {
        // An entry of 255 counts as satisfied before the search starts, so such a template asks
        // for no ammunition gadget. For other entries the value is the subIndex that some
        // ammunition type must have; several templates may share one.
        bool weapon = false, ammo = datagen::kTemplateAmmunition[w] == 255;
        for (const GadgetType& t : types) {
            if (t.kind == kGkWeapon && t.subIndex == w) weapon = true;
            if (t.kind == kGkAmmunition && t.subIndex == datagen::kTemplateAmmunition[w]) ammo = true;
        }
        EXPECT_TRUE(weapon) << "template " << w;
        EXPECT_TRUE(ammo) << "template " << w;
    }
}

TEST(GadgetCheck, RefusesTablesTheGameWouldRefuse) {
    const auto types = Records<GadgetType>(kGadgetTableResource);
    ASSERT_FALSE(types.empty());
    // Takes the table by value and derives the byte length from its record count, so a table that
    // was grown is checked at its full length.
    auto check = [](std::vector<GadgetType> t) {
        return datagen::CheckGadgetTable(reinterpret_cast<const uint8_t*>(t.data()), t.size() * sizeof(GadgetType));
    };
    auto noEngine = types;
    // The price is cleared on every engine, since a single one left priced would still count. The
    // checker must then report that there are no engines, in exactly these words.
    for (GadgetType& t : noEngine)
        if (t.kind == kGkEngine) t.listPrice = 0;
    EXPECT_EQ(check(noEngine), "Error 194: No engines in gadget file");
    auto badWeapon = types;
    // Stops after the first weapon, so one bad record among good ones has to be enough for a
    // refusal.
    for (GadgetType& t : badWeapon)
        if (t.kind == kGkWeapon) { t.subIndex = 23; break; }
    EXPECT_NE(check(badWeapon), "");
    auto tooMany = types;
    // Grows the table to 257 records. Each copy's id is set to its own index (the record added at
    // index 223 gets id 223), so the ids of the added records stay in step and the size is what
    // remains to object to.
    while (tooMany.size() <= 256) {
        tooMany.push_back(types[9]);
        tooMany.back().id = int16_t(tooMany.size() - 1);
    }
    EXPECT_NE(check(tooMany), "");
    const uint8_t partial[100] = {};
    EXPECT_NE(datagen::CheckGadgetTable(partial, sizeof partial), "");
}

TEST(ShipDesigns, EveryDesignPassesTheDesignCheck) {
    const Bytes* gadgets = TheDataSet().Find(0, kGadgetTableResource);
    ASSERT_NE(gadgets, nullptr);
    const auto kinds = Records<HullKindRecord>(kHullKindTableResource);
    ASSERT_EQ(kinds.size(), size_t(kHullKindCount));
    for (uint32_t res : kDesignResources) {
        const auto designs = Records<ShipDescription>(res);
        ASSERT_FALSE(designs.empty()) << res;
        // The failure text measures the name with strnlen, because a design that fails may be one
        // whose name has no terminating zero.
        for (const ShipDescription& d : designs)
            EXPECT_EQ(datagen::CheckShipDesign(d, gadgets->data(), gadgets->size(), kinds.data(), int(kinds.size()), FindHull),
                      "")
                << res << " '" << std::string(d.name, strnlen(d.name, sizeof d.name)) << "'";
    }
    EXPECT_EQ(Records<ShipDescription>(kPresetDesignsResource).size(), size_t(kPresetDesignCount));
}

TEST(ShipDesigns, CheckRefusesBrokenDesigns) {
    const Bytes* gadgets = TheDataSet().Find(0, kGadgetTableResource);
    const auto kinds = Records<HullKindRecord>(kHullKindTableResource);
    const auto presets = Records<ShipDescription>(kPresetDesignsResource);
    ASSERT_TRUE(gadgets && !presets.empty() && !kinds.empty());
    // Calls the same checker with the same tables as the test of the real designs, so a refusal
    // here comes from the spoiled field.
    auto check = [&](const ShipDescription& d) {
        return datagen::CheckShipDesign(d, gadgets->data(), gadgets->size(), kinds.data(), int(kinds.size()), FindHull);
    };
    // A plain function pointer is enough because the lambdas below capture nothing and convert to
    // it.
    struct Case { const char* what; void (*spoil)(ShipDescription&); };
    const Case cases[] = {
        {"no gadgets", [](ShipDescription& d) { d.gadgetCount = 0; }},
        {"too many gadgets", [](ShipDescription& d) { d.gadgetCount = 129; }},
        {"hull kind beyond the table", [](ShipDescription& d) { d.hullKind = 8; }},
        {"name not ended", [](ShipDescription& d) { std::memset(d.name, 'x', sizeof d.name); }},
        {"armour kind 9", [](ShipDescription& d) { d.armour[3] = 9; }},
        {"unknown gadget", [](ShipDescription& d) { d.gadgets[0].type = 999; }},
        {"negative gadget", [](ShipDescription& d) { d.gadgets[0].type = -1; }},
        {"bay beyond the hull", [](ShipDescription& d) { d.gadgets[0].bay = 31; }},
        {"zero amount", [](ShipDescription& d) { d.gadgets[0].amount = 0; }},
        {"overfull bay", [](ShipDescription& d) { d.gadgets[0].amount = 100000; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the first preset, so faults do not pile up from
        // one case to the next.
        ShipDescription d = presets[0];
        c.spoil(d);
        // Any message counts as a refusal; the wording is not compared, so a case may be caught by
        // a different rule than the one its label names.
        EXPECT_NE(check(d), "") << c.what;
    }
}

TEST(HullKinds, EveryKindNamesAHullRecordWithBays) {
    const auto kinds = Records<HullKindRecord>(kHullKindTableResource);
    ASSERT_EQ(kinds.size(), size_t(kHullKindCount));
    std::set<int> models;
    for (const HullKindRecord& k : kinds) {
        // insert reports false in second when the model id is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(models.insert(k.modelId).second) << "model " << k.modelId << " used by two kinds";
        // Fatal because hullByte is used as an index into kHullModelTable on the next line.
        ASSERT_LT(k.hullByte, 10);
        EXPECT_EQ(kHullModelTable[k.hullByte], +k.modelId);
        const HullRecord* h = FindHull(ShipModelToHullModel(k.modelId));
        ASSERT_NE(h, nullptr) << "hull record for model " << k.modelId;
        // The kind and the hull record each hold a hullByte, and both must lead back to the same
        // model id; changing one without the other breaks this.
        EXPECT_EQ(kHullModelTable[h->hullByte], +k.modelId);
        EXPECT_GT(h->bayCount, 0);
        EXPECT_LE(h->bayCount, 20);  // the per-system kinds and the armour slots share bytes 1492..1551
        EXPECT_GT(+h->hull, 0);
        // A diagramId of zero means there is nothing to look up; any other id must name a resource
        // of exactly 840 bytes.
        if (k.diagramId) {
            const Bytes* diagram = TheDataSet().Find(0, uint32_t(k.diagramId));
            ASSERT_NE(diagram, nullptr) << k.diagramId;
            EXPECT_EQ(diagram->size(), 840u);
        }
    }
}

TEST(HullKinds, SpecialBaysAndCraftHaveTheirBays) {
    // Takes the hull record's own id, with no conversion from a ship model. A missing record
    // answers false, so the expectation fails instead of a null pointer being read.
    auto hasBay = [](int32_t hull, uint8_t cls, uint8_t index) {
        const HullRecord* h = FindHull(hull);
        if (!h) return false;
        for (int b = 0; b < h->bayCount; ++b)
            if (h->bays[b].bayClass == cls && h->bays[b].classIndex == index) return true;
        return false;
    };
    EXPECT_TRUE(hasBay(685, kBayWeapon, 4));  // Talon's special weapon bay
    EXPECT_TRUE(hasBay(691, kBayWeapon, 5));  // Hyperion's
    for (int32_t craft : {722, 723}) {
        EXPECT_TRUE(hasBay(craft, kBaySystems, 0)) << craft;
        EXPECT_TRUE(hasBay(craft, kBayAvionics, 0)) << craft;
        EXPECT_TRUE(hasBay(craft, kBayThruster, 0)) << craft;
    }
    // Index 0 was covered in the loop above, so 722 must have thruster bays 0 to 3, while 723 is
    // only held to bay 0.
    for (uint8_t t = 1; t <= 3; ++t) EXPECT_TRUE(hasBay(722, kBayThruster, t));
    EXPECT_TRUE(hasBay(722, kBayCargo, 0));
}

TEST(ArmourKinds, EightKindsWithProtectionAndPrice) {
    const auto kinds = Records<ArmourRecord>(kArmourTableResource);
    ASSERT_EQ(kinds.size(), size_t(kArmourKindCount));
    EXPECT_EQ(+kinds[0].mechanical, 0);
    // Starts at 1 because kind 0 is the one without mechanical protection, and it is not required
    // to have a price either.
    for (int k = 1; k < kArmourKindCount; ++k) {
        // The sum is tested, so a kind may protect against only one of the two.
        EXPECT_GT(kinds[size_t(k)].mechanical + kinds[size_t(k)].energy, 0) << k;
        EXPECT_GT(+kinds[size_t(k)].basePrice, 0) << k;
        // The terminating zero must fall within the first 30 bytes, which leaves at most 29
        // characters of text; the description gets one more.
        EXPECT_TRUE(std::memchr(kinds[size_t(k)].name, 0, 30)) << k;
        EXPECT_TRUE(std::memchr(kinds[size_t(k)].description, 0, 31)) << k;
    }
}

TEST(BaseStock, EveryIndexIsInRangeAndEveryBaseIsKnown) {
    const Bytes* b = TheDataSet().Find(0, 10162);
    ASSERT_NE(b, nullptr);
    const size_t typeCount = Records<GadgetType>(kGadgetTableResource).size();
    // Bases of the full system and the training base.
    const std::set<int> bases = {72, 75, 80, 81, 84, 89, 90, 92, 94, 98, 102, 104, 106, 108, 110, 113, 115,
                                 131, 133, 139, 140, 141};
    const auto types = Records<GadgetType>(kGadgetTableResource);
    std::istringstream in(std::string(b->begin(), b->end()));
    std::string word;
    std::set<int> stocked;
    std::map<int, std::set<int>> kindsAt;  // the gadget kinds each base stocks
    std::map<int, std::set<int>> typesAt;  // the gadget types each base stocks
    int base = -1;
    std::string list;
    // Walks the text word by word, with base and list as the state. For "Base 72 Gadget 5 10 6 0",
    // base becomes 72, the list Gadget opens, the pair 5 10 records type 5 for base 72, and the
    // pair 6 0 is range-checked but not recorded because its amount is zero.
    while (in >> word) {
        if (std::isdigit(static_cast<unsigned char>(word[0])) && !list.empty()) {
            std::string amount;
            ASSERT_TRUE(static_cast<bool>(in >> amount)) << "pair cut short after " << word;
            const long index = std::stol(word);
            // The open list decides which table the index refers to, and so its upper limit.
            const long limit = list == "Gadget" ? long(typeCount) : (list == "Armor" ? kArmourKindCount : kHullKindCount);
            EXPECT_LT(index, limit) << list << " " << word;
            EXPECT_GE(index, 0);
            // The range is tested again because a failed EXPECT does not stop the test, and types
            // is indexed just below.
            if (list == "Gadget" && index >= 0 && index < long(typeCount) && std::stol(amount) > 0) {
                kindsAt[base].insert(int{types[size_t(index)].kind});  // packed: by value
                typesAt[base].insert(int(index));
            }
            // Leaves the list open, so further pairs belong to it until a keyword comes.
            continue;
        }
        // Any word that is not part of a pair closes the list. A stray number after that falls
        // through to the failure at the end.
        list.clear();
        if (word == "Base") {
            ASSERT_TRUE(static_cast<bool>(in >> word));
            EXPECT_TRUE(bases.count(std::stoi(word))) << "base " << word;
            stocked.insert(std::stoi(word));
            // Later pairs are filed under this base until the next Base word, so the word has to
            // come before the lists it owns.
            base = std::stoi(word);
        } else if (word == "Fuel" || word == "Energy") {
            // The value is consumed here so that it is not taken for a keyword on the next round;
            // it is not checked.
            ASSERT_TRUE(static_cast<bool>(in >> word));
        } else if (word == "Gadget" || word == "Armor" || word == "Hull") {
            list = word;
        } else {
            ADD_FAILURE() << "word the stock reader would skip: " << word;
        }
    }
    // Comparing whole sets catches both a known base with no entry and, together with the check
    // above, an unknown one.
    EXPECT_EQ(stocked, bases);
    // An NPC can be outfitted at every base: the kinds a build cannot do without are stocked.
    for (int at : bases)
        for (int kind : {kGkAvionics, kGkScanner, kGkDevice4, kGkEngine, kGkThruster, kGkFuelTank, kGkGenerator,
                         kGkSurgeCell})
            EXPECT_TRUE(kindsAt[at].count(kind)) << "base " << at << " stocks no gadget of kind " << kind;
    // Each market station stocks the goods of its role: arms (weapons and ammunition) at the
    // military stations, ore at the mining ones, trade goods at the commercial ones.
    const std::set<int> military = {75, 81, 84, 92, 98}, mining = {90, 94, 108, 139};
    auto isArms = [](const GadgetType& t) { return t.kind == kGkWeapon || t.kind == kGkAmmunition; };
    auto isOre = [](const GadgetType& t) { return t.kind == kGkCargo && std::strncmp(t.name, "ORE", 3) == 0; };
    auto isGoods = [](const GadgetType& t) { return t.kind == kGkCargo && std::strncmp(t.name, "GOOD", 4) == 0; };
    for (int32_t at : kMarketStations) {
        // A station in neither set is treated as commercial and has to stock goods.
        const bool arms = military.count(at), ore = mining.count(at);
        int ofRole = 0;
        for (int type : typesAt[at]) {
            const GadgetType& t = types[size_t(type)];
            // The bool adds 0 or 1. The types come from a set, so one listed twice for a base
            // counts once, and their indexes were range-checked before they were stored.
            ofRole += arms ? isArms(t) : ore ? isOre(t) : isGoods(t);
        }
        EXPECT_GE(ofRole, 10) << "market station " << at << " stocks few goods of its role";
    }
}

// What the markets and the ship builder read of the gadget table, the armour kinds and the hulls.
TEST(Markets, TheTablesCanBePricedAndFitted) {
    const auto types = Records<GadgetType>(kGadgetTableResource);
    ASSERT_FALSE(types.empty());
    int restricted = 0;
    for (size_t i = 0; i < types.size(); ++i) {
        const GadgetType& t = types[i];
        restricted += t.restricted != 0;
        if (t.name[0] != '*') {
            EXPECT_GT(+t.listPrice, 0) << "type " << i;
            EXPECT_GE(+t.stockCap, 1) << "type " << i;
            EXPECT_GT(+t.volume, 0) << "type " << i;
        }
        // A builder sums the power blocks of what it fitted to learn what the next gadgets may draw.
        if (t.kind == kGkFuelTank) {
            EXPECT_EQ(+t.power[kSvFuelFlow], +t.perUnit[kSvFuelFlow]) << "type " << i;
        }
        if (t.kind == kGkGenerator || t.kind == kGkSurgeCell) {
            EXPECT_EQ(+t.power[kSvEnergyFlow], +t.perUnit[kSvEnergyFlow]) << "type " << i;
        }
    }
    // One restricted type is enough; the test only refuses a table that has none.
    EXPECT_GT(restricted, 0);
    for (const HullKindRecord& k : Records<HullKindRecord>(kHullKindTableResource))
        EXPECT_GT(GetHullCost(k.modelId), 0) << "hull model " << k.modelId;
    // Zero is allowed here because kind 0 may be free; the ArmourKinds test requires a positive
    // price from kind 1 on.
    for (const ArmourRecord& a : Records<ArmourRecord>(kArmourTableResource)) EXPECT_GE(+a.basePrice, 0);
}

TEST(FieldObjects, SixtyAsteroidsInsideOneCellWithTheirMirror) {
    const auto objects = Records<GalObj>(620);
    const Bytes* mirror = TheDataSet().Find(0, 621);
    ASSERT_EQ(objects.size(), 60u);
    ASSERT_NE(mirror, nullptr);
    // The exact size keeps the reads below in bounds: record 59 starts at byte 3835, and its model
    // id ends well before byte 3900.
    ASSERT_EQ(mirror->size(), 60u * 65u);
    for (size_t i = 0; i < objects.size(); ++i) {
        const GalObj& o = objects[i];
        EXPECT_GT(+o.radius, 0);
        // 524288 is 2 to the power 19, and a coordinate equal to it is already outside.
        EXPECT_LT(+o.position.x.unit, 524288u);
        EXPECT_LT(+o.position.y.unit, 524288u);
        EXPECT_LT(+o.position.z.unit, 524288u);
        EXPECT_NE(TheDataSet().Find(0, uint32_t(o.modelId)), nullptr) << "model " << o.modelId;
        int16_t model;
        // Copied with memcpy because records of 65 bytes leave fields unaligned: the model id of
        // record 1 lies at byte 65 + 36 = 101.
        std::memcpy(&model, mirror->data() + i * 65 + 36, 2);
        EXPECT_EQ(model, +o.modelId);
        int32_t x;
        std::memcpy(&x, mirror->data() + i * 65 + 11, 4);
        // The cast makes both sides unsigned, so the comparison is of the same 32 bits.
        EXPECT_EQ(uint32_t(x), +o.position.x.unit);
    }
}

// A ship that flies out of a station is left cruising at the launch speed above the station's
// (a station never moves). The hull record gives the least safe speed a ship of that hull has:
// fitted gadgets only add to it (a powered engine), so every hull a player can fly is safe there.
TEST(Hulls, EveryFlyableHullIsSafeAtTheLaunchCruise) {
    const auto kinds = Records<HullKindRecord>(kHullKindTableResource);
    ASSERT_EQ(kinds.size(), size_t(kHullKindCount));
    for (const HullKindRecord& k : kinds) {
        const int32_t model = k.modelId;
        const HullRecord* hull = FindHull(ShipModelToHullModel(model));
        ASSERT_NE(hull, nullptr) << "model " << model;
        const int32_t safe = hull->maxSafeSpeed;
        // Demands more than a tenth of headroom, in integer arithmetic: a launch cruise of 1000
        // would need a safe speed of at least 1101.
        EXPECT_GT(safe, kLaunchCruiseSpeed + kLaunchCruiseSpeed / 10) << "model " << model;
    }
    // The hull check above stands for fitted ships only while no gadget takes speed away, so none
    // of the four stat blocks may hold a negative value for it.
    for (const GadgetType& t : Records<GadgetType>(kGadgetTableResource))
        for (const int32_t v : {+t.perUnit[kSvMaxSafeSpeed], +t.power[kSvMaxSafeSpeed], +t.damage[kSvMaxSafeSpeed],
                                +t.poweredDamage[kSvMaxSafeSpeed]})
            EXPECT_GE(v, 0) << "gadget " << +t.id << " lowers the safe speed";
}
