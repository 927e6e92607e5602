// Fuzzes the compiled control records of the value and simple widgets (check boxes, sliders,
// scroll bars, spins, selection bars, pictures, mouse areas, progress bars, group boxes, 3-D
// views, list boxes): the first byte picks the kind, the rest is the raw image, given at
// exactly the length the window reader checks for. Each widget is built, written back and deleted.
// Text identifiers are emptied (their lookup needs the language archive). A record the class
// refuses (no widget) is the reader's "damaged" report.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/errors.h"
#include "gui/dialog_reader.h"
#include "gui/services.h"

namespace {
[[noreturn]] void TrapOnFatal(int) { __builtin_trap(); }
const uint8_t kKinds[] = {kKindCheckBox,      kKindSlider,      kKindScrollBar,  kKindPicture,
                          kKindThreeDView,    kKindMouseControl, kKindSelectionBar, kKindProgressBar,
                          kKindGroupBox,      kKindSpin,        kKindListBox};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetFatalExitHook(TrapOnFatal);
    RegisterToolkitWidgets();
    if (size < 1 || size > 4096) return 0;
    const uint8_t kind = kKinds[data[0] % sizeof kKinds];
    const WidgetClassInfo* info = FindWidgetKind(kind);
    if (!info || !info->fromRecord) return 0;
    std::vector<uint8_t> raw(data + 1, data + size);
    if (raw.size() < size_t(kRawRecordSize[kind])) raw.resize(size_t(kRawRecordSize[kind]), 0);
    if (kind == kKindCheckBox) raw[82] = 0;
    if (kind == kKindGroupBox) raw[65] = 0;
    // Exactly the record's bytes, so that a read past them is caught.
    std::vector<uint8_t> exact(raw.begin(), raw.end());
    Widget* w = info->fromRecord(exact.data(), int32_t(exact.size()));
    if (!w) return 0;
    std::vector<uint8_t> out;
    w->Write(out);
    if (out.size() != size_t(kRawRecordSize[kind])) __builtin_trap();
    delete w;
    return 0;
}
