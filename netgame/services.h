#pragma once
// What other subsystems may use of the game server, client and network: message pipes and
// their raw fields, the bit-packed record engine and the sent records, the logarithmic codes,
// the socket layer (the window procedure hands every message to TPCMessageProc first), the
// game loops' entry points and the saved games' header, save and starts.
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/loops/game_loops.h"
#include "netgame/net_log.h"
#include "netgame/record_codec.h"
#include "netgame/records/records.h"
#include "netgame/saved_game.h"
#include "netgame/sockets.h"
