/*
 * Draws one model or one image inside a widget's rectangle. Draw sets a clip window, hands over to
 * DrawImage or DrawModel according to imageMode, then puts the old clip back. Messages from the
 * owner choose the model, replace the orientation list, change the field of view and set the
 * colours. A view starts either from a text definition or from a 98-byte record, and the
 * registration at the end connects both routes to the definition reader.
 */
#include "gui/three_d_view.h"

#include <cstring>

#include "engine/services.h"
#include "foundation/drexl.h"
#include "foundation/settings.h"
#include "gui/dialog_reader.h"
#include "gui/widget_parse.h"
#include "gui/window.h"

using namespace widget_parse;

namespace {

constexpr double kDegrees = 0.017453292519944;
// The value is 2 pi divided by 65535, so the largest 16-bit entry comes out as 6.2832 radians.
constexpr double kAngleUnit = 9.587526218325e-05;  // 2 pi / 65536
constexpr float kScreenWidth = 640.0f, kScreenHeight = 480.0f;
// One observer serves all views, and null means none is called.
ThreeDView::PipelineObserver g_observer = nullptr;

// CONTROL "text", id, "SysAnimate32", ... WS_TABSTOP, x, y, w, h
bool ReadThreeDView(FileParse& p, const char*, ControlDef& d, const char** error) {
    *error = "Error 193: Error parsing 3DVIEW definition";
    std::string cls;
    if (!Quoted(p, d.text) || !Word(p, d.id) || !Quoted(p, cls)) return false;
    // The check comes first because PastWord alone would search on into later statements and take
    // their WS_TABSTOP. Once past the word, the cursor stands at the four rectangle numbers.
    if (!TabStopInStatement(p) || !PastWord(p, "WS_TABSTOP")) return false;
    return Rect(p, d);
}

// Beyond the common head, the field of view is the one value set, in the last four bytes (94 to
// 97). The model stays 0, so a view built from this record draws nothing until GUIM_SETMODEL names
// one.
void WriteThreeDViewRecord(const ControlDef& d, std::vector<uint8_t>& raw) {
    DefHead(d, raw, 98);
    PutI32(&raw[94], 60);
}

}  // namespace

ThreeDView::ThreeDView() { kind = kKindThreeDView; }

void ThreeDView::SetPipelineObserver(PipelineObserver observer) { g_observer = observer; }

ThreeDView::ThreeDView(const ControlDef& d) : ThreeDView() {
    SetID(d.id.c_str());
    x = d.x;
    y = d.y;
    width = d.width;
    height = d.height;
}

// Reads up to byte 97 without looking at the length, so the caller must pass a full 98-byte
// record.
ThreeDView::ThreeDView(const uint8_t* raw, int32_t) : ThreeDView() {
    ReadHead(raw);
    // ReadHead has just overwritten the kind with the record's byte, so it is set again.
    kind = kKindThreeDView;
    model = GetU16(raw + 92);
    fieldOfView = GetI32(raw + 94);
    // Keeps the same 0 to 180 range that the widen and narrow messages hold to.
    if (fieldOfView < 0) fieldOfView = 0;
    if (fieldOfView > 180) fieldOfView = 180;
}

ThreeDView::~ThreeDView() { delete[] orientations; }

bool ThreeDView::HitTest(int32_t, int32_t) { return false; }

int32_t ThreeDView::ProjectedFieldOfView() const {
    // tan of 0 or 90 degrees gives infinite or undefined vertices.
    return fieldOfView < 1 ? 1 : fieldOfView > 179 ? 179 : fieldOfView;
}

// Each call with a list uses up one entry, so an extra call skips a pose. With 3 entries and
// nextOrientation 2, it reads the values at offset 6 and wraps the index to 0. Without a list the
// angles are all zero and the model stands still.
void ThreeDView::NextAngles(float out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (orientationCount <= 0 || !orientations) return;
    if (nextOrientation < 0 || nextOrientation >= orientationCount) nextOrientation = 0;
    const uint16_t* e = orientations + 3 * nextOrientation;
    if (++nextOrientation >= orientationCount) nextOrientation = 0;
    // The first angle is negated, the other two are not. An entry of 16384 gives about 1.571
    // radians, a quarter turn.
    out[0] = float(-double(e[0]) * kAngleUnit);
    out[1] = float(double(e[1]) * kAngleUnit);
    out[2] = float(double(e[2]) * kAngleUnit);
}

void ThreeDView::Draw() {
    if (model == 0 || !RenderDevice) return;
    Lu_RenderDevice* d = RenderDevice;
    Lu_ClipRect saved;
    d->getClipRect(&saved);
    // Holds the clip edges to the 640 by 480 screen: x 600 with width 100 gives a right edge of
    // 640, not 700.
    auto hold = [](int32_t v, int32_t limit) { return float(v < 0 ? 0 : v > limit ? limit : v); };
    d->setClipWindow(hold(x, 640), hold(x + width, 640), hold(y, 480), hold(y + height, 480));
    d->setPalette(nullptr, 0);
    if (imageMode)
        DrawImage();
    else
        DrawModel();
    d->setClipWindow(saved.left, saved.right, saved.top, saved.bottom);
}

// Here the model field holds an image number. The longer side of the image fills the matching side
// of the widget from the top left corner, and the other side follows from the image's proportions
// and the 640:480 screen ratio.
void ThreeDView::DrawImage() {
    float size[2] = {0, 0};
    RenderDevice->getSpriteImageSize(model, size);
    const float iw = size[0], ih = size[1];
    if (iw <= 0 || ih <= 0) return;  // nothing to scale
    Lu_Point2 a{float(x), float(y)}, b{};
    if (iw > ih) {
        b.x = float(x + width);
        // A 200 by 100 image in a widget 100 wide becomes 100 * 100 / 200 * 480 / 640 = 37.5 high.
        b.y = float(y) + float(width) * ih / iw * kScreenHeight / kScreenWidth;
    } else {
        // A square image in a widget 100 high becomes about 133 wide, which may pass the right
        // edge of the widget; Draw has set the clip window before this.
        b.x = float(x) + float(height) * iw / ih * kScreenWidth / kScreenHeight;
        b.y = float(y + height);
    }
    RenderDevice->drawTexturedQuad(&a, &b, 0.0f, 0.0f, 1.0f, 1.0f, 0, 0, model, nullptr, nullptr, 0);
}

void ThreeDView::DrawModel() {
    Lu_RenderDevice* d = RenderDevice;
    // Clears old depth values in the rectangle, so that what was drawn there earlier cannot hide
    // the model.
    d->clearDepthRect(float(x), float(y), float(x + width), float(y + height));
    Lu_GfxPipeline pipeline(d);
    const Lu_Model* m = LockModel(ResourceId(kArchiveGame, model));
    // Nothing was locked, so there is nothing to unlock on this path.
    if (!m) return;
    const Lu_Vector origin{0, 0, 0};
    const Lu_ViewSize view{0.9f, 0.64f, 100000.0f};
    pipeline.beginView(origin, origin, view, float(ProjectedFieldOfView() * kDegrees), float(x), float(x + width),
                       float(y), float(y + height), 1);
    d->beginFrame(512, 1024);
    const SettingsBlock& s = LiveSettings();
    pipeline.setQuality(s.gfx_transparency != 0, s.gfx_shading != 0 ? 2 : 0, s.gfx_no_textures == 0,
                        s.gfx_specular != 0);
    // Light and model are placed in multiples of the radius, so models of different sizes are
    // framed alike. With r = 10 the light is at (0, -10, -30) and the model at z = 20, about 51
    // apart, which lies between the inner radius 20 and the outer radius 100.
    const float r = m->getNodeRadius(0);
    Lu_LightSource light{};
    light.position = Lu_Vector{0, -r, -3 * r};
    light.color = Lu_Color{255, 255, 255};
    light.diffuse = 1.0f;
    light.specular = 1.0f;
    light.innerRadius = 2 * r;
    light.outerRadius = 10 * r;
    light.unread32 = 1;
    light.flare = 0;
    pipeline.registerLightSource(light);
    float angles[3];
    NextAngles(angles);
    uint32_t colours[3];
    // The 12 bytes are copied into three 32-bit colours because a byte array need not be aligned
    // for them.
    std::memcpy(colours, colourData, sizeof colours);
    pipeline.drawModel(m, Lu_Vector{0, 0, 2 * r}, Lu_Vector{angles[0], angles[1], angles[2]}, nullptr, 3, colours);
    // Runs while the local pipeline still exists and the model is still locked.
    if (g_observer) g_observer(pipeline);
    UnlockModel(m);
    d->flushPolygons();
    // The local pipeline worked on the same device, so the shared one applies its clip window
    // again; Draw then restores the clip it saved.
    if (GfxPipeline) GfxPipeline->applyClipWindow();
}

int32_t ThreeDView::HandleMessage(int message, void* a, void* b) {
    switch (message) {
    case GUIM_SETMODEL:
        if (a) model = *static_cast<const uint16_t*>(a);
        // A null b selects model drawing, even when a is null and the number stays as it was.
        imageMode = (b && *static_cast<const uint8_t*>(b)) ? 1 : 0;
        return GUIM_HANDLED;
    case GUIM_SETMODELLIST: {
        // The old list is dropped and the count zeroed first, so a failed allocation leaves an
        // empty list and no dangling pointer. A null array or a count below 1 just clears it.
        delete[] orientations;
        orientations = nullptr;
        orientationCount = 0;
        nextOrientation = 0;
        const int32_t count = b ? *static_cast<const int32_t*>(b) : 0;
        if (a && count > 0) {
            orientations = new uint16_t[size_t(count) * 3];
            // Six bytes per entry: three 16-bit angles. The view keeps its own copy, so the sender
            // may release its array.
            std::memcpy(orientations, a, size_t(count) * 6);
            orientationCount = count;
        }
        return GUIM_HANDLED;
    }
    case GUIM_WIDENVIEW:
        if (fieldOfView < 180) ++fieldOfView;
        return GUIM_HANDLED;
    case GUIM_NARROWVIEW:
        if (fieldOfView > 0) --fieldOfView;
        return GUIM_HANDLED;
    case GUIM_SETCOLORS:
        if (a) std::memcpy(colourData, a, sizeof colourData);
        return GUIM_HANDLED;
    default:
        return Widget::HandleMessage(message, a, b);
    }
}

// The orientation count and position are written but the angles are not. The record constructor
// takes back just the head, the model and the field of view.
int32_t ThreeDView::Write(std::vector<uint8_t>& out) {
    uint8_t raw[98] = {};
    WriteHead(raw);
    PutI32(raw + 65, orientationCount);
    PutI32(raw + 73, nextOrientation);
    raw[77] = imageMode;
    std::memcpy(raw + 78, colourData, 12);
    PutU16(raw + 92, model);
    PutI32(raw + 94, fieldOfView);
    return Append(out, raw, sizeof raw);
}

void RegisterThreeDViewClass() {
    WidgetClassInfo info;
    info.kind = kKindThreeDView;
    info.keyword = "SysAnimate32";
    info.controlClass = true;
    // Must agree with the record length used by Write, WriteThreeDViewRecord and the record
    // constructor.
    info.rawSize = 98;
    info.read = ReadThreeDView;
    info.fromText = [](const ControlDef& d) -> Widget* { return new ThreeDView(d); };
    info.fromRecord = [](const uint8_t* raw, int32_t n) -> Widget* { return new ThreeDView(raw, n); };
    info.writeRecord = WriteThreeDViewRecord;
    info.createFunction = "ThreeDView::Create";
    RegisterWidgetClass(info);
}
