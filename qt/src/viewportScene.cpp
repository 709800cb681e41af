// SPDX-License-Identifier: Apache-2.0
#include "viewportScene_p.h"

#include <vesk/camera.h>
#include <vesk/cameraNotification.h>
#include <vesk/globalSelection.h>
#include <vesk/hierarchy.h>
#include <vesk/object3d.h>
#include <vesk/object3dNotification.h>
#include <vesk/observableSelection.h>
#include <vesk/scene.h>
#include <vesk/sceneNotification.h>
#include <vesk/selectionNotification.h>
#include <vesk/transform3d.h>
#include <vesk/transform3dNotification.h>

#include <algorithm>
#include <cmath>
#include <exception>

using namespace Vesk_v3;
using VeskGeometry::Geometry;
using VeskGeometry::GeometryHandler;

namespace VeskQt {
namespace detail {

// --- Math ------------------------------------------------------------------------

Mat4d toMat4d(const Matrix4d& m) {
    // Copies element for element, so entry (r, c) lands at index r * 4 + c. The rest of this code
    // treats points as row vectors, which puts the translation at indices 12, 13 and 14.
    Mat4d out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[static_cast<std::size_t>(r * 4 + c)] = m.matrix[r][c];
    return out;
}

Mat4d multiply(const Mat4d& a, const Mat4d& b) {
    // With row vectors the product applies a first and b second. Swapping the arguments changes
    // the result, so callers pass the innermost transform on the left.
    Mat4d out{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s +=
                    a[static_cast<std::size_t>(r * 4 + k)] * b[static_cast<std::size_t>(k * 4 + c)];
            out[static_cast<std::size_t>(r * 4 + c)] = s;
        }
    return out;
}

bool invert(const Mat4d& m, Mat4d& out) {
    // Gauss-Jordan with partial pivoting on a copy.
    double a[4][8];
    // The left half starts as m and the right half as the identity. Row operations that turn the
    // left half into the identity turn the right half into the inverse.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 8; ++c)
            a[r][c] = c < 4 ? m[static_cast<std::size_t>(r * 4 + c)] : (c - 4 == r ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        // The row with the largest entry in this column becomes the pivot, which keeps rounding
        // errors small and avoids dividing by a zero that a row swap could move away.
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[p][c])) p = r;
        // No usable pivot means the matrix is singular. The function returns before it writes to
        // out, so out keeps its old content and callers must check the result.
        if (std::abs(a[p][c]) < 1e-300) return false;
        if (p != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[p][k], a[c][k]);
        const double d = a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] /= d;
        // Clears the column in the rows above as well as below the pivot, so no back substitution
        // is needed afterwards.
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double f = a[r][c];
            if (f == 0) continue;
            for (int k = 0; k < 8; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[static_cast<std::size_t>(r * 4 + c)] = a[r][c + 4];
    return true;
}

void transformPoint(const Mat4d& m, const double (&p)[3], double (&out)[3]) {
    // Multiplies the row vector (p, 1) by m and leaves out the fourth column, so there is no
    // perspective divide and m must be affine. out must not be the same array as p: out[0] is
    // written before p[0] is read for the next component.
    for (int c = 0; c < 3; ++c)
        out[c] = p[0] * m[static_cast<std::size_t>(c)] + p[1] * m[static_cast<std::size_t>(4 + c)] +
                 p[2] * m[static_cast<std::size_t>(8 + c)] + m[static_cast<std::size_t>(12 + c)];
}

Box transformBox(const Box& b, const Mat4d& m) {
    Box out;
    // An empty box has no meaningful corners, so it stays empty instead of being transformed.
    if (b.empty()) return out;
    // The three low bits of corner choose hi or lo per axis: corner 5 (binary 101) takes hi x, lo
    // y, hi z. All eight are needed because a rotation can make any of them the extreme one; the
    // result encloses the turned box and may be larger than its content.
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {(corner & 1) ? b.hi[0] : b.lo[0], (corner & 2) ? b.hi[1] : b.lo[1],
                             (corner & 4) ? b.hi[2] : b.lo[2]};
        double q[3];
        transformPoint(m, p, q);
        out.add(q);
    }
    return out;
}

void Box::add(const double (&p)[3]) {
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], p[k]);
        hi[k] = std::max(hi[k], p[k]);
    }
}

void Box::add(const Box& b) {
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], b.lo[k]);
        hi[k] = std::max(hi[k], b.hi[k]);
    }
}

double Box::hit(const Ray& ray) const {
    // Intersects the ray's intervals inside the three slabs. Starting t0 at 0 cuts off what lies
    // behind the origin, so a ray that starts inside the box returns 0.
    double t0 = 0, t1 = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        // A zero direction component gives an infinite inverse. The products below are then
        // infinite, or NaN when the origin lies exactly on one of the slab's planes (0 times
        // infinity).
        const double inv = 1.0 / ray.dir[k];
        double a = (lo[k] - ray.origin[k]) * inv;
        double b = (hi[k] - ray.origin[k]) * inv;
        if (std::isnan(a) || std::isnan(b)) {
            // The ray runs in the slab's plane: inside it or never.
            if (ray.origin[k] < lo[k] || ray.origin[k] > hi[k]) return -1;
            continue;
        }
        // A negative direction meets the hi plane first, so the two are ordered as entry and exit.
        // For a slab 1..3, origin 0 and direction 2 the interval is 0.5 to 1.5.
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return -1;
    }
    return t0;
}

namespace {

Mat4d identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Mat4f toFloat(const Mat4d& m) {
    Mat4f f{};
    for (std::size_t i = 0; i < 16; ++i)
        f[i] = static_cast<float>(m[i]);
    return f;
}

// The matrix taking the unit cube (-0.5..0.5) onto box `b`.
Mat4d boxMatrix(const Box& b) {
    // Scale sits on the diagonal and the centre in the last row. For an x range of 2..6 the scale
    // is 4 and the offset 4, so -0.5 goes to 2 and 0.5 to 6.
    Mat4d m = identity();
    for (int k = 0; k < 3; ++k) {
        // The minimum extent keeps a flat box from giving a zero scale, which would make the
        // matrix singular and the item impossible to pick.
        m[static_cast<std::size_t>(k * 4 + k)] = std::max(b.hi[k] - b.lo[k], 1e-6);
        m[static_cast<std::size_t>(12 + k)] = 0.5 * (b.lo[k] + b.hi[k]);
    }
    return m;
}

// The shared cube a box proxy is drawn with.
VeskGeometry::MeshPtr proxyCube() {
    // Built once on first use. Since batches are keyed by mesh address, handing out the same mesh
    // puts all proxies into one batch. This static reference also keeps the use count above one,
    // so takeUnusedBatches does not hand that batch out.
    static const VeskGeometry::MeshPtr sCube = [] {
        auto m = std::make_shared<VeskGeometry::Mesh>();
        // Bits 0, 1 and 2 of a vertex number select the positive side in x, y and z: vertex 5 is
        // (0.5, -0.5, 0.5). The triangles below rely on this numbering.
        m->positions = {-0.5f, -0.5f, -0.5f, 0.5f,  -0.5f, -0.5f, -0.5f, 0.5f,
                        -0.5f, 0.5f,  0.5f,  -0.5f, -0.5f, -0.5f, 0.5f,  0.5f,
                        -0.5f, 0.5f,  -0.5f, 0.5f,  0.5f,  0.5f,  0.5f,  0.5f};
        m->indices = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 4, 6, 0, 6, 2,
                      1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3};
        m->baseColor = {{0.55f, 0.6f, 0.68f, 1.0f}};
        return m;
    }();
    return sCube;
}

// Möller-Trumbore; the distance along the ray, or -1.
double hitTriangle(const double (&o)[3], const double (&d)[3], const float* a, const float* b,
                   const float* c) {
    const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double p[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2],
                         d[0] * e2[1] - d[1] * e2[0]};
    const double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // A determinant near zero means the ray is parallel to the triangle or the triangle has no
    // area. The sign is not tested, so both faces can be hit.
    if (std::abs(det) < 1e-14) return -1;
    const double inv = 1.0 / det;
    const double s[3] = {o[0] - a[0], o[1] - a[1], o[2] - a[2]};
    const double u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    // u and v are barycentric coordinates. The point is inside when both are at least 0 and their
    // sum is at most 1, so u alone can already reject it before v is computed.
    if (u < 0 || u > 1) return -1;
    const double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                         s[0] * e1[1] - s[1] * e1[0]};
    const double v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
    if (v < 0 || u + v > 1) return -1;
    const double t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    // t counts in lengths of d, which need not be a unit vector. Hits behind the origin are
    // reported as misses.
    return t >= 0 ? t : -1;
}

bool hasSegmentOf(const Path& path, Rtid id) {
    for (const auto& s : path.getSegments())
        if (s.runTimeId() == id) return true;
    return false;
}

} // namespace

// --- Observer -----------------------------------------------------------------------

namespace {
// Turns runtime notifications into calls on the scene. It holds a plain pointer, so the scene has
// to unregister it everywhere before it dies, which its destructor does.
class SceneObserver : public Observer {
public:
    explicit SceneObserver(ViewportScene* scene) : fScene(scene) {}
    void operator()(const Notification& n) override {
        // A failing runtime must not take the host down from a notification.
        try {
            dispatch(n);
        } catch (const std::exception&) {
        }
    }

private:
    void dispatch(const Notification& n) {
        if (const auto* t = dynamic_cast<const Transform3dChanged*>(&n)) {
            // Items are passed on as paths, because the scene looks up its nodes by path and
            // ignores paths it does not hold.
            if (t->item()) fScene->onTransform(t->item()->path());
        } else if (const auto* v = dynamic_cast<const VisibilityChanged*>(&n)) {
            fScene->onVisibility(v->path());
        } else if (dynamic_cast<const SelectionChanged*>(&n)) {
            fScene->onSelection();
        } else if (const auto* c = dynamic_cast<const CameraChanged*>(&n)) {
            // A camera change takes the geometry route, so the camera's meshes are read again
            // rather than only its matrix.
            if (c->item()) fScene->onGeometry(c->item()->path());
        } else if (const auto* g = dynamic_cast<const VeskGeometry::GeometryChanged*>(&n)) {
            fScene->onGeometry(g->path());
        } else if (const auto* w = dynamic_cast<const VeskGeometry::GeometryWithdrawn*>(&n)) {
            fScene->onWithdrawn(w->runTimeId());
        } else if (dynamic_cast<const SceneChanged*>(&n)) {
            fScene->onSceneChange(n);
        }
    }
    ViewportScene* fScene;
};
} // namespace

// --- ViewportScene --------------------------------------------------------------------

ViewportScene::ViewportScene(RootsFn roots, std::function<void()> changed)
    : fRoots(std::move(roots)), fChanged(std::move(changed)),
      fObserver(std::make_shared<SceneObserver>(this)) {
    // The observer is registered before the first reading of the scene. reset() ends in
    // onSelection(), which calls fChanged, so the callback can run before this constructor has
    // returned.
    Scene::instance().addObserver(fObserver);
    if (const auto& sel = GlobalSelection::get()) {
        sel->addObserver(fObserver);
        fSelection = sel;
    }
    Object3d::addObserver(fObserver);
    Geometry::subject().addObserver(fObserver);
    reset();
}

ViewportScene::~ViewportScene() {
    // Transform and camera observers are registered per item in addSubtree, so they have to be
    // taken off node by node. Unused places in fNodes hold no item and are skipped.
    for (std::size_t i = 0; i < fNodes.size(); ++i)
        if (fNodes[i].alive) {
            Transform3d::removeObserver(fNodes[i].item, fObserver);
            if (fNodes[i].isCamera) Camera::removeObserver(fNodes[i].item, fObserver);
        }
    Geometry::subject().removeObserver(fObserver);
    Object3d::removeObserver(fObserver);
    // The selection is held weakly: the host may have dropped it already, and then there is
    // nothing to unregister from.
    if (const auto sel = fSelection.lock()) sel->removeObserver(fObserver);
    try {
        Scene::instance().removeObserver(fObserver);
    } catch (const std::exception&) {
        // The host uninstalled the scene first; its observers went with it.
    }
}

void ViewportScene::reset() {
    ++fCounters.resets;
    // Must happen before fNodes is cleared, since the nodes hold the items needed to unregister.
    for (std::size_t i = 0; i < fNodes.size(); ++i)
        if (fNodes[i].alive) {
            Transform3d::removeObserver(fNodes[i].item, fObserver);
            if (fNodes[i].isCamera) Camera::removeObserver(fNodes[i].item, fObserver);
        }
    fNodes.clear();
    fFree.clear();
    fIndex.clear();
    // These three refer to nodes by index. After the clear the same indices will stand for other
    // items, so none may survive.
    fSelected.clear();
    fHovered = -1;
    fSuppressed = -1;
    fAllBoundsDirty = true;
    // Batches stay (with their GL buffers): a scene opened again reuses them.
    for (auto& b : fBatches) {
        b.instances.clear();
        b.owners.clear();
    }
    if (fRoots)
        for (const auto& root : fRoots()) {
            try {
                // The try block is inside the loop so that one failing root does not stop the ones
                // after it. A root already reached through an earlier one is not added twice.
                if (root && find(root->path()) < 0) addSubtree(root, -1);
            } catch (const std::exception&) {
                // A runtime that fails to list its items shows none of them.
            }
        }
    // The new nodes start without a selection mark, so the current selection is applied once all
    // of them exist.
    onSelection();
    fBvhDirty = true;
}

int ViewportScene::find(const Path& path) const {
    const auto it = fIndex.find(path);
    return it == fIndex.end() ? -1 : it->second;
}

int ViewportScene::parentOf(const Path& path) const {
    // A path with a single component in a single segment is top level and has no parent to look
    // up. The result is also -1 when the parent exists but the view does not hold it.
    if (path.size() <= 1 && path.getSegments().size() <= 1) return -1;
    return find(path.pop());
}

int ViewportScene::addSubtree(const SceneItem::Ptr& root, int parent) {
    // An explicit stack replaces recursion, so a deep hierarchy cannot exhaust the call stack.
    // Each entry carries the index of the parent node, which has been created by the time its
    // children are popped.
    struct Todo {
        SceneItem::Ptr item;
        int parent;
    };
    std::vector<Todo> todo{{root, parent}};
    int first = -1;
    while (!todo.empty()) {
        Todo t = std::move(todo.back());
        todo.pop_back();
        // Keeps one node per path. Skipping an item also skips everything below it, as its
        // children are never pushed.
        if (!t.item || t.item->path().empty() || fIndex.count(t.item->path())) continue;
        int i;
        // Freed places are used again, so the indices of the other nodes stay valid and fNodes
        // does not grow with each add and remove. An index may therefore stand for a different
        // item later.
        if (!fFree.empty()) {
            i = fFree.back();
            fFree.pop_back();
            fNodes[static_cast<std::size_t>(i)] = Node();
        } else {
            i = static_cast<int>(fNodes.size());
            fNodes.emplace_back();
        }
        if (first < 0) first = i;
        // Taken only after the node has been created, because emplace_back may move the whole
        // array.
        Node& n = fNodes[static_cast<std::size_t>(i)];
        n.item = t.item;
        n.parent = t.parent;
        n.alive = true;
        if (t.parent >= 0) fNodes[static_cast<std::size_t>(t.parent)].children.push_back(i);
        fIndex.emplace(t.item->path(), i);
        Transform3d::addObserver(t.item, fObserver);
        n.isCamera = Camera::camera(t.item) != nullptr;
        if (n.isCamera) Camera::addObserver(t.item, fObserver);
        if (const auto h = Hierarchy::hierarchy(t.item)) {
            // Pushed in reverse so they pop in hierarchy order: children A, B, C are pushed as C,
            // B, A, and A is handled first. The children list of the parent keeps that order.
            const SceneItemList kids = h->children();
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                todo.push_back({*it, i});
        }
    }
    // Nothing was added: the root was null, had an empty path or was already known.
    if (first < 0) return -1;
    // Geometry first: refreshSubtree writes the instances it made.
    std::vector<int> order{first};
    // The list grows while it is walked, which visits the subtree level by level. Nodes are
    // addressed by index because reading geometry may trigger notifications that change fNodes.
    for (std::size_t k = 0; k < order.size(); ++k) {
        readGeometry(order[k]);
        for (int c : fNodes[static_cast<std::size_t>(order[k])].children)
            order.push_back(c);
    }
    refreshSubtree(first);
    fBvhDirty = true;
    return first;
}

void ViewportScene::removeSubtree(int i) {
    // The whole subtree is collected first, because the loop below wipes the children lists that
    // lead through it.
    std::vector<int> order{i};
    for (std::size_t k = 0; k < order.size(); ++k)
        for (int c : fNodes[static_cast<std::size_t>(order[k])].children)
            order.push_back(c);
    const int parent = fNodes[static_cast<std::size_t>(i)].parent;
    // Only the top node needs unlinking from its parent; the links further down disappear with
    // their nodes.
    if (parent >= 0) {
        auto& siblings = fNodes[static_cast<std::size_t>(parent)].children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), i), siblings.end());
    }
    for (int k : order) {
        Node& n = fNodes[static_cast<std::size_t>(k)];
        // Slots, observers and the index entry all need the node's parts and item, so they are
        // released before the node is overwritten below.
        dropSlots(k);
        Transform3d::removeObserver(n.item, fObserver);
        if (n.isCamera) Camera::removeObserver(n.item, fObserver);
        fIndex.erase(n.item->path());
        // The place may soon belong to another item, which would otherwise inherit the hover or
        // the suppression.
        if (fHovered == k) fHovered = -1;
        if (fSuppressed == k) fSuppressed = -1;
        n = Node();
        fFree.push_back(k);
        fAllBoundsDirty = true;
    }
    // Relies on the overwritten nodes no longer being alive, so it has to follow the loop and
    // precede any reuse of the freed places.
    fSelected.erase(
        std::remove_if(fSelected.begin(), fSelected.end(),
                       [this](int s) { return !fNodes[static_cast<std::size_t>(s)].alive; }),
        fSelected.end());
    fBvhDirty = true;
}

void ViewportScene::readGeometry(int i) {
    // The node may have been removed by a notification while the caller was reading the geometry
    // of another one.
    if (!fNodes[static_cast<std::size_t>(i)].alive) return;
    // This copy keeps the item alive during the calls below and later shows whether the place
    // still belongs to the same item.
    const SceneItem::Ptr item = fNodes[static_cast<std::size_t>(i)].item;
    std::vector<VeskGeometry::MeshPtr> meshes;
    bool proxy = false;
    Box proxyBox;
    // The box proxy is only for runtimes without a geometry handler. Where a handler exists, an
    // item without meshes is drawn as nothing, not as a box.
    if (GeometryHandler::handler(item->runTimeId())) {
        if (const auto g = Geometry::geometry(item)) meshes = g->meshes();
    } else if (const auto o = Object3d::object3d(item)) {
        // A runtime without geometry: its items show as their boxes.
        const BBox3d b = o->boundingBox();
        // A box equal to the default one counts as no extent, so such an item gets no proxy.
        if (b != BBox3d()) {
            proxy = true;
            const double lo[3] = {b.min.x(), b.min.y(), b.min.z()};
            const double hi[3] = {b.max.x(), b.max.y(), b.max.z()};
            proxyBox.add(lo);
            proxyBox.add(hi);
            meshes.push_back(proxyCube());
        }
    }
    // The runtime may have notified while it made the meshes (items added or
    // removed, this item's meshes read meanwhile): take the node afresh.
    if (!fNodes[static_cast<std::size_t>(i)].alive ||
        fNodes[static_cast<std::size_t>(i)].item != item)
        return;
    // The old slots go only now, when the new meshes are at hand. If reading them throws, the node
    // keeps what it showed before.
    dropSlots(i);
    Node& n = fNodes[static_cast<std::size_t>(i)];
    n.proxy = proxy;
    n.proxyBox = proxyBox;
    for (const auto& mesh : meshes) {
        if (!mesh || !mesh->valid() || mesh->indices.empty()) continue;
        // Items sharing a mesh share a batch. The mesh address can serve as key because the batch
        // holds a reference, so the address cannot be reused while the entry exists.
        auto it = fBatchOf.find(mesh.get());
        if (it == fBatchOf.end()) {
            Batch b;
            b.mesh = mesh;
            const auto bb = mesh->bounds();
            const double lo[3] = {bb.min.x(), bb.min.y(), bb.min.z()};
            const double hi[3] = {bb.max.x(), bb.max.y(), bb.max.z()};
            b.localBounds.add(lo);
            b.localBounds.add(hi);
            fBatches.push_back(std::move(b));
            it = fBatchOf.emplace(mesh.get(), static_cast<int>(fBatches.size()) - 1).first;
        }
        Batch& b = fBatches[static_cast<std::size_t>(it->second)];
        // The slot records the position the next push takes: with 3 instances present it stores 3.
        // The instance is still blank, so writeInstances must run on this node afterwards.
        n.parts.push_back({it->second, static_cast<int>(b.instances.size())});
        b.instances.push_back(Instance{});
        b.owners.push_back(i);
        b.markDirty(b.instances.size() - 1);
    }
}

void ViewportScene::dropSlots(int i) {
    Node& n = fNodes[static_cast<std::size_t>(i)];
    // Taken by reference on purpose: if the moved instance belongs to this same node, the loop
    // below changes the index of a slot still to come, and that change must be seen here.
    for (const Slot& s : n.parts) {
        Batch& b = fBatches[static_cast<std::size_t>(s.batch)];
        const std::size_t last = b.instances.size() - 1;
        const auto idx = static_cast<std::size_t>(s.index);
        if (idx != last) {
            // Swap-remove: the last instance takes the freed place.
            b.instances[idx] = b.instances[last];
            b.owners[idx] = b.owners[last];
            // The owner of the moved instance has to follow it. Freeing place 1 of 5 moves
            // instance 4 to 1, so the owner's slot changes from 4 to 1.
            for (Slot& o : fNodes[static_cast<std::size_t>(b.owners[idx])].parts)
                if (o.batch == s.batch && o.index == static_cast<int>(last)) o.index = s.index;
            b.markDirty(idx);
        }
        b.instances.pop_back();
        b.owners.pop_back();
    }
    n.parts.clear();
}

void ViewportScene::writeInstances(int i) {
    Node& n = fNodes[static_cast<std::size_t>(i)];
    // The world box is rebuilt from the parts, so a node without meshes ends with an empty box and
    // stays out of the tree and the bounds.
    n.worldBox = Box();
    fAllBoundsDirty = true;
    const bool shown = n.visible && i != fSuppressed;
    // The first three values are flags for hidden, selected and hovered. A hidden item keeps its
    // instance and is only flagged, so showing it again moves no slots.
    const float state[4] = {shown ? 0.f : 1.f, n.selected ? 1.f : 0.f, n.hovered ? 1.f : 0.f, 0.f};
    for (const Slot& s : n.parts) {
        Batch& b = fBatches[static_cast<std::size_t>(s.batch)];
        // A proxy first stretches the unit cube onto the item's box and then places it in the
        // world. pick builds the same matrix, and the two must agree for picking to match what is
        // drawn.
        const Mat4d model = n.proxy ? multiply(boxMatrix(n.proxyBox), n.world) : n.world;
        Instance& inst = b.instances[static_cast<std::size_t>(s.index)];
        inst.model = toFloat(model);
        std::copy(state, state + 4, inst.state.begin());
        b.markDirty(static_cast<std::size_t>(s.index));
        // Done for hidden items too, so the tree does not depend on visibility; pick and bounds
        // test that themselves.
        n.worldBox.add(transformBox(b.localBounds, model));
    }
}

void ViewportScene::refreshSubtree(int i) {
    // Parents come before their children in this list, which the inherited visibility and
    // selection below depend on.
    std::vector<int> order{i};
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int id = order[k];
        if (!fNodes[static_cast<std::size_t>(id)].alive) continue;
        Node& n = fNodes[static_cast<std::size_t>(id)];
        ++fCounters.nodesUpdated;
        // Set first, so that it holds when the item has no transform or the runtime throws.
        n.world = identity();
        try {
            // The inclusive matrix already contains the ancestors' transforms, so it is not
            // multiplied with the parent's. For the same reason a moved parent requires all its
            // descendants to be read again.
            if (const auto t = Transform3d::transform3d(n.item))
                n.world = toMat4d(t->inclusiveMatrix());
        } catch (const std::exception&) {
            // A runtime that cannot place the item leaves it at the origin.
        }
        n.ownVisible = true;
        if (const auto o = Object3d::object3d(n.item)) n.ownVisible = o->visibility();
        // Passes hiding down: an item whose own flag is on is still not visible under a hidden
        // parent.
        n.visible =
            n.ownVisible && (n.parent < 0 || fNodes[static_cast<std::size_t>(n.parent)].visible);
        n.selected =
            n.ownSelected || (n.parent >= 0 && fNodes[static_cast<std::size_t>(n.parent)].selected);
        // This order matters: writeInstances computes the world box that updateLeaf then puts into
        // the tree.
        writeInstances(id);
        updateLeaf(id);
        for (int c : n.children)
            order.push_back(c);
    }
}

void ViewportScene::updateLeaf(int i) {
    const Node& n = fNodes[static_cast<std::size_t>(i)];
    // A tree due for rebuilding is not worth refitting. A node without a leaf needs a rebuild only
    // once it has a box; a plain group without meshes costs nothing.
    if (fBvhDirty || n.leaf < 0) {
        if (!n.worldBox.empty()) fBvhDirty = true;
        return;
    }
    // Refit: the leaf's box, then its ancestors', each from its children.
    int b = n.leaf;
    // Refitting changes boxes but not the shape of the tree. Picking stays correct, since each box
    // still encloses its children, though far moves may make the boxes overlap more.
    fBvh[static_cast<std::size_t>(b)].box = n.worldBox;
    for (b = fBvh[static_cast<std::size_t>(b)].parent; b >= 0;
         b = fBvh[static_cast<std::size_t>(b)].parent) {
        BvhNode& bn = fBvh[static_cast<std::size_t>(b)];
        bn.box = fBvh[static_cast<std::size_t>(bn.left)].box;
        bn.box.add(fBvh[static_cast<std::size_t>(bn.right)].box);
    }
}

void ViewportScene::buildBvh() {
    ++fCounters.bvhBuilds;
    fBvh.clear();
    std::vector<int> items;
    for (std::size_t i = 0; i < fNodes.size(); ++i) {
        // Cleared for every node, including those left out of the tree, so that no leaf index from
        // the previous tree remains.
        fNodes[i].leaf = -1;
        if (fNodes[i].alive && !fNodes[i].worldBox.empty()) items.push_back(static_cast<int>(i));
    }
    fBvhDirty = false;
    if (items.empty()) return;
    // A binary tree over n items has 2n - 1 nodes, for example 9 for 5 items.
    fBvh.reserve(items.size() * 2);
    auto centre = [this](int i, int k) {
        const Box& b = fNodes[static_cast<std::size_t>(i)].worldBox;
        // This is twice the centre. Only the order matters, so the halving is left out.
        return b.lo[k] + b.hi[k];
    };
    struct Range {
        std::size_t lo, hi;
        int node;
    };
    fBvh.emplace_back();
    std::vector<Range> todo{{0, items.size(), 0}};
    while (!todo.empty()) {
        const Range r = todo.back();
        todo.pop_back();
        Box box;
        for (std::size_t k = r.lo; k < r.hi; ++k)
            box.add(fNodes[static_cast<std::size_t>(items[k])].worldBox);
        fBvh[static_cast<std::size_t>(r.node)].box = box;
        if (r.hi - r.lo == 1) {
            fBvh[static_cast<std::size_t>(r.node)].item = items[r.lo];
            fNodes[static_cast<std::size_t>(items[r.lo])].leaf = r.node;
            continue;
        }
        // Splits along the longest side of the box, which tends to keep the two halves compact.
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (box.hi[k] - box.lo[k] > box.hi[axis] - box.lo[axis]) axis = k;
        // Splits by count, so both halves have at least one item and the depth stays logarithmic
        // even if all centres coincide. Five items split into 2 and 3.
        const std::size_t mid = (r.lo + r.hi) / 2;
        // Only needs the smaller centres before mid and the larger ones after it, which is cheaper
        // than a full sort.
        std::nth_element(items.begin() + static_cast<std::ptrdiff_t>(r.lo),
                         items.begin() + static_cast<std::ptrdiff_t>(mid),
                         items.begin() + static_cast<std::ptrdiff_t>(r.hi),
                         [&](int a, int b) { return centre(a, axis) < centre(b, axis); });
        const int left = static_cast<int>(fBvh.size());
        fBvh.emplace_back();
        fBvh.emplace_back();
        fBvh[static_cast<std::size_t>(left)].parent = r.node;
        fBvh[static_cast<std::size_t>(left + 1)].parent = r.node;
        // A left index of 0 or more is what marks an inner node in pick; leaves keep their item
        // instead.
        fBvh[static_cast<std::size_t>(r.node)].left = left;
        fBvh[static_cast<std::size_t>(r.node)].right = left + 1;
        todo.push_back({r.lo, mid, left});
        todo.push_back({mid, r.hi, left + 1});
    }
}

int ViewportScene::pick(const Ray& ray, double* distance) {
    // The tree is built on demand, so many changes between two picks cost a single build.
    if (fBvhDirty) buildBvh();
    // With an empty tree the function returns early and leaves *distance untouched.
    if (fBvh.empty()) return -1;
    double best = std::numeric_limits<double>::infinity();
    int bestItem = -1;
    std::vector<int> stack{0};
    while (!stack.empty()) {
        const BvhNode& bn = fBvh[static_cast<std::size_t>(stack.back())];
        stack.pop_back();
        const double t = bn.box.hit(ray);
        // A box entered no nearer than the best hit cannot hold a closer one, so its whole branch
        // is skipped. Since best starts at infinity, a box distance of infinity is rejected too.
        if (t < 0 || t >= best) continue;
        if (bn.left >= 0) {
            stack.push_back(bn.left);
            stack.push_back(bn.right);
            continue;
        }
        const Node& n = fNodes[static_cast<std::size_t>(bn.item)];
        // Hidden and suppressed items are still in the tree, so they have to be passed over here.
        if (!n.visible || bn.item == fSuppressed) continue;
        for (const Slot& s : n.parts) {
            const Batch& b = fBatches[static_cast<std::size_t>(s.batch)];
            const Mat4d model = n.proxy ? multiply(boxMatrix(n.proxyBox), n.world) : n.world;
            Mat4d inv;
            // A model scaled to zero along an axis has no inverse, so that part cannot be hit.
            if (!invert(model, inv)) continue;
            // The ray in the mesh's space; distances scale with the
            // direction, so a hit is mapped back to world to compare.
            double o[3], e[3], d[3];
            transformPoint(inv, ray.origin, o);
            const double far[3] = {ray.origin[0] + ray.dir[0], ray.origin[1] + ray.dir[1],
                                   ray.origin[2] + ray.dir[2]};
            transformPoint(inv, far, e);
            // d is not normalised, which keeps the parameter the same in both spaces. With a model
            // scaled by 2, a world step of 1 becomes 0.5, so a hit 3 mesh units away gives 6, the
            // world distance.
            for (int k = 0; k < 3; ++k)
                d[k] = e[k] - o[k];
            const auto& m = *b.mesh;
            const float* p = m.positions.data();
            // Each three indices form a triangle; one or two left over at the end are ignored.
            for (std::size_t tri = 0; tri + 2 < m.indices.size(); tri += 3) {
                const double tl =
                    hitTriangle(o, d, p + 3 * m.indices[tri], p + 3 * m.indices[tri + 1],
                                p + 3 * m.indices[tri + 2]);
                // With d the image of a unit world step, tl is the world distance.
                if (tl >= 0 && tl < best) {
                    best = tl;
                    bestItem = bn.item;
                }
            }
        }
    }
    // After a search without a hit this is infinity and the returned index is -1.
    if (distance) *distance = best;
    return bestItem;
}

Box ViewportScene::bounds(bool selectedOnly) const {
    // Only the bounds of all visible items are cached; those of the selection are computed on each
    // call. writeInstances and removeSubtree mark the cache stale.
    if (!selectedOnly && !fAllBoundsDirty) return fAllBounds;
    Box out;
    for (const Node& n : fNodes)
        if (n.alive && n.visible && (!selectedOnly || n.selected)) out.add(n.worldBox);
    if (!selectedOnly) {
        fAllBounds = out;
        fAllBoundsDirty = false;
    }
    return out;
}

void ViewportScene::setHovered(int i) {
    // Repeated calls with the same item, as when the mouse moves over it, write nothing. A change
    // rewrites only the old and the new node and does not call fChanged.
    if (i == fHovered) return;
    const int old = fHovered;
    fHovered = i;
    if (old >= 0) {
        fNodes[static_cast<std::size_t>(old)].hovered = false;
        writeInstances(old);
    }
    if (i >= 0) {
        fNodes[static_cast<std::size_t>(i)].hovered = true;
        writeInstances(i);
    }
}

void ViewportScene::setSuppressed(int i) {
    if (i == fSuppressed) return;
    const int old = fSuppressed;
    // Set before the writes, because writeInstances compares against it to decide whether a node
    // is shown. Unlike visibility, suppression is not passed on to the children.
    fSuppressed = i;
    if (old >= 0 && fNodes[static_cast<std::size_t>(old)].alive) writeInstances(old);
    if (i >= 0) writeInstances(i);
}

std::vector<Batch> ViewportScene::takeUnusedBatches() {
    std::vector<Batch> out;
    bool any = false;
    // A batch is unused when it has no instances and holds the last reference to its mesh. While
    // someone else keeps the mesh, the batch stays for reuse. This first pass avoids renumbering
    // when there is nothing to remove.
    for (const Batch& b : fBatches)
        any = any || (b.instances.empty() && b.mesh.use_count() == 1);
    if (!any) return out;
    std::vector<Batch> kept;
    fBatchOf.clear();
    // Maps old batch numbers to new ones: if the middle one of three goes, the table reads 0, -1,
    // 1.
    std::vector<int> newIndex(fBatches.size(), -1);
    for (std::size_t i = 0; i < fBatches.size(); ++i) {
        Batch& b = fBatches[i];
        if (b.instances.empty() && b.mesh.use_count() == 1) {
            out.push_back(std::move(b));
            continue;
        }
        newIndex[i] = static_cast<int>(kept.size());
        // The mesh pointer has to be read before the batch is moved away on the next line.
        fBatchOf.emplace(b.mesh.get(), newIndex[i]);
        kept.push_back(std::move(b));
    }
    fBatches = std::move(kept);
    // No slot can meet a -1 here, because a removed batch had no instances and each slot stands
    // for one.
    for (Node& n : fNodes)
        for (Slot& s : n.parts)
            s.batch = newIndex[static_cast<std::size_t>(s.batch)];
    return out;
}

// --- Notifications ------------------------------------------------------------------

void ViewportScene::onSceneChange(const Notification& n) {
    // An item already known under this path is removed first, so a repeated add reads it afresh
    // instead of being skipped by addSubtree.
    auto added = [this](const SceneItem::Ptr& item) {
        if (!item) return;
        const int old = find(item->path());
        if (old >= 0) removeSubtree(old);
        const int parent = parentOf(item->path());
        // Only items below what the view shows, or new top-level items.
        if (parent < 0 && item->path().size() > 1) return;
        addSubtree(item, parent);
    };
    auto removed = [this](const Path& path) {
        const int i = find(path);
        if (i >= 0) removeSubtree(i);
    };
    auto moved = [&](const SceneItem::Ptr& item, const Path& previous) {
        // The old path is the key the nodes are stored under, so the subtree is dropped by that
        // path and built again under the new one.
        removed(previous);
        added(item);
    };
    auto invalidated = [&](const SceneItem::Ptr& root) {
        // Without a root, or with an empty path, the change concerns the whole scene.
        if (!root || root->path().empty()) {
            reset();
            return;
        }
        const int i = find(root->path());
        if (i < 0) return added(root);
        // The root stays where it is; its children are read again.
        const std::vector<int> kids = fNodes[static_cast<std::size_t>(i)].children;
        for (int c : kids)
            removeSubtree(c);
        if (const auto h = Hierarchy::hierarchy(fNodes[static_cast<std::size_t>(i)].item))
            for (const auto& child : h->children())
                addSubtree(child, i);
        readGeometry(i);
        // Runs after the root's geometry was read, to fill its new blank instances, and goes over
        // the subtree once more with it.
        refreshSubtree(i);
    };
    // All operations of a composite are applied in their order, followed by a single fChanged
    // call.
    if (const auto* c = dynamic_cast<const SceneCompositeNotification*>(&n)) {
        for (const auto& op : *c) {
            switch (op.opType) {
            case SceneCompositeNotification::ObjectAddOp:
                added(op.item);
                break;
            case SceneCompositeNotification::ObjectDeleteOp:
            case SceneCompositeNotification::ObjectPostDeleteOp:
            case SceneCompositeNotification::ObjectDestroyedOp:
                // The operation may carry no item, and then its path has to do. A second delete
                // for the same path finds no node and does nothing.
                removed(op.item ? op.item->path() : op.path);
                break;
            case SceneCompositeNotification::ObjectRenameOp:
            case SceneCompositeNotification::ObjectReparentOp:
                moved(op.item, op.path);
                break;
            case SceneCompositeNotification::SubtreeInvalidateOp:
                invalidated(op.item);
                break;
            default:
                break; // pre-delete and path add/remove change nothing drawn
            }
        }
    } else if (const auto* a = dynamic_cast<const ObjectAdd*>(&n)) {
        added(a->item());
    } else if (dynamic_cast<const ObjectPreDelete*>(&n)) {
        // The item is still there; its post-delete follows.
    } else if (const auto* d = dynamic_cast<const ObjectDelete*>(&n)) {
        removed(d->path());
    } else if (const auto* r = dynamic_cast<const ObjectRename*>(&n)) {
        moved(r->item(), r->previousPath());
    } else if (const auto* m = dynamic_cast<const ObjectReparent*>(&n)) {
        moved(m->item(), m->previousPath());
    } else if (const auto* s = dynamic_cast<const SubtreeInvalidate*>(&n)) {
        invalidated(s->root());
    }
    if (fChanged) fChanged();
}

void ViewportScene::onTransform(const Path& path) {
    const int i = find(path);
    if (i < 0) return;
    // Goes through the whole subtree, since each descendant's inclusive matrix depends on this
    // item.
    refreshSubtree(i);
    if (fChanged) fChanged();
}

void ViewportScene::onVisibility(const Path& path) {
    const int i = find(path);
    if (i < 0) return;
    // The descendants derive their visibility from this item, so they are all refreshed with it.
    refreshSubtree(i);
    if (fChanged) fChanged();
}

void ViewportScene::onGeometry(const Path& path) {
    const int i = find(path);
    if (i < 0) return;
    readGeometry(i);
    // Reading the geometry can trigger a notification that removes this very node; its place must
    // then not be written to.
    if (!fNodes[static_cast<std::size_t>(i)].alive) return;
    // Fills the blank instances that readGeometry made, using the world matrix and the flags the
    // node already has.
    writeInstances(i);
    updateLeaf(i);
    fBvhDirty = true;
    if (fChanged) fChanged();
}

void ViewportScene::onWithdrawn(Rtid id) {
    // The nodes are collected first and removed afterwards, so the scan does not meet a
    // half-changed tree.
    std::vector<int> gone;
    for (std::size_t i = 0; i < fNodes.size(); ++i) {
        const Node& n = fNodes[i];
        // Only the top of each withdrawn subtree.
        if (n.alive && hasSegmentOf(n.item->path(), id) &&
            (n.parent < 0 ||
             !hasSegmentOf(fNodes[static_cast<std::size_t>(n.parent)].item->path(), id)))
            gone.push_back(static_cast<int>(i));
    }
    for (int i : gone)
        if (fNodes[static_cast<std::size_t>(i)].alive) removeSubtree(i);
    if (fChanged) fChanged();
}

void ViewportScene::followSelection() {
    // The host may install its selection after it made the view, or replace
    // it: no notification says so, so the view looks before it draws.
    const auto& sel = GlobalSelection::get();
    const auto observed = fSelection.lock();
    // The usual case: the same selection is still in place, so calling this before each draw costs
    // little.
    if (sel == observed) return;
    if (observed) observed->removeObserver(fObserver);
    fSelection = sel;
    if (sel) sel->addObserver(fObserver);
    // The new selection may already contain items, and no notification will announce them.
    onSelection();
}

void ViewportScene::onSelection() {
    // Clear the old highlight, then mark each selected item and its subtree.
    std::vector<int> touched;
    // Sets the inherited flag through a subtree and records the nodes it changed. ownSelected is
    // kept apart from it: it marks the items in the selection itself, and refreshSubtree derives
    // the inherited flag from it.
    auto mark = [&](int root, bool on) {
        std::vector<int> order{root};
        for (std::size_t k = 0; k < order.size(); ++k) {
            Node& n = fNodes[static_cast<std::size_t>(order[k])];
            // A descendant already in the wanted state is skipped with all below it. The root is
            // exempt, so a selected child of a selected parent is still handled when its own turn
            // comes.
            if (n.selected == on && k > 0) continue;
            n.selected = on;
            touched.push_back(order[k]);
            for (int c : n.children)
                order.push_back(c);
        }
    };
    // All old marks are cleared before new ones are set. Otherwise, clearing an old parent could
    // wipe the mark of a child that is selected now.
    for (int s : fSelected) {
        fNodes[static_cast<std::size_t>(s)].ownSelected = false;
        mark(s, false);
    }
    fSelected.clear();
    if (const auto& sel = GlobalSelection::get())
        for (const auto& item : *sel) {
            // Selected items the view does not hold are ignored, and the ownSelected test below
            // keeps a repeated item from being listed twice.
            const int i = item ? find(item->path()) : -1;
            if (i >= 0 && !fNodes[static_cast<std::size_t>(i)].ownSelected) {
                fNodes[static_cast<std::size_t>(i)].ownSelected = true;
                fSelected.push_back(i);
            }
        }
    for (int s : fSelected)
        mark(s, true);
    // Written only after both passes, so the instances get the final state. A node touched twice
    // is written twice with the same values.
    for (int t : touched)
        writeInstances(t);
    if (fChanged) fChanged();
}

} // namespace detail
} // namespace VeskQt
