// Frame cost of the graphics pipeline into the OpenGL device at 640 x 480 (Mesa's llvmpipe
// through SDL's offscreen driver): 50, 200 and 800 lit model instances of 100 faces each, two
// nodes per model (the second posed), two lights, drawn in passes of 40 instances so that the
// device's polygon capacity is never exceeded.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include "engine/authoring/model_writer.h"
#include "engine/opengl/opengl_device.h"
#include "engine/pipeline/pipeline.h"
#include "foundation/drexl.h"
#include "platform/msgbox.h"
#include "platform/window.h"

namespace {

struct Environment {
    Environment() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        setenv("QUORVANE_HOME", "/tmp/qv-bench-home", 0);
    }
} g_environment;

constexpr int kInstancesPerPass = 40;  // 4000 faces: within the device's 4096

// A curved grid of (cols + 1) x (rows + 1) lit vertices: cols · rows · 2 two-sided smooth faces.
void AddGrid(ModelNodeDesc& n, int cols, int rows, float width, float height) {
    const uint32_t base = uint32_t(n.vertices.size());
    for (int j = 0; j <= rows; ++j)
        for (int i = 0; i <= cols; ++i) {
            const float a = float(std::numbers::pi) * float(i) / float(cols);
            const Lu_Vector p{-0.5f * width * std::cos(a), height * (float(j) / float(rows) - 0.5f),
                              -0.5f * width * std::sin(a)};
            n.vertices.push_back(Lu_ModelVertex{p, {-std::cos(a), 0, -std::sin(a)}, 1});
        }
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const uint32_t v0 = base + uint32_t(j * (cols + 1) + i), v1 = v0 + 1, v2 = v0 + uint32_t(cols + 1) + 1,
                           v3 = v0 + uint32_t(cols + 1);
            for (auto [a, b, c] : {std::tuple{v0, v1, v2}, {v0, v2, v3}}) {
                Lu_ModelFace f = DefaultModelFace(a, b, c);
                f.color = Lu_Color{255, 255, 255};
                f.flags = 2;
                f.shading = 2;
                f.material = 0;
                n.faces.push_back(f);
            }
        }
}

std::vector<uint32_t> BuildBenchModel() {
    ModelDesc desc;
    ModelLevelDesc level;
    ModelNodeDesc hull, fin;
    hull.radius = 40;
    AddGrid(hull, 10, 4, 60, 40);  // 80 faces
    hull.children = {1};
    fin.radius = 20;
    fin.position = Lu_Vector{0, 25, 0};
    fin.pivot = Lu_Vector{0, -10, 0};
    AddGrid(fin, 5, 2, 20, 20);  // 20 faces
    level.nodes = {hull, fin};
    desc.levels.push_back(level);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!WriteModelResource(desc, bytes, error)) {
        std::fprintf(stderr, "bench model: %s\n", error.c_str());
        std::abort();
    }
    std::vector<uint32_t> words((bytes.size() + 3) / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    return words;
}

// The device, pipeline and model, made once for every run.
struct Scene {
    Lu_Opengl* device = nullptr;
    Lu_GfxPipeline* pipeline = nullptr;
    std::vector<uint32_t> model;
    std::vector<uint8_t> pose;
    bool ok = false;

    Scene() {
        plat::SetMessageBoxBackend(plat::BoxBackend::Terminal);
        if (DREXL_Init(1024, 32 * 1024, 512, nullptr) != 0) return;
        plat::WindowShape shape;
        shape.title = "bench";
        if (!plat::CreateMainWindow(shape) || !plat::HasVideoWindow()) return;
        device = new Lu_Opengl();
        Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, nullptr, nullptr};
        Lu_DeviceSetup setup{};
        setup.window = plat::MainWindowToken();
        setup.textureSlots = 1280;
        setup.depthBuffer = 1;
        setup.secondPassSpecular = 1;
        setup.depthBits = 16;
        setup.colourBits = 16;
        if (device->open(&screen, &setup) != 0) return;
        pipeline = new Lu_GfxPipeline(device);
        pipeline->setQuality(1, 2, 1, 1);
        device->enableClipping();
        device->enableAntialiasing();
        model = BuildBenchModel();
        pose.assign(sizeof(Lu_ModelPose) + 2 * sizeof(Lu_PosedNode), 0);
        Lu_ModelPose* p = reinterpret_cast<Lu_ModelPose*>(pose.data());
        p->partMask = 0xFFFFFFFFu;
        p->posedCount = 2;
        reinterpret_cast<Lu_PosedNode*>(p + 1)[1].angles[0] = 0.4f;
        ok = true;
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// One frame: view, lights, the instances in passes, the flip. Returns the polygons queued.
int DrawFrame(Scene& s, int instances, float turn) {
    int queued = 0;
    Lu_GfxPipeline& p = *s.pipeline;
    p.beginView(Lu_Vector{0, 0, 0}, Lu_Vector{0, 0, 0}, Lu_ViewSize{640, 480, 20000},
                float(std::numbers::pi / 2), 0, 640, 0, 480, 8);
    Lu_LightSource star{}, glow{};
    star.position = Lu_Vector{-50000, 20000, -50000};
    star.color = Lu_Color{255, 240, 220};
    star.diffuse = 0.8f;
    star.specular = 0.5f;
    star.outerRadius = 1e7f;
    glow.position = Lu_Vector{0, 0, 800};
    glow.color = Lu_Color{80, 120, 255};
    glow.diffuse = 0.6f;
    glow.innerRadius = 200;
    glow.outerRadius = 1500;
    p.registerLightSource(star);
    p.registerLightSource(glow);
    p.setAmbientColor(0x282828);
    const uint32_t colours[1] = {0x80C0FF};

    const int cols = int(std::ceil(std::sqrt(instances * 4.0 / 3.0)));
    const int rows = (instances + cols - 1) / cols;
    const float z = 1500, spanX = 2 * (320 + z) * 0.9f, spanY = 2 * (240 + z) * 0.9f;
    s.device->clearScreen(0);
    for (int first = 0; first < instances; first += kInstancesPerPass) {
        s.device->beginFrame(4096, 2048);
        for (int k = first; k < instances && k < first + kInstancesPerPass; ++k) {
            const Lu_Vector at{spanX * ((float(k % cols) + 0.5f) / float(cols) - 0.5f),
                               spanY * ((float(k / cols) + 0.5f) / float(rows) - 0.5f), z + float(k % 7) * 20};
            p.drawModel(reinterpret_cast<const Lu_Model*>(s.model.data()), at, Lu_Vector{turn + 0.1f * float(k), 0.3f, 0},
                        reinterpret_cast<const Lu_ModelPose*>(s.pose.data()), 1, colours);
        }
        for (int list = 0; list < 3; ++list) queued += s.device->queuedPolygons(list);
        s.device->flushPolygons();
    }
    benchmark::DoNotOptimize(s.device->readPixel(320, 240));  // waits for the picture
    s.device->flip();
    return queued;
}

void BM_PipelineFrame(benchmark::State& state) {
    Scene& s = TheScene();
    if (!s.ok) {
        state.SkipWithError("no OpenGL device");
        return;
    }
    const int instances = int(state.range(0));
    float turn = 0;
    int queued = 0;
    for (auto _ : state) {
        queued = DrawFrame(s, instances, turn);
        turn += 0.01f;
    }
    state.counters["faces"] = double(instances * 100);
    state.counters["queued"] = double(queued);  // faces left after culling and clipping
}
BENCHMARK(BM_PipelineFrame)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMillisecond);

}  // namespace
