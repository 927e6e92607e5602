/*
 * Turns received voice, hail and text messages into sound and on-screen lines, and sends typed
 * chat and captured speech the other way. Timed messages go through a linked list in ClientState
 * whose front node is the one on show: ClientQueueCommMessage appends, AdvanceCommQueue counts the
 * front down and frees it, and ShowCommMessage starts the node that becomes the front. Hails and
 * plain texts bypass that list and go straight into the one-liner log. A null ClientState makes
 * the queue, log and chat functions do nothing.
 */
#include "netgame/client/client_comm.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "flight/services.h"
#include "foundation/clocks.h"
#include "foundation/drexl.h"
#include "foundation/langtext.h"
#include "foundation/pump.h"
#include "foundation/settings.h"
#include "media/aci.h"
#include "media/voice.h"
#include "netgame/client/client_dispatch.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/records/records.h"

namespace {

constexpr uint8_t kCharBackspace = 8;
constexpr uint8_t kCharEnter = 13;
constexpr uint8_t kCharEsc = 27;
// The most captured bytes taken in one frame (a second at the highest capture rate).
constexpr int kCaptureMax = 44100;
// Voice resources lie in archive 1.
constexpr uint32_t kVoiceArchive = 1;

// Whether ACIRecordStart has been called without a matching stop; ClientSendVoice compares it with
// transmit, so that start and stop are called on a change and not in each frame.
bool g_capturing = false;

ClientState* State() { return Client().state; }

void PlayCommSound() { ACIPlaySound(kCommSound, 22050, 64, 0, 128, 0xFFFFFFFFu, 0); }

void CopyCut(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

// Message 20: a voice block of another player, decoded onto the sender's stream.
int OnVoice(COMM_HANDLE& link, uint8_t) {
    const uint8_t sender = link.ReceiveByte();
    int16_t n = 0;
    ReceiveShort(link, &n);
    // The length is checked before the buffer is made: a negative n would turn into a huge size_t,
    // and more bytes than the queue holds could not be taken.
    if (link.Overrun() || n < 0 || n > link.incoming.Count()) return -1;
    std::vector<uint8_t> coded(static_cast<size_t>(n));
    if (n > 0) link.Receive(coded.data(), n);
    if (RecordFrame* f = RecordingFrame()) f->WriteVoice(coded.data(), n, sender);
    // Seven coded bytes stand for 180 samples and a remainder is not counted: n = 20 gives 2 * 180
    // = 360, while n below 7 gives 0 and nothing is played.
    int samples = (n / 7) * 180;
    if (samples <= 0) return 0;
    std::vector<uint8_t> out(static_cast<size_t>(samples));
    DecodeVoiceFrame(coded.data(), n, out.data(), &samples, sender, 0);
    if (samples > 0)
        ACIStreamLock(out.data(), samples, 8000, LiveSettings().snd_dialog * 2, 0, sender, 1000, 8, 1);
    return 0;
}

// Message 36: a hail, shown as a one-liner.
int OnHail(COMM_HANDLE& link, uint8_t) {
    HailRecord r{};
    if (DecodeHailRecord(link, r) != 0) return -1;
    char name[31];
    std::memcpy(name, r.name, 30);
    name[30] = 0;
    char format[kCommItemChars] = "%s";
    const uint32_t table = ResourceId(1, 674);
    if (DREXL_ResourceExists(table)) {
        if (const void* block = DREXL_RequestResource(table)) {
            const char* text =
                FindTextInTable(block, static_cast<size_t>(DREXL_ResourceSize(table)), "HailMessage").text;
            if (text) CopyCut(format, sizeof format, text);
            DREXL_UnRequestResource(table);
        }
    }
    // The text takes the hailer's name once; any other pattern is shown as it stands.
    int found = 0;
    // %s counts 1 and another percent sign counts 100, so the sum is 1 just for a pattern with a
    // single %s, the one form that fits the single argument passed to snprintf. "%s %d" gives 101
    // and "%%" gives 200.
    for (const char* p = format; *p; ++p)
        if (*p == '%') found += p[1] == 's' ? 1 : 100;
    char line[kCommItemChars];
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    if (found == 1) std::snprintf(line, sizeof line, format, name);
    else CopyCut(line, sizeof line, format);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    ClientAddOneLiner(line);
    return 0;
}

// Message 37: a one-line text.
int OnCommText(COMM_HANDLE& link, uint8_t) {
    char text[kCommItemChars];
    if (ReceiveString(link, text, sizeof text) != 0) return -1;
    ClientAddOneLiner(text);
    return 0;
}

// Message 65: a comm message for the queue.
int OnCommMessage(COMM_HANDLE& link, uint8_t) {
    int16_t voice = 0, portrait = 0, speaker = 0;
    ReceiveShort(link, &voice);
    ReceiveShort(link, &portrait);
    char text[kCommItemChars];
    if (ReceiveString(link, text, sizeof text) != 0) return -1;
    ReceiveShort(link, &speaker);
    if (link.Overrun()) return -1;
    ClientQueueCommMessage(voice, portrait, text, speaker);
    return 0;
}

}  // namespace

// The decoded size is the 32-bit value at byte 5 of the voice resource, hence the minimum of 9
// bytes. A size of 32000 gives 32000 / 320 + 12 = 112 steps; a negative one counts as 0 and gives
// 12. A voice that is absent or cannot be loaded gets the time of a message without voice.
int32_t CommShowTime(int32_t voice) {
    if (voice < 0) return kCommShowSteps;
    const uint32_t id = ResourceId(kVoiceArchive, static_cast<uint32_t>(voice) & 0xFFFFu, true);
    if (!DREXL_ResourceExists(id) || DREXL_ResourceSize(id) < 9) return kCommShowSteps;
    const uint8_t* block = static_cast<const uint8_t*>(DREXL_RequestResource(id));
    if (!block) return kCommShowSteps;
    int32_t size = 0;
    std::memcpy(&size, block + 5, 4);
    DREXL_UnRequestResource(id);
    if (size < 0) size = 0;
    return size / 320 + 12;
}

void ClientAddOneLiner(const char* text) {
    ClientState* s = State();
    if (!s) return;
    std::memmove(s->oneLiners[0], s->oneLiners[1], sizeof s->oneLiners - sizeof s->oneLiners[0]);
    CopyCut(s->oneLiners[kOneLinerLines - 1], kOneLinerChars, text);
    s->newestShown = 1;
    s->newestShowTime = kOneLinerShowSteps;
    if (RecordFrame* f = RecordingFrame()) f->WriteOneLiner(s->oneLiners[kOneLinerLines - 1]);
    PlayCommSound();
}

void ClientStartOneLiner(int id) {
    ClientState* s = State();
    if (!s) return;
    if (RecordFrame* f = RecordingFrame()) f->WriteVoiceOneLiner(static_cast<int16_t>(id));
    s->voiceOneLiner = static_cast<int16_t>(id);
    s->voiceOneLinerValue = 0;
    s->voiceStartTick = static_cast<int32_t>(GetCentiseconds());
    s->voiceValue = 0;
}

void ShowCommMessage(const CommMessageItem& item) {
    ClientState* s = State();
    if (!s) return;
    if (item.voice >= 0) ClientStartOneLiner(item.voice);
    s->portrait = static_cast<int16_t>(item.portrait);
    ClientAddOneLiner(item.text);
    // This must follow ClientAddOneLiner, which sets newestShowTime to 240; the line is to last as
    // long as the message.
    s->newestShowTime = item.showTime;
}

// The queue owns the node and its item and keeps its own copy of the text. wasEmpty is taken
// before linking, because commHead is set in between; commTail is read just when commHead is not
// null.
void ClientQueueCommMessage(int voice, int portrait, const char* text, int speaker) {
    ClientState* s = State();
    if (!s) return;
    auto* item = new CommMessageItem{};
    item->voice = voice;
    item->portrait = portrait;
    item->showTime = CommShowTime(voice);
    CopyCut(item->text, sizeof item->text, text);
    item->speaker = static_cast<int16_t>(speaker);
    auto* node = new CommQueueNode{item, nullptr};
    const bool wasEmpty = s->commHead == nullptr;
    if (wasEmpty) s->commHead = node;
    else s->commTail->next = node;
    s->commTail = node;
    if (wasEmpty) ShowCommMessage(*item);
}

// The steps come off the front item alone. With 125 left, 125 steps bring it to 0 and it stays;
// one step more makes it -1 and it is freed. At most one item goes per call, and the next starts
// with its full time.
void AdvanceCommQueue(int32_t steps) {
    ClientState* s = State();
    if (!s || !s->commHead) return;
    CommQueueNode* front = s->commHead;
    front->item->showTime -= steps;
    if (front->item->showTime >= 0) return;
    s->commHead = front->next;
    if (!s->commHead) s->commTail = nullptr;
    delete front->item;
    delete front;
    if (s->commHead) ShowCommMessage(*s->commHead->item);
}

const CommMessageItem* FrontCommMessage() {
    ClientState* s = State();
    return s && s->commHead ? s->commHead->item : nullptr;
}

int CommQueueLength() {
    ClientState* s = State();
    int n = 0;
    for (CommQueueNode* p = s ? s->commHead : nullptr; p; p = p->next) ++n;
    return n;
}

void ClearCommQueue() {
    ClientState* s = State();
    if (!s) return;
    while (CommQueueNode* p = s->commHead) {
        s->commHead = p->next;
        delete p->item;
        delete p;
    }
    s->commTail = nullptr;
}

// Characters are taken until the input queue is empty. One is added while the line is shorter than
// 59, so the terminator lands at index 59 at most and chatLine needs 60 bytes.
void ClientTypeChatLine(COMM_HANDLE& link) {
    ClientState* s = State();
    if (!s) return;
    uint8_t c = 0;
    while (InputQueues::PopChar(&c)) {
        const size_t n = strnlen(s->chatLine, kChatLineChars);
        if (c == kCharBackspace) {
            if (n > 0) s->chatLine[n - 1] = 0;
        } else if (c == kCharEnter) {
            link.SendByte(37);
            SendString(link, s->chatLine);
            s->chatMode = 2;
        } else if (c == kCharEsc) {
            s->chatMode = 2;
        } else if (n < kChatLineChars) {
            s->chatLine[n] = static_cast<char>(c);
            s->chatLine[n + 1] = 0;
        }
    }
    ProgramWindowState().lastKey = 0;
}

// The amount waiting is read after a stop as well, so speech captured just before the release
// still goes out. Gain comes before the meter, which therefore shows the scaled level.
void ClientSendVoice(COMM_HANDLE& link, int transmit) {
    if (transmit && !g_capturing) {
        ACIRecordStart();
        g_capturing = true;
    }
    if (!transmit && g_capturing) {
        ACIRecordStop();
        g_capturing = false;
    }
    int waiting = ACIRecordGetAvailable();
    if (waiting <= 0) return;
    if (waiting > kCaptureMax) waiting = kCaptureMax;
    std::vector<uint8_t> block(static_cast<size_t>(waiting));
    const int rate = ACIRecordGet(block.data(), waiting);
    ApplyVoiceGain(block.data(), waiting, LiveSettings().snd_realtime_voice_amp);
    BuildVoiceMeter(block.data(), waiting);
    uint8_t coded[kVoiceSendMax];
    int n = kVoiceSendMax;
    // n goes in as the room in coded and comes back as the coded length; outside 1 to 3000 nothing
    // is sent. The message carries kind, length and bytes, without the sender byte that OnVoice
    // reads.
    megaphase(block.data(), waiting, coded, &n, rate, 0);
    if (n <= 0 || n > kVoiceSendMax) return;
    link.SendByte(20);
    SendShort(link, static_cast<int16_t>(n));
    link.Send(coded, n);
}

ServerMessageHandler ClientCommHandler(uint8_t kind) {
    switch (kind) {
        case 20: return &OnVoice;
        case 36: return &OnHail;
        case 37: return &OnCommText;
        case 65: return &OnCommMessage;
        default: return nullptr;
    }
}
