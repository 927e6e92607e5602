// The object registry: groups, lookups, walks with removals and the iterator slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "foundation/errors.h"
#include "foundation/random.h"
#include "platform/msgbox.h"
#include "universe/id_table.h"
#include "universe/tests/support_harness.h"

namespace {

// Registry tests use plain records so that no neighbour logic runs.
class Registry : public ::testing::Test {
protected:
    GalObj* Obj(uint8_t kind, uint16_t id) {
        auto o = std::make_unique<GalObj>();
        *o = GalObj{};
        o->kind = kind;
        o->id = id;
        objects.push_back(std::move(o));
        return objects.back().get();
    }
    std::vector<uint16_t> Walk(ObjectRegistry& r, int32_t flags) {
        std::vector<uint16_t> ids;
        ObjectIterator it(&r, flags);
        while (GalObj* o = it.Next()) ids.push_back(+o->id);
        return ids;
    }
    void SetUp() override {
        SetFatalExitHook(nullptr);
        plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    }
    std::vector<std::unique_ptr<GalObj>> objects;
};

using Ids = std::vector<uint16_t>;

TEST_F(Registry, WalksFollowGroupsInEntryOrder) {
    ObjectRegistry r;
    r.Add(Obj(0, 9));    // other
    r.Add(Obj(22, 3));   // planet
    r.Add(Obj(19, 7));   // gate
    r.Add(Obj(4, 1));    // other
    r.Add(Obj(25, 2));   // sun
    r.Add(Obj(2, 8));    // station
    EXPECT_EQ(Walk(r, kGroupAll), (Ids{3, 2, 7, 8, 9, 1}));
    EXPECT_EQ(Walk(r, -1), (Ids{3, 2, 7, 8, 9, 1}));
    EXPECT_EQ(Walk(r, kGroupO), (Ids{9, 1}));
    EXPECT_EQ(Walk(r, kGroupS | kGroupO), (Ids{7, 8, 9, 1}));
    EXPECT_EQ(Walk(r, kGroupP), (Ids{3, 2}));
    EXPECT_EQ(r.Count(), 6);
}

// A collected list is the walk itself, in every group choice, and takes no iterator slot: it
// works with all sixteen in use and with objects taken out in the middle.
TEST_F(Registry, CollectedObjectsFollowTheWalkWithoutASlot) {
    ObjectRegistry r;
    for (const auto& [kind, id] : std::vector<std::pair<uint8_t, uint16_t>>{{0, 9}, {22, 3}, {19, 7}, {4, 1}, {25, 2}, {2, 8}, {1, 4}})
        r.Add(Obj(kind, id));
    r.Remove(objects[3].get());
    std::vector<std::unique_ptr<ObjectIterator>> walks;
    for (int i = 0; i < ObjectRegistry::kIteratorSlots; ++i) walks.push_back(std::make_unique<ObjectIterator>(&r, kGroupAll));
    std::vector<GalObj*> out{objects[0].get()};  // cleared first
    for (int32_t flags : std::vector<int32_t>{kGroupAll, kGroupO, kGroupS | kGroupO, kGroupP, kGroupP | kGroupO}) {
        CollectObjects(&r, flags, out);
        Ids ids;
        for (GalObj* o : out) ids.push_back(+o->id);
        walks.pop_back();
        EXPECT_EQ(ids, Walk(r, flags)) << flags;
        walks.push_back(std::make_unique<ObjectIterator>(&r, kGroupAll));
    }
}

TEST_F(Registry, AddingManyAtOnceIsAddingThemInTurn) {
    ObjectRegistry one, many;
    std::vector<GalObj*> list;
    const uint8_t kinds[] = {1, 22, 2, 4, 1, 19, 26, 30};
    for (size_t i = 0; i < std::size(kinds); ++i) list.push_back(Obj(kinds[i], static_cast<uint16_t>(10 + i % 6)));
    for (GalObj* o : list) one.Add(o);
    many.AddObjects(list.data(), list.size());
    std::vector<GalObj*> a, b;
    one.AppendObjects(kGroupAll, a);
    many.AppendObjects(kGroupAll, b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(many.Count(), one.Count());
    for (uint16_t id = 10; id < 16; ++id) EXPECT_EQ(many.Find(id), one.Find(id));
    // What may be held follows the kinds entered, and a copy starts from its own contents.
    EXPECT_TRUE(many.MayHoldKind(30));
    EXPECT_FALSE(many.MayHoldKind(5));
    ObjectRegistry copy;
    copy.Add(Obj(5, 99));
    copy = one;
    EXPECT_FALSE(copy.MayHoldKind(5));
    EXPECT_TRUE(copy.MayHoldKind(4));
}

// Batches entered at once into a registry that already holds, has freed or has just filled its
// nodes, with removals between: each step leaves the same walk and lookups as adding in turn.
TEST_F(Registry, BatchesAmongRemovalsAreAddingInTurn) {
    std::vector<GalObj*> pool;
    for (int i = 0; i < 40; ++i) pool.push_back(Obj(i % 5 == 0 ? 2 : (i % 7 == 0 ? 22 : 1), static_cast<uint16_t>(100 + i)));
    struct Step {
        int from, to;  // a batch of pool[from..to)
        int removeEvery;  // then every n-th object of the walk leaves (0: none)
    };
    const Step steps[] = {{0, 3, 0}, {3, 20, 2}, {20, 22, 0}, {22, 40, 3}, {0, 0, 1}, {5, 25, 0}};
    ObjectRegistry one, many;
    int n = 0;
    for (const Step& step : steps) {
        for (int i = step.from; i < step.to; ++i) one.Add(pool[static_cast<size_t>(i)]);
        many.AddObjects(pool.data() + step.from, static_cast<size_t>(step.to - step.from));
        std::vector<GalObj*> a, b;
        one.AppendObjects(kGroupAll, a);
        many.AppendObjects(kGroupAll, b);
        ASSERT_EQ(a, b) << "step " << n;
        EXPECT_EQ(many.Count(), one.Count()) << "step " << n;
        for (GalObj* o : pool) EXPECT_EQ(many.Find(o->id), one.Find(o->id)) << "step " << n;
        if (step.removeEvery)
            for (size_t i = 0; i < a.size(); i += static_cast<size_t>(step.removeEvery)) {
                one.Remove(a[i]);
                many.Remove(a[i]);
            }
        ++n;
    }
    EXPECT_EQ(many.Count(), 20);
}

TEST_F(Registry, GroupsByKind) {
    struct Row {
        uint8_t kind;
        int group;
    };
    for (Row row : {Row{22, 0}, Row{25, 0}, Row{26, 0}, Row{2, 1}, Row{3, 1}, Row{18, 1}, Row{19, 1},
                    Row{40, 1}, Row{61, 1}, Row{0, 2}, Row{1, 2}, Row{47, 2}, Row{55, 2}, Row{63, 2}})
        EXPECT_EQ(RegistryGroupOfKind(row.kind), row.group) << int(row.kind);
}

TEST_F(Registry, FindAndRemoveOfAbsentObjects) {
    ObjectRegistry r;
    GalObj* a = Obj(1, 5);
    GalObj* stray = Obj(1, 6);
    r.Add(a);
    EXPECT_EQ(r.Find(5), a);
    EXPECT_EQ(r.Find(6), nullptr);
    r.Remove(stray);
    EXPECT_EQ(r.Count(), 1);
    EXPECT_EQ(Walk(r, kGroupAll), (Ids{5}));
    r.Remove(a);
    EXPECT_EQ(r.Find(5), nullptr);
    EXPECT_EQ(r.Count(), 0);
}

TEST_F(Registry, RemovingTheCurrentObjectContinuesWithTheNext) {
    ObjectRegistry r;
    for (uint16_t id = 1; id <= 5; ++id) r.Add(Obj(1, id));
    Ids seen;
    ObjectIterator it(&r, kGroupAll);
    while (GalObj* o = it.Next()) {
        seen.push_back(+o->id);
        if (o->id == 2) r.Remove(o);                 // the one just returned
        if (o->id == 3) r.Remove(r.Find(4));         // the one the walk stands on next
    }
    EXPECT_EQ(seen, (Ids{1, 2, 3, 5}));
    EXPECT_EQ(Walk(r, kGroupAll), (Ids{1, 3, 5}));
}

TEST_F(Registry, RemovalMovesEveryWalkStandingOnTheObject) {
    ObjectRegistry r;
    for (uint16_t id = 1; id <= 4; ++id) r.Add(Obj(1, id));
    ObjectIterator a(&r, kGroupAll), b(&r, kGroupAll);
    EXPECT_EQ(+a.Next()->id, 1);
    EXPECT_EQ(+b.Next()->id, 1);
    r.Remove(r.Find(2));
    EXPECT_EQ(+a.Next()->id, 3);
    EXPECT_EQ(+b.Next()->id, 3);
    // A group-level removal that skipped the iterator fix still never leaves a walk on it.
    GalObj* four = r.Find(4);
    EXPECT_TRUE(r.RemoveFromGroup(four, 2));
    EXPECT_EQ(a.Next(), nullptr);
    EXPECT_FALSE(r.RemoveFromGroup(four, 2));
}

TEST_F(Registry, SeventeenthIteratorIsFatal) {
    ObjectRegistry r;
    r.Add(Obj(1, 1));
    std::vector<std::unique_ptr<ObjectIterator>> walks;
    for (int i = 0; i < ObjectRegistry::kIteratorSlots; ++i)
        walks.push_back(std::make_unique<ObjectIterator>(&r, kGroupAll));
    EXPECT_EQ(r.AttachedIterators(), 16);
    // Restarting one of them keeps it in one slot.
    walks[3]->Start(&r, kGroupO);
    EXPECT_EQ(r.AttachedIterators(), 16);
    walks.pop_back();
    EXPECT_EQ(r.AttachedIterators(), 15);
    walks.push_back(std::make_unique<ObjectIterator>(&r, kGroupAll));
    EXPECT_EXIT(
        {
            ObjectIterator extra(&r, kGroupAll);
        },
        ::testing::ExitedWithCode(kFatalExitCode), "Error 38: Maximum iterators registered\\.");
}

TEST_F(Registry, RestartingBeginsTheWalkAgain) {
    ObjectRegistry r;
    for (uint16_t id = 1; id <= 3; ++id) r.Add(Obj(1, id));
    ObjectIterator it(&r, kGroupAll);
    it.Next();
    it.Next();
    it.Start(&r, kGroupAll);
    EXPECT_EQ(+it.Next()->id, 1);
}

TEST_F(Registry, DestroyedRegistryLeavesItsIteratorsHarmless) {
    ObjectIterator it;
    {
        ObjectRegistry r;
        r.Add(Obj(1, 1));
        it.Start(&r, kGroupAll);
    }
    EXPECT_EQ(it.Registry(), nullptr);
    EXPECT_EQ(it.Next(), nullptr);
}

TEST_F(Registry, CopyKeepsObjectsAndOrder) {
    ObjectRegistry r;
    r.Add(Obj(1, 4));
    r.Add(Obj(26, 2));
    r.Add(Obj(1, 3));
    ObjectRegistry copy(r);
    EXPECT_EQ(Walk(copy, kGroupAll), (Ids{2, 4, 3}));
    ObjectRegistry assigned;
    assigned.Add(Obj(1, 99));
    assigned = r;
    EXPECT_EQ(Walk(assigned, kGroupAll), (Ids{2, 4, 3}));
    EXPECT_EQ(assigned.Find(99), nullptr);
    r.Remove(r.Find(4));
    EXPECT_EQ(+copy.Find(4)->id, 4);
}

TEST_F(Registry, AnIdEnteredTwiceKeepsBothObjectsRemovable) {
    ObjectRegistry r;
    GalObj* older = Obj(1, 7);
    GalObj* newer = Obj(1, 7);
    r.Add(older);
    r.Add(newer);
    EXPECT_EQ(r.Find(7), newer);
    r.Remove(older);
    EXPECT_EQ(r.Find(7), newer);
    EXPECT_EQ(Walk(r, kGroupAll), (Ids{7}));
    r.Remove(newer);
    EXPECT_EQ(r.Find(7), nullptr);
    EXPECT_EQ(Walk(r, kGroupAll), Ids{});
}

}  // namespace

// The id index against an ordered map over random entries, changes and removals: small tables
// that wrap their runs around the end, growth, and removal in the middle of runs.
TEST(IdTable, AgreesWithAnOrderedMapOverRandomChanges) {
    for (int range : {13, 200, 40000}) {
        IdTable<int> table;
        std::map<uint16_t, int*> reference;
        static int values[64];
        Random15 random(static_cast<uint32_t>(range));
        for (int step = 0; step < 20000; ++step) {
            const auto id = static_cast<uint16_t>((random.Next() * 32768 + random.Next()) % range);
            const int what = random.Next() % 10;
            if (what < 5) {
                int* v = &values[random.Next() % 64];
                table.Set(id, v);
                reference[id] = v;
            } else if (what < 8) {
                EXPECT_EQ(table.Erase(id), reference.erase(id) == 1);
            } else if (what == 9 && step % 16 == 0) {
                table.Reserve(table.Size() + random.Next() % 300);  // changes no answer
            } else if (what == 8 && !reference.empty()) {
                int* v = reference.begin()->second;
                ASSERT_TRUE(table.EraseValue(v));
                for (auto it = reference.begin(); it != reference.end(); ++it) {
                    if (table.Find(it->first) != it->second) {  // the one the table removed
                        reference.erase(it);
                        break;
                    }
                }
            }
            ASSERT_EQ(table.Size(), static_cast<int32_t>(reference.size())) << "range " << range << " step " << step;
            const auto probe = static_cast<uint16_t>(random.Next() % range);
            auto it = reference.find(probe);
            ASSERT_EQ(table.Find(probe), it == reference.end() ? nullptr : it->second);
        }
        for (const auto& [id, v] : reference) ASSERT_EQ(table.Find(id), v);
        table.Clear();
        EXPECT_EQ(table.Size(), 0);
        EXPECT_EQ(table.Find(reference.empty() ? 0 : reference.begin()->first), nullptr);
    }
}

// Nodes come from the registry's own blocks and are reused: removing and adding again many
// times over keeps every walk, lookup and count right.
TEST(RegistryNodes, ReusedNodesKeepWalksLookupsAndCountsRight) {
    std::vector<std::unique_ptr<GalObj>> objects;
    for (int i = 0; i < 3000; ++i) {
        auto o = std::make_unique<GalObj>();
        std::memset(o.get(), 0, sizeof(GalObj));
        o->id = static_cast<uint16_t>(1000 + i);
        o->kind = static_cast<uint8_t>(i % 3 == 0 ? 22 : i % 3 == 1 ? 2 : 1);
        objects.push_back(std::move(o));
    }
    ObjectRegistry registry;
    std::vector<bool> in(objects.size(), false);
    Random15 random(3);
    for (int step = 0; step < 20000; ++step) {
        const size_t i = static_cast<size_t>(random.Next()) % objects.size();
        if (in[i]) registry.Remove(objects[i].get());
        else registry.Add(objects[i].get());
        in[i] = !in[i];
    }
    int expected = 0;
    for (size_t i = 0; i < objects.size(); ++i) {
        expected += in[i];
        ASSERT_EQ(registry.Find(objects[i]->id), in[i] ? objects[i].get() : nullptr) << i;
    }
    EXPECT_EQ(registry.Count(), expected);
    int walked = 0;
    ObjectIterator it(&registry, kGroupAll);
    while (GalObj* o = it.Next()) {
        ASSERT_TRUE(in[static_cast<size_t>(o->id - 1000)]);
        ++walked;
    }
    EXPECT_EQ(walked, expected);
    ObjectRegistry copy(registry);
    EXPECT_EQ(copy.Count(), expected);
}

// Registries that take their changes in from a journal answer every call and every walk as
// registries changed at once do: over random entries for chosen members, removals from all
// (the removed object freed at once, so that taking the removal in must not read it), direct
// changes, ids entered twice, walks that go on while changes arrive, and a trimmed journal.
TEST(RegistryJournal, MembersAnswerAsRegistriesChangedAtOnce) {
    SetFatalExitHook(nullptr);
    plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    constexpr int kMembers = 6;
    RegistryJournal journal;
    std::vector<std::unique_ptr<ObjectRegistry>> lazy, eager;
    for (int m = 0; m < kMembers; ++m) {
        lazy.push_back(std::make_unique<ObjectRegistry>());
        lazy.back()->JoinJournal(&journal, static_cast<uint32_t>(m + 1));
        eager.push_back(std::make_unique<ObjectRegistry>());
    }
    std::unique_ptr<ObjectIterator> lazyWalk[kMembers], eagerWalk[kMembers];
    std::vector<GalObj*> alive;
    // The kinds ever entered into each member, directly or through the journal.
    std::vector<std::vector<bool>> entered(kMembers, std::vector<bool>(256, false));
    const uint8_t kinds[] = {1, 22, 2, 4, 19};
    Random15 random(11);
    auto pick = [&](size_t n) { return static_cast<size_t>(random.Next()) % n; };
    for (int step = 0; step < 6000; ++step) {
        const int what = random.Next() % 12;
        const size_t m = pick(kMembers);
        if (what < 4 || alive.empty()) {
            auto* o = new GalObj;
            std::memset(static_cast<void*>(o), 0, sizeof *o);
            o->id = static_cast<uint16_t>(1 + random.Next() % 40);  // many ids entered twice
            o->kind = kinds[pick(sizeof kinds)];
            alive.push_back(o);
            std::vector<uint64_t> members(1, 0);
            for (int k = 0; k < kMembers; ++k) {
                if (random.Next() % 3 == 0) continue;
                members[0] |= uint64_t{1} << (k + 1);
                eager[static_cast<size_t>(k)]->Add(o);
                entered[static_cast<size_t>(k)][o->kind] = true;
            }
            journal.PostAdd(o, o->id, RegistryGroupOfKind(o->kind), members);
        } else if (what < 7) {
            const size_t i = pick(alive.size());
            GalObj* o = alive[i];
            for (auto& r : eager) r->Remove(o);
            journal.PostRemove(o, o->id);
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(i));
            delete o;
        } else if (what == 7) {
            GalObj* o = alive[pick(alive.size())];
            if (random.Next() % 2) {
                lazy[m]->Remove(o);
                eager[m]->Remove(o);
            } else if (!eager[m]->FindInGroup(o->id, RegistryGroupOfKind(o->kind))) {
                lazy[m]->Add(o);
                eager[m]->Add(o);
                entered[m][o->kind] = true;
            }
        } else if (what == 8) {
            const int32_t flags = 1 + random.Next() % 7;
            lazyWalk[m] = std::make_unique<ObjectIterator>(lazy[m].get(), flags);
            eagerWalk[m] = std::make_unique<ObjectIterator>(eager[m].get(), flags);
        } else if (what == 9 && lazyWalk[m]) {
            ASSERT_EQ(lazyWalk[m]->Next(), eagerWalk[m]->Next()) << "step " << step;
        } else if (what == 10) {
            // Asking for kinds takes nothing in, and answers for what waits as if taken in.
            const uint64_t before = lazy[m]->JournalPosition();
            for (uint8_t k : kinds) ASSERT_EQ(lazy[m]->MayHoldKind(k), entered[m][k]) << "step " << step;
            ASSERT_EQ(lazy[m]->MayHoldKindWhere([](uint8_t k) { return k == 4; }), entered[m][4]) << "step " << step;
            ASSERT_FALSE(lazy[m]->MayHoldKind(30));
            ASSERT_EQ(lazy[m]->JournalPosition(), before);
            const auto id = static_cast<uint16_t>(1 + random.Next() % 40);
            ASSERT_EQ(lazy[m]->Find(id), eager[m]->Find(id)) << "step " << step;
            ASSERT_EQ(lazy[m]->Count(), eager[m]->Count()) << "step " << step;
        } else if (what == 11) {
            // Trim what every member has taken in.
            uint64_t oldest = journal.End();
            for (auto& r : lazy) {
                if (random.Next() % 2) r->CatchUp();
                oldest = std::min(oldest, r->JournalPosition());
            }
            journal.DropBefore(oldest);
            ASSERT_EQ(journal.Begin(), oldest);
        }
    }
    for (int m = 0; m < kMembers; ++m) {
        std::vector<GalObj*> a, b;
        lazy[static_cast<size_t>(m)]->AppendObjects(kGroupAll, a);
        eager[static_cast<size_t>(m)]->AppendObjects(kGroupAll, b);
        EXPECT_EQ(a, b) << "member " << m;
        EXPECT_EQ(lazy[static_cast<size_t>(m)]->JournalPosition(), journal.End());
    }
    for (auto& w : lazyWalk) w.reset();
    for (auto& w : eagerWalk) w.reset();
    for (GalObj* o : alive) delete o;
}

// A registry whose fill is put off answers as one filled at once: both take the same journal
// entries (a filled twin under number 2 beside the deferred one under 1). The deferred one
// answers Count() without its fill when its objects are every entered one, and each case says
// whether it must still be unfilled afterwards.
TEST(RegistryJournal, DeferredFillAnswersAsAFillAtOnce) {
    SetFatalExitHook(nullptr);
    plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    struct World {
        RegistryJournal journal;
        ObjectRegistry deferred, filled;
        std::vector<std::unique_ptr<GalObj>> objects;
        GalObj* owner = nullptr;
        uint64_t filledAt = 0;  // the journal position of the fill
        GalObj* Obj(uint8_t kind, uint16_t id) {
            objects.push_back(std::make_unique<GalObj>());
            GalObj* o = objects.back().get();
            *o = GalObj{};
            o->kind = kind;
            o->id = id;
            return o;
        }
        std::vector<uint64_t> Both() const { return {uint64_t{6}}; }  // bits 1 and 2
        std::vector<uint64_t> OnlyFilled() const { return {uint64_t{4}}; }
    };
    struct Case {
        const char* name;
        bool everyEntered;
        std::function<void(World&, GalObj* const* fill)> change;  // fill: a b c d
        bool stillDeferred;
    };
    const Case cases[] = {
        {"nothing after the fill", true, [](World&, GalObj* const*) {}, true},
        {"a held object removed", true,
         [](World& w, GalObj* const* f) { w.journal.PostRemove(f[1], f[1]->id, w.filledAt); }, true},
        {"a held object removed and freed", true,
         [](World& w, GalObj* const* f) {
             w.journal.PostRemove(f[2], f[2]->id, 0);
             std::memset(static_cast<void*>(f[2]), 0xEE, sizeof(GalObj));  // the fill must not read it
         },
         true},
        {"one entered later for both, then removed", true,
         [](World& w, GalObj* const*) {
             GalObj* e = w.Obj(1, 50);
             const uint64_t at = w.journal.End();
             w.journal.PostAddToEveryEntered(e, e->id, 2, at, 9);
             w.journal.PostRemove(e, e->id, at);
         },
         true},
        {"one entered later for both, kept", true,
         [](World& w, GalObj* const*) {
             GalObj* e = w.Obj(2, 51);
             w.journal.PostAdd(e, e->id, 1, w.Both());
         },
         true},
        {"one entered later elsewhere, then removed", true,
         [](World& w, GalObj* const*) {
             GalObj* e = w.Obj(1, 52);
             const uint64_t at = w.journal.End();
             w.journal.PostAdd(e, e->id, 2, w.OnlyFilled());
             w.journal.PostRemove(e, e->id, at);
         },
         true},
        {"one entered later with no add entry of its own", true,
         [](World& w, GalObj* const*) {
             GalObj* e = w.Obj(1, 53);
             GalObj* g = w.Obj(1, 54);
             const uint64_t at = w.journal.End();
             w.journal.PostAdd(g, g->id, 2, w.Both());  // g's entry where e's would be
             w.journal.PostRemove(e, e->id, at);
         },
         true},
        {"an object that was never held removed", true,
         [](World& w, GalObj* const*) {
             GalObj* e = w.Obj(1, 55);
             w.journal.PostRemove(e, e->id, w.filledAt + 100);
         },
         false},
        {"the owner removed", true,
         [](World& w, GalObj* const*) { w.journal.PostRemove(w.owner, w.owner->id, w.filledAt); }, true},
        {"a removal of unknown entry fills", true,
         [](World& w, GalObj* const* f) { w.journal.PostRemove(f[0], f[0]->id); }, false},
        {"not every entered: the count fills", false, [](World&, GalObj* const*) {}, false},
        {"a direct change fills", true,
         [](World& w, GalObj* const* f) {
             w.deferred.Remove(f[3]);
             w.filled.Remove(f[3]);
         },
         false},
    };
    for (const Case& k : cases) {
        World w;
        w.deferred.JoinJournal(&w.journal, 1);
        w.filled.JoinJournal(&w.journal, 2);
        w.deferred.SetEnteredAt(0);
        w.filled.SetEnteredAt(0);
        GalObj* fill[] = {w.Obj(1, 10), w.Obj(22, 11), w.Obj(2, 12), w.Obj(4, 13)};
        w.owner = w.Obj(1, 20);
        w.filledAt = w.journal.End();
        auto entering = std::make_unique<ObjectRegistry::Entering[]>(4);
        for (int i = 0; i < 4; ++i) entering[i] = {fill[i], fill[i]->id, fill[i]->kind};
        w.deferred.DeferObjects(std::move(entering), 4, w.owner, k.everyEntered);
        w.filled.AddObjects(fill, 4);
        w.journal.PostAdd(w.owner, w.owner->id, 2, {});  // the owner's own entry, for neither
        ASSERT_TRUE(w.deferred.FillDeferred()) << k.name;
        k.change(w, fill);
        // The kind questions never fill.
        EXPECT_TRUE(w.deferred.MayHoldKind(22)) << k.name;
        EXPECT_FALSE(w.deferred.MayHoldKind(30)) << k.name;
        EXPECT_EQ(w.deferred.Count(), w.filled.Count()) << k.name;
        EXPECT_EQ(w.deferred.FillDeferred(), k.stillDeferred) << k.name;
        // A walk fills it; the walk and a removal under it go as in the filled twin.
        ObjectIterator a(&w.deferred, kGroupAll), b(&w.filled, kGroupAll);
        EXPECT_FALSE(w.deferred.FillDeferred()) << k.name;
        ASSERT_EQ(a.Next(), b.Next()) << k.name;
        GalObj* next = fill[3];
        w.journal.PostRemove(next, next->id, 0);
        for (GalObj* o = b.Next();; o = b.Next()) {
            ASSERT_EQ(a.Next(), o) << k.name;
            if (!o) break;
        }
        EXPECT_EQ(w.deferred.Count(), w.filled.Count()) << k.name;
        std::vector<GalObj*> x, y;
        w.deferred.AppendObjects(kGroupAll, x);
        w.filled.AppendObjects(kGroupAll, y);
        EXPECT_EQ(x, y) << k.name;
    }
}

// The counts of the field kinds agree with a count over the registry's own walk, whichever way
// objects came and went: added in turn or at once, in a deferred fill, through the journal
// (removed objects freed at once), cleared and copied. Walks restarted from one registry on
// another keep each registry's attached count right.
TEST(RegistryCounts, FieldKindsCountedAsTheWalkHoldsThem) {
    SetFatalExitHook(nullptr);
    plat::SetMessageBoxBackend(plat::BoxBackend::Recorder);
    constexpr int kMembers = 4;
    RegistryJournal journal;
    std::vector<std::unique_ptr<ObjectRegistry>> regs;
    auto join = [&](int m) {
        regs[static_cast<size_t>(m)]->JoinJournal(&journal, static_cast<uint32_t>(m + 1));
        regs[static_cast<size_t>(m)]->SetEnteredAt(journal.End());
    };
    for (int m = 0; m < kMembers; ++m) {
        regs.push_back(std::make_unique<ObjectRegistry>());
        join(m);
    }
    std::vector<GalObj*> alive;
    std::unique_ptr<ObjectIterator> walks[3];
    const uint8_t kinds[] = {1, 15, 62, 2, 22, 62};
    Random15 random(29);
    auto pick = [&](size_t n) { return static_cast<size_t>(random.Next()) % n; };
    auto counted = [](ObjectRegistry& r, uint8_t kind) {
        std::vector<GalObj*> all;
        r.AppendObjects(kGroupAll, all);
        return static_cast<int32_t>(std::count_if(all.begin(), all.end(), [&](const GalObj* o) { return o->kind == kind; }));
    };
    // An object enters a registry at most once (ids may repeat).
    auto holds = [](ObjectRegistry& r, const GalObj* o) {
        std::vector<GalObj*> all;
        r.AppendObjects(kGroupAll, all);
        return std::find(all.begin(), all.end(), o) != all.end();
    };
    for (int step = 0; step < 5000; ++step) {
        const int what = random.Next() % 12;
        const size_t m = pick(kMembers);
        ObjectRegistry& r = *regs[m];
        if (what < 3 || alive.empty()) {
            auto* o = new GalObj;
            std::memset(static_cast<void*>(o), 0, sizeof *o);
            o->id = static_cast<uint16_t>(1 + random.Next() % 30);
            o->kind = kinds[pick(sizeof kinds)];
            alive.push_back(o);
            if (random.Next() % 2) {
                journal.PostAdd(o, o->id, RegistryGroupOfKind(o->kind), {static_cast<uint64_t>(random.Next() & 0x1E)});
            } else {
                journal.PostAddToEveryEntered(o, o->id, RegistryGroupOfKind(o->kind), journal.End(),
                                              static_cast<uint32_t>(1 + pick(kMembers)));
            }
        } else if (what < 5) {
            const size_t i = pick(alive.size());
            GalObj* o = alive[i];
            journal.PostRemove(o, o->id);
            alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(i));
            std::memset(static_cast<void*>(o), 0xEE, sizeof *o);  // taking the removal in must not read it
            delete o;
        } else if (what == 5) {
            GalObj* o = alive[pick(alive.size())];
            if (random.Next() % 2) r.Remove(o);
            else if (!holds(r, o)) r.AddToGroup(o, static_cast<int>(pick(3)));  // any group: counted by kind
        } else if (what == 6) {
            std::vector<GalObj*> batch;
            for (size_t n = pick(6); n > 0; --n) {
                GalObj* o = alive[pick(alive.size())];
                if (!holds(r, o) && std::find(batch.begin(), batch.end(), o) == batch.end()) batch.push_back(o);
            }
            r.AddObjects(batch.data(), batch.size());
        } else if (what == 7) {
            // A new member whose first objects are put off until it is used.
            for (auto& w : walks)
                if (w && w->Registry() == &r) w.reset();
            regs[m] = std::make_unique<ObjectRegistry>();
            join(static_cast<int>(m));
            std::vector<GalObj*> batch;
            for (size_t n = 1 + pick(5); n > 0; --n)
                if (GalObj* o = alive[pick(alive.size())]; std::find(batch.begin(), batch.end(), o) == batch.end())
                    batch.push_back(o);
            const size_t n = batch.size();
            auto entering = std::make_unique<ObjectRegistry::Entering[]>(n);
            for (size_t i = 0; i < n; ++i) entering[i] = {batch[i], batch[i]->id, batch[i]->kind};
            regs[m]->DeferObjects(std::move(entering), n, nullptr, false);
            ASSERT_TRUE(regs[m]->FillDeferred());
        } else if (what == 8) {
            for (auto& w : walks)  // a walk does not outlive its registry's contents
                if (w && w->Registry() == &r) w.reset();
            if (random.Next() % 3 == 0) r = ObjectRegistry();  // cleared
            else r = *regs[pick(kMembers)];
        } else if (what == 9) {
            ObjectRegistry copy(r);
            for (uint8_t k : {uint8_t{15}, uint8_t{62}}) ASSERT_EQ(copy.CountOfKind(k), counted(r, k)) << "step " << step;
        } else if (what == 10) {
            auto& w = walks[pick(3)];
            if (!w) w = std::make_unique<ObjectIterator>();
            w->Start(&r, kGroupAll);
            for (auto& reg : regs) {
                int expected = 0;
                for (auto& x : walks) expected += x && x->Registry() == reg.get();
                ASSERT_EQ(reg->AttachedIterators(), expected) << "step " << step;
            }
        } else {
            for (uint8_t k : {uint8_t{15}, uint8_t{62}}) ASSERT_EQ(r.CountOfKind(k), counted(r, k)) << "step " << step;
            ASSERT_EQ(r.CountOfKind(1), 0);  // not a counted kind
            // Their own walk is the full walk with every other kind left out.
            const int32_t groups = 1 + random.Next() % 7;
            std::vector<GalObj*> all, fields, own;
            r.AppendObjects(groups, all);
            std::copy_if(all.begin(), all.end(), std::back_inserter(fields),
                         [](const GalObj* o) { return o->kind == 15 || o->kind == 62; });
            r.ForEachOfCountedKinds(groups, [&](GalObj* o) { own.push_back(o); });
            ASSERT_EQ(own, fields) << "step " << step;
        }
        if (random.Next() % 8 == 0) {
            uint64_t oldest = journal.End();
            for (auto& x : regs) {
                x->CatchUp();
                oldest = std::min(oldest, x->JournalPosition());
            }
            journal.DropBefore(oldest);
        }
    }
    for (auto& w : walks) w.reset();
    for (auto& r : regs)
        for (uint8_t k : {uint8_t{15}, uint8_t{62}}) EXPECT_EQ(r->CountOfKind(k), counted(*r, k));
    for (GalObj* o : alive) delete o;
}
