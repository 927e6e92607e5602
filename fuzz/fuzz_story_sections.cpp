// Fuzzes the readers of the story's saved-game sections. The first byte picks the section; the
// rest is the file from that section on: raw reads take the bytes as they stand, a block is a
// u16 length and that many bytes. Each input starts from a fresh story state, and a section that
// loads is written again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/errors.h"
#include "story/services.h"

namespace {

[[noreturn]] void TrapOnFatal(int) { __builtin_trap(); }

class InputSource : public SavePieceSource {
public:
    InputSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool ReadRaw(void* out, size_t size) override {
        if (size > size_ - at_) return false;
        if (size) std::memcpy(out, data_ + at_, size);
        at_ += size;
        return true;
    }
    bool ReadBlock(std::vector<uint8_t>& out, size_t maxSize) override {
        uint16_t length = 0;
        if (!ReadRaw(&length, sizeof length) || length > maxSize || length > size_ - at_) return false;
        out.assign(data_ + at_, data_ + at_ + length);
        at_ += length;
        return true;
    }
    uint64_t BytesLeft() const override { return size_ - at_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

constexpr StorySection kSections[] = {StorySection::Contracts, StorySection::News,      StorySection::Economy,
                                      StorySection::PlotTree,  StorySection::Knowledge, StorySection::WatchLists,
                                      StorySection::StoryState, StorySection::NamePools};

void StartState() {
    SetPlotSerialCounter(1);
    RootPlot().Reset();
    CreateStoryState();
    CreateEventManager();
    CreateServerTrackingInfo();
    CreateContractDatabase();
    CreateMainKnowledgeBase();
    FreeRSVPPlaces();
    ServerNewsRecord() = NewsRecord{};
    for (int p = 0; p < 6; ++p) ShipNamePools()[p] = ShipNamePool{};
}

void EndState() {
    FreeRSVPPlaces();
    FreeMainKnowledgeBase();
    FreeContractDatabase();
    DeleteServerTrackingInfo();
    DeleteEventManager();
    DeleteStoryState();
    RootPlot().Close();
    RootPlot().Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool hooked = false;
    if (!hooked) {
        SetFatalExitHook(&TrapOnFatal);
        PLOT::SetRecordBudget(20000);
        hooked = true;
    }
    if (size < 1) return 0;
    const StorySection section = kSections[data[0] % 8];
    StartState();
    InputSource in(data + 1, size - 1);
    if (ReadStorySection(section, in)) {
        SavePieces again;
        if (!WriteStorySection(section, again)) __builtin_trap();
        for (int p = 1; p <= 6; ++p) PickShipName(p);
    }
    EndState();
    return 0;
}
