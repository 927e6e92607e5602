/*
 * Turns the cargo of a docked ship into contract progress. The client slot leads to the character,
 * its ship, its contract list and the base it is at; the type of the first contract then decides
 * which gadget entries are passed to CountContractDelivery. The two functions at the end answer
 * with fixed values.
 */
#include "story/docking_story.h"

#include <climits>
#include <cstring>
#include <vector>

#include "ai/services.h"
#include "netgame/server/server.h"
#include "netgame/services.h"
#include "story/characters/characters.h"
#include "story/contract_database.h"
#include "universe/services.h"

void ReportContractCargoOnDock(int slot) {
    ClientSlot* s = GetClientSlot(slot);
    if (!s || s->characterIndex < 0 || s->characterIndex >= 0xFFFF) return;
    const UniverseCharacter* c = CharacterAt(s->characterIndex);
    if (!c || (c->career != 7 && c->career != 8)) return;
    GalObj* ship = SlotPlayerObject(*s);
    EntryList* contracts = CharacterContractList(s->characterIndex);
    // The character's location is the base's unique id; the deliveries take its object id.
    const GalObj* place = c->location ? GetObjectByUniqueId(c->location) : nullptr;
    if (!ship || !contracts || !place) return;
    auto* first = dynamic_cast<ContractReference*>(contracts->First());
    if (!first || !first->Entry()) return;
    ContractRecord r;
    std::memcpy(&r, first->Entry()->fields.record, sizeof r);
    if (r.type != 5 && r.type != 6) return;

    std::vector<GadgetEntry> entries(kGadgetBlockEntries);
    // Sized for a full block first, as CopyGadgetEntries writes into it, then cut to the number it
    // returned.
    entries.resize(size_t(CopyGadgetEntries(ship, entries.data(), kGadgetBlockEntries)));
    if (r.type == 5) {
        const int32_t item = r.typeFields[0], amount = r.typeFields[1];
        // Each entry that holds the quantity reports it, as the cargo was loaded in one.
        for (const GadgetEntry& e : entries)
            if (amount > 0 && e.type == item && e.amount >= amount) CountContractDelivery(ship, place->id, item, amount);
        return;
    }
    int64_t ore = 0;
    for (const GadgetEntry& e : entries)
        if (e.type >= kFirstOreType && e.type <= kLastOreType) ore += e.amount;
    // One call carries all the ore under a single type, since CountContractDelivery takes any ore
    // type for a Mine contract: entries of 30 and 12 units report 42.
    if (ore != 0) CountContractDelivery(ship, place->id, kFirstOreType, static_cast<int32_t>(ore > INT32_MAX ? INT32_MAX : ore));
}

void GetStoryBaseFlags(uint8_t out[kStoryBaseFlags]) { std::memset(out, 0, kStoryBaseFlags); }
int32_t GetItemPriceAtBase(const GalObj&, int) { return 0; }
