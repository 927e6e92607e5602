// The medals screen of the personal information screen: the character's medals over the
// picture of its side, a description while the pointer is over one.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/langtext.h"
#include "frontend/game_start.h"
#include "frontend/services.h"
#include "gui/services.h"

namespace {

// The career value that selects the Earth side: its window definition, its background and the 'E'
// medal texts. Every other career gets the Mars set.
constexpr uint8_t kEarthCareer = 7;
constexpr uint32_t kMessageTextGroup = 10132;
constexpr int kMedals = 8;
constexpr char kMedalButton[] = "N29IDC_BUTTON";

class MedalsWindow : public Window {
public:
    // Both the button and the picture of a medal not held are hidden, so an empty place can
    // neither be seen nor hovered. A null array hides all eight. Control ids count from 1 and the
    // array from 0: medals[2] decides N29IDC_BUTTON3 and IDC_PICTURE3.
    MedalsWindow(bool earth, const uint8_t* medals) : earth_(earth) {
        // The last argument keeps the window from deleting itself when it closes, because
        // CloseMedalsScreen deletes it.
        SeekWindowEntry(kWindowDefinitions, earth ? "IDD_MEDL_EARTH" : "IDD_MEDL_MARS", false);
        uint8_t hide = 0;
        for (int n = 1; n <= kMedals; ++n) {
            if (medals && medals[n - 1]) continue;
            char id[32];
            std::snprintf(id, sizeof id, "%s%d", kMedalButton, n);
            SendMessage(id, GUIM_SHOW, &hide, nullptr);
            std::snprintf(id, sizeof id, "IDC_PICTURE%d", n);
            SendMessage(id, GUIM_SHOW, &hide, nullptr);
        }
    }
    void OnCommand(const char* controlId, int code) override {
        const size_t prefix = sizeof kMedalButton - 1;
        if (std::strncmp(controlId, kMedalButton, prefix) == 0) {
            // The digits after the prefix are the medal number, so N29IDC_BUTTON3 gives 3 and, on
            // the Earth side, the text "EMedal3". A suffix without digits gives 0, which the range
            // check below turns away.
            const int n = std::atoi(controlId + prefix);
            if (code == GUIN_HOVERSTART && n >= 1 && n <= kMedals) {
                char identifier[16];
                std::snprintf(identifier, sizeof identifier, "%cMedal%d", earth_ ? 'E' : 'M', n);
                char* text = GetLanguageText(kMessageTextGroup, identifier);
                SendMessage("IDC_TEXT", GUIM_SETTEXT, text, nullptr);
                // The looked-up text belongs to the caller and goes back through DREXL_Free; a
                // lookup that finds nothing gives null.
                if (text) DREXL_Free(text);
            } else if (code == GUIN_HOVEREND) {
                SendMessage("IDC_TEXT", GUIM_SETTEXT, nullptr, nullptr);
            }
        } else if (code == GUIN_CLICKED && std::strcmp(controlId, "N18IDC_BACK") == 0 && manager) {
            // This only ends the loop. The manager and the window stay allocated until
            // CloseMedalsScreen.
            manager->EndLoop();
        }
        Window::OnCommand(controlId, code);
    }

private:
    bool earth_;
};

WindowManager* g_manager = nullptr;
MedalsWindow* g_window = nullptr;

}  // namespace

// Any screen still open is closed first, so the two globals never lose track of an earlier pair.
// Without a context the manager is built without a shared mouse state.
void OpenMedalsScreen(void* context, uint8_t career, const uint8_t medals[8]) {
    CloseMedalsScreen();
    const bool earth = career == kEarthCareer;
    g_manager = context ? new WindowManager(static_cast<MouseState*>(context)) : new WindowManager();
    g_manager->pacing = 0;
    g_manager->SetBackground(earth ? "10361" : "10365");
    g_window = new MedalsWindow(earth, medals);
    g_manager->AddWindow(g_window);
    // The mission pager's windows join here once the pager is built.
    g_manager->ResetFrameTimer(true);
}

WindowManager* MedalsScreenManager() { return g_manager; }

// With no screen open this returns true instead of touching a null manager.
bool PollMedalsScreen() { return g_manager ? g_manager->Step() : true; }

// The manager goes first, while the window it was given still exists. Both pointers are cleared,
// so a second call, or one before any screen was opened, deletes nothing.
void CloseMedalsScreen() {
    delete g_manager;
    g_manager = nullptr;
    delete g_window;
    g_window = nullptr;
}
