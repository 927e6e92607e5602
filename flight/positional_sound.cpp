/*
 * Places a sound relative to the client's camera and passes it to the audio layer as a 3-D effect
 * or as a panned 2-D sound. PlayUniverseSound does the work for direct callers and for the table
 * sounds that arrive by message. It drops the sound when a covering interface is open, records it,
 * then tests the range and works out volume, direction and frequency. The audio calls go through a
 * replaceable set of function pointers, which is never null.
 */
#include "flight/positional_sound.h"

#include <cstring>

#include "flight/interface_table.h"
#include "foundation/fixed.h"
#include "media/aci.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"
#include "netgame/services.h"
#include "universe/services.h"

namespace {

bool GameThreeD() { return ACIHardware3D() != 0; }

const UniverseSoundOutput kGameOutput = {&GameThreeD, &ACIFindChannelByKey, &ACIPlaySound, &ACIUpdateSound,
                                         &ACIPlayFX, &ACIUpdateFX};
const UniverseSoundOutput* g_output = &kGameOutput;
UniverseSoundRecorder g_recorder = nullptr;

// The Doppler factor's unit: a closing speed of this much (1/256 units per step, / 256) doubles
// the frequency.
constexpr int64_t kDopplerUnit = 833;

// Coordinate differences are formed in 64 bits and clamped here: 2000000000 minus -2000000000
// would overflow 32 bits, and becomes INT32_MAX.
int32_t Saturate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
}

int32_t BendFrequency(int32_t frequency, int32_t closing) {
    const int64_t c = closing / 256;
    // Approaching raises the factor linearly; receding divides, so it shrinks without reaching
    // zero or turning negative. With c = -833 the factor is 693889 / 1666 = 416, and 22050 Hz
    // becomes 11011. With c = 833 the result of 44100 is held at 41000.
    const int64_t factor = c >= 0 ? kDopplerUnit + c : kDopplerUnit * kDopplerUnit / (kDopplerUnit - c);
    const int64_t bent = static_cast<int64_t>(frequency) * factor / kDopplerUnit;
    return static_cast<int32_t>(bent < kMinBentFrequency ? kMinBentFrequency
                                : bent > kMaxBentFrequency ? kMaxBentFrequency : bent);
}

constexpr PositionalSoundRow Row(uint16_t sample, int32_t range) { return {sample, 22050, 64, 128, range}; }
constexpr PositionalSoundRow kTable[kPositionalSoundRows] = {
    Row(61, 100000),   Row(62, 100000),   Row(63, 100000),   Row(84, 20000),    Row(83, 20000),
    Row(150, 20000),   Row(3002, 20000),  Row(3004, 20000),  Row(8000, 20000),  Row(8001, 20000),
    Row(8002, 20000),  Row(8003, 20000),  Row(8004, 20000),  Row(8005, 20000),  Row(8006, 20000),
    Row(8007, 20000),  Row(8009, 20000),  Row(8010, 20000),  Row(8027, 20000),  Row(104, 200000),
};

}  // namespace

void SetUniverseSoundOutput(const UniverseSoundOutput* output) { g_output = output ? output : &kGameOutput; }
void SetUniverseSoundRecorder(UniverseSoundRecorder recorder) { g_recorder = recorder; }

const PositionalSoundRow& PositionalSoundTableRow(int index) {
    // An index outside the table yields row 0, whereas the message handler ignores such an index.
    return kTable[index >= 0 && index < kPositionalSoundRows ? index : 0];
}

int PlayUniverseSound(int32_t range, uint32_t sample, const PositionalSound& sound) {
    const ClientGlobals& c = Client();
    const ClientState* s = c.state;
    if (!s) return -1;
    const int32_t open = s->currentInterface;
    if (open == kInterfaceBase || open == kInterfaceFilm || open == kInterfaceBaseNavigation) return -1;
    // Recording comes before the range test, so sounds too far away to be heard at this camera
    // position are recorded too.
    if (g_recorder) g_recorder(sample, range, sound);
    if (RecordFrame* f = RecordingFrame()) {
        RecordedSound r{};
        std::memcpy(r.position, sound.position, sizeof r.position);
        std::memcpy(r.velocity, sound.velocity, sizeof r.velocity);
        r.range = range;
        r.sound = static_cast<uint16_t>(sample);
        r.frequency = sound.frequency;
        r.volume = sound.volume;
        r.priority = sound.priority;
        std::memcpy(r.key, &sound.key, sizeof r.key);
        r.updateOnly = sound.updateOnly;
        f->WriteSoundRecord(r);
    }

    // The vector runs from the sound to the camera, which is why separation negates it and the pan
    // below uses a factor of -64.
    Vector32 d{Saturate(int64_t(s->cameraPosition[0]) - sound.position[0]),
               Saturate(int64_t(s->cameraPosition[1]) - sound.position[1]),
               Saturate(int64_t(s->cameraPosition[2]) - sound.position[2])};
    const int32_t distance = ApproxLength3D(d);
    if (distance >= range) return -1;
    // Taken before d is turned into the camera's frame, because the closing speed compares it with
    // velocities that are still in universe axes.
    const int32_t separation[3] = {Saturate(-int64_t(d.x)), Saturate(-int64_t(d.y)), Saturate(-int64_t(d.z))};
    const Orientation camera{s->cameraAngles[0], s->cameraAngles[1], s->cameraAngles[2]};
    // A client without the rotation tables (none are loaded yet) hears the sound unturned.
    const bool turn = TrigTablesInstalled();
    if (turn) RotateVectorByAngles(d, camera);
    // Volume falls off linearly: 64 at distance 5000 in a range of 20000 gives 48. The distance
    // test above has already ruled out a zero or negative result of range - distance.
    const int32_t volume = MulDiv(sound.volume, range - distance, range);
    // Only the x component carries the marker; y and z are ignored when it is set.
    const bool hasVelocity = sound.velocity[0] != kNoSoundVelocity;
    int32_t own[3];  // the own-ship record is packed: an aligned copy
    std::memcpy(own, c.ownShip.own.velocity, sizeof own);
    const uint32_t key = static_cast<uint32_t>(sound.key);

    if (g_output->threeD()) {
        // Relative velocity, own ship minus sound, the same way round as the position; it stays
        // zero for a sound without velocity.
        Vector32 u{0, 0, 0};
        if (hasVelocity) {
            u = {Saturate(int64_t(own[0]) - sound.velocity[0]), Saturate(int64_t(own[1]) - sound.velocity[1]),
                 Saturate(int64_t(own[2]) - sound.velocity[2])};
            if (turn) RotateVectorByAngles(u, camera);
        }
        if (sound.updateOnly)
            return g_output->updateFX(sound.frequency, volume, range, d.x, d.y, d.z, u.x, u.y, u.z, sound.priority,
                                      key);
        return g_output->playFX(sample, sound.frequency, volume, range, d.x, d.y, d.z, u.x, u.y, u.z, sound.priority,
                                key);
    }

    int32_t pan = 0;
    if (distance > 0) {
        // With d.x = -3000 and distance 5000 the pan is 38. A sound directly to one side would
        // give 64, so the result is held to 63 either way. At distance 0 there is no direction and
        // the pan stays central.
        pan = MulDiv(d.x, -64, distance);
        pan = pan > 63 ? 63 : pan < -63 ? -63 : pan;
    }
    int32_t frequency = sound.frequency;
    if (sound.key != -1) {
        // A keyed sound that is not playing yet starts at its plain frequency, and an update for
        // it is dropped. The Doppler bend applies only once its channel exists.
        if (g_output->findChannelByKey(key) < 0) {
            if (sound.updateOnly) return -1;
        } else if (hasVelocity) {
            frequency = BendFrequency(frequency, GetClosingSpeed(separation, own, sound.velocity));
        }
    }
    if (sound.updateOnly) return g_output->updateSound(frequency, volume, pan, sound.priority, key);
    return g_output->playSound(sample, frequency, volume, pan, sound.priority, key, 0);
}

int ClientReceivePositionalSound(COMM_HANDLE& link, uint8_t) {
    int32_t at[3];
    DecodeLogVector(link, at);
    const uint8_t index = link.ReceiveByte();
    // Checked after both fields are read, so a message cut short plays nothing either.
    if (link.Overrun() || index >= kPositionalSoundRows) return 0;  // a row the table does not have plays nothing
    const PositionalSoundRow& row = kTable[index];
    PositionalSound sound{};
    for (int i = 0; i < 3; ++i) sound.position[i] = at[i];
    // No velocity and no key: the sound gets no Doppler bend and cannot be updated later by key.
    sound.velocity[0] = kNoSoundVelocity;
    sound.frequency = row.frequency;
    sound.volume = row.volume;
    sound.priority = row.priority;
    sound.key = -1;
    PlayUniverseSound(row.range, row.sample, sound);
    return 0;
}
