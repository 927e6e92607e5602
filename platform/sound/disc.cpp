// The music disc: command parsing, the track list, and the feeder that decodes tracks ahead
// (resampled to the output rate, stereo) into the mixer's music ring.
#include "platform/sound/disc.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/sound/sound.h"

namespace snd {
namespace {

// DiscCommand parses each command under the disc lock and starts or cancels a range of tracks.
// FeedLocked, run by a thread about every 10 ms or through the mixer's feed hook, decodes that
// range and pushes it to the mixer. Each accepted play, stop or close raises a generation number;
// the mixer hands the number back once the range's last frame is mixed, and Poll turns it into a
// message if it is still current. The disc lock is taken before the mixer's lock, so the mixer
// must not call in here while holding its own.
constexpr int kMaxTrack = 99;
constexpr int kSourceChunk = 1024;

// Reads a file from memory through libsndfile's virtual I/O.
struct MemoryFile {
    const uint8_t* data = nullptr;
    // pos stays within 0..size: MemSeek refuses targets outside that range and leaves pos alone,
    // and MemRead stops at the end.
    sf_count_t size = 0, pos = 0;
};
sf_count_t MemLength(void* u) { return static_cast<MemoryFile*>(u)->size; }
sf_count_t MemSeek(sf_count_t offset, int whence, void* u) {
    auto* m = static_cast<MemoryFile*>(u);
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->pos + offset : m->size + offset;
    if (to < 0 || to > m->size) return -1;
    m->pos = to;
    return to;
}
sf_count_t MemRead(void* ptr, sf_count_t count, void* u) {
    auto* m = static_cast<MemoryFile*>(u);
    if (count < 0) return 0;
    const sf_count_t n = std::min(count, m->size - m->pos);
    if (n > 0) std::memcpy(ptr, m->data + m->pos, static_cast<size_t>(n));
    m->pos += std::max<sf_count_t>(n, 0);
    return std::max<sf_count_t>(n, 0);
}
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* u) { return static_cast<MemoryFile*>(u)->pos; }

// The channel limit bounds the decode buffers at 1024 x 16 floats, and the rate limits keep the
// resampling step above zero.
bool UsableInfo(const SF_INFO& info) {
    return info.channels >= 1 && info.channels <= 16 && info.samplerate >= 1000 && info.samplerate <= 192000;
}

// One open track with its linear resampler to the output rate.
struct Track {
    SNDFILE* file = nullptr;
    SF_INFO info{};
    // Interleaved frames decoded ahead; Next hands them out one by one and refills when chunkAt
    // reaches chunkFrames. Close keeps the storage for the next track.
    std::vector<float> chunk;
    long chunkFrames = 0, chunkAt = 0;
    bool ended = false;

    bool Open(const std::string& path) {
        Close();
        // libsndfile expects a zero format field when opening for reading, and info may still hold
        // the previous track's values.
        info = SF_INFO{};
        file = sf_open(path.c_str(), SFM_READ, &info);
        if (file && !UsableInfo(info)) Close();
        ended = file == nullptr;
        return file != nullptr;
    }
    void Close() {
        if (file) sf_close(file);
        file = nullptr;
        chunkFrames = chunkAt = 0;
    }
    // The next source frame as a stereo pair; false at the end of the track.
    bool Next(float& l, float& r) {
        if (!file) return false;
        if (chunkAt >= chunkFrames) {
            chunk.resize(static_cast<size_t>(kSourceChunk) * static_cast<size_t>(info.channels));
            chunkFrames = static_cast<long>(sf_readf_float(file, chunk.data(), kSourceChunk));
            chunkAt = 0;
            if (chunkFrames <= 0) {
                chunkFrames = 0;
                ended = true;
                return false;
            }
        }
        const float* f = chunk.data() + static_cast<size_t>(chunkAt) * static_cast<size_t>(info.channels);
        l = f[0];
        // Mono goes to both sides; with more than two channels only the first two are used.
        r = info.channels > 1 ? f[1] : f[0];
        ++chunkAt;
        return true;
    }
};

struct Disc {
    std::mutex mu;  // feeder state
    std::string folder;
    bool folderSet = false;
    int fakeTracks = 0;
    bool open = false;
    std::string paths[kMaxTrack + 1];
    // The highest track number, counting data track 1: files 02 to 04 give 4.
    int tracks = 0;
    bool logging = false;
    std::vector<std::string> log;
    // the range being fed
    bool feeding = false;
    // track is the next one to open and endTrack the first one not played: 3 and 5 play tracks 3
    // and 4.
    int track = 0, endTrack = 0;
    Track current;
    int sourceRate = 0;
    double phase = 0;  // position between prev and cur, in source frames
    float prevL = 0, prevR = 0, curL = 0, curR = 0;
    bool primed = false;
    // The current range's number, raised by StopRangeLocked. notifyGeneration is the number of the
    // range that asked for a notification, 0 for none.
    uint32_t generation = 0;
    uint32_t notifyGeneration = 0;
    // the thread and the poller
    std::thread feeder;
    std::atomic<bool> stopFeeder{false};
    std::mutex wakeMu;
    std::condition_variable wake;  // a new range: feed it at once
    int poller = -1;
    std::vector<int16_t> out;
};

Disc& D() {
    static Disc d;
    return d;
}

void ScanTracks(Disc& d) {
    d.tracks = 0;
    for (auto& p : d.paths) p.clear();
    if (d.fakeTracks > 0) {
        d.tracks = d.fakeTracks;
        return;
    }
    const std::string folder = d.folderSet ? d.folder : plat::DataDir() + "/music";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        // The shortest name that passes, "track02.", has eight characters, so indexes 5 to 7 exist
        // before they are read.
        if (name.size() < 8 || name.compare(0, 5, "track") != 0 || name[7] != '.') continue;
        if (name[5] < '0' || name[5] > '9' || name[6] < '0' || name[6] > '9') continue;
        const int n = (name[5] - '0') * 10 + (name[6] - '0');
        if (n < 2 || n > kMaxTrack || !e.is_regular_file(ec)) continue;
        // Among several files for one number the name that sorts first wins, whatever order the
        // directory lists them in: track02.flac beats track02.ogg.
        if (d.paths[n].empty() || name < std::filesystem::path(d.paths[n]).filename().string()) d.paths[n] = e.path().string();
    }
    // Counting stops at the first gap: files 02, 03 and 05 give a disc that ends at track 3.
    int last = 1;
    while (last + 1 <= kMaxTrack && !d.paths[last + 1].empty()) ++last;
    d.tracks = last >= 2 ? last : 0;
}

// Opens the next track of the range that can be read; false at the end of the range.
bool OpenNextTrack(Disc& d) {
    while (d.track < d.endTrack) {
        // Stepping on before the attempt means an unreadable track is skipped, not retried
        // forever.
        const int t = d.track++;
        if (t >= 2 && t <= d.tracks && d.current.Open(d.paths[t])) {
            d.sourceRate = d.current.info.samplerate;
            return true;
        }
    }
    d.current.Close();
    return false;
}

// Decodes until the ring holds about a second, or the range ends. Holds the disc lock.
void FeedLocked(Disc& d) {
    if (!d.feeding || !OutputOpen()) return;
    const int outRate = OutputRate();
    // Nine tenths of the ring's one second: at 44100 Hz, 39690 of 44100 frames. A block of at most
    // target - queued therefore fits whole, and PushMusic's result need not be checked.
    const int target = outRate * 9 / 10;
    while (d.feeding) {
        const int queued = MusicQueuedFrames();
        if (queued >= target) return;
        int want = std::min(target - queued, 2048);
        d.out.resize(static_cast<size_t>(want) * 2);
        int made = 0;
        bool rangeEnded = false;
        while (made < want) {
            // Priming puts the first source frame at both ends of the interpolation, so output
            // starts on that frame. A track without frames is closed and the loop tries the next.
            if (!d.primed) {
                if (!d.current.file && !OpenNextTrack(d)) {
                    rangeEnded = true;
                    break;
                }
                if (!d.current.Next(d.curL, d.curR)) {
                    d.current.Close();
                    continue;
                }
                d.prevL = d.curL;
                d.prevR = d.curR;
                d.phase = 0;
                d.primed = true;
            }
            // Source frames per output frame: 22050 Hz into 44100 Hz gives 0.5, so a new source
            // frame is fetched for every second output frame.
            const double step = static_cast<double>(d.sourceRate) / outRate;
            while (d.phase >= 1.0) {
                d.prevL = d.curL;
                d.prevR = d.curR;
                if (!d.current.Next(d.curL, d.curR)) {
                    // next track, carrying the resampler over without a gap
                    d.current.Close();
                    if (!OpenNextTrack(d) || !d.current.Next(d.curL, d.curR)) {
                        rangeEnded = true;
                        break;
                    }
                    // phase is at least 1 here, so it becomes exactly 1 and the subtraction below
                    // leaves 0. Output resumes on the old track's last frame and blends from there
                    // into the new track's first.
                    d.phase = std::min(d.phase, 1.0);
                    d.sourceRate = d.current.info.samplerate;
                }
                d.phase -= 1.0;
            }
            if (rangeEnded) break;
            const float t = static_cast<float>(d.phase);
            const float l = d.prevL + (d.curL - d.prevL) * t;
            const float r = d.prevR + (d.curR - d.prevR) * t;
            // Decoded floats can lie beyond 1.0, and converting an out-of-range value to int16_t
            // would not be defined.
            d.out[2 * made] = static_cast<int16_t>(std::clamp(l, -1.0f, 1.0f) * 32767.0f);
            d.out[2 * made + 1] = static_cast<int16_t>(std::clamp(r, -1.0f, 1.0f) * 32767.0f);
            ++made;
            d.phase += step;
        }
        if (made > 0) PushMusic(d.out.data(), made);
        if (rangeEnded) {
            d.feeding = false;
            d.primed = false;
            d.current.Close();
            // Comes after the last push: the ring may still hold most of a second, and MixMusic
            // reports the range only once that has been mixed.
            EndMusicRange(d.generation);
            return;
        }
    }
}

void FeedNow() {
    Disc& d = D();
    std::lock_guard<std::mutex> l(d.mu);
    FeedLocked(d);
}

void Poll(void*) {
    Disc& d = D();
    const uint32_t f = TakeFinishedRange();
    if (f == 0) return;
    bool post;
    {
        std::lock_guard<std::mutex> l(d.mu);
        // Posts only if this range asked for it and no later play or stop has replaced it.
        post = f == d.notifyGeneration && f == d.generation;
        d.notifyGeneration = 0;
    }
    if (post) plat::PostMsg(plat::QM_MUSICNOTIFY, plat::kMusicNotifySuccessful);
}

// Cancels the range and discards its queued sound. The number is raised before ClearMusic so that
// the mixer adopts the new one and forgets a finish not yet collected. The caller holds the disc
// lock.
void StopRangeLocked(Disc& d) {
    d.feeding = false;
    d.current.Close();
    d.primed = false;
    d.notifyGeneration = 0;
    ++d.generation;
    ClearMusic(d.generation);
}

void StartFeeder(Disc& d) {
    if (d.fakeTracks > 0) return;
    SetFeedHook(FeedNow);
    if (d.feeder.joinable()) return;
    d.stopFeeder = false;
    d.feeder = std::thread([&d] {
        while (!d.stopFeeder) {
            FeedNow();
            std::unique_lock<std::mutex> l(d.wakeMu);
            // There is no predicate: a wake that arrives while FeedNow runs is missed, but the 10
            // ms limit bounds the delay, and a spurious wake merely feeds again.
            d.wake.wait_for(l, std::chrono::milliseconds(10));
        }
    });
}

void StopFeeder(Disc& d) {
    SetFeedHook(nullptr);
    if (d.feeder.joinable()) {
        d.stopFeeder = true;
        d.wake.notify_one();
        d.feeder.join();
    }
}

std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
}

// Three digits at most, so the value stays below 1000 and cannot overflow.
bool ParseTrack(const std::string& s, int& out) {
    if (s.empty() || s.size() > 3) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

int Play(Disc& d, const std::vector<std::string>& w) {
    // play cdaudio from A [to B] [notify]
    int a = 0, b = 0;
    size_t i = 3;
    if (w.size() < 4 || w[2] != "from" || !ParseTrack(w[3], a)) return 1;
    i = 4;
    bool haveTo = false, notify = false;
    if (i + 1 < w.size() + 1 && i < w.size() && w[i] == "to") {
        if (i + 1 >= w.size() || !ParseTrack(w[i + 1], b)) return 1;
        haveTo = true;
        i += 2;
    }
    if (i < w.size() && w[i] == "notify") {
        notify = true;
        ++i;
    }
    if (i != w.size()) return 1;
    // Without "to" the range runs through the last track, as the end is exclusive.
    if (!haveTo) b = d.tracks + 1;
    // Every check comes before StopRangeLocked, so a refused play leaves the current range
    // running.
    if (d.tracks < 2 || a < 1 || a > d.tracks || b <= a || b > d.tracks + 1) return 1;
    StopRangeLocked(d);
    // Track 1 holds no music, so a play from 1 starts at track 2.
    d.track = std::max(a, 2);
    d.endTrack = b;
    d.feeding = d.fakeTracks == 0;
    // Read after StopRangeLocked has raised generation, so it names the new range.
    d.notifyGeneration = notify ? d.generation : 0;
    return 0;
}

}  // namespace

int DiscCommand(const std::string& command, std::string* answer) {
    Disc& d = D();
    bool stopThread = false;
    int result = 1;
    std::string reply;
    {
        std::lock_guard<std::mutex> l(d.mu);
        if (d.logging) d.log.push_back(command);
        const std::vector<std::string> w = Words(command);
        if (w.size() >= 2 && w[1] == "cdaudio") {
            if (w.size() == 2 && w[0] == "open") {
                // Opening an open disc succeeds without a new scan; a changed folder is seen at
                // the next open after a close.
                if (!d.open) {
                    ScanTracks(d);
                    d.open = true;
                    d.poller = plat::AddPoller(Poll, nullptr);
                    StartFeeder(d);
                }
                result = 0;
            } else if (!d.open) {
                result = 1;
            } else if (command == "set cdaudio time format tmsf") {
                result = 0;
            } else if (command == "status cdaudio media present") {
                reply = d.tracks >= 1 ? "TRUE" : "FALSE";
                result = 0;
            } else if (command == "status cdaudio number of tracks") {
                reply = std::to_string(d.tracks);
                result = 0;
            } else if (w[0] == "play") {
                result = Play(d, w);
            } else if (command == "stop cdaudio") {
                StopRangeLocked(d);
                result = 0;
            } else if (command == "close cdaudio") {
                StopRangeLocked(d);
                d.open = false;
                if (d.poller >= 0) plat::RemovePoller(d.poller);
                d.poller = -1;
                stopThread = true;
                result = 0;
            }
        }
    }
    // Joined with the disc lock released: the feeder takes that lock in FeedNow, and joining under
    // it could wait forever.
    if (stopThread) StopFeeder(d);
    if (result == 0 && command.rfind("play ", 0) == 0) d.wake.notify_one();
    if (answer) *answer = result == 0 ? reply : "error";
    return result;
}

void SetDiscFolder(const std::string& folder) {
    std::lock_guard<std::mutex> l(D().mu);
    D().folder = folder;
    D().folderSet = !folder.empty();
}
void UseFakeDisc(int tracks) {
    std::lock_guard<std::mutex> l(D().mu);
    D().fakeTracks = std::clamp(tracks, 0, kMaxTrack);
}
void SetDiscLogging(bool on) {
    std::lock_guard<std::mutex> l(D().mu);
    D().logging = on;
}
const std::vector<std::string>& DiscLog() { return D().log; }
void ClearDiscLog() {
    std::lock_guard<std::mutex> l(D().mu);
    D().log.clear();
}

long DecodeMusicMemory(const uint8_t* data, size_t size, long maxFrames) {
    // libsndfile passes m back to the callbacks until sf_close, so it must outlive f.
    MemoryFile m{data, static_cast<sf_count_t>(size), 0};
    SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &m);
    if (!f) return -1;
    if (!UsableInfo(info)) {
        sf_close(f);
        return -1;
    }
    std::vector<float> buf(static_cast<size_t>(kSourceChunk) * static_cast<size_t>(info.channels));
    long total = 0;
    while (total < maxFrames) {
        const sf_count_t n = sf_readf_float(f, buf.data(), kSourceChunk);
        if (n <= 0) break;
        total += static_cast<long>(n);
    }
    sf_close(f);
    return total;
}

}  // namespace snd
