// The pipeline's view: construction, quality limits, the camera and projection matrices, the
// projection helpers and the sphere visibility test.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/host.h"
#include "engine/pipeline/pipeline.h"
#include "engine/render_device.h"

namespace {
// Widens the six axis points of the sphere test so that they stand in for the whole sphere.
constexpr float kSphereTestFactor = 1.7758800635183998f;
}  // namespace

// The device pointer is kept but not owned, since the destructor frees only the light block. The
// identity matrices hold until the first beginView replaces all but freeMatrix_.
Lu_GfxPipeline::Lu_GfxPipeline(Lu_RenderDevice* device) : device_(device) {
    viewProjection_.setIdentity();
    projection_.setIdentity();
    view_.setIdentity();
    freeMatrix_.setIdentity();
}

Lu_GfxPipeline::~Lu_GfxPipeline() { freeLights(); }

void Lu_GfxPipeline::setQuality(int blend, int shading, int texturing, int specular) {
    int values[4] = {blend, shading, texturing, specular};
    device_->setQuality(&values[0], &values[1], &values[2], &values[3]);
    for (int i = 0; i < 4; ++i) quality_[i] = values[i];
}

// Clearing the pointer and both counts makes a second call harmless, as happens when beginView and
// later the destructor both come here.
void Lu_GfxPipeline::freeLights() {
    if (lights_) FreeEngineBlock(lights_);
    lights_ = nullptr;
    lightCount_ = 0;
    lightCapacity_ = 0;
}

bool Lu_GfxPipeline::allocateLights(int capacity) {
    // The limit keeps the byte count within int32_t. The old block is not freed here and
    // lightCapacity_ is not set, so beginView does both around the call.
    constexpr int kMaxLights = std::numeric_limits<int32_t>::max() / int(sizeof(Lu_LightEntry));
    if (capacity > kMaxLights) return false;
    lights_ = static_cast<Lu_LightEntry*>(AllocEngineBlock(int32_t(capacity * int(sizeof(Lu_LightEntry)))));
    return lights_ != nullptr;
}

int Lu_GfxPipeline::beginView(const Lu_Vector& position, const Lu_Vector& angles, const Lu_ViewSize& view,
                              float fieldOfView, float left, float right, float top, float bottom, int maxLights) {
    // The previous view's lights go first, even if the allocation then fails. After LU_ERR_MEMORY
    // the matrices, clip edges and camera still describe the earlier view.
    freeLights();
    if (maxLights > 0) {
        if (!allocateLights(maxLights)) return LU_ERR_MEMORY;
        lightCapacity_ = maxLights;
    }

    // view = Rz(roll)·Rx(pitch)·Ry(yaw)·T(−position)
    Lu_Matrix rotation;
    // angles holds yaw, pitch and roll in x, y and z, so x turns about the Y axis and y about the
    // X axis.
    rotation.setRotationY(angles.x);
    rotation.preRotateX(angles.y);
    rotation.preRotateZ(angles.z);
    Lu_Matrix viewMatrix;
    viewMatrix.setTranslation(Lu_Vector{-position.x, -position.y, -position.z});
    viewMatrix.preMultiply(rotation);

    // The field of view is in radians and spans the larger side. For 640x480 and a right angle, e
    // = -0.5 * 640 / tan(pi/4) = -320; screenExtent flips the sign back.
    const float e = float(-0.5 * double(std::max(view.width, view.height)) / std::tan(double(fieldOfView) / 2.0));

    Lu_Matrix p;
    p.setPerspective(e);
    clipLeft_ = left;
    clipRight_ = right;
    clipTop_ = top;
    clipBottom_ = bottom;
    device_->setClipWindow(left, right, top, bottom);
    Lu_ClipRect clip;
    // Read back because setClipWindow is virtual: the projection must use the rectangle the device
    // really holds.
    device_->getClipRect(&clip);
    p.preWindow(e, -view.width / 2, view.width / 2, -view.height / 2, view.height / 2, 0.0f, view.far, clip.left,
                clip.right, clip.top, clip.bottom);

    viewMatrix.product(p, viewProjection_);
    projection_ = p;
    view_ = viewMatrix;
    viewWidth_ = view.width;
    viewHeight_ = view.height;
    far_ = view.far;
    eyeDistance_ = e;
    yaw_ = angles.x;
    pitch_ = angles.y;
    roll_ = angles.z;
    cameraPosition_ = position;
    return LU_OK;
}

// Sends the edges kept by the last beginView again, for use after other code has changed the
// device's clip rectangle.
void Lu_GfxPipeline::applyClipWindow() { device_->setClipWindow(clipLeft_, clipRight_, clipTop_, clipBottom_); }

Lu_Vector2 Lu_GfxPipeline::screenExtent(float distance, float size) const {
    Lu_ClipRect clip;
    device_->getClipRect(&clip);
    const double eye = -double(eyeDistance_);
    // With a clip width and view width of 640, eye 320, size 10 and distance 100, x is 640 * 10 *
    // 320 / (640 * 100) = 32. A distance of 0 gives infinity or NaN, not an error.
    return Lu_Vector2{float((double(clip.right) - clip.left) * size * eye / (double(viewWidth_) * distance)),
                      float((double(clip.bottom) - clip.top) * size * eye / (double(viewHeight_) * distance))};
}

void Lu_GfxPipeline::projectSize(float distance, float size, Lu_Vector2* out) const {
    *out = screenExtent(distance, size);
}

int Lu_GfxPipeline::worldToScreen(const Lu_Vector& point, Lu_Vector2* out, int useView) const {
    // With useView 0 the point must already be in camera space, because only the projection is
    // applied.
    Lu_Vector4 p{point.x, point.y, point.z, 1.0f};
    (useView ? viewProjection_ : projection_).transformVector(p);
    // Written as negated tests so that NaN is refused too. It also keeps the division by w valid,
    // and out stays untouched on -1.
    if (!(p.z > 0.0f) || !(p.w > 0.0f)) return -1;
    *out = Lu_Vector2{p.x / p.w, p.y / p.w};
    return 0;
}

bool Lu_GfxPipeline::sphereVisible(const Lu_Matrix& matrix, float radius) const {
    // The factor exceeds the square root of 3 (about 1.732), so the solid spanned by the six
    // points encloses the sphere. If all six lie beyond one edge, so does the sphere. The test can
    // still accept a sphere that passes just outside a corner.
    const float r = radius * kSphereTestFactor;
    const Lu_Vector4 points[6] = {{r, 0, 0, 1}, {-r, 0, 0, 1}, {0, r, 0, 1},
                                  {0, -r, 0, 1}, {0, 0, r, 1}, {0, 0, -r, 1}};
    // All bits start set, so the first point's outcode survives the first AND whole. Once the
    // result is 0 no later point can bring a bit back, hence the early return.
    int shared = ~0;
    for (Lu_Vector4 p : points) {
        matrix.transformVector(p);
        shared &= device_->outcode4D(p);
        if (shared == 0) return true;
    }
    return false;
}

float Lu_GfxPipeline::sphereScreenSize(const Lu_Vector& centre, float radius) const {
    // Measured from the camera, so that the size is the one seen on screen.
    const Lu_Vector rel{centre.x - cameraPosition_.x, centre.y - cameraPosition_.y, centre.z - cameraPosition_.z};
    const Lu_Vector2 size = screenExtent(rel.length(), radius);
    // The size is that of the radius, not the diameter. The cheap test comes before the matrix
    // work, and its negated form turns NaN into 0.
    if (!(size.x >= 2.0f) || !(size.y >= 2.0f)) return 0.0f;
    Lu_Matrix m;
    // Moves the origin to the centre before projecting, since sphereVisible places its points
    // around the origin.
    m.setTranslation(centre);
    m.preMultiply(viewProjection_);
    if (!sphereVisible(m, radius)) return 0.0f;
    return size.length();
}
