// The destruction notice through the index of who names whom: the records it finds are exactly
// those the full walk finds, whichever way a reference was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "ai/reference_index.h"
#include "ai/tests/support_pilot.h"
#include "foundation/drexl.h"
#include "foundation/random.h"

namespace {

template <class T>
T V(T v) {
    return v;
}

class ReferenceIndexTest : public PilotHarness {
public:
    using PilotHarness::MakePlain;
    using PilotHarness::OrderStack;
    using PilotHarness::SetOrders;
    using PilotHarness::Tick;
    using PilotHarness::WithRecord;

protected:
    void TearDown() override {
        SetAIReferenceIndexUse(true);
        PilotHarness::TearDown();
    }

    // Every holder's record folded into the hash, in registry order (read without a lock, which
    // would refresh the index).
    uint64_t RecordsHash(uint64_t h) {
        ObjectIterator it(universe, kGroupAll);
        while (GalObj* o = it.Next()) {
            if (o->auxHandle == 0 || DREXL_HandleSize(o->auxHandle) != kAIRecordSize) continue;
            const auto* p = static_cast<const uint8_t*>(DREXL_RequestHandle(o->auxHandle, kDrexlMustExist));
            for (int i = 0; i < kAIRecordSize; ++i) h = (h ^ p[i]) * 1099511628211ull;
            DREXL_UnRequest(p);
            h = (h ^ o->uniqueId) * 1099511628211ull;
        }
        return h;
    }

    struct Outcome {
        uint64_t records = 1469598103934665603ull;  // after each destruction
        uint64_t universe = 0;
        std::vector<std::string> calls;
        int destroyed = 0;
    };

    // A seeded world of NPCs, two stations and tagged objects whose records name one another; each
    // round writes references by the pilot's own tick and by locks, then destroys one object.
    Outcome Run(uint32_t seed, bool useIndex) {
        SetAIReferenceIndexUse(useIndex);
        SimRandom().Seed(seed);
        Random15 pick(seed);
        // Unique ids: destroyed objects leave the universe at once.
        std::vector<uint32_t> holders, all;
        std::vector<uint16_t> characters;
        const auto coordinate = [&](int span) { return int64_t(pick.Next() % span) - span / 2; };
        for (int i = 0; i < 10; ++i) {
            GalObj* s = MakeNpc({}, coordinate(400000), coordinate(400000), coordinate(400000));
            holders.push_back(+s->uniqueId);
            characters.push_back(+s->characterIndex);
        }
        for (int i = 0; i < 2; ++i) {
            GalObj* b = MakeStation(600000 * (i ? 1 : -1), 0, 0, 5000);
            GiveRecord(b);
            holders.push_back(+b->uniqueId);
        }
        all = holders;
        for (int i = 0; i < 10; ++i) {
            GalObj* o = MakePlain(5, coordinate(300000), coordinate(300000), 0);
            o->plotEvent = 1 + pick.Next() % 2;
            all.push_back(+o->uniqueId);
        }
        const auto anyLive = [&]() -> GalObj* {
            for (int tries = 0; tries < 20; ++tries)
                if (GalObj* o = GetObjectByUniqueId(all[pick.Next() % all.size()])) return o;
            return nullptr;
        };
        const auto randomOrder = [&]() {
            static constexpr int32_t kKinds[] = {1, 3, 5, 6, 30};
            GalObj* t = anyLive();
            StandingOrder o = MakeStandingOrder(kKinds[pick.Next() % 5], t ? t->uniqueId : 0);
            const int tag = pick.Next() % 4;
            o.targetTag = tag == 3 ? -1 : tag;
            o.timer = 20 + pick.Next() % 200;
            o.successEvent = pick.Next() % 50;
            o.failureEvent = pick.Next() % 50;
            if (o.kind == 30) o.param = static_cast<int16_t>(characters[pick.Next() % characters.size()]);
            return o;
        };
        for (uint32_t id : holders) {
            GalObj* h = GetObjectByUniqueId(id);
            std::vector<StandingOrder> orders;
            for (int k = pick.Next() % 4; k > 0; --k) orders.push_back(randomOrder());
            SetOrders(h, orders);
            WithRecord(h, [&](AIRecord& r) { r.plot = pick.Next() % 2 ? kActivePlot : 0; });
        }
        Outcome out;
        for (int round = 0; round < 40; ++round) {
            // The pilots write their records in their ticks; a lock's write comes just before
            // the destruction, with no tick between them.
            Tick(1 + pick.Next() % 3);
            GalObj* h = GetObjectByUniqueId(holders[pick.Next() % holders.size()]);
            GalObj* t = anyLive();
            if (h && t) {
                const int field = pick.Next() % 8;
                WithRecord(h, [&](AIRecord& r) {
                    switch (field) {
                    case 0: r.target = t->uniqueId; break;
                    case 1: r.navObject = t->uniqueId; break;
                    case 2: r.defendTarget = t->uniqueId; break;
                    case 3: r.patrolTarget = t->uniqueId, r.patrolState = 1; break;
                    case 4: r.avoidObject = t->uniqueId, r.avoidState = 1; break;
                    case 5:
                        r.pendingFrom = t->uniqueId;
                        r.pendingFlag = 1;
                        break;
                    case 6: SetCommandObject(r.currentCommand, 1, t->uniqueId); break;
                    default: PushStandingOrder(r, randomOrder()); break;
                    }
                });
            }
            if (GalObj* victim = anyLive()) {
                DestroyObject(victim);
                ++out.destroyed;
                out.records = RecordsHash(out.records);
            }
            Tick(1);
        }
        out.universe = HashUniverse(universe);
        out.calls = calls;
        return out;
    }
};

TEST_F(ReferenceIndexTest, DestructionsMatchTheFullWalk) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const Outcome walked = Run(seed, false);
        TearDown();
        SetUp();
        const Outcome indexed = Run(seed, true);
        TearDown();
        SetUp();
        EXPECT_GT(walked.destroyed, 20);
        EXPECT_EQ(indexed.destroyed, walked.destroyed);
        EXPECT_EQ(indexed.records, walked.records);
        EXPECT_EQ(indexed.universe, walked.universe);
        EXPECT_EQ(indexed.calls, walked.calls);
        EXPECT_FALSE(walked.calls.empty());
    }
}

// Each way a record comes to name an object; the destroyed object is forgotten every time.
TEST_F(ReferenceIndexTest, EveryWriterIsSeen) {
    struct Case {
        const char* name;
        // Makes the holder name x; true when it also gave the notice of x's destruction.
        bool (*write)(ReferenceIndexTest& t, GalObj* holder, GalObj* x);
    };
    static const Case kCases[] = {
        {"a lock given back",
         [](ReferenceIndexTest& t, GalObj* h, GalObj* x) {
             t.WithRecord(h, [&](AIRecord& r) { r.navObject = x->uniqueId; });
             return false;
         }},
        {"a lock held while the object dies",
         [](ReferenceIndexTest&, GalObj* h, GalObj* x) {
             AIRecord* r = LockAIRecord(h);
             r->navObject = x->uniqueId;
             NPCObjectDestroyed(*x);
             ReleaseAIRecord(r);
             return true;
         }},
        {"written after the index was built while locked",
         [](ReferenceIndexTest& t, GalObj* h, GalObj* x) {
             AIRecord* r = LockAIRecord(h);
             GalObj* other = t.MakePlain(5, 9000, 0, 0);
             NPCObjectDestroyed(*other);  // builds the index while the lock is held
             r->navObject = x->uniqueId;
             ReleaseAIRecord(r);
             return false;
         }},
        {"a direct write with its note",
         [](ReferenceIndexTest&, GalObj* h, GalObj* x) {
             auto* r = static_cast<AIRecord*>(DREXL_RequestHandle(h->auxHandle, kDrexlMustExist));
             r->navObject = x->uniqueId;
             DREXL_UnRequest(r);
             NoteAIReferences(*h);
             return false;
         }},
        {"the pilot's own re-targeting",
         [](ReferenceIndexTest& t, GalObj* h, GalObj* x) {
             x->plotEvent = 9;
             StandingOrder o = MakeStandingOrder(1, 0);
             o.targetTag = 9;
             t.SetOrders(h, {o});
             t.WithRecord(h, [](AIRecord& r) { r.retargetCountdown = 1; });
             t.Tick(1);
             // Read without a lock: giving a lock back would refresh the record itself.
             auto* r = static_cast<const AIRecord*>(DREXL_RequestHandle(h->auxHandle, kDrexlMustExist));
             EXPECT_EQ(V(r->orders[0].target), V(x->uniqueId));
             DREXL_UnRequest(r);
             return false;
         }},
        {"a load marks the index stale",
         [](ReferenceIndexTest&, GalObj* h, GalObj* x) {
             auto* r = static_cast<AIRecord*>(DREXL_RequestHandle(h->auxHandle, kDrexlMustExist));
             r->navObject = x->uniqueId;
             ResolveAIRecordReferences(*r);
             DREXL_UnRequest(r);
             return false;
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        GalObj* h = MakeNpc({}, 0, 0, 0);
        GalObj* x = MakePlain(5, 50000, 0, 0);
        GalObj* first = MakePlain(5, 70000, 0, 0);
        NPCObjectDestroyed(*first);  // the index is built before the write
        if (!c.write(*this, h, x)) NPCObjectDestroyed(*x);
        EXPECT_EQ(V(Record(h).navObject), 0u);
        for (const StandingOrder& o : OrderStack(h)) EXPECT_NE(V(o.target), V(x->uniqueId));
        TearDown();
        SetUp();
    }
}

// Enough holders that the index grows several times over, lists of every length from none to
// ten orders' targets (longer than a few keys and shorter again), holders and targets destroyed
// between the checks: for every target the index answers exactly the holders whose records name it.
TEST_F(ReferenceIndexTest, ManyHoldersAndLongListsMatchTheRecords) {
    Random15 pick(11);
    std::vector<GalObj*> targets;
    for (int i = 0; i < 14; ++i) targets.push_back(MakePlain(5, 100000 + 1000 * i, 0, 0));
    std::vector<uint32_t> holders;
    for (int i = 0; i < 160; ++i) holders.push_back(+MakeNpc({}, 2000 * i, 60000, 0)->uniqueId);
    NPCObjectDestroyed(*MakePlain(5, -70000, 0, 0));  // builds the index
    const auto naming = [&](const GalObj& t) {
        std::vector<uint32_t> want;
        for (uint32_t id : holders) {
            GalObj* h = GetObjectByUniqueId(id);
            if (!h) continue;
            // Read without a lock: giving one back would refresh the entry under test.
            const auto* r = static_cast<const AIRecord*>(DREXL_RequestHandle(h->auxHandle, kDrexlMustExist));
            bool names = false;
            ForEachAIRecordReferenceWord(*r, [&](int offset) { names |= GetAIRecordWord(*r, offset) == t.uniqueId; });
            DREXL_UnRequest(r);
            if (names) want.push_back(id);
        }
        std::sort(want.begin(), want.end());
        return want;
    };
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        for (uint32_t id : holders) {
            GalObj* h = GetObjectByUniqueId(id);
            if (!h || pick.Next() % 3 == 0) continue;
            std::vector<StandingOrder> orders;
            for (int k = pick.Next() % 11; k > 0; --k)
                orders.push_back(MakeStandingOrder(1, targets[pick.Next() % targets.size()]->uniqueId));
            SetOrders(h, orders);
        }
        for (int k = 0; k < 12; ++k)
            if (GalObj* h = GetObjectByUniqueId(holders[pick.Next() % holders.size()])) DestroyObject(h);
        if (round % 2 == 1) {
            const size_t at = pick.Next() % targets.size();
            DestroyObject(targets[at]);
            targets[at] = MakePlain(5, 200000 + 1000 * round, 0, 0);
        }
        size_t named = 0;
        for (GalObj* t : targets) {
            const std::vector<uint32_t> want = naming(*t);
            std::vector<uint32_t> got;
            HoldersNaming(*t, got);
            EXPECT_EQ(got, want);
            named += want.size();
        }
        EXPECT_GT(named, 100u);
    }
}

// A patrol order names a character: the death of any ship of that character clears its param,
// and a record that stops naming an object is no longer visited.
TEST_F(ReferenceIndexTest, CharactersAndDroppedReferences) {
    GalObj* h = MakeNpc({}, 0, 0, 0);
    GalObj* pilot = MakeNpc({}, 40000, 0, 0);
    GalObj* x = MakePlain(5, 50000, 0, 0);
    NPCObjectDestroyed(*MakePlain(5, 70000, 0, 0));
    StandingOrder patrol = MakeStandingOrder(30, 0);
    patrol.param = static_cast<int16_t>(pilot->characterIndex);
    StandingOrder go = MakeStandingOrder(1, x->uniqueId);
    go.failureEvent = 31;
    SetOrders(h, {patrol, go});
    WithRecord(h, [&](AIRecord& r) { r.plot = kActivePlot; });
    // The go-to is dropped by a lock before x dies: no event.
    WithRecord(h, [](AIRecord& r) { PopStandingOrder(r); });
    calls.clear();
    NPCObjectDestroyed(*x);
    EXPECT_TRUE(Calls("event").empty());
    NPCObjectDestroyed(*pilot);
    ASSERT_EQ(OrderStack(h).size(), 1u);
    EXPECT_EQ(V(OrderStack(h)[0].param), -1);
}

}  // namespace
