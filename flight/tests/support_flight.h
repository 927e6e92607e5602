#pragma once
// What the flight view's and the HUD's tests share: a fatal hook that throws the message box's
// text, the small cache over the default data set with a client state, the recording device under
// a real pipeline, and the client mirror's entries.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "engine/services.h"
#include "engine/testing/recording_device.h"
#include "foundation/drexl.h"
#include "foundation/errors.h"
#include "foundation/fixed.h"
#include "netgame/client/client_state.h"
#include "platform/files.h"
#include "platform/msgbox.h"

void CloseArchives();

// Thrown by ThrowFatal: the text of the fatal's message box.
struct Fatal {
    std::string text;
};
[[noreturn]] inline void ThrowFatal(int) {
    const auto& boxes = plat::RecordedBoxes();
    Fatal f{boxes.empty() ? std::string() : boxes.back().text};
    plat::ClearRecordedBoxes();
    throw f;
}

// The default data set's archives under a small cache, the trig tables and a client state.
inline void OpenFlightTestClient() {
    setenv("QUORVANE_DATA", QV_DATA_DIR, 1);
    plat::ResetFolders();
    ASSERT_EQ(DREXL_Init(4096, 262144, 8192, kGameArchiveList), 0);
    LoadTrigTables();
    ASSERT_TRUE(CreateClientState());
}

// The client state and its own-ship, target and mirror records emptied, then the tables, the
// cache and the archives closed and the fatal hook taken away.
inline void CloseFlightTestClient() {
    FreeClientState();
    Client().ownShip = OwnShipRecord{};
    Client().target = TargetInfo{};
    Client().mirrorCount = 0;
    ReleaseTrigTables();
    DREXL_Shutdown();
    CloseArchives();
    SetFatalExitHook(nullptr);
}

// The recording device opened at 640 x 480 (its outcode calls not recorded) as the render device,
// under a new pipeline that becomes the game's; the caller deletes the pipeline.
inline Lu_GfxPipeline* OpenRecordingPipeline(Lu_RecordingDevice& device) {
    Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, nullptr, nullptr};
    Lu_DeviceSetup setup{};
    device.open(&screen, &setup);
    device.mute("outcode2D");
    device.mute("outcode4D");
    RenderDevice = &device;
    GfxPipeline = new Lu_GfxPipeline(&device);
    ScreenWidth = 640;
    ScreenHeight = 480;
    return GfxPipeline;
}

// A new entry at the end of the client's mirror, indexed by its id: a visible object of a kind
// and radius at a position, all else zero.
inline UniMicro& PutMirrorEntry(int16_t id, uint8_t kind, int32_t x, int32_t y, int32_t z, int32_t radius) {
    ClientGlobals& c = Client();
    const int slot = c.mirrorCount++;
    UniMicro& e = c.mirror[slot];
    std::memset(&e, 0, sizeof e);
    e.id = id;
    e.kind = kind;
    e.position[0] = x, e.position[1] = y, e.position[2] = z;
    e.radius = radius;
    e.visibility = 1;
    c.mirrorIndex[id] = int16_t(slot);
    return e;
}

// A mirror entry without a model or a picture of its own (the kind's are drawn).
inline UniMicro& PutModelessMirrorEntry(int16_t id, uint8_t kind, int32_t x, int32_t y, int32_t z, int32_t radius) {
    UniMicro& e = PutMirrorEntry(id, kind, x, y, z, radius);
    e.modelId = -1;
    e.pictureId = -1;
    return e;
}
