// Lens flares: after the scene is drawn, each registered light that is in view and not covered
// by what was drawn over it shows its glare elements and, when it asks for one, an axis flare.
#include "engine/pipeline/pipeline.h"
#include "engine/render_device.h"

namespace {
// A pixel darker than this share of the light's colour in every channel covers the light.
constexpr float kCoveredShare = 0.85f;
}  // namespace

int Lu_GfxPipeline::drawLensFlares(const Lu_FlareElement* glare, const Lu_FlareElement* axisFlare) {
    device_->setModelTextures(nullptr);
    Lu_Matrix f;
    f.setRotationZ(-roll_);
    f.preRotateX(-pitch_);
    f.preRotateY(-yaw_);
    Lu_Vector4 forward4{0, 0, 1, 1};
    f.transformVector(forward4);
    Lu_Vector forward;
    forward.fromHomogeneous(forward4);

    for (int i = 0; i < lightCount_; ++i) {
        const Lu_LightSource& l = lights_[i].light;
        Lu_Vector toLight{l.position.x - cameraPosition_.x, l.position.y - cameraPosition_.y,
                          l.position.z - cameraPosition_.z};
        const float d = toLight.length();
        if (!(d < 4.0f * l.outerRadius)) continue;

        Lu_Vector4 p{l.position.x, l.position.y, l.position.z, 1.0f};
        viewProjection_.transformVector(p);
        if (!(p.z > 0.0f) || !(p.w > 0.0f)) continue;
        const Lu_Vector2 at{p.x / p.w, p.y / p.w};

        const Lu_Color pixel = Lu_Color::fromPacked(device_->readPixel(at.x, at.y));
        if (l.color.r * kCoveredShare >= pixel.r && l.color.g * kCoveredShare >= pixel.g &&
            l.color.b * kCoveredShare >= pixel.b)
            continue;

        if (l.flare) drawFlareElements(at, 1.0f - d / (4.0f * l.outerRadius), l.color, axisFlare);
        if (d < l.outerRadius) {
            const float k = d < l.innerRadius ? 1.0f : (l.outerRadius - d) / (l.outerRadius - l.innerRadius);
            toLight.normalize();
            drawFlareElements(at, forward.dot(toLight) * k, l.color, glare);
        }
    }
    return lightCount_;
}

void Lu_GfxPipeline::drawFlareElements(const Lu_Vector2& at, float intensity, Lu_Color colour,
                                       const Lu_FlareElement* table) {
    if (!table) return;
    Lu_ClipRect clip;
    device_->getClipRect(&clip);
    const Lu_Vector2 centre{(clip.left + clip.right) / 2, (clip.top + clip.bottom) / 2};
    Lu_Vector2 axis;
    at.minus(centre, axis);
    const float aspect = ((clip.right - clip.left) / (clip.bottom - clip.top)) / (viewWidth_ / viewHeight_);
    for (const Lu_FlareElement* e = table; e->textureId != 0; ++e) {
        const Lu_FlareElement element = *e;  // the table is byte-packed
        if (!(intensity >= element.threshold)) continue;
        Lu_Vector2 offset, q;
        axis.scaled(element.axisPosition, offset);
        centre.plus(offset, q);
        const float m = (clip.right - clip.left) * element.size;
        const Lu_Point2 c0{q.x - m, q.y - m * aspect}, c1{q.x + m, q.y + m * aspect};
        const float fade = (intensity - element.threshold) / (1.0f - element.threshold);
        const Lu_Color tint = Lu_Color::fromPacked(colour.scaled(fade));
        device_->drawTexturedQuad(&c0, &c1, 0, 0, 1, 1, 1, 1, element.textureId, &tint, nullptr, 1);
    }
}
