#pragma once
// Files and folders: whole-file reads, atomic replacement, wildcard search, sizes, free space,
// and the two folders the program uses (data: the archives; user: everything the player writes).
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace plat {

// Whole file, or nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path);
// Replace a file atomically: write a temporary file beside it, flush it to disk, rename it over
// the old one. On any failure the old file is left whole and false is returned. mode gives the
// new file's permission bits (before the umask).
bool WriteFileAtomic(const std::string& path, const void* data, size_t size, unsigned mode = 0644);
// Size in bytes, or -1 when the file does not exist.
int64_t FileSize(const std::string& path);
bool FileExists(const std::string& path);
bool RemoveFile(const std::string& path);
bool RenameFile(const std::string& from, const std::string& to);
// Free bytes on the file system holding the path (0 when unknown).
uint64_t FreeDiskSpace(const std::string& path);

struct FoundFile {
    std::string name;       // file name without folder
    int64_t writeTime = 0;  // seconds since 1970
    uint64_t size = 0;
};
// Files in a folder whose names match a pattern with * and ? (case-insensitive, as the game's
// file names are). Sorted by name.
std::vector<FoundFile> FindFiles(const std::string& folder, const std::string& pattern);
// Case-insensitive wildcard match of * and ?.
bool WildcardMatch(const char* pattern, const char* name);

// The data folder: $QUORVANE_DATA, else data/ beside the executable, else the build's data folder.
std::string DataDir();
// The user folder: $QUORVANE_HOME, else $XDG_DATA_HOME/quorvane, else ~/.local/share/quorvane;
// created when missing.
std::string UserDir();
// A file name inside those folders. Names with a folder part (absolute, or containing '/') are
// returned unchanged.
std::string DataPath(const std::string& name);
std::string UserPath(const std::string& name);
// Re-read the environment (tests change QUORVANE_HOME / QUORVANE_DATA).
void ResetFolders();

// A binary file opened for reading, writing or both; closes itself.
class BinaryFile {
public:
    enum class Mode { Read, Write, ReadWrite };  // BinaryFile::Mode::Read, ...
    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;
    BinaryFile(BinaryFile&& o) noexcept;
    BinaryFile& operator=(BinaryFile&& o) noexcept;

    bool Open(const std::string& path, Mode mode);
    void Close();
    bool IsOpen() const { return f_ != nullptr; }
    // Bytes actually read / whether all were written.
    size_t Read(void* dst, size_t n);
    bool Write(const void* src, size_t n);
    bool Seek(int64_t offset);          // from the start
    int64_t Tell();
    int64_t Size();                     // -1 on failure

private:
    std::FILE* f_ = nullptr;
};

}  // namespace plat
