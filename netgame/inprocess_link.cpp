/*
 * Keeps the program's single in-process link, built on first use, and derives each endpoint's
 * data-waiting bit from whether its receive ring holds bytes.
 */
#include "netgame/inprocess_link.h"

#include "netgame/sockets.h"

// The function-local static gives server and client the same rings and endpoints.
InProcessLink& GetInProcessLink() {
    static InProcessLink link;
    return link;
}

void RefreshInProcessDataBits() {
    InProcessLink& link = GetInProcessLink();
    const ByteQueue* rings[2] = {&link.ringA, &link.ringB};
    for (int i = 0; i < 2; ++i) {
        LinkEndpoint& e = link.endpoints[i];
        if (rings[i]->Count() > 0)
            e.state |= kLinkDataWaiting;
        else
            e.state &= ~kLinkDataWaiting;
    }
}
