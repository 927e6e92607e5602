// libFuzzer entry point: arbitrary ban files through the ban list's reader, looked up for an
// address taken from the input's first bytes. Nothing may be read outside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "netgame/ban_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t address = 0;
    for (int i = 0; i < 4; ++i) address = (address << 8) | data[i];
    const std::string dotted = DottedAddress(address);
    // An exact-size copy, so that a read past the end is caught.
    std::vector<char> text(data + 4, data + size);
    const BanScan r = ScanBanList(text.data(), text.size(), dotted.c_str());
    if (r != BanScan::kNotListed && r != BanScan::kListed && r != BanScan::kMalformed) std::abort();
    return 0;
}
