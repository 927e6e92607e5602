#pragma once
// What other subsystems may use of the game server, client and network: message pipes and
// their raw fields, the bit-packed record engine, the logarithmic codes and the socket layer
// (the window procedure hands every message to TPCMessageProc first).
#include "netgame/codec.h"
#include "netgame/comm_handle.h"
#include "netgame/net_log.h"
#include "netgame/record_codec.h"
#include "netgame/sockets.h"
#include "netgame/records/records.h"
