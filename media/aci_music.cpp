// The audio layer's music: the music groups, runs of tracks on the music disc, looping by the
// disc's notification, the music volume, and the search of the optical drives.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/random.h"
#include "media/aci_internal.h"
#include "platform/sound/disc.h"
#include "platform/sound/sound.h"

namespace {

// Steers the music by text commands to the disc, with one shared record m for what is open,
// enabled and playing. Play commands go out only after ACIOpenCD has succeeded and while the music
// switch is on. A group becomes a run of tracks that goes through ACIPlayTracks, and its start and
// end stay in m so that ACIReplayCD can repeat it. The search for a file on the optical drives
// walks the mount table and shares just the open flag.
struct Music {
    bool cdOpen = false, musicOn = false, playing = false;
    int currentStart = 0, endTrack = 0, notify = 0;
    // The two volume controls saved at open and restored at close: both are the music gain.
    bool haveControls = false;
    double saved[2] = {1.0, 1.0};
    std::string mountTable = "/proc/self/mounts";
} m;

void Send(const char* command) { snd::DiscCommand(command, nullptr); }

int TrackCount() {
    std::string a;
    if (snd::DiscCommand("status cdaudio number of tracks", &a) != 0) return 0;
    return std::atoi(a.c_str());
}

// A mount-table field with its octal escapes (\040 for a space) decoded.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto octal = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '7'; };
        if (s[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            // With the loop's own step this passes four characters, the backslash and its three
            // digits. A backslash without three octal digits after it is copied as it stands.
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

ACIMusicState ACIMusic() { return {m.cdOpen, m.musicOn, m.playing, m.currentStart, m.endTrack, m.notify}; }
void ACISetMountTable(const std::string& path) { m.mountTable = path.empty() ? "/proc/self/mounts" : path; }

int ACIOpenCD() {
    if (m.cdOpen) return 0;
    if (snd::DiscCommand("open cdaudio", nullptr) != 0) return 1;
    Send("set cdaudio time format tmsf");
    std::string present;
    snd::DiscCommand("status cdaudio media present", &present);
    int tracks = 0;
    if (present == "TRUE") tracks = TrackCount();
    if (tracks <= 1) {
        Send("stop cdaudio");
        Send("close cdaudio");
        return 1;
    }
    m.saved[0] = m.saved[1] = snd::MusicGain();
    m.haveControls = true;
    m.cdOpen = true;
    return 0;
}

namespace {
// Forgets the current track, puts the saved volume controls back and closes the disc.
void CloseDisc() {
    m.currentStart = 0;
    if (m.haveControls) snd::SetMusicGain(m.saved[0]);
    m.haveControls = false;
    Send("stop cdaudio");
    Send("close cdaudio");
    m.cdOpen = false;
    m.playing = false;
}
}  // namespace

void ACICloseCD() {
    if (!m.cdOpen) return;
    if (m.musicOn && m.currentStart) Send("stop cdaudio");
    CloseDisc();
}

void ACIShutdownMusic() {
    m.musicOn = false;
    if (m.cdOpen) CloseDisc();
}

void ACIPlayTracks(int a, int notify, int b) {
    if (a >= b) b = a + 1;
    if (m.cdOpen && m.musicOn) {
        // Asking again for the start already playing must not restart the track; the stored end
        // and notify flag then stay as they were.
        if (m.playing && a == m.currentStart) return;
        char cmd[64];
        // The end b is exclusive: from 3 to 5 plays tracks 3 and 4. When the disc has no track b,
        // the end is left out and play runs to the end of the disc.
        if (TrackCount() < b) std::snprintf(cmd, sizeof cmd, "play cdaudio from %d", a);
        else std::snprintf(cmd, sizeof cmd, "play cdaudio from %d to %d", a, b);
        std::string full = cmd;
        if (notify) full += " notify";
        snd::DiscCommand(full, nullptr);
    }
    m.currentStart = a;
    m.notify = notify;
    m.endTrack = b;
    m.playing = true;
}

void ACIPlayMusic(int group, int notify) {
    if (group < 0 || group >= 32) return;
    const uint16_t e = MusicTrackTable[group];
    if (e == 0) {
        ACIStopCD();
        return;
    }
    const int first = e & 0xFF, last = e >> 8;
    if (last == 0 || last < first) {  // a last track below the first plays the first alone
        ACIPlayTracks(first, notify, first + 1);
        return;
    }
    // For an entry of 0x0502 first is 2 and last is 5, so Next() % 4 is added to 2 and the run
    // ends before track 6.
    const int t = first + ClientRandom().Next() % (last - first + 1);
    ACIPlayTracks(t, notify, last + 1);
    // ACIPlayTracks stored the random t; putting the group's first track back makes ACIReplayCD
    // repeat the whole run.
    m.currentStart = first;
}

void ACIReplayCD() {
    // Cleared first, or ACIPlayTracks would take the run as still playing and return.
    m.playing = false;
    ACIPlayTracks(m.currentStart, 1, m.endTrack);
}

void ACIStopCD() {
    if (m.cdOpen && m.musicOn && m.currentStart) Send("stop cdaudio");
    m.currentStart = 0;
    m.playing = false;
}

// Unlike ACIStopCD this keeps currentStart, so ACIMusicOn can start that track again.
void ACIMusicOff() {
    if (m.cdOpen && m.currentStart) {
        if (m.musicOn) Send("stop cdaudio");
        m.playing = false;
    }
    m.musicOn = false;
}

void ACIMusicOn() {
    if (!ACIReady()) return;
    m.musicOn = true;
    if (m.cdOpen && m.currentStart) ACIPlayTracks(m.currentStart, m.notify, m.currentStart + 1);
}

void ACISetCDVolume(int v) {
    if (!m.musicOn) return;
    v = std::clamp(v, 0, 63);
    // The top setting 63 gives 63000 / 65535, a gain of about 0.96.
    if (m.haveControls) snd::SetMusicGain(v * 1000 / 65535.0);
}

char* FindFileOnCDROM(const char* name) {
    if (m.cdOpen || !name) return nullptr;
    std::ifstream in(m.mountTable);
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string dev, dir, type;
        if (!(f >> dev >> dir >> type)) continue;
        if (dev.rfind("/dev/sr", 0) != 0 && type != "iso9660" && type != "udf") continue;
        std::string root = Unescape(dir);
        if (root.empty() || root.back() != '/') root += '/';
        FILE* file = std::fopen((root + name).c_str(), "rb");
        if (!file) continue;
        std::fclose(file);
        // The copy comes from strdup, so the caller must free it. It is the mount root with its
        // closing slash, without the file name.
        return strdup(root.c_str());
    }
    return nullptr;
}
