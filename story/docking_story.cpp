#include "story/docking_story.h"

#include <cstring>

void ReportContractCargoOnDock(int) {}
void GetStoryBaseFlags(uint8_t out[kStoryBaseFlags]) { std::memset(out, 0, kStoryBaseFlags); }
int32_t GetItemPriceAtBase(const GalObj&, int) { return 0; }
