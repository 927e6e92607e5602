// The boarding pod on the default data set: a shot of the tug launcher at a ship puts out a pod
// of its hull record and model with a marine at the controls; anything else tells the pilot. The
// pod dies with its target and gives its marine's record back, and left to the AI it stays
// harmless.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ai/services.h"
#include "foundation/drexl.h"
#include "story/services.h"
#include "universe/flight/damage.h"
#include "universe/flight/fire_dispatch.h"
#include "universe/flight/gadgets.h"
#include "universe/flight/munitions.h"
#include "universe/flight/weapon_templates.h"
#include "universe/kinds.h"
#include "universe/objects.h"
#include "universe/ship/systems_block.h"
#include "universe/sim_context.h"
#include "universe/system_points.h"
#include "universe/tests/support_harness.h"
#include "universe/testing/game_context.h"
#include "universe/tick.h"
#include "universe/tick_services.h"

namespace {

template <class T>
T V(T v) {
    return v;
}

constexpr int kTugRow = 20;
constexpr int32_t kPodMuzzleSpeed = 12288;

// The recording sink, with the force feedback as well.
class PodOutputs : public RecordingOutputs {
public:
    void ForceFeedback(const GalObj& ship, int waveform) override {
        events.push_back({"feedback", ship.uniqueId, waveform, 0, {}, {}});
    }
};

class BoardingPod : public ::testing::Test {
protected:
    void SetUp() override {
        GameContextOptions options;
        options.outputs = &outputs;
        ASSERT_TRUE(OpenDataSetGame(game_, options));
        ResetTickServices();
        ResetDamageServices();
        Sim().step = Sim().stepBefore = 1;
        shooter = Ship(1, 0, 7);
    }
    void TearDown() override {
        if (aiInstalled_) ShutdownAIServices();
        ResetTickServices();
        ResetDamageServices();
        for (uint32_t s = kShNone + 1; s < kServerHandlerSlotCount; ++s)
            SetServerKindHandler(static_cast<ServerHandlerSlot>(s), nullptr);
        game_.reset();
    }
    // A ship of the kind at z, flown by a character of the career (none for career 0).
    GalObj* Ship(int kind, int64_t z, uint8_t career) {
        UniversePosition at = MakePosition(0, 0, z);
        GalObj* s = NewObject(&at, kind, -1);
        s->modelId = 144;
        s->radius = 60;
        s->base.v[kSvHull] = s->base.v[kSvMaxHull] = 10000;
        s->current = s->base;
        s->characterIndex = s->ownerCharacter = 0xFFFF;
        if (career != 0) {
            const uint16_t index = NewCharacter(-1);
            UniverseCharacter* c = CharacterAt(index);
            c->state = 3;
            c->career = career;
            c->ship = s->uniqueId;
            s->characterIndex = index;
        }
        return s;
    }
    int32_t Shoot(GalObj* target, GalObj** launched = nullptr) {
        FireRequest r;
        r.target = target;
        r.hasTarget = target ? 1 : 0;
        r.firePointKey = 5;  // the first weapon bay of model 144
        r.charge = 1000;
        const int32_t spent = FireWeaponShot(shooter, kWeaponTemplates[kTugRow], r);
        if (launched) *launched = r.launched;
        return spent;
    }
    std::vector<GalObj*> Pods() {
        std::vector<GalObj*> out;
        ObjectIterator it(UniverseRegistry(), kGroupAll);
        while (GalObj* o = it.Next())
            if (o->kind == 54) out.push_back(o);
        return out;
    }
    int CountObjects() {
        int n = 0;
        ObjectIterator it(UniverseRegistry(), kGroupAll);
        while (it.Next()) ++n;
        return n;
    }
    int ActiveCharacters() {
        int n = 0;
        for (int i = 0; i < CharacterCount(); ++i) n += CharacterAt(i)->state != 0;
        return n;
    }
    int Events(const std::string& what, int value) const {
        int n = 0;
        for (const auto& e : outputs.Of(what)) n += e.value == value;
        return n;
    }
    void InstallAI() {
        InstallAIServices();
        aiInstalled_ = true;
    }
    void Tick(int n) {
        for (int i = 0; i < n; ++i) {
            UniverseTick();
            ++Sim().frame;
        }
    }

    PodOutputs outputs;
    GalObj* shooter = nullptr;

private:
    std::optional<GameContext> game_;
    bool aiInstalled_ = false;
};

TEST_F(BoardingPod, AShotAtAShipLaunchesAPodOfItsHullFlownByAMarine) {
    shooter->velocity[0] = 5000;  // the pod does not take the ship's motion
    for (int kind : {0, 1, 47, 56}) {
        SCOPED_TRACE(kind);
        GalObj* target = Ship(kind, 40000, 1);
        outputs.events.clear();
        GalObj* launched = nullptr;
        ASSERT_EQ(Shoot(target, &launched), 512);
        const std::vector<GalObj*> pods = Pods();
        ASSERT_EQ(pods.size(), 1u);
        GalObj* pod = pods[0];
        EXPECT_EQ(launched, pod);
        EXPECT_EQ(V(pod->modelId), 10);
        EXPECT_EQ(V(pod->radius), GetModelRadius(10, 0));
        EXPECT_GT(V(pod->radius), 0);
        EXPECT_STREQ(pod->name, "Tug Ammo");
        // Hull record 723: hull 6,000; life support full before the gadgets add theirs.
        EXPECT_EQ(V(pod->base.v[kSvHull]), 6000);
        EXPECT_EQ(V(pod->base.v[kSvMaxHull]), 6000);
        EXPECT_GE(V(pod->base.v[kSvLifeSupport]), kLifeSupportFull);
        EXPECT_EQ(V(pod->ownerCharacter), V(shooter->characterIndex));
        EXPECT_EQ(V(pod->graceObject), V(shooter->uniqueId));
        EXPECT_EQ(V(pod->graceCountdown), 200);
        EXPECT_EQ(V(pod->velocity[0]), 0);
        EXPECT_EQ(V(pod->velocity[1]), 0);
        EXPECT_EQ(V(pod->velocity[2]), kPodMuzzleSpeed);
        EXPECT_EQ(GetTailU32(*pod, kBoardingPodTarget), V(target->uniqueId));
        // At the muzzle: the bay's point, the muzzle distance ahead.
        int32_t offset[3], point[3];
        ASSERT_TRUE(RelativeVector(offset, pod->position, shooter->position));
        GetSystemPointWorldOffset(144, 5, shooter->orientation, point);
        EXPECT_EQ(offset[0], point[0]);
        EXPECT_EQ(offset[1], point[1]);
        EXPECT_EQ(offset[2], point[2] + kWeaponTemplates[kTugRow].muzzleDistance);
        // Its marine: an NPC of the launcher's career that knows its vehicle.
        const UniverseCharacter* marine = CharacterAt(pod->characterIndex);
        ASSERT_NE(marine, nullptr);
        EXPECT_EQ(V(marine->state), 3);
        EXPECT_EQ(V(marine->career), 7);
        EXPECT_EQ(V(marine->ship), V(pod->uniqueId));
        EXPECT_STREQ(marine->name, "Marine");
        // One standing order: tow the target; the fresh record's fixed bytes and random phases.
        AIRecord* ai = LockAIRecord(pod);
        ASSERT_NE(ai, nullptr);
        ASSERT_EQ(V(ai->orderCount), 1);
        EXPECT_EQ(V(ai->orders[0].kind), 18);
        EXPECT_EQ(V(ai->orders[0].target), V(target->uniqueId));
        EXPECT_EQ(V(ai->turretBay), 255);
        EXPECT_EQ(V(ai->pilotCondition), 100);
        EXPECT_EQ(V(ai->leaderId), -1);
        EXPECT_GE(V(ai->cdmCountdown), 0);
        EXPECT_LE(V(ai->cdmCountdown), 3);
        EXPECT_EQ(V(ai->weaponPickCountdown) % 3, 0);
        EXPECT_LT(V(ai->weaponPickCountdown), 72);
        EXPECT_EQ(V(ai->launched), 0);
        ReleaseAIRecord(ai);
        // Three bays on the model's three bay points; its systems from the record.
        ASSERT_EQ(V(pod->bayCount), 3);
        const auto* bays = static_cast<const BayRecord*>(DREXL_RequestHandle(pod->baysHandle, kDrexlMustExist));
        const uint8_t classes[3] = {kBayAvionics, kBaySystems, kBayThruster};
        for (int b = 0; b < 3; ++b) EXPECT_EQ(V(bays[b].bayClass), classes[b]) << "bay " << b;
        DREXL_UnRequest(bays);
        ASSERT_EQ(DREXL_HandleSize(pod->systemsHandle), SystemsBlockSize(3));
        SystemsBlockHeader header;
        const void* raw = DREXL_RequestHandle(pod->systemsHandle, kDrexlMustExist);
        std::memcpy(&header, raw, sizeof header);
        const uint8_t* words = static_cast<const uint8_t*>(raw) + sizeof header;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(words[4 * i + 1], 100) << "system " << i;
        DREXL_UnRequest(raw);
        EXPECT_EQ(V(header.count), 3);
        for (int i = 0; i < kArmourSlots; ++i) {
            EXPECT_EQ(V(header.mechanical[i]), 512);
            EXPECT_EQ(V(header.energy[i]), 512);
            EXPECT_EQ(V(header.total[i]), 1024);
        }
        // Its gadgets, each in the bay of its class, in a list of fifteen.
        EXPECT_EQ(DREXL_HandleSize(pod->gadgetsHandle), 15 * int32_t(sizeof(GadgetEntry)));
        GadgetEntry entries[15];
        const int n = CopyGadgetEntries(pod, entries, 15);
        std::set<std::pair<int, int>> fitted;
        for (int i = 0; i < n; ++i) fitted.insert({V(entries[i].type), V(entries[i].bay)});
        const std::set<std::pair<int, int>> wanted = {{52, 1}, {1, 0}, {3, 1}, {6, 1}, {38, 1}, {53, 1}, {182, 1}, {202, 2}};
        EXPECT_EQ(fitted, wanted);
        // The launch's effect and the launcher's jolt.
        EXPECT_EQ(Events("effect", kWeaponTemplates[kTugRow].effectKind), 1);
        EXPECT_EQ(Events("feedback", 3), 1);
        RemoveObject(pod);
    }
}

TEST_F(BoardingPod, AnythingButAShipTellsThePilotAndCostsNothing) {
    GalObj* station = Ship(2, 40000, 0);
    GalObj* gate = Ship(19, 60000, 0);
    GalObj* pod = Ship(54, 80000, 0);
    const int characters = ActiveCharacters();
    for (GalObj* target : {station, gate, pod, static_cast<GalObj*>(nullptr)}) {
        SCOPED_TRACE(target ? int(target->kind) : -1);
        outputs.events.clear();
        GalObj* launched = nullptr;
        EXPECT_EQ(Shoot(target, &launched), 0);
        EXPECT_EQ(launched, nullptr);
        EXPECT_EQ(Events("hud", 47), 1);
        EXPECT_TRUE(outputs.Of("effect").empty());
        EXPECT_EQ(Pods().size(), 1u);  // the one made by hand
        EXPECT_EQ(ActiveCharacters(), characters);
    }
}

// With no room for a marine the pod is taken back and the shot spends nothing.
TEST_F(BoardingPod, AFullCharacterTableTakesThePodBack) {
    GalObj* target = Ship(1, 40000, 0);
    std::vector<uint16_t> filler;
    for (uint16_t i = NewCharacter(-1); i != 0xFFFF; i = NewCharacter(-1)) {
        CharacterAt(i)->state = 3;
        filler.push_back(i);
    }
    ASSERT_FALSE(filler.empty());
    const int before = CountObjects();
    EXPECT_EQ(Shoot(target), 0);
    EXPECT_TRUE(Pods().empty());
    EXPECT_EQ(CountObjects(), before);
    EXPECT_TRUE(outputs.Of("effect").empty());
    // A freed record is enough.
    CharacterAt(filler.back())->state = 0;
    EXPECT_EQ(Shoot(target), 512);
    EXPECT_EQ(Pods().size(), 1u);
}

TEST_F(BoardingPod, DiesWithItsTargetAndGivesItsMarineBack) {
    InstallDamageServices();
    GalObj* target = Ship(1, 40000, 1);
    GalObj* bystander = Ship(1, 60000, 1);
    GalObj* other = nullptr;
    ASSERT_EQ(Shoot(bystander, &other), 512);
    GalObj* pod = nullptr;
    ASSERT_EQ(Shoot(target, &pod), 512);
    const uint32_t podId = pod->uniqueId, otherId = other->uniqueId;
    const uint16_t marine = pod->characterIndex, targetPilot = target->characterIndex;
    ASSERT_NE(marine, 0xFFFF);
    ASSERT_NE(CharacterAt(marine)->auxHandle, 0);
    DestroyObject(target);
    // The target's pilot died with it.
    EXPECT_EQ(V(CharacterAt(targetPilot)->state), 0);
    EXPECT_EQ(V(pod->base.v[kSvHull]), 0);
    EXPECT_NE(V(other->base.v[kSvHull]), 0);
    Tick(1);
    EXPECT_EQ(GetObjectByUniqueId(podId), nullptr);
    ASSERT_NE(GetObjectByUniqueId(otherId), nullptr);
    // The marine's record is free: no pilot record, no lists, and the table reuses it.
    const UniverseCharacter* c = CharacterAt(marine);
    EXPECT_EQ(V(c->state), 0);
    EXPECT_EQ(V(c->auxHandle), 0);
    EXPECT_EQ(V(c->historyList), 0u);
    const uint16_t reused = NewCharacter(-1);
    EXPECT_EQ(reused, targetPilot);
    CharacterAt(reused)->state = 3;
    EXPECT_EQ(NewCharacter(-1), marine);
    // The other pod's marine flies on.
    EXPECT_EQ(V(CharacterAt(other->characterIndex)->state), 3);
}

// The AI does not fly the tow yet. A pod left to it drifts on, flown by nothing, until the NPC
// tick's own rules end it: its air runs out (its life support is drawn down every step) before
// its stranding would (it has no forward thrust). Its end gives its marine back.
TEST_F(BoardingPod, APodTheAIDoesNotFlyYetDriftsUntilItsAirRunsOut) {
    InstallDamageServices();
    InstallAI();
    GalObj* target = Ship(1, 40000, 1);
    GalObj* pod = nullptr;
    ASSERT_EQ(Shoot(target, &pod), 512);
    const uint32_t podId = pod->uniqueId;
    const uint16_t marine = pod->characterIndex;
    const int characters = ActiveCharacters();
    int lasted = 0;
    for (GalObj* p = pod; p && lasted <= kStrandedLimit; p = GetObjectByUniqueId(podId)) {
        EXPECT_EQ(V(p->characterIndex), marine);
        EXPECT_EQ(V(CharacterAt(marine)->state), 3);
        Tick(1);
        ++lasted;
    }
    EXPECT_GT(lasted, 1000);
    EXPECT_LT(lasted, kStrandedLimit);
    EXPECT_EQ(GetObjectByUniqueId(podId), nullptr);
    EXPECT_EQ(V(CharacterAt(marine)->state), 0);
    EXPECT_EQ(ActiveCharacters(), characters - 1);
    ASSERT_NE(GetObjectByUniqueId(target->uniqueId), nullptr);
}

}  // namespace
