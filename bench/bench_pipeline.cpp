// Frame cost of the graphics pipeline at 640 x 480, the device a parameter (0: the OpenGL device
// on Mesa's llvmpipe through SDL's offscreen driver; 1: the Direct3D device on the software GPU,
// 16-bit, depth on, bilinear, its frames copied out as the SDL presenter streams them): 50, 200 and 800 lit model instances of
// 100 faces each, two nodes per model (the second posed), two lights, drawn in passes of 40
// instances so that the device's polygon capacity is never exceeded. Then a 2-D frame on the
// Direct3D device and the software rasterizer's fill rates.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

#include <map>

#include "engine/authoring/model_writer.h"
#include "engine/direct3d/direct3d_device.h"
#include "engine/glide/glide_device.h"
#include "engine/opengl/opengl_device.h"
#include "engine/pipeline/pipeline.h"
#include "engine/texture.h"
#include "foundation/drexl.h"
#include "platform/msgbox.h"
#include "platform/softgpu/raster.h"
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

// Texture resources of the benchmarks, by id.
std::map<uint32_t, std::vector<uint8_t>> g_textures;
void* FetchTexture(uint32_t id) {
    auto it = g_textures.find(id);
    return it == g_textures.end() ? nullptr : it->second.data();
}
int ReleaseTexture(uint32_t id) { return g_textures.count(id) ? 1 : 0; }
// Sizes by address, rebuilt when textures are added (the churn benchmark holds a thousand).
int32_t TextureBytes(const void* resource) {
    static std::map<const void*, int32_t> sizes;
    static size_t known = 0;
    if (known != g_textures.size()) {
        sizes.clear();
        for (auto& [id, data] : g_textures) sizes[data.data()] = int32_t(data.size());
        known = g_textures.size();
    }
    auto it = sizes.find(resource);
    return it == sizes.end() ? -1 : it->second;
}

// A 565 map of w x h texels in a pattern.
std::vector<uint8_t> PatternMap(int w, int h, uint16_t a, uint16_t b) {
    std::vector<uint8_t> data(kLuTextureHeaderBytes + size_t(w * h) * 2, 0);
    Lu_TextureMap m{};
    std::memcpy(m.tag, "LTX0.01", 8);
    m.width = w;
    m.height = h;
    m.pixelFormat = kLuPixel565;
    std::memcpy(data.data(), &m, sizeof m);
    for (int i = 0; i < w * h; ++i) {
        const uint16_t word = ((i % w) / 4 + i / w / 4) % 2 ? a : b;
        std::memcpy(&data[kLuTextureHeaderBytes + size_t(i) * 2], &word, 2);
    }
    return data;
}

void AddTextures() {
    if (!g_textures.empty()) return;
    g_textures[13] = PatternMap(4, 4, 0xFFFF, 0xFFFF);
    g_textures[500] = PatternMap(256, 256, 0x2104, 0x4208);  // background
    g_textures[501] = PatternMap(64, 32, 0x841F, 0xFFE0);    // button
    g_textures[502] = PatternMap(128, 128, 0xFFFF, 0x0000);  // font
}

bool g_drexl = false;

// Where the Direct3D scene's frames go: the rows copied out, as the SDL presenter streams a 565
// frame with gamma 1 (the benchmark's OpenGL device owns the window).
class CopyPresenter : public sg::Presenter {
public:
    bool present(const sg::FrameBuffer& frame) override {
        const size_t row = size_t(frame.width()) * size_t(sg::BytesPerPixel(frame.layout()));
        copy_.resize(row * size_t(frame.height()));
        for (int y = 0; y < frame.height(); ++y) std::memcpy(copy_.data() + row * size_t(y), frame.row(y), row);
        ++presents_;
        return true;
    }
    bool setDisplayMode(int, int, int) override { return true; }
    void restoreDisplayMode() override {}

private:
    std::vector<uint8_t> copy_;
};

// The device, pipeline and model, made once for every run.
struct Scene {
    Lu_RenderDevice* device = nullptr;
    Lu_Opengl* gl = nullptr;
    Lu_Direct3D* d3d = nullptr;
    Lu_Glide* glide = nullptr;
    sg::GpuSystem system;
    CopyPresenter presenter;
    Lu_GfxPipeline* pipeline = nullptr;
    std::vector<uint32_t> model;
    std::vector<uint8_t> pose;
    bool ok = false;

    explicit Scene(int kind) {
        plat::SetMessageBoxBackend(plat::BoxBackend::Terminal);
        if (!g_drexl && DREXL_Init(1024, 32 * 1024, 512, nullptr) != 0) return;
        g_drexl = true;
        AddTextures();
        Lu_ScreenDesc screen{640, 480, 1, 1, 1.0f, 640.0f, 480.0f, FetchTexture, ReleaseTexture};
        Lu_DeviceSetup setup{};
        setup.textureSlots = 1280;
        setup.depthBuffer = 1;
        setup.secondPassSpecular = 1;
        setup.depthBits = 16;
        setup.colourBits = 16;
        if (kind == 0) {
            plat::WindowShape shape;
            shape.title = "bench";
            if (!plat::CreateMainWindow(shape) || !plat::HasVideoWindow()) return;
            setup.window = plat::MainWindowToken();
            device = gl = new Lu_Opengl();
        } else if (kind == 2) {
            sg::GlideSystem::shared().reset();
            sg::GlideSystem::shared().presenter = &presenter;
            sg::InstallGlideLibrary();
            device = glide = new Lu_Glide();
        } else {
            system.presenter = &presenter;
            system.adapters.push_back(sg::DefaultAdapter(0, 0, "bench"));
            setup.bilinear = 1;
            d3d = new Lu_Direct3D();
            d3d->useSystem(&system);
            device = d3d;
        }
        device->setTextureSizeQuery(TextureBytes);
        Lu_GlideSetup glideSetup{kGlideSetupMagic, 1280, 0, 1, 0, 0};
        if (device->open(&screen, kind == 2 ? static_cast<void*>(&glideSetup) : &setup) != 0) return;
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

Scene& TheScene(int kind) {
    if (kind == 0) {
        static Scene gl(0);
        return gl;
    }
    if (kind == 2) {
        static Scene glide(2);
        return glide;
    }
    static Scene d3d(1);
    return d3d;
}

int Queued(Scene& s) {
    int n = 0;
    if (s.gl)
        for (int list = 0; list < 3; ++list) n += s.gl->queuedPolygons(list);
    if (s.d3d) {
        for (int list = 0; list < 3; ++list) n += s.d3d->polygonCount(list);
        for (int b = 0; b < kLuD3DBatches; ++b) n += s.d3d->batchVertexCount(b) / 3;
    }
    if (s.glide) n += s.glide->polygonCount();
    return n;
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
        queued += Queued(s);
        s.device->flushPolygons();
    }
    benchmark::DoNotOptimize(s.device->readPixel(320, 240));  // waits for the picture
    s.device->flip();
    return queued;
}

void BM_PipelineFrame(benchmark::State& state) {
    const int kind = int(state.range(1));
    Scene& s = TheScene(kind);
    state.SetLabel(kind == 0 ? "opengl" : kind == 1 ? "direct3d" : "glide");
    if (!s.ok) {
        state.SkipWithError("no device");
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
BENCHMARK(BM_PipelineFrame)
    ->ArgNames({"instances", "device"})
    ->ArgsProduct({{50, 200, 800}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

// Texture churn on the Glide device: 500 distinct 64 x 64 maps made resident a frame (fetched,
// downloaded, their palettes readied), the frames alternating between two sets so that every
// frame downloads and purges through the 4 MB texture memory. No pixels are drawn: the
// rasterizer's fill rate is measured by BM_FillRate.
void BM_GlideTextureChurn(benchmark::State& state) {
    Scene& s = TheScene(2);
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    for (uint32_t id = 2000; id < 3000; ++id)
        if (!g_textures.count(id)) g_textures[id] = PatternMap(64, 64, uint16_t(id * 37), uint16_t(id * 91));
    uint32_t set = 0;
    for (auto _ : state) {
        const uint32_t base = 2000 + 500 * (set++ & 1);
        for (uint32_t i = 0; i < 500; ++i) s.device->preloadTexture(base + i);
    }
    state.counters["resident"] = double(s.glide->textureMemory().records().size());
}
BENCHMARK(BM_GlideTextureChurn)->Unit(benchmark::kMillisecond);

// A 2-D frame on the Direct3D device: a full-screen tiled background, 40 button images, 2,000
// characters of text as textured quads, 20 fills and 50 lines.
void BM_Frame2D(benchmark::State& state) {
    Scene& s = TheScene(1);
    if (!s.ok) {
        state.SkipWithError("no device");
        return;
    }
    Lu_RenderDevice& d = *s.device;
    const Lu_Color white{255, 255, 255};
    for (auto _ : state) {
        for (int y = 0; y < 480; y += 256)
            for (int x = 0; x < 640; x += 256) {
                const Lu_Point2 c0{float(x), float(y)}, c1{float(x + 256), float(y + 256)};
                d.drawTexturedQuad(&c0, &c1, 0, 0, 1, 1, 0, 0, 500, nullptr, nullptr, 0);
            }
        for (int i = 0; i < 40; ++i) {
            const Lu_Point2 c0{float(20 + (i % 8) * 76), float(300 + (i / 8) * 34)};
            const Lu_Point2 c1{c0.x + 64, c0.y + 32};
            d.drawTexturedQuad(&c0, &c1, 0, 0, 1, 1, 0, 0, 501, nullptr, nullptr, 0);
        }
        for (int i = 0; i < 2000; ++i) {
            const int ch = i % 256;
            const Lu_Point2 c0{float((i % 80) * 8), float((i / 80) * 12)};
            const Lu_Point2 c1{c0.x + 8, c0.y + 12};
            const float u = float(ch % 16) / 16.0f, v = float(ch / 16) / 16.0f;
            d.drawTexturedQuad(&c0, &c1, u, v, u + 1.0f / 16, v + 1.0f / 16, 0, 1, 502, &white, nullptr, 0);
        }
        for (int i = 0; i < 20; ++i)
            d.fillRect2D(float(10 + i * 30), 440, float(30 + i * 30), 470, 0x204080, i % 2);
        for (int i = 0; i < 50; ++i)
            d.drawLine2D(float(i * 12), 0, float(639 - i * 12), 479, 0xFFFFFF, 0x00FF00, 0);
        d.flip();
    }
}
BENCHMARK(BM_Frame2D)->Unit(benchmark::kMillisecond);

// The software rasterizer's fill rate on a 640 x 480 565 target with a 16-bit depth buffer:
// 0 flat, 1 Gouraud with depth, 2 bilinear textured, 3 additive textured.
void BM_FillRate(benchmark::State& state) {
    const int mode = int(state.range(0));
    static const char* const kNames[] = {"flat", "gouraud+depth", "bilinear textured", "additive textured"};
    state.SetLabel(kNames[mode]);
    sg::FrameBuffer colour(640, 480, sg::PixelLayout::RGB565), depth(640, 480, sg::PixelLayout::Depth16);
    std::vector<uint16_t> texels(256 * 256);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint16_t(i * 2654435761u >> 16);
    sg::TextureView tex;
    tex.bits = reinterpret_cast<const uint8_t*>(texels.data());
    tex.pitch = 512;
    tex.width = tex.height = 256;
    sg::RasterTarget t;
    t.colour = &colour;
    t.depth = &depth;
    t.clip = sg::PixelRect{0, 0, 640, 480};
    sg::RasterState s = mode >= 2 ? sg::RasterState::Modulate() : sg::RasterState::DiffuseOnly();
    s.texture = tex;
    if (mode == 0) s.gouraud = false;
    if (mode == 1) {
        s.depth = sg::DepthMode::Z;
        s.depthFunc = sg::DepthFunc::Always;
        s.depthWrite = true;
    }
    if (mode >= 2) s.filter = sg::Filter::Bilinear;
    if (mode == 3) s.blend = sg::BlendMode::Add;
    auto v = [](float x, float y, uint8_t r, float u, float vv) {
        sg::RasterVertex p;
        p.x = x;
        p.y = y;
        p.z = 0.5f;
        p.r = r;
        p.g = uint8_t(255 - r);
        p.u = u;
        p.v = vv;
        return p;
    };
    for (auto _ : state) {
        sg::DrawTriangle(t, s, v(0, 0, 0, 0, 0), v(640, 0, 255, 2.5f, 0), v(640, 480, 128, 2.5f, 1.9f));
        sg::DrawTriangle(t, s, v(0, 0, 0, 0, 0), v(640, 480, 128, 2.5f, 1.9f), v(0, 480, 60, 0, 1.9f));
        benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] =
        benchmark::Counter(double(state.iterations()) * 640.0 * 480.0 / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillRate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace
