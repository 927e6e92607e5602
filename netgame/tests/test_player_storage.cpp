// Player storage: the store's record rules (no records, the same name, a full store, careers),
// the resume of a stored player into a new ship and character, the services the login, the
// docking and the tick use, and a returning player over loopback TCP in a free game: docks,
// leaves, comes back with the right password to the same ship, money, contracts and seat; a
// wrong password is refused and the record stays.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/scramble.h"
#include "foundation/settings.h"
#include "netgame/codec.h"
#include "netgame/entry/entry.h"
#include "netgame/entry/player_storage.h"
#include "netgame/records/records.h"
#include "netgame/server/docking_server.h"
#include "netgame/server/server.h"
#include "netgame/sockets.h"
#include "netgame/tests/support_entry.h"
#include "netgame/tests/support_game.h"
#include "platform/net.h"
#include "story/services.h"
#include "universe/services.h"
#include "universe/system_points.h"
#include "universe/testing/game_context.h"
#include "universe/testing/preset_designs.h"

namespace {

// The fixture hosts a free game; the career limit test switches the live settings to the story
// game before its first login.
constexpr int32_t kGameStory = 1, kGameFree = 2;

// Thrown out of the fatal hook, so that a refused call unwinds to EXPECT_THROW and the test can go
// on to check that the store is unchanged.
struct FatalSeen {};
void ThrowOnFatal(int) { throw FatalSeen{}; }

// The contract database and waiting rooms of a test: a character's contracts by index, one seat
// per slot.
struct FakeStory {
    // The index is the character's, not the slot's; keepContracts reports no contracts for an
    // index outside 0 to 7.
    std::vector<int32_t> contracts[8];  // by character index (small tables only)
    std::vector<int32_t> resumed;
    // The tests expect a flag of 0 or 1, so -1 shows that resumeContracts was not called.
    int resumedFlag = -1;
    // No slot equals -1, so findSeat finds nothing until a test names a slot here.
    int seatSlot = -1;
    int32_t seatKey = -1, seat[3] = {};
    int restoredSlot = -1;
    int32_t restoredKey = -1, restored[3] = {};
} g_story;

// The lambdas capture nothing and read g_story when they are called, so a test can fill it after
// this call. Whatever was put there earlier is wiped by the reset.
void InstallFakeStory() {
    g_story = FakeStory{};
    PlayerStorageHooks& h = GetPlayerStorageHooks();
    h.keepContracts = [](int character, int, int32_t ids[kStoredContracts]) {
        if (character < 0 || character >= 8) return 0;
        const auto& list = g_story.contracts[character];
        for (size_t i = 0; i < list.size(); ++i) ids[i] = list[i];
        return static_cast<int>(list.size());
    };
    // The first argument is dropped: a test learns which ids and which flag were handed over, but
    // not for which character.
    h.resumeContracts = [](int, const int32_t* ids, int count, int flag) {
        g_story.resumed.assign(ids, ids + count);
        g_story.resumedFlag = flag;
    };
    // For a slot other than seatSlot the result is false and the key and values are left as the
    // caller had them.
    h.findSeat = [](int slot, int32_t* key, int32_t values[3]) {
        if (slot != g_story.seatSlot) return false;
        *key = g_story.seatKey;
        // The size comes from the array of three, 12 bytes; the parameter is a pointer, and its
        // sizeof would be that of an address.
        std::memcpy(values, g_story.seat, sizeof g_story.seat);
        return true;
    };
    h.restoreSeat = [](int slot, int32_t key, const int32_t values[3]) {
        g_story.restoredSlot = slot;
        g_story.restoredKey = key;
        std::memcpy(g_story.restored, values, sizeof g_story.restored);
    };
}

// Each test gets a game with one base, a running entry server, the fake story hooks and a clock
// set by hand. The store tests build a local playerStorage; the services and the wire tests use
// the global one that CreatePlayerStorage makes.
class StorageTest : public GameNetTest<EntryTest> {
protected:
    void SetUp() override {
        GameContextOptions options;
        options.clientSeed = 7;
        options.fatalHook = ThrowOnFatal;
        SetUpGame(options);
        // A fatal assertion inside SetUpGame returns from that function alone, so the failure has
        // to be asked for here before the half-built game is used.
        if (HasFatalFailure()) return;
        SetHostSettings(kGameFree);
        // The game clock now reads the member, so a test moves time by assigning to clock. A
        // stored record's time is four times that value: clock 20 gives 80.
        GetGameClock().SetCounter(&clock);
        base = MakeHomeBase();
        StartEntryServer();
        InstallFakeStory();
    }
    // The order runs against SetUp: links first, then the store and its hooks, the server, and the
    // game last.
    void TearDown() override {
        for (COMM_HANDLE* c : clients)
            if (c->link != -1) c->Close();
        // This also runs in tests that made no global store, or have already deleted it.
        DeletePlayerStorage();
        GetPlayerStorageHooks() = PlayerStorageHooks{};
        StopEntryServer();
        // The clock holds the address of a member of this fixture, so it has to let go before the
        // fixture is destroyed.
        GetGameClock().SetCounter(nullptr);
        TearDownGame();
    }

    static ShipDescription Preset(int index) { return PresetDesign(index); }
    // A player docked at the base: ship (object id 32000 + slot) and character in state 4.
    GalObj* MakeDockedPlayer(const char* name, const char* shipName, int slot, int career = 7) {
        GalObj* ship = NewObject(nullptr, 0, kPlayerObjectIdBase + slot);
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. A negative result means that the ship was not built.
        EXPECT_GE(CreatePlayerShipFromDesign(ship, shipName, slot, base->id, Preset(0), static_cast<uint8_t>(career)), 0);
        const uint16_t index = NewCharacter(kPlayerCharacterKeyBase + slot);
        UniverseCharacter* c = CharacterAt(index);
        c->state = 4;
        std::strncpy(c->name, name, sizeof c->name - 1);
        c->career = static_cast<uint8_t>(career);
        // An odd amount that the tests look for again in the stored copy and in the resumed
        // character.
        c->money = 4321;
        // Ship and character point at each other in different ways: the character holds the ship's
        // unique id, the ship holds the character's index. The second link is what CharacterOf
        // reads.
        c->ship = ship->uniqueId;
        ship->characterIndex = index;
        return ship;
    }
    int CharacterOf(const GalObj* ship) const { return ship->characterIndex; }

    uint32_t clock = 0;
    GalObj* base = nullptr;
    // The links that TearDown still has to close. A test may clear this list between cases,
    // because the handles themselves belong to owned and live until the fixture goes.
    std::vector<COMM_HANDLE*> clients;
    std::vector<std::unique_ptr<COMM_HANDLE>> owned;
};

// With no records, store returns without an error and leaves nothing behind, and findFreeRecord
// answers -1 as its sign for no free record.
TEST_F(StorageTest, AStoreOfNoRecordsStoresNothing) {
    playerStorage store(0);
    GalObj* ship = MakeDockedPlayer("Jax", "Aurora", 0);
    store.store(ship, CharacterOf(ship), "pw", 1);
    EXPECT_EQ(store.count(), 0);
    EXPECT_FALSE(store.hasPlayer("Jax", false));
    EXPECT_EQ(store.findFreeRecord(), -1);
}

TEST_F(StorageTest, RecordsAreReplacedByNameElseFreeElseOldest) {
    playerStorage store(2);
    GalObj* a = MakeDockedPlayer("Ann", "ShipA", 0);
    GalObj* b = MakeDockedPlayer("Bob", "ShipB", 1);
    GalObj* c = MakeDockedPlayer("Cy", "ShipC", 2);
    GalObj* d = MakeDockedPlayer("Dee", "ShipD", 3);

    clock = 10;
    // Ann takes record 0 and Bob record 1, both with time 40.
    store.store(a, CharacterOf(a), "a", 1);
    store.store(b, CharacterOf(b), "b", 1);  // same time as Ann's
    clock = 20;
    store.store(a, CharacterOf(a), "a2", 1);  // the same name again replaces, also the newest
    EXPECT_EQ(store.count(), 2);
    char password[10];
    store.getPassword("Ann", password);
    EXPECT_STREQ(password, "a2");
    // The unary plus hands the macro a copy of the value instead of a reference to the field,
    // which a field of a packed record would not allow.
    EXPECT_EQ(+store.record(0).storedTime, 20 * 4) << "Ann's record was freed and taken again";

    // The clock stays at 20 so that Cy gets the same time as Ann's second store, 80, and the next
    // store meets a tie.
    clock = 20;
    store.store(c, CharacterOf(c), "c", 1);  // full: Bob's (time 10) is the oldest
    EXPECT_FALSE(store.hasPlayer("Bob", false));
    EXPECT_TRUE(store.hasPlayer("Ann", false));
    EXPECT_TRUE(store.hasPlayer("Cy", false));
    clock = 30;
    // Record 0 (Ann) and record 1 (Cy) both hold 80, so the lower index is given up and Dee takes
    // record 0.
    store.store(d, CharacterOf(d), "d", 1);  // Ann and Cy both at 20: the first of equals goes
    EXPECT_FALSE(store.hasPlayer("Ann", false));
    EXPECT_TRUE(store.hasPlayer("Cy", false));
    EXPECT_TRUE(store.hasPlayer("Dee", false));
    EXPECT_FALSE(store.hasPlayer("dee", false)) << "names compare exactly";
    EXPECT_EQ(store.count(), 2);
}

TEST_F(StorageTest, ARecordKeepsTheShipCharacterAndPassword) {
    playerStorage store(1);
    GalObj* ship = MakeDockedPlayer("Jax", "Aurora", 0);
    g_story.contracts[CharacterOf(ship)] = {501, 502};
    // The seat is looked up by slot, and the ship was made for slot 0; with another number here
    // the record would hold no seat.
    g_story.seatSlot = 0;
    g_story.seatKey = 77;
    g_story.seat[0] = 1, g_story.seat[1] = 2, g_story.seat[2] = 3;
    store.store(ship, CharacterOf(ship), "12345678", 1);
    const StoredPlayerRecord& r = store.record(0);
    EXPECT_STREQ(r.name, "Jax");
    // Eight characters and the terminator are compared, nine bytes in all. The string is built
    // with a length because the literal's own zero would otherwise end it.
    EXPECT_EQ(std::string(r.password, 9), std::string("12345678\0", 9));
    EXPECT_EQ(r.present, 1);
    EXPECT_EQ(r.career, 7);
    EXPECT_EQ(+r.contractCount, 2);
    EXPECT_EQ(+r.contractIds[1], 502);
    EXPECT_EQ(+r.seatKey, 77);
    // The third seat value, seat[2], is the one that lands in seatExtra.
    EXPECT_EQ(+r.seatExtra, 3);
    ASSERT_NE(store.storedShip(0), nullptr);
    ASSERT_NE(store.storedCharacter(0), nullptr);
    EXPECT_STREQ(store.storedShip(0)->name, "Aurora");
    EXPECT_NE(+store.storedShip(0)->auxHandle, +ship->auxHandle) << "the copy has blocks of its own";
    // The stored ship carries no neighbour handle; on a resume the new ship keeps the one it
    // already has.
    EXPECT_EQ(+store.storedShip(0)->neighbourRegistry, 0u);
    EXPECT_EQ(+store.storedCharacter(0)->money, 4321);
    EXPECT_NE(+store.storedCharacter(0)->historyList, +CharacterAt(CharacterOf(ship))->historyList);
    // The contracts are kept as ids in the record, not as a list in the stored character. The
    // resume hands those ids to resumeContracts.
    EXPECT_EQ(+store.storedCharacter(0)->contractList, 0u);

    // While a player of that name is in the game the stored one cannot be claimed.
    EXPECT_TRUE(store.hasPlayer("Jax", false));
    // With true, hasPlayer also asks that no active character bears the name. With false it looks
    // at the records alone.
    EXPECT_FALSE(store.hasPlayer("Jax", true));
    CharacterAt(CharacterOf(ship))->state = 0;
    RemoveObject(ship);
    EXPECT_TRUE(store.hasPlayer("Jax", true));
    // This clears the flag and keeps the record, which is still there for remove to free.
    store.clearPresent("Jax");
    EXPECT_EQ(store.record(0).present, 0);
    store.remove("Jax");
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(store.storedShip(0), nullptr);
}

// countCareer leaves out records whose player is active, deserters, and the name passed in. The
// cases below take these conditions one after another.
TEST_F(StorageTest, CareerCountLooksAtEveryRecordAndSkipsDeserters) {
    playerStorage store(4);
    GalObj* a = MakeDockedPlayer("Ann", "ShipA", 0, 7);
    GalObj* b = MakeDockedPlayer("Bob", "ShipB", 1, 7);
    GalObj* c = MakeDockedPlayer("Cy", "ShipC", 2, 7);
    GalObj* d = MakeDockedPlayer("Dee", "ShipD", 3, 8);
    // Set before the store, so that the stored copy carries it.
    CharacterAt(CharacterOf(c))->deserted = 1;
    for (GalObj* s : {a, b, c, d}) store.store(s, CharacterOf(s), "", 1);
    // Every stored player is still active under its name: none counts yet.
    EXPECT_EQ(store.countCareer(7, ""), 0);
    // The ships stay in the universe here, yet the players begin to count: what matters is the
    // character's state, not the ship.
    for (GalObj* s : {a, b, c, d}) CharacterAt(CharacterOf(s))->state = 0;
    // Record 0 becomes free, so a scan that stopped at the first free record would miss Bob in
    // record 1 and answer 0.
    store.remove("Ann");  // a freed record before the others
    EXPECT_EQ(store.countCareer(7, ""), 1) << "Bob; Cy left his career";
    // Bob is the one of career 7 left to count, and a player does not count against himself.
    EXPECT_EQ(store.countCareer(7, "Bob"), 0);
    EXPECT_EQ(store.countCareer(8, "Bob"), 1);
}

// Growing from one record to three keeps Ann in record 0, so the first free record is 1.
TEST_F(StorageTest, ExpandKeepsRecordsAndNeverShrinks) {
    playerStorage store(1);
    GalObj* a = MakeDockedPlayer("Ann", "ShipA", 0);
    store.store(a, CharacterOf(a), "", 1);
    store.expand(3);
    EXPECT_EQ(store.recordCount(), 3);
    EXPECT_TRUE(store.hasPlayer("Ann", false));
    EXPECT_EQ(store.findFreeRecord(), 1);
    // Asking for fewer records is a fatal error raised before anything changes, so the count is
    // still 3 afterwards.
    EXPECT_THROW(store.expand(2), FatalSeen);
    EXPECT_EQ(store.recordCount(), 3);
}

// Stores a docked player, takes ship and character out of the game, then resumes the record into
// fresh ones. What identifies the new ship and character must survive; what describes the player
// must come from the record.
TEST_F(StorageTest, GrabAndRemoveRebuildsThePlayerAtItsDockingPoint) {
    struct Case {
        const char* what;
        bool baseGone;
    } cases[] = {{"at its base", false}, {"its base gone", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        playerStorage store(2);
        GalObj* ship = MakeDockedPlayer("Jax", "Aurora", 0);
        // Read now, because the ship is removed before the expected position is worked out from
        // this key.
        const int16_t key = ship->dockingPointKey;
        const uint8_t launchKind = [&] {
            const PlayerPilotState* p = LockPlayerPilotState(ship);
            const uint8_t v = p->launchPointKind;
            ReleasePlayerPilotState(p);
            return v;
        }();
        // Values other than zero are put into the pilot state so that the check after the resume
        // can tell a cleared field from one that was empty all along.
        if (PlayerPilotState* p = LockPlayerPilotState(ship)) {
            p->target = base->uniqueId;
            p->navigationLock = base->uniqueId;
            p->route[2] = 3;
            ReleasePlayerPilotState(p);
        }
        const int before = CharacterOf(ship);
        g_story.contracts[before] = {900};
        g_story.seatSlot = 0;
        g_story.seatKey = 5;
        g_story.seat[1] = 999;
        store.store(ship, before, "pw", 1);
        CharacterAt(before)->state = 0;
        RemoveObject(ship);
        // Copied while the base exists; in the second case the pointer is null from here on.
        uint32_t baseId = base->uniqueId;
        if (k.baseGone) {
            RemoveObject(base);
            base = nullptr;
        }

        // The new ship takes the old one's object id, that of slot 0, but has a unique id of its
        // own, which other objects use to refer to it.
        GalObj* fresh = NewObject(nullptr, 0, kPlayerObjectIdBase);
        const uint32_t freshId = fresh->uniqueId;
        const uint32_t freshNeighbours = fresh->neighbourRegistry;
        const uint16_t index = NewCharacter(kPlayerCharacterKeyBase);
        const uint32_t characterUid = CharacterAt(index)->uniqueId;
        // By now no active character is called Jax. Besides filling the ship and the character,
        // the call frees the record, so the count drops to 0.
        store.grabAndRemove("Jax", fresh, index, 0);

        EXPECT_EQ(store.count(), 0);
        EXPECT_EQ(+fresh->id, kPlayerObjectIdBase);
        EXPECT_EQ(+fresh->uniqueId, freshId);
        EXPECT_EQ(+fresh->neighbourRegistry, freshNeighbours);
        EXPECT_STREQ(fresh->name, "Aurora");
        EXPECT_GT(fresh->gadgetCount, 0);
        const PlayerPilotState* p = LockPlayerPilotState(fresh);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(+p->navigationLock, 0u);
        EXPECT_EQ(p->route[2], 0);
        EXPECT_EQ(p->launchPointKind, launchKind);
        // Without its base the ship comes back undocked, with no reference to an object that no
        // longer exists.
        if (k.baseGone) {
            EXPECT_EQ(+fresh->dockedAt, 0u);
            EXPECT_EQ(fresh->dockingState, 0);
        } else {
            EXPECT_EQ(+p->target, 0u);
            EXPECT_EQ(+fresh->dockedAt, baseId);
            int32_t offset[3];
            // The docking point is given relative to the base's model, so its offset is turned by
            // the base's orientation and then added to the base's position.
            GetSystemPointWorldOffset(base->modelId, key, base->orientation, offset);
            UniversePosition want = base->position;
            AddUnitsToPosition(want, offset);
            EXPECT_EQ(std::memcmp(&fresh->position, &want, sizeof want), 0);
            // The previous position is moved along with the current one, so the ship does not seem
            // to have travelled from where it was created.
            EXPECT_EQ(std::memcmp(&fresh->prevPosition, &want, sizeof want), 0);
        }
        ReleasePlayerPilotState(p);
        const UniverseCharacter* c = CharacterAt(index);
        EXPECT_STREQ(c->name, "Jax");
        EXPECT_EQ(+c->money, 4321);
        // Name and money come from the record, while unique id, id and ship reference stay those
        // of the new character.
        EXPECT_EQ(+c->uniqueId, characterUid);
        EXPECT_EQ(+c->id, kPlayerCharacterKeyBase);
        EXPECT_EQ(+c->ship, freshId);
        EXPECT_NE(+c->contractList, 0u);
        EXPECT_EQ(g_story.resumed, std::vector<int32_t>{900});
        EXPECT_EQ(g_story.resumedFlag, 0);
        EXPECT_EQ(g_story.restoredSlot, 0);
        EXPECT_EQ(g_story.restoredKey, 5);
        EXPECT_EQ(g_story.restored[1], 999);

        // Clean for the next case.
        CharacterAt(index)->state = 0;
        RemoveObject(fresh);
        // The second case leaves no base, and MakeDockedPlayer reads its id, so a new one is put
        // in place for whatever follows.
        if (!base) {
            UniversePosition pos = MakePosition(2000000, 0, 0);
            base = NewObject(&pos, 2, 115);
            base->modelId = 5702;
        }
        // The hooks stay installed and read the emptied object, so the next case cannot pass on
        // values this one left.
        g_story = FakeStory{};
    }
    // An unknown name ends in the fatal hook before the null ship is used.
    EXPECT_THROW(playerStorage(1).grabAndRemove("Nobody", nullptr, 0, 0), FatalSeen);
}

// CreatePlayerStorage fills in function pointers for the login, the tick and the damage code, and
// DeletePlayerStorage takes them out again. The test calls the store through those pointers, as
// these users do.
TEST_F(StorageTest, TheServicesOfTheLoginTheDockingAndTheTick) {
    CreatePlayerStorage(2);
    EntryServices& entry = GetEntryServices();
    // Fatal if one is missing, since the test goes on to call through them.
    ASSERT_TRUE(entry.storePlayer && entry.storedPassword && entry.removeStoredPlayer && entry.grabAndRemove);
    GalObj* left = MakeDockedPlayer("Kim", "Kestrel", 1);
    entry.storePlayer(left, CharacterOf(left), "12345678", 1);
    // Room for the longest password used here, eight characters, and its terminator.
    char password[9];
    EXPECT_FALSE(entry.storedPassword("Kim", password)) << "Kim still flies";
    CharacterAt(CharacterOf(left))->state = 0;
    RemoveObject(left);
    ASSERT_TRUE(entry.storedPassword("Kim", password));
    EXPECT_EQ(std::string(password, 9), std::string("12345678\0", 9));
    EXPECT_EQ(entry.countStoredCareer(7, "Other"), 1);
    EXPECT_EQ(entry.countStoredCareer(7, "Kim"), 0);
    entry.removeStoredPlayer("Kim");

    GalObj* ship = MakeDockedPlayer("Jax", "Aurora", 0);
    const int character = CharacterOf(ship);
    entry.storePlayer(ship, character, "pw", 1);

    // The ship's death removes the record.
    GetTickServices().removeFromPlayerStorage(*ship);
    EXPECT_EQ(GetPlayerStorage()->count(), 0);

    // The damage code's view of a stored player.
    entry.storePlayer(ship, character, "pw", 1);
    ASSERT_TRUE(GetPlayerStorage()->hasPlayer("Jax", false));
    EXPECT_TRUE(GetDamageServices().playerStored(*ship));
    GetDamageServices().clearPlayerPresent(*ship);
    EXPECT_EQ(GetPlayerStorage()->record(0).present, 0);
    entry.removeStoredPlayer("Jax");
    EXPECT_EQ(GetPlayerStorage()->count(), 0);
    // After the delete the pointers are null, so a caller can tell from them that no store exists.
    DeletePlayerStorage();
    EXPECT_EQ(entry.storePlayer, nullptr);
    EXPECT_EQ(GetTickServices().removeFromPlayerStorage, nullptr);
    EXPECT_EQ(GetPlayerStorage(), nullptr);
}

// ---- over the wire ----------------------------------------------------------------------------

class ReturningPlayer : public StorageTest {
protected:
    // The global store is made on top of the base fixture, whose TearDown also deletes it.
    void SetUp() override {
        StorageTest::SetUp();
        CreatePlayerStorage(4);
    }
    static LoginRecord MakeLogin(const char* player, const char* ship, const char* password, int career) {
        LoginRecord l = MakeLoginRecord(player, ship, password);
        l.career = static_cast<uint8_t>(career);
        return l;
    }
    // A new player's chosen password follows the login record. For a stored player the argument is
    // null, and the record alone has to match the stored password.
    static void SendLogin(COMM_HANDLE& h, const LoginRecord& l, const char* chosenPassword) {
        SendLoginMessage(h, l, chosenPassword, kLoginVersion);
    }
    COMM_HANDLE* ConnectTcp() {
        auto* c = new COMM_HANDLE;
        owned.emplace_back(c);
        clients.push_back(c);
        // Server and client share this thread, so the server's frames have to run while the client
        // waits for its connection.
        ConnectTcpClient(*c, [&] { Frame(); });
        return c;
    }
    void Frame() {
        ServerFrame(1);
        ++Sim().frame;
    }
    // Runs the server until the client has something to read and returns the first byte, the kind
    // of message; -1 means that no answer came. Kind 27 is a refusal, with the reason in the next
    // byte.
    int RunUntilAnswer(COMM_HANDLE& c) {
        int kind = -1;
        PumpUntil([&] {
            Frame();
            if (c.Suck() <= 0) return false;
            kind = c.ReceiveByte();
            return true;
        });
        return kind;
    }
    // Gives the first slot in the game, or -1. The loop ends at the null that GetClientSlot
    // returns past the last slot.
    int InGameSlot() {
        for (int i = 0; ClientSlot* s = GetClientSlot(i); ++i)
            if (s->state == kSlotInGame) return i;
        return -1;
    }
    // Logs a new player in, docks its ship at the base and has it leave.
    void JoinDockAndLeave(const char* password) {
        COMM_HANDLE* c = ConnectTcp();
        SendLogin(*c, MakeLogin("Jax", "Aurora", password, 7), password);
        // A missing answer, -1, passes this check too; the slot check that follows catches it.
        ASSERT_NE(RunUntilAnswer(*c), 27);
        const int slot = InGameSlot();
        ASSERT_GE(slot, 0);
        ClientSlot& s = *GetClientSlot(slot);
        GalObj* ship = SlotPlayerObject(s);
        ASSERT_NE(ship, nullptr);
        // Docked at the base, as the docking autopilot leaves a ship.
        ship->dockedAt = base->uniqueId;
        ship->dockingState = 6;
        ship->dockingPointKey = static_cast<int16_t>(FindSystemPointKeyOfType(base->modelId, 137));
        UniverseCharacter* character = CharacterAt(s.characterIndex);
        // Money, contracts and seat are set before ServerDockAtBase, because that call writes the
        // record and would otherwise store the old values.
        character->money = 98765;
        g_story.contracts[s.characterIndex] = {4242, 4343};
        g_story.seatSlot = slot;
        g_story.seatKey = 3;
        g_story.seat[0] = 11, g_story.seat[1] = 22, g_story.seat[2] = 33;
        ServerDockAtBase(slot, base);
        ASSERT_TRUE(GetPlayerStorage()->hasPlayer("Jax", false)) << "stored at the docking";
        shipName = ship->name;
        gadgets = ship->gadgetCount;
        // From the client, 27 asks to leave. Frames then run until the server has taken the slot
        // out of the game.
        c->SendByte(27);
        c->Flush(0);
        ASSERT_TRUE(PumpUntil([&] {
            Frame();
            return GetClientSlot(slot)->state != kSlotInGame;
        }));
        ASSERT_TRUE(GetPlayerStorage()->hasPlayer("Jax", true)) << "stored again on leaving";
        EXPECT_EQ(GetPlayerStorage()->count(), 1);
        // The record is found by its name, since its index is not fixed.
        for (int i = 0; i < GetPlayerStorage()->recordCount(); ++i) {
            if (std::strcmp(GetPlayerStorage()->record(i).name, "Jax") != 0) continue;
            EXPECT_EQ(GetPlayerStorage()->record(i).present, 0) << "its ship has left the universe";
        }
    }
    std::string shipName;
    int gadgets = 0;
};

TEST_F(ReturningPlayer, ComesBackToTheSameShipMoneyContractsAndSeat) {
    struct Case {
        const char* password;
        bool zeroScramble;  // the salt makes bytes 0, 3 and 7 of the scramble zero
    } cases[] = {{"12345678", false}, {"pw", false}, {"abc", true}};
    for (const Case& k : cases) {
        const char* password = k.password;
        SCOPED_TRACE(password);
        JoinDockAndLeave(password);
        // JoinDockAndLeave filled the fake story; the list is emptied so that the ids checked
        // below come from the second login.
        g_story.resumed.clear();
        // The login asks for a ship called Other, so finding Aurora afterwards proves that the
        // ship came from the record.
        LoginRecord login = MakeLogin("Jax", "Other", password, 7);
        if (k.zeroScramble) {
            // Zero bytes inside the scramble must not be taken for the end of a string, or the
            // right password would fail to match.
            ASSERT_NO_FATAL_FAILURE(ScrambleWithZeros(login, password));
        }
        login.returning = 1;
        COMM_HANDLE* c = ConnectTcp();
        SendLogin(*c, login, nullptr);  // stored: no password follows
        ASSERT_NE(RunUntilAnswer(*c), 27);
        const int slot = InGameSlot();
        ASSERT_GE(slot, 0);
        const ClientSlot& s = *GetClientSlot(slot);
        const GalObj* ship = SlotPlayerObject(s);
        ASSERT_NE(ship, nullptr);
        EXPECT_EQ(ship->name, shipName);
        EXPECT_EQ(ship->gadgetCount, gadgets);
        EXPECT_EQ(+ship->dockedAt, +base->uniqueId);
        const UniverseCharacter* character = CharacterAt(s.characterIndex);
        EXPECT_EQ(+character->money, 98765);
        EXPECT_EQ(g_story.resumed, (std::vector<int32_t>{4242, 4343}));
        EXPECT_EQ(g_story.resumedFlag, 1) << "a hosted game's rule";
        EXPECT_EQ(g_story.restoredSlot, slot);
        EXPECT_EQ(g_story.restoredKey, 3);
        EXPECT_EQ(g_story.restored[2], 33);
        // No password followed this login, yet the slot holds it again.
        EXPECT_STREQ(s.password, password);
        EXPECT_STREQ(s.customShip.name, shipName.c_str()) << "the slot's design is the ship's";
        EXPECT_EQ(GetPlayerStorage()->count(), 0) << "the resume frees the record";
        c->SendByte(27);
        c->Flush(0);
        ASSERT_TRUE(PumpUntil([&] {
            Frame();
            return GetClientSlot(slot)->state != kSlotInGame;
        }));
        // The next case joins Jax as a new player with another password, so no record from this
        // one may remain.
        GetPlayerStorage()->remove("Jax");
        for (COMM_HANDLE* h : clients)
            if (h->link != -1) h->Close();
        // The handles are still owned by the fixture; this merely keeps closed links out of the
        // later loops.
        clients.clear();
        g_story = FakeStory{};
        InstallFakeStory();
    }
}

TEST_F(ReturningPlayer, AWrongPasswordIsRefusedAndTheRecordStays) {
    JoinDockAndLeave("secret");
    LoginRecord login = MakeLogin("Jax", "Aurora", "guess", 7);
    login.returning = 1;
    COMM_HANDLE* c = ConnectTcp();
    SendLogin(*c, login, nullptr);
    ASSERT_EQ(RunUntilAnswer(*c), 27);
    EXPECT_EQ(c->ReceiveByte(), kRefuseBadPassword);
    // With true this also shows that the refused login left no active character named Jax.
    EXPECT_TRUE(GetPlayerStorage()->hasPlayer("Jax", true));
    // Neither the stored password nor the wrong one may appear in the log.
    for (const std::string& line : LogLines()) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("guess"), std::string::npos) << line;
    }
}

// Two active characters of career 7 are enough to have a third refused. When both have deserted
// they no longer count, and the same login gets in.
TEST_F(ReturningPlayer, AStoryLoginCountsOnlyCharactersThatKeptTheirCareer) {
    LiveSettings().game_type = kGameStory;
    struct Case {
        const char* what;
        int deserted;  // of the two active career-7 characters
        bool refused;
    } cases[] = {{"two of the career", 0, true}, {"both left the career", 1, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<uint16_t> made;
        for (int i = 0; i < 2; ++i) {
            // These characters have no client behind them; the state, career and name set below
            // are enough for the login to count them.
            const uint16_t index = NewCharacter(-1);
            UniverseCharacter* other = CharacterAt(index);
            other->state = 4;
            other->career = 7;
            other->deserted = static_cast<uint8_t>(k.deserted);
            std::snprintf(other->name, sizeof other->name, "P%d", i);
            made.push_back(index);
        }
        COMM_HANDLE* c = ConnectTcp();
        SendLogin(*c, MakeLogin("Jax", "Aurora", "pw", 7), "pw");
        const int kind = RunUntilAnswer(*c);
        if (k.refused) {
            ASSERT_EQ(kind, 27);
            EXPECT_EQ(c->ReceiveByte(), kRefuseCareerLimit);
        } else {
            EXPECT_NE(kind, 27);
            const int slot = InGameSlot();
            ASSERT_GE(slot, 0);
            c->SendByte(27);
            c->Flush(0);
            ASSERT_TRUE(PumpUntil([&] {
                Frame();
                return GetClientSlot(slot)->state != kSlotInGame;
            }));
        }
        // Frees both characters, so that the next case counts just the two it makes itself.
        for (uint16_t index : made) CharacterAt(index)->state = 0;
        for (COMM_HANDLE* h : clients)
            if (h->link != -1) h->Close();
        clients.clear();
        // Gives the server frames in which to deal with the closed links before the next case
        // connects.
        for (int i = 0; i < 80; ++i) Frame();
    }
}

}  // namespace
