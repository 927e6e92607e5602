// Fuzzes the reading of a flight recording: the file's switches, cameras and frames, and every
// record of every frame through the demo stream's readers (bit records, texts, voice, byte
// lists, model blocks).
#include <cstdint>
#include <cstring>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"

namespace {
// Trapping turns a fatal exit into a crash the fuzzer reports, and control never goes back to the
// code that failed.
[[noreturn]] void TrapOnFatal(int) { __builtin_trap(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetFatalExitHook(TrapOnFatal);
    // The heap is started once and stays up for later inputs in the same process, so what one
    // input allocates has to be given back before returning.
    if (!DREXL_IsStarted()) DREXL_Init(1024, 262144, 64512, nullptr);
    // The shift binds first: an input of exactly 1048576 bytes is still read, one byte more is
    // skipped.
    if (size > 1 << 20) return 0;
    DemoStream demo;
    // An empty result means the recording loaded; any text is a refusal.
    if (!demo.LoadBytes(data, size).empty()) return 0;
    (void)demo.GetCurrentCamera();
    UniMicro entry;
    // One entry serves every object record of every frame. Zeroed handles let the frees at the end
    // tell whether a block was ever attached.
    std::memset(&entry, 0, sizeof entry);
    while (demo.NextFrame()) {
        (void)demo.GetFrameView();
        // The cap ends a frame whose records never reach the end tag.
        for (int records = 0; records < 100000; ++records) {
            const int tag = demo.ReadTag();
            if (tag == kRecEndOfFrame) break;
            bool ok = true;
            switch (tag) {
            case kRecOwnShip: {
                OwnShipRecord r;
                ok = demo.ReadShipRecord(r);
                break;
            }
            case kRecObject: ok = demo.ReadObjectRecord(entry); break;
            case kRecTarget: {
                TargetInfo t;
                ok = demo.ReadTargetRecord(t);
                // The length can only reach the array's size if the name has no zero byte within
                // it.
                if (ok && std::strlen(t.name) >= sizeof t.name) __builtin_trap();
                break;
            }
            case kRecSound: {
                RecordedSound s;
                ok = demo.ReadSoundRecord(s);
                break;
            }
            case kRecHudMessage: {
                int n = 0;
                const char* text = nullptr;
                ok = demo.ReadHudMessage(n, text);
                if (ok) (void)std::strlen(text);
                break;
            }
            case kRecVoice: {
                const uint8_t* p = nullptr;
                int n = 0;
                int16_t v = 0;
                ok = demo.ReadDataBlock(p, n, v);
                // An empty block is accepted, but n - 1 would then index before its start.
                if (ok && n > 0) (void)p[n - 1];
                break;
            }
            case kRecOneLiner: {
                const char* text = nullptr;
                ok = demo.ReadTextLine(text);
                if (ok) (void)std::strlen(text);
                break;
            }
            case kRecPortrait:
            case kRecVoiceOneLiner: {
                int16_t v = 0;
                ok = demo.ReadShort(v);
                break;
            }
            case kRecByteList: {
                uint8_t list[128];
                ok = demo.ReadByteList(list);
                break;
            }
            default: ok = false; break;
            }
            // The breaks above only leave the switch, so ok carries the failure here. It gives up
            // this frame's records, and the outer loop still tries the next frame.
            if (!ok) break;
        }
    }
    if (entry.modelBlock) DREXL_FreeHandle(entry.modelBlock);
    if (entry.modelDiffBlock) DREXL_FreeHandle(entry.modelDiffBlock);
    return 0;
}
