// Flight recording cost: one recorded client frame (own ship, every mirror entry with its model
// block, the view, the end) for the cockpit alone and with 50 and 200 moving objects. Reports
// the frame's bytes and how many seconds the default 4 MB ring holds at 30 frames a second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "foundation/drexl.h"
#include "netgame/client/client_state.h"
#include "netgame/client/flight_recorder.h"

namespace {

struct Scene {
    OwnShipRecord own{};
    std::vector<UniMicro> objects;
    explicit Scene(int n) {
        if (!DREXL_IsStarted()) DREXL_Init(1024, 262144, 64512, nullptr);
        std::memset(&own, 0, sizeof own);
        auto* b = reinterpret_cast<uint8_t*>(&own);
        for (int o : {102, 110, 125, 111, 29, 112, 113, 48}) b[o] = 100;
        for (int k = 0; k < 128; ++k) b[387 + k] = 1;
        own.own.velocity[0] = 12345;
        objects.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            UniMicro& e = objects[size_t(i)];
            std::memset(&e, 0, sizeof e);
            e.id = int16_t(i);
            e.kind = 1;
            e.radius = 400;
            e.modelId = 4509;
            e.value = 1000 + i;
            if (i % 2 == 0) {
                // Half the objects carry a model block of eight parts.
                auto* block = static_cast<uint8_t*>(DREXL_NewHandle(&e.modelBlock, kModelStateHeaderBytes + 8 * kModelPartBytes));
                std::memset(block, 0, kModelStateHeaderBytes + 8 * kModelPartBytes);
                block[72] = 8;
                for (int p = 0; p < 8; ++p) block[kModelStateHeaderBytes + p * kModelPartBytes + 4] = uint8_t(p + 1);
                DREXL_UnRequest(block);
            }
        }
    }
    ~Scene() {
        for (UniMicro& e : objects)
            if (e.modelBlock) DREXL_FreeHandle(e.modelBlock);
    }
    // Everything moves a little each frame.
    void Step(int t) {
        for (UniMicro& e : objects) {
            e.position[0] = 100000 + t * 37 + e.id;
            e.position[1] = -50000 + t * 11;
            e.position[2] = t * 5;
            e.orientation.yaw = uint16_t(t * 91 + e.id);
        }
        own.own.orientation.pitch = uint16_t(t);
    }
};

void RecordFrames(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    FlightRecorder recorder;
    recorder.Start(kRecordingSizeMax);
    int t = 0;
    int64_t bytes = 0, frames = 0;
    for (auto _ : state) {
        scene.Step(t++);
        RecordFrame& f = recorder.Frame();
        f.Begin(1);
        f.WriteOwnShipRecord(scene.own);
        for (const UniMicro& e : scene.objects) f.WriteObjectRecord(e);
        const int32_t origin[3] = {0, 0, 0};
        f.SetView(origin, scene.own.own.orientation);
        bytes += f.Length() + 1;
        ++frames;
        recorder.EndFrame();
    }
    const double perFrame = frames ? double(bytes) / double(frames) : 0;
    state.counters["bytes_per_frame"] = perFrame;
    const double ringData = double(kRecordingSizeMax - kRingTableBytes);
    state.counters["seconds_in_4MB_at_30fps"] = perFrame > 0 ? ringData / perFrame / 30.0 : 0;
    recorder.Stop();
}

}  // namespace

BENCHMARK(RecordFrames)->Arg(0)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);
