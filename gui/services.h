#pragma once
// What other subsystems use of the GUI toolkit: the message and notification numbers, windows,
// widgets and the window manager, the in-flight manager stack and the small helpers.
#include <cstdint>

#include "gui/messages.h"
#include "gui/push_button.h"
#include "gui/text_box.h"
#include "gui/text_helpers.h"
#include "gui/widget.h"
#include "gui/window.h"
#include "gui/window_manager.h"
