// SPDX-License-Identifier: Apache-2.0
// Shapes by node type: a Mesh is the unit cube its bounding box already
// claims, a Camera a frustum one unit deep shaped by its Camera interface,
// a Light a small octahedron. Xform nodes and gateways have none. The cube
// and the light marker are one shared mesh each for every runtime; frusta
// are shared between cameras with the same lens.
#include "refGeometry.h"

#include <vesk/geometry/geometry.h>

#include <vesk/camera.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

using namespace Vesk_v3;
using VeskGeometry::Mesh;
using VeskGeometry::MeshPtr;

namespace VeskRef {
namespace {

// Flat-shaded: each face gets its own vertices so normals stay per face.
void addQuad(Mesh& m, const float (&a)[3], const float (&b)[3], const float (&c)[3],
             const float (&d)[3]) {
    // The diagonals' cross product: right for a quad and for a triangle
    // given as a quad with one corner repeated.
    const float u[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const float v[3] = {d[0] - b[0], d[1] - b[1], d[2] - b[2]};
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float& x : n)
        x = len > 0 ? x / len : 0;
    const auto base = static_cast<std::uint32_t>(m.vertexCount());
    for (const float* p : {a, b, c, d}) {
        m.positions.insert(m.positions.end(), p, p + 3);
        m.normals.insert(m.normals.end(), n, n + 3);
    }
    // A quad with a corner repeated (a pyramid's side) is one triangle.
    const bool triangle = std::equal(d, d + 3, a) || std::equal(d, d + 3, c);
    static const std::uint32_t kOrder[6] = {0, 1, 2, 0, 2, 3};
    for (std::size_t k = 0; k < (triangle ? 3u : 6u); ++k)
        m.indices.push_back(base + kOrder[k]);
}

// The eight corners of a box, counter-clockwise faces seen from outside.
void addBox(Mesh& m, const float (&lo)[3], const float (&hi)[3]) {
    auto c = [&](int i, float(&out)[3]) {
        out[0] = (i & 1) ? hi[0] : lo[0];
        out[1] = (i & 2) ? hi[1] : lo[1];
        out[2] = (i & 4) ? hi[2] : lo[2];
    };
    float p[8][3];
    for (int i = 0; i < 8; ++i)
        c(i, p[i]);
    addQuad(m, p[0], p[2], p[3], p[1]); // -z
    addQuad(m, p[4], p[5], p[7], p[6]); // +z
    addQuad(m, p[0], p[4], p[6], p[2]); // -x
    addQuad(m, p[1], p[3], p[7], p[5]); // +x
    addQuad(m, p[0], p[1], p[5], p[4]); // -y
    addQuad(m, p[2], p[6], p[7], p[3]); // +y
}

MeshPtr unitCube() {
    static const MeshPtr sCube = [] {
        auto m = std::make_shared<Mesh>();
        addBox(*m, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
        m->baseColor = {{0.72f, 0.72f, 0.75f, 1.0f}};
        return m;
    }();
    return sCube;
}

MeshPtr lightMarker() {
    static const MeshPtr sLight = [] {
        auto m = std::make_shared<Mesh>();
        const float r = 0.15f;
        const float axes[6][3] = {{r, 0, 0},  {-r, 0, 0}, {0, r, 0},
                                  {0, -r, 0}, {0, 0, r},  {0, 0, -r}};
        // Eight faces, each a degenerate quad (its last corner repeated).
        for (int sx : {0, 1})
            for (int sy : {2, 3})
                for (int sz : {4, 5}) {
                    const bool flip = ((sx + sy + sz) % 2) == 0;
                    const auto& a = axes[sx];
                    const auto& b = flip ? axes[sz] : axes[sy];
                    const auto& c = flip ? axes[sy] : axes[sz];
                    addQuad(*m, a, b, c, c);
                }
        m->baseColor = {{1.0f, 0.85f, 0.3f, 1.0f}};
        return m;
    }();
    return sLight;
}

// A pyramid from the eye (the origin) to a rectangle one unit ahead (-z),
// or a box one unit deep for an orthographic camera.
MeshPtr frustum(const Camera& cam) {
    const float focal = cam.focalLength();
    const float hw = focal > 0 ? cam.horizontalAperture() / (2 * focal) : 0.5f;
    const float hh = focal > 0 ? cam.verticalAperture() / (2 * focal) : 0.5f;
    const bool ortho = cam.projection() == Camera::Orthographic;
    using Key = std::tuple<float, float, bool>;
    static std::map<Key, std::weak_ptr<const Mesh>> sShared;
    const Key key{hw, hh, ortho};
    if (auto known = sShared[key].lock()) return known;
    auto m = std::make_shared<Mesh>();
    const float ew = ortho ? hw : 0.f, eh = ortho ? hh : 0.f;
    const float e[4][3] = {{-ew, -eh, 0}, {ew, -eh, 0}, {ew, eh, 0}, {-ew, eh, 0}};
    const float f[4][3] = {{-hw, -hh, -1}, {hw, -hh, -1}, {hw, hh, -1}, {-hw, hh, -1}};
    addQuad(*m, f[0], f[3], f[2], f[1]); // far face, outward -z
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        addQuad(*m, e[i], f[i], f[j], e[j]);
    }
    if (ortho) addQuad(*m, e[0], e[1], e[2], e[3]);
    m->baseColor = {{0.35f, 0.55f, 0.9f, 1.0f}};
    for (auto it = sShared.begin(); it != sShared.end();)
        it = it->second.expired() ? sShared.erase(it) : std::next(it);
    sShared[key] = m;
    return m;
}

class RefGeometry : public VeskGeometry::Geometry {
public:
    explicit RefGeometry(SceneItem::Ptr item) : fItem(std::move(item)) {}
    SceneItem::Ptr sceneItem() const override { return fItem; }
    std::vector<MeshPtr> meshes() const override {
        const std::string type = fItem->nodeType();
        if (type == "Mesh") return {unitCube()};
        if (type == "Light") return {lightMarker()};
        if (type == "Camera")
            if (const auto cam = Camera::camera(fItem)) return {frustum(*cam)};
        return {};
    }

private:
    SceneItem::Ptr fItem;
};

class RefGeometryHandler : public VeskGeometry::GeometryHandler {
public:
    VeskGeometry::Geometry::Ptr geometry(const SceneItem::Ptr& item) const override {
        return std::make_shared<RefGeometry>(item);
    }
};

} // namespace

void registerGeometry(Rtid id) {
    VeskGeometry::GeometryHandler::registerHandler(id, std::make_shared<RefGeometryHandler>());
}

} // namespace VeskRef
