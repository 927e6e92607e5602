#include "frontend/main_menu.h"

// The slides and the title sequence are not built yet: the preview returns at once.
bool PlayTitleSequence(void*) { return false; }
