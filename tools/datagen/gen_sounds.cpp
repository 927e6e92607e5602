// Samples and music of the default data set.
//
// sounds: one line per sample: ARCHIVE ID RATE LOOP PIECE [PIECE ...] [gain=G]. Pieces follow one
// another; a piece written "&PIECE" is laid over the piece before it instead. Pieces:
//   tone,F,DUR[,A,R]       sine with attack A and release R (seconds)
//   bell,F,DUR             sine with two inharmonic partials and a long decay
//   square,F,DUR[,A,R]     soft square (odd harmonics below the Nyquist frequency)
//   noise,DUR[,A,R,CUT]    noise through a one-pole low-pass at CUT Hz
//   chirp,F0,F1,DUR[,A,R]  sine gliding linearly from F0 to F1
//   sweep,F0,F1,DUR[,A,R]  soft square gliding exponentially from F0 to F1
//   rest,DUR               silence
//   wav,PATH               a sound file read with libsndfile (mixed to mono, resampled)
// Looping samples are cross-faded end into start so that they loop without a click. The output is
// the sample resource: u32 data size, u32 rate (not read by the game), u32 loop flag, 16-bit PCM.
//
// voices: one line per spoken one-liner: ID PIECE [PIECE ...] [gain=G], the same pieces made at
// 8000 Hz (a "wav" piece brings a recorded line), coded as GSM 06.10 into the VCT resource:
// format byte 3, u32 codec 1, u32 largest decoded chunk, u32 chunk count, then per chunk u16
// decoded length, u16 coded length and the coded bytes (ten 33-byte frames of 160 samples).
//
// music: tracks 02..04 of the music disc, procedural loops in 22050 Hz stereo FLAC.
#include <gsm.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "tools/datagen/generators.h"
#include "tools/datagen/source_lines.h"

namespace datagen {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

double Num(const SourceLine& line, const std::vector<std::string>& p, size_t i, double lo, double hi,
           std::optional<double> fallback = std::nullopt) {
    if (i >= p.size() || p[i].empty()) {
        if (fallback) return *fallback;
        line.Fail("piece " + p[0] + " needs argument " + std::to_string(i));
    }
    char* end = nullptr;
    const double v = std::strtod(p[i].c_str(), &end);
    if (!end || *end || !(v >= lo && v <= hi)) line.Fail("piece " + p[0] + ": bad number " + p[i]);
    return v;
}

double Envelope(double t, double dur, double a, double r) {
    double e = 1.0;
    if (a > 0 && t < a) e = t / a;
    if (r > 0 && t > dur - r) e = std::min(e, std::max(0.0, (dur - t) / r));
    return e * e * (3 - 2 * e);  // smoothed
}

double SoftSquare(double phase, double f, int rate) {
    double s = 0;
    for (int k = 1; k * f < rate / 2.0 && k <= 15; k += 2) s += std::sin(k * phase) / k;
    return s * 0.9;
}

std::vector<float> ReadWav(const SourceLine& line, const std::string& path, int rate) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) line.Fail("cannot read " + path);
    if (info.channels < 1 || info.channels > 16 || info.samplerate < 1000 || info.samplerate > 192000 ||
        info.frames > 60L * 192000) {
        sf_close(f);
        line.Fail("unusable sound file " + path);
    }
    std::vector<float> raw(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_float(f, raw.data(), info.frames);
    sf_close(f);
    std::vector<float> mono(static_cast<size_t>(std::max<sf_count_t>(got, 0)));
    for (size_t i = 0; i < mono.size(); ++i) {
        float s = 0;
        for (int c = 0; c < info.channels; ++c) s += raw[i * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
        mono[i] = s / static_cast<float>(info.channels);
    }
    if (info.samplerate == rate || mono.size() < 2) return mono;
    const double step = static_cast<double>(info.samplerate) / rate;
    std::vector<float> out;
    for (double x = 0; x < static_cast<double>(mono.size() - 1); x += step) {
        const size_t i = static_cast<size_t>(x);
        const double t = x - static_cast<double>(i);
        out.push_back(static_cast<float>(mono[i] * (1 - t) + mono[i + 1] * t));
    }
    return out;
}

std::vector<float> Piece(const SourceLine& line, const std::string& word, int rate, bool loop, std::mt19937& rng,
                         const std::string& folder) {
    const std::vector<std::string> p = Split(word, ',');
    const std::string& k = p[0];
    std::vector<float> out;
    if (k == "wav") {
        if (p.size() != 2) line.Fail("wav needs a path");
        return ReadWav(line, (std::filesystem::path(folder) / p[1]).string(), rate);
    }
    const bool twoFreq = k == "chirp" || k == "sweep";
    const size_t d = k == "noise" || k == "rest" ? 1 : twoFreq ? 3 : 2;
    const double dur = Num(line, p, d, 0.005, 30.0);
    const double a = loop ? 0 : Num(line, p, d + 1, 0, dur, 0.004);
    const double r = loop ? 0 : Num(line, p, d + 2, 0, dur, k == "bell" ? dur : dur * 0.5);
    const size_t n = static_cast<size_t>(dur * rate);
    out.assign(n, 0.0f);
    if (k == "rest") return out;
    double phase = 0, lp = 0;
    const double f0 = k == "noise" ? 0 : Num(line, p, 1, 20, 11000);
    const double f1 = twoFreq ? Num(line, p, 2, 20, 11000) : f0;
    const double cut = k == "noise" ? Num(line, p, 4, 50, 11000, 4000.0) : 0;
    const double alpha = 1.0 - std::exp(-2 * kPi * cut / rate);
    std::uniform_real_distribution<double> white(-1, 1);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double u = t / dur;
        double f = f0;
        if (k == "chirp") f = f0 + (f1 - f0) * u;
        if (k == "sweep") f = f0 * std::pow(f1 / f0, u);
        phase += 2 * kPi * f / rate;
        double s = 0;
        if (k == "tone" || k == "chirp") s = std::sin(phase);
        else if (k == "square" || k == "sweep") s = SoftSquare(phase, f, rate);
        else if (k == "bell")
            s = std::sin(phase) + 0.45 * std::sin(2.76 * phase) * std::exp(-6 * t) + 0.25 * std::sin(5.4 * phase) * std::exp(-10 * t);
        else if (k == "noise") s = (lp += alpha * (white(rng) - lp)) * 2.5;
        else line.Fail("unknown piece " + k);
        double e = Envelope(t, dur, a, r);
        if (k == "bell" && !loop) e *= std::exp(-4.0 * t / dur);
        out[i] = static_cast<float>(s * e);
    }
    return out;
}

}  // namespace

void GenerateSounds(const std::string& source, const std::string& outDir0, const std::string& outDir1) {
    const std::string folder = std::filesystem::path(source).parent_path().string();
    std::mt19937 rng(20261219);
    std::map<uint64_t, int> seen;
    for (const SourceLine& line : ReadSourceLines(source)) {
        const int archive = static_cast<int>(line.WordInt(0, 0, 1));
        const uint32_t id = static_cast<uint32_t>(line.WordInt(1, 1, 65535));
        const int rate = static_cast<int>(line.WordInt(2, 8000, 48000));
        const bool loop = line.WordInt(3, 0, 1) != 0;
        if (line.words.size() < 5) line.Fail("no pieces");
        if (seen[(uint64_t(archive) << 32) | id]++) line.Fail("sample listed twice");
        const double gain = static_cast<double>(line.Int("gain", 1, 100, 80)) / 100.0;
        line.RequireAllKeysUsed();
        std::vector<float> mix;
        size_t at = 0;
        for (size_t w = 4; w < line.words.size(); ++w) {
            std::string word = line.words[w];
            const bool over = word[0] == '&';
            if (over) word.erase(0, 1);
            // a looping sound is made a little longer and cross-faded into its start
            std::vector<float> piece = Piece(line, word, rate, loop, rng, folder);
            const size_t start = over ? at : mix.size();
            if (!over) at = mix.size();
            if (mix.size() < start + piece.size()) mix.resize(start + piece.size(), 0.0f);
            for (size_t i = 0; i < piece.size(); ++i) mix[start + i] += piece[i];
        }
        if (loop) {
            const size_t x = std::min<size_t>(mix.size() / 4, static_cast<size_t>(rate / 20));
            const size_t len = mix.size() - x;
            for (size_t i = 0; i < x; ++i) {
                const double t = static_cast<double>(i) / static_cast<double>(x);
                mix[i] = static_cast<float>(mix[i] * t + mix[len + i] * (1 - t));
            }
            mix.resize(len);
        }
        float peak = 0;
        for (float v : mix) peak = std::max(peak, std::fabs(v));
        if (mix.size() < 16 || peak <= 0) line.Fail("the sample is silent");
        const double scale = gain * 32767.0 / peak;
        std::vector<uint8_t> out(12 + 2 * mix.size());
        const uint32_t header[3] = {static_cast<uint32_t>(2 * mix.size()), static_cast<uint32_t>(rate), loop ? 1u : 0u};
        std::memcpy(out.data(), header, 12);
        for (size_t i = 0; i < mix.size(); ++i) {
            const int16_t v = static_cast<int16_t>(std::lround(std::clamp(mix[i] * scale, -32767.0, 32767.0)));
            std::memcpy(out.data() + 12 + 2 * i, &v, 2);
        }
        WriteOutput((std::filesystem::path(archive == 0 ? outDir0 : outDir1) / std::to_string(id)).string(), out.data(),
                    out.size());
    }
}

void GenerateVoices(const std::string& source, const std::string& outDir) {
    constexpr int kRate = 8000, kFrame = 160, kCoded = 33, kFramesPerChunk = 10;
    const std::string folder = std::filesystem::path(source).parent_path().string();
    std::mt19937 rng(20261227);
    std::map<uint32_t, int> seen;
    for (const SourceLine& line : ReadSourceLines(source)) {
        const uint32_t id = static_cast<uint32_t>(line.WordInt(0, 1, 65535));
        if (line.words.size() < 2) line.Fail("no pieces");
        if (seen[id]++) line.Fail("one-liner listed twice");
        const double gain = static_cast<double>(line.Int("gain", 1, 100, 70)) / 100.0;
        line.RequireAllKeysUsed();
        std::vector<float> mix;
        size_t at = 0;
        for (size_t w = 1; w < line.words.size(); ++w) {
            std::string word = line.words[w];
            const bool over = word[0] == '&';
            if (over) word.erase(0, 1);
            std::vector<float> piece = Piece(line, word, kRate, false, rng, folder);
            const size_t start = over ? at : mix.size();
            if (!over) at = mix.size();
            if (mix.size() < start + piece.size()) mix.resize(start + piece.size(), 0.0f);
            for (size_t i = 0; i < piece.size(); ++i) mix[start + i] += piece[i];
        }
        float peak = 0;
        for (float v : mix) peak = std::max(peak, std::fabs(v));
        if (mix.size() < size_t(kFrame) || peak <= 0) line.Fail("the one-liner is silent");
        mix.resize((mix.size() + kFrame - 1) / kFrame * kFrame, 0.0f);
        const double scale = gain * 32767.0 / peak;
        gsm coder = gsm_create();
        if (!coder) line.Fail("the GSM coder cannot be made");
        const size_t frames = mix.size() / kFrame;
        const uint32_t chunks = static_cast<uint32_t>((frames + kFramesPerChunk - 1) / kFramesPerChunk);
        std::vector<uint8_t> out(13);
        uint32_t largest = 0;
        for (uint32_t c = 0; c < chunks; ++c) {
            const size_t first = size_t(c) * kFramesPerChunk, n = std::min<size_t>(kFramesPerChunk, frames - first);
            const uint16_t decoded = static_cast<uint16_t>(n * kFrame), coded = static_cast<uint16_t>(n * kCoded);
            largest = std::max<uint32_t>(largest, decoded);
            const size_t head = out.size();
            out.resize(head + 4 + coded);
            std::memcpy(out.data() + head, &decoded, 2);
            std::memcpy(out.data() + head + 2, &coded, 2);
            for (size_t f = 0; f < n; ++f) {
                gsm_signal pcm[kFrame];
                for (int i = 0; i < kFrame; ++i)
                    pcm[i] = static_cast<gsm_signal>(
                        std::lround(std::clamp(mix[(first + f) * kFrame + i] * scale, -32767.0, 32767.0)));
                gsm_encode(coder, pcm, out.data() + head + 4 + f * kCoded);
            }
        }
        gsm_destroy(coder);
        out[0] = 3;
        const uint32_t header[3] = {1u, largest, chunks};
        std::memcpy(out.data() + 1, header, 12);
        WriteOutput((std::filesystem::path(outDir) / std::to_string(id)).string(), out.data(), out.size());
    }
}

namespace {

struct Song {
    double bpm;
    int bars;            // bars of the loop (4 beats each)
    int chords[4][3];    // semitones above A2 of each chord's notes, one chord per two bars
    int bass[4];
    bool drums;
    double brightness;
};

double NoteHz(int semitone) { return 110.0 * std::pow(2.0, semitone / 12.0); }

// Adds a note into the stereo loop, wrapping its tail to the start so that the loop is seamless.
void AddNote(std::vector<float>& buf, int rate, double start, double dur, double hz, double amp, double pan,
             int kind) {
    const size_t frames = buf.size() / 2;
    const size_t s0 = static_cast<size_t>(start * rate);
    const size_t n = static_cast<size_t>(dur * rate);
    const double gl = amp * std::cos((pan + 1) * kPi / 4), gr = amp * std::sin((pan + 1) * kPi / 4);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        double env, s;
        const double ph = 2 * kPi * hz * t;
        if (kind == 0) {  // pad: slow swell, two detuned partials
            env = std::min(1.0, t / 0.6) * std::min(1.0, (dur - t) / 0.8);
            s = 0.6 * std::sin(ph) + 0.3 * std::sin(ph * 1.003 * 2) + 0.15 * std::sin(ph * 3.0);
        } else if (kind == 1) {  // pluck
            env = std::min(1.0, t / 0.004) * std::exp(-t * 7.0);
            s = std::sin(ph) + 0.3 * std::sin(2 * ph) * std::exp(-t * 12);
        } else if (kind == 2) {  // bass
            env = std::min(1.0, t / 0.01) * std::exp(-t * 2.5);
            s = std::sin(ph) + 0.4 * std::sin(2 * ph);
        } else {  // hat: filtered noise from a fixed sequence
            env = std::exp(-t * 60.0);
            s = std::sin(ph * 37.1) * std::sin(ph * 53.7) * std::sin(ph * 91.3);
        }
        const size_t at = (s0 + i) % frames;
        buf[2 * at] += static_cast<float>(s * env * gl);
        buf[2 * at + 1] += static_cast<float>(s * env * gr);
    }
}

void WriteSong(const Song& song, int repeats, const std::string& path) {
    const int rate = 22050;
    const double beat = 60.0 / song.bpm;
    const double loopSeconds = beat * 4 * song.bars;
    const size_t frames = static_cast<size_t>(loopSeconds * rate);
    std::vector<float> loop(2 * frames, 0.0f);
    for (int bar = 0; bar < song.bars; ++bar) {
        const int c = (bar / 2) % 4;
        const double t0 = bar * 4 * beat;
        if (bar % 2 == 0)
            for (int v = 0; v < 3; ++v)
                AddNote(loop, rate, t0, 8 * beat, NoteHz(song.chords[c][v] + 12), 0.11, (v - 1) * 0.5, 0);
        for (int b = 0; b < 4; ++b) AddNote(loop, rate, t0 + b * beat, beat * 0.95, NoteHz(song.bass[c] - 12), 0.22, 0, 2);
        for (int e = 0; e < 8; ++e) {
            const int tone = song.chords[c][(e * 2 + bar) % 3] + 24 + ((e % 4 == 3) ? 12 : 0);
            AddNote(loop, rate, t0 + e * beat / 2, beat * 1.5, NoteHz(tone), 0.09 * song.brightness, e % 2 ? 0.6 : -0.6, 1);
            if (song.drums) AddNote(loop, rate, t0 + e * beat / 2, 0.08, 90.0, e % 2 ? 0.05 : 0.08, 0.2, 3);
        }
    }
    float peak = 0;
    for (float v : loop) peak = std::max(peak, std::fabs(v));
    for (float& v : loop) v = v * 0.8f / peak;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    const std::string tmp = path + ".tmp";
    SNDFILE* f = sf_open(tmp.c_str(), SFM_WRITE, &info);
    if (!f) throw SourceError("cannot write " + path);
    for (int r = 0; r < repeats; ++r) sf_writef_float(f, loop.data(), static_cast<sf_count_t>(frames));
    sf_close(f);
    std::filesystem::rename(tmp, path);
}

}  // namespace

void GenerateMusic(const std::string& outDir) {
    std::filesystem::create_directories(outDir);
    // 02: the title and pregame theme, calm (A minor: Am F C G).
    const Song title{84, 8, {{0, 3, 7}, {-4, 0, 3}, {3, 7, 10}, {-2, 2, 5}}, {0, -4, 3, -2}, false, 0.8};
    // 03: in flight and at bases (D minor: Dm Bb F C).
    const Song flight{108, 8, {{5, 8, 12}, {1, 5, 8}, {8, 12, 15}, {3, 7, 10}}, {5, 1, 8, 3}, true, 1.0};
    // 04: in flight, with more drive (E minor: Em C G D).
    const Song drive{124, 8, {{7, 10, 14}, {3, 7, 10}, {10, 14, 17}, {5, 9, 12}}, {7, 3, 10, 5}, true, 1.2};
    WriteSong(title, 2, (std::filesystem::path(outDir) / "track02.flac").string());
    WriteSong(flight, 2, (std::filesystem::path(outDir) / "track03.flac").string());
    WriteSong(drive, 3, (std::filesystem::path(outDir) / "track04.flac").string());
}

}  // namespace datagen
