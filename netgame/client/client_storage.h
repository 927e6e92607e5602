#pragma once
// The client's cache of what the base and ship screens show while the player is docked (money,
// the base's stocks and prices, the ship's gadgets, bays, armour, fuel and energy, the stored
// ships, name lists) and the player's custom ship designs with their file custom.shp. Each
// missing group is asked for once with a request message; the answer of the same number fills
// it. Requests and answers go through the FakeServer wrappers: over the client link, or to the
// local fake server while the ship manager runs without a game.
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "netgame/records/base_records.h"
#include "universe/services.h"

constexpr int kMaxCustomDesigns = 255;
constexpr int kMaxShipGadgets = 128;

// The designs of custom.shp (bare 948-byte records). At most 255 are held; the bytes of any
// further records are kept in `rest` so that writing the file back loses none.
struct CustomShipFile {
    std::vector<ShipDescription> designs;
    std::vector<uint8_t> rest;
};
// Reads custom.shp from the user folder (or the path given); a missing or empty file gives no
// designs, a short one none either.
CustomShipFile ReadCustomShipFile(const std::string& path = {});
// Replaces the file atomically; false (the old file stays) when it cannot be written.
bool WriteCustomShipFile(const CustomShipFile& file, const std::string& path = {});
std::string CustomShipFilePath();

class ClientStorage {
public:
    explicit ClientStorage(const BaseEntry& entry, const std::string& customShipPath = {});
    ~ClientStorage() = default;
    ClientStorage(const ClientStorage&) = delete;
    ClientStorage& operator=(const ClientStorage&) = delete;

    // ---- requests: each goes out once until forgotten or forced ----
    void RequestArmorState(bool force = false);
    void RequestShipGadgets(bool force = false);
    void RequestBays(bool force = false);
    void RequestBaseBlock();
    void RequestGadgetPrices();
    void RequestArmorPrices();
    void RequestBaseFuel();
    void RequestBaseEnergy();
    void RequestStoredShips(bool force = false);
    void RequestHullStock();

    // ---- answers, read through the FakeServer wrappers after their signal ----
    void SetFunds(int32_t funds);
    void AddFunds(int32_t delta);
    void SetArmorNames(const ArmourState& state);
    void SetShipGadgets();
    void SetBayInfo(bool withNotWorkingList);
    void SetBaseBlock(const BaseBlock& block);
    void SetGadgetPrices(const GadgetPrices& prices);
    void SetArmorPrices(const ArmourPrice (&prices)[kPricedArmourKinds]);
    void SetBaseFuel(int32_t stock, int32_t price);
    void SetBaseEnergy(int32_t stock, int32_t price);
    void SetShipFuel(int32_t current, int32_t most);
    void SetShipEnergy(int32_t current, int32_t most);
    void ReadStoredShips();
    void ReadHullStock();
    void AddGadgetStock(int type, int32_t delta, bool noRecheck = false);
    void AddArmorStock(int kind, int32_t delta);
    void AddHullStock(int kind, int32_t delta);
    void SetLaunchAnswer(uint8_t answer) { launchAnswer_ = answer; }

    // ---- latches ----
    bool IsBaseDataReady();
    bool IsShipDataReady();
    void ForgetBaseData();

    // ---- designs: 0..8 the presets, 9 + n the n-th custom design ----
    int CustomShipCount() const { return int(custom_.designs.size()); }
    const ShipDescription& CustomShip(int i) const { return custom_.designs[size_t(i)]; }
    ShipDescription& CustomShipForEditing(int i) { return custom_.designs[size_t(i)]; }
    // False when 255 designs are held already.
    bool AddCustomShip(const ShipDescription& design);
    void DeleteCustomShip(int i);
    void SwapCustomShipToFront(int i);
    void SwapShipToFront(int i);
    // Saves the designs; false (reported, the old file stays) when the file cannot be written.
    bool WriteCustomShips();
    // Whether design d can be built at this base, and whether a design passes the design check
    // (one that fails stays in the file but is not offered).
    bool IsDesignAvailable(int design) const;
    bool IsDesignOffered(int design) const;
    void UpdateCustomShipAvailability(int delta);
    bool TakeAvailabilityChanged();

    // ---- accessors ----
    int32_t Funds() const { return funds_; }
    const BaseEntry& Base() const { return base_; }
    const BaseBlock& BaseData() const { return baseBlock_; }
    int GadgetPrice(int type) const;
    int32_t GadgetStock(int type) const;
    int ShipGadgetCount() const { return gadgetCount_; }
    const CompactGadgetEntry& ShipGadget(int i) const { return gadgets_[size_t(i)]; }
    int32_t ShipGadgetFill(int i) const { return fills_[size_t(i)]; }
    int BayCount() const { return bayCount_; }
    const BayRecord& Bay(int i) const { return bays_[size_t(i)]; }
    int BayCondition(int i) const;
    int ArmourSlotCount() const { return armourSlots_; }
    const char* ArmourSlotName(int i) const;
    uint8_t ArmourKind(int slot) const { return armour_.kinds[slot]; }
    int ArmourDamage(int slot) const { return 100 - armour_.conditions[slot]; }
    int ArmourPriceOf(int kind) const;
    const HullStock& HullStockOf(int kind) const { return hullStock_[kind]; }
    bool TakeHullStockChanged();
    int32_t BaseFuelStock() const { return fuel_[0]; }
    int32_t BaseFuelPrice() const { return fuel_[1]; }
    int32_t ShipFuel() const { return fuel_[2]; }
    int32_t ShipFuelMost() const { return fuel_[3]; }
    int32_t BaseEnergyStock() const { return energy_[0]; }
    int32_t ShipEnergy() const { return energy_[2]; }
    int StoredShipCount() const { return int(ships_.size()); }
    const StoredShipEntry& StoredShip(int i) const { return ships_[size_t(i)]; }
    uint8_t LaunchAnswer() const { return launchAnswer_; }
    // The hull model of the own ship's hull kind (through the hull model table).
    int32_t GetHullModel() const;

private:
    void SendRequest(uint8_t signal, bool withBase);
    bool Ask(uint8_t signal, bool received, bool force);
    bool DesignOf(int design, ShipDescription& out) const;
    bool EvaluateDesign(int design) const;

    int32_t funds_ = 0;
    BaseEntry base_{};
    uint32_t created_ = 0;
    std::vector<CompactGadgetEntry> gadgets_;
    std::vector<int32_t> fills_;
    int gadgetCount_ = -1;
    std::vector<BayRecord> bays_;
    int bayCount_ = -1;
    std::vector<uint8_t> notWorking_;
    BaseBlock baseBlock_{};
    bool baseBlockReceived_ = false;
    GadgetPrices gadgetPrices_{};
    bool gadgetPricesReceived_ = false;
    ArmourState armour_{};
    bool armourReceived_ = false;
    int armourSlots_ = 0;
    int32_t armourModel_ = 0;
    ArmourPrice armourPrices_[kPricedArmourKinds]{};
    bool armourPricesReceived_ = false;
    int32_t fuel_[4] = {}, energy_[4] = {};
    bool baseFuelReceived_ = false, baseEnergyReceived_ = false;
    bool shipEnergyReceived_ = false, shipFuelReceived_ = false;
    std::vector<uint8_t> available_;
    bool availabilityChanged_ = false;
    std::vector<StoredShipEntry> ships_;
    bool shipListArrived_ = false, shipListReceived_ = false;
    bool hullStockReceived_ = false, hullStockChanged_ = false;
    HullStock hullStock_[kStockedHullKinds]{};
    CustomShipFile custom_;
    std::vector<uint8_t> offered_;
    std::string customPath_;
    uint8_t launchAnswer_ = 0;
    bool baseDataReady_ = false, shipDataReady_ = false, fundsReceived_ = false;
    std::vector<ShipDescription> presets_;
    std::bitset<256> asked_;
};

// The one storage of the client (null while none is made).
ClientStorage* TheClientStorage();
// Makes the storage for a base (replacing one that exists) and deletes it.
ClientStorage& MakeClientStorage(const BaseEntry& entry);
void DeleteClientStorage();

// The client's handlers of the base answers (messages 45, 50, 52–56, 62, 63, 68, 71, 74, 77–79,
// 81, 85, 90, 91, 93, 114, 144, 152).
void InstallClientStorageHandlers();
