// libFuzzer entry point: arbitrary message bytes read by the decoders of the base, market, list
// and story records (and a bounded record list), in an order the bytes choose. Each record read
// whole is sent again and read back: the second encoding must give the same bytes, the second
// reading the same record, and no input may reach a fatal error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "netgame/records/base_records.h"
#include "netgame/records/story_records.h"
#include "netgame/services.h"
#include "platform/msgbox.h"

namespace {

[[noreturn]] void TrapOnFatal(int) { __builtin_trap(); }

COMM_HANDLE* g_echo = nullptr;

std::vector<uint8_t> TakeAll(COMM_HANDLE& h) {
    std::vector<uint8_t> bytes(static_cast<size_t>(h.outgoing.Count()));
    if (!bytes.empty()) h.outgoing.Get(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

// The record read from the input, sent again and read back into a copy of the receiver's
// record as it was before the first reading.
template <typename R>
void Echo(const R& before, const R& got, void (*encode)(COMM_HANDLE&, const R&), int (*decode)(COMM_HANDLE&, R&)) {
    COMM_HANDLE& e = *g_echo;
    e.incoming.Clear();
    e.outgoing.Clear();
    e.ClearOverrun();
    encode(e, got);
    const std::vector<uint8_t> first = TakeAll(e);
    e.incoming.Put(first.data(), static_cast<int32_t>(first.size()));
    R again = before;
    if (decode(e, again) != 0 || e.incoming.Count() != 0) __builtin_trap();
    encode(e, again);
    if (TakeAll(e) != first) __builtin_trap();
    R third = before;
    e.incoming.Put(first.data(), static_cast<int32_t>(first.size()));
    if (decode(e, third) != 0 || std::memcmp(&third, &again, sizeof again) != 0) __builtin_trap();
}

template <typename R>
void Read(COMM_HANDLE& h, void (*encode)(COMM_HANDLE&, const R&), int (*decode)(COMM_HANDLE&, R&)) {
    R record;
    std::memset(&record, 0x3C, sizeof record);
    const R before = record;
    if (decode(h, record) == 0) Echo(before, record, encode, decode);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!DREXL_IsStarted() && DREXL_Init(1024, 65536, 256, nullptr) != 0) return 0;
    plat::SetMessageBoxBackend(plat::BoxBackend::Terminal);
    SetFatalExitHook(TrapOnFatal);
    SetNetLogSink([](const std::string&) {});
    COMM_HANDLE h, echo;
    if (h.OpenServer(kLinkInProcess, 0) != 0) return 0;
    if (echo.incoming.Init(kCommQueueSize) != 0 || echo.outgoing.Init(kCommQueueSize) != 0) {
        h.Close();
        return 0;
    }
    g_echo = &echo;
    const int32_t n = size < static_cast<size_t>(kCommQueueSize - 1) ? static_cast<int32_t>(size) : kCommQueueSize - 1;
    h.incoming.Put(data, n);
    while (!h.Overrun() && h.incoming.Count() > 0) {
        switch (h.ReceiveByte() % 23) {
            case 0: Read<BaseEntry>(h, &EncodeBaseEntry, &DecodeBaseEntry); break;
            case 1: Read<ArmourState>(h, &EncodeArmorState, &DecodeArmorState); break;
            case 2: Read<BaseBlock>(h, &EncodeBaseBlock, &DecodeBaseBlock); break;
            case 3: Read<GadgetPrices>(h, &EncodeGadgetPrices, &DecodeGadgetPrices); break;
            case 4: Read<ArmourPrice>(h, &EncodeArmorPrice, &DecodeArmorPrice); break;
            case 5: Read<BayRecord>(h, &EncodeBayRecord, &DecodeBayRecord); break;
            case 6: Read<StoredShipEntry>(h, &EncodeStoredShip, &DecodeStoredShip); break;
            case 7: Read<HullStock>(h, &EncodeHullStock, &DecodeHullStock); break;
            case 8: Read<ItemPriceAtBase>(h, &EncodeItemPriceAtBase, &DecodeItemPriceAtBase); break;
            case 9: Read<NameRecord>(h, &EncodeNameRecord, &DecodeNameRecord); break;
            case 10: Read<BountyTotal>(h, &EncodeBountyTotal, &DecodeBountyTotal); break;
            case 11: Read<HailRecord>(h, &EncodeHailRecord, &DecodeHailRecord); break;
            case 12: Read<ConversationState>(h, &EncodeConversationState, &DecodeConversationState); break;
            case 13: Read<ContractApplicant>(h, &EncodeContractApplicant, &DecodeContractApplicant); break;
            case 14: Read<ContractListingEntry>(h, &EncodeContractListingEntry, &DecodeContractListingEntry); break;
            case 15: Read<ContractRecord>(h, &EncodeContractRecord, &DecodeContractRecord); break;
            case 16: Read<NewsRecord>(h, &EncodeNewsRecord, &DecodeNewsRecord); break;
            case 17: Read<PersonalInfo>(h, &EncodePersonalInfo, &DecodePersonalInfo); break;
            case 18: Read<ScoreEntry>(h, &EncodeScoreEntry, &DecodeScoreEntry); break;
            case 19: Read<TrackingListEntry>(h, &EncodeTrackingListEntry, &DecodeTrackingListEntry); break;
            case 20: Read<TrackingLogEntry>(h, &EncodeTrackingLogEntry, &DecodeTrackingLogEntry); break;
            case 21: {
                NewsRecord news;
                uint8_t read[kNewsHeadlines];
                DecodeNewsAnswer(h, news, read);
                break;
            }
            default: {
                // A list whose count comes from the input, as message 90 carries it.
                int32_t count = 0;
                h.Receive(&count, 4);
                NameRecord list[8];
                DecodeRecordList(h, list, 8, count, &DecodeNameRecord);
                break;
            }
        }
    }
    EndPeerMessage(h, 0, "fuzz");
    g_echo = nullptr;
    echo.incoming.Free();
    echo.outgoing.Free();
    h.Close();
    return 0;
}
