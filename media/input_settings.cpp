// The settings the input layer reads, in one place.
#include "foundation/settings.h"
#include "media/input_internal.h"

int MouseSensitivity() { return LiveSettings().game_mouse_sens; }
int StickDeadZone() { return LiveSettings().game_stick_dead_zone; }
bool ForceFeedbackWanted() { return LiveSettings().game_forcefeedback != 0; }
const uint8_t* BindingTableBytes() { return LiveBindingTable(); }
