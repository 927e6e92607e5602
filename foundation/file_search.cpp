/*
 * Lists matching user files one call at a time from a single shared snapshot. FileSearchFirst
 * fills and sorts it, and FileSearchNext only moves an index through it, so a new FileSearchFirst
 * discards the search in progress and files created later do not appear.
 */
#include "foundation/file_search.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

struct Search {
    std::vector<plat::FoundFile> files;
    size_t next = 0;
    bool started = false;
};
Search& TheSearch() {
    static Search s;
    return s;
}

std::string Lower(const std::string& s) {
    std::string out = s;
    // tolower is undefined for negative values other than EOF, hence the cast for characters above
    // 127.
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void Give(const plat::FoundFile& f, char* name, size_t nameSize, char* timeText, size_t timeSize) {
    if (name && nameSize) std::snprintf(name, nameSize, "%s", f.name.c_str());
    if (timeText && timeSize) {
        timeText[0] = 0;
        const std::time_t t = std::time_t(f.writeTime);
        std::tm local{};
        char buffer[64];
        // asctime_r is defined only for years of up to four digits; when a check fails, the time
        // text stays empty.
        if (localtime_r(&t, &local) && local.tm_year + 1900 <= 9999 && asctime_r(&local, buffer))
            std::snprintf(timeText, timeSize, "%s", buffer);
    }
}

}  // namespace

int FileSearchFirst(const char* pattern, char* name, size_t nameSize, char* timeText, size_t timeSize) {
    Search& s = TheSearch();
    s.files = plat::FindFiles(plat::UserDir(), pattern ? pattern : "*");
    std::stable_sort(s.files.begin(), s.files.end(), [](const plat::FoundFile& a, const plat::FoundFile& b) {
        return Lower(a.name) < Lower(b.name);
    });
    s.next = 0;
    s.started = true;
    if (s.files.empty()) return -1;
    // The index moves past the file given here, so FileSearchNext starts with the second one.
    Give(s.files[s.next++], name, nameSize, timeText, timeSize);
    return 0;
}

int FileSearchNext(char* name, size_t nameSize, char* timeText, size_t timeSize) {
    Search& s = TheSearch();
    if (!s.started || s.next >= s.files.size()) return 0;
    Give(s.files[s.next++], name, nameSize, timeText, timeSize);
    return 1;
}
