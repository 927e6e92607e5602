// The client's base and ship cache, custom.shp and the ship manager's fake server, over the
// default data set (gadget table, preset designs, hull records).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/archive.h"
#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "frontend/services.h"
#include "netgame/client/client_storage.h"
#include "netgame/client/fake_server.h"
#include "platform/files.h"
#include "universe/flight/gadget_table.h"
#include "universe/services.h"

namespace {

// Gives a test the default data set, a fresh temporary home folder for custom.shp and a copy of
// the first preset design. Tests write a design file, build the storage over it with
// MakeClientStorage and, where answers are needed, let the fake server work through the queued
// requests.
class Storage : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QUORVANE_DATA", QV_DATA_DIR, 1);
        char tmpl[] = "/tmp/qv_store_XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("QUORVANE_HOME", dir_.c_str(), 1);
        // Both variables are set before this reset, so the folders are worked out from them
        // afterwards; TearDown repeats the pair in the same order.
        plat::ResetFolders();
        ASSERT_EQ(DREXL_Init(4096, 262144, 8192, kGameArchiveList), 0);
        // Tests change game_ship in the shared settings, so TearDown puts this copy back.
        saved_ = LiveSettings();
        const auto* p = static_cast<const uint8_t*>(DREXL_RequestResource(10146));
        ASSERT_NE(p, nullptr);
        // The preset is copied out before its request is released, so no test depends on the
        // resource staying loaded.
        std::memcpy(&preset_, p, sizeof preset_);
        DREXL_UnRequest(p);
        ASSERT_TRUE(ValidateShipDesign(preset_));
    }
    void TearDown() override {
        FakeServer::Stop();
        DeleteClientStorage();
        LiveSettings() = saved_;
        DREXL_Shutdown();
        CloseArchives();
        const std::string cmd = "rm -rf '" + dir_ + "'";
        (void)std::system(cmd.c_str());
        unsetenv("QUORVANE_HOME");
        plat::ResetFolders();
    }
    // The file is bare records with no header. extraBytes adds zeros behind them, which makes a
    // tail too short to be a record.
    void WriteDesigns(const std::vector<ShipDescription>& designs, size_t extraBytes = 0) {
        std::vector<uint8_t> bytes(designs.size() * sizeof(ShipDescription) + extraBytes, 0);
        if (!designs.empty()) std::memcpy(bytes.data(), designs.data(), designs.size() * sizeof(ShipDescription));
        ASSERT_TRUE(plat::WriteFileAtomic(CustomShipFilePath(), bytes.data(), bytes.size()));
    }
    // A design of the first preset's hull with one gadget entry of `packs` packs of a type.
    ShipDescription DesignWithPacks(int type, int packs) {
        GadgetTable table;
        ShipDescription d = preset_;
        d.gadgetCount = 1;
        d.gadgets[0].type = int16_t(type);
        d.gadgets[0].amount = table.Type(type)->packSize * packs;
        // Armour kind 0 needs no stock, so clearing the slots leaves the hull and the one gadget
        // entry to decide whether the design is available.
        std::memset(d.armour, 0, sizeof d.armour);
        return d;
    }
    // The first gadget type with a pack size above 0.
    int PackedType() {
        GadgetTable table;
        for (int t = 0; t < table.Count(); ++t)
            if (table.Type(t)->packSize > 0) return t;
        return -1;
    }
    std::string dir_;
    SettingsBlock saved_{};
    ShipDescription preset_{};
};

}  // namespace

TEST_F(Storage, ACustomShipFileHoldsItsWholeRecordsAndAnEmptyOneAfterTheLastDelete) {
    WriteDesigns({preset_, preset_, preset_}, 100);
    ClientStorage& s = MakeClientStorage(BaseEntry{});
    EXPECT_EQ(+(s.CustomShipCount()), +(3));
    // Deleting from the highest index down keeps the remaining indices valid.
    s.DeleteCustomShip(2);
    s.DeleteCustomShip(1);
    s.DeleteCustomShip(0);
    ASSERT_TRUE(s.WriteCustomShips());
    EXPECT_EQ(plat::FileSize(CustomShipFilePath()), 0);

    // Past 255 designs the rest of the file is kept when it is written back.
    std::vector<ShipDescription> many(258, preset_);
    many[256].name[0] = 'Z';
    WriteDesigns(many);
    ClientStorage& t = MakeClientStorage(BaseEntry{});
    EXPECT_EQ(+(t.CustomShipCount()), +(255));
    ASSERT_TRUE(t.WriteCustomShips());
    EXPECT_EQ(plat::FileSize(CustomShipFilePath()), int64_t(258 * sizeof(ShipDescription)));
    // The storage takes 255 designs and the other three stay in rest as raw bytes. Design 255
    // starts at rest[0], so design 256, the one named with Z, starts one record further on. The
    // unary plus turns a byte into an int, which gtest prints as a number.
    EXPECT_EQ(+(ReadCustomShipFile().rest[sizeof(ShipDescription)]), +('Z'));
}

// Presets take the indices 0 to 8 and custom designs follow from 9. With two designs in the file 9
// and 10 are valid, so 12 falls back to 0 when the storage is made.
TEST_F(Storage, ASelectionPastTheCustomDesignsReturnsToTheFirstPreset) {
    WriteDesigns({preset_, preset_});
    LiveSettings().game_ship = 12;
    MakeClientStorage(BaseEntry{});
    EXPECT_EQ(+(LiveSettings().game_ship), +(0));
    LiveSettings().game_ship = 10;
    MakeClientStorage(BaseEntry{});
    EXPECT_EQ(+(LiveSettings().game_ship), +(10)) << "9 + 1 is the second custom design";
}

TEST_F(Storage, DesignAvailabilityFollowsTheBaseStocks) {
    const int type = PackedType();
    ASSERT_GE(type, 0);
    ShipDescription design = DesignWithPacks(type, 2);
    // This undoes part of the clearing in DesignWithPacks, so the design now needs two packs, one
    // armour of kind 3 and its hull.
    design.armour[0] = 3;
    WriteDesigns({design});
    ClientStorage& s = MakeClientStorage(BaseEntry{});
    const int d = kPresetDesignCount;  // the first custom design
    BaseBlock stock{};
    stock.gadgetStock[type] = 1;
    stock.armourStock[3] = 1;
    s.SetBaseBlock(stock);
    s.AddHullStock(design.hullKind, 1);
    EXPECT_FALSE(s.IsDesignAvailable(d)) << "two packs against a stock of one";
    s.AddGadgetStock(type, 1);
    EXPECT_TRUE(s.IsDesignAvailable(d));
    EXPECT_TRUE(s.TakeAvailabilityChanged());

    // A rise looks only at the unavailable designs: a fall that was not rechecked stays unseen
    // until a fall is rechecked.
    s.AddGadgetStock(type, -1, true);
    // The third argument above held back the recheck, so one pack is left while the design still
    // counts as available. This rise does not bring that to light.
    s.AddArmorStock(3, 5);
    EXPECT_TRUE(s.IsDesignAvailable(d)) << "a rise does not recheck an available design";
    // Armour kind 3 still has 5 in stock. It is the earlier loss of a pack, 1 against the 2
    // needed, that the recheck now finds.
    s.AddArmorStock(3, -1);
    EXPECT_FALSE(s.IsDesignAvailable(d));

    // Armour kind 0 needs no stock; the hull must be in stock.
    s.AddGadgetStock(type, 1);
    EXPECT_TRUE(s.IsDesignAvailable(d));
    // Hull stock is held within 0 to 255: 1 - 300 gives 0, and below 0 + 250 + 10 gives 255.
    s.AddHullStock(design.hullKind, -300);
    EXPECT_EQ(+(s.HullStockOf(design.hullKind).stock), +(0));
    EXPECT_FALSE(s.IsDesignAvailable(d));
    s.AddHullStock(design.hullKind, 250);
    s.AddHullStock(design.hullKind, 10);
    EXPECT_EQ(+(s.HullStockOf(design.hullKind).stock), +(255));
    EXPECT_TRUE(s.TakeHullStockChanged());
}

// Nothing is served here, so the queue count is the total of bytes sent. Three rounds would make
// 33 bytes if requests repeated; 11 shows that they went out once. ForgetBaseData clears that
// memory, and the base block costs its 5 bytes again.
TEST_F(Storage, EachRequestGoesOutOnceUntilForgotten) {
    FakeServer::Start();
    BaseEntry base{};
    base.baseId = 77;
    ClientStorage& s = MakeClientStorage(base);
    for (int frame = 0; frame < 3; ++frame) {
        s.RequestBaseBlock();
        s.RequestGadgetPrices();
        s.RequestBays();
    }
    EXPECT_EQ(+(FakeServer::ToServer().Count()), +(5 + 5 + 1)) << "one request each, the base id after two";
    s.RequestBays(true);
    EXPECT_EQ(+(FakeServer::ToServer().Count()), +(12)) << "a forced request goes out again";
    s.ForgetBaseData();
    s.RequestBaseBlock();
    EXPECT_EQ(+(FakeServer::ToServer().Count()), +(17));
}

TEST_F(Storage, TheFakeServerAnswersTheShipManagerWithTheFreeShop) {
    ShipDescription bare = preset_;
    bare.gadgetCount = 0;
    WriteDesigns({preset_, bare});
    FakeServer::Start();
    LiveSettings().game_ship = 0;
    ClientStorage& s = MakeClientStorage(BaseEntry{});
    auto askAll = [&] {
        // Bytes 50, 77 and 78 go straight to the server, outside the storage's rule of asking
        // once.
        FakeServer::SendByte(50);
        s.RequestBaseBlock();
        s.RequestGadgetPrices();
        s.RequestArmorPrices();
        s.RequestBaseFuel();
        s.RequestBaseEnergy();
        s.RequestBays();
        s.RequestArmorState();
        s.RequestShipGadgets();
        s.RequestHullStock();
        FakeServer::SendByte(77);
        FakeServer::SendByte(78);
    };
    askAll();
    EXPECT_FALSE(s.IsBaseDataReady()) << "answers wait for Serve";
    ASSERT_EQ(FakeServer::Serve(), 0);
    EXPECT_TRUE(s.IsBaseDataReady());
    EXPECT_TRUE(s.IsShipDataReady());
    EXPECT_EQ(+(s.Funds()), +(2000000000));
    EXPECT_EQ(+(s.GadgetStock(PackedType())), +(100000));
    EXPECT_EQ(+(s.GadgetPrice(PackedType())), +(0));
    EXPECT_EQ(+(s.HullStockOf(0).stock), +(255));
    EXPECT_EQ(+(s.ShipGadgetCount()), +(preset_.gadgetCount));
    EXPECT_GT(+(s.ArmourSlotCount()), +(0));

    // Every bay's free volume is its capacity less what its gadgets take.
    GadgetTable table;
    // Without a bay the loop below would pass without checking anything.
    ASSERT_GT(+(s.BayCount()), +(0));
    for (int b = 0; b < s.BayCount(); ++b) {
        int32_t used = 0;
        for (int i = 0; i < preset_.gadgetCount; ++i) {
            const CompactGadgetEntry& e = preset_.gadgets[i];
            if (e.bay != b) continue;
            const GadgetType* t = table.Type(e.type);
            // In a cargo bay a packed gadget takes its volume per pack: volume 3, amount 20 and
            // pack size 10 give 6. Elsewhere the amount does not count. The test for a pack size
            // above 0 also keeps the division from a zero divisor.
            used += s.Bay(b).bayClass == kBayCargo && t->packSize > 0 ? t->volume * e.amount / t->packSize : t->volume;
        }
        EXPECT_EQ(+(s.Bay(b).freeCapacity), +(s.Bay(b).capacity - used)) << "bay " << b;
    }

    // The design without gadgets: an empty list, no fuel, no energy.
    LiveSettings().game_ship = 1;
    // Forced, because the list was already asked for in askAll and a plain request would not go
    // out again.
    s.RequestShipGadgets(true);
    FakeServer::SendByte(77);
    FakeServer::SendByte(78);
    ASSERT_EQ(FakeServer::Serve(), 0);
    EXPECT_EQ(+(s.ShipGadgetCount()), +(0));
    EXPECT_EQ(+(s.ShipFuel()), +(0));
    EXPECT_EQ(+(s.ShipEnergy()), +(0));
}

// Index 10 is 9 + 1, the second record in the file. No client storage is made here, so the lookup
// has to work without one.
TEST_F(Storage, TheSelectedCustomDesignComesFromTheFile) {
    ShipDescription named = preset_;
    std::strcpy(named.name, "Wayfarer");
    WriteDesigns({preset_, named});
    ShipDescription got{};
    LiveSettings().game_ship = 10;
    GetSelectedShipDesign(&got);
    EXPECT_STREQ(got.name, "Wayfarer");
    LiveSettings().game_ship = 12;
    GetSelectedShipDesign(&got);
    EXPECT_EQ(std::memcmp(&got, &preset_, sizeof got), 0) << "past the custom designs: the first preset";
}
