#pragma once
// The trade session of a docked player: from docking to launch, leaving or the next docking,
// the server keeps a ledger of what the player bought and sold at that base (packs of each
// gadget type, pieces of each armour kind), the fuel, energy and repairs paid for, the money
// moved, and the prices quoted to this player at this base. The ledger decides what a client
// may sell, fit or put back (its holding) and settles or reverses its sales, so a client never
// creates money or goods by what it reports.
#include <cstdint>
#include <vector>

struct GalObj;

// Gadget types and armour kinds a ledger tracks (the sizes of the base stock arrays).
constexpr int kLedgerGadgetTypes = 256;
constexpr int kLedgerArmourKinds = 8;
constexpr int kLedgerHullKinds = 8;

// One unit (a pack of a gadget type, a piece of armour) that the player holds off the ship
// (bought or taken off), with the condition it had when it left the ship.
struct HeldUnit {
    uint8_t condition = 100;   // 0..100
    int32_t amount = 0;        // units of the gadget type (1 for armour)
};

// The ledger line of one gadget type or armour kind.
struct LedgerLine {
    int32_t startUnits = 0;    // on the ship at the session's start, counted as the client does
    int32_t bought = 0;        // packs or pieces bought this session
    int32_t sold = 0;          // packs or pieces sold this session
    int32_t unsettled = 0;     // sales paid at the full price and not yet settled
    int64_t paid = 0;          // money the player paid for this line's purchases
    int64_t received = 0;      // money the player received for this line's sales
    bool quoted = false;       // a price was quoted to this player at this base
    int32_t quotedPrice = 0;   // the last quoted price (before its factor)
    float quotedFactor = 1.0f;
    std::vector<HeldUnit> offShip;  // the holding that is not on the ship

    // What the player may hold: on the ship at the start plus bought minus sold.
    int32_t Holding() const { return startUnits + bought - sold; }
};

struct TradeSession {
    bool open = false;
    int32_t baseId = -1;
    uint32_t baseUniqueId = 0;
    int32_t characterIndex = 0xFFFF;
    bool loadoutTaken = false;     // a valid loadout (104) was applied this session
    LedgerLine gadgets[kLedgerGadgetTypes];
    LedgerLine armour[kLedgerArmourKinds];
    bool hullQuoted = false;
    int32_t hullPrices[kLedgerHullKinds] = {};  // price × factor as quoted (85)
    int64_t fuelBought = 0, energyBought = 0;   // units
    int64_t repairs = 0;                        // money paid for repairs
    int64_t moneyIn = 0, moneyOut = 0;          // every credit received and paid this session
};

// ---- lifecycle (the docking, launch and leave paths call these) -----------------------------

// Opens the session of the slot at the base its character is at now, ending any open one first;
// the ship's holding is counted as it stands.
void BeginTradeSession(int slot);
// Ends the slot's session: with no valid loadout every purchase and sale is reversed; otherwise
// the sales whose items are still on the ship are reversed and the rest settled. Nothing when
// no session is open.
void EndTradeSession(int slot);
// The open session of the slot at its character's present base, or null (a session whose base
// is no longer the character's is ended first).
TradeSession* FindTradeSession(int slot);
// Forgets every session without settling (a new game, tests).
void ResetTradeSessions();

// ---- money at the base (also for the stored-ship services) ---------------------------------

// Charges the slot's character `amount` (>= 0) at its base: false, and nothing changes, when
// there is no open session or the money is short (or below 0).
bool ChargeAtBase(int slot, int64_t amount);
// Pays the slot's character `amount` (>= 0) at its base; false without an open session.
bool PayAtBase(int slot, int64_t amount);

// ---- quotes (the market answers record what they told the player) --------------------------

void RecordQuotedEquipment(int slot, int32_t baseId, int type, int32_t price, float factor);
void RecordQuotedArmour(int slot, int32_t baseId, int kind, int32_t price, float factor);
void RecordQuotedHull(int slot, int32_t baseId, int kind, int32_t priceTimesFactor);

// The price the player pays for one pack or piece: the quoted price × factor, truncated (the
// price now when nothing was quoted).
int64_t SessionEquipmentCost(const TradeSession& s, int type);
int64_t SessionArmourCost(const TradeSession& s, int kind);

// ---- holdings -------------------------------------------------------------------------------

// Units of a gadget type on the ship as the client counts what it may sell: packs rounded up
// in a cargo bay, entries in other bays.
int32_t ShipGadgetUnits(const GalObj& ship, int type);
// Pieces of an armour kind (1..7) in the ship's armour slots.
int32_t ShipArmourUnits(const GalObj& ship, int kind);

// A bay's condition: the average of its gadgets' conditions, else 100 unless it is among the
// ship's broken systems (ships of kinds 0, 1, 47 and 56 only).
void RecalcBayHealth(GalObj& ship);

// Fills the message slots 49, 55, 60, 61, 64, 66, 67, 68, 69, 70, 72, 73, 75, 76, 79 and 104.
void InstallTradeSessionHandlers();
