// SPDX-License-Identifier: Apache-2.0
#include <vesk/qt/viewport.h>

#include <vesk/qt/undoBridge.h>

#include "viewportScene_p.h"

#include <vesk/camera.h>
#include <vesk/globalSelection.h>
#include <vesk/observableSelection.h>
#include <vesk/subject.h>
#include <vesk/transform3d.h>

#include <QKeyEvent>
#include <QLabel>
#include <QMatrix4x4>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QVector3D>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

using namespace Vesk_v3;
using VeskQt::detail::Batch;
using VeskQt::detail::Box;
using VeskQt::detail::Instance;
using VeskQt::detail::Mat4d;
using VeskQt::detail::Ray;
using VeskQt::detail::ViewportScene;

namespace VeskQt {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The vertical field of view in degrees of the free camera. projectionMatrix draws with it and
// frame derives its distance from it, so both must keep using the same value or framing stops
// fitting.
constexpr float kFreeFov = 45.0f;

// Locations 2 to 6 are per-instance and must match the offsets uploadGeometry sets: four vec4s
// taken as the columns of the world matrix, then the state. A hidden instance gets x = 2 with w =
// 1, beyond the clip limit of 1, so its triangles vanish without the instance leaving the buffer.
const char* const kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aM0;
layout(location = 3) in vec4 aM1;
layout(location = 4) in vec4 aM2;
layout(location = 5) in vec4 aM3;
layout(location = 6) in vec4 aState;
uniform mat4 uViewProj;
uniform mat4 uView;
out vec3 vNormal;
out vec3 vViewPos;
flat out vec4 vState;
void main() {
    mat4 m = mat4(aM0, aM1, aM2, aM3);
    vec4 w = m * vec4(aPos, 1.0);
    vState = aState;
    vViewPos = (uView * w).xyz;
    // The normal matrix up to scale (the adjugate's transpose): three cross
    // products instead of an inverse per vertex.
    mat3 n = mat3(cross(m[1].xyz, m[2].xyz), cross(m[2].xyz, m[0].xyz), cross(m[0].xyz, m[1].xyz));
    vNormal = mat3(uView) * (n * aNormal);
    // Hidden instances fall outside the clip volume.
    gl_Position = aState.x > 0.5 ? vec4(2.0, 2.0, 2.0, 1.0) : uViewProj * w;
}
)";

// The light comes from the eye, and abs() lights both faces alike. It also cancels the sign flip
// that the vertex shader's cross products give a normal under a mirroring matrix. A mesh without
// normals gets one flat normal per triangle from screen-space derivatives. Brightness runs from
// 0.3 edge-on to 1.0 facing the eye.
const char* const kMeshFragment = R"(#version 330 core
in vec3 vNormal;
in vec3 vViewPos;
flat in vec4 vState;
uniform vec4 uColor;
uniform int uHasNormals;
uniform int uOrtho;
out vec4 fragColor;
void main() {
    vec3 n = uHasNormals == 1 ? normalize(vNormal)
                              : normalize(cross(dFdx(vViewPos), dFdy(vViewPos)));
    vec3 toEye = uOrtho == 1 ? vec3(0.0, 0.0, 1.0) : normalize(-vViewPos);
    float light = abs(dot(n, toEye));
    vec3 c = uColor.rgb * (0.3 + 0.7 * light);
    if (vState.y > 0.5) c = mix(c, vec3(1.0, 0.55, 0.1), 0.6);
    if (vState.z > 0.5) c = mix(c, vec3(1.0, 1.0, 1.0), 0.35);
    fragColor = vec4(c, 1.0);
}
)";

const char* const kLineVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aColor;
uniform mat4 uViewProj;
out vec3 vColor;
void main() {
    vColor = aColor;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

const char* const kLineFragment = R"(#version 330 core
in vec3 vColor;
out vec4 fragColor;
void main() { fragColor = vec4(vColor, 1.0); }
)";

QVector3D toQ(const double (&p)[3]) {
    return QVector3D(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
}

// Vesk's row-vector matrix as a Qt (column-vector) matrix.
QMatrix4x4 toQMatrix(const Mat4d& m) {
    // The indices are swapped because the two conventions are transposes of each other. The
    // translation sits in m[12], m[13] and m[14] and must land in Qt's last column: q(0, 3) reads
    // m[3 * 4 + 0], which is m[12].
    QMatrix4x4 q;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            q(r, c) = static_cast<float>(m[static_cast<std::size_t>(c * 4 + r)]);
    return q;
}

// Tightly packed, 24 bytes in all: drawLines hands this layout to OpenGL with the colour at byte
// 12, so a change here needs the attribute pointers there changed too.
struct LineVertex {
    float p[3];
    float c[3];
};

void addLine(std::vector<LineVertex>& v, const QVector3D& a, const QVector3D& b,
             const QVector3D& c) {
    v.push_back({{a.x(), a.y(), a.z()}, {c.x(), c.y(), c.z()}});
    v.push_back({{b.x(), b.y(), b.z()}, {c.x(), c.y(), c.z()}});
}

// The OpenGL surface; mouse and key events pass up to the Viewport.
class Canvas : public QOpenGLWidget {
public:
    Canvas(QWidget* parent, std::function<void()> init, std::function<void()> paint)
        : QOpenGLWidget(parent), fInit(std::move(init)), fPaint(std::move(paint)) {
        // The format has to be set before the widget creates its context. The shaders are written
        // for GLSL 330, which needs a 3.3 context.
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        setFormat(format);
        // Tracking delivers moves with no button down, which the hover highlight depends on. The
        // canvas refuses focus so that the keyboard focus stays with the Viewport, where
        // keyPressEvent is.
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void initializeGL() override { fInit(); }
    void paintGL() override { fPaint(); }

private:
    std::function<void()> fInit, fPaint;
};

// Tries to create a throwaway context, so the Viewport's constructor can choose a text label
// instead of a canvas that could not draw.
bool openGLAvailable() {
    QOpenGLContext probe;
    return probe.create();
}

} // namespace

// The OpenGL functions are inherited, so the gl calls below resolve through this object. They work
// after initializeOpenGLFunctions has run, and need the canvas's context to be current.
struct Viewport::Impl : protected QOpenGLExtraFunctions {
    explicit Impl(Viewport* q, RootsFn roots, UndoBridge* undo)
        : q(q), undo(undo), scene(std::move(roots), [this] { redraw(); }) {}

    void redraw() {
        // The scene calls this when it wants a repaint. There is no canvas until the constructor
        // of Viewport has made one, and none at all without OpenGL. update() merely schedules a
        // paint, so many calls in a row cost about one frame.
        if (canvas) canvas->update();
    }

    Viewport* q;
    // Declared before the scene, so it is already null when the scene is constructed with a
    // callback to redraw. The widget itself is owned by the Viewport as its Qt parent.
    Canvas* canvas = nullptr;
    UndoBridge* undo;
    ViewportScene scene;
    bool glReady = false;
    bool gridVisible = true;
    QOpenGLShaderProgram meshProgram, lineProgram;
    unsigned lineVao = 0, lineBuffer = 0;
    std::size_t drawCalls = 0, triangles = 0;
    // Names of OpenGL objects waiting to be deleted. freeBatch fills these lists without touching
    // OpenGL, and flushDead empties them when the context is current.
    std::vector<unsigned> deadBuffers, deadVaos;

    // Free camera.
    QVector3D target{0, 0, 0};
    // Angles in degrees and distance in scene units from the target; eye() turns them into a
    // position. Pitch is held within -89 to 89 wherever it is changed, because straight up or down
    // the view direction would be parallel to the up vector that lookAt gets.
    double yaw = 30, pitch = 25, distance = 12;
    // Scene camera looked through, when any.
    SceneItem::Ptr sceneCamera;

    // Mouse state.
    enum class Drag { None, Click, Orbit, Pan, Zoom, Manipulate } drag = Drag::None;
    // pressPos stays at the press and measures whether a click has turned into a drag; lastPos
    // advances with each move and gives the step since the previous one.
    QPointF pressPos, lastPos;
    Qt::KeyboardModifiers pressModifiers;
    // Handles are numbered 0 to 2 for the X, Y and Z axes and 3 for the square in the XZ plane; -1
    // means none.
    int activeHandle = -1, hoverHandle = -1;
    // The manipulated item, its translation and parent linear map at the press.
    SceneItem::Ptr dragItem;
    // The local translation at the press. Each move is computed from it and not from the previous
    // move, so rounding does not build up during a drag.
    Vector3d dragStart;
    Vector3d dragPreview; // the translation the last mouse move set
    bool dragPreviewed = false;
    // The inverse of the linear part of the parent's matrix, in row-vector order; dragTranslation
    // uses it to turn a world step into a local one.
    double dragParentInverse[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // The item's world position at the press. It stays fixed during the drag, so the axis or plane
    // the mouse is measured against does not move along with the item.
    double dragOrigin[3] = {0, 0, 0};
    // Where the press hit: the parameter along the axis for handles 0 to 2, the point dragPlane0
    // for handle 3. Subtracting it keeps the item from jumping to the cursor when the drag starts.
    double dragParam0 = 0;
    QVector3D dragPlane0;

    void initializeContext() {
        // A context made again (the widget moved to another window) starts
        // with no buffers: every mesh is uploaded anew.
        for (Batch& b : scene.batches()) {
            // The names are zeroed and not queued for deletion: they belong to the earlier
            // context, and the same numbers may name other objects in the new one. A capacity of
            // zero makes uploadInstances allocate and send everything again.
            b.vao = b.vertexBuffer = b.indexBuffer = b.instanceBuffer = 0;
            b.geometryUploaded = false;
            b.uploadedCapacity = 0;
        }
        if (!canvas->context() || !canvas->context()->isValid()) return;
        initializeOpenGLFunctions();
        meshProgram.addShaderFromSourceCode(QOpenGLShader::Vertex, kMeshVertex);
        meshProgram.addShaderFromSourceCode(QOpenGLShader::Fragment, kMeshFragment);
        meshProgram.link();
        lineProgram.addShaderFromSourceCode(QOpenGLShader::Vertex, kLineVertex);
        lineProgram.addShaderFromSourceCode(QOpenGLShader::Fragment, kLineFragment);
        lineProgram.link();
        glGenVertexArrays(1, &lineVao);
        glGenBuffers(1, &lineBuffer);
        // The paint callback draws nothing until this is set, so no drawing is tried before the
        // functions, programs and line buffer exist.
        glReady = true;
    }

    void release() {
        if (!glReady || !canvas) return;
        // This runs outside paintGL, so the context has to be made current by hand before
        // flushDead and the deletes below.
        canvas->makeCurrent();
        for (Batch& b : scene.batches())
            freeBatch(b);
        for (Batch& b : scene.takeUnusedBatches())
            freeBatch(b);
        flushDead();
        glDeleteVertexArrays(1, &lineVao);
        glDeleteBuffers(1, &lineBuffer);
        glReady = false;
        canvas->doneCurrent();
    }

    // Queues the batch's names and marks it as never uploaded; it calls no OpenGL, so it needs no
    // current context. flushDead must follow at a time when there is one. The mesh and instances
    // are left alone, so a batch still in use can be uploaded again.
    void freeBatch(Batch& b) {
        if (b.vao) deadVaos.push_back(b.vao);
        for (unsigned buf : {b.vertexBuffer, b.indexBuffer, b.instanceBuffer})
            if (buf) deadBuffers.push_back(buf);
        b.vao = b.vertexBuffer = b.indexBuffer = b.instanceBuffer = 0;
        b.geometryUploaded = false;
        b.uploadedCapacity = 0;
    }

    void flushDead() {
        if (!deadBuffers.empty())
            glDeleteBuffers(static_cast<GLsizei>(deadBuffers.size()), deadBuffers.data());
        if (!deadVaos.empty())
            glDeleteVertexArrays(static_cast<GLsizei>(deadVaos.size()), deadVaos.data());
        deadBuffers.clear();
        deadVaos.clear();
    }

    // Records the whole vertex layout of a batch in its vertex array, so that paint only has to
    // bind that one object. It runs once per batch and context; the instance buffer is merely
    // created here and gets its storage in uploadInstances.
    void uploadGeometry(Batch& b) {
        const auto& m = *b.mesh;
        glGenVertexArrays(1, &b.vao);
        glGenBuffers(1, &b.vertexBuffer);
        glGenBuffers(1, &b.indexBuffer);
        glGenBuffers(1, &b.instanceBuffer);
        glBindVertexArray(b.vao);
        glBindBuffer(GL_ARRAY_BUFFER, b.vertexBuffer);
        const auto posBytes = static_cast<GLsizeiptr>(m.positions.size() * sizeof(float));
        const auto nrmBytes = static_cast<GLsizeiptr>(m.normals.size() * sizeof(float));
        // One buffer holds all positions and then all normals. Three vertices take 9 floats, so
        // the positions fill bytes 0 to 35 and the normals start at byte 36.
        glBufferData(GL_ARRAY_BUFFER, posBytes + nrmBytes, nullptr, GL_STATIC_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, posBytes, m.positions.data());
        if (nrmBytes) glBufferSubData(GL_ARRAY_BUFFER, posBytes, nrmBytes, m.normals.data());
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        if (nrmBytes) {
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(
                1, 3, GL_FLOAT, GL_FALSE, 0,
                reinterpret_cast<const void*>(static_cast<std::intptr_t>(posBytes)));
        } else {
            // The shader then reads a constant instead of an array, and uHasNormals = 0 makes the
            // fragment shader ignore it.
            glDisableVertexAttribArray(1);
        }
        // The index buffer binding is stored in the vertex array, so this has to happen while
        // b.vao is bound; the draw call in paint relies on it by passing a null offset.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b.indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(m.indices.size() * sizeof(std::uint32_t)),
                     m.indices.data(), GL_STATIC_DRAW);
        // Each attribute pointer remembers the buffer bound at the time of the call, so the
        // instance buffer must be bound before the loop. uploadInstances may later give the same
        // buffer new storage without the pointers having to be set again.
        glBindBuffer(GL_ARRAY_BUFFER, b.instanceBuffer);
        for (int k = 0; k < 5; ++k) {
            // Five vec4s of 16 bytes each: k = 0 to 3 are the matrix at locations 2 to 5, and k =
            // 4 is the state at location 6, byte 64. The divisor of 1 below advances them once per
            // instance, not per vertex.
            const GLuint loc = static_cast<GLuint>(2 + k);
            glEnableVertexAttribArray(loc);
            glVertexAttribPointer(
                loc, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                reinterpret_cast<const void*>(static_cast<std::intptr_t>(16 * k)));
            glVertexAttribDivisor(loc, 1);
        }
        glBindVertexArray(0);
        b.geometryUploaded = true;
        ++scene.counters().meshUploads;
    }

    // Brings the instance buffer up to date with as little traffic as possible: all instances when
    // they outgrow the buffer, else just the dirty range, else nothing. A batch that shrinks keeps
    // its buffer. uploadGeometry must have created the buffer first.
    void uploadInstances(Batch& b) {
        glBindBuffer(GL_ARRAY_BUFFER, b.instanceBuffer);
        // With 20 instances and no storage yet, room for 30 is reserved; the 21st to 30th then go
        // through the dirty range below. With 1 instance the floor of 16 applies. All instances
        // are sent here, so the dirty range does not matter.
        if (b.instances.size() > b.uploadedCapacity) {
            // Grow by half again, so adding items one by one stays linear.
            const std::size_t cap = std::max<std::size_t>(16, b.instances.size() * 3 / 2);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(cap * sizeof(Instance)), nullptr,
                         GL_DYNAMIC_DRAW);
            glBufferSubData(GL_ARRAY_BUFFER, 0,
                            static_cast<GLsizeiptr>(b.instances.size() * sizeof(Instance)),
                            b.instances.data());
            b.uploadedCapacity = cap;
            ++scene.counters().instanceUploads;
        } else if (b.dirtyLo < b.dirtyHi && b.dirtyLo < b.instances.size()) {
            // The range is half open, dirtyLo up to but not including dirtyHi. It may reach past
            // the end when instances were removed after being marked, hence the clamp.
            const std::size_t hi = std::min(b.dirtyHi, b.instances.size());
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(b.dirtyLo * sizeof(Instance)),
                            static_cast<GLsizeiptr>((hi - b.dirtyLo) * sizeof(Instance)),
                            b.instances.data() + b.dirtyLo);
            ++scene.counters().instanceUploads;
        }
        // The empty range: with lo at the maximum and hi at 0, taking the minimum and maximum with
        // any index gives exactly that index.
        b.dirtyLo = std::numeric_limits<std::size_t>::max();
        b.dirtyHi = 0;
    }

    // --- Camera ---------------------------------------------------------------------

    bool sceneCameraOrtho() const {
        const auto cam = sceneCamera ? Camera::camera(sceneCamera) : nullptr;
        return cam && cam->projection() == Camera::Orthographic;
    }

    // Yaw 0 and pitch 0 put the eye on the +Z side of the target, and yaw 90 on the +X side. The
    // starting values of 30, 25 and 12 give an offset of about (5.4, 5.1, 9.4).
    QVector3D eye() const {
        const double y = yaw * kPi / 180, p = pitch * kPi / 180;
        return target + static_cast<float>(distance) *
                            QVector3D(static_cast<float>(std::cos(p) * std::sin(y)),
                                      static_cast<float>(std::sin(p)),
                                      static_cast<float>(std::cos(p) * std::cos(y)));
    }

    double aspect() const { return q->height() > 0 ? double(q->width()) / q->height() : 1.0; }

    QMatrix4x4 viewMatrix() const {
        if (sceneCamera) {
            // The item is looked up by path each time, so an animated or moved camera is followed.
            // Its world matrix takes camera space to world space, so the view is the inverse. If
            // the scene does not have it, the free camera's view below is used.
            const int i = scene.find(sceneCamera->path());
            if (i >= 0) return toQMatrix(scene.node(i).world).inverted();
        }
        QMatrix4x4 v;
        v.lookAt(eye(), target, QVector3D(0, 1, 0));
        return v;
    }

    QMatrix4x4 projectionMatrix() const {
        QMatrix4x4 p;
        const float a = static_cast<float>(aspect());
        if (const auto cam = sceneCamera ? Camera::camera(sceneCamera) : nullptr) {
            // A runtime's values come from files: a glTF camera without zfar
            // reports an infinite far plane, which the depth range cannot hold.
            const auto finite = [](float v, float otherwise) {
                return std::isfinite(v) ? v : otherwise;
            };
            // A perspective projection needs a near plane above zero and a far plane beyond it.
            // The floor of 1e-4 and the factor of 2 ensure both, even when the camera reports zero
            // or reversed distances.
            float nearClip = std::max(finite(cam->nearClipPlane(), 0.1f), 1e-4f);
            float farClip = std::max(finite(cam->farClipPlane(), nearClip * 1e6f), nearClip * 2);
            if (cam->projection() == Camera::Orthographic) {
                // Apertures are the view's extent in scene units there.
                const float h = std::max(cam->verticalAperture(), 1e-4f) / 2;
                p.ortho(-h * a, h * a, -h, h, nearClip, farClip);
            } else {
                // Similar triangles scale the aperture from the focal length to the near plane. An
                // aperture of 24 with a focal length of 50 and a near plane of 0.1 gives h =
                // 0.024. The width follows from the widget's aspect ratio, not from the camera's
                // horizontal aperture.
                const float focal = std::max(cam->focalLength(), 1e-3f);
                const float h = std::max(cam->verticalAperture(), 1e-3f) / 2 / focal * nearClip;
                const float ox = cam->horizontalApertureOffset() / focal * nearClip;
                const float oy = cam->verticalApertureOffset() / focal * nearClip;
                p.frustum(-h * a + ox, h * a + ox, -h + oy, h + oy, nearClip, farClip);
            }
            return p;
        }
        // The clip planes follow the distance and the scene's largest extent, so zooming neither
        // cuts the scene off nor wastes depth precision. At distance 12 in an empty scene the
        // planes are at 0.12 and 160.
        const Box b = scene.bounds(false);
        double radius = 10;
        if (!b.empty())
            for (int k = 0; k < 3; ++k)
                radius = std::max(radius, b.hi[k] - b.lo[k]);
        p.perspective(kFreeFov, a, static_cast<float>(std::max(distance * 0.01, 1e-3)),
                      static_cast<float>(distance * 10 + radius * 4));
        return p;
    }

    // The size of one grid cell, a power of ten and at least 1. Only X and Z count, because the
    // grid lies in the plane y = 0. An extent of 25 gives log10(2.5), about 0.4, rounded up to 1:
    // cells of 10 and a grid reaching 100 each way.
    float gridStep() const {
        const Box b = scene.bounds(false);
        double extent = 10;
        if (!b.empty())
            for (int k = 0; k < 3; k += 2)
                extent = std::max(extent, std::max(std::abs(b.lo[k]), std::abs(b.hi[k])));
        return static_cast<float>(std::pow(10.0, std::ceil(std::log10(extent / 10))));
    }

    QMatrix4x4 viewProj() const { return projectionMatrix() * viewMatrix(); }

    // Unprojects the pixel at the near and the far plane and joins the two points, which works for
    // perspective and orthographic cameras alike. Widget Y runs down and clip Y up, hence the
    // flip: in an 800 x 600 view, (400, 300) becomes (0, 0) and (0, 0) becomes (-1, 1). The
    // direction has unit length, which axisParam relies on.
    Ray rayAt(const QPointF& pos) const {
        const QMatrix4x4 inv = viewProj().inverted();
        const float x = static_cast<float>(2 * pos.x() / std::max(1, q->width()) - 1);
        const float y = static_cast<float>(1 - 2 * pos.y() / std::max(1, q->height()));
        const QVector3D a = inv.map(QVector3D(x, y, -1));
        const QVector3D b = inv.map(QVector3D(x, y, 1));
        const QVector3D dir = (b - a).normalized();
        return Ray{{a.x(), a.y(), a.z()}, {dir.x(), dir.y(), dir.z()}};
    }

    QPointF projectPoint(const QVector3D& w) const {
        const QVector4D c = viewProj() * QVector4D(w, 1);
        // A point at or behind the eye has no place on the screen, and dividing by its w would
        // mirror it into view. Callers test for NaN.
        if (c.w() <= 0) return {std::nan(""), std::nan("")};
        return {(c.x() / c.w() + 1) / 2 * q->width(), (1 - c.y() / c.w()) / 2 * q->height()};
    }

    // Moves the free camera so that the bounds fit, keeping yaw and pitch. Without a usable
    // selection it frames everything, and with nothing to frame it leaves the view as it is,
    // including a scene camera being looked through.
    void frame(bool selectedOnly) {
        scene.followSelection();
        Box b = scene.bounds(selectedOnly);
        if (b.empty()) b = scene.bounds(false);
        if (b.empty()) return;
        sceneCamera.reset();
        const double c[3] = {(b.lo[0] + b.hi[0]) / 2, (b.lo[1] + b.hi[1]) / 2,
                             (b.lo[2] + b.hi[2]) / 2};
        double r = 0;
        for (int k = 0; k < 3; ++k)
            r += (b.hi[k] - b.lo[k]) * (b.hi[k] - b.lo[k]);
        // Half the box's diagonal, the radius of the sphere around it, so the box fits from any
        // angle. The floor keeps the distance above zero for a single point.
        r = std::max(std::sqrt(r) / 2, 1e-3);
        target = toQ(c);
        // A sphere touches the edge of the view cone at r / sin(half angle), and the narrower of
        // the two angles decides, which in a tall window is the horizontal one. A 2 x 2 x 2 box
        // has r = 1.73; in a wide window that gives 1.73 / sin(22.5 degrees) = 4.53, and 4.75 with
        // the 5 % margin.
        const double half = kFreeFov / 2 * kPi / 180;
        const double halfWide = std::atan(std::tan(half) * aspect());
        distance = r / std::sin(std::min(half, halfWide)) * 1.05;
        redraw();
    }

    // --- Manipulator ------------------------------------------------------------------

    // The item the manipulator moves: the selection's last one the view shows.
    int manipulated() const {
        const auto& sel = GlobalSelection::get();
        if (!sel || sel->empty()) return -1;
        const auto& item = sel->back();
        return item ? scene.find(item->path()) : -1;
    }

    // Gives the manipulator's origin and arm length in world units, and false when there is
    // nothing to show. During a drag it follows the dragged item, even if the selection changes
    // meanwhile.
    bool manipulatorFrame(QVector3D& origin, float& size) const {
        const int i = dragItem ? scene.find(dragItem->path()) : manipulated();
        if (i < 0 || !scene.node(i).visible) return false;
        const Mat4d& w = scene.node(i).world;
        origin = QVector3D(static_cast<float>(w[12]), static_cast<float>(w[13]),
                           static_cast<float>(w[14]));
        const QMatrix4x4 v = viewMatrix();
        // The view looks down its negative Z axis, so the depth is -z. Scaling the arms with depth
        // keeps them about the same size on screen; an orthographic view has no such shrinking, so
        // there the size follows the aperture.
        const float depth = std::max(-(v.map(origin)).z(), 1e-3f);
        if (sceneCameraOrtho()) {
            const auto cam = Camera::camera(sceneCamera);
            size = cam->verticalAperture() * 0.12f;
        } else {
            size = depth * 0.18f;
        }
        return true;
    }

    static QVector3D axis(int k) {
        return QVector3D(k == 0 ? 1.f : 0.f, k == 1 ? 1.f : 0.f, k == 2 ? 1.f : 0.f);
    }

    // A handle's screen position: the middle of each axis, the plane's corner square.
    bool handlePos(int h, QPointF& pos) const {
        QVector3D o;
        float s;
        if (!manipulatorFrame(o, s)) return false;
        // The square's middle at 0.25 must match the one paint draws, from 0.15 to 0.35 of the arm
        // length; otherwise the handle is picked beside its picture.
        const QVector3D w =
            h < 3 ? o + axis(h) * (s * 0.6f) : o + QVector3D(s * 0.25f, 0, s * 0.25f);
        pos = projectPoint(w);
        return !std::isnan(pos.x());
    }

    // Finds the handle under a widget position by distance in pixels, so picking feels the same at
    // any zoom. The square wins within 10 pixels; otherwise the nearest axis closer than 8 does.
    int handleAt(const QPointF& p) const {
        QVector3D o;
        float s;
        if (!manipulatorFrame(o, s)) return -1;
        const QPointF po = projectPoint(o);
        if (std::isnan(po.x())) return -1;
        int best = -1;
        double bestDist = 8.0; // pixels
        // The plane square first: it sits between the axes.
        QPointF plane;
        if (handlePos(3, plane) && std::hypot(plane.x() - p.x(), plane.y() - p.y()) < 10) return 3;
        for (int k = 0; k < 3; ++k) {
            const QPointF pe = projectPoint(o + axis(k) * s);
            if (std::isnan(pe.x())) continue;
            const double dx = pe.x() - po.x(), dy = pe.y() - po.y();
            const double len2 = dx * dx + dy * dy;
            // An axis pointing almost straight at the eye shrinks to less than a pixel. It cannot
            // be aimed at, and dividing by its length would blow up.
            if (len2 < 1) continue;
            // t is the cursor's place along the arm, 0 at the origin and 1 at the tip. Starting at
            // 0.15 keeps the three arms from competing at the origin they share.
            double t = ((p.x() - po.x()) * dx + (p.y() - po.y()) * dy) / len2;
            t = std::clamp(t, 0.15, 1.0);
            const double dist = std::hypot(po.x() + t * dx - p.x(), po.y() + t * dy - p.y());
            if (dist < bestDist) {
                bestDist = dist;
                best = k;
            }
        }
        return best;
    }

    // The parameter along the axis through dragOrigin closest to the ray.
    double axisParam(const Ray& r, int k) const {
        const double a[3] = {k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0};
        const double w[3] = {dragOrigin[0] - r.origin[0], dragOrigin[1] - r.origin[1],
                             dragOrigin[2] - r.origin[2]};
        // The closest points of two lines, both with unit directions. For the X axis through the
        // origin and a ray from (3, 0, 5) along (0, 0, -1): b = 0, d = -3 and e = 5, so the result
        // is 3, the x the ray passes over.
        const double b = a[0] * r.dir[0] + a[1] * r.dir[1] + a[2] * r.dir[2];
        const double d = a[0] * w[0] + a[1] * w[1] + a[2] * w[2];
        const double e = r.dir[0] * w[0] + r.dir[1] * w[1] + r.dir[2] * w[2];
        const double denom = 1 - b * b;
        // The ray runs along the axis and fixes no point on it. Returning the value from the press
        // makes the drag read as no movement.
        if (std::abs(denom) < 1e-9) return dragParam0;
        return (b * e - d) / denom;
    }

    // Meets the ray with the horizontal plane at the height of dragOrigin. It fails, leaving hit
    // untouched, when the ray is parallel to the plane or the plane lies behind the ray's start.
    bool planeHit(const Ray& r, QVector3D& hit) const {
        if (std::abs(r.dir[1]) < 1e-9) return false;
        const double t = (dragOrigin[1] - r.origin[1]) / r.dir[1];
        if (t < 0) return false;
        hit = QVector3D(static_cast<float>(r.origin[0] + t * r.dir[0]),
                        static_cast<float>(dragOrigin[1]),
                        static_cast<float>(r.origin[2] + t * r.dir[2]));
        return true;
    }

    // Captures what a drag needs and reports whether one began; on false the press is treated as a
    // click. dragItem is set last, after every check, because the rest of the code takes it as the
    // sign that a drag is under way.
    bool beginManipulate(int handle, const QPointF& pos) {
        const int i = manipulated();
        if (i < 0) return false;
        const auto item = scene.node(i).item;
        const auto t = Transform3d::transform3d(item);
        if (!t) return false;
        try {
            // A world step d moves the translation by d x inverse(parent's linear part).
            const Matrix4d ex = t->exclusiveMatrix();
            Mat4d lin{};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    lin[static_cast<std::size_t>(r * 4 + c)] = ex.matrix[r][c];
            // The translation row stays zero and the corner is 1, so inverting this 4 x 4 matrix
            // inverts just the linear part. A parent scaled to zero on some axis has no inverse,
            // and then the item cannot be dragged.
            lin[15] = 1;
            Mat4d inv;
            if (!detail::invert(lin, inv)) return false;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    dragParentInverse[r][c] = inv[static_cast<std::size_t>(r * 4 + c)];
            dragStart = t->translation();
        } catch (const std::exception&) {
            return false;
        }
        const Mat4d& w = scene.node(i).world;
        // Set before axisParam and planeHit are called below, since both measure against
        // dragOrigin.
        dragOrigin[0] = w[12];
        dragOrigin[1] = w[13];
        dragOrigin[2] = w[14];
        const Ray r = rayAt(pos);
        if (handle < 3) {
            dragParam0 = axisParam(r, handle);
        } else if (!planeHit(r, dragPlane0)) {
            return false;
        }
        dragItem = item;
        dragPreviewed = false;
        activeHandle = handle;
        return true;
    }

    // The translation the drag has reached at `pos`.
    Vector3d dragTranslation(const QPointF& pos) const {
        // The world step d since the press, turned into the parent's space and added to dragStart.
        // Under a parent scaled by 2 the inverse holds 0.5, so a world step of 4 along X adds 2.
        // If the ray misses the plane, d stays zero and the result is dragStart.
        const Ray r = rayAt(pos);
        double d[3] = {0, 0, 0};
        if (activeHandle < 3) {
            d[activeHandle] = axisParam(r, activeHandle) - dragParam0;
        } else {
            QVector3D h;
            if (planeHit(r, h)) {
                d[0] = h.x() - dragPlane0.x();
                d[2] = h.z() - dragPlane0.z();
            }
        }
        double l[3];
        for (int c = 0; c < 3; ++c)
            l[c] = d[0] * dragParentInverse[0][c] + d[1] * dragParentInverse[1][c] +
                   d[2] * dragParentInverse[2][c];
        return Vector3d(dragStart.x() + l[0], dragStart.y() + l[1], dragStart.z() + l[2]);
    }

    void moveManipulate(const QPointF& pos) {
        const auto t = Transform3d::transform3d(dragItem);
        if (!t) return;
        const Vector3d v = dragTranslation(pos);
        try {
            // A preview: each mouse move runs the command without keeping
            // it; the release makes the one step the history keeps.
            t->translate(v.x(), v.y(), v.z());
            dragPreview = v;
            dragPreviewed = true;
        } catch (const std::exception&) {
        }
    }

    // The history moved while a drag was under way (an undo, a redo, another
    // command): the drag ends without a step, else its step would drop what
    // was undone. The item goes back to where the drag found it, unless the
    // change set its translation itself.
    void abandonManipulate() {
        // Moves no item unless a drag is under way. endManipulate clears dragItem before it pushes
        // its own step, so the index change from that push ends here.
        if (!dragItem) return;
        const auto item = std::move(dragItem);
        dragItem.reset();
        activeHandle = -1;
        drag = Drag::None;
        const auto t = Transform3d::transform3d(item);
        if (!t || !dragPreviewed) return;
        try {
            // An equal value means that nothing has written the translation since the last
            // preview. Any other value came from the change in the history and must be kept.
            if (t->translation() == dragPreview)
                t->translate(dragStart.x(), dragStart.y(), dragStart.z());
        } catch (const std::exception&) {
        }
    }

    void endManipulate(const QPointF& pos) {
        const Vector3d v = dragTranslation(pos);
        // Ends the drag before any command runs: the push in execute changes the stack's index,
        // which calls abandonManipulate, and that must find no drag to undo.
        const auto item = std::move(dragItem);
        dragItem.reset();
        activeHandle = -1;
        const auto t = Transform3d::transform3d(item);
        if (!t) return;
        try {
            // The previews are taken back first, so the command is made and run from the state
            // before the drag and covers the whole move. A release back at the start then leaves
            // the item where it was and adds nothing to the history.
            t->translate(dragStart.x(), dragStart.y(), dragStart.z());
            if (v == dragStart) return;
            const auto cmd = t->translateCmd(v.x(), v.y(), v.z());
            if (!cmd) return;
            if (undo)
                undo->execute(cmd, QObject::tr("Move %1").arg(
                                       QString::fromStdString(item->path().back().string())));
            else
                cmd->execute();
        } catch (const std::exception&) {
        }
    }

    // --- Selection ----------------------------------------------------------------------

    void clickSelect(const QPointF& pos, Qt::KeyboardModifiers mods) {
        const auto& sel = GlobalSelection::get();
        if (!sel) return;
        double dist = 0;
        const int i = scene.pick(rayAt(pos), &dist);
        const SceneItem::Ptr item = i >= 0 ? scene.node(i).item : nullptr;
        // Groups the clear and append below, so observers do not hear of an empty selection in
        // between.
        NotificationGuard guard(*sel);
        if (mods & Qt::ControlModifier) {
            // Ctrl toggles: remove reports whether the item was in the selection, and if it was
            // not, it is appended. Missing every item with Ctrl or Shift held leaves the selection
            // alone; a plain click on nothing clears it.
            if (item && !sel->remove(item)) sel->append(item);
        } else if (mods & Qt::ShiftModifier) {
            if (item) sel->append(item);
        } else {
            sel->clear();
            if (item) sel->append(item);
        }
    }

    // --- Drawing ------------------------------------------------------------------------

    void drawLines(const std::vector<LineVertex>& v, const QMatrix4x4& vp) {
        if (v.empty()) return;
        lineProgram.bind();
        lineProgram.setUniformValue("uViewProj", vp);
        glBindVertexArray(lineVao);
        glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
        // The storage is replaced on each call, because the grid and the manipulator share this
        // one buffer within a frame.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(LineVertex)),
                     v.data(), GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                              reinterpret_cast<const void*>(static_cast<std::intptr_t>(12)));
        glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(v.size()));
        glBindVertexArray(0);
        ++drawCalls;
    }

    void paint() {
        // The selection and the camera's index are refreshed before anything is drawn or uploaded,
        // because both may change the scene's drawing state for this frame.
        scene.followSelection();
        scene.setSuppressed(sceneCamera ? scene.find(sceneCamera->path()) : -1);
        // paintGL runs with the context current, which makes this the place to delete what earlier
        // scene changes left behind.
        for (Batch& b : scene.takeUnusedBatches())
            freeBatch(b);
        flushDead();
        drawCalls = triangles = 0;
        // OpenGL counts device pixels while Qt's widget size is in logical ones: at a ratio of 2,
        // an 800 x 600 canvas needs a 1600 x 1200 viewport.
        glViewport(0, 0, static_cast<GLsizei>(canvas->width() * canvas->devicePixelRatioF()),
                   static_cast<GLsizei>(canvas->height() * canvas->devicePixelRatioF()));
        glClearColor(0.16f, 0.17f, 0.19f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        const QMatrix4x4 view = viewMatrix();
        const QMatrix4x4 vp = projectionMatrix() * view;

        meshProgram.bind();
        meshProgram.setUniformValue("uViewProj", vp);
        meshProgram.setUniformValue("uView", view);
        meshProgram.setUniformValue("uOrtho", sceneCameraOrtho() ? 1 : 0);
        for (Batch& b : scene.batches()) {
            if (b.instances.empty()) continue;
            // The order matters: uploadGeometry creates the instance buffer that uploadInstances
            // fills, and both come before the draw that reads them.
            if (!b.geometryUploaded) uploadGeometry(b);
            uploadInstances(b);
            const auto& m = *b.mesh;
            meshProgram.setUniformValue("uColor", QVector4D(m.baseColor[0], m.baseColor[1],
                                                            m.baseColor[2], m.baseColor[3]));
            meshProgram.setUniformValue("uHasNormals", m.normals.empty() ? 0 : 1);
            glBindVertexArray(b.vao);
            glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(m.indices.size()),
                                    GL_UNSIGNED_INT, nullptr,
                                    static_cast<GLsizei>(b.instances.size()));
            ++drawCalls;
            triangles += m.triangleCount() * b.instances.size();
        }
        glBindVertexArray(0);

        std::vector<LineVertex> lines;
        if (gridVisible) {
            // Twenty cells each way, a power of ten wide, so the grid fits
            // a scene in millimetres as well as one in metres.
            const float g = gridStep() * 10;
            const QVector3D grey(0.32f, 0.33f, 0.36f);
            for (int k = -10; k <= 10; ++k) {
                const float f = static_cast<float>(k) * gridStep();
                if (k != 0) {
                    addLine(lines, {f, 0, -g}, {f, 0, g}, grey);
                    addLine(lines, {-g, 0, f}, {g, 0, f}, grey);
                } else {
                    // The middle lines cover just the negative halves, since the coloured axes
                    // below take the positive ones and would otherwise share their pixels with
                    // grey.
                    addLine(lines, {0, 0, -g}, {0, 0, 0}, grey);
                    addLine(lines, {-g, 0, 0}, {0, 0, 0}, grey);
                }
            }
            addLine(lines, {0, 0, 0}, {g, 0, 0}, {0.85f, 0.25f, 0.25f});
            addLine(lines, {0, 0, 0}, {0, g, 0}, {0.3f, 0.8f, 0.3f});
            addLine(lines, {0, 0, 0}, {0, 0, g}, {0.3f, 0.45f, 0.95f});
        }
        drawLines(lines, vp);

        // The manipulator stays visible through the scene.
        QVector3D o;
        float s;
        if (manipulatorFrame(o, s)) {
            std::vector<LineVertex> m;
            const QVector3D colours[3] = {{1, 0.2f, 0.2f}, {0.2f, 1, 0.2f}, {0.3f, 0.5f, 1}};
            const QVector3D yellow(1, 0.9f, 0.2f);
            // The handle being dragged stays lit even if the cursor strays over another one.
            const int lit = activeHandle >= 0 ? activeHandle : hoverHandle;
            for (int k = 0; k < 3; ++k) {
                const QVector3D c = lit == k ? yellow : colours[k];
                const QVector3D tip = o + axis(k) * s;
                addLine(m, o, tip, c);
                // A small cross at the tip reads as an arrow head.
                const QVector3D u = axis((k + 1) % 3) * (s * 0.06f),
                                w = axis((k + 2) % 3) * (s * 0.06f);
                const QVector3D back = o + axis(k) * (s * 0.85f);
                addLine(m, tip, back + u, c);
                addLine(m, tip, back - u, c);
                addLine(m, tip, back + w, c);
                addLine(m, tip, back - w, c);
            }
            const QVector3D pc = lit == 3 ? yellow : QVector3D(0.9f, 0.4f, 0.9f);
            const float a = s * 0.15f, b = s * 0.35f;
            addLine(m, o + QVector3D(a, 0, a), o + QVector3D(b, 0, a), pc);
            addLine(m, o + QVector3D(b, 0, a), o + QVector3D(b, 0, b), pc);
            addLine(m, o + QVector3D(b, 0, b), o + QVector3D(a, 0, b), pc);
            addLine(m, o + QVector3D(a, 0, b), o + QVector3D(a, 0, a), pc);
            // Without the depth test the manipulator draws over the scene. The test is turned back
            // on for the drawing that follows.
            glDisable(GL_DEPTH_TEST);
            drawLines(m, vp);
            glEnable(GL_DEPTH_TEST);
        }
    }
};

Viewport::Viewport(RootsFn roots, UndoBridge* undo, QWidget* parent)
    : QWidget(parent), d(std::make_unique<Impl>(this, std::move(roots), undo)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (openGLAvailable()) {
        Impl* impl = d.get();
        d->canvas = new Canvas(
            this, [impl] { impl->initializeContext(); },
            [impl] {
                if (impl->glReady) impl->paint();
            });
        layout->addWidget(d->canvas);
    } else {
        auto* note =
            new QLabel(tr("The 3D view needs OpenGL, which this display does not offer."), this);
        note->setAlignment(Qt::AlignCenter);
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    if (undo && undo->stack()) {
        Impl* impl = d.get();
        // Each undo, redo or push by anyone ends a running drag; the previews do not go through
        // the stack and so do not trigger this.
        connect(undo->stack(), &QUndoStack::indexChanged, this,
                [impl] { impl->abandonManipulate(); });
    }
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(160, 120);
}

Viewport::~Viewport() {
    // Has to run while the canvas still exists: as a child widget it is deleted later, by the
    // QWidget base destructor, and its context is needed to free the buffers.
    d->release();
}

void Viewport::reset() {
    d->sceneCamera.reset();
    d->scene.reset();
    d->redraw();
}

void Viewport::setView(double x, double y, double z, double yawDegrees, double pitchDegrees,
                       double distance) {
    d->sceneCamera.reset();
    d->target = QVector3D(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    d->yaw = yawDegrees;
    d->pitch = std::clamp(pitchDegrees, -89.0, 89.0);
    d->distance = std::max(distance, 1e-3);
    d->redraw();
}

void Viewport::frameAll() {
    d->frame(false);
}

void Viewport::frameSelected() {
    d->frame(true);
}

void Viewport::lookThrough(const SceneItem::Ptr& camera) {
    // Null, or an item that is no camera, returns the view to the free camera, which still has its
    // earlier position.
    d->sceneCamera = camera && Camera::camera(camera) ? camera : nullptr;
    d->scene.setSuppressed(d->sceneCamera ? d->scene.find(d->sceneCamera->path()) : -1);
    d->redraw();
}

SceneItem::Ptr Viewport::lookingThrough() const {
    return d->sceneCamera;
}

SceneItem::Ptr Viewport::itemAt(const QPointF& pos) const {
    const int i = d->scene.pick(d->rayAt(pos));
    return i >= 0 ? d->scene.node(i).item : nullptr;
}

// In widget coordinates; both are NaN for a point at or behind the eye.
QPointF Viewport::project(double x, double y, double z) const {
    return d->projectPoint(
        QVector3D(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)));
}

bool Viewport::worldPosition(const SceneItem::Ptr& item, double (&xyz)[3]) const {
    // Returns false and leaves xyz untouched for null or for an item the view does not have.
    const int i = item ? d->scene.find(item->path()) : -1;
    if (i < 0) return false;
    const Mat4d& w = d->scene.node(i).world;
    xyz[0] = w[12];
    xyz[1] = w[13];
    xyz[2] = w[14];
    return true;
}

bool Viewport::manipulatorHandle(int handle, QPointF& pos) const {
    // On false pos may be untouched or NaN, so it must not be used.
    return handle >= 0 && handle < 4 && d->handlePos(handle, pos);
}

Viewport::Statistics Viewport::statistics() const {
    // The counts from the scene's counters are not reset by paint, so compare two readings to
    // measure an action. drawCalls and triangles describe the last paint, with each instance's
    // triangles counted.
    const auto& c = d->scene.counters();
    Statistics s;
    s.resets = c.resets;
    s.meshUploads = c.meshUploads;
    s.instanceUploads = c.instanceUploads;
    s.nodesUpdated = c.nodesUpdated;
    s.bvhBuilds = c.bvhBuilds;
    s.items = d->scene.itemCount();
    s.meshes = d->scene.batches().size();
    s.drawCalls = d->drawCalls;
    s.triangles = d->triangles;
    return s;
}

void Viewport::setGridVisible(bool visible) {
    d->gridVisible = visible;
    d->redraw();
}

bool Viewport::drawing() const {
    return d->canvas != nullptr;
}

QImage Viewport::grabFramebuffer() {
    return d->canvas ? d->canvas->grabFramebuffer() : grab().toImage();
}

void Viewport::mousePressEvent(QMouseEvent* e) {
    d->pressPos = d->lastPos = e->position();
    d->pressModifiers = e->modifiers();
    const bool alt = e->modifiers() & Qt::AltModifier;
    if (e->button() == Qt::LeftButton && !alt) {
        // A handle wins over the items behind it. Without one the press starts as a click, which
        // mouseMoveEvent may still turn into an orbit; with Alt held it orbits at once, even over
        // a handle.
        const int h = d->handleAt(e->position());
        d->drag = h >= 0 && d->beginManipulate(h, e->position()) ? Impl::Drag::Manipulate
                                                                 : Impl::Drag::Click;
    } else if (e->button() == Qt::LeftButton) {
        d->drag = Impl::Drag::Orbit;
    } else if (e->button() == Qt::MiddleButton) {
        d->drag = Impl::Drag::Pan;
    } else if (e->button() == Qt::RightButton) {
        d->drag = Impl::Drag::Zoom;
    }
    d->redraw();
}

void Viewport::mouseMoveEvent(QMouseEvent* e) {
    const QPointF p = e->position();
    const QPointF delta = p - d->lastPos;
    d->lastPos = p;
    // Up to 4 pixels of movement still count as a click, so a slightly shaky hand selects. Past
    // that the press orbits and no longer selects on release.
    if (d->drag == Impl::Drag::Click &&
        std::hypot(p.x() - d->pressPos.x(), p.y() - d->pressPos.y()) > 4)
        d->drag = Impl::Drag::Orbit;
    switch (d->drag) {
    case Impl::Drag::Orbit:
        // While looking through a scene camera the mouse does not orbit, pan or zoom, since the
        // free camera's values are not what is shown.
        if (d->sceneCamera) break;
        // 10 pixels turn the camera by 4 degrees, against the cursor, so the scene seems to turn
        // with it.
        d->yaw -= delta.x() * 0.4;
        d->pitch = std::clamp(d->pitch + delta.y() * 0.4, -89.0, 89.0);
        break;
    case Impl::Drag::Pan: {
        if (d->sceneCamera) break;
        const QMatrix4x4 v = d->viewMatrix();
        // The first two rows of the view matrix are the camera's right and up directions in world
        // space. The target moves against the cursor, so the scene follows it; widget Y runs down,
        // which is why up has no minus sign. Scaling by distance keeps the speed on screen even.
        const QVector3D right(v(0, 0), v(0, 1), v(0, 2)), up(v(1, 0), v(1, 1), v(1, 2));
        const float k = static_cast<float>(d->distance * 0.0015);
        d->target +=
            (-right * static_cast<float>(delta.x()) + up * static_cast<float>(delta.y())) * k;
        break;
    }
    case Impl::Drag::Zoom:
        if (d->sceneCamera) break;
        // The exponential makes equal movements scale the distance by equal factors: 100 pixels
        // down multiply it by about 2.72, and 100 up divide it by the same.
        d->distance = std::max(d->distance * std::exp(delta.y() * 0.01), 1e-3);
        break;
    case Impl::Drag::Manipulate:
        d->moveManipulate(p);
        break;
    case Impl::Drag::None: {
        const int h = d->handleAt(p);
        // Over a handle no item is picked, so the highlight shows what a press would act on.
        const int i = h >= 0 ? -1 : d->scene.pick(d->rayAt(p));
        if (h != d->hoverHandle || i != d->scene.hovered()) {
            d->hoverHandle = h;
            d->scene.setHovered(i);
        }
        break;
    }
    case Impl::Drag::Click:
        break;
    }
    d->redraw();
}

void Viewport::mouseReleaseEvent(QMouseEvent* e) {
    if (d->drag == Impl::Drag::Click && e->button() == Qt::LeftButton)
        d->clickSelect(e->position(), d->pressModifiers);
    else if (d->drag == Impl::Drag::Manipulate)
        d->endManipulate(e->position());
    d->drag = Impl::Drag::None;
    d->redraw();
}

void Viewport::wheelEvent(QWheelEvent* e) {
    if (d->sceneCamera) return;
    // A usual wheel notch is 120, giving a factor of 0.9 towards the target; finer steps from a
    // touchpad scale in proportion.
    d->distance = std::max(d->distance * std::pow(0.9, e->angleDelta().y() / 120.0), 1e-3);
    d->redraw();
}

void Viewport::keyPressEvent(QKeyEvent* e) {
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const double step = 15;
    auto pan = [this](float dx, float dy) {
        // Uses the view being shown, so a pan follows the scene camera's axes while one is looked
        // through, even though the key then leaves it.
        const QMatrix4x4 v = d->viewMatrix();
        const QVector3D right(v(0, 0), v(0, 1), v(0, 2)), up(v(1, 0), v(1, 1), v(1, 2));
        d->target += (right * dx + up * dy) * static_cast<float>(d->distance * 0.05);
    };
    switch (e->key()) {
    case Qt::Key_F:
        frameSelected();
        return;
    case Qt::Key_A:
        frameAll();
        return;
    case Qt::Key_Escape:
        lookThrough(nullptr);
        return;
    case Qt::Key_Left:
        shift ? pan(-1, 0) : void(d->yaw -= step);
        break;
    case Qt::Key_Right:
        shift ? pan(1, 0) : void(d->yaw += step);
        break;
    case Qt::Key_Up:
        shift ? pan(0, 1) : void(d->pitch = std::min(d->pitch + step, 89.0));
        break;
    case Qt::Key_Down:
        shift ? pan(0, -1) : void(d->pitch = std::max(d->pitch - step, -89.0));
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        d->distance *= 0.85;
        break;
    case Qt::Key_Minus:
        d->distance /= 0.85;
        break;
    default:
        // Unhandled keys go to the base class, so that parents and shortcuts can have them.
        // Returning here also keeps such a key from leaving the scene camera below.
        QWidget::keyPressEvent(e);
        return;
    }
    // Unlike the mouse, the navigation keys leave a scene camera and show the free one, with the
    // change just made.
    if (d->sceneCamera) d->sceneCamera.reset();
    d->redraw();
}

void Viewport::leaveEvent(QEvent* e) {
    // No move event comes once the cursor is outside, so the highlights have to be cleared here.
    d->scene.setHovered(-1);
    d->hoverHandle = -1;
    d->redraw();
    QWidget::leaveEvent(e);
}

} // namespace VeskQt
