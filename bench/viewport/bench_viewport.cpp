// SPDX-License-Identifier: Apache-2.0
// The 3D viewport: the frame time of a 100,000-item generated scene and of
// the glTF engine sample next to a bare OpenGL loop that draws the same
// triangles (the same meshes and instance matrices, read through the same
// library calls, in buffers of the same layout, with the same shaders) in
// the same process; the memory the view takes per item; and picking at
// 100,000 items next to testing every item's box. Needs a display with
// OpenGL: run it under xvfb-run (Mesa's llvmpipe draws there).
#include "benchSupport.h"

#include <vesk/reference/runtime.h>

#include <vesk/qt/viewport.h>

#include <vesk/geometry/geometry.h>

#include <vesk/globalSelection.h>
#include <vesk/hierarchy.h>
#include <vesk/observableSelection.h>
#include <vesk/scene.h>
#include <vesk/transform3d.h>

#if VESK_BENCH_HAVE_GLTF
#include <vesk/gltf/runtime.h>
#endif

#include <QApplication>
#include <QMatrix4x4>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Vesk_v3;

// Each benchmark starts from a Fixture, which installs the global scene and selection and loads
// either the generated cubes or the glTF sample. The library side hands the root items to a
// VeskQt::Viewport; the bare side flattens the same roots into a DrawList, from which BareView
// fills its GL buffers once and afterwards only draws. The shaders here and camera() have to keep
// matching what the viewport does, or the two timings stop being comparable. Lifetimes follow
// declaration order: the Fixture outlives the views, and a DrawList outlives the BareView that
// refers to it. A static initializer at the end registers the pairs.
constexpr int kWidth = 640, kHeight = 480;

// The viewport's mesh shaders, as the bare loop must do the same work per vertex.
const char* const kVertex = R"(#version 330 core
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
    mat3 n = mat3(cross(m[1].xyz, m[2].xyz), cross(m[2].xyz, m[0].xyz), cross(m[0].xyz, m[1].xyz));
    vNormal = mat3(uView) * (n * aNormal);
    gl_Position = aState.x > 0.5 ? vec4(2.0, 2.0, 2.0, 1.0) : uViewProj * w;
}
)";
const char* const kFragment = R"(#version 330 core
in vec3 vNormal;
in vec3 vViewPos;
flat in vec4 vState;
uniform vec4 uColor;
uniform int uHasNormals;
out vec4 fragColor;
void main() {
    vec3 n = uHasNormals == 1 ? normalize(vNormal)
                              : normalize(cross(dFdx(vViewPos), dFdy(vViewPos)));
    float light = abs(dot(n, normalize(-vViewPos)));
    vec3 c = uColor.rgb * (0.3 + 0.7 * light);
    if (vState.y > 0.5) c = mix(c, vec3(1.0, 0.55, 0.1), 0.6);
    fragColor = vec4(c, 1.0);
}
)";

// The second number in statm is the resident set in pages, so 25,000 pages of 4096 bytes give
// 102,400,000. If the file cannot be read, both numbers stay 0 and so does the result.
long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// One record of the instance buffer: 20 floats, 80 bytes without padding. initializeGL() reads it
// as five vec4 attributes, so the order and size of these fields must agree with the offsets there
// and with locations 2 to 6 of the vertex shader.
struct Instance {
    float m[16];
    float state[4];
};

// What both sides draw: each mesh with the world matrices of its items.
struct DrawList {
    // Keyed by mesh address, so items that share a mesh collect in one entry and are drawn by one
    // instanced call. The MeshPtr is kept beside the raw key that Draw::mesh later points to.
    std::map<const VeskGeometry::Mesh*, std::pair<VeskGeometry::MeshPtr, std::vector<Instance>>>
        meshes;
    // World boxes of the items, for the linear picking baseline.
    std::vector<std::array<double, 6>> boxes;
    // Counts every item visited, including groups that have no geometry, so it can exceed the
    // number of boxes.
    std::size_t items = 0;

    // Walks the tree with an explicit stack instead of recursion, so a deep scene does not use up
    // the call stack. The visiting order does not matter to the drawing or to the nearest-hit
    // search.
    explicit DrawList(const SceneItemList& roots) {
        std::vector<SceneItem::Ptr> todo(roots.begin(), roots.end());
        while (!todo.empty()) {
            auto item = todo.back();
            todo.pop_back();
            ++items;
            if (auto h = Hierarchy::hierarchy(item))
                for (auto& c : h->children())
                    todo.push_back(c);
            auto g = VeskGeometry::Geometry::geometry(item);
            if (!g) continue;
            // The inclusive matrix already contains the transforms of the ancestors, so nothing
            // has to be accumulated during the walk.
            const Matrix4d w = Transform3d::transform3d(item)->inclusiveMatrix();
            for (const auto& mesh : g->meshes()) {
                auto& entry = meshes[mesh.get()];
                entry.first = mesh;
                // Zeroed, so state stays 0: the vertex shader moves an instance outside the clip
                // volume when state.x is above 0.5, and these are all to be drawn.
                Instance inst{};
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        inst.m[r * 4 + c] = static_cast<float>(w.matrix[r][c]);
                // Rows are stored one after another and the shader takes each as a matrix column.
                // The translation in row 3 thus becomes the fourth column, where m * vec4(aPos,
                // 1.0) expects it.
                entry.second.push_back(inst);
                const auto b = mesh->bounds();
                // Starts inside out, so the first corner replaces all six values. Entries 0 to 2
                // are the minimum and 3 to 5 the maximum.
                std::array<double, 6> box{1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
                // The three low bits of k choose max or min per axis; k = 5 (binary 101) is max x,
                // min y, max z. All eight corners are needed because a rotation can make any of
                // them the extreme one: a box from -1 to 1 turned 45 degrees about z reaches about
                // 1.41 in x and y.
                for (int k = 0; k < 8; ++k) {
                    const double p[3] = {(k & 1) ? b.max.x() : b.min.x(),
                                         (k & 2) ? b.max.y() : b.min.y(),
                                         (k & 4) ? b.max.z() : b.min.z()};
                    for (int c = 0; c < 3; ++c) {
                        // The point is multiplied as a row vector, with the translation in row 3.
                        // Under a pure move by 10 in x, a corner at x = 1 lands at 11.
                        const double q = p[0] * w.matrix[0][c] + p[1] * w.matrix[1][c] +
                                         p[2] * w.matrix[2][c] + w.matrix[3][c];
                        box[static_cast<std::size_t>(c)] =
                            std::min(box[static_cast<std::size_t>(c)], q);
                        box[static_cast<std::size_t>(c + 3)] =
                            std::max(box[static_cast<std::size_t>(c + 3)], q);
                    }
                }
                // Pushed once per mesh of an item, so an item with three meshes is tested as three
                // boxes.
                boxes.push_back(box);
            }
        }
    }
};

// The bare loop: one instanced draw per mesh from buffers uploaded once.
class BareView : public QOpenGLWidget, protected QOpenGLExtraFunctions {
public:
    // The list is held by reference, not copied. The format has to be set before the widget is
    // shown, because its GL context is created from it; the shaders need the 3.3 core profile.
    BareView(const DrawList& list, QMatrix4x4 view, QMatrix4x4 proj)
        : fList(list), fView(view), fProj(proj) {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        setFormat(format);
    }
    // GL objects can only be deleted with their context current. If the widget was not
    // initialized, fDraws is empty and no GL function is called.
    ~BareView() override {
        makeCurrent();
        for (auto& d : fDraws) {
            glDeleteVertexArrays(1, &d.vao);
            glDeleteBuffers(3, d.buffers);
        }
        doneCurrent();
    }

protected:
    // Runs once the context exists. The inherited GL functions must be resolved by
    // initializeOpenGLFunctions() before the first gl call below.
    void initializeGL() override {
        initializeOpenGLFunctions();
        fProgram.addShaderFromSourceCode(QOpenGLShader::Vertex, kVertex);
        fProgram.addShaderFromSourceCode(QOpenGLShader::Fragment, kFragment);
        fProgram.link();
        for (const auto& [key, entry] : fList.meshes) {
            const auto& m = *entry.first;
            Draw d;
            d.mesh = entry.first.get();
            d.count = static_cast<GLsizei>(entry.second.size());
            glGenVertexArrays(1, &d.vao);
            glGenBuffers(3, d.buffers);
            glBindVertexArray(d.vao);
            glBindBuffer(GL_ARRAY_BUFFER, d.buffers[0]);
            // The sizes count floats, at 4 bytes each. A mesh of 24 vertices has 72 position
            // floats, so pb is 288 and the normals begin at byte 288 of the same buffer.
            const auto pb = static_cast<GLsizeiptr>(m.positions.size() * 4);
            const auto nb = static_cast<GLsizeiptr>(m.normals.size() * 4);
            glBufferData(GL_ARRAY_BUFFER, pb + nb, nullptr, GL_STATIC_DRAW);
            glBufferSubData(GL_ARRAY_BUFFER, 0, pb, m.positions.data());
            if (nb) glBufferSubData(GL_ARRAY_BUFFER, pb, nb, m.normals.data());
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            // Without normals attribute 1 stays disabled; uHasNormals is then 0 and the fragment
            // shader does not read them.
            if (nb) {
                glEnableVertexAttribArray(1);
                glVertexAttribPointer(
                    1, 3, GL_FLOAT, GL_FALSE, 0,
                    reinterpret_cast<const void*>(static_cast<std::intptr_t>(pb)));
            }
            // The element buffer binding is recorded in the vertex array, so it must be bound
            // while d.vao is. paintGL() relies on this and binds only the vertex array.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, d.buffers[1]);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(m.indices.size() * 4),
                         m.indices.data(), GL_STATIC_DRAW);
            glBindBuffer(GL_ARRAY_BUFFER, d.buffers[2]);
            glBufferData(GL_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(entry.second.size() * sizeof(Instance)),
                         entry.second.data(), GL_STATIC_DRAW);
            // Four matrix rows and the state go to locations 2 to 6, at byte offsets 0, 16, 32, 48
            // and 64 of each 80-byte Instance.
            for (int k = 0; k < 5; ++k) {
                glEnableVertexAttribArray(static_cast<GLuint>(2 + k));
                glVertexAttribPointer(
                    static_cast<GLuint>(2 + k), 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                    reinterpret_cast<const void*>(static_cast<std::intptr_t>(16 * k)));
                // A divisor of 1 advances the attribute once per instance instead of once per
                // vertex.
                glVertexAttribDivisor(static_cast<GLuint>(2 + k), 1);
            }
            glBindVertexArray(0);
            fDraws.push_back(d);
        }
    }
    void paintGL() override {
        glClearColor(0.16f, 0.17f, 0.19f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        fProgram.bind();
        fProgram.setUniformValue("uViewProj", fProj * fView);
        fProgram.setUniformValue("uView", fView);
        // Color and the normals flag belong to the mesh, not to the instance, so they are set
        // before each draw call.
        for (const auto& d : fDraws) {
            fProgram.setUniformValue("uColor", QVector4D(d.mesh->baseColor[0], d.mesh->baseColor[1],
                                                         d.mesh->baseColor[2], 1));
            fProgram.setUniformValue("uHasNormals", d.mesh->normals.empty() ? 0 : 1);
            glBindVertexArray(d.vao);
            glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(d.mesh->indices.size()),
                                    GL_UNSIGNED_INT, nullptr, d.count);
        }
        glBindVertexArray(0);
    }

private:
    struct Draw {
        const VeskGeometry::Mesh* mesh;
        GLsizei count;
        GLuint vao;
        GLuint buffers[3];
    };
    // Must stay alive and unchanged while the view exists: the Draw records point to meshes whose
    // colors and index counts are read in every frame.
    const DrawList& fList;
    QMatrix4x4 fView, fProj;
    QOpenGLShaderProgram fProgram;
    std::vector<Draw> fDraws;
};

struct Environment {
    Environment() {
        // Static because QApplication keeps referring to argc and argv after its constructor
        // returns.
        static int argc = 1;
        static char name[] = "vesk-bench-viewport";
        static char* argv[] = {name, nullptr};
        // Created once and left in place, so the Fixtures of later benchmarks find and reuse it.
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
        Scene::initializeInstance(std::make_shared<Scene>());
        GlobalSelection::initializeInstance(std::make_shared<ObservableSelection>());
    }
    // Takes the globals down in the reverse order of their creation, so the next Fixture starts
    // with an empty scene and selection.
    ~Environment() {
        GlobalSelection::initializeInstance(nullptr);
        Scene::initializeInstance(nullptr);
    }
};

// 100,000 cubes in a 50 x 50 x 40 block, two units apart.
std::string generatedScene(int n) {
    std::ostringstream s;
    s << "scene ref\nblock Xform\n";
    // x runs fastest, then y, then z. For i = 2551 the remainders are 1 and 1 and the layer is 1,
    // which gives t=-47,-47,-38.
    for (int i = 0; i < n; ++i)
        s << "  c" << i << " Mesh t=" << (i % 50) * 2 - 49 << ',' << (i / 50 % 50) * 2 - 49 << ','
          << (i / 2500) * 2 - 40 << " s=0.8,0.8,0.8\n";
    s << "end\n";
    return s.str();
}

// The camera both sides use: the viewport's free camera after setView.
void camera(const Vesk_v3::SceneItemList&, double distance, QMatrix4x4& view, QMatrix4x4& proj) {
    view.setToIdentity();
    view.lookAt(QVector3D(0, 0, static_cast<float>(distance)), QVector3D(0, 0, 0),
                QVector3D(0, 1, 0));
    // The clip planes scale with the distance: 260 gives near 2.6 and far 3000, 900 gives near 9
    // and far 9400.
    proj.setToIdentity();
    proj.perspective(45.0f, float(kWidth) / kHeight, static_cast<float>(distance * 0.01),
                     static_cast<float>(distance * 10 + 400));
}

struct Fixture {
    // Declared first, so the globals exist before a runtime is created and are taken down only
    // after the runtimes and roots are destroyed.
    Environment env;
    VeskRef::Runtime::Ptr ref;
#if VESK_BENCH_HAVE_GLTF
    VeskGltf::Runtime::Ptr gltf;
#endif
    SceneItemList roots;
    double distance = 0;

    explicit Fixture(bool engine) {
        ref = VeskRef::Runtime::create("ref", '|');
        if (!engine) {
            VeskRef::Runtime::load(generatedScene(100000), {ref});
            roots = ref->rootItems();
            // Puts the camera outside the block, which reaches from about -49 to 49 across and -40
            // to 38 in depth.
            distance = 260;
        } else {
#if VESK_BENCH_HAVE_GLTF
            gltf = VeskGltf::Runtime::open(VESK_BENCH_ENGINE, "engine");
            roots = gltf->rootItems();
            distance = 900;
#endif
        }
    }
};

void frameVesk(benchmark::State& state, bool engine) {
    Fixture f(engine);
    auto roots = f.roots;
    VeskQt::Viewport view([roots] { return roots; });
    // The bare loop draws no grid, so the viewport must not spend time on one.
    view.setGridVisible(false);
    view.resize(kWidth, kHeight);
    view.show();
    view.setView(0, 0, 0, 0, 0, f.distance);
    // An untimed first frame, so that one-time setup such as creating the context and filling
    // buffers stays out of the measurement.
    view.grabFramebuffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(view.grabFramebuffer());
    const auto s = view.statistics();
    state.counters["items"] = static_cast<double>(s.items);
    state.counters["triangles"] = static_cast<double>(s.triangles);
    state.counters["draw_calls"] = static_cast<double>(s.drawCalls);
}

void frameBare(benchmark::State& state, bool engine) {
    Fixture f(engine);
    // Declared before the view and therefore destroyed after it, as BareView's reference requires.
    DrawList list(f.roots);
    QMatrix4x4 v, p;
    camera(f.roots, f.distance, v, p);
    BareView view(list, v, p);
    view.resize(kWidth, kHeight);
    view.show();
    view.grabFramebuffer();
    for (auto _ : state)
        benchmark::DoNotOptimize(view.grabFramebuffer());
    state.counters["items"] = static_cast<double>(list.items);
}

void memoryVesk(benchmark::State& state) {
    Fixture f(false);
    auto roots = f.roots;
    for (auto _ : state) {
        // The scene is already loaded at this point, so the difference covers the view and its
        // first frame but not the items themselves.
        const long before = residentBytes();
        auto view = std::make_unique<VeskQt::Viewport>([roots] { return roots; });
        view->resize(kWidth, kHeight);
        view->show();
        view->grabFramebuffer();
        const long after = residentBytes();
        state.counters["bytes_per_item"] =
            static_cast<double>(after - before) / static_cast<double>(view->statistics().items);
    }
}

void memoryBare(benchmark::State& state) {
    Fixture f(false);
    for (auto _ : state) {
        // Taken before the DrawList is built, so its matrices and boxes count toward the bare side
        // along with the view's buffers.
        const long before = residentBytes();
        DrawList list(f.roots);
        QMatrix4x4 v, p;
        camera(f.roots, f.distance, v, p);
        auto view = std::make_unique<BareView>(list, v, p);
        view->resize(kWidth, kHeight);
        view->show();
        view->grabFramebuffer();
        const long after = residentBytes();
        state.counters["bytes_per_item"] =
            static_cast<double>(after - before) / static_cast<double>(list.items);
    }
}

std::vector<QPointF> pickPoints() {
    // The fixed seed gives both picking benchmarks the same 1024 positions in every run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(0, kWidth), y(0, kHeight);
    std::vector<QPointF> points(1024);
    for (auto& p : points)
        p = QPointF(x(rng), y(rng));
    return points;
}

void pickVesk(benchmark::State& state) {
    Fixture f(false);
    auto roots = f.roots;
    VeskQt::Viewport view([roots] { return roots; });
    view.resize(kWidth, kHeight);
    view.show();
    view.setView(0, 0, 0, 0, 0, f.distance);
    view.grabFramebuffer();
    const auto points = pickPoints();
    view.itemAt(points[0]); // builds the hierarchy once
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        hits += view.itemAt(points[i++ % points.size()]) ? 1 : 0;
    }
    state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(i);
}

// Every item's box against the ray: what picking costs without a hierarchy.
void pickLinear(benchmark::State& state) {
    Fixture f(false);
    DrawList list(f.roots);
    QMatrix4x4 v, p;
    camera(f.roots, f.distance, v, p);
    // Maps clip space back to the world, which turns a pixel into a ray.
    const QMatrix4x4 inv = (p * v).inverted();
    const auto points = pickPoints();
    std::size_t i = 0, hits = 0;
    for (auto _ : state) {
        const QPointF& pt = points[i++ % points.size()];
        // Pixels become the range -1 to 1, with y flipped because widget rows count downward: (0,
        // 0) becomes (-1, 1) and (320, 240) becomes (0, 0).
        const float nx = static_cast<float>(2 * pt.x() / kWidth - 1),
                    ny = static_cast<float>(1 - 2 * pt.y() / kHeight);
        // z = -1 is the near plane and z = 1 the far plane, so the ray starts at the near plane
        // and runs away from the camera.
        const QVector3D a = inv.map(QVector3D(nx, ny, -1)), b = inv.map(QVector3D(nx, ny, 1));
        const QVector3D d = (b - a).normalized();
        double best = 1e300;
        for (const auto& box : list.boxes) {
            // The part of the ray inside the box is narrowed axis by axis. Starting t0 at 0 drops
            // boxes that lie entirely before the ray's start.
            double t0 = 0, t1 = 1e300;
            for (int k = 0; k < 3; ++k) {
                const double inv = 1.0 / d[k];
                double lo = (box[static_cast<std::size_t>(k)] - a[k]) * inv;
                double hi = (box[static_cast<std::size_t>(k + 3)] - a[k]) * inv;
                // A ray running toward smaller coordinates meets the upper face first, so the two
                // distances are exchanged.
                if (lo > hi) std::swap(lo, hi);
                t0 = std::max(t0, lo);
                t1 = std::min(t1, hi);
            }
            // The box is hit if the three intervals overlap. Intervals of 2 to 6, 3 to 9 and 1 to
            // 5 leave 3 to 5, a hit at distance 3; only the nearest is kept.
            if (t0 <= t1 && t0 < best) best = t0;
        }
        hits += best < 1e300 ? 1 : 0;
    }
    state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(i);
}

// Runs during static initialization, so the benchmarks are registered before main() starts. The
// value itself carries no information.
const bool registered = [] {
    using veskBench::pair;
    pair("ViewportFrame/100k", "vesk", frameVesk, false)->Unit(benchmark::kMillisecond);
    pair("ViewportFrame/100k", "baseline_bare_gl", frameBare, false)->Unit(benchmark::kMillisecond);
#if VESK_BENCH_HAVE_GLTF
    pair("ViewportFrame/engine", "vesk", frameVesk, true)->Unit(benchmark::kMillisecond);
    pair("ViewportFrame/engine", "baseline_bare_gl", frameBare, true)
        ->Unit(benchmark::kMillisecond);
#endif
    // A single iteration, because a second one could reuse memory the first had released and would
    // then show too little growth.
    pair("ViewportMemory/100k", "vesk", memoryVesk)->Iterations(1)->Unit(benchmark::kMillisecond);
    pair("ViewportMemory/100k", "baseline_bare_gl", memoryBare)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    pair("ViewportPick/100k", "vesk", pickVesk)->Unit(benchmark::kMicrosecond);
    pair("ViewportPick/100k", "baseline_every_box", pickLinear)->Unit(benchmark::kMicrosecond);
    return true;
}();

} // namespace
