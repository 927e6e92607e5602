/*
 * Holds what the client knows of the base it is docked at, its own ship and the ship designs, and
 * tells the screens when enough has arrived. The Request methods send a signal once through Ask;
 * the answer comes back under the same number to a handler at the end, which reads the message and
 * passes it to the matching Set or Read method. Stock changes then feed
 * UpdateCustomShipAvailability, which decides which designs the base can supply. The handlers must
 * be installed for answers over the link to arrive, but they also work while no storage is open.
 */
#include "netgame/client/client_storage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_state.h"
#include "netgame/client/fake_server.h"
#include "netgame/comm_handle.h"
#include "netgame/net_log.h"
#include "netgame/records/base_records.h"
#include "platform/files.h"
#include "universe/flight/gadget_table.h"
#include "universe/services.h"

namespace {

constexpr uint32_t kPresetDesigns = 10146;
constexpr char kCustomShipFile[] = "custom.shp";
// Size of one design both in the preset resource and in the custom file, which hold the struct's
// bytes as they lie in memory. Changing ShipDescription changes both formats.
constexpr int kDesignBytes = int(sizeof(ShipDescription));

std::unique_ptr<ClientStorage> g_storage;

std::vector<ShipDescription> LoadPresets() {
    std::vector<ShipDescription> out;
    const auto* p = static_cast<const uint8_t*>(DREXL_RequestResource(kPresetDesigns | kResMayBeMissing));
    if (!p) return out;
    // Whole records only, and no more than the preset numbers allow. With fewer presets the
    // numbers between the last one and kPresetDesignCount stand for no design.
    const int n = std::min(kPresetDesignCount, DREXL_BlockSize(p) / kDesignBytes);
    out.resize(size_t(n));
    if (n > 0) std::memcpy(out.data(), p, size_t(n) * sizeof(ShipDescription));
    DREXL_UnRequest(p);
    return out;
}

// Slots shown and their names by the hull model (the customisation layout of each hull).
int ArmourSlotsOf(int32_t model) {
    switch (model) {
    case 144: return 4;
    case 146: return 6;
    case 686: return 4;
    case 688: case 690: case 692: case 694: return 5;
    case 696: return 3;
    default: return 0;
    }
}

}  // namespace

std::string CustomShipFilePath() { return plat::UserPath(kCustomShipFile); }

// A file that is missing or shorter than one record gives an empty list. With 300 records, 255
// become designs and the other 45 go into rest, so that writing the file again does not lose them.
CustomShipFile ReadCustomShipFile(const std::string& path) {
    CustomShipFile file;
    const auto bytes = plat::ReadWholeFile(path.empty() ? CustomShipFilePath() : path);
    if (!bytes || bytes->size() < size_t(kDesignBytes)) return file;
    const size_t records = bytes->size() / size_t(kDesignBytes);
    const size_t held = std::min<size_t>(records, kMaxCustomDesigns);
    file.designs.resize(held);
    std::memcpy(file.designs.data(), bytes->data(), held * size_t(kDesignBytes));
    // The bytes come straight from disk, so the name may fill its field without an end; later code
    // can then treat it as a string.
    for (ShipDescription& d : file.designs) d.name[sizeof d.name - 1] = 0;
    // Whole records past the 255th are kept as they are; a partial record at the end is not a
    // design and is dropped.
    file.rest.assign(bytes->begin() + long(held * size_t(kDesignBytes)),
                     bytes->begin() + long(records * size_t(kDesignBytes)));
    return file;
}

// Puts the designs first and rest after them, the order in which ReadCustomShipFile splits them.
// If a design was deleted in between, the first record of rest moves into the range that is read
// as designs next time.
bool WriteCustomShipFile(const CustomShipFile& file, const std::string& path) {
    std::vector<uint8_t> bytes(file.designs.size() * size_t(kDesignBytes));
    if (!bytes.empty()) std::memcpy(bytes.data(), file.designs.data(), bytes.size());
    bytes.insert(bytes.end(), file.rest.begin(), file.rest.end());
    return plat::WriteFileAtomic(path.empty() ? CustomShipFilePath() : path, bytes.data(), bytes.size());
}

// ---- construction -----------------------------------------------------------------------------

ClientStorage::ClientStorage(const BaseEntry& entry, const std::string& customShipPath)
    : base_(entry), customPath_(customShipPath) {
    created_ = GetCentiseconds();
    presets_ = LoadPresets();
    custom_ = ReadCustomShipFile(customPath_);
    offered_.resize(custom_.designs.size());
    // Kept beside the designs, one mark for each, so a design that fails validation stays in the
    // file and in the list but is not offered.
    for (size_t i = 0; i < custom_.designs.size(); ++i) offered_[i] = ValidateShipDesign(custom_.designs[i]) ? 1 : 0;
    // Covers the presets and then the custom designs, all unavailable until stock figures arrive
    // and a recheck with a positive delta runs.
    available_.assign(size_t(kPresetDesignCount) + custom_.designs.size(), 0);
    SettingsBlock& s = LiveSettings();
    // The last valid number is kPresetDesignCount - 1 plus the custom count. A saved choice past
    // it, for instance after the file has shrunk, falls back to design 0.
    if (s.game_ship > kPresetDesignCount - 1 + CustomShipCount()) s.game_ship = 0;
}

// ---- requests ---------------------------------------------------------------------------------

void ClientStorage::SendRequest(uint8_t signal, bool withBase) {
    FakeServer::SendByte(signal);
    if (withBase) FakeServer::SendInt(base_.baseId);
    // Over the real link the message is pushed out at once; with the fake server on there is no
    // link traffic to flush.
    if (!FakeServer::IsOn()) Client().link.Flush(0);
}

// A group asked for is not asked again until its answer, a force or ForgetBaseData: the
// screens may ask every frame.
bool ClientStorage::Ask(uint8_t signal, bool received, bool force) {
    // Dropping the mark first means a forced call gets past both tests below and returns true. The
    // caller must then send, since the signal is marked as asked from here on.
    if (force) asked_.reset(signal);
    if ((received && !force) || asked_.test(signal)) return false;
    asked_.set(signal);
    return true;
}

void ClientStorage::RequestArmorState(bool force) {
    if (!Ask(52, armourReceived_, force)) return;
    armourReceived_ = false;
    // IsShipDataReady latches, so the flag has to be dropped by hand or the screens would go on
    // using the old armour as current. A refused Ask changes nothing.
    shipDataReady_ = false;
    SendRequest(52, false);
}

void ClientStorage::RequestShipGadgets(bool force) {
    if (!Ask(53, gadgetCount_ >= 0, force)) return;
    shipDataReady_ = false;
    SendRequest(53, false);
}

void ClientStorage::RequestBays(bool force) {
    if (!Ask(54, bayCount_ >= 0, force)) return;
    shipDataReady_ = false;
    SendRequest(54, false);
}

void ClientStorage::RequestBaseBlock() {
    if (Ask(56, baseBlockReceived_, false)) SendRequest(56, true);
}
void ClientStorage::RequestGadgetPrices() {
    if (Ask(62, gadgetPricesReceived_, false)) SendRequest(62, true);
}
void ClientStorage::RequestArmorPrices() {
    if (Ask(63, armourPricesReceived_, false)) SendRequest(63, true);
}
void ClientStorage::RequestBaseFuel() {
    if (Ask(71, baseFuelReceived_, false)) SendRequest(71, true);
}
void ClientStorage::RequestBaseEnergy() {
    if (Ask(74, baseEnergyReceived_, false)) SendRequest(74, true);
}
void ClientStorage::RequestStoredShips(bool force) {
    if (!Ask(81, shipListReceived_, force)) return;
    shipListReceived_ = false;
    SendRequest(81, true);
}
void ClientStorage::RequestHullStock() {
    if (Ask(85, hullStockReceived_, false)) SendRequest(85, false);
}

// ---- answers ----------------------------------------------------------------------------------

void ClientStorage::SetFunds(int32_t funds) {
    asked_.reset(50);
    funds_ = funds;
    fundsReceived_ = true;
}

void ClientStorage::AddFunds(int32_t delta) { funds_ += delta; }

void ClientStorage::SetArmorNames(const ArmourState& state) {
    asked_.reset(52);
    armour_ = state;
    // The hull is looked up when the answer arrives, so the slot count belongs to the ship of that
    // moment.
    armourModel_ = GetHullModel();
    // A hull without an armour layout gets no slot names (it has nothing to show).
    armourSlots_ = ArmourSlotsOf(armourModel_);
    armourReceived_ = true;
}

const char* ClientStorage::ArmourSlotName(int i) const {
    static const char* const kNames[6] = {"Bay0", "Bay1", "Bay2", "Bay3", "Bay4", "Bay5"};
    // Hull model 144 has four slots, so 0 to 3 give names and 4 gives null. Callers must be ready
    // for null.
    return i >= 0 && i < armourSlots_ ? kNames[i] : nullptr;
}

// Each entry is a gadget followed by its fill, and the two vectors stay parallel. An unreadable
// entry ends the list and those before it are kept. A count of 0 or less gives gadgetCount_ 0,
// which still means received; a negative gadgetCount_ means not yet.
void ClientStorage::SetShipGadgets() {
    asked_.reset(53);
    int32_t count = 0;
    FakeServer::ReceiveInt(count);
    gadgets_.clear();
    fills_.clear();
    // Every entry the answer carries is read; 128 are kept.
    for (int32_t i = 0; i < count; ++i) {
        CompactGadgetEntry e{};
        int32_t fill = 0;
        if (!FakeServer::ReceiveGadget(e) || !FakeServer::ReceiveInt(fill)) break;
        if (gadgets_.size() < size_t(kMaxShipGadgets)) {
            gadgets_.push_back(e);
            fills_.push_back(fill);
        }
    }
    gadgetCount_ = int(gadgets_.size());
}

void ClientStorage::SetBayInfo(bool withNotWorkingList) {
    asked_.reset(54);
    int32_t count = 0;
    FakeServer::ReceiveInt(count);
    // Gathered aside, so an answer without bays does not replace the bays held before. Entries
    // past the 32nd are read for the sake of the link and dropped.
    std::vector<BayRecord> bays;
    for (int32_t i = 0; i < count; ++i) {
        BayRecord b{};
        if (!FakeServer::ReceiveBay(b)) break;
        b.name[sizeof b.name - 1] = 0;
        if (bays.size() < 32) bays.push_back(b);
    }
    notWorking_.clear();
    if (withNotWorkingList) {
        uint8_t n = 0;
        FakeServer::ReceiveByte(n);
        for (int i = 0; i < n; ++i) {
            uint8_t bay = 0;
            FakeServer::ReceiveByte(bay);
            notWorking_.push_back(bay);
        }
    } else {
        // In this form the answer carries a condition byte for each bay in place of the list. The
        // bytes are read to reach the end of the answer and are not kept.
        for (int32_t i = 0; i < count; ++i) {
            uint8_t condition = 0;
            FakeServer::ReceiveByte(condition);
        }
    }
    // A ship without bays cannot be shown: its data stays not ready.
    if (bays.empty()) {
        NetLog("client: the server sent a bay list without bays");
        bayCount_ = -1;
        return;
    }
    bays_ = std::move(bays);
    bayCount_ = int(bays_.size());
}

int ClientStorage::BayCondition(int i) const {
    // The answer only says which bays do not work, so the condition is all or nothing: with bay 2
    // listed, bay 2 gives 0 and bay 1 gives 100.
    return std::find(notWorking_.begin(), notWorking_.end(), uint8_t(i)) != notWorking_.end() ? 0 : 100;
}

void ClientStorage::SetBaseBlock(const BaseBlock& block) {
    asked_.reset(56);
    baseBlock_ = block;
    baseBlockReceived_ = true;
    // A new block can raise some stocks and lower others. The first pass looks at the designs now
    // unavailable, the second at those now available, so both directions are needed.
    UpdateCustomShipAvailability(1);
    UpdateCustomShipAvailability(-1);
}

void ClientStorage::SetGadgetPrices(const GadgetPrices& prices) {
    asked_.reset(62);
    gadgetPrices_ = prices;
    gadgetPricesReceived_ = true;
}

void ClientStorage::SetArmorPrices(const ArmourPrice (&prices)[kPricedArmourKinds]) {
    asked_.reset(63);
    std::copy(std::begin(prices), std::end(prices), armourPrices_);
    armourPricesReceived_ = true;
}

void ClientStorage::SetBaseFuel(int32_t stock, int32_t price) {
    asked_.reset(71);
    // Places 0 and 1 hold the base's stock and price, 2 and 3 the ship's present amount and its
    // most. The energy array is laid out the same way, and each half has its own received flag.
    fuel_[0] = stock;
    fuel_[1] = price;
    baseFuelReceived_ = true;
}
void ClientStorage::SetBaseEnergy(int32_t stock, int32_t price) {
    asked_.reset(74);
    energy_[0] = stock;
    energy_[1] = price;
    baseEnergyReceived_ = true;
}
void ClientStorage::SetShipFuel(int32_t current, int32_t most) {
    fuel_[2] = current;
    fuel_[3] = most;
    shipFuelReceived_ = true;
}
void ClientStorage::SetShipEnergy(int32_t current, int32_t most) {
    energy_[2] = current;
    energy_[3] = most;
    shipEnergyReceived_ = true;
}

void ClientStorage::ReadStoredShips() {
    asked_.reset(81);
    uint8_t count = 0;
    FakeServer::ReceiveByte(count);
    ships_.clear();
    for (int i = 0; i < count; ++i) {
        StoredShipEntry e{};
        if (!FakeServer::ReceiveStoredShip(e)) break;
        e.name[sizeof e.name - 1] = 0;
        ships_.push_back(e);
    }
    // A new request for the list clears shipListReceived_ but leaves shipListArrived_ set.
    shipListReceived_ = shipListArrived_ = true;
}

void ClientStorage::ReadHullStock() {
    asked_.reset(85);
    // No count comes first: the answer holds exactly one record for each stocked hull kind, so
    // kStockedHullKinds is part of the message's format.
    for (HullStock& h : hullStock_) FakeServer::ReceiveHullStock(h);
    hullStockReceived_ = true;
    UpdateCustomShipAvailability(1);
}

void ClientStorage::AddGadgetStock(int type, int32_t delta, bool noRecheck) {
    if (type < 0 || type >= kPricedGadgetTypes) return;
    // A server's change saturates rather than overflow.
    baseBlock_.gadgetStock[type] = int32_t(std::clamp<int64_t>(int64_t(baseBlock_.gadgetStock[type]) + delta, INT32_MIN, INT32_MAX));
    // With noRecheck the stock changes but the availability marks stay as they are until some
    // later recheck.
    if (!noRecheck) UpdateCustomShipAvailability(delta);
}

void ClientStorage::AddArmorStock(int kind, int32_t delta) {
    if (kind < 0 || kind >= kPricedArmourKinds) return;
    baseBlock_.armourStock[kind] = int32_t(std::clamp<int64_t>(int64_t(baseBlock_.armourStock[kind]) + delta, INT32_MIN, INT32_MAX));
    UpdateCustomShipAvailability(delta);
}

void ClientStorage::AddHullStock(int kind, int32_t delta) {
    if (kind < 0 || kind >= kStockedHullKinds) return;
    // Held within the byte: 3 with a change of -5 gives 0, and 250 with +10 gives 255.
    hullStock_[kind].stock = uint8_t(std::clamp<int32_t>(hullStock_[kind].stock + delta, 0, 255));
    hullStockChanged_ = true;
    UpdateCustomShipAvailability(delta);
}

bool ClientStorage::TakeHullStockChanged() {
    // Reading the flag clears it, so a single reader sees each change; a second one asking in the
    // same frame would get false.
    const bool changed = hullStockChanged_;
    hullStockChanged_ = false;
    return changed;
}

// ---- latches ----------------------------------------------------------------------------------

bool ClientStorage::IsBaseDataReady() {
    if (!baseDataReady_)
        baseDataReady_ = fundsReceived_ && baseBlockReceived_ && gadgetPricesReceived_ && armourPricesReceived_ &&
                         baseFuelReceived_ && baseEnergyReceived_ && bayCount_ > 0 && armourReceived_ &&
                         gadgetCount_ >= 0 && hullStockReceived_;
    return baseDataReady_;
}

bool ClientStorage::IsShipDataReady() {
    if (!shipDataReady_)
        shipDataReady_ = gadgetCount_ >= 0 && bayCount_ > 0 && armourReceived_ && shipFuelReceived_ && shipEnergyReceived_;
    return shipDataReady_;
}

// Clearing asked_ lets requests go out again whose answers never came. The gadget and bay counts
// are not touched, so those two groups still count as received and need a force to be asked for
// anew.
void ClientStorage::ForgetBaseData() {
    asked_.reset();
    baseDataReady_ = shipDataReady_ = false;
    fundsReceived_ = baseBlockReceived_ = gadgetPricesReceived_ = armourPricesReceived_ = false;
    baseFuelReceived_ = baseEnergyReceived_ = armourReceived_ = false;
}

// ---- designs ----------------------------------------------------------------------------------

bool ClientStorage::DesignOf(int design, ShipDescription& out) const {
    if (design >= 0 && design < int(presets_.size())) {
        out = presets_[size_t(design)];
        return true;
    }
    // Custom designs start at kPresetDesignCount however many presets were loaded. A number in the
    // gap left by missing presets is negative here and finds nothing.
    const int custom = design - kPresetDesignCount;
    if (custom >= 0 && custom < CustomShipCount()) {
        out = custom_.designs[size_t(custom)];
        return true;
    }
    return false;
}

bool ClientStorage::IsDesignOffered(int design) const {
    const int custom = design - kPresetDesignCount;
    if (design < kPresetDesignCount) return design >= 0 && design < int(presets_.size());
    // The line above has dealt with numbers below kPresetDesignCount, so the index cannot be
    // negative here.
    return custom < int(offered_.size()) && offered_[size_t(custom)] != 0;
}

// Tells whether the base can supply the whole design: a hull in stock, then enough packs of each
// gadget type, then enough armour of each kind. It reads only stock, not prices or funds, and
// changes nothing.
bool ClientStorage::EvaluateDesign(int design) const {
    ShipDescription d{};
    if (!DesignOf(design, d) || !IsDesignOffered(design)) return false;
    if (d.hullKind >= kStockedHullKinds || hullStock_[d.hullKind].stock < 1) return false;
    GadgetTable table;
    int64_t packs[kPricedGadgetTypes] = {};
    for (int i = 0; i < std::min<int>(d.gadgetCount, 128); ++i) {
        const CompactGadgetEntry& e = d.gadgets[i];
        const GadgetType* t = table.Type(e.type);
        if (!t || e.type >= kPricedGadgetTypes) return false;
        // Entries of one type are added up before the comparison, since each alone might fit while
        // the sum does not. An amount of 250 with a pack size of 100 counts as 2 packs; a pack
        // size of 0 counts as none.
        packs[e.type] += t->packSize > 0 ? e.amount / t->packSize : 0;
    }
    for (int type = 0; type < kPricedGadgetTypes; ++type)
        if (packs[type] > baseBlock_.gadgetStock[type]) return false;
    int kinds[kPricedArmourKinds] = {};
    for (uint8_t k : d.armour)
        if (k < kPricedArmourKinds) ++kinds[k];
    // Starts at 1, so armour kind 0 is never checked against the stock. A need equal to the stock
    // is still met.
    for (int k = 1; k < kPricedArmourKinds; ++k)
        if (kinds[k] > baseBlock_.armourStock[k]) return false;
    return true;
}

// Only the sign of delta matters: a positive one tests the unavailable designs, a negative one the
// available ones, and 0 does nothing. The changed flag is raised only when a mark really flips.
void ClientStorage::UpdateCustomShipAvailability(int delta) {
    if (delta == 0) return;
    for (size_t d = 0; d < available_.size(); ++d) {
        // A rise can only make designs available, a fall only take them away.
        if ((delta > 0) == (available_[d] != 0)) continue;
        const uint8_t now = EvaluateDesign(int(d)) ? 1 : 0;
        if (now != available_[d]) {
            available_[d] = now;
            availabilityChanged_ = true;
        }
    }
}

bool ClientStorage::IsDesignAvailable(int design) const {
    return design >= 0 && design < int(available_.size()) && available_[size_t(design)] != 0;
}

bool ClientStorage::TakeAvailabilityChanged() {
    const bool changed = availabilityChanged_;
    availabilityChanged_ = false;
    return changed;
}

bool ClientStorage::AddCustomShip(const ShipDescription& design) {
    if (CustomShipCount() >= kMaxCustomDesigns) return false;
    custom_.designs.push_back(design);
    offered_.push_back(ValidateShipDesign(design) ? 1 : 0);
    // The marks are all set to 0 and built again by one pass upwards, so each design that turns
    // out available also raises the changed flag. The design is in memory only until
    // WriteCustomShips runs.
    available_.assign(size_t(kPresetDesignCount) + custom_.designs.size(), 0);
    UpdateCustomShipAvailability(1);
    return true;
}

void ClientStorage::DeleteCustomShip(int i) {
    if (i < 0 || i >= CustomShipCount()) return;
    // The three lists run in parallel and must lose the same design; available_ has the presets in
    // front, hence its offset. Later designs move down, so the one numbered kPresetDesignCount + i
    // + 1 becomes kPresetDesignCount + i.
    custom_.designs.erase(custom_.designs.begin() + i);
    offered_.erase(offered_.begin() + i);
    available_.erase(available_.begin() + kPresetDesignCount + i);
}

void ClientStorage::SwapCustomShipToFront(int i) {
    if (i <= 0 || i >= CustomShipCount()) return;
    std::swap(custom_.designs[0], custom_.designs[size_t(i)]);
    std::swap(offered_[0], offered_[size_t(i)]);
    // The mark moves with its design, so no recheck is needed after the swap.
    std::swap(available_[kPresetDesignCount], available_[size_t(kPresetDesignCount + i)]);
}

// The same position is swapped in the custom designs and in the stored ships, each within its own
// length, so one list may change while the other is too short. Position 0 is already in front and
// changes nothing.
void ClientStorage::SwapShipToFront(int i) {
    SwapCustomShipToFront(i);
    if (i > 0 && i < StoredShipCount()) std::swap(ships_[0], ships_[size_t(i)]);
    SettingsBlock& s = LiveSettings();
    // A selection on the moved design follows it: with i = 3, kPresetDesignCount + 3 becomes
    // kPresetDesignCount.
    if (i > 0 && s.game_ship == kPresetDesignCount + i) s.game_ship = kPresetDesignCount;
}

bool ClientStorage::WriteCustomShips() {
    if (WriteCustomShipFile(custom_, customPath_)) return true;
    NetLog("client: %s could not be written; the designs saved before are kept", kCustomShipFile);
    return false;
}

// ---- accessors --------------------------------------------------------------------------------

int ClientStorage::GadgetPrice(int type) const {
    if (type < 0 || type >= kPricedGadgetTypes) return 0;
    // The cast drops a fraction rather than rounding, so a product of 187.5 is a price of 187.
    return int(gadgetPrices_.prices[type] * gadgetPrices_.factors[type]);
}

int32_t ClientStorage::GadgetStock(int type) const {
    return type >= 0 && type < kPricedGadgetTypes ? baseBlock_.gadgetStock[type] : 0;
}

int ClientStorage::ArmourPriceOf(int kind) const {
    if (kind < 0 || kind >= kPricedArmourKinds) return 0;
    return int(armourPrices_[kind].price * armourPrices_[kind].factor);
}

int32_t ClientStorage::GetHullModel() const {
    // Without a game the ship is the design being customised.
    if (FakeServer::IsOn()) {
        const int n = LiveSettings().game_ship;
        return n >= 0 && n < CustomShipCount() ? GetHullModelId(CustomShip(n).hullKind) : 0;
    }
    const int hull = Client().ownShip.own.hullKind;
    // An own-ship hull kind outside the table gives model 0, for which ArmourSlotsOf returns no
    // slots.
    return hull >= 0 && hull < 10 ? kHullModelTable[hull] : 0;
}

// ---- the one storage and the client's handlers ------------------------------------------------

ClientStorage* TheClientStorage() { return g_storage.get(); }

ClientStorage& MakeClientStorage(const BaseEntry& entry) {
    // The new storage is complete before the old one is destroyed. Pointers and references to the
    // old one are invalid afterwards, so ask TheClientStorage again instead of keeping them.
    g_storage = std::make_unique<ClientStorage>(entry);
    return *g_storage;
}

void DeleteClientStorage() { g_storage.reset(); }

namespace {

// Answers over the link: each handler reads its whole message (also when no storage is open,
// so that the link stays in step) and fills the storage when there is one.
ClientStorage* Open() { return TheClientStorage(); }

int OnFunds(COMM_HANDLE& link, uint8_t) {
    int32_t v = 0;
    FakeServer::ReceiveInt(v);
    // Tested before the value is passed on, so a message cut short leaves the funds as they were.
    if (link.Overrun()) return -1;
    if (ClientStorage* s = Open()) s->SetFunds(v);
    return 0;
}

int OnArmourState(COMM_HANDLE& link, uint8_t) {
    ArmourState a{};
    if (DecodeArmorState(link, a) != 0) return -1;
    if (ClientStorage* s = Open()) s->SetArmorNames(a);
    return 0;
}

// A list whose count the server sends first; a count past what the link can hold is refused.
bool CountFits(COMM_HANDLE& link, int32_t count, int least) {
    // The product is taken in 64 bits so that a huge count cannot wrap round and pass. With 150
    // waiting on the link, a count of 100 at 2 each needs 200 and is refused.
    return count >= 0 && int64_t(count) * least <= link.incoming.Count();
}

int OnShipGadgets(COMM_HANDLE& link, uint8_t) {
    if (ClientStorage* s = Open()) {
        s->SetShipGadgets();
        return link.Overrun() ? -1 : 0;
    }
    // Reads the same sequence as SetShipGadgets and throws it away. A change to the message has to
    // be made in both places, or the next message would be read from the wrong byte.
    int32_t n = 0;
    FakeServer::ReceiveInt(n);
    if (!CountFits(link, n, 2)) return -1;
    for (int32_t i = 0; i < n && !link.Overrun(); ++i) {
        CompactGadgetEntry e{};
        int32_t fill = 0;
        FakeServer::ReceiveGadget(e);
        FakeServer::ReceiveInt(fill);
    }
    return link.Overrun() ? -1 : 0;
}

int OnBays(COMM_HANDLE& link, uint8_t) {
    if (ClientStorage* s = Open()) {
        // The message over the link carries the list of bays that do not work, hence true; the
        // branch below reads that list as well.
        s->SetBayInfo(true);
        return link.Overrun() ? -1 : 0;
    }
    int32_t n = 0;
    FakeServer::ReceiveInt(n);
    if (!CountFits(link, n, 1)) return -1;
    for (int32_t i = 0; i < n && !link.Overrun(); ++i) {
        BayRecord b{};
        FakeServer::ReceiveBay(b);
    }
    uint8_t broken = 0, bay = 0;
    FakeServer::ReceiveByte(broken);
    for (int i = 0; i < broken && !link.Overrun(); ++i) FakeServer::ReceiveByte(bay);
    return link.Overrun() ? -1 : 0;
}

int OnBaseBlock(COMM_HANDLE& link, uint8_t) {
    BaseBlock b{};
    if (DecodeBaseBlock(link, b) != 0) return -1;
    if (ClientStorage* s = Open()) s->SetBaseBlock(b);
    return 0;
}

int OnGadgetPrices(COMM_HANDLE& link, uint8_t) {
    GadgetPrices p{};
    if (DecodeGadgetPrices(link, p) != 0) return -1;
    if (ClientStorage* s = Open()) s->SetGadgetPrices(p);
    return 0;
}

int OnArmourPrices(COMM_HANDLE& link, uint8_t) {
    // Decoded into a local array, so a failure at a later kind does not leave the storage with a
    // mixture of old and new prices.
    ArmourPrice p[kPricedArmourKinds]{};
    for (ArmourPrice& a : p)
        if (DecodeArmorPrice(link, a) != 0) return -1;
    if (ClientStorage* s = Open()) s->SetArmorPrices(p);
    return 0;
}

int OnTwoValues(COMM_HANDLE& link, uint8_t kind) {
    int32_t a = 0, b = 0;
    FakeServer::ReceiveInt(a);
    FakeServer::ReceiveInt(b);
    if (link.Overrun()) return -1;
    ClientStorage* s = Open();
    if (!s) return 0;
    if (kind == 71) s->SetBaseFuel(a, b);
    else if (kind == 74) s->SetBaseEnergy(a, b);
    else if (kind == 77) s->SetShipFuel(a, b);
    else s->SetShipEnergy(a, b);
    return 0;
}

// 55: a gadget type's stock at the base changed by the effective change.
int OnGadgetStockChange(COMM_HANDLE& link, uint8_t) {
    uint8_t item = 0;
    int32_t change = 0;
    FakeServer::ReceiveByte(item);
    FakeServer::ReceiveInt(change);
    if (link.Overrun()) return -1;
    if (ClientStorage* s = Open()) s->AddGadgetStock(item, change);
    return 0;
}

// 68: an armour kind's stock changed (16 bits).
int OnArmourStockChange(COMM_HANDLE& link, uint8_t) {
    uint8_t kind = 0;
    int16_t change = 0;
    FakeServer::ReceiveByte(kind);
    FakeServer::ReceiveBlock(&change, 2);  // little-endian, as the wire
    if (link.Overrun()) return -1;
    if (ClientStorage* s = Open()) s->AddArmorStock(kind, change);
    return 0;
}

int OnHullStockChange(COMM_HANDLE& link, uint8_t) {
    const uint8_t kind = link.ReceiveByte();
    // The change is a signed byte: 255 on the wire is -1, one hull fewer.
    const int8_t delta = int8_t(link.ReceiveByte());
    if (link.Overrun()) return -1;
    if (ClientStorage* s = Open()) s->AddHullStock(kind, delta);
    return 0;
}

int OnStoredShips(COMM_HANDLE& link, uint8_t) {
    if (ClientStorage* s = Open()) {
        s->ReadStoredShips();
        return link.Overrun() ? -1 : 0;
    }
    // The count is a single byte, at most 255, so it needs no CountFits test; the loop also stops
    // once the link runs dry.
    uint8_t n = 0;
    FakeServer::ReceiveByte(n);
    for (int i = 0; i < n && !link.Overrun(); ++i) {
        StoredShipEntry e{};
        FakeServer::ReceiveStoredShip(e);
    }
    return link.Overrun() ? -1 : 0;
}

int OnHullStock(COMM_HANDLE& link, uint8_t) {
    HullStock h[kStockedHullKinds]{};
    if (ClientStorage* s = Open()) {
        s->ReadHullStock();
    } else {
        for (HullStock& x : h) FakeServer::ReceiveHullStock(x);
    }
    return link.Overrun() ? -1 : 0;
}

// The name lists (bases, players at the base, characters) and the contract targets' four
// lists: a count, then the records. The screens that show them read them through the base
// services; the storage keeps them only for as long as the lists are this simple.
int OnNameList(COMM_HANDLE& link, uint8_t kind) {
    // Message 114 brings four lists one after another, each with its own count, and the others
    // bring one. The records are read to keep the link in step and then dropped.
    const int lists = kind == 114 ? 4 : 1;
    for (int l = 0; l < lists; ++l) {
        int32_t n = 0;
        FakeServer::ReceiveInt(n);
        if (!CountFits(link, n, 1)) return -1;
        for (int32_t i = 0; i < n && !link.Overrun(); ++i) {
            NameRecord r{};
            FakeServer::ReceiveNameRecord(r);
        }
    }
    return link.Overrun() ? -1 : 0;
}

int OnItemPrices(COMM_HANDLE& link, uint8_t) {
    int32_t n = 0;
    FakeServer::ReceiveInt(n);
    if (!CountFits(link, n, 1)) return -1;
    // The prices are decoded only to step over them; nothing is handed to the storage.
    for (int32_t i = 0; i < n && !link.Overrun(); ++i) {
        ItemPriceAtBase r{};
        if (DecodeItemPriceAtBase(link, r) != 0) return -1;
    }
    return link.Overrun() ? -1 : 0;
}

int OnLaunchAnswer(COMM_HANDLE& link, uint8_t) {
    const uint8_t answer = link.ReceiveByte();
    if (link.Overrun()) return -1;
    if (ClientStorage* s = Open()) s->SetLaunchAnswer(answer);
    return 0;
}

}  // namespace

// Handlers look up the storage when a message comes, so they can be installed before one is made
// and stay valid when it is replaced or deleted.
void InstallClientStorageHandlers() {
    SetServerMessageHandler(50, &OnFunds);
    SetServerMessageHandler(52, &OnArmourState);
    SetServerMessageHandler(53, &OnShipGadgets);
    SetServerMessageHandler(54, &OnBays);
    SetServerMessageHandler(55, &OnGadgetStockChange);
    SetServerMessageHandler(56, &OnBaseBlock);
    SetServerMessageHandler(62, &OnGadgetPrices);
    SetServerMessageHandler(63, &OnArmourPrices);
    SetServerMessageHandler(68, &OnArmourStockChange);
    for (uint8_t k : {71, 74, 77, 78}) SetServerMessageHandler(k, &OnTwoValues);
    SetServerMessageHandler(79, &OnHullStockChange);
    SetServerMessageHandler(81, &OnStoredShips);
    SetServerMessageHandler(85, &OnHullStock);
    for (uint8_t k : {90, 93, 114, 152}) SetServerMessageHandler(k, &OnNameList);
    SetServerMessageHandler(91, &OnItemPrices);
    SetServerMessageHandler(144, &OnLaunchAnswer);
}
