#pragma once
// The graphics pipeline: turns world-space geometry into transformed vertices, faces, particles
// and sprites for the render device. One view is set up per frame (camera, projection, clip
// window, light buffer); models are then lit per vertex and walked node by node, and sprites,
// particles and free vertices go to the device the same way. Lens flares are drawn after the
// scene from the registered lights.
//
// Coordinates: world space is the caller's float space. Camera space has the camera at the
// origin, the projection plane at z = 0 and the eye on the z axis at the (negative) eye
// distance; points with z > 0 lie in front.
#include <cstdint>

#include "engine/math.h"
#include "engine/model.h"
#include "engine/model_walker.h"

class Lu_RenderDevice;

// A point particle as drawPoint takes it (eight words; colour in bytes 4 to 6).
struct Lu_Particle {
    uint32_t word0;   // not read
    Lu_Color color;
    uint8_t unread7;
    float word2;      // 1.0 from the flight view; not read
    uint32_t word3, word4;
    uint32_t blend;   // 1 = blended, drawn in the translucent pass
    uint32_t shading;
    float word7;      // 1.0 from the flight view; not read
};
static_assert(sizeof(Lu_Particle) == 32);

#pragma pack(push, 1)
// One element of a lens-flare table; a table ends before the first element whose texture id is 0.
struct Lu_FlareElement {
    float axisPosition;  // along the axis from the screen centre (0) through the light (1)
    float size;          // half size as a fraction of the clip window's width
    float threshold;     // drawn only when the flare's intensity is at least this
    uint16_t textureId;
};
#pragma pack(pop)
static_assert(sizeof(Lu_FlareElement) == 14);

// An entry of the view's light buffer: the registered light and what prepareLights derived
// from it for the current model.
struct Lu_LightEntry {
    int32_t reaches;        // the light reaches the current model
    Lu_LightSource light;   // position in world space
    float color[3];         // red, green, blue as 0..255
    int32_t far;            // outer radius above kLuFarLightRadius: lit as one direction per model
    Lu_Vector direction;    // far light: unit direction from the light to the model
    float distance;         // far light: approximate distance from the light to the model
    float attenuation;      // far light: attenuation for the model
};
static_assert(sizeof(Lu_LightEntry) == 80);

// Lights whose outer radius exceeds this are lit with one direction per model.
constexpr float kLuFarLightRadius = 75000.0f;
// The specular exponent when specular.txt is missing or holds no usable number.
constexpr float kLuDefaultSpecularExponent = 25.0f;
// The file that holds the specular exponent (user folder first, then data folder).
constexpr const char* kLuSpecularFile = "specular.txt";

// The size of the window on the projection plane and the far distance of a view.
struct Lu_ViewSize {
    float width, height, far;
};

class Lu_GfxPipeline {
public:
    // Over a render device (not owned): no light buffer, ambient colour 64, 64, 64, level range
    // 0 to 255 with scale 1.0; identity matrices until beginView.
    explicit Lu_GfxPipeline(Lu_RenderDevice* device);
    // Frees the light buffer.
    ~Lu_GfxPipeline();
    Lu_GfxPipeline(const Lu_GfxPipeline&) = delete;
    Lu_GfxPipeline& operator=(const Lu_GfxPipeline&) = delete;

    // ---- view, projection and visibility ----

    // Passes the four quality limits on to the device and keeps them. A shading value of 0 turns
    // vertex lighting off, a specular value of 0 turns specular colours off.
    void setQuality(int blend, int shading, int texturing, int specular);
    // Sets up a view: camera position and angles (x yaw, y pitch, z roll, radians), the view
    // size, the field of view (radians), the clip window in screen pixels, and room for
    // maxLights lights. 0, or 8 when the light buffer cannot be allocated (no buffer then).
    int beginView(const Lu_Vector& position, const Lu_Vector& angles, const Lu_ViewSize& view, float fieldOfView,
                  float left, float right, float top, float bottom, int maxLights);
    // Gives the stored clip window to the device again (after a caller changed its rectangle).
    void applyClipWindow();
    // On-screen width and height in pixels of an object of the given size at the given distance.
    void projectSize(float distance, float size, Lu_Vector2* out) const;
    // Screen position of a world point (useView nonzero) or of a camera-space point (0).
    // -1 with out unchanged when the point is not in front of the projection plane.
    int worldToScreen(const Lu_Vector& point, Lu_Vector2* out, int useView) const;
    // Whether a sphere of the given radius at the origin of the matrix's space may be in view;
    // matrix maps that space to clip space.
    bool sphereVisible(const Lu_Matrix& matrix, float radius) const;
    // Projected size in pixels of a sphere with its centre in world space, measured from the
    // camera; 0 when below 2 pixels either way or outside the view.
    float sphereScreenSize(const Lu_Vector& centre, float radius) const;

    // ---- lights, vertex lighting and lens flares ----

    // Sets the ambient colour (packed).
    void setAmbientColor(uint32_t packed);
    // Copies a light into the light buffer. Refused (false, with a trace) when the view has no
    // light buffer; false when the buffer is full.
    bool registerLightSource(const Lu_LightSource& light);
    // Registers the lights of level 0 of a model placed at position with angles (yaw, pitch,
    // roll) and posed by pose (or null).
    void registerModelLights(const Lu_Model* model, const Lu_Vector& position, const Lu_Vector& angles,
                             const Lu_ModelPose* pose);
    // Decides which lights reach a model of the given radius at position and prepares the far
    // lights for it.
    void prepareLights(const Lu_Vector& position, float radius);
    // The lit diffuse and (when specular is not null) specular colours, packed, of a vertex with
    // a world position and unit world normal, from the ambient colour and the lights that reach
    // the current model.
    void lightVertex(const Lu_Vector& position, const Lu_Vector& normal, uint32_t* diffuse,
                     uint32_t* specular);
    // Draws the glare flares and axis flares of the registered lights that are in view and not
    // covered (either table may be null); returns the number of registered lights.
    int drawLensFlares(const Lu_FlareElement* glare, const Lu_FlareElement* axisFlare);
    // Draws one flare's elements for a light at screen position at with the given intensity.
    void drawFlareElements(const Lu_Vector2& at, float intensity, Lu_Color colour, const Lu_FlareElement* table);

    // ---- models, sprites, particles and free vertices ----

    // The level range and size scale for the level-of-detail choice.
    void setLodRange(int firstLevel, int lastLevel, float scale);
    // Draws a model at position with angles (yaw, pitch, roll), posed by pose or null, with a
    // colour table of colourCount four-byte entries (red, green, blue, unused) for the faces'
    // material indices. Nothing when it would be smaller than 2 pixels.
    void drawModel(const Lu_Model* model, const Lu_Vector& position, const Lu_Vector& angles,
                   const Lu_ModelPose* pose, int colourCount, const uint32_t* colourTable);
    // Draws a sprite at position, facing the camera turned by angles.z (absolute 0) or turned by
    // the angles in world space (absolute 1). colours: four packed corner colours or null; a
    // shading mode other than 0 needs them, and the image id must not be 0 (fatal otherwise).
    void drawSprite(const Lu_Sprite* sprite, const Lu_Vector& position, const Lu_Vector& angles,
                    const uint32_t* colours, int absolute);
    // Draws a particle at a world position (it takes the device's vertex 0).
    void drawPoint(const Lu_Particle* particle, const Lu_Vector& position);
    // Stores view-projection · m for addVertex.
    void setModelMatrix(const Lu_Matrix& m);
    // Transforms a point by the stored matrix and appends it to the device's vertex array;
    // the device's result.
    int addVertex(const Lu_Vector& point, uint32_t diffuse, uint32_t specular);
    // Empties the device's vertex array.
    void clearVertices();

    // ---- state for callers and tests ----

    Lu_RenderDevice* device() const { return device_; }
    const Lu_Matrix& viewProjection() const { return viewProjection_; }
    const Lu_Matrix& projection() const { return projection_; }
    const Lu_Matrix& viewMatrix() const { return view_; }
    float eyeDistance() const { return eyeDistance_; }
    const Lu_Vector& cameraPosition() const { return cameraPosition_; }
    int lightCount() const { return lightCount_; }
    int lightCapacity() const { return lightCapacity_; }
    bool hasLightBuffer() const { return lights_ != nullptr; }
    // Entry i of the light buffer (i below lightCount).
    const Lu_LightEntry& light(int i) const { return lights_[i]; }
    // The level of detail the last drawn model was drawn at (-1 before any).
    int lastLevel() const { return lastLevel_; }
    int shadingQuality() const { return quality_[1]; }
    int specularQuality() const { return quality_[3]; }

    // The specular exponent, reading specular.txt the first time (user folder, then data folder).
    static float specularExponent();
    // Forgets the exponent so that the next use reads the file again (tests only).
    static void resetSpecularExponent();

private:
    friend class Lu_NodeDrawer;
    // Width and height in pixels of an object of size at distance (device clip rectangle).
    Lu_Vector2 screenExtent(float distance, float size) const;
    // Allocates the light buffer for capacity lights; false when it cannot.
    bool allocateLights(int capacity);
    void freeLights();

    Lu_RenderDevice* device_;
    Lu_Matrix viewProjection_;
    Lu_Matrix projection_;
    Lu_Matrix view_;
    float viewWidth_ = 0, viewHeight_ = 0, far_ = 0, eyeDistance_ = 0;
    float yaw_ = 0, pitch_ = 0, roll_ = 0;
    Lu_Vector cameraPosition_{0, 0, 0};
    Lu_LightEntry* lights_ = nullptr;
    int32_t lightCount_ = 0, lightCapacity_ = 0;
    uint8_t ambient_[4] = {64, 64, 64, 0};
    int32_t firstLevel_ = 0, lastLevelLimit_ = 255;
    float lodScale_ = 1.0f;
    Lu_Matrix freeMatrix_;
    float clipLeft_ = 0, clipRight_ = 0, clipTop_ = 0, clipBottom_ = 0;
    int32_t quality_[4] = {0, 0, 0, 0};  // blend, shading, texturing, specular
    int lastLevel_ = -1;
};
