// SPDX-License-Identifier: Apache-2.0
// What the viewport draws and picks, kept apart from OpenGL: one node per
// scene item (of every runtime, across gateways) with its world matrix and
// state, one batch per mesh with the instances of every item that uses it,
// and a bounding-volume hierarchy over the items' world boxes for picking.
// The library's notifications edit it in place: a transform change updates
// the subtree's instances, visibility and selection only their state words,
// a structure change the items concerned; only reset() walks the scene.
#pragma once

#include <vesk/geometry/geometry.h>

#include <vesk/observableSelection.h>
#include <vesk/observer.h>
#include <vesk/path.h>
#include <vesk/sceneItem.h>

#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

namespace VeskQt {
namespace detail {

// Column-major 4x4, as OpenGL reads it (equal to Vesk's row-major,
// row-vector matrix read element by element).
using Mat4f = std::array<float, 16>;
using Mat4d = std::array<double, 16>;

struct Ray {
    double origin[3];
    double dir[3]; // unit length
};

struct Box {
    double lo[3] = {std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
    bool empty() const { return lo[0] > hi[0]; }
    void add(const double (&p)[3]);
    void add(const Box& b);
    // Entry distance of `ray` (0 when it starts inside), or -1 for a miss.
    double hit(const Ray& ray) const;
};

// Per instance, as the vertex shader reads it: the model matrix, then
// (hidden, selected, hovered, unused).
struct Instance {
    Mat4f model;
    std::array<float, 4> state;
};

struct Batch {
    VeskGeometry::MeshPtr mesh; // held, so its address names it while the batch lives
    std::vector<Instance> instances;
    std::vector<int> owners; // node of each instance
    Box localBounds;
    // Upload state, read and reset by the renderer.
    bool geometryUploaded = false;
    std::size_t uploadedCapacity = 0;
    std::size_t dirtyLo = std::numeric_limits<std::size_t>::max(), dirtyHi = 0;
    unsigned vao = 0, vertexBuffer = 0, indexBuffer = 0, instanceBuffer = 0;
    void markDirty(std::size_t i) {
        dirtyLo = std::min(dirtyLo, i);
        dirtyHi = std::max(dirtyHi, i + 1);
    }
};

struct Slot {
    int batch;
    int index;
};

struct Node {
    Vesk_v3::SceneItem::Ptr item;
    int parent = -1;
    std::vector<int> children;
    Mat4d world{};
    bool ownVisible = true, visible = true;
    bool ownSelected = false, selected = false; // selected: it or an ancestor
    bool hovered = false;
    bool isCamera = false;
    bool alive = false;
    // A box from Object3d, drawn for an item whose runtime offers no geometry.
    bool proxy = false;
    Box proxyBox;
    std::vector<Slot> parts;
    Box worldBox;  // of its own meshes
    int leaf = -1; // its BVH leaf, -1 when not in the tree
};

// Counts of the work done, for tests and benchmarks.
struct Counters {
    std::size_t resets = 0;          // full walks of the scene
    std::size_t meshUploads = 0;     // vertex and index buffers written
    std::size_t instanceUploads = 0; // instance buffer writes (ranges)
    std::size_t nodesUpdated = 0;    // nodes whose matrices were read again
    std::size_t bvhBuilds = 0;
};

class ViewportScene {
public:
    using RootsFn = std::function<Vesk_v3::SceneItemList()>;
    // `changed` runs after every edit the library's notifications made.
    ViewportScene(RootsFn roots, std::function<void()> changed);
    ~ViewportScene();
    ViewportScene(const ViewportScene&) = delete;
    ViewportScene& operator=(const ViewportScene&) = delete;

    // Forgets everything and walks the roots again (a new scene).
    void reset();

    int find(const Vesk_v3::Path& path) const;
    const Node& node(int i) const { return fNodes[static_cast<std::size_t>(i)]; }
    std::size_t nodeCount() const { return fNodes.size(); }
    std::size_t itemCount() const { return fIndex.size(); }
    std::vector<Batch>& batches() { return fBatches; }
    const std::vector<Batch>& batches() const { return fBatches; }
    Counters& counters() { return fCounters; }
    const Counters& counters() const { return fCounters; }

    // The front-most visible item hit by `ray`, -1 for none; `distance` the
    // distance along the ray.
    int pick(const Ray& ray, double* distance = nullptr);
    // The world box of the visible items (all of them, or the selected ones).
    Box bounds(bool selectedOnly) const;
    // Marks node `i` (or none, -1) as hovered.
    void setHovered(int i);
    int hovered() const { return fHovered; }
    // Hides node `i` (or none, -1) from drawing and picking: the scene camera
    // the view looks through.
    void setSuppressed(int i);
    // Batches with no instance whose mesh nobody else holds: their GL names
    // are handed back for deletion, the batches dropped.
    std::vector<Batch> takeUnusedBatches();

    // Notification entry points (also called by the observers).
    void onSceneChange(const Vesk_v3::Notification& n);
    void onTransform(const Vesk_v3::Path& path);
    void onVisibility(const Vesk_v3::Path& path);
    void onSelection();
    // Observes the selection installed now, if it is another one, and shows it.
    void followSelection();
    void onGeometry(const Vesk_v3::Path& path);
    void onWithdrawn(Vesk_v3::Rtid id);

private:
    int addSubtree(const Vesk_v3::SceneItem::Ptr& root, int parent);
    void removeSubtree(int i);
    void refreshSubtree(int i); // matrices and visibility of i and below
    void readGeometry(int i);
    void dropSlots(int i);
    void writeInstances(int i);
    void updateLeaf(int i);
    void buildBvh();
    int parentOf(const Vesk_v3::Path& path) const;

    RootsFn fRoots;
    std::function<void()> fChanged;
    std::vector<Node> fNodes;
    std::vector<int> fFree;
    std::unordered_map<Vesk_v3::Path, int> fIndex;
    std::vector<Batch> fBatches;
    std::unordered_map<const VeskGeometry::Mesh*, int> fBatchOf;
    std::vector<int> fSelected;
    int fHovered = -1;
    int fSuppressed = -1;
    // bounds(false), kept until an item's box changes: read every frame.
    mutable Box fAllBounds;
    mutable bool fAllBoundsDirty = true;
    Counters fCounters;

    // BVH: nodes of the tree over the items' world boxes.
    struct BvhNode {
        Box box;
        int left = -1, right = -1; // children, or -1/-1 for a leaf
        int item = -1;             // the leaf's scene node
        int parent = -1;
    };
    std::vector<BvhNode> fBvh;
    bool fBvhDirty = true;

    std::shared_ptr<Vesk_v3::Observer> fObserver;
    std::weak_ptr<Vesk_v3::ObservableSelection> fSelection; // the one observed
};

// Matrix helpers shared with the renderer.
Mat4d toMat4d(const Vesk_v3::Matrix4d& m);
Mat4d multiply(const Mat4d& a, const Mat4d& b); // a then b, in Vesk's row-vector order
bool invert(const Mat4d& m, Mat4d& out);
void transformPoint(const Mat4d& m, const double (&p)[3], double (&out)[3]);
Box transformBox(const Box& b, const Mat4d& m);

} // namespace detail
} // namespace VeskQt
