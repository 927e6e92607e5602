// Neighbour registries: the distance rule, linking and unlinking, and symmetry under movement.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/fixed.h"
#include "foundation/random.h"
#include "universe/neighbours.h"
#include "universe/position.h"
#include "universe/tests/support_harness.h"

namespace {

class Neighbours : public UniverseHarness {
protected:
    static bool In(const GalObj* owner, const GalObj* other) {
        ObjectRegistry* r = NeighbourRegistryOf(owner);
        return r && r->Find(other->id) == other;
    }
    static int CountOf(const GalObj* owner) { return NeighbourRegistryOf(owner)->Count(); }
};

struct DistanceCase {
    int64_t dx;
    int64_t dy;
    bool near;
};

class NeighbourDistance : public Neighbours, public ::testing::WithParamInterface<DistanceCase> {};

TEST_P(NeighbourDistance, RuleAndLinking) {
    const DistanceCase c = GetParam();
    GalObj* a = Make(1, 1000, 0, 0);
    GalObj* b = Make(1, 1000 + c.dx, c.dy, 0);
    EXPECT_EQ(IsNeighbourObject(a, b), c.near ? 1 : 0);
    EXPECT_EQ(IsNeighbourObject(b, a), c.near ? 1 : 0);
    EXPECT_EQ(In(a, b), c.near);
    EXPECT_EQ(In(b, a), c.near);
}

INSTANTIATE_TEST_SUITE_P(Table, NeighbourDistance,
                         ::testing::Values(DistanceCase{4999999, 0, true}, DistanceCase{5000000, 0, false},
                                           DistanceCase{-4999999, 0, true}, DistanceCase{0, 4999999, true},
                                           // approximate length: 3,000,000 + 3,000,000 / 3
                                           DistanceCase{3000000, 3000000, true},
                                           DistanceCase{4000000, 3000003, false},
                                           // other sectors, however close in the whole-unit sense
                                           DistanceCase{int64_t(1) << 33, 0, false}));

TEST_F(Neighbours, ObjectsInDifferentSectorsAreNeverNeighbours) {
    GalObj* a = Make(1, (int64_t(1) << 32) - 10, 0, 0);
    GalObj* b = Make(1, (int64_t(5) << 32), 0, 0);
    EXPECT_EQ(IsNeighbourObject(a, b), 0);
}

// The rule is the relative vector's approximate length: seeded pairs about the places where a
// shortcut could go wrong (the distance on an axis and along a diagonal, a borrowed fraction,
// the 32-bit and sector-span limits, the high word's sign) agree with it.
TEST_F(Neighbours, RuleAgreesWithTheRelativeVectorsLength) {
    auto rule = [](const GalObj& a, const GalObj& b) {
        int32_t v[3];
        if (!RelativeVector(v, b.position, a.position)) return 0;
        return uint32_t(ApproxLength3D(v[0], v[1], v[2])) < kNeighbourDistance ? 1 : 0;
    };
    const int64_t edges[] = {0, 1, -1, 2999999, 3000000, 3750000, 4999999, 5000000, 5000001, -5000000, -4999999,
                             int64_t(1) << 31, -(int64_t(1) << 31), 1200000001, -1199999999, int64_t(1) << 32,
                             INT64_MIN / 2, INT64_MAX / 2};
    const uint32_t fractions[] = {0, 1, 0x80000000u, 0xFFFFFFFFu};
    Random15 draw(5);
    GalObj a{}, b{};
    int near = 0;
    for (int i = 0; i < 20000; ++i) {
        auto axis = [&](PositionAxis& p, PositionAxis& q) {
            const int64_t base = edges[draw.Next() % std::size(edges)] + (draw.Next() % 3 == 0 ? int64_t(draw.Next()) << 20 : 0);
            const int64_t off = edges[draw.Next() % std::size(edges)] + int64_t(draw.Next() % 5) - 2;
            const uint64_t pu = uint64_t(base), qu = uint64_t(base) + uint64_t(off);
            p.high = int32_t(uint32_t(pu >> 32));
            p.unit = uint32_t(pu);
            q.high = int32_t(uint32_t(qu >> 32));
            q.unit = uint32_t(qu);
            p.fraction = fractions[draw.Next() % std::size(fractions)];
            q.fraction = fractions[draw.Next() % std::size(fractions)];
        };
        axis(a.position.x, b.position.x);
        axis(a.position.y, b.position.y);
        axis(a.position.z, b.position.z);
        ASSERT_EQ(IsNeighbourObject(&a, &b), rule(a, b)) << "pair " << i;
        ASSERT_EQ(IsNeighbourObject(&b, &a), rule(b, a)) << "pair " << i;
        near += rule(a, b);
    }
    EXPECT_GT(near, 400);  // both answers are well represented
    EXPECT_LT(near, 19000);
}

TEST_F(Neighbours, RemovedObjectLeavesEveryNeighbourRegistry) {
    GalObj* a = Make(1, 0, 0, 0);
    GalObj* b = Make(22, 100, 0, 0);
    GalObj* c = Make(2, 200, 0, 0);
    ASSERT_TRUE(In(b, a));
    ASSERT_TRUE(In(c, a));
    const int registries = LiveNeighbourRegistries();
    RemoveObject(a);
    EXPECT_EQ(CountOf(b), 1);
    EXPECT_EQ(CountOf(c), 1);
    EXPECT_TRUE(In(b, c));
    EXPECT_EQ(LiveNeighbourRegistries(), registries - 1);
}

TEST_F(Neighbours, UnlinkMovesWalksOfTheNeighboursOffTheObject) {
    GalObj* a = Make(1, 0, 0, 0);
    GalObj* b = Make(1, 100, 0, 0);
    GalObj* c = Make(1, 200, 0, 0);
    ObjectIterator walk(NeighbourRegistryOf(c), kGroupAll);
    ASSERT_EQ(walk.Next(), a);
    RemoveObject(b);  // the walk stood on b next
    EXPECT_EQ(walk.Next(), nullptr);
}

TEST_F(Neighbours, UpdateSetsACountdownOf720To2879) {
    GalObj* a = Make(1);
    for (int i = 0; i < 200; ++i) {
        UpdateNeighbours(a);
        EXPECT_GE(+a->neighbourCountdown, 720);
        EXPECT_LE(+a->neighbourCountdown, 2879);
    }
}

// Seeded property: after any sequence of moves and updates, each object is in the registry of
// exactly the objects in its own, and a freshly updated object agrees with the rule.
TEST_F(Neighbours, SymmetricUnderRandomMovesAndRemovals) {
    for (uint32_t seed : {3u, 17u, 2024u}) {
        ClearUniverse();
        Random15 draw(seed);
        auto coordinate = [&] { return int64_t(draw.Next() - 16384) * 600; };  // about +-10M
        std::vector<GalObj*> objects;
        for (int i = 0; i < 60; ++i) {
            int kind = (i % 7 == 0) ? 19 : (i % 11 == 0 ? 22 : 1);
            objects.push_back(Make(kind, coordinate(), coordinate(), coordinate()));
        }
        for (int round = 0; round < 300; ++round) {
            size_t pick = size_t(draw.Next()) % objects.size();
            GalObj* o = objects[pick];
            if (draw.Next() % 10 == 0 && objects.size() > 5) {
                RemoveObject(o);
                objects.erase(objects.begin() + long(pick));
                continue;
            }
            int32_t d[3] = {int32_t(draw.Next() - 16384) * 200, int32_t(draw.Next() - 16384) * 200, 0};
            AddUnitsToPosition(o->position, d);
            UpdateNeighbours(o);
            for (GalObj* other : objects) {
                if (other == o) continue;
                EXPECT_EQ(In(o, other), IsNeighbourObject(o, other) == 1) << "seed " << seed;
            }
        }
        for (GalObj* a : objects) {
            int own = 0;
            for (GalObj* b : objects) {
                if (a == b) continue;
                EXPECT_EQ(In(a, b), In(b, a)) << "seed " << seed;
                if (In(a, b)) ++own;
            }
            EXPECT_EQ(own, CountOf(a)) << "a registry holds an object that is gone";
        }
    }
}

// A refresh when (nearly) every object is near every other, where the refresh may answer
// without looking each one up: it must still see the one that left, the one that came back,
// the one it is missing while holding as many as there are others, and the one removed under a
// walk. Objects a..e start near each other; each case changes one thing, then refreshes a.
TEST_F(Neighbours, RefreshAmongObjectsAllNearEachOther) {
    struct Objects {
        GalObj* a;
        GalObj* b;
        GalObj* c;
        GalObj* d;
        GalObj* e;
    };
    struct Case {
        const char* name;
        std::function<void(Objects&, ObjectRegistry*)> change;
        const char* walk;  // a's registry afterwards, in walk order (P, S, O)
    };
    const Case cases[] = {
        {"nothing moved", [](Objects&, ObjectRegistry*) {}, "dcbe"},
        {"e just outside the distance",
         [](Objects& o, ObjectRegistry*) { o.e->position = MakePosition(5000000, 0, 0); }, "dcb"},
        {"e just inside the distance",
         [](Objects& o, ObjectRegistry*) { o.e->position = MakePosition(4999999, 0, 0); }, "dcbe"},
        {"e in another sector",
         [](Objects& o, ObjectRegistry*) { o.e->position = MakePosition(int64_t(1) << 33, 0, 0); }, "dcb"},
        {"b came back after leaving",
         [](Objects& o, ObjectRegistry*) {
             const UniversePosition home = o.b->position;
             o.b->position = MakePosition(9000000, 0, 0);
             UpdateNeighbours(o.b);
             o.b->position = home;
         },
         "dceb"},
        // a is out of the universe and misses only f: it holds as many objects as a member of
        // the universe would hold others.
        {"as many held as others, one missing",
         [](Objects& o, ObjectRegistry* universe) {
             universe->Remove(o.a);
             const UniversePosition p = MakePosition(5000, 0, 0);
             NewObject(&p, 1, -1);
         },
         "dcbef"},
        {"e removed under a walk",
         [](Objects& o, ObjectRegistry*) {
             ObjectIterator walk(NeighbourRegistryOf(o.a), kGroupO);
             EXPECT_EQ(walk.Next(), o.b);
             RemoveObject(o.e);  // the walk stood on e next
             o.e = nullptr;
             UpdateNeighbours(o.a);
             EXPECT_EQ(walk.Next(), nullptr);
         },
         "dcb"},
    };
    // Each case also refreshes a within a still pass, where the universe's extent is judged
    // once for every refresh.
    for (size_t pass = 0; pass < 2 * std::size(cases); ++pass) {
        const Case& k = cases[pass % std::size(cases)];
        const bool still = pass >= std::size(cases);
        ClearUniverse();
        Objects o{Make(1, 0, 0, 0), Make(1, 1000, 0, 0), Make(2, 2000, 0, 0), Make(22, 3000, 0, 0), Make(1, 4000, 0, 0)};
        std::vector<GalObj*> named = {o.a, o.b, o.c, o.d, o.e};
        k.change(o, universe);
        {
            std::optional<StillUniverseScope> scope;
            if (still) scope.emplace();
            UpdateNeighbours(o.b);  // judges the extent, when still, before a's refresh
            UpdateNeighbours(o.a);
        }
        std::string walk;
        ObjectIterator it(NeighbourRegistryOf(o.a), kGroupAll);
        while (GalObj* n = it.Next()) {
            char letter = '?';
            for (size_t i = 0; i < named.size(); ++i)
                if (named[i] == n) letter = static_cast<char>('a' + i);
            if (letter == '?') letter = 'f';
            walk += letter;
        }
        EXPECT_EQ(walk, k.walk) << k.name << (still ? ", still" : "");
        // The relation stays symmetric, and a agrees with the rule.
        ObjectIterator all(universe, kGroupAll);
        while (GalObj* x = all.Next()) {
            if (x == o.a) continue;
            EXPECT_EQ(In(o.a, x), In(x, o.a)) << k.name;
            EXPECT_EQ(In(o.a, x), IsNeighbourObject(o.a, x) == 1) << k.name;
        }
        if (!universe->Find(o.a->id) || universe->Find(o.a->id) != o.a) RemoveObject(o.a);
    }
}

// A new object's registry is filled at its first use and answers its count before, from what
// the journal says of each object entered and removed since. Seeded runs among objects near
// each other (for a while with one far away, so that entries name each registry), checked
// against lookups, which fill: the count must match the objects held, and most counts must
// come before the fill.
TEST_F(Neighbours, NewRegistriesCountBeforeTheirFill) {
    for (uint32_t seed : {5u, 77u}) {
        ClearUniverse();
        Random15 draw(seed);
        auto near = [&] { return int64_t(draw.Next() % 20000); };
        std::vector<GalObj*> objects;
        const int kinds[] = {1, 1, 4, 2, 22};
        for (int i = 0; i < 20; ++i) objects.push_back(Make(kinds[i % 5], near(), near(), near()));
        int unfilledCounts = 0;
        auto check = [&](GalObj* o) {
            ObjectRegistry* r = NeighbourRegistryOf(o);
            const bool deferred = r->FillDeferred();
            const int32_t count = r->Count();
            if (deferred && r->FillDeferred()) ++unfilledCounts;
            int held = 0;
            ObjectIterator all(universe, kGroupAll);
            while (GalObj* x = all.Next())
                if (x != o && In(o, x)) ++held;
            EXPECT_EQ(count, held) << "seed " << seed;
            EXPECT_EQ(count, r->Count()) << "seed " << seed;
        };
        GalObj* far = nullptr;
        for (int step = 0; step < 400; ++step) {
            const int what = draw.Next() % 10;
            if (step == 150) {
                far = Make(1, 40000000, 0, 0);
            } else if (step == 250) {
                RemoveObject(far);
            } else if (what < 3 || objects.size() < 5) {
                objects.push_back(Make(kinds[draw.Next() % 5], near(), near(), near()));
            } else if (what < 6) {
                const size_t pick = size_t(draw.Next()) % objects.size();
                RemoveObject(objects[pick]);
                objects.erase(objects.begin() + long(pick));
            } else if (what == 6) {
                UpdateNeighbours(objects[size_t(draw.Next()) % objects.size()]);
            } else {
                check(objects[size_t(draw.Next()) % objects.size()]);
            }
        }
        for (GalObj* o : objects) check(o);
        for (GalObj* a : objects) {
            for (GalObj* b : objects) {
                if (a == b) continue;
                EXPECT_EQ(In(a, b), IsNeighbourObject(a, b) == 1) << "seed " << seed;
            }
        }
        EXPECT_GT(unfilledCounts, 20) << "seed " << seed;
    }
}

// The refresh as a plain walk over the universe on copies of the registries: each object looked
// up in the own registry under its id in every group, compared by the rule, added (to theirs,
// then the own) or dropped (from theirs, then the own) where the two differ.
class ReferenceRegistries {
public:
    explicit ReferenceRegistries(ObjectRegistry* universe) : universe_(universe) {
        ObjectIterator all(universe, kGroupAll);
        while (GalObj* o = all.Next())
            if (ObjectRegistry* r = NeighbourRegistryOf(o)) copies_[r] = std::make_unique<ObjectRegistry>(*r);
    }
    void Refresh(GalObj* object) {
        ObjectRegistry* own = Of(object);
        std::vector<GalObj*> others;
        CollectObjects(universe_, kGroupAll, others);
        for (GalObj* other : others) {
            if (other == object) continue;
            bool present = false;
            for (int g = 2; g >= 0; --g) present |= own->FindInGroup(other->id, g) == other;
            const bool near = IsNeighbourObject(object, other) == 1;
            if (near == present) continue;
            ObjectRegistry* theirs = Of(other);
            if (near) {
                if (theirs) theirs->Add(object);
                own->Add(other);
            } else {
                if (theirs) Drop(theirs, object);
                Drop(own, other);
            }
        }
    }
    // Every registry's groups hold the same objects in the same order as its copy's, and the
    // same objects answer their ids.
    void ExpectSameAs(const std::string& where) {
        for (auto& [real, copy] : copies_) {
            for (int g = 0; g < 3; ++g) {
                std::vector<GalObj*> a, b;
                real->AppendObjects(1 << g, a);
                copy->AppendObjects(1 << g, b);
                EXPECT_EQ(a, b) << where << ", group " << g;
                for (GalObj* o : b) EXPECT_EQ(real->FindInGroup(o->id, g), copy->FindInGroup(o->id, g)) << where;
            }
            EXPECT_EQ(real->Count(), copy->Count()) << where;
        }
    }

private:
    ObjectRegistry* Of(const GalObj* o) {
        ObjectRegistry* r = NeighbourRegistryOf(o);
        return r ? copies_.at(r).get() : nullptr;
    }
    static void Drop(ObjectRegistry* r, GalObj* o) {
        for (int g = 2; g >= 0; --g)
            if (r->RemoveFromGroup(o, g)) return;
    }
    ObjectRegistry* universe_;
    std::map<const ObjectRegistry*, std::unique_ptr<ObjectRegistry>> copies_;
};

// Seeded runs over objects of every group that drift, jump far (and to other sectors), come
// back, enter and leave, with refreshes of any of them: each checked refresh leaves every
// registry exactly as the plain walk leaves the copies, and draws once from the simulation
// generator. Some refreshes go unchecked, so that registries also meet a refresh before their
// deferred fill or with journal entries still to take in.
TEST_F(Neighbours, RefreshChangesWhatThePlainWalkChanges) {
    for (uint32_t seed : {9u, 400u, 31337u}) {
        ClearUniverse();
        Random15 draw(seed);
        const int kinds[] = {1, 1, 1, 4, 2, 19, 22, 25};
        auto coordinate = [&] { return int64_t(draw.Next() - 16384) * 500; };  // about +-8M
        auto place = [&](GalObj* o) {
            switch (draw.Next() % 8) {
                case 0: o->position = MakePosition(coordinate() * 1000, coordinate(), coordinate()); break;
                case 1: o->position = MakePosition((int64_t(1) << 33) + coordinate(), coordinate(), 0); break;
                case 2: o->position = MakePosition(draw.Next() % 3000, draw.Next() % 3000, 0); break;
                default: {
                    int32_t d[3] = {int32_t(draw.Next() - 16384) * 150, int32_t(draw.Next() - 16384) * 150,
                                    int32_t(draw.Next() - 16384) * 20};
                    AddUnitsToPosition(o->position, d);
                }
            }
        };
        std::vector<GalObj*> objects;
        for (int i = 0; i < 50; ++i)
            objects.push_back(Make(kinds[draw.Next() % 8], coordinate(), coordinate(), coordinate()));
        int checked = 0, changed = 0;
        for (int step = 0; step < 600; ++step) {
            const int what = draw.Next() % 16;
            if (what == 0 && objects.size() > 10) {
                const size_t pick = size_t(draw.Next()) % objects.size();
                RemoveObject(objects[pick]);
                objects.erase(objects.begin() + long(pick));
            } else if (what == 1) {
                objects.push_back(Make(kinds[draw.Next() % 8], coordinate(), coordinate(), coordinate()));
            } else {
                const int moves = draw.Next() % 6;
                for (int m = 0; m < moves; ++m) place(objects[size_t(draw.Next()) % objects.size()]);
                GalObj* o = objects[size_t(draw.Next()) % objects.size()];
                if (what % 3 == 0) {
                    UpdateNeighbours(o);
                    continue;
                }
                ReferenceRegistries reference(universe);
                reference.Refresh(o);
                const int countBefore = NeighbourRegistryOf(o)->Count();
                Random15 expected = SimRandom();
                expected.Next();
                UpdateNeighbours(o);
                EXPECT_EQ(SimRandom().State(), expected.State()) << "seed " << seed << ", step " << step;
                reference.ExpectSameAs("seed " + std::to_string(seed) + ", step " + std::to_string(step));
                ++checked;
                changed += NeighbourRegistryOf(o)->Count() != countBefore;
            }
        }
        EXPECT_GT(checked, 200) << "seed " << seed;
        EXPECT_GT(changed, 50) << "seed " << seed;
    }
}

// Refreshes at the edges of how the refresh tracks what the registry holds: a registry that
// grows from nothing to a crowd and shrinks back in one refresh, and one holding an object that
// is out of the universe, each checked against the plain walk; and one holding an object twice,
// where the id leads to the later entry only and, after one drop, to none (so the object is
// taken for absent and entered again), which copies cannot show and is checked by its walk.
TEST_F(Neighbours, RefreshEdgesMatchThePlainWalk) {
    const auto farAway = [](GalObj* o) { o->position = MakePosition(40000000, 0, 0); };
    const auto home = [](GalObj* o) { o->position = MakePosition(0, 0, 0); };
    struct Step {
        std::function<void()> move;
        int timesHeld;  // times a's walk meets crowd[3] afterwards; -1: checked by the plain walk
    };
    struct Case {
        const char* name;
        std::function<std::vector<Step>(GalObj* a, std::vector<GalObj*>& crowd)> scene;
    };
    const Case cases[] = {
        {"into a crowd and out again",
         [&](GalObj* a, std::vector<GalObj*>&) {
             farAway(a);
             UpdateNeighbours(a);
             return std::vector<Step>{{[=] { home(a); }, -1}, {[=] { farAway(a); }, -1}, {[=] { home(a); }, -1}};
         }},
        {"one held object out of the universe",
         [&](GalObj* a, std::vector<GalObj*>& crowd) {
             UpdateNeighbours(a);
             universe->Remove(crowd[5]);
             return std::vector<Step>{{[] {}, -1}, {[=] { farAway(a); }, -1}, {[=] { home(a); }, -1}};
         }},
        {"one object held twice",
         [&](GalObj* a, std::vector<GalObj*>& crowd) {
             GalObj* b = crowd[3];
             UpdateNeighbours(a);
             NeighbourRegistryOf(a)->Add(b);
             return std::vector<Step>{{[] {}, 2}, {[=] { farAway(b); }, 1}, {[=] { home(b); }, 2}};
         }},
    };
    for (const Case& k : cases) {
        ClearUniverse();
        Random15 draw(11);
        const int kinds[] = {1, 1, 2, 22, 4};
        GalObj* a = Make(1);
        std::vector<GalObj*> crowd;
        for (int i = 0; i < 120; ++i) crowd.push_back(Make(kinds[i % 5], draw.Next() * 60, draw.Next() * 60, 0));
        const std::vector<Step> steps = k.scene(a, crowd);
        for (size_t at = 0; at < steps.size(); ++at) {
            const std::string where = std::string(k.name) + ", refresh " + std::to_string(at);
            steps[at].move();
            if (steps[at].timesHeld < 0) {
                ReferenceRegistries reference(universe);
                reference.Refresh(a);
                UpdateNeighbours(a);
                reference.ExpectSameAs(where);
                continue;
            }
            UpdateNeighbours(a);
            int times = 0;
            ObjectIterator walk(NeighbourRegistryOf(a), kGroupAll);
            while (GalObj* x = walk.Next()) times += x == crowd[3];
            EXPECT_EQ(times, steps[at].timesHeld) << where;
            EXPECT_EQ(In(a, crowd[3]), steps[at].timesHeld == 2) << where;
        }
        for (GalObj* o : crowd)
            if (universe->Find(o->id) != o) RemoveObject(o);
    }
}

}  // namespace
