#pragma once
// What other subsystems use of the GUI toolkit: the message and notification numbers, windows,
// widgets and the window manager, the in-flight manager stack, list boxes, the stock dialogs
// and the small text and file helpers.
#include <cstdint>

#include "gui/file_helpers.h"
#include "gui/list_box.h"
#include "gui/messages.h"
#include "gui/push_button.h"
#include "gui/stock_dialogs.h"
#include "gui/text_box.h"
#include "gui/text_helpers.h"
#include "gui/widget.h"
#include "gui/window.h"
#include "gui/window_manager.h"
