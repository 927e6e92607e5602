// Validation of plot files.
#include "story/plot/plot_file.h"

#include <cstdio>
#include <cstring>

namespace {

// Always returns false, so a check can report and leave in one return statement. The values are
// passed as long, so formats must use %ld, and a null error skips the message.
bool Fail(std::string* error, const char* format, long a = 0, long b = 0) {
    if (error) {
        char text[160];
        std::snprintf(text, sizeof text, format, a, b);
        *error = text;
    }
    return false;
}

}  // namespace

bool ValidatePlotFile(const uint8_t* data, size_t size, PlotFileLayout& layout, std::string* error) {
    // Clears old results. A later failure can still leave some offsets and sizes filled in, so the
    // layout counts only when the result is true.
    layout = PlotFileLayout{};
    if (!data || size < static_cast<size_t>(kPlotHeaderSize)) return Fail(error, "file of %ld bytes is shorter than its header", static_cast<long>(size));
    if (size > 0x7FFFFFFF) return Fail(error, "file too large");
    PlotFileHeader h;
    std::memcpy(&h, data, sizeof h);
    const int32_t total = static_cast<int32_t>(size);
    if (h.eventCount < 0 || h.eventCount > 0xFFFE) return Fail(error, "event count %ld out of range", h.eventCount);
    if (h.recordCount < 0) return Fail(error, "record count %ld negative", h.recordCount);
    for (int s = 0; s < kPlotSections; ++s) {
        const int32_t at = h.sectionOffset[s];
        // A section has no stored length: it runs to the next section's offset, and the last one
        // to the end of the file.
        const int32_t end = s + 1 < kPlotSections ? h.sectionOffset[s + 1] : total;
        if (at < kPlotHeaderSize || at > total) return Fail(error, "section %ld offset %ld outside the file", s, at);
        if (end < at || end > total) return Fail(error, "section %ld ends before it starts or past the file", s);
        // In section 0, 34 bytes make two records of 17, while 35 bytes are refused.
        if ((end - at) % kPlotRecordSize[s] != 0) return Fail(error, "section %ld size %ld not a whole number of records", s, end - at);
        layout.offset[s] = at;
        layout.size[s] = end - at;
    }
    if (layout.Count(0) != h.recordCount) return Fail(error, "record count %ld against %ld records in section 0", h.recordCount, layout.Count(0));
    // The event index holds record numbers in 16 bits, 0xFFFF meaning none.
    if (h.recordCount > 0xFFFE) return Fail(error, "too many records: %ld", h.recordCount);
    int32_t last = 0;
    for (int32_t i = 0; i < h.recordCount; ++i) {
        PlotEventRecord r;
        // Records of 17 bytes fall on unaligned addresses, hence the copy.
        std::memcpy(&r, data + layout.offset[0] + i * 17, sizeof r);
        if (r.event < 1 || r.event > h.eventCount) return Fail(error, "record %ld names event %ld outside 1..event count", i, r.event);
        // Equal numbers pass, since an event may have several records: 1, 1, 3 is accepted, 1, 3,
        // 1 is not.
        if (r.event < last) return Fail(error, "record %ld: events out of order (%ld)", i, r.event);
        last = r.event;
    }
    layout.recordCount = h.recordCount;
    layout.eventCount = h.eventCount;
    return true;
}
