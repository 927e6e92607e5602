// Fuzzes the plot code's readers of outside bytes: a plot file opened and its events run and
// ticked (the interpreter over every operand), the assembler's text form, and a saved plot image
// and watch lists read back. The first byte picks the reader; the rest is its input.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "story/services.h"

namespace {

[[noreturn]] void TrapOnFatal(int) { __builtin_trap(); }

void RunPlot(const uint8_t* data, size_t size) {
    PLOT plot;
    if (!plot.OpenBytes(1, data, size, nullptr)) return;
    const int events = plot.eventCount < 12 ? plot.eventCount : 12;
    for (int e = 0; e <= events && plot.HasFile(); ++e) plot.GenerateEvent(e);
    for (int t = 0; t < 4 && plot.HasFile(); ++t) plot.Tick(2000);
    plot.FireOperationEvents(0);
    std::string text;
    if (plot.HasFile()) DisassemblePlot(plot.FileCopy().data(), plot.FileCopy().size(), text, nullptr);
    std::vector<uint8_t> image;
    plot.WriteImage(kPlotImageSections, image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        SetFatalExitHook(&TrapOnFatal);
        PLOT::SetRecordBudget(20000);
        CreateEventManager();
        CreateStoryState();
        started = true;
    }
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 4) {
        case 0: RunPlot(body, n); break;
        case 1: {
            std::vector<uint8_t> bytes;
            std::string error;
            if (AssemblePlot(std::string(reinterpret_cast<const char*>(body), n), "fuzz", bytes, &error)) RunPlot(bytes.data(), bytes.size());
            break;
        }
        case 2: {
            PLOT plot;
            size_t used = 0;
            if (plot.ReadImage(kPlotImageSections, body, n, used)) {
                std::vector<uint8_t> again;
                plot.WriteImage(kPlotImageSections, again);
            }
            break;
        }
        default: {
            ExternalEventManager manager;
            size_t used = 0;
            ReadWatchLists(manager, body, n, used);
            manager.ProcessQueue();
            break;
        }
    }
    RootPlot().Reset();
    return 0;
}
