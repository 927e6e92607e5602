#pragma once
// The music "disc": numbered music files in the data directory's music/ folder, driven by command
// strings ("open cdaudio", "play cdaudio from 3 to 5 notify", ...) that answer as a CD player
// would. Tracks are named trackNN.<ext> (NN 02..99, anything libsndfile reads); track 1 is the
// data track. Play is decoded ahead on a feeder thread into the mixer's music ring; with notify, a
// range that plays to its end posts QM_MUSICNOTIFY (kMusicNotifySuccessful) from PumpMessages'
// poll. A stop, close or new play supersedes the range and posts nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace snd {

// Sends a command. 0 and the answer in *answer (may be null), or nonzero for a command the disc
// does not know or cannot do now.
int DiscCommand(const std::string& command, std::string* answer);

// Where the tracks are read from (default: DataDir()/music).
void SetDiscFolder(const std::string& folder);
// Tests: a disc that has tracks tracks, plays nothing and only answers (0 = the real disc).
void UseFakeDisc(int tracks);
// Tests: keep every command sent.
void SetDiscLogging(bool on);
const std::vector<std::string>& DiscLog();
void ClearDiscLog();

// Decodes a whole music file held in memory (at most maxFrames stereo frames at its own rate);
// the frames decoded, or -1 when libsndfile cannot read it. The disc reads tracks the same way.
long DecodeMusicMemory(const uint8_t* data, size_t size, long maxFrames);

}  // namespace snd
