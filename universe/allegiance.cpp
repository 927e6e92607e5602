/*
 * Gives each object four comm and four sensor slot kinds from a static table, then turns every
 * kind into a transmit and a receive entry of a frequency and an on flag. The kinds stay in the
 * object, and the later calls for re-rolls, hostility, contracts and client requests read them to
 * decide which entries they may touch. The career frequencies and the start plot live in one
 * shared record, so both must be set before an object is filled if it is to pick them up.
 */
#include "universe/allegiance.h"

#include <algorithm>
#include <cstring>

#include "foundation/random.h"
#include "story/services.h"
#include "universe/flight/pilot_state.h"
#include "universe/objects.h"

namespace {

// Columns are class, career, comm kinds and sensor kinds. Kinds 4 and 5 stand only in rows whose
// career has frequency words; in a row for another career they would get frequency 0. The last row
// must stay the career-0 row of class 3, since FindAllegianceRow ends on it.
constexpr AllegianceRow kRows[kAllegianceRowCount] = {
    {0, 2, {0, 1, 2, 0}, {0, 0, 2, 0}},
    {0, 1, {0, 1, 2, 4}, {0, 0, 2, 5}},
    {0, 7, {0, 1, 3, 4}, {0, 0, 3, 5}},
    {0, 8, {0, 1, 3, 4}, {0, 0, 3, 5}},
    {0, 0, {0, 1, 2, 0}, {0, 0, 2, 0}},
    {1, 0, {6, 6, 7, 6}, {6, 6, 7, 6}},
    {1, 1, {6, 6, 7, 5}, {6, 6, 7, 5}},
    {1, 7, {6, 6, 7, 5}, {6, 6, 7, 5}},
    {1, 8, {6, 6, 7, 5}, {6, 6, 7, 5}},
    {2, 0, {6, 3, 7, 6}, {6, 3, 7, 6}},
    {2, 3, {6, 3, 7, 5}, {6, 3, 7, 5}},
    {2, 1, {6, 3, 7, 5}, {6, 3, 7, 5}},
    {2, 7, {6, 3, 7, 5}, {6, 3, 7, 5}},
    {2, 8, {6, 3, 7, 5}, {6, 3, 7, 5}},
    {3, 0, {6, 6, 6, 6}, {6, 6, 6, 6}},
};

// Static storage, so the career words are 0 until a re-roll or a stored pair fills them.
AllegianceGameRecord g_record;

// The order must match the careers array of the game record: 1, 3, 7, 8. A result of -1 becomes a
// null pointer in CareerFrequencies.
int CareerWordsIndex(int career) {
    switch (career) {
        case 1: return 0;
        case 3: return 1;
        case 7: return 2;
        case 8: return 3;
        default: return -1;
    }
}

// Sets one slot's transmit and receive entries by its kind.
void ApplySlotKind(RelationEntry& tx, RelationEntry& rx, int32_t kind, int16_t txFrequency, int16_t rxFrequency) {
    // Kinds 0, 2, 3 and 6 start silent, and 2 and 3 can be switched on later by
    // SetConditionalRelations. Kinds 4 and 5 both take the career frequency, but 4 starts off and
    // waits for SetCareerHostility, while 5 is on at once.
    switch (kind) {
        case 0: case 2: case 3: case 6:
            tx = {0, 0};
            rx = {0, 0};
            break;
        case 1:
            tx = {kMaxChannelFrequency, 1};
            rx = {kMaxChannelFrequency, 1};
            break;
        case 4:
            tx = {txFrequency, 0};
            rx = {rxFrequency, 0};
            break;
        case 5:
            tx = {txFrequency, 1};
            rx = {rxFrequency, 1};
            break;
        // Receive only: the object listens on a number of its own, at most 9999. Every fill of
        // such a slot takes one draw from SimRandom.
        case 7:
            tx = {0, 0};
            rx = {static_cast<int16_t>(SimRandom().Next() % 10000), 1};
            break;
        case 8:
            tx = {0, 1};
            rx = {0, 1};
            break;
        default:
            break;  // kinds above 8 leave the entries as they are
    }
}

// The row's kinds into the object (with the open-channel start plot).
void CopyRowKinds(GalObj& object, const UniverseCharacter* character) {
    const uint8_t career = character ? character->career : 0;
    const AllegianceRow& row = FindAllegianceRow(AllegianceClassOfKind(object.kind), career);
    for (int i = 0; i < 4; ++i) {
        object.commSlotKinds[i] = row.commKinds[i];
        object.sensorSlotKinds[i] = row.sensorKinds[i];
    }
    // Comes after the row is copied so that it wins over the table. Kind 8 is neither reserved nor
    // a career kind, so re-rolls, hostility and contracts pass slot 0 by.
    if (g_record.startPlot == kOpenChannelStartPlot) {
        object.commSlotKinds[0] = 8;
        object.sensorSlotKinds[0] = 8;
    }
}

// Returns a copy, all zero for a null character or a career without words, so the callers need no
// null check.
CareerFrequencyWords WordsOf(const UniverseCharacter* character) {
    const CareerFrequencyWords* w = character ? CareerFrequencies(character->career) : nullptr;
    return w ? *w : CareerFrequencyWords{0, 0, 0, 0};
}

// The slot number is added to the start of each group: comm slot 3 owns entries 3 and 7, and
// sensor slot 3 owns entries 11 and 15.
void ApplyCommSlot(GalObj& o, int slot, const CareerFrequencyWords& w) {
    ApplySlotKind(o.channels[kCommTransmit + slot], o.channels[kCommReceive + slot], o.commSlotKinds[slot],
                  static_cast<int16_t>(w.commTransmit), static_cast<int16_t>(w.commReceive));
}
void ApplySensorSlot(GalObj& o, int slot, const CareerFrequencyWords& w) {
    ApplySlotKind(o.channels[kSensorTransmit + slot], o.channels[kSensorReceive + slot], o.sensorSlotKinds[slot],
                  static_cast<int16_t>(w.sensorTransmit), static_cast<int16_t>(w.sensorReceive));
}

bool IsCareerKind(int32_t kind) { return kind == 4 || kind == 5; }

// The career frequencies into the kind 4 and 5 slots of one object; flags stay.
void ApplyCareerPair(GalObj& o, int16_t comm, int16_t sensor) {
    // Only the frequency is written, so a kind 4 slot that hostility has switched on stays on
    // under the new number.
    for (int i = 0; i < 4; ++i) {
        if (IsCareerKind(o.commSlotKinds[i])) {
            o.channels[kCommTransmit + i].frequency = comm;
            o.channels[kCommReceive + i].frequency = comm;
        }
        if (IsCareerKind(o.sensorSlotKinds[i])) {
            o.channels[kSensorTransmit + i].frequency = sensor;
            o.channels[kSensorReceive + i].frequency = sensor;
        }
    }
}

void ApplyToCareerPilots(int career, int16_t comm, int16_t sensor) {
    const int count = CharacterCount();
    for (int i = 0; i < count; ++i) {
        const UniverseCharacter* c = CharacterAt(i);
        // The slots are chosen by the kinds stored in the ship, not by the career. A ship id that
        // finds no object is skipped.
        if (!c || (c->state != 3 && c->state != 4) || c->career != career || c->ship == 0) continue;
        if (GalObj* ship = GetObjectByUniqueId(c->ship)) ApplyCareerPair(*ship, comm, sensor);
    }
}

// Kind 5 is left out because it is on from the start. In the table kind 4 stands only in comm slot
// 3 of class 0 for careers 1, 7 and 8, so objects filled from other rows do not change.
void SetHostilityFlags(GalObj& o, uint8_t on) {
    for (int i = 0; i < 4; ++i) {
        if (o.commSlotKinds[i] == 4) o.channels[kCommTransmit + i].on = o.channels[kCommReceive + i].on = on;
        if (o.sensorSlotKinds[i] == 4) o.channels[kSensorTransmit + i].on = o.channels[kSensorReceive + i].on = on;
    }
}

}  // namespace

const AllegianceRow* AllegianceTable() { return kRows; }

int AllegianceClassOfKind(uint8_t kind) {
    switch (kind) {
        case 0: return 0;
        case 2: case 3: case 18: case 47: case 61: return 1;
        case 1: case 56: return 2;
        default: return 3;
    }
}

const AllegianceRow& FindAllegianceRow(int allegianceClass, uint8_t career) {
    for (const AllegianceRow& r : kRows)
        if (r.allegianceClass == allegianceClass && r.career == career) return r;
    // Reached when the class has no row for the career: class 0 with career 3 gets the row {0, 0},
    // with comm kinds 0, 1, 2, 0.
    for (const AllegianceRow& r : kRows)
        if (r.allegianceClass == allegianceClass && r.career == 0) return r;
    return kRows[kAllegianceRowCount - 1];  // every class has a career-0 row; class 3's is last
}

AllegianceGameRecord& ServerAllegianceRecord() { return g_record; }

// Only the record changes; frequencies already in the channels of objects stay.
void ResetCareerFrequencies() {
    for (CareerFrequencyWords& w : g_record.careers) w = {0, 0, 0, 0};
}

// The pointer leads into the shared record, so a write through it changes what later fills use.
CareerFrequencyWords* CareerFrequencies(int career) {
    const int i = CareerWordsIndex(career);
    return i < 0 ? nullptr : &g_record.careers[i];
}

// The low two bits give the slot: channel 13 is sensor slot 1. The index is not checked here, so
// callers must keep it within 0 to 15.
int32_t SlotKindOfChannel(const GalObj& object, int channel) {
    const int slot = channel & 3;
    return channel < kSensorTransmit ? object.commSlotKinds[slot] : object.sensorSlotKinds[slot];
}

uint8_t ObjectCareer(const GalObj& object) {
    if (object.characterIndex == kNoCharacter) return 0;
    const UniverseCharacter* c = CharacterAt(object.characterIndex);
    return c ? c->career : 0;
}

void InitObjectAllegiance(GalObj& object, const UniverseCharacter* character) {
    // The kinds must be copied first, since the slot calls below read them from the object.
    CopyRowKinds(object, character);
    const CareerFrequencyWords w = WordsOf(character);
    for (int i = 0; i < 4; ++i) {
        ApplyCommSlot(object, i, w);
        ApplySensorSlot(object, i, w);
    }
}

void ReapplyObjectAllegiance(GalObj& object, const UniverseCharacter* character) {
    // Saved before CopyRowKinds overwrites them, because the old kinds decide which entries are
    // refilled. A player ship going from career 7 to 0 had comm kind 4 in slot 3; its new kind 0
    // clears entries 3 and 7.
    int32_t oldComm[4], oldSensor[4];
    std::memcpy(oldComm, object.commSlotKinds, sizeof oldComm);  // packed record: no references
    std::memcpy(oldSensor, object.sensorSlotKinds, sizeof oldSensor);
    CopyRowKinds(object, character);
    const CareerFrequencyWords w = WordsOf(character);
    for (int i = 0; i < 4; ++i) {
        if (IsCareerKind(oldComm[i])) ApplyCommSlot(object, i, w);
        if (IsCareerKind(oldSensor[i])) ApplySensorSlot(object, i, w);
    }
}

void RerollCareerRelations() {
    // The career order and the two draws fix which random number goes where: the first draw is the
    // sensor frequency, the second the comm one. Career 3 has words too but is not re-rolled.
    for (int career : {7, 8, 1}) {
        const int16_t a = static_cast<int16_t>(SimRandom().Next() % 10000);
        const int16_t b = static_cast<int16_t>(SimRandom().Next() % 10000);
        SetCareerRelationValues(career, true, b, a);
    }
}

void SetCareerRelationValues(int career, bool store, int16_t comm, int16_t sensor) {
    // Without store only ships already flying change, and a later InitObjectAllegiance still uses
    // the recorded pair. A career without words skips the store, but its pilots are still updated.
    if (store) {
        if (CareerFrequencyWords* w = CareerFrequencies(career)) {
            w->commReceive = w->commTransmit = static_cast<uint16_t>(comm);
            w->sensorReceive = w->sensorTransmit = static_cast<uint16_t>(sensor);
        }
    }
    ApplyToCareerPilots(career, comm, sensor);
}

// If several slots of a side are kind 7, the last one wins. Class 0 rows have none, so the caller
// should set its outputs beforehand. Either pointer may be null.
void GetRandomRelationValues(const GalObj& object, int16_t* comm, int16_t* sensor) {
    for (int i = 0; i < 4; ++i) {
        if (object.commSlotKinds[i] == 7 && comm) *comm = object.channels[kCommReceive + i].frequency;
        if (object.sensorSlotKinds[i] == 7 && sensor) *sensor = object.channels[kSensorReceive + i].frequency;
    }
}

void SetCareerHostility(GalObj& object) { SetHostilityFlags(object, 1); }
void ClearCareerHostility(GalObj& object) { SetHostilityFlags(object, 0); }

int GetPilotRelationFlag(const GalObj& object) {
    if (object.kind != 0) return 1;
    // The flag is copied out before the release, and a null state returns 0 with nothing to
    // release.
    const PlayerPilotState* p = LockPlayerPilotState(&object);
    if (!p) return 0;
    const int flag = p->autoFrequency;
    ReleasePlayerPilotState(p);
    return flag;
}

// The flag is read once for all slots. With comm kinds 0, 1, 3, 4 slot 2 always takes the
// frequency, in entries 2 and 6; with 0, 1, 2, 0 it does so only when the flag is set.
void SetConditionalRelations(GalObj& object, int16_t comm, int16_t sensor) {
    const bool kind2 = GetPilotRelationFlag(object) != 0;
    auto takes = [kind2](int32_t kind) { return kind == 3 || (kind == 2 && kind2); };
    for (int i = 0; i < 4; ++i) {
        if (takes(object.commSlotKinds[i])) {
            object.channels[kCommTransmit + i] = {comm, 1};
            object.channels[kCommReceive + i] = {comm, 1};
        }
        if (takes(object.sensorSlotKinds[i])) {
            object.channels[kSensorTransmit + i] = {sensor, 1};
            object.channels[kSensorReceive + i] = {sensor, 1};
        }
    }
}

void GetAllegianceKindFlags(const GalObj& object, uint8_t out[8]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = IsReservedSlotKind(object.commSlotKinds[i]) ? 1 : 0;
        out[4 + i] = IsReservedSlotKind(object.sensorSlotKinds[i]) ? 1 : 0;
    }
}

bool StoreClientChannel(GalObj& ship, int channel, const RelationEntry& entry) {
    // The range check must come first, because SlotKindOfChannel and the store below index with
    // channel. With comm kinds 0, 1, 3, 4 channel 5 is accepted, while 6 and 7 are refused as
    // kinds 3 and 4. A frequency of 12000 is stored as 9999.
    if (channel < 0 || channel > 15) return false;
    if (IsReservedSlotKind(SlotKindOfChannel(ship, channel))) return false;
    const int16_t frequency = entry.frequency;
    const int16_t f = std::clamp<int16_t>(frequency, 0, kMaxChannelFrequency);
    ship.channels[channel] = {f, static_cast<uint8_t>(entry.on ? 1 : 0)};
    return true;
}
