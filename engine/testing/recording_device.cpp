// The recording test device and its in-memory texture store.
#include "engine/testing/recording_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/model.h"

// ---- the texture store ----

Lu_TestTextureStore* Lu_TestTextureStore::current_ = nullptr;

// Clears current_ only when it points at this store, so destroying an older store leaves a newer
// one in use. With current_ null the static callbacks answer null, 0 or -1 instead of reaching
// into a destroyed map.
Lu_TestTextureStore::~Lu_TestTextureStore() {
    if (current_ == this) current_ = nullptr;
}

// Replacing an entry drops its old buffer, so pointers that Fetch gave out for it are no longer
// valid; the lock count starts again at 0 for that reason, while the fetch count runs on.
void Lu_TestTextureStore::put(uint32_t entry, std::vector<uint8_t> bytes) {
    Entry& e = entries_[entry];
    e.bytes = std::move(bytes);
    e.locks = 0;
}

int Lu_TestTextureStore::locks(uint32_t entry) const {
    auto it = entries_.find(entry);
    return it == entries_.end() ? 0 : it->second.locks;
}

int Lu_TestTextureStore::fetches(uint32_t entry) const {
    auto it = entries_.find(entry);
    return it == entries_.end() ? 0 : it->second.fetches;
}

// Looks only at the present lock counts, so an empty store is balanced, and so is an entry whose
// locks were reset by put.
bool Lu_TestTextureStore::balanced() const {
    return std::all_of(entries_.begin(), entries_.end(), [](const auto& e) { return e.second.locks == 0; });
}

// An entry with no bytes is treated like an unknown one: null is returned and neither counter
// moves. A pointer returned here points into the entry's own vector and holds until put replaces
// the entry or the store goes away; adding other entries doesn't move it.
void* Lu_TestTextureStore::Fetch(uint32_t textureId) {
    if (!current_) return nullptr;
    auto it = current_->entries_.find(textureId);
    if (it == current_->entries_.end() || it->second.bytes.empty()) return nullptr;
    ++it->second.locks;
    ++it->second.fetches;
    return it->second.bytes.data();
}

// Refuses with 0 when nothing is locked, so the count can't go below zero: after one Fetch, the
// first Release returns 1 and the second returns 0.
int Lu_TestTextureStore::Release(uint32_t textureId) {
    if (!current_) return 0;
    auto it = current_->entries_.find(textureId);
    if (it == current_->entries_.end() || it->second.locks == 0) return 0;
    --it->second.locks;
    return 1;
}

// Finds the entry by comparing addresses, so only the exact pointer that Fetch returned matches,
// not one further into the bytes. Empty entries are skipped because the data pointer of an empty
// vector may be null and would then match a null resource.
int32_t Lu_TestTextureStore::Size(const void* resource) {
    if (!current_) return -1;
    for (const auto& [entry, e] : current_->entries_)
        if (!e.bytes.empty() && e.bytes.data() == resource) return int32_t(e.bytes.size());
    return -1;
}

// ---- argument formatting ----

namespace {

// %g keeps six significant digits and drops trailing zeros: 640 becomes "640", 0.5 stays "0.5" and
// 1234567 becomes "1.23457e+06". Expected log lines in tests must be written in that form.
std::string F(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(v));
    return b;
}
std::string I(long long v) { return std::to_string(v); }
std::string X(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}
// Joined by commas without spaces, so that a colour stays one argument in the space-separated
// line.
std::string C(const Lu_Color* c) {
    if (!c) return "-";
    return I(c->r) + "," + I(c->g) + "," + I(c->b);
}
std::string P(const void* p) { return p ? "*" : "-"; }
// Logs the value pointed to, unlike P, which only tells null from non-null.
std::string IP(const int* p) { return p ? I(*p) : "-"; }

// Joins the argument texts with single spaces.
std::string Args(std::initializer_list<std::string> parts) {
    std::string out;
    for (const std::string& s : parts) {
        if (!out.empty()) out += ' ';
        out += s;
    }
    return out;
}

}  // namespace

// ---- the device ----

Lu_RecordingDevice::Lu_RecordingDevice() = default;
Lu_RecordingDevice::~Lu_RecordingDevice() = default;

// Muting matches the whole operation name and drops just the text line; the calling method still
// updates its state and returns its normal result.
void Lu_RecordingDevice::log(const char* op, const std::string& args) {
    for (const std::string& m : muted_)
        if (m == op) return;
    calls_.push_back(args.empty() ? std::string(op) : std::string(op) + " " + args);
}

// Matches either the bare name or the name followed by a space, so asking for "clearDepth" doesn't
// also collect "clearDepthRect 0 0 10 10". Muted calls were never stored and so can't be found
// here.
std::vector<std::string> Lu_RecordingDevice::callsOf(const char* op) const {
    std::vector<std::string> out;
    const std::string name(op), prefix = name + " ";
    for (const std::string& c : calls_)
        if (c == name || c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

int Lu_RecordingDevice::countOf(const char* op) const { return int(callsOf(op).size()); }

// The callbacks are static and get no store argument, so they share one current store: handing a
// store to a second device also switches what the first one serves. Call this after open, which
// overwrites fetch_ and release_ with the callbacks from the screen record.
void Lu_RecordingDevice::useTextures(Lu_TestTextureStore& store) {
    Lu_TestTextureStore::current_ = &store;
    fetch_ = Lu_TestTextureStore::Fetch;
    release_ = Lu_TestTextureStore::Release;
    setTextureSizeQuery(Lu_TestTextureStore::Size);
}

const char* Lu_RecordingDevice::getName() {
    log("getName");
    return "Lumora: Recording";
}

// The call is logged before the null check, so a refused open still shows up, but no state has
// changed by then. When openResult is preset to a failure, the screen record, callbacks and set-up
// bytes are still taken.
int Lu_RecordingDevice::open(Lu_ScreenDesc* s, void* setup) {
    log("open", Args({P(s), P(setup)}));
    if (!s || !setup) return LU_ERR_PARAMETERS;
    screen = *s;
    fetch_ = s->fetch;
    release_ = s->release;
    // A device of the Glide kind takes the Glide form of the record.
    const size_t size = kind == 0 ? sizeof(Lu_GlideSetup) : sizeof(Lu_DeviceSetup);
    const auto* bytes = static_cast<const uint8_t*>(setup);
    // Copies as many bytes as the record form for this kind has, so kind must be set before open
    // and the caller must pass the matching record; a shorter one would be read past its end.
    setupBytes.assign(bytes, bytes + size);
    // setClipWindow is the logging override, so a successful open at 640 x 480 leaves two lines:
    // "open * *" and then "setClipWindow 0 640 0 480".
    if (openResult == LU_OK) {
        opened = true;
        setClipWindow(0.0f, float(s->width), 0.0f, float(s->height));
    }
    return openResult;
}

// Keeps the pointer, not a copy of the model. beginFrame sets it back to null, so it has to be
// given again in each frame.
void Lu_RecordingDevice::setModelTextures(const Lu_Model* model) {
    log("setModelTextures", P(model));
    modelTextures = model;
}

void Lu_RecordingDevice::drawModelLine(const Lu_ModelLine* line) {
    log("drawModelLine", line ? Args({I(line->vertex[0]), I(line->vertex[1])}) : "-");
    // The count stops at the limit from beginFrame while the log goes on: with room for 2
    // polygons, a third call is logged but queuedPolygons stays 2. Before the first beginFrame the
    // limit is 0 and nothing is counted.
    if (queuedPolygons < maxPolygons) ++queuedPolygons;
}

void Lu_RecordingDevice::drawParticle(const Lu_Particle* particle, int vertex) {
    log("drawParticle", Args({P(particle), I(vertex)}));
    if (queuedPolygons < maxPolygons) ++queuedPolygons;
}

void Lu_RecordingDevice::drawModelFace(const Lu_ModelFace* face, uint32_t colour) {
    log("drawModelFace", face ? Args({I(face->vertex[0]), I(face->vertex[1]), I(face->vertex[2]),
                                      I(face->texture), X(colour)})
                              : Args({"-", X(colour)}));
    if (queuedPolygons < maxPolygons) ++queuedPolygons;
}

void Lu_RecordingDevice::clearRect(float x0, float y0, float x1, float y1, uint32_t colour) {
    log("clearRect", Args({F(x0), F(y0), F(x1), F(y1), X(colour)}));
}

void Lu_RecordingDevice::clearScreen(uint32_t colour) { log("clearScreen", X(colour)); }

// A request over either limit is refused before anything is stored, so the earlier capacities and
// queue stay in force. The vertex array isn't emptied here; clearVertices does that, and vertices
// left over count against the new capacity.
int Lu_RecordingDevice::beginFrame(int polygons, int verts) {
    log("beginFrame", Args({I(polygons), I(verts)}));
    if (polygons > kLuMaxFramePolygons || verts > kLuMaxFrameVertices) return LU_ERR_OVERFLOW;
    maxPolygons = polygons;
    maxVertices = verts;
    queuedPolygons = 0;
    modelTextures = nullptr;
    return LU_OK;
}

// Logs the count before zeroing it, so the line tells how many polygons the flush covered.
void Lu_RecordingDevice::flushPolygons() {
    log("flushPolygons", I(queuedPolygons));
    queuedPolygons = 0;
}

void Lu_RecordingDevice::beginBatch(int k, int count, int flags) {
    log("beginBatch", Args({I(k), I(count), I(flags)}));
}

void Lu_RecordingDevice::endBatch(int k) { log("endBatch", I(k)); }
void Lu_RecordingDevice::flip() { log("flip"); }
void Lu_RecordingDevice::resume() { log("resume"); }
void Lu_RecordingDevice::pause() { log("pause"); }

// A null pointer means that setting keeps its value. For example, passing only shading, with value
// 2, logs "setQuality - 2 - -" and changes quality[1] alone.
void Lu_RecordingDevice::setQuality(const int* blend, const int* shading, const int* texturing,
                                    const int* specular) {
    log("setQuality", Args({IP(blend), IP(shading), IP(texturing), IP(specular)}));
    const int* given[4] = {blend, shading, texturing, specular};
    for (int i = 0; i < 4; ++i)
        if (given[i]) quality[i] = *given[i];
}

// Refused vertices are logged too, so countOf("addVertex") can exceed vertices.size(). Until
// beginFrame has set a capacity, maxVertices is 0 and each vertex gives LU_ERR_OVERFLOW.
int Lu_RecordingDevice::addVertex(const Lu_Vector4& v, uint32_t diffuse, uint32_t specular) {
    log("addVertex", Args({F(v.x), F(v.y), F(v.z), F(v.w), X(diffuse), X(specular)}));
    if (int(vertices.size()) >= maxVertices) return LU_ERR_OVERFLOW;
    vertices.push_back(Vertex{v, diffuse, specular});
    return LU_OK;
}

void Lu_RecordingDevice::clearVertices() {
    log("clearVertices");
    vertices.clear();
}

void Lu_RecordingDevice::enableClipping() {
    log("enableClipping");
    clipping = true;
}
void Lu_RecordingDevice::disableClipping() {
    log("disableClipping");
    clipping = false;
}
void Lu_RecordingDevice::enableAntialiasing() {
    log("enableAntialiasing");
    antialiasing = true;
}
void Lu_RecordingDevice::disableAntialiasing() {
    log("disableAntialiasing");
    antialiasing = false;
}

void Lu_RecordingDevice::setRenderSwitches(int flags) { log("setRenderSwitches", I(flags)); }
void Lu_RecordingDevice::flushTextures() { log("flushTextures"); }

// Repeating the current mode does nothing unless an option changed since the last switch. Mode 1
// takes the chosen size, others 640 x 480: with the default list,
// setFeature(LU_FEATURE_RESOLUTION, 1) followed by setVideoMode(1) gives 800 x 600. ScreenWidth
// and ScreenHeight are shared globals, so the size outlives this device.
void Lu_RecordingDevice::setVideoMode(int mode) {
    log("setVideoMode", I(mode));
    if (mode == videoMode && !optionsChanged) return;
    videoMode = mode;
    optionsChanged = false;
    ScreenWidth = mode == 1 ? chosenMode.width : 640;
    ScreenHeight = mode == 1 ? chosenMode.height : 480;
}

// Only the resolution is handled as text; other features are logged and ignored. A negative index
// from findModeText leaves the chosen mode, the stored option and optionsChanged as they were.
void Lu_RecordingDevice::setFeatureText(int feature, const char* text) {
    log("setFeatureText", Args({I(feature), text ? std::string("\"") + text + "\"" : "-"}));
    if (feature != LU_FEATURE_RESOLUTION) return;
    Lu_DisplayMode mode{};
    const int index = findModeText(text, &mode);
    if (index < 0) return;
    chosenMode = mode;
    features[LU_FEATURE_RESOLUTION] = index;
    optionsChanged = true;
}

// The range check keeps the index inside features, and a resolution must also be a valid index
// into modes; anything else is logged and dropped. A stored value only raises optionsChanged, and
// the screen size follows at the next setVideoMode.
void Lu_RecordingDevice::setFeature(int feature, int value) {
    log("setFeature", Args({I(feature), I(value)}));
    if (feature < 0 || feature > LU_FEATURE_RESOLUTION) return;
    if (feature == LU_FEATURE_RESOLUTION) {
        if (value < 0 || size_t(value) >= modes.size()) return;
        chosenMode = modes[size_t(value)];
    }
    features[feature] = value;
    optionsChanged = true;
}

void Lu_RecordingDevice::onKey(int key) { log("onKey", I(key)); }
void Lu_RecordingDevice::clearDepth() { log("clearDepth"); }

void Lu_RecordingDevice::clearDepthRect(float x0, float y0, float x1, float y1) {
    log("clearDepthRect", Args({F(x0), F(y0), F(x1), F(y1)}));
}

void Lu_RecordingDevice::drawPoint2D(float x, float y, uint32_t colour, int blend) {
    log("drawPoint2D", Args({F(x), F(y), X(colour), I(blend)}));
}

void Lu_RecordingDevice::drawLine2D(float x0, float y0, float x1, float y1, uint32_t c0, uint32_t c1,
                                    int blend) {
    log("drawLine2D", Args({F(x0), F(y0), F(x1), F(y1), X(c0), X(c1), I(blend)}));
}

// Goes on to the base helper after logging, so any device operations the helper calls appear after
// this line; fillRect2D logs only itself.
void Lu_RecordingDevice::drawRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) {
    log("drawRect2D", Args({F(x0), F(y0), F(x1), F(y1), X(colour), I(blend)}));
    drawRectAsLines(x0, y0, x1, y1, colour, blend);
}

void Lu_RecordingDevice::fillRect2D(float x0, float y0, float x1, float y1, uint32_t colour, int blend) {
    log("fillRect2D", Args({F(x0), F(y0), F(x1), F(y1), X(colour), I(blend)}));
}

void Lu_RecordingDevice::drawTexturedQuad(const Lu_Point2* corner0, const Lu_Point2* corner1, float ua,
                                          float va, float ub, float vb, int blend, int shading,
                                          uint32_t textureId, const Lu_Color* colour,
                                          const Lu_TextureMap* image, int filter) {
    // Each corner fills two places even when it is null ("- -"), so the line has 14 arguments in
    // fixed positions and a test can pick one out by its index.
    log("drawTexturedQuad",
        Args({corner0 ? F(corner0->x) : "-", corner0 ? F(corner0->y) : "-", corner1 ? F(corner1->x) : "-",
              corner1 ? F(corner1->y) : "-", F(ua), F(va), F(ub), F(vb), I(blend), I(shading), X(textureId),
              C(colour), P(image), I(filter)}));
}

void Lu_RecordingDevice::drawImage(float x, float y, uint32_t imageId, int blend, const Lu_Color* colour,
                                   int queue) {
    log("drawImage", Args({F(x), F(y), X(imageId), I(blend), C(colour), I(queue)}));
    Lu_RenderDevice::drawImage(x, y, imageId, blend, colour, queue);
}

void Lu_RecordingDevice::setPalette(const uint8_t* palette, int keyIndex) {
    log("setPalette", Args({P(palette), I(keyIndex)}));
}

// All four clip edges count as inside: with clip_.right at 640, x 640 returns the preset pixel and
// x 641 returns 0xFFFFFF. To tell the two cases apart, a test needs a pixel value other than
// 0xFFFFFF.
uint32_t Lu_RecordingDevice::readPixel(float x, float y) {
    log("readPixel", Args({F(x), F(y)}));
    const bool inside = x >= clip_.left && x <= clip_.right && y >= clip_.top && y <= clip_.bottom;
    return inside ? pixel : 0xFFFFFFu;
}

int Lu_RecordingDevice::captureBits() {
    log("captureBits");
    return Lu_RenderDevice::captureBits();
}

void Lu_RecordingDevice::getModeList(std::string& out) {
    log("getModeList");
    out = formatModeList(modes);
}

void Lu_RecordingDevice::preloadTexture(uint32_t textureId) { log("preloadTexture", X(textureId)); }

int Lu_RecordingDevice::getTileSize(uint32_t packedTextureId, float* out) {
    log("getTileSize", X(packedTextureId));
    return Lu_RenderDevice::getTileSize(packedTextureId, out);
}

int Lu_RecordingDevice::getTextureSize(uint32_t textureId, float* out) {
    log("getTextureSize", X(textureId));
    return Lu_RenderDevice::getTextureSize(textureId, out);
}

int Lu_RecordingDevice::captureScreen(uint8_t* out, size_t room) {
    log("captureScreen", Args({P(out), I((long long)room)}));
    return Lu_RenderDevice::captureScreen(out, room);
}

void Lu_RecordingDevice::setGamma(float g) {
    log("setGamma", F(g));
    gamma = g;
}

int Lu_RecordingDevice::getKind() {
    log("getKind");
    return kind;
}

void Lu_RecordingDevice::setClipWindow(float left, float right, float top, float bottom) {
    log("setClipWindow", Args({F(left), F(right), F(top), F(bottom)}));
    Lu_RenderDevice::setClipWindow(left, right, top, bottom);
}

int Lu_RecordingDevice::outcode2D(float x, float y) {
    log("outcode2D", Args({F(x), F(y)}));
    return Lu_RenderDevice::outcode2D(x, y);
}

int Lu_RecordingDevice::outcode4D(const Lu_Vector4& v) {
    log("outcode4D", Args({F(v.x), F(v.y), F(v.z), F(v.w)}));
    return Lu_RenderDevice::outcode4D(v);
}

// The four pointers are read for the log and so must not be null. The text is built before the
// base body runs, so it shows the end points as they came in, not as clipped.
int Lu_RecordingDevice::clipLine2D(float* x0, float* y0, float* x1, float* y1, int code0, int code1) {
    log("clipLine2D", Args({F(*x0), F(*y0), F(*x1), F(*y1), I(code0), I(code1)}));
    return Lu_RenderDevice::clipLine2D(x0, y0, x1, y1, code0, code1);
}

// A null rect keeps the rectangle of the picture before and logs a single "-" in place of four
// numbers, so the line is then three arguments shorter.
int Lu_RecordingDevice::beginPictureWithImage(uint32_t imageId, const Lu_Rect* rect) {
    log("beginPictureWithImage", Args({X(imageId), rect ? Args({F(rect->x0), F(rect->y0), F(rect->x1),
                                                                 F(rect->y1)})
                                                         : "-"}));
    if (rect) picture_ = *rect;
    inPicture = true;
    return 4;
}

// Treats rect as beginPictureWithImage does and differs only in logging a colour instead of an
// image id.
int Lu_RecordingDevice::beginPicture(uint32_t colour, const Lu_Rect* rect) {
    log("beginPicture",
        Args({X(colour), rect ? Args({F(rect->x0), F(rect->y0), F(rect->x1), F(rect->y1)}) : "-"}));
    if (rect) picture_ = *rect;
    inPicture = true;
    return 4;
}

void Lu_RecordingDevice::showPicture(const Lu_TextureMap* frame) { log("showPicture", P(frame)); }

// Only the mode flag is cleared; pictureRect still returns the last rectangle afterwards.
void Lu_RecordingDevice::endPicture() {
    log("endPicture");
    inPicture = false;
}
