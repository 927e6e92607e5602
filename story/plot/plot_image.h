#pragma once
// The saved-game images of the plot side: a plot with its tree, the eight watch lists and the
// story state. Written and read field by field; every read is bounds-checked and a bad image is
// refused (false), never half applied to a running plot.
#include <cstddef>
#include <cstdint>
#include <vector>

class PLOT;
class ExternalEventManager;

// Section flags of a plot image: which of the file sections 0..3 it carries (a contract's plot
// carries all four, the root plot's tree none).
constexpr int kPlotImageSections = 0x0F;

// Bytes of the image of the plot and its children.
int32_t PlotImageSize(PLOT& plot, int sectionFlags);
// Appends the image; false (with "Error 227: Data size error!" in the log) when the bytes written
// differ from the size computed beforehand.
bool WritePlotImage(PLOT& plot, int sectionFlags, std::vector<uint8_t>& out);
// Reads an image into a plot: its file is opened again from the archive by the image's resource
// id and the stored sections replace the copy's. The children are made anew. On success `used`
// is the image's length.
bool ReadPlotImage(PLOT& plot, int sectionFlags, const uint8_t* data, size_t size, size_t& used);

// The watch lists: per list an i32 count, then per watch {i32 plot serial, u32 object, u32
// second, i32 event, byte active}.
void WriteWatchLists(ExternalEventManager& manager, std::vector<uint8_t>& out);
bool ReadWatchLists(ExternalEventManager& manager, const uint8_t* data, size_t size, size_t& used);

// The story state's 645 bytes (the live heads written as zeros).
void WriteStoryStateImage(std::vector<uint8_t>& out);
bool ReadStoryStateImage(const uint8_t* data, size_t size);
