/*
 * Shows message boxes with texts from the kPromptTextGroup language group and handles file names
 * of the user folder. The message functions look up both texts through Prompt and put them on the
 * given window in an OK box. FillListWithFiles copies the result of one file search into a list
 * window. UserFilePath builds a path only for a name that IsPlainUserFileName accepts, so a
 * refusal reaches the caller as an empty string that has to be tested.
 */
#include "gui/file_helpers.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/file_search.h"
#include "foundation/langtext.h"
#include "gui/stock_dialogs.h"
#include "platform/files.h"

namespace {

// The looked-up text is copied and then released with DREXL_Free, so callers own nothing. An
// identifier without a text gives an empty string, and the box still opens.
std::string Prompt(const char* identifier) {
    char* text = GetLanguageText(kPromptTextGroup, identifier);
    std::string out = text ? text : "";
    if (text) DREXL_Free(text);
    return out;
}

bool SameNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
    return *a == *b;
}

}  // namespace

void ShowTextMessageBox(Window* window, const char* textId, const char* captionId) {
    if (!window) return;
    const std::string text = Prompt(textId), caption = Prompt(captionId);
    window->MessageBox(text.c_str(), caption.c_str(), kBoxOk, 0);
}

void ShowReadErrorBox(Window* window) { ShowTextMessageBox(window, "ErrorReadFile", "Error"); }
void ShowWriteErrorBox(Window* window) { ShowTextMessageBox(window, "ErrorWriteFile", "Error"); }

int AddDefaultExtension(char* out, size_t outSize, const char* name, const char* extension) {
    if (!out || !outSize) return 0;
    // A dot anywhere counts: "map" with ".txt" becomes "map.txt" and returns 0, while "map.v2"
    // stays as it is and returns 1.
    const bool dotted = name && std::strchr(name, '.');
    std::snprintf(out, outSize, "%s%s", name ? name : "", dotted || !extension ? "" : extension);
    return dotted ? 1 : 0;
}

std::vector<std::string> ListMatchingFiles(const char* pattern, size_t capacity) {
    std::vector<std::string> names;
    char name[1024];
    // One search, stopped at the capacity: a file that appears meanwhile cannot overflow.
    int more = FileSearchFirst(pattern, name, sizeof name, nullptr, 0) == 0;
    while (more && names.size() < capacity) {
        if (std::strlen(name) <= kListedNameMax) names.emplace_back(name);
        more = FileSearchNext(name, sizeof name, nullptr, 0);
    }
    return names;
}

void FillListWithFiles(ListSelectWindow* window, const char* pattern) {
    if (!window) return;
    const std::vector<std::string> names = ListMatchingFiles(pattern);
    window->AllocItems(int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i) window->SetItemText(int32_t(i), names[i].c_str());
}

bool IsPlainUserFileName(const char* name) {
    if (!name || !*name) return false;
    if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* own : {"quorvane.cfg", "quorvane.ctl", "custom.shp"})
        if (SameNoCase(name, own)) return false;
    const size_t n = std::strlen(name);
    if (n >= 3 && SameNoCase(name + n - 3, ".dx")) return false;
    // The cast keeps bytes from 128 up from reading as negative where char is signed, which would
    // refuse them as control characters.
    for (const char* p = name; *p; ++p)
        if (static_cast<unsigned char>(*p) < 32) return false;
    return true;
}

std::string UserFilePath(const char* name) {
    if (!IsPlainUserFileName(name)) return std::string();
    return plat::UserDir() + "/" + name;
}
