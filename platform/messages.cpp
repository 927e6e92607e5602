// The message queue: our own messages, pollers, and SDL events turned into messages.
#include "platform/messages.h"

#include <SDL.h>

#include <deque>
#include <vector>

#include "platform/keys.h"
#include "platform/window.h"

namespace plat {
namespace {

struct PollerEntry {
    int id;
    Poller fn;
    void* context;
};

// Oldest message at the front. No lock guards it, so post and read on one thread.
std::deque<Message> g_queue;
std::vector<PollerEntry> g_pollers;
int g_nextPollerId = 1;
WindowProc g_proc = nullptr;

// Lead bytes C2 and C3 cover exactly 0x80 to 0xFF: for C3 A9, (3 << 6) | 0x29 gives 0xE9. The
// terminating zero fails the continuation test, so a cut-off pair never reads past the end.
void PostLatin1Text(const char* utf8) {
    // Characters beyond Latin-1 have no byte to carry them and are dropped.
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        if (*p < 0x80) {
            PostMsg(QM_CHAR, *p++);
        } else if ((*p == 0xC2 || *p == 0xC3) && (p[1] & 0xC0) == 0x80) {
            PostMsg(QM_CHAR, static_cast<uint64_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)));
            p += 2;
        } else {
            ++p;
            while ((*p & 0xC0) == 0x80) ++p;
        }
    }
}

// Keys whose character the text events do not carry.
uint8_t ControlCharacterOf(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: return 0;
    }
}

// The QM_CHAR for Enter, Backspace, Tab or Escape follows its QM_KEYDOWN and repeats with it while
// the key is held. Keys without a set-1 code post nothing.
void TranslateKey(const SDL_KeyboardEvent& key) {
    const Set1Key k = ScancodeToSet1(key.keysym.scancode);
    if (k.code == 0) return;
    if (key.type == SDL_KEYDOWN) {
        PostMsg(QM_KEYDOWN, static_cast<uint64_t>(key.keysym.scancode), KeyLParam(k.code, k.extended, key.repeat != 0));
        if (const uint8_t c = ControlCharacterOf(key.keysym.scancode)) PostMsg(QM_CHAR, c);
    } else {
        // A key coming up was down before, so bit 30 is set on every release.
        PostMsg(QM_KEYUP, static_cast<uint64_t>(key.keysym.scancode), KeyLParam(k.code, k.extended, true));
    }
}

void TranslateWindowEvent(const SDL_WindowEvent& w) {
    switch (w.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED: PostMsg(QM_SETFOCUS); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: PostMsg(QM_KILLFOCUS); break;
    case SDL_WINDOWEVENT_EXPOSED: PostMsg(QM_PAINT); break;
    case SDL_WINDOWEVENT_CLOSE: PostMsg(QM_CLOSE); break;
    default: break;
    }
}

void TranslateSdlEvents() {
    // Without video only this half of PollEvents is skipped; the pollers still run.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: TranslateKey(e.key); break;
        case SDL_TEXTINPUT: PostLatin1Text(e.text.text); break;
        case SDL_WINDOWEVENT: TranslateWindowEvent(e.window); break;
        default: break;  // SDL_QUIT follows the window's close event, which already posted QM_CLOSE
        }
    }
}

}  // namespace

void SetWindowProc(WindowProc proc) { g_proc = proc; }

int64_t DefaultWindowProc(uint32_t msg, uint64_t, int64_t) {
    if (msg == QM_CLOSE) {
        DestroyMainWindow();
        // Dispatched directly, not queued, so the installed procedure has handled QM_DESTROY
        // before this returns. If that procedure forwards QM_DESTROY here, it falls through to the
        // return and the recursion ends.
        DispatchMsg(Message{QM_DESTROY, 0, 0});
    }
    return 0;
}

void PostMsg(uint32_t msg, uint64_t wparam, int64_t lparam) { g_queue.push_back(Message{msg, wparam, lparam}); }

// The cast through uint32_t stops sign extension: -1 becomes 0xFFFFFFFF in wparam, not 64 set
// bits.
void PostQuit(int exitCode) { PostMsg(QM_QUIT, static_cast<uint64_t>(static_cast<uint32_t>(exitCode))); }

void PollEvents() {
    // A poller may add or remove pollers while it runs: walk a copy.
    const std::vector<PollerEntry> pollers = g_pollers;
    for (const PollerEntry& p : pollers) p.fn(p.context);
    // Comes after the pollers, so their messages precede the window events of the same pass.
    TranslateSdlEvents();
}

bool TakeQueuedMsg(Message& out) {
    if (g_queue.empty()) return false;
    out = g_queue.front();
    g_queue.pop_front();
    return true;
}

bool PeekMsg(Message& out) {
    PollEvents();
    return TakeQueuedMsg(out);
}

int64_t DispatchMsg(const Message& m) {
    if (g_proc) return g_proc(m.msg, m.wparam, m.lparam);
    return DefaultWindowProc(m.msg, m.wparam, m.lparam);
}

void ClearMessageQueue() { g_queue.clear(); }

int AddPoller(Poller fn, void* context) {
    if (!fn) return 0;
    const int id = g_nextPollerId++;
    g_pollers.push_back(PollerEntry{id, fn, context});
    return id;
}

// An entry removed while PollEvents runs is still in the copy it walks and may be called once
// more, so its context must stay valid until that pass ends. Unknown ids are ignored.
void RemovePoller(int id) {
    for (auto it = g_pollers.begin(); it != g_pollers.end(); ++it) {
        if (it->id == id) {
            g_pollers.erase(it);
            return;
        }
    }
}

}  // namespace plat
