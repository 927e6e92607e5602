/*
 * Turns the own-ship and target records into sound, stick shake and HUD messages once a frame.
 * ClientUpdateStatusSounds drives it: it runs down the timers, compares the records with the
 * snapshot in g_cues, renews the hums and last feeds the spoken one-liner. The snapshot has to be
 * taken, by setting cueState to 2, before changes are heard. The one-liner keeps its place in
 * ClientState between frames and goes out through g_stream, which can be swapped for another
 * output.
 */
#include "netgame/client/client_status.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "foundation/settings.h"
#include "media/aci.h"
#include "media/services.h"
#include "media/voice.h"
#include "netgame/client/client_frame.h"
#include "netgame/client/client_state.h"
#include "netgame/records/records.h"
#include "universe/services.h"

namespace {

constexpr uint32_t kOnce = 0xFFFFFFFFu;
constexpr uint32_t kVoiceArchive = 1;
constexpr int kInterfaceBase = 6, kInterfaceFilm = 9, kInterfaceBaseNav = 10;
constexpr uint8_t kOverspeedBit = 4;
constexpr uint8_t kDeadMarkerKind = 28;

// What the cues compare against.
struct CueSnapshot {
    int16_t targetId = -1;
    uint8_t partIndex = 0;
    int16_t lockCounter = 0;
    // The counter value at the last tick, raised again when the counter climbs. Progress towards
    // the next tick is measured from here.
    int16_t lockHighest = 0;
    uint8_t flightLock = 0;
    uint8_t matchCountdown = 0;
    uint8_t pages[2] = {0, 0};
    uint8_t powerLevel = 0;
    uint8_t multifire = 0;
    uint8_t weaponIndex = 0;
};
CueSnapshot g_cues;
int g_lastCondition = -1;  // pilot condition of the last frame, -1 none yet

void Cue(uint32_t sound, int volume) { ACIPlaySound(sound, 22050, volume, 0, 128, kOnce, 0); }

void Hum(uint32_t sound, int frequency, int volume) {
    // The key depends on the sound alone, so each frame's call names the same playing sound: 601
    // (0x259) gives 0xFFFC0259.
    ACIPlaySound(sound, frequency, volume, 0, 255, kHumKeyBase | sound, 0);
}

bool InStillInterface(int32_t i) { return i == kInterfaceBase || i == kInterfaceFilm || i == kInterfaceBaseNav; }

void TakeSnapshot(const ClientGlobals& c) {
    const OwnShipState& own = c.ownShip.own;
    g_cues.targetId = own.targetId;
    g_cues.partIndex = c.target.partIndex;
    g_cues.lockCounter = c.target.lockCounter;
    g_cues.lockHighest = c.target.lockCounter;
    g_cues.flightLock = own.flightLock;
    g_cues.matchCountdown = own.matchCountdown;
    g_cues.pages[0] = own.mfdPages[0];
    g_cues.pages[1] = own.mfdPages[1];
    g_cues.powerLevel = own.powerLevel;
    g_cues.multifire = own.multifire;
    g_cues.weaponIndex = own.weaponIndex;
}

// Each changed value is stored after its cue, so one change sounds once. Values that change while
// this is not called are heard at the next call.
void PlayCues(const ClientGlobals& c, int32_t interface) {
    const OwnShipState& own = c.ownShip.own;
    const bool dead = own.playerKind == kDeadMarkerKind;
    if (own.targetId != g_cues.targetId) {
        Cue(8023, 32);
        g_cues.targetId = own.targetId;
    }
    // Without a target the part and lock values stay as they were, and the next target is compared
    // with them.
    if (own.targetId != -1) {
        if (c.target.partIndex != g_cues.partIndex) {
            Cue(8028, 32);
            g_cues.partIndex = c.target.partIndex;
        }
        const int16_t v = c.target.lockCounter;
        if (v != g_cues.lockCounter) {
            // Acquiring counts down to 0, locking on to -48: a tick every 4 (8 while acquiring)
            // of progress, the lock tone when it holds.
            if (v <= 0) {
                // From -48 on the lock tone sounds at each change of the counter, not at each
                // frame.
                if (v < -47) {
                    if (!dead && interface != kInterfaceBase) Cue(622, 20);
                } else if (v <= g_cues.lockHighest - 4) {
                    Cue(8024, 64);
                    g_cues.lockHighest = v;
                }
            } else if (v <= g_cues.lockHighest - 8) {
                Cue(8023, 64);
                g_cues.lockHighest = v;
            }
            // A counter that climbs, as when a lock is lost, lifts the mark so that the next ticks
            // count from the new height.
            if (v > g_cues.lockHighest) g_cues.lockHighest = v;
            g_cues.lockCounter = v;
        }
    }
    if (own.matchCountdown != g_cues.matchCountdown) {
        // Only a change that lands on 120 is heard; a step from 121 to 119 passes in silence.
        if (own.matchCountdown == 120) Cue(8021, 64);
        g_cues.matchCountdown = own.matchCountdown;
    }
    for (int p = 0; p < 2; ++p)
        if (own.mfdPages[p] != g_cues.pages[p]) {
            Cue(31, 64);
            g_cues.pages[p] = own.mfdPages[p];
        }
    if (own.powerLevel != g_cues.powerLevel) {
        if (!dead) {
            // Chosen by the level being left: 100 to 60 plays 74, 0 to 100 plays 87, and 50 to 100
            // plays nothing.
            if (g_cues.powerLevel == 100) Cue(74, 78);
            else if (g_cues.powerLevel == 0) Cue(87, 78);
        }
        g_cues.powerLevel = own.powerLevel;
    }
    if (own.weaponIndex != g_cues.weaponIndex) {
        Cue(8012, 64);
        g_cues.weaponIndex = own.weaponIndex;
    }
    g_cues.flightLock = own.flightLock;
    g_cues.multifire = own.multifire;
}

// The hum of the own ship's engine by its hull model.
uint32_t EngineHumOf(int16_t model) {
    switch (model) {
        case 144: case 694: case 696: return 8031;
        case 146: case 690: return 8030;
        case 686: case 692: return 8029;
        // Also the hum when the own ship has no mirror entry and its model is passed as -1.
        default: return 601;
    }
}

// The most safe speed of the own ship's hull, from its hull record; 0 when unknown.
int32_t HullMaxSpeed(int16_t model) {
    if (model <= 0) return 0;
    const uint32_t id = ResourceId(0, static_cast<uint32_t>(ShipModelToHullModel(model)), true);
    if (!DREXL_ResourceExists(id)) return 0;
    const auto* record = static_cast<const uint8_t*>(DREXL_RequestResource(id));
    if (!record) return 0;
    int32_t speed = 0;
    // The block must reach past the field before it is copied; a shorter record leaves the speed
    // 0. The record is released either way.
    if (DREXL_BlockSize(record) >= int32_t(offsetof(HullRecord, maxSafeSpeed) + 4))
        std::memcpy(&speed, record + offsetof(HullRecord, maxSafeSpeed), 4);
    DREXL_UnRequest(record);
    return speed;
}

void EndOneLiner(ClientState& s) { s.voiceOneLiner = -1; }

}  // namespace

void ResetClientStatusSounds() {
    g_cues = CueSnapshot{};
    // With -1 the first frame only notes the condition, so a new game starts without a message.
    g_lastCondition = -1;
}

namespace {

const OneLinerStreamOutput kAudioLayerStream = {
    [](int stream) { return ACIStream::GetDataSize(stream); },
    ACIStreamLock,
    ACIStreamStart,
    ACIStreamStop,
};
const OneLinerStreamOutput* g_stream = &kAudioLayerStream;

// True while a one-liner waits and the stream has room for more.
bool OneLinerWantsMore(const ClientState& s) {
    return s.voiceOneLiner != -1 && g_stream->dataSize(kOneLinerStream) <= 50;
}

}  // namespace

// The pointer is kept, not the struct, so the caller's output must outlive its use here.
void SetOneLinerStreamOutput(const OneLinerStreamOutput* output) { g_stream = output ? output : &kAudioLayerStream; }

void FeedOneLiner(const uint8_t* data, int64_t size) {
    ClientGlobals& c = Client();
    if (!c.state || !OneLinerWantsMore(*c.state)) return;
    ClientState& s = *c.state;
    // The field is a signed 16-bit number with -1 for none; read as unsigned, a stored -25536 is
    // one-liner 40000.
    const int id = static_cast<uint16_t>(s.voiceOneLiner);
    const char* why = nullptr;
    VctHeader header;
    if (!ReadVctHeader(data, size, header, &why)) {
        DebugTrace("Spoken one-liner %d skipped: %s.", id, why);
        EndOneLiner(s);
        return;
    }
    std::vector<uint8_t> decoded(std::max<uint32_t>(header.decodeBytes, 1));
    uint32_t next = static_cast<uint16_t>(s.voiceOneLinerValue);
    // Five chunks go out as 0 and 1, then 2, 3 and 4 in later calls. The second one at the start
    // gives the stream a reserve.
    const int chunks = next == 0 && header.chunkCount > 1 ? 2 : 1;
    const int volume = LiveSettings().snd_dialog * 2;
    for (int k = 0; k < chunks && next < header.chunkCount; ++k, ++next) {
        VctChunk chunk;
        if (!ReadVctChunk(data, size, header, next, chunk, &why)) {
            DebugTrace("Spoken one-liner %d skipped at chunk %u: %s.", id, next, why);
            EndOneLiner(s);
            return;
        }
        int samples = chunk.decodedBytes;
        DecodeVoiceFrame(chunk.coded, chunk.codedBytes, decoded.data(), &samples, kOneLinerVoiceSender,
                         static_cast<int>(header.codec));
        // At 8 bits and one channel a sample is one byte, so the sample count serves as the byte
        // count. At 8000 a second, 800 bytes last a tenth of a second.
        if (samples > 0) g_stream->lock(decoded.data(), samples, 8000, volume, 0, kOneLinerStream, 1000, 8, 1);
        s.voiceValue += chunk.decodedBytes;
    }
    // Holds the next chunk's number, which is how the following call knows where to go on.
    s.voiceOneLinerValue = static_cast<int16_t>(next);
    if (next >= header.chunkCount) {
        g_stream->start(kOneLinerStream);
        g_stream->stop(kOneLinerStream);
        EndOneLiner(s);
    }
}

void ClientMaintainOneLiner() {
    ClientGlobals& c = Client();
    // Tested before the resource is requested, so a full stream costs no load. The block is
    // released after each feed and no pointer into it is kept.
    if (!c.state || !OneLinerWantsMore(*c.state)) return;
    ClientState& s = *c.state;
    const int id = static_cast<uint16_t>(s.voiceOneLiner);
    const uint32_t resource = ResourceId(kVoiceArchive, static_cast<uint32_t>(id), true);
    if (!DREXL_ResourceExists(resource)) {
        DebugTrace("Spoken one-liner %d is not in the data set; skipped.", id);
        EndOneLiner(s);
        return;
    }
    const auto* data = static_cast<const uint8_t*>(DREXL_RequestResource(resource));
    if (!data) {
        EndOneLiner(s);
        return;
    }
    FeedOneLiner(data, DREXL_BlockSize(data));
    DREXL_UnRequest(data);
}

void ClientUpdateStatusSounds() {
    ClientGlobals& c = Client();
    if (!c.state) return;
    ClientState& s = *c.state;
    const OwnShipState& own = c.ownShip.own;
    const int32_t L = own.stepsBefore;
    const int32_t interface = s.currentInterface;
    const bool still = InStillInterface(interface);
    // The newest one-liner's display time.
    s.newestShowTime = std::max(s.newestShowTime - L, 0);
    const int ownEntry = FindMirrorEntry(own.shipId);
    const int16_t ownModel = ownEntry >= 0 ? c.mirror[ownEntry].modelId : int16_t(-1);
    // Overspeed shakes the stick.
    if (!still && (own.warnings[0] >> kOverspeedBit & 1)) {
        const int32_t speed = ApproxLength3D(own.velocity[0], own.velocity[1], own.velocity[2]);
        const int32_t over = (speed - HullMaxSpeed(ownModel)) / 256;
        SetForceFeedbackShake(static_cast<int16_t>(std::clamp<int32_t>(over, 0, INT16_MAX)));
    }
    // Pilot condition.
    const int condition = c.ownShip.systems.pilotCondition;
    // A message needs a crossing between two frames: 55 to 20 shows both, 30 to 20 only the
    // second, and staying at 20 neither.
    if (g_lastCondition >= 0) {
        if (condition < 50 && g_lastCondition >= 50) ShowClientHudMessage(56);
        if (condition < 25 && g_lastCondition >= 25) ShowClientHudMessage(57);
    }
    g_lastCondition = condition;
    // Cues.
    if (s.cueState == 2) {
        TakeSnapshot(c);
        s.cueState = 1;
    } else if (s.cueState == 1 && !still) {
        PlayCues(c, interface);
    }
    // The engine hum.
    const int r = own.propulsionRating;
    if (r != 0 && !still) {
        const bool special = ownEntry >= 0 && c.mirror[ownEntry].specialEngine;
        // A rating of 100 gives frequency 11000 and volume 76; the special engine gives 8000 at
        // the same volume.
        if (special) Hum(3003, r * 20 + 6000, r / 16 + 70);
        else Hum(EngineHumOf(ownModel), r * 20 + 9000, r / 16 + 70);
    }
    if (own.hasKind6Gadget && !still) Hum(25, 22050, 42);
    ClientMaintainOneLiner();
    s.hudBytes[1] = static_cast<uint8_t>(std::max<int32_t>(s.hudBytes[1] - L, 0));
}
