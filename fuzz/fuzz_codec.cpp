// libFuzzer entry point: arbitrary message bytes read by the codec's readers (integers,
// strings, bit-packed records, log vectors) in an order the bytes themselves choose.
#include <cstddef>
#include <cstdint>

#include "foundation/drexl.h"
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/net_log.h"
#include "netgame/record_codec.h"

namespace {
// The fields lie end to end: the sixth starts at 12 and holds 3 values of 2 bytes, so the next
// starts at 18, and the last ends at 29. That total and the field count are repeated in the layout
// below, and the total again in the record buffer, so change them together.
constexpr RecordField kFuzzFields[] = {
    {0, 1, 7, FieldMode::Delta, FieldCode::Plain},
    {1, 4, 32, FieldMode::Delta, FieldCode::Plain},
    {5, 2, 16, FieldMode::NonZero, FieldCode::Signed},
    {7, 4, 16, FieldMode::NonZero, FieldCode::Log16},
    {11, 1, 0, FieldMode::FlagOnly, FieldCode::Plain},
    {12, 2, 8, FieldMode::NonZero, FieldCode::Log8, 3},
    {18, 6, 8, FieldMode::Delta, FieldCode::Bytes},
    {24, 4, 20, FieldMode::NonZero, FieldCode::Plain, 1, 500},
    {28, 1, 5, FieldMode::Delta, FieldCode::Signed},
};
QV_RECORD_LAYOUT(kFuzzLayout, "Fuzz", 29, 9, kFuzzFields);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // libFuzzer calls this many times in one process, so the heap is started just once.
    if (!DREXL_IsStarted() && DREXL_Init(1024, 65536, 256, nullptr) != 0) return 0;
    SetNetLogSink([](const std::string&) {});  // broken links are expected here
    COMM_HANDLE h;
    if (h.OpenServer(kLinkInProcess, 0) != 0) return 0;
    // Compared as size_t before narrowing, so a huge size can't turn negative; bytes beyond the
    // cap are dropped.
    const int32_t n = size < static_cast<size_t>(kCommQueueSize - 1) ? static_cast<int32_t>(size) : kCommQueueSize - 1;
    h.incoming.Put(data, n);
    uint8_t record[29] = {};
    char text[30];
    uint8_t block[64];
    // Each pass takes at least its selector byte, so the loop ends even when a reader takes
    // nothing more.
    while (!h.Overrun() && h.incoming.Count() > 0) {
        switch (h.ReceiveByte() % 7) {
        case 0: {
            int16_t v;
            ReceiveShort(h, &v);
            break;
        }
        case 1: {
            int32_t v;
            ReceiveInt(h, &v);
            break;
        }
        case 2:
            ReceiveString(h, text, sizeof text);
            break;
        case 3:
            // The record isn't cleared between passes, so a later one is decoded over the earlier
            // one's values.
            DecodeRecord(h, kFuzzLayout, record);
            break;
        case 4: {
            int32_t v[3];
            DecodeLogVector(h, v);
            break;
        }
        case 5:
            // The remainder keeps the length below the block's 64 bytes: a byte of 200 asks for 8.
            h.Receive(block, h.ReceiveByte() % static_cast<int>(sizeof block));
            break;
        default:
            h.PeekByte();
            break;
        }
    }
    EndPeerMessage(h, 0, "fuzz");
    h.Close();
    return 0;
}
