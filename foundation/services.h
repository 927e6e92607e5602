#pragma once
// What other subsystems may use of the foundation.
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/pump.h"
#include "foundation/random.h"
#include "foundation/entrylist.h"
#include "foundation/pointer_queue.h"
#include "foundation/fileparse.h"
#include "foundation/fixed.h"
#include "foundation/langtext.h"
#include "foundation/text_services.h"
