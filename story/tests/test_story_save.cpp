// The story's sections of a saved game: a whole story state saved, loaded and saved again, the
// lists that a load reverses, empty sections, plot serials that are gone, the economy's seam and
// the damaged sections that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "foundation/random.h"
#include "story/services.h"
#include "story/testing/plot_fixture.h"
#include "universe/services.h"
#include "universe/tests/support_harness.h"

// Checks that the story's save sections survive a save and a load, and that malformed ones are
// turned down. SaveAll writes each section of kSections into pieces held in memory; LoadAll
// restarts the servers and reads those pieces back through PieceReader in the same order. The
// fixture's helpers build contracts and plots and flatten the story's lists into vectors, so that
// their order can be compared. Pointers do not outlive a restart, so the tests carry serials
// across a load and look the plots up again.
bool operator==(const SavePiece& a, const SavePiece& b) { return a.block == b.block && a.bytes == b.bytes; }

namespace {

// Saving and loading both walk this order. Contracts and PlotTree come before WatchLists and
// StoryState, because a watch or a waiting room names its plot by serial, and a serial not found
// at that moment loads as 0.
constexpr StorySection kSections[] = {StorySection::Contracts, StorySection::News,      StorySection::Economy,
                                      StorySection::PlotTree,  StorySection::Knowledge, StorySection::WatchLists,
                                      StorySection::StoryState, StorySection::NamePools};

// The container's side over pieces kept in memory: raw pieces read as one run of bytes, each
// block whole.
class PieceReader : public SavePieceSource {
public:
    // Only a reference is kept, so the pieces must outlive the reader.
    explicit PieceReader(const SavePieces& pieces) : pieces_(pieces) {}
    bool ReadRaw(void* out, size_t size) override {
        auto* o = static_cast<uint8_t*>(out);
        // One read may span several raw pieces: with pieces of 3 and 5 bytes, a read of 6 takes 3
        // from each and leaves at_ at 3.
        while (size > 0) {
            // A block stops a raw read even when bytes are still wanted. What was copied by then
            // stays consumed, so a failed read cannot be repeated from its start.
            if (piece_ >= pieces_.size() || pieces_[piece_].block) return false;
            const std::vector<uint8_t>& b = pieces_[piece_].bytes;
            const size_t n = std::min(size, b.size() - at_);
            // An empty piece gives n = 0 and may have a null data(), which memcpy does not allow
            // even for zero bytes.
            if (n) std::memcpy(o, b.data() + at_, n);
            o += n;
            size -= n;
            at_ += n;
            // Moving on as soon as a piece is used up puts at_ back to 0, which ReadBlock
            // requires, and steps over empty pieces.
            if (at_ == b.size()) Next();
        }
        return true;
    }
    bool ReadBlock(std::vector<uint8_t>& out, size_t maxSize) override {
        while (piece_ < pieces_.size() && !pieces_[piece_].block && pieces_[piece_].bytes.empty()) Next();
        // A block is refused, without being consumed, when raw bytes come first, the pieces have
        // run out or it is larger than maxSize.
        if (piece_ >= pieces_.size() || !pieces_[piece_].block || at_ != 0 || pieces_[piece_].bytes.size() > maxSize) return false;
        out = pieces_[piece_].bytes;
        Next();
        return true;
    }
    uint64_t BytesLeft() const override {
        uint64_t n = 0;
        for (size_t i = piece_; i < pieces_.size(); ++i) n += pieces_[i].bytes.size();
        // The sum counts the current piece in full, so the part already read is taken off. Past
        // the last piece both numbers are 0.
        return n - at_;
    }

private:
    void Next() {
        ++piece_;
        at_ = 0;
    }
    const SavePieces& pieces_;
    size_t piece_ = 0;
    size_t at_ = 0;
};

using Save = std::map<StorySection, SavePieces>;

SavePiece Raw(std::vector<uint8_t> bytes) { return SavePiece{false, std::move(bytes)}; }
SavePiece Block(std::vector<uint8_t> bytes) { return SavePiece{true, std::move(bytes)}; }
std::vector<uint8_t> I32(int32_t v) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
}
// The list holds copies of its parts, so a caller may write x = Cat({x, more}) to append to x.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
std::vector<uint8_t> Zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

const char* const kChildPlot = R"(
events 1
event 1 start
  SetVariable 0, 1
)";

class StorySave : public UniverseHarness {
protected:
    StorySave() {
        // The root (20000) and the plots below it (20001) run the same script under two resource
        // ids.
        fixtureResources[20000] = AssembleFixture(kChildPlot);
        fixtureResources[20001] = AssembleFixture(kChildPlot);
    }
    void SetUp() override {
        UniverseHarness::SetUp();
        // Seeding comes before Start, so that random draws made while the servers start are
        // repeatable too.
        Seed(5);
        Start();
    }
    void TearDown() override {
        End();
        UniverseHarness::TearDown();
    }
    void Start() {
        PlotServerStart();
        StoryServerStart();
    }
    void End() {
        // The servers end in the reverse of their starting order. The root plot is reset
        // separately, so that LoadAll does not read into the old tree and no plot carries over to
        // the next test.
        StoryServerEnd();
        PlotServerEnd();
        RootPlot().Reset();
    }

    Save SaveAll() {
        Save save;
        // save[s] makes an entry even for a section that writes no pieces, such as the economy
        // without its functions, so at(s) in LoadAll finds one.
        for (const StorySection s : kSections) EXPECT_TRUE(WriteStorySection(s, save[s])) << static_cast<int>(s);
        return save;
    }
    // Loads into a server started afresh; every section is read to its last byte.
    void LoadAll(const Save& save) {
        End();
        Start();
        for (const StorySection s : kSections) {
            PieceReader in(save.at(s));
            EXPECT_TRUE(ReadStorySection(s, in)) << static_cast<int>(s);
            EXPECT_EQ(in.BytesLeft(), 0u) << static_cast<int>(s);
        }
    }

    static ContractEntry* AddContract(int32_t serial, uint8_t state) {
        auto* c = new ContractEntry;
        // Byte 54 is not a multiple of 4, so the serial is copied in rather than stored through an
        // int32_t pointer.
        std::memcpy(c->fields.record + 54, &serial, 4);
        c->fields.record[0] = 2;
        c->fields.state = state;
        // The value needs more than 16 bits: 0x10000 + 102 would come back as 102 if the field
        // were cut to two bytes on the way.
        c->fields.employee = 0x10000 + serial;
        c->fields.delivered = int16_t(300 + serial);
        c->fields.deliveryReached = 1;
        c->fields.unused = 9;
        c->fields.deadline = 0xFFFFFFFFu;
        // Entries go in front, so adding 101 and then 102 leaves the list as 102, 101. The
        // database holds the entry from here on; callers do not delete it.
        ContractDatabase()->PushFront(c);
        return c;
    }
    static PLOT* OpenPlot(PLOT* parent = nullptr, int slot = 0) {
        auto* p = new PLOT;
        // A fatal ASSERT cannot be used here, because it returns without a value and this function
        // has a result.
        EXPECT_TRUE(p->Open(20001));
        if (parent) {
            // Both links are set by hand. Whatever the slot held before would be overwritten, so
            // callers pass an empty one.
            parent->children[slot] = p;
            p->parent = parent;
        }
        return p;
    }
    static std::vector<int32_t> ContractSerials() {
        std::vector<int32_t> out;
        for (ListEntry* e = ContractDatabase()->First(); e; e = e->next) out.push_back(static_cast<ContractEntry*>(e)->Serial());
        return out;
    }
    static std::vector<int32_t> KnowledgeStamps() {
        std::vector<int32_t> out;
        for (ListEntry* e = MainKnowledgeBase()->First(); e; e = e->next) out.push_back(+static_cast<KnowledgeEntry*>(e)->record().stamp);
        return out;
    }
    static std::vector<uint32_t> WatchObjects(int list) {
        std::vector<uint32_t> out;
        for (ListEntry* e = EventManager()->List(list).First(); e; e = e->next) out.push_back(static_cast<EventWatch*>(e)->record.object);
        return out;
    }
    static std::vector<std::string> TrackedShips() {
        std::vector<std::string> out;
        for (const trackingRecord* r : ServerTrackingInfo()->Records()) out.emplace_back(r->fields.shipName);
        return out;
    }
};

TEST_F(StorySave, AStoryStateSavesLoadsAndSavesAgainWithListsReversedByEachLoad) {
    // The plot tree: a root with two children, one of them running a grandchild.
    PLOT& root = RootPlot();
    ASSERT_TRUE(root.Open(20000));
    root.QueuePlot(20001, -1, 0);
    root.QueuePlot(20001, 7, 0);
    ASSERT_NE(root.children[0], nullptr);
    PLOT* grandchild = OpenPlot(root.children[0], 4);
    grandchild->variables[3] = 33;
    const int32_t grandchildSerial = grandchild->serial;

    // Two contracts, the second with a plot that has a child.
    AddContract(101, 0);
    ContractEntry* running = AddContract(102, 3);
    // This plot hangs from the contract and not from the root, so it travels in the Contracts
    // section together with its child.
    running->SetPlot(OpenPlot());
    running->Plot()->variables[1] = 77;
    PLOT* contractChild = OpenPlot(running->Plot(), 2);
    const int32_t contractChildSerial = contractChild->serial;
    ContractSerialCounter() = 103;

    // Three sightings, three watches over two lists, two tracked ships, a waiting room.
    for (const int32_t stamp : {1, 2, 3}) AddKnowledge(*MainKnowledgeBase(), KnowledgeRecord{1, stamp, {}}, 0);
    // The record starts with the plot's serial and the object. Two watches in one list make a
    // reversal visible; the single kWatchHit watch looks the same either way.
    EventManager()->AddWatch(kWatchDocked, EventWatchRecord{grandchildSerial, 7, 0, 2});
    EventManager()->AddWatch(kWatchDocked, EventWatchRecord{root.serial, 8, 0, 2});
    EventManager()->AddWatch(kWatchHit, EventWatchRecord{contractChildSerial, 9, 4, 1});
    const TrackingLogEntry move{5, "", "Dock", kTrackDock};
    ServerTrackingInfo()->addLog("First", "A", &move);
    ServerTrackingInfo()->addLog("Second", "B", &move);
    auto* room = new RSVPManager;
    room->roomDeadline = 5000;
    room->key = 12;
    room->ownerPlot = contractChildSerial;
    // Marked as used to show that a load brings back the room but not this mark: the check after
    // the load expects 0.
    room->slots[0].used = 1;
    SetRSVPPlace(2, room);
    // News, the story state and the name pools.
    MarkHeadlinePosted(ServerNewsRecord(), 7, 8, 4321);
    StoryState()->factions[1][6] = -9;
    StoryState()->trainingRestart = 3;
    ServerRadiationSource() = RadiationSource{300, 40, 5.0f};
    // PickShipName(3) draws from the pool at index 2, so two picks leave that pool's cursor at 2.
    PickShipName(3);
    PickShipName(3);

    const int32_t serialCounter = PlotSerialCounter();
    const Save first = SaveAll();
    LoadAll(first);
    // The working plots of the load leave no mark on the serial counter.
    EXPECT_EQ(PlotSerialCounter(), serialCounter);

    // The game goes on from where it was.
    EXPECT_EQ(ContractSerials(), (std::vector<int32_t>{101, 102}));
    ContractEntry* loaded = FindContractBySerial(102);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->Plot(), nullptr);
    EXPECT_EQ(loaded->Plot()->variables[1], 77);
    // The unary + passes a copy, since gtest binds its arguments by reference, and lets a byte
    // print as a number.
    EXPECT_EQ(+loaded->fields.state, 3);
    EXPECT_EQ(+loaded->fields.employee, 0x10000 + 102);
    EXPECT_EQ(+loaded->fields.delivered, 402);  // the goods counted toward it so far
    EXPECT_EQ(+loaded->fields.deliveryReached, 1);
    EXPECT_EQ(+loaded->fields.unused, 9);
    EXPECT_EQ(+loaded->fields.applicant, -1);
    EXPECT_EQ(FindContractBySerial(101)->Plot(), nullptr);
    EXPECT_EQ(ContractSerialCounter(), 103);
    // Addresses are compared: the lookup must reach the very plot in slot 2 of the contract's
    // plot.
    EXPECT_EQ(FindSavedPlot(contractChildSerial), loaded->Plot()->children[2]);
    ASSERT_NE(FindSavedPlot(grandchildSerial), nullptr);
    EXPECT_EQ(FindSavedPlot(grandchildSerial), RootPlot().children[0]->children[4]);
    EXPECT_EQ(FindSavedPlot(grandchildSerial)->variables[3], 33);
    EXPECT_EQ(KnowledgeStamps(), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(WatchObjects(kWatchDocked), (std::vector<uint32_t>{7, 8}));
    EXPECT_EQ(TrackedShips(), (std::vector<std::string>{"First", "Second"}));
    ASSERT_NE(RSVPPlace(2), nullptr);
    EXPECT_EQ(RSVPPlace(2)->roomDeadline, 5000);
    EXPECT_EQ(RSVPPlace(2)->key, 12);
    EXPECT_EQ(RSVPPlace(2)->ownerPlot, contractChildSerial);
    EXPECT_EQ(+RSVPPlace(2)->slots[0].used, 0);
    EXPECT_EQ(RSVPPlace(0), nullptr);
    EXPECT_EQ(+ServerNewsRecord().postedAt[7], 4321);
    EXPECT_EQ(StoryState()->factions[1][6], -9);
    EXPECT_EQ(StoryState()->trainingRestart, 3);
    EXPECT_EQ(ServerRadiationSource().objectId, 300);
    EXPECT_EQ(ShipNamePools()[2].cursor, 2);

    // Taken from the state that has been loaded once, so its lists run opposite to those in the
    // first save.
    const Save second = SaveAll();
    LoadAll(second);
    EXPECT_EQ(ContractSerials(), (std::vector<int32_t>{102, 101}));
    EXPECT_EQ(KnowledgeStamps(), (std::vector<int32_t>{3, 2, 1}));
    const Save third = SaveAll();

    // Two loads reverse each list twice, so the third save must equal the first byte for byte. The
    // economy has no pieces in either.
    for (const StorySection s : kSections) EXPECT_EQ(third.at(s), first.at(s)) << static_cast<int>(s);
    // The second save holds each list in the other order and everything else as the first.
    for (const StorySection s : {StorySection::News, StorySection::PlotTree, StorySection::NamePools})
        EXPECT_EQ(second.at(s), first.at(s)) << static_cast<int>(s);
    // Each of these sections has a list of two or more entries, so a reversal must change its
    // bytes.
    for (const StorySection s : {StorySection::Contracts, StorySection::Knowledge, StorySection::WatchLists, StorySection::StoryState})
        EXPECT_NE(second.at(s), first.at(s)) << static_cast<int>(s);
    // Piece 0 is the count and piece 1 the block of 41-byte records. For i = 0, bytes 0 to 40 of
    // the first save must equal bytes 82 to 122 of the second.
    const std::vector<uint8_t>& knowledge1 = first.at(StorySection::Knowledge)[1].bytes;
    const std::vector<uint8_t>& knowledge2 = second.at(StorySection::Knowledge)[1].bytes;
    ASSERT_EQ(knowledge1.size(), 3 * 41u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::equal(knowledge1.begin() + 41 * i, knowledge1.begin() + 41 * (i + 1), knowledge2.begin() + 41 * (2 - i)));
    // Here piece 0 holds the fields and the count, and piece 1 the tracking records of 742 bytes.
    // The first record of one save is the second of the other.
    const std::vector<uint8_t>& tracking1 = first.at(StorySection::StoryState)[1].bytes;
    const std::vector<uint8_t>& tracking2 = second.at(StorySection::StoryState)[1].bytes;
    ASSERT_EQ(tracking1.size(), 2 * 742u);
    EXPECT_TRUE(std::equal(tracking1.begin(), tracking1.begin() + 742, tracking2.begin() + 742));
}

TEST_F(StorySave, EmptyListsAreOnlyTheirCountAndTheEconomyIsAbsentWithoutItsOwner) {
    Save save = SaveAll();
    // A count of 0 is written as raw bytes with no block behind it, so a reader must not ask for
    // one.
    const SavePieces countOnly{Raw(Zeros(4))};
    EXPECT_EQ(save[StorySection::Contracts], countOnly);
    EXPECT_EQ(save[StorySection::Knowledge], countOnly);
    EXPECT_TRUE(save[StorySection::Economy].empty());
    // The story state: its fields and the tracking count 0, then the four empty rooms; no block.
    const SavePieces& state = save[StorySection::StoryState];
    ASSERT_EQ(state.size(), 2u);
    EXPECT_FALSE(state[0].block || state[1].block);
    EXPECT_EQ(state[0].bytes.size(), 613u + 4);
    EXPECT_EQ(std::vector<uint8_t>(state[0].bytes.end() - 4, state[0].bytes.end()), Zeros(4));
    EXPECT_EQ(state[1].bytes, Zeros(4));
    // Each of the eight lists writes its own count, 32 bytes in all.
    EXPECT_EQ(save[StorySection::WatchLists], SavePieces{Raw(Zeros(8 * 4))});
    const SavePieces& news = save[StorySection::News];
    ASSERT_EQ(news.size(), 3u);
    // The three pieces hold one, four and one byte for each of 211 headlines: 211 + 844 + 211 =
    // 1266.
    EXPECT_EQ(news[0].bytes.size(), 211u);
    EXPECT_EQ(news[1].bytes.size(), 844u);
    EXPECT_EQ(news[2].bytes.size(), 211u);
    LoadAll(save);

    // With the economy's functions set the section is their one block.
    static std::vector<uint8_t> taken;
    // Lambdas without captures can use taken because it is static. The load function accepts three
    // bytes and nothing else, so the one-byte block further down must make the whole section fail.
    SetEconomySaveFunctions([](std::vector<uint8_t>& out) { out = {1, 2, 3}; return true; },
                            [](const uint8_t* data, size_t size) { taken.assign(data, data + size); return size == 3; });
    SavePieces economy;
    ASSERT_TRUE(WriteStorySection(StorySection::Economy, economy));
    EXPECT_EQ(economy, SavePieces{Block({1, 2, 3})});
    PieceReader in(economy);
    EXPECT_TRUE(ReadStorySection(StorySection::Economy, in));
    EXPECT_EQ(taken, (std::vector<uint8_t>{1, 2, 3}));
    const SavePieces damaged{Block({1})};
    PieceReader bad(damaged);
    EXPECT_FALSE(ReadStorySection(StorySection::Economy, bad));
    // The functions stay set beyond this test, and other tests expect an economy section without
    // pieces.
    SetEconomySaveFunctions(nullptr, nullptr);
}

TEST_F(StorySave, PlotSerialsThatAreGoneLoadAsNone) {
    ASSERT_TRUE(RootPlot().Open(20000));
    const int32_t rootSerial = RootPlot().serial;
    const int32_t gone = rootSerial + 500;
    ASSERT_EQ(FindSavedPlot(gone), nullptr);
    EXPECT_EQ(FindSavedPlot(0), nullptr);
    // Watches and an invitation room naming a plot that no longer exists.
    std::vector<uint8_t> watches;
    // All eight lists must be present, the empty ones as a count of 0. List 0 gets two watches of
    // 17 bytes, four 4-byte values and one byte each, so the section is 32 + 34 = 66 bytes.
    for (int l = 0; l < 8; ++l) {
        const int32_t count = l == 0 ? 2 : 0;
        watches = Cat({watches, I32(count)});
        if (l == 0)
            for (const int32_t serial : {gone, rootSerial}) watches = Cat({watches, I32(serial), I32(7), I32(0), I32(2), {1}});
    }
    const SavePieces watchSection{Raw(watches)};
    PieceReader w(watchSection);
    ASSERT_TRUE(ReadStorySection(StorySection::WatchLists, w));
    std::vector<int32_t> serials;
    for (ListEntry* e = EventManager()->List(0).First(); e; e = e->next) serials.push_back(static_cast<EventWatch*>(e)->record.plotSerial);
    // The watches were read as gone, root, and each went in front. The one whose plot is missing
    // is kept, with serial 0, rather than dropped.
    EXPECT_EQ(serials, (std::vector<int32_t>{rootSerial, 0}));

    auto* room = new RSVPManager;
    room->ownerPlot = gone;
    SetRSVPPlace(0, room);
    SavePieces state;
    // Writing succeeds although the room names a missing plot; the serial has become 0 once the
    // section is read back.
    ASSERT_TRUE(WriteStorySection(StorySection::StoryState, state));
    PieceReader s(state);
    ASSERT_TRUE(ReadStorySection(StorySection::StoryState, s));
    ASSERT_NE(RSVPPlace(0), nullptr);
    EXPECT_EQ(RSVPPlace(0)->ownerPlot, 0);

    // A character's contract serials: those of no entry are dropped, the rest follow the database.
    AddContract(5, 0);
    AddContract(6, 0);
    EntryList references;
    // The database runs 6, 5 after the two additions. Serial 99 has no entry and is dropped, and
    // the order 5, 6 given here is not kept.
    RestoreContractReferences(references, {5, 99, 6});
    EXPECT_EQ(ContractReferenceSerials(references), (std::vector<int32_t>{6, 5}));
}

TEST_F(StorySave, DamagedSectionsAreRefused) {
    // A valid root image to damage, and one nesting 33 plots.
    ASSERT_TRUE(RootPlot().Open(20000));
    std::vector<uint8_t> rootImage;
    ASSERT_TRUE(WritePlotImage(RootPlot(), 0, rootImage));
    // The damage goes into a copy, because rootImage is used again among the valid cases.
    std::vector<uint8_t> badA = rootImage;
    badA[1328] ^= 0x40;
    std::vector<uint8_t> deepImage;
    {
        PLOT chain;
        ASSERT_TRUE(chain.Open(20001));
        PLOT* at = &chain;
        // chain is the first plot and the loop hangs 32 more below it, each in slot 0 of the one
        // before. That makes 33 levels, one more than a load accepts, though writing them
        // succeeds.
        for (int i = 1; i < 33; ++i) at = OpenPlot(at, 0);
        ASSERT_TRUE(WritePlotImage(chain, 0, deepImage));
    }
    std::vector<uint8_t> contractPlot;
    size_t sectionsAt = 0;  // the first carried section's presence byte
    {
        PLOT p;
        ASSERT_TRUE(p.Open(20001));
        ASSERT_TRUE(WritePlotImage(p, kPlotImageSections, contractPlot));
        // Adds up the parts of the image that lie before the first carried section. The assertion
        // below stops the test if the layout moves, since the damage would then land on the wrong
        // byte.
        sectionsAt = 1336 + p.enableBits.size() + p.eventIndex.size() * 2 + 4 + 1 + 108 + 4;
        ASSERT_EQ(contractPlot[sectionsAt], 1);
    }
    // Builds a record of 125 zero bytes whose last four, 121 to 124, say whether a plot image
    // follows: 0 for none, 1 for one.
    auto contract = [](int32_t plotWord) {
        std::vector<uint8_t> r = Zeros(125);
        std::memcpy(r.data() + 121, &plotWord, 4);
        return r;
    };
    std::vector<uint8_t> badSection = Cat({contract(1), contractPlot});
    std::vector<uint8_t> badSize = badSection;
    // The extra 125 steps over the record that stands before the image in the block.
    badSection[125 + sectionsAt] = 2;       // a presence byte other than 0 or 1
    badSize[125 + sectionsAt + 1] ^= 0x01;  // a section size other than the opened plot's
    const std::vector<uint8_t> stateFields = Zeros(613);
    const std::vector<uint8_t> noRooms = Zeros(4);
    std::vector<uint8_t> pools;
    // Six pools, each with count 0, cursor 0 and no names, take 48 bytes and are valid as they
    // stand.
    for (int p = 0; p < 6; ++p) pools = Cat({pools, I32(0), I32(0)});
    std::vector<uint8_t> tooManyNames = pools;
    // Offset 8 is the second pool's count, behind the first pool's count and cursor.
    std::memcpy(tooManyNames.data() + 8, I32(113).data(), 4);
    std::vector<uint8_t> badCursor = pools;
    std::memcpy(badCursor.data(), I32(0).data(), 4);
    // Cursor 1 with a count of 0. Cursor 0 is accepted for an empty pool, as the valid cases show.
    std::memcpy(badCursor.data() + 4, I32(1).data(), 4);
    // 1000 watches of 17 bytes would need 17000 bytes; the case supplies 170.
    std::vector<uint8_t> watchOverrun = I32(1000);

    // Each case owns its pieces, because PieceReader only refers to them.
    struct Case {
        const char* what;
        StorySection section;
        SavePieces pieces;
    };
    // Many sizes sit just beside a valid one. News is one byte short of 1266. For knowledge, 82
    // bytes are two records of 41 and not three, and 83 leave one byte over. Seven counts miss one
    // of the eight watch lists, and I32(-1) sets every bit of a count.
    const Case cases[] = {
        {"contracts: a count without its block", StorySection::Contracts, {Raw(I32(1))}},
        {"contracts: a count past the largest block", StorySection::Contracts, {Raw(I32(-1)), Block(contract(0))}},
        {"contracts: fewer records than the count", StorySection::Contracts, {Raw(I32(2)), Block(contract(0))}},
        {"contracts: bytes after the last record", StorySection::Contracts, {Raw(I32(1)), Block(Cat({contract(0), {0}}))}},
        {"contracts: a plot word without its plot", StorySection::Contracts, {Raw(I32(1)), Block(contract(1))}},
        {"contracts: a plot image cut short", StorySection::Contracts,
         {Raw(I32(1)), Block(Cat({contract(1), std::vector<uint8_t>(contractPlot.begin(), contractPlot.end() - 1)}))}},
        {"contracts: a damaged presence byte", StorySection::Contracts, {Raw(I32(1)), Block(badSection)}},
        {"contracts: a section size unlike the plot's", StorySection::Contracts, {Raw(I32(1)), Block(badSize)}},
        {"news: short", StorySection::News, {Raw(Zeros(1265))}},
        {"plot tree: no block", StorySection::PlotTree, {Raw(rootImage)}},
        {"plot tree: block A larger than the plot's", StorySection::PlotTree, {Block(badA)}},
        {"plot tree: deeper than 32", StorySection::PlotTree, {Block(deepImage)}},
        {"plot tree: bytes after the image", StorySection::PlotTree, {Block(Cat({rootImage, {0}}))}},
        {"knowledge: count 3, two entries", StorySection::Knowledge, {Raw(I32(3)), Block(Zeros(82))}},
        {"knowledge: count 2, a partial third", StorySection::Knowledge, {Raw(I32(2)), Block(Zeros(83))}},
        {"knowledge: a count past the largest block", StorySection::Knowledge, {Raw(I32(-1)), Block(Zeros(41))}},
        {"watch lists: a count past the bytes left", StorySection::WatchLists, {Raw(Cat({watchOverrun, Zeros(17 * 10)}))}},
        {"watch lists: a list missing", StorySection::WatchLists, {Raw(Zeros(7 * 4))}},
        {"story state: short fields", StorySection::StoryState, {Raw(Zeros(600))}},
        {"story state: tracking count 2, one record", StorySection::StoryState,
         {Raw(Cat({stateFields, I32(2)})), Block(Zeros(742)), Raw(noRooms)}},
        {"story state: tracking count past the largest block", StorySection::StoryState,
         {Raw(Cat({stateFields, I32(-1)})), Block(Zeros(742)), Raw(noRooms)}},
        {"story state: a room byte of 2", StorySection::StoryState, {Raw(Cat({stateFields, I32(0), {2, 0, 0, 0}}))}},
        {"story state: a room cut short", StorySection::StoryState, {Raw(Cat({stateFields, I32(0), {1}, Zeros(9)}))}},
        {"name pools: a count above the pool's capacity", StorySection::NamePools, {Raw(tooManyNames)}},
        {"name pools: a cursor in an empty pool", StorySection::NamePools, {Raw(badCursor)}},
        {"name pools: short", StorySection::NamePools, {Raw(std::vector<uint8_t>(pools.begin(), pools.end() - 1))}},
    };
    for (const Case& c : cases) {
        // A new reader for each case keeps a refusal from leaving the next one in the middle of a
        // piece.
        PieceReader in(c.pieces);
        EXPECT_FALSE(ReadStorySection(c.section, in)) << c.what;
    }
    // The undamaged forms of the same pieces load.
    const Case good[] = {
        {"contracts", StorySection::Contracts, {Raw(I32(1)), Block(Cat({contract(1), contractPlot}))}},
        {"plot tree", StorySection::PlotTree, {Block(rootImage)}},
        {"knowledge", StorySection::Knowledge, {Raw(I32(2)), Block(Zeros(82))}},
        {"story state", StorySection::StoryState, {Raw(Cat({stateFields, I32(1)})), Block(Zeros(742)), Raw(noRooms)}},
        {"name pools", StorySection::NamePools, {Raw(pools)}},
    };
    // Without these, a mistake in a helper, such as a wrong record size, could make the refusals
    // above pass for the wrong reason.
    for (const Case& c : good) {
        PieceReader in(c.pieces);
        EXPECT_TRUE(ReadStorySection(c.section, in)) << c.what;
        EXPECT_EQ(in.BytesLeft(), 0u) << c.what;
    }
}

}  // namespace
