// SPDX-License-Identifier: Apache-2.0
// The runtime's state, its registration, its handlers (one object for all
// nine families), path mapping, user-interface information and the scene
// file loader with gateway linking.
#include "refGeometry.h"
#include "refInternal.h"

#include <vesk/geometry/geometry.h>

#include <vesk/attributes.h>
#include <vesk/attributesHandler.h>
#include <vesk/attributesNotification.h>
#include <vesk/camera.h>
#include <vesk/cameraHandler.h>
#include <vesk/contextOps.h>
#include <vesk/contextOpsHandler.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/mount.h>
#include <vesk/object3d.h>
#include <vesk/object3dHandler.h>
#include <vesk/object3dNotification.h>
#include <vesk/pathMappingHandler.h>
#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>
#include <vesk/scene.h>
#include <vesk/sceneItemOps.h>
#include <vesk/sceneItemOpsHandler.h>
#include <vesk/sceneNotification.h>
#include <vesk/transform3d.h>
#include <vesk/transform3dHandler.h>
#include <vesk/uiInfoHandler.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>
#include <typeinfo>

using namespace Vesk_v3;

namespace VeskRef {

// --- RuntimeData --------------------------------------------------------------------

namespace {
// Starts at 1 and is only ever added to. A caller that remembers the value can tell later, by
// comparing, whether links were touched in between.
std::atomic<std::uint64_t> gLinkEpoch{1};
// Serials start at 1, so the 0 that itemOf() gives a detached node's item belongs to no runtime.
std::atomic<std::uint64_t> gRuntimeSerial{1};
} // namespace

// Relaxed order keeps the counter itself atomic but orders nothing else: a thread that reads a new
// epoch has no promise that it also sees the changed links.
std::uint64_t linkEpoch() noexcept {
    return gLinkEpoch.load(std::memory_order_relaxed);
}

void touchLinks() noexcept {
    gLinkEpoch.fetch_add(1, std::memory_order_relaxed);
}

// Every state object takes its own serial. Each scene numbers its nodes for itself, so a
// remembered node number means something only together with the serial of its runtime; resolve()
// hands this serial to the item for that reason.
RuntimeData::RuntimeData() : serial(gRuntimeSerial.fetch_add(1, std::memory_order_relaxed)) {}

// Walks up the chain of gateways; a runtime without a parent ends it and counts as reachable. The
// generation test comes before the use of gatewayNode, because that number was taken from the
// parent scene as it was when applyLinks() ran and means nothing in a scene of another generation.
bool RuntimeData::reachable() const {
    if (!mountParent) return true;
    return mountParent->linkedGeneration == mountParent->scene.generation() &&
           mountParent->reachable() && mountParent->scene.attached(gatewayNode);
}

// Recurses with pathOf(): the gateway's path in the parent begins with the parent's own mount
// path. A topmost runtime yields the empty path, which ends the recursion.
Path RuntimeData::mountPath() const {
    return mountParent ? mountParent->pathOf(gatewayNode) : Path();
}

namespace {

// The mount of a nested scene is a record only: the reference runtime lists
// its nested scenes below their gateways itself, together with the edits
// across a gateway (Container), so it adds nothing to the gateway's children.
class NestedScene : public MountedScene {
public:
    SceneItemList rootItems(const Hierarchy::ChildFilter&) const override { return {}; }
};

// Brings the mount records below one runtime in line with the present gateway paths, parents
// before children. Entries whose runtime is gone are skipped.
void syncBelow(const RuntimeData& rt) {
    for (const auto& link : rt.nested) {
        const auto child = link.second.lock();
        if (!child) continue;
        // An empty path stands for a child out of reach, for example below a deleted gateway: its
        // record is dropped further down and no new one is made.
        const Path where = child->reachable() ? child->mountPath() : Path();
        if (!child->mount || child->mount->gateway() != where) {
            child->mount.reset();
            if (!where.empty())
                child->mount = Mount::mount(where, child->id, std::make_shared<NestedScene>());
        }
        // Goes on below a child whose own path is unchanged too, since a gateway inside it may
        // have been renamed or moved.
        syncBelow(*child);
    }
}

} // namespace

void syncMounts(const RuntimeData& rt) noexcept {
    try {
        // Starts at the top of the tree, so a call with one runtime of a tree covers its parents
        // and siblings as well.
        syncBelow(rt.topmost());
    } catch (...) {
        // Out of memory: the records stay as they were; the listing does
        // not depend on them.
    }
}

// Appends one segment with this runtime's id and separator to the mount path. With the gateway at
// |world|set and the names stage and cube here, the prefix has one segment and the result two:
// |world|set,/stage/cube. When there are no names to add, the result is the gateway's own path, or
// the empty path in a topmost runtime.
Path RuntimeData::pathOf(NodeId node) const {
    Path prefix = mountPath();
    const std::vector<std::string> names = scene.namePath(node);
    if (names.empty()) return prefix;
    Path::Segments segments = prefix.getSegments();
    segments.emplace_back(PathComponent::toComponents(names), id, separator);
    return Path(std::move(segments));
}

// The reverse of pathOf(), answering kNoNode for whatever does not match exactly. A nested runtime
// accepts just its mount path plus one segment, so with a gateway at |world|set a path needs two
// segments; a topmost runtime accepts one. The names of the last segment are then followed down
// from the pseudo-root.
NodeId RuntimeData::nodeAt(const Path& path) const {
    if (path.empty() || path.runTimeId() != id || !reachable()) return kNoNode;
    const Path::Segments& segments = path.getSegments();
    if (mountParent) {
        // Computed after reachable() has succeeded, which is what makes gatewayNode meaningful in
        // the parent's scene.
        const Path mount = mountPath();
        if (segments.size() != mount.nbSegments() + 1) return kNoNode;
        for (std::size_t i = 0; i < mount.nbSegments(); ++i)
            if (segments[i] != mount.getSegments()[i]) return kNoNode;
    } else if (segments.size() != 1) {
        return kNoNode;
    }
    // The same names written with another separator are a different path and find nothing.
    if (segments.back().separator() != separator) return kNoNode;
    NodeId node = kPseudoRoot;
    for (const PathComponent& c : segments.back()) {
        node = scene.child(node, c.string());
        if (node == kNoNode) return kNoNode;
    }
    return node;
}

NodeId RuntimeData::resolve(const SceneItem& item) const {
    // typeid, not dynamic_cast: RefItem is final in all but name, and this
    // is the path of every interface request.
    if (typeid(item) == typeid(RefItem)) {
        // The cast relies on the exact type match above; an item of a derived class goes by its
        // path instead. A cached answer of kNoNode also falls through to the path lookup.
        const NodeId node = static_cast<const RefItem&>(item).cachedNode(serial);
        if (node != kNoNode) return node;
    }
    return nodeAt(item.path());
}

// The throwing form of resolve(), for callers that cannot go on without a node. Handlers use
// resolve() instead, because there a stale item is an ordinary case answered with no interface.
NodeId RuntimeData::nodeOf(const SceneItem::Ptr& item) const {
    if (!item) throw std::invalid_argument("An empty item names no node.");
    const NodeId node = resolve(*item);
    if (node == kNoNode)
        throw std::invalid_argument("No item at " + PathString::string(item->path()) +
                                    " in runtime " + name + ".");
    return node;
}

// Takes the caller's word that the path names the node and checks neither. It spares building the
// path again where it is already known, as in createItem().
SceneItem::Ptr RuntimeData::itemAt(const Path& path, NodeId node) const {
    return std::make_shared<RefItem>(path, scene.node(node).type, node, serial);
}

SceneItem::Ptr RuntimeData::itemOf(NodeId node) const {
    // The pseudo-root is not live either; containerItem() deals with it before it calls here.
    if (isLive(*this, node)) return itemAt(pathOf(node), node);
    // A detached node's path is partial: it must not be remembered as its.
    return std::make_shared<RefItem>(pathOf(node), scene.node(node).type, kNoNode, 0);
}

// The keys of `nested` are node numbers of the scene as it was linked. After a change of
// generation the same number may belong to another node, so nothing is looked up until
// applyLinks() has recorded the new generation.
std::shared_ptr<RuntimeData> RuntimeData::nestedAt(NodeId node) const {
    if (linkedGeneration != scene.generation()) return nullptr;
    const auto it = nested.find(node);
    return it == nested.end() ? nullptr : it->second.lock();
}

// Turns a parent as the user sees it into the place where its children are stored: below a gateway
// that is the top of the nested scene, otherwise the node itself. The result can thus be in
// another runtime, so callers must go on with its `rt` and not with this one. shared_from_this()
// needs the state to be owned by a shared_ptr, as create() arranges.
Container RuntimeData::containerOf(NodeId node) {
    if (auto n = nestedAt(node)) return {n, kPseudoRoot};
    return {shared_from_this(), node};
}

// The way back from containerOf(): the pseudo-root of a nested scene is shown as the gateway it
// hangs below. A topmost pseudo-root has no item, and callers must expect null.
SceneItem::Ptr RuntimeData::containerItem(NodeId node) const {
    if (node != kPseudoRoot) return itemOf(node);
    return mountParent ? mountParent->itemOf(gatewayNode) : nullptr;
}

// Follows the parent links without asking reachable(), so a runtime below a deleted gateway still
// finds its tree. The loop ends because planLinks() refuses cycles.
const RuntimeData& RuntimeData::topmost() const {
    const RuntimeData* rt = this;
    while (rt->mountParent)
        rt = rt->mountParent.get();
    return *rt;
}

// --- Notifications -------------------------------------------------------------------

void notifyAdd(const RuntimeData& rt, NodeId node) {
    // The mount records are brought up to date before observers hear of the change, so that an
    // observer that looks up paths meets records that match the scene. The other structural
    // notifications below keep the same order.
    syncMounts(rt);
    Scene::instance().notify(ObjectAdd(rt.itemOf(node)));
}

// Takes an item and not a node: once the node is detached, itemOf() could give only a partial
// path.
void notifyPostDelete(const SceneItem::Ptr& item) {
    Scene::instance().notify(ObjectPostDelete(item));
}

// To be called after the rename, since the item is built from the node's present path; the path
// from before must be saved by the caller beforehand.
void notifyRename(const RuntimeData& rt, NodeId node, const Path& previous) {
    syncMounts(rt);
    Scene::instance().notify(ObjectRename(rt.itemOf(node), previous));
}

void notifyReparent(const RuntimeData& rt, NodeId node, const Path& previous) {
    syncMounts(rt);
    Scene::instance().notify(ObjectReparent(rt.itemOf(node), previous));
}

// For callers that already know the new path. Unlike the overload above, it goes through itemAt(),
// so the node's liveness is not checked and `current` has to be right.
void notifyReparent(const RuntimeData& rt, NodeId node, const Path& previous, const Path& current) {
    syncMounts(rt);
    Scene::instance().notify(ObjectReparent(rt.itemAt(current, node), previous));
}

void notifySubtree(const RuntimeData& rt, NodeId container) {
    syncMounts(rt);
    // For a nested scene this is the gateway's item, so observers are told at the place where the
    // subtree appears to them.
    if (const auto item = rt.containerItem(container)) {
        Scene::instance().notify(SubtreeInvalidate(item));
        return;
    }
    // The top-level pseudo-root has no item: each top-level subtree changed place.
    for (NodeId c : rt.scene.node(container).children)
        Scene::instance().notify(SubtreeInvalidate(rt.itemOf(c)));
}

// The per-item registries only reach observers of exactly that path, so the
// path is worth building only when the runtime has observers at all.
void notifyTransform(const RuntimeData& rt, NodeId node) {
    if (Transform3d::hasObservers(rt.id)) Transform3d::notify(rt.pathOf(node));
}

void notifyCamera(const RuntimeData& rt, NodeId node) {
    if (Camera::hasObservers(rt.id)) Camera::notify(rt.pathOf(node));
}

// Here and in notifyAttribute() the path is built on each call, without asking for observers
// first.
void notifyVisibility(const RuntimeData& rt, NodeId node) {
    Object3d::notify(VisibilityChanged(rt.pathOf(node)));
}

void notifyAttribute(const RuntimeData& rt, NodeId node, const std::string& name) {
    Attributes::notify(AttributeChanged(rt.pathOf(node), name));
}

// Copies index by index without transposing; fromMatrix4d() does the same in the other direction,
// so a round trip gives back the same values.
Matrix4d toMatrix4d(const Mat4& m) {
    Matrix4d out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.matrix[i][j] = m[i][j];
    return out;
}

Mat4 fromMatrix4d(const Matrix4d& m) {
    Mat4 out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out[i][j] = m.matrix[i][j];
    return out;
}

Vector3d toVector3d(const Vec3& v) {
    return Vector3d(v[0], v[1], v[2]);
}

void checkName(const std::string& name, const std::string& what) {
    if (!SceneModel::validName(name))
        throw std::invalid_argument("Invalid " + what + " '" + name +
                                    "': use letters, digits, '_' and '-'.");
}

// The range test stands before attached(), which is then asked only about numbers the scene has.
// For a nested runtime the whole chain of gateways must hold too: deleting a gateway makes the
// nodes below it not live, although they are still attached in their own scene.
bool isLive(const RuntimeData& rt, NodeId node) {
    return node != kPseudoRoot && node < rt.scene.nodeCount() && rt.scene.attached(node) &&
           rt.reachable();
}

// The pseudo-root fails this check as well, so a container that may be the top of a scene cannot
// be passed here as it is.
void checkLive(const RuntimeData& rt, NodeId node, const char* action) {
    // A deleted node has no path any more: name it by its name.
    if (!isLive(rt, node))
        throw std::invalid_argument(
            std::string("Cannot ") + action + " " +
            (node < rt.scene.nodeCount() ? rt.scene.node(node).name : "the node") +
            ": it was deleted.");
}

// Copies the name and the scene generation now, because the scene may be replaced later and the
// number then no longer leads to this node; refuse() can still say which node was meant. An id
// other than the two special values must be one the scene has.
HeldNode::HeldNode(const RuntimeData& rt, NodeId id)
    : fId(id), fGeneration(rt.scene.generation()),
      fName(id == kPseudoRoot ? "the top of runtime " + rt.name
            : id == kNoNode   ? std::string("the node")
                              : rt.scene.node(id).name) {}

void HeldNode::refuse(const char* action) const {
    throw std::invalid_argument(std::string("Cannot ") + action + " " + fName +
                                ": it was deleted.");
}

// --- Handlers -------------------------------------------------------------------------

namespace {

// One object serves all nine handler families of a runtime: every factory
// resolves the item's node once and hands it to the interface it makes. An
// item whose path no longer names a node gets no interface.
class RefHandlers : public HierarchyHandler,
                    public Transform3dHandler,
                    public SceneItemOpsHandler,
                    public AttributesHandler,
                    public Object3dHandler,
                    public ContextOpsHandler,
                    public UIInfoHandler,
                    public CameraHandler,
                    public PathMappingHandler {
public:
    // Shares ownership of the state, so the state lives at least as long as a holder of this
    // object does.
    explicit RefHandlers(std::shared_ptr<RuntimeData> rt) : fRt(std::move(rt)) {}

    // The interface factories differ only in their maker, from which Result is deduced. The item
    // is dereferenced at once and must not be null, unlike in the user-interface methods below,
    // which test for it.
    template <typename Result>
    std::shared_ptr<Result>
    make(const SceneItem::Ptr& item,
         std::shared_ptr<Result> (*maker)(const std::shared_ptr<RuntimeData>&,
                                          const SceneItem::Ptr&, NodeId)) const {
        const NodeId node = fRt->resolve(*item);
        if (node == kNoNode) return nullptr;
        return maker(fRt, item, node);
    }

    Hierarchy::Ptr hierarchy(const SceneItem::Ptr& item) const override {
        return make(item, makeHierarchy);
    }
    // Keeps the path it was given instead of building it again: nodeAt() has just confirmed that
    // it names this node.
    SceneItem::Ptr createItem(const Path& path) const override {
        const NodeId node = fRt->nodeAt(path);
        return node == kNoNode ? nullptr : fRt->itemAt(path, node);
    }
    Hierarchy::ChildFilter childFilter() const override { return defaultChildFilter(); }

    std::shared_ptr<Transform3d> transform3d(const SceneItem::Ptr& item) const override {
        return make(item, makeTransform3d);
    }
    std::shared_ptr<SceneItemOps> sceneItemOps(const SceneItem::Ptr& item) const override {
        return make(item, makeSceneItemOps);
    }
    std::shared_ptr<Attributes> attributes(const SceneItem::Ptr& item) const override {
        return make(item, makeAttributes);
    }
    std::shared_ptr<Object3d> object3d(const SceneItem::Ptr& item) const override {
        return make(item, makeObject3d);
    }
    std::shared_ptr<ContextOps> contextOps(const SceneItem::Ptr& item) const override {
        return make(item, makeContextOps);
    }
    std::shared_ptr<Camera> camera(const SceneItem::Ptr& item) const override {
        return make(item, makeCamera);
    }

    // --- UIInfoHandler -------------------------------------------------------
    bool treeViewCellInfo(const SceneItem::Ptr& item, CellInfo& info) const override {
        // Returns true just for a node whose own visible flag is off; a node hidden through its
        // parent is not looked for. On false, `info` is left untouched.
        const NodeId node = item ? fRt->resolve(*item) : kNoNode;
        if (node == kNoNode || fRt->scene.node(node).visible) return false;
        info.flag1 = true; // dimmed
        info.color1 = Color3f(0.5f, 0.5f, 0.5f);
        return true;
    }
    Icon treeViewIcon(const SceneItem::Ptr& item) const override {
        const NodeId node = item ? fRt->resolve(*item) : kNoNode;
        if (node == kNoNode) return Icon();
        const auto& n = fRt->scene.node(node);
        // A gateway is shown as such whatever its type, with the runtime it names as the second
        // part of the icon.
        if (!n.gateway.empty()) return Icon("gateway", n.gateway);
        std::string text = n.type;
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return Icon(text);
    }
    // Works from the item alone without looking up the node, so an item that has gone stale still
    // gets its text.
    std::string treeViewTooltip(const SceneItem::Ptr& item) const override {
        if (!item || item->path().empty()) return {};
        return item->nodeType() + " " + PathString::string(item->path());
    }
    std::string getLongRunTimeLabel() const override {
        return "Vesk reference runtime \"" + fRt->name + "\"";
    }

    // --- PathMappingHandler --------------------------------------------------
    // The host's naming flattens the chain of gateways into one segment of
    // the topmost runtime: |world|set,/stage/cube <-> |world|set|stage|cube.
    Path toHost(const Path& runTimePath) const override {
        // Iterating a Path runs through the components of all its segments in turn, which is what
        // does the flattening. Only the id and separator of the topmost runtime remain, so
        // fromHost() has to find the gateways again from the scenes.
        if (runTimePath.empty()) return Path();
        const RuntimeData& top = fRt->topmost();
        return Path(PathSegment(PathSegment::Components(runTimePath.begin(), runTimePath.end()),
                                top.id, top.separator));
    }
    // Follows the names from the topmost scene and changes runtime at gateways. For
    // |world|set|stage|cube, `set` is found in the top scene; before `stage` is looked up,
    // nestedAt() finds the nested runtime and the search restarts at its pseudo-root. The result
    // then has two segments. A name that is not found gives the empty path.
    Path fromHost(const Path& hostPath) const override {
        if (hostPath.empty()) return Path();
        std::shared_ptr<const RuntimeData> rt = fRt->topmost().shared_from_this();
        NodeId node = kPseudoRoot;
        for (const PathComponent& c : hostPath) {
            // The change of runtime waits for a further name, so a host path that ends at a
            // gateway means the gateway itself and not the top of the nested scene.
            if (node != kPseudoRoot)
                if (auto n = rt->nestedAt(node)) {
                    rt = n;
                    node = kPseudoRoot;
                }
            node = rt->scene.child(node, c.string());
            if (node == kNoNode) return Path();
        }
        return rt->pathOf(node);
    }

private:
    std::shared_ptr<RuntimeData> fRt;
};

// An empty text gives no parts, and "a..b" gives an empty middle part, which the caller puts to
// validName(). A dot at the very end adds no part: "a." gives just "a".
std::vector<std::string> splitDots(const std::string& s) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, '.'))
        out.push_back(part);
    return out;
}

} // namespace

// --- Runtime ----------------------------------------------------------------------------

Runtime::Runtime(std::shared_ptr<RuntimeData> data) : fData(std::move(data)) {}

// The order matters: the handlers need the state, register_() needs the handlers, and the
// separator, the geometry and the path function need the id that register_() returns. Until that
// id is stored, the state cannot build or recognise paths.
Runtime::Ptr Runtime::create(const std::string& name, char separator) {
    auto data = std::make_shared<RuntimeData>();
    data->name = name;
    data->separator = separator;
    const auto handlers = std::make_shared<RefHandlers>(data);
    RunTimeMgr::Handlers h;
    h.hierarchyHandler = handlers;
    h.transform3dHandler = handlers;
    h.sceneItemOpsHandler = handlers;
    h.attributesHandler = handlers;
    h.object3dHandler = handlers;
    h.contextOpsHandler = handlers;
    h.uiInfoHandler = handlers;
    h.cameraHandler = handlers;
    h.pathMappingHandler = handlers;
    data->id = RunTimeMgr::instance().register_(name, h);
    PathString::registerPathComponentSeparator(data->id, separator);
    registerGeometry(data->id);
    // The runtime's own one-segment format, "<runtime>:<name>.<name>...",
    // for hosts that let people type paths without separators.
    std::weak_ptr<RuntimeData> weak = data;
    // The weak pointer keeps the registered function from owning the state; once the state is
    // gone, it answers with an empty path.
    PathString::setCreateSingleSegmentPathFn(data->id, [weak](const std::string& text) -> Path {
        const auto rt = weak.lock();
        // With a runtime called "stage", the text "stage:set.cube" matches the six characters
        // "stage:", and the rest splits into set and cube. A text shorter than the prefix simply
        // compares unequal, and substr() is reached only after a match.
        if (!rt || text.compare(0, rt->name.size() + 1, rt->name + ":") != 0) return Path();
        const auto names = splitDots(text.substr(rt->name.size() + 1));
        if (names.empty()) return Path();
        for (const auto& n : names)
            if (!SceneModel::validName(n)) return Path();
        // The typed text names nodes inside this runtime only, so a nested runtime puts its mount
        // path in front. Whether the node exists is not checked here.
        Path::Segments segments = rt->mountPath().getSegments();
        segments.emplace_back(PathComponent::toComponents(names), rt->id, rt->separator);
        return Path(std::move(segments));
    });
    return Ptr(new Runtime(data));
}

Runtime::~Runtime() {
    // Unregistration must not throw out of a destructor; each step is
    // independent of the others.
    const Rtid id = fData->id;
    try {
        // Replaces the function with one that finds nothing, while the id is still registered.
        PathString::setCreateSingleSegmentPathFn(id, [](const std::string&) { return Path(); });
    } catch (...) {
    }
    try {
        PathString::unregisterPathComponentSeparator(id, fData->separator);
    } catch (...) {
    }
    VeskGeometry::GeometryHandler::unregisterHandler(id);
    // The mount record names this id, so it goes before the id is unregistered.
    fData->mount.reset();
    RunTimeMgr::instance().unregister(id);
    touchLinks();
    // Each nested runtime still alive becomes a topmost one: without a parent it is reachable, and
    // its paths have a single segment again. Since mountParent owns the parent's state, a nested
    // runtime would otherwise keep this state alive.
    for (auto& [node, weakNested] : fData->nested)
        if (auto n = weakNested.lock()) {
            n->mountParent.reset();
            n->gatewayNode = kNoNode;
            n->mount.reset();
        }
}

Rtid Runtime::id() const {
    return fData->id;
}
const std::string& Runtime::name() const {
    return fData->name;
}
char Runtime::separator() const {
    return fData->separator;
}
SceneModel& Runtime::scene() {
    return fData->scene;
}
const SceneModel& Runtime::scene() const {
    return fData->scene;
}

// Gives an empty list for a nested runtime whose gateway is out of reach. Otherwise the items of a
// nested runtime carry the gateway's path in front.
SceneItemList Runtime::rootItems() const {
    SceneItemList items;
    if (!fData->reachable()) return items;
    for (NodeId c : fData->scene.node(kPseudoRoot).children)
        items.push_back(fData->itemOf(c));
    return items;
}

Path Runtime::pathOf(NodeId node) const {
    return fData->pathOf(node);
}
NodeId Runtime::nodeAt(const Path& path) const {
    return fData->nodeAt(path);
}

namespace {

// Checks the gateway links the scenes ask for; returns (parent index, node,
// child index) triples. Throws std::invalid_argument.
struct Link {
    std::size_t parent;
    // A number in the scene that was planned, so that same scene must be in place when
    // applyLinks() uses it.
    NodeId node;
    std::size_t child;
};

// Changes nothing, so a refusal leaves the present links as they are. The scenes run parallel to
// the runtimes but need not be theirs yet: load() passes freshly parsed ones. Node numbers are
// scanned, not the tree, so a detached gateway is linked too; reachable() keeps its nested runtime
// out of reach while the gateway is detached.
std::vector<Link> planLinks(const std::vector<const SceneModel*>& scenes,
                            const std::vector<Runtime::Ptr>& runtimes) {
    std::vector<Link> links;
    // The largest size_t marks a runtime that hangs below no gateway.
    std::vector<std::size_t> parentOf(runtimes.size(), static_cast<std::size_t>(-1));
    for (std::size_t r = 0; r < scenes.size(); ++r)
        for (NodeId n = 1; n < scenes[r]->nodeCount(); ++n) {
            const std::string& target = scenes[r]->node(n).gateway;
            if (target.empty()) continue;
            std::size_t c = 0;
            while (c < runtimes.size() && runtimes[c]->name() != target)
                ++c;
            if (c == runtimes.size())
                throw std::invalid_argument("Gateway " + scenes[r]->node(n).name +
                                            " names the unknown runtime '" + target + "'.");
            if (parentOf[c] != static_cast<std::size_t>(-1))
                throw std::invalid_argument("Runtime '" + target + "' hangs below two gateways.");
            parentOf[c] = r;
            links.push_back({r, n, c});
        }
    // Each runtime has at most one parent, so a walk upwards with more steps than there are
    // runtimes must have come round again. A runtime that names itself, alone in the list, gives
    // step 1, then step 2, which exceeds 1 and throws. A chain without a cycle takes at most one
    // step fewer than there are runtimes.
    for (std::size_t r = 0; r < runtimes.size(); ++r) {
        std::size_t steps = 0;
        for (std::size_t p = parentOf[r]; p != static_cast<std::size_t>(-1); p = parentOf[p])
            if (++steps > runtimes.size())
                throw std::invalid_argument("Gateways of runtime '" + runtimes[r]->name() +
                                            "' form a cycle.");
    }
    return links;
}

void applyLinks(const std::vector<Link>& links, const std::vector<Runtime::Ptr>& runtimes,
                const std::vector<std::shared_ptr<RuntimeData>>& data) {
    (void)runtimes;
    // Replaces the links of the listed runtimes; others keep theirs. The new scenes must already
    // be in place, because the generation recorded here is the one that reachable() and nestedAt()
    // compare with afterwards.
    touchLinks();
    // All old links go in a pass of their own. Clearing and setting in one loop could wipe a link
    // just set, when a child comes later in the list than its parent.
    for (const auto& d : data) {
        d->mountParent.reset();
        d->gatewayNode = kNoNode;
        d->mount.reset();
        d->nested.clear();
        d->linkedGeneration = d->scene.generation();
    }
    for (const auto& l : links) {
        data[l.child]->mountParent = data[l.parent];
        data[l.child]->gatewayNode = l.node;
        data[l.parent]->nested[l.node] = data[l.child];
    }
    // The list may hold several separate trees, and one call covers only the tree of its runtime.
    // Repeated calls for the same tree find the records already right and leave them.
    for (const auto& d : data)
        syncMounts(*d);
}

} // namespace

namespace {
// The list operations below refuse a null runtime before touching anything.
void requireRuntimes(const std::vector<Runtime::Ptr>& runtimes) {
    for (const auto& r : runtimes)
        if (!r) throw std::invalid_argument("Null runtime pointer in the runtime list.");
}
} // namespace

void Runtime::link(const std::vector<Ptr>& runtimes) {
    requireRuntimes(runtimes);
    std::vector<const SceneModel*> scenes;
    std::vector<std::shared_ptr<RuntimeData>> data;
    for (const auto& r : runtimes) {
        scenes.push_back(&r->fData->scene);
        data.push_back(r->fData);
    }
    // planLinks() has to return before applyLinks() is entered, so a bad gateway throws while the
    // old links still stand.
    applyLinks(planLinks(scenes, runtimes), runtimes, data);
}

namespace {
const char* const kEndLine = "end";
// The first line of a file dump() writes: a comment to older readers. Files
// without it are format 1 (docs/scene-format.md lists the formats).
const char* const kFormatLine = "# vesk scene format ";
// The version dump() writes and the highest one load() accepts.
constexpr int kFormat = 2;

// The format a file's first line declares: 1 for a line that is no
// version line. Throws ParseError for a version this reader cannot read.
int formatOf(const std::string& firstLine) {
    if (firstLine.compare(0, std::strlen(kFormatLine), kFormatLine) != 0) return 1;
    const std::string number = firstLine.substr(std::strlen(kFormatLine));
    int format = 0;
    for (char c : number) {
        // The limit is tested before the next digit is added, so the number stays far from
        // overflow: at most 1000 * 10 + 9. "1234" is still read and refused as too new; with
        // "12345" the last digit finds 1234 already above 1000, and the version counts as
        // unreadable.
        if (c < '0' || c > '9' || format > 1000) {
            format = -1;
            break;
        }
        format = format * 10 + (c - '0');
    }
    // Besides stray characters, this catches a missing number and "0".
    if (number.empty() || format < 1)
        throw ParseError(1, "unreadable scene format version '" + number + "'");
    if (format > kFormat)
        throw ParseError(1, "the file is in scene format " + std::to_string(format) +
                                ", newer than this version reads (up to " +
                                std::to_string(kFormat) + ")");
    return format;
}

// Blank lines and lines that start with '#' do not count, which lets load() accept such lines
// ahead of a scene's own header. '\r' is skipped so that an empty line with a Windows line end
// counts as blank.
bool hasNodeLines(const std::string& section) {
    std::istringstream in(section);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t first = line.find_first_not_of(" \r");
        if (first != std::string::npos && line[first] != '#') return true;
    }
    return false;
}
} // namespace

// Works in stages: the text is split into one section per runtime, each section is parsed into a
// new model, and the links are planned on those models. Only then are the runtimes' scenes
// swapped, so a parse error or a bad gateway leaves the present scenes and links as they were.
void Runtime::load(const std::string& text, const std::vector<Ptr>& runtimes) {
    requireRuntimes(runtimes);
    if (runtimes.empty()) throw std::invalid_argument("No runtime to load a scene into.");
    std::vector<std::unique_ptr<SceneModel>> loaded;
    std::vector<std::string> sections(runtimes.size());
    std::vector<int> firstLines(runtimes.size(), 1);
    // Lines before the first "scene" header belong to the first runtime in the list, so a file
    // without headers loads into that one.
    std::size_t current = 0;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    bool ended = false;
    while (std::getline(in, line)) {
        ++lineNo;
        std::string bare = line;
        if (!bare.empty() && bare.back() == '\r') bare.pop_back();
        // Formats 1 and 2 differ only in the version line itself.
        if (lineNo == 1 && formatOf(bare) > 1) continue;
        // Only empty lines or spaces may follow the closing line.
        if (ended) {
            if (bare.find_first_not_of(' ') != std::string::npos)
                throw ParseError(lineNo, "text after the closing 'end' line");
            continue;
        }
        if (bare == kEndLine) {
            ended = true;
            continue;
        }
        if (line.compare(0, 6, "scene ") == 0) {
            std::string name = line.substr(6);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\r'))
                name.pop_back();
            std::size_t r = 0;
            while (r < runtimes.size() && runtimes[r]->name() != name)
                ++r;
            if (r == runtimes.size())
                throw ParseError(lineNo, "no runtime is called '" + name + "'");
            // A section that so far holds just comments or blank lines may still be started. This
            // matters for the first runtime, which also collects the lines ahead of its header;
            // those are then dropped.
            if (hasNodeLines(sections[r]))
                throw ParseError(lineNo, "scene '" + name + "' given twice");
            sections[r].clear();
            current = r;
            firstLines[r] = lineNo + 1;
            continue;
        }
        // Blank and comment lines are kept as well, so the lines of a section go on matching those
        // of the file.
        sections[current] += line + "\n";
    }
    // A file cut short (a full disk, an interrupted copy) still reads as a
    // scene, with fewer nodes: only the closing line tells.
    if (!ended)
        throw ParseError(std::max(lineNo, 1),
                         "the file ends without its closing 'end' line (truncated?)");
    std::vector<const SceneModel*> scenes;
    // A runtime the file does not mention is given an empty section, so its old scene is replaced
    // too.
    for (std::size_t r = 0; r < runtimes.size(); ++r) {
        loaded.push_back(std::make_unique<SceneModel>());
        loaded.back()->load(sections[r], firstLines[r]);
        scenes.push_back(loaded.back().get());
    }
    const auto links = planLinks(scenes, runtimes);
    std::vector<std::shared_ptr<RuntimeData>> data;
    // The swap hands over whole models, so the node numbers in `links` stay right. The old scenes
    // end up in `loaded` and are freed when the function returns.
    for (std::size_t r = 0; r < runtimes.size(); ++r) {
        runtimes[r]->fData->scene.swap(*loaded[r]);
        data.push_back(runtimes[r]->fData);
    }
    applyLinks(links, runtimes, data);
}

// Writes the form load() reads: version line, one headed section per runtime, closing line. The
// closing line is added directly after the last scene's text, so that text must end with a line
// break of its own.
std::string Runtime::dump(const std::vector<Ptr>& runtimes) {
    requireRuntimes(runtimes);
    std::string out = kFormatLine + std::to_string(kFormat) + "\n";
    for (const auto& r : runtimes)
        out += "scene " + r->name() + "\n" + r->scene().dump();
    return out + kEndLine + "\n";
}

void Runtime::clear(const std::vector<Ptr>& runtimes) {
    requireRuntimes(runtimes);
    // Everything that can fail comes first, so a failure clears nothing; the
    // old nodes are freed (SceneModel::clear would keep their storage).
    std::vector<std::shared_ptr<RuntimeData>> data;
    data.reserve(runtimes.size());
    std::vector<SceneModel> empty(runtimes.size());
    for (const auto& r : runtimes)
        data.push_back(r->fData);
    for (std::size_t r = 0; r < runtimes.size(); ++r)
        data[r]->scene.swap(empty[r]);
    // With no links to set, each listed runtime becomes a topmost one, and the generation of its
    // new empty scene is recorded.
    applyLinks({}, runtimes, data);
}

std::shared_ptr<UndoableCommand> Runtime::createNodeCmd(const std::string& type,
                                                        const std::string& name,
                                                        const SceneItem::Ptr& parent) const {
    if (!parent) return makeCreateNodeCmd(fData, kPseudoRoot, type, name);
    if (parent->runTimeId() != fData->id)
        throw std::invalid_argument("Cannot create " + name + " under " +
                                    PathString::string(parent->path()) +
                                    ": it belongs to another runtime.");
    // A gateway as parent leads to the top of its nested scene, so the node is created in the
    // nested runtime and not in this one. nodeOf() throws when the parent no longer exists.
    const Container c = fData->containerOf(fData->nodeOf(parent));
    return makeCreateNodeCmd(c.rt, c.node, type, name);
}

// Looks up all the items before making the single command, so one item that is missing, foreign or
// already deleted refuses the whole call.
std::shared_ptr<UndoableCommand> Runtime::deleteItemsCmd(const SceneItemList& items) const {
    std::vector<NodeId> nodes;
    for (const auto& item : items) {
        if (!item || item->runTimeId() != fData->id)
            throw std::invalid_argument(
                "Cannot delete " + (item ? PathString::string(item->path()) : "an empty item") +
                " with runtime " + fData->name + ": it belongs to another runtime.");
        nodes.push_back(fData->nodeOf(item));
    }
    return makeDeleteManyCmd(fData, nodes);
}

namespace {
// The node of an item of runtime `rt`; `what` names the use in the error.
NodeId nodeOfOwn(const RuntimeData& rt, const SceneItem::Ptr& item, const std::string& what) {
    // A null item passes this test and is refused by nodeOf(), with a message of its own.
    if (item && item->runTimeId() != rt.id)
        throw std::invalid_argument("Cannot " + what + " " + PathString::string(item->path()) +
                                    " with runtime " + rt.name +
                                    ": it belongs to another runtime.");
    return rt.nodeOf(item);
}
} // namespace

std::shared_ptr<UndoableCommand> Runtime::insertChildCmd(const SceneItem::Ptr& child,
                                                         const SceneItem::Ptr& parent,
                                                         const SceneItem::Ptr& pos,
                                                         Keep keep) const {
    // Settles the container first, because the child and the position are then looked up in the
    // container's runtime. Under a gateway they must therefore be items of the nested runtime; an
    // item of this runtime is refused there.
    const Container c = parent ? fData->containerOf(nodeOfOwn(*fData, parent, "move items under"))
                               : Container{fData, kPseudoRoot};
    if (!child) throw std::invalid_argument("insertChild needs a child item.");
    const NodeId childNode = nodeOfOwn(*c.rt, child, "move");
    // Without a position, kNoNode is passed on.
    const NodeId posNode = pos ? nodeOfOwn(*c.rt, pos, "move before") : kNoNode;
    return makeInsertChildCmd(c.rt, childNode, c.node, posNode, keep == Keep::Local);
}

std::shared_ptr<UndoableCommand> Runtime::ungroupCmd(const SceneItem::Ptr& group, Keep keep) const {
    if (!group) throw std::invalid_argument("ungroup needs an item.");
    return makeUngroupCmd(fData, nodeOfOwn(*fData, group, "ungroup"), keep == Keep::Local);
}

SceneItem::Ptr Runtime::createdItem(const UndoableCommand& cmd) {
    // The qualification is needed: inside this member the plain name would find the member itself,
    // and the call would recurse.
    return VeskRef::createdItem(cmd);
}

} // namespace VeskRef
