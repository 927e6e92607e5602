#pragma once
// The OpenGL 1.1 entry points of the OpenGL device, looked up by name in the system's GL
// library at run time, and the loader through which they are found (tests replace it).
#include <cstdint>

using GLenum = uint32_t;
using GLbitfield = uint32_t;
using GLuint = uint32_t;
using GLint = int32_t;
using GLsizei = int32_t;
using GLboolean = uint8_t;
using GLubyte = uint8_t;
using GLfloat = float;
using GLclampf = float;
using GLdouble = double;
using GLclampd = double;

// The constants the device uses.
enum : GLenum {
    GL_POINTS = 0x0000,
    GL_LINES = 0x0001,
    GL_TRIANGLES = 0x0004,
    GL_DEPTH_BUFFER_BIT = 0x00000100,
    GL_COLOR_BUFFER_BIT = 0x00004000,
    GL_NO_ERROR = 0,
    GL_OUT_OF_MEMORY = 0x0505,
    GL_LEQUAL = 0x0203,
    GL_GREATER = 0x0204,
    GL_ONE = 1,
    GL_ONE_MINUS_SRC_ALPHA = 0x0303,
    GL_BACK = 0x0405,
    GL_CULL_FACE = 0x0B44,
    GL_LIGHTING = 0x0B50,
    GL_DEPTH_TEST = 0x0B71,
    GL_ALPHA_TEST = 0x0BC0,
    GL_BLEND = 0x0BE2,
    GL_SCISSOR_TEST = 0x0C11,
    GL_PERSPECTIVE_CORRECTION_HINT = 0x0C50,
    GL_LINE_SMOOTH = 0x0B20,
    GL_LINE_SMOOTH_HINT = 0x0C52,
    GL_POLYGON_SMOOTH = 0x0B41,
    GL_POLYGON_SMOOTH_HINT = 0x0C53,
    GL_UNPACK_ALIGNMENT = 0x0CF5,
    GL_PACK_ALIGNMENT = 0x0D05,
    GL_TEXTURE_1D = 0x0DE0,
    GL_TEXTURE_2D = 0x0DE1,
    GL_NICEST = 0x1102,
    GL_UNSIGNED_BYTE = 0x1401,
    GL_MODELVIEW = 0x1700,
    GL_PROJECTION = 0x1701,
    GL_RGB = 0x1907,
    GL_RGBA = 0x1908,
    GL_FLAT = 0x1D00,
    GL_SMOOTH = 0x1D01,
    GL_VENDOR = 0x1F00,
    GL_RENDERER = 0x1F01,
    GL_VERSION = 0x1F02,
    GL_MODULATE = 0x2100,
    GL_TEXTURE_ENV_MODE = 0x2200,
    GL_TEXTURE_ENV = 0x2300,
    GL_NEAREST = 0x2600,
    GL_LINEAR = 0x2601,
    GL_TEXTURE_MAG_FILTER = 0x2800,
    GL_TEXTURE_MIN_FILTER = 0x2801,
    GL_TEXTURE_WRAP_S = 0x2802,
    GL_TEXTURE_WRAP_T = 0x2803,
    GL_REPEAT = 0x2901,
    GL_RGB5 = 0x8050,
    GL_RGB5_A1 = 0x8057,
    GL_RGBA8 = 0x8058,
};

// Every entry point, in lookup order: X(result, name, (parameters), (arguments)).
// glDeleteTextures is looked up too, so that a texture whose upload failed can be made again.
#define LU_GL_ENTRY_POINTS(X)                                                                     \
    X(void, glAlphaFunc, (GLenum f, GLclampf r), (f, r))                                          \
    X(void, glBegin, (GLenum m), (m))                                                             \
    X(void, glBindTexture, (GLenum t, GLuint n), (t, n))                                          \
    X(void, glBlendFunc, (GLenum s, GLenum d), (s, d))                                            \
    X(void, glClear, (GLbitfield m), (m))                                                         \
    X(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a))         \
    X(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))                              \
    X(void, glColor3ub, (GLubyte r, GLubyte g, GLubyte b), (r, g, b))                             \
    X(void, glColor3ubv, (const GLubyte* v), (v))                                                 \
    X(void, glCullFace, (GLenum m), (m))                                                          \
    X(void, glDepthFunc, (GLenum f), (f))                                                         \
    X(void, glDepthMask, (GLboolean f), (f))                                                      \
    X(void, glDepthRange, (GLclampd n, GLclampd f), (n, f))                                       \
    X(void, glDisable, (GLenum c), (c))                                                           \
    X(void, glEnable, (GLenum c), (c))                                                            \
    X(void, glEnd, (), ())                                                                        \
    X(void, glFrontFace, (GLenum m), (m))                                                         \
    X(const GLubyte*, glGetString, (GLenum n), (n))                                               \
    X(void, glGetTexParameteriv, (GLenum t, GLenum p, GLint* v), (t, p, v))                       \
    X(void, glHint, (GLenum t, GLenum m), (t, m))                                                 \
    X(GLboolean, glIsTexture, (GLuint n), (n))                                                    \
    X(void, glLoadIdentity, (), ())                                                               \
    X(void, glMatrixMode, (GLenum m), (m))                                                        \
    X(void, glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f),   \
      (l, r, b, t, n, f))                                                                         \
    X(void, glPixelStorei, (GLenum p, GLint v), (p, v))                                           \
    X(void, glPixelTransferi, (GLenum p, GLint v), (p, v))                                        \
    X(void, glPointSize, (GLfloat s), (s))                                                        \
    X(void, glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* p), \
      (x, y, w, h, f, t, p))                                                                      \
    X(void, glRecti, (GLint a, GLint b, GLint c, GLint d), (a, b, c, d))                          \
    X(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))                    \
    X(void, glShadeModel, (GLenum m), (m))                                                        \
    X(void, glTexCoord2f, (GLfloat s, GLfloat t), (s, t))                                         \
    X(void, glTexCoord4f, (GLfloat s, GLfloat t, GLfloat r, GLfloat q), (s, t, r, q))             \
    X(void, glTexEnvi, (GLenum t, GLenum p, GLint v), (t, p, v))                                  \
    X(void, glTexImage2D,                                                                         \
      (GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum ty,            \
       const void* p),                                                                            \
      (t, l, i, w, h, b, f, ty, p))                                                               \
    X(void, glTexParameteri, (GLenum t, GLenum p, GLint v), (t, p, v))                            \
    X(void, glTexSubImage2D,                                                                      \
      (GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum ty,            \
       const void* p),                                                                            \
      (t, l, x, y, w, h, f, ty, p))                                                               \
    X(void, glVertex2i, (GLint x, GLint y), (x, y))                                               \
    X(void, glVertex2f, (GLfloat x, GLfloat y), (x, y))                                           \
    X(void, glVertex3i, (GLint x, GLint y, GLint z), (x, y, z))                                   \
    X(void, glVertex3f, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))                             \
    X(void, glVertex3fv, (const GLfloat* v), (v))                                                 \
    X(void, glVertex4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w), (x, y, z, w))               \
    X(void, glVertex4fv, (const GLfloat* v), (v))                                                 \
    X(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))                   \
    X(GLenum, glGetError, (), ())                                                                 \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* t), (n, t))

// The entry-point table shared by all OpenGL code (filled by LoadGlEntryPoints).
struct Lu_GlApi {
#define LU_GL_MEMBER(ret, name, params, args) ret(*name) params;
    LU_GL_ENTRY_POINTS(LU_GL_MEMBER)
#undef LU_GL_MEMBER
};
extern Lu_GlApi LuGl;

// Number of entry points in the table.
constexpr int kLuGlEntryPointCount = 47;
// Their names, in lookup order.
extern const char* const kLuGlEntryPointNames[kLuGlEntryPointCount];

// Finds the GL library and its entry points. A test gives the device its own loader.
class Lu_GlLoader {
public:
    virtual ~Lu_GlLoader() = default;
    // The library's handle, or null when it cannot be loaded.
    virtual void* openLibrary() = 0;
    // An entry point of the library, or null when it lacks it.
    virtual void* findSymbol(void* library, const char* name) = 0;
    // Frees the library.
    virtual void closeLibrary(void* library) = 0;
};

// The system loader: "libGL.so.1" through the platform's dynamic-library calls.
Lu_GlLoader& SystemGlLoader();

// Opens the library and fills LuGl. 0 with the handle in *library; LU_ERR_LIBRARY (1) when the
// library cannot be loaded; LU_ERR_ENTRY_POINT (2), with the library freed and the table
// cleared, when an entry point is missing.
int LoadGlEntryPoints(Lu_GlLoader& loader, void** library);
// Clears the table and frees the library (nothing when library is null).
void UnloadGlEntryPoints(Lu_GlLoader& loader, void* library);
