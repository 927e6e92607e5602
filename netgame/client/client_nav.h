#pragma once
// What the navigation screen asks of the server: a zoom step, the selection of a map object and
// the navigation lock on the selection. Each queues its message on the client's game link.
#include <cstdint>

// 1 zooms in (message 29), 2 out (30); other directions send nothing.
void SendNavZoomRequest(int direction);
// Message 31: select the object of this id on the map.
void SendNavTargetRequest(int16_t objectId);
// Message 34: lock onto the selected object.
void SendNavlockRequest();
