// The entry list: insertion at the front, removal by identity and by key, and walks that remove
// the entry they stand on.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/entrylist.h"

namespace {

// The payload: walks return a pointer to this, never to the entry that holds it, so tests cast the
// void pointer to Record.
struct Record {
    int id;
};

// Counts deletions so that the tests can see the list freeing what it removes.
int g_deleted = 0;

// Entries are created with new and belong to the list once pushed. The list frees them through the
// base class, so the overridden destructor is what lets g_deleted count each one.
class RecordEntry : public ListEntry {
public:
    explicit RecordEntry(int id) : record_{id} {}
    ~RecordEntry() override { ++g_deleted; }
    void* Data() override { return &record_; }
    // The key is untyped: callers must pass the address of an int holding the id.
    bool Matches(const void* key) override { return record_.id == *static_cast<const int*>(key); }
    void Dump() override {}

private:
    Record record_;
};

std::vector<int> Walk(EntryList& list) {
    std::vector<int> ids;
    EntryIterator it(list);
    while (void* r = it.Next()) ids.push_back(static_cast<Record*>(r)->id);
    return ids;
}

class EntryListTest : public ::testing::Test {
protected:
    // The counter is global while each test gets a fresh list, so deletions counted in an earlier
    // test have to be cleared here.
    void SetUp() override { g_deleted = 0; }
    void Fill(std::initializer_list<int> ids) {
        // Each id goes in front of the previous one, so Fill({1, 2, 3}) is walked as 3, 2, 1.
        for (int id : ids) list.PushFront(new RecordEntry(id));
    }
    EntryList list;
};

TEST_F(EntryListTest, EmptyListWalksToNullAtOnce) {
    EntryIterator it(list);
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.StepBack(nullptr), nullptr);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(EntryListTest, NewestEntriesComeFirst) {
    Fill({1, 2, 3});
    EXPECT_EQ(Walk(list), (std::vector<int>{3, 2, 1}));
}

TEST_F(EntryListTest, NextAtTheEndStaysAtTheEnd) {
    Fill({1});
    EntryIterator it(list);
    ASSERT_NE(it.Next(), nullptr);
    EXPECT_EQ(it.Next(), nullptr);
    EXPECT_EQ(it.Next(), nullptr);
    list.PushFront(new RecordEntry(2));
    EXPECT_EQ(it.Next(), nullptr);  // still on entry 1, the last
}

TEST_F(EntryListTest, CountAfterThreeInsertionsAndOneRemovalIsTwo) {
    Fill({1, 2, 3});
    int key = 2;
    EXPECT_NE(list.RemoveMatching(&key), 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(g_deleted, 1);
    EXPECT_EQ(Walk(list), (std::vector<int>{3, 1}));
}

TEST_F(EntryListTest, RemoveMatchingWithoutAMatchChangesNothing) {
    Fill({1, 2, 3});
    int key = 9;
    EXPECT_EQ(list.RemoveMatching(&key), 0);
    EXPECT_EQ(g_deleted, 0);
    EXPECT_EQ(Walk(list), (std::vector<int>{3, 2, 1}));
}

TEST_F(EntryListTest, RemoveEntryByIdentityIgnoresStrangers) {
    Fill({1, 2});
    // This entry lives on the stack and was never pushed, so the list must not delete it. Its own
    // destructor runs only after the g_deleted check below.
    RecordEntry stranger(7);
    list.RemoveEntry(&stranger);
    EXPECT_EQ(list.Count(), 2);
    // The list is 2, 1 here, so the entry after the first is 1.
    ListEntry* last = list.First()->next;
    list.RemoveEntry(last);
    EXPECT_EQ(Walk(list), (std::vector<int>{2}));
    EXPECT_EQ(g_deleted, 1);
}

// Removing during a walk, for each position: first, middle and last.
class RemoveDuringWalk : public EntryListTest, public ::testing::WithParamInterface<int> {};

TEST_P(RemoveDuringWalk, VisitsEveryOtherEntryExactlyOnce) {
    Fill({1, 2, 3, 4, 5});  // walked as 5 4 3 2 1
    const int doomed = GetParam();
    std::vector<int> seen;
    EntryIterator it(list);
    while (void* r = it.Next()) {
        Record* rec = static_cast<Record*>(r);
        seen.push_back(rec->id);
        if (rec->id == doomed) {
            // The iterator has to leave the entry before it is freed. With doomed 3 the walk has
            // returned 5, 4, 3; after stepping back and removing 3, the next call must give 2,
            // neither repeating 4 nor skipping ahead. For 5 there is no earlier entry to step back
            // to.
            EXPECT_EQ(it.StepBack(rec), rec);
            // The id is copied because rec points into the entry that the removal deletes.
            int key = rec->id;
            ASSERT_NE(list.RemoveMatching(&key), 0);
        }
    }
    std::vector<int> expected{5, 4, 3, 2, 1};
    EXPECT_EQ(seen, expected);
    expected.erase(std::find(expected.begin(), expected.end(), doomed));
    EXPECT_EQ(Walk(list), expected);
    EXPECT_EQ(g_deleted, 1);
}

// Newest comes first, so 5 is the head, 3 the middle and 1 the tail.
INSTANTIATE_TEST_SUITE_P(Positions, RemoveDuringWalk, ::testing::Values(5, 3, 1));

TEST_F(EntryListTest, RemovingEveryEntryDuringAWalk) {
    Fill({1, 2, 3, 4});
    EntryIterator it(list);
    int visited = 0;
    while (void* r = it.Next()) {
        ++visited;
        // Stepping back from the head puts the iterator before the whole list, so the next call
        // returns whichever entry has become the head.
        it.StepBack(r);
        list.RemoveEntry(list.First());  // the current entry is always the first one here
    }
    EXPECT_EQ(visited, 4);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(g_deleted, 4);
}

TEST_F(EntryListTest, StepBackWithAnotherRecordDoesNotMove) {
    Fill({1, 2, 3});
    EntryIterator it(list);
    it.Next();                               // 3
    void* second = it.Next();                // 2
    Record other{99};
    EXPECT_EQ(it.StepBack(&other), second);  // not the current record: stays
    // Had the iterator moved back, this call would return 2 a second time.
    EXPECT_EQ(static_cast<Record*>(it.Next())->id, 1);
}

TEST_F(EntryListTest, DeleteAllFreesEveryEntry) {
    Fill({1, 2, 3});
    list.DeleteAll();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(g_deleted, 3);
    EXPECT_EQ(list.First(), nullptr);
}

}  // namespace
