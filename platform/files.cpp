// Files and folders over POSIX.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

// Both folders are worked out on first use and then kept; a later change to the environment has no
// effect until ResetFolders empties them.
std::optional<std::string> g_dataDir;
std::optional<std::string> g_userDir;

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback = {}) {
    const char* v = std::getenv(name);
    return (v && v[0]) ? std::string(v) : fallback;
}

bool IsDirectory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Works on the text alone: "a/b" gives "a", "b" gives "." and "/b" gives "/". Both "/" and "." are
// their own parents, which is how the callers that climb know when to stop.
std::string ParentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string StripTrailingSlash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// mkdir -p; true when the folder exists afterwards.
bool MakeFolders(const std::string& path) {
    if (path.empty() || IsDirectory(path)) return !path.empty();
    const std::string parent = ParentOf(path);
    // The recursive result can be ignored: if the parent is still missing, the mkdir below fails
    // too.
    if (parent != path && !IsDirectory(parent)) MakeFolders(parent);
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string ExecutableFolder() {
    char buf[4096];
    // readlink does not terminate the string, so one byte of the buffer is held back for the zero.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    return ParentOf(buf);
}

std::string HomeFolder() {
    std::string home = EnvOr("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    return home.empty() ? std::string("/tmp") : home;
}

// write may take only part of the data, so the loop goes on from where it stopped. A signal before
// anything was written is retried, and a count of zero is a failure, since looping on it might
// never end.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool IsFolderPath(const std::string& name) { return name.find('/') != std::string::npos; }

}  // namespace

// An empty file gives an empty vector, while a file that cannot be opened or yields fewer bytes
// than its measured size gives nullopt.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::string& path) {
    BinaryFile f;
    if (!f.Open(path, BinaryFile::Mode::Read)) return std::nullopt;
    const int64_t size = f.Size();
    if (size < 0) return std::nullopt;
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (f.Read(data.data(), data.size()) != data.size()) return std::nullopt;
    return data;
}

// Writes a temporary file in the target's own folder and renames it over the target, so a reader
// finds either the old content or the new, never a half-written file. A null pointer is accepted
// only with size 0, which makes an empty file.
bool WriteFileAtomic(const std::string& path, const void* data, size_t size, unsigned mode) {
    if (path.empty() || (size > 0 && data == nullptr)) return false;
    // A fixed name beside the target: a leftover from an interrupted run is simply overwritten.
    const std::string temp = path + ".tmp";
    // Removed first, so that the file is created anew with the mode asked for.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return false;
    bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), size);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    ok = ok && ::fsync(fd) == 0;
    // close stands on the left so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable.
    const int dir = ::open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is not reported, because the new file is already in place.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

int64_t FileSize(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

uint64_t FreeDiskSpace(const std::string& path) {
    // The path may name a file that does not exist yet: walk up to a folder that does.
    std::string p = path.empty() ? std::string(".") : StripTrailingSlash(path);
    // For "/save/new/film" this tries the path itself, then "/save/new", "/save" and "/". The
    // result is 0 when none of them answers.
    for (int depth = 0; depth < 64; ++depth) {
        struct statvfs vfs{};
        if (::statvfs(p.c_str(), &vfs) == 0) return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
        const std::string parent = ParentOf(p);
        if (parent == p) break;
        p = parent;
    }
    return 0;
}

// Matches the whole name without regard to case. On a mismatch it returns to the last '*' and lets
// it take one more character: with "*ab" and "aab" the star first takes nothing, 'b' fails against
// the second 'a', then the star takes the first 'a' and the rest matches.
bool WildcardMatch(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    const char* starP = nullptr;  // last '*' seen, and where in the name it began matching
    const char* starN = nullptr;
    while (*name) {
        if (*pattern == '*') {
            starP = pattern++;
            starN = name;
        } else if (*pattern == '?' ||
                   (*pattern && std::tolower(static_cast<unsigned char>(*pattern)) ==
                                    std::tolower(static_cast<unsigned char>(*name)))) {
            ++pattern;
            ++name;
        } else if (starP) {
            pattern = starP + 1;
            name = ++starN;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    // The name is used up, so only stars, which can match nothing, may remain in the pattern.
    return *pattern == '\0';
}

std::vector<FoundFile> FindFiles(const std::string& folder, const std::string& pattern) {
    std::vector<FoundFile> found;
    const std::string dirPath = folder.empty() ? std::string(".") : folder;
    DIR* dir = ::opendir(dirPath.c_str());
    if (!dir) return found;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (!WildcardMatch(pattern.c_str(), e->d_name)) continue;
        struct stat st{};
        const std::string full = dirPath + "/" + e->d_name;
        // stat follows links, so a link to a regular file is listed, while folders and broken
        // links are passed over.
        if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        found.push_back(FoundFile{e->d_name, static_cast<int64_t>(st.st_mtime), static_cast<uint64_t>(st.st_size)});
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes the result repeatable. The comparison is by
    // character code, so "B" comes before "a".
    std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    return found;
}

// The environment variable wins, then a data folder beside the executable, then the path built
// into the program.
std::string DataDir() {
    if (!g_dataDir) {
        std::string dir = EnvOr("QUORVANE_DATA");
        if (dir.empty()) {
            const std::string beside = ExecutableFolder() + "/data";
            dir = IsDirectory(beside) ? beside : std::string(QV_DATA_DIR);
        }
        g_dataDir = StripTrailingSlash(dir);
    }
    return *g_dataDir;
}

// Tries the program's own variable, then the XDG data folder, then the home folder. The folder is
// created here, on the first call.
std::string UserDir() {
    if (!g_userDir) {
        std::string dir = EnvOr("QUORVANE_HOME");
        if (dir.empty()) {
            const std::string xdg = EnvOr("XDG_DATA_HOME");
            dir = xdg.empty() ? HomeFolder() + "/.local/share/quorvane" : xdg + "/quorvane";
        }
        dir = StripTrailingSlash(dir);
        MakeFolders(dir);
        g_userDir = dir;
    }
    return *g_userDir;
}

// Only a bare name is placed in the folder; one with a slash anywhere, even "./x", is returned
// unchanged.
std::string DataPath(const std::string& name) { return IsFolderPath(name) ? name : DataDir() + "/" + name; }

std::string UserPath(const std::string& name) { return IsFolderPath(name) ? name : UserDir() + "/" + name; }

void ResetFolders() {
    g_dataDir.reset();
    g_userDir.reset();
}

BinaryFile::~BinaryFile() { Close(); }

BinaryFile::BinaryFile(BinaryFile&& o) noexcept : f_(o.f_) { o.f_ = nullptr; }

BinaryFile& BinaryFile::operator=(BinaryFile&& o) noexcept {
    // Without this test, moving an object onto itself would close its file and lose it.
    if (this != &o) {
        Close();
        f_ = o.f_;
        o.f_ = nullptr;
    }
    return *this;
}

bool BinaryFile::Open(const std::string& path, Mode mode) {
    Close();
    // On Linux fopen can open a folder for reading, with errors only at the first read, so folders
    // are refused here.
    if (IsDirectory(path)) return false;
    switch (mode) {
    case Mode::Read: f_ = std::fopen(path.c_str(), "rb"); break;
    case Mode::Write: f_ = std::fopen(path.c_str(), "wb"); break;
    case Mode::ReadWrite:
        // Keep what is there; make the file when it is not.
        f_ = std::fopen(path.c_str(), "r+b");
        // Only a missing file may lead to "w+b", which truncates; after another error, existing
        // content must not be put at risk.
        if (!f_ && errno == ENOENT) f_ = std::fopen(path.c_str(), "w+b");
        break;
    }
    return f_ != nullptr;
}

void BinaryFile::Close() {
    if (f_) {
        std::fclose(f_);
        f_ = nullptr;
    }
}

size_t BinaryFile::Read(void* dst, size_t n) {
    if (!f_ || n == 0) return 0;
    return std::fread(dst, 1, n, f_);
}

bool BinaryFile::Write(const void* src, size_t n) {
    if (!f_) return false;
    if (n == 0) return true;
    return std::fwrite(src, 1, n, f_) == n;
}

bool BinaryFile::Seek(int64_t offset) {
    if (!f_ || offset < 0) return false;
    return ::fseeko(f_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t BinaryFile::Tell() {
    if (!f_) return -1;
    return static_cast<int64_t>(::ftello(f_));
}

int64_t BinaryFile::Size() {
    if (!f_) return -1;
    // fstat sees only what has reached the descriptor, so buffered writes are pushed out first to
    // be counted.
    std::fflush(f_);
    struct stat st{};
    if (::fstat(::fileno(f_), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace plat
