// The navigation screen's requests to the server.
#include "netgame/client/client_nav.h"

#include "netgame/client/client_state.h"
#include "netgame/codec.h"

// Direction 1 sends byte 29 and 2 sends byte 30; any other value sends nothing.
void SendNavZoomRequest(int direction) {
    if (direction == 1) Client().link.SendByte(29);
    else if (direction == 2) Client().link.SendByte(30);
}

void SendNavTargetRequest(int16_t objectId) {
    COMM_HANDLE& link = Client().link;
    link.SendByte(31);
    // The id must directly follow its kind byte.
    SendShort(link, objectId);
}

void SendNavlockRequest() { Client().link.SendByte(34); }
