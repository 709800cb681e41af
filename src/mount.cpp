// SPDX-License-Identifier: Apache-2.0
#include <vesk/mount.h>

#include "mountRegistry.h"
#include <vesk/hierarchyHandler.h>
#include <vesk/runTimeMgr.h>
#include <vesk/scene.h>
#include <vesk/undoableCommand.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Vesk_v3 {

namespace detail {
std::size_t gMountCount = 0;
} // namespace detail

namespace {

struct Entry {
    Rtid runTimeId = 0;
    Mount* owner = nullptr; // its gateway() follows the entry's key
    std::shared_ptr<MountedScene> scene;
    std::uint64_t order = 0; // when it was mounted, for list()
};

// Never destroyed, as every static of the library (releaseAtUnload.h): a
// Mount released at unload still finds its registry.
struct Registry {
    std::unordered_map<Path, Entry> byGateway;
    std::unordered_map<Rtid, Path> gatewayOf;
    std::uint64_t nextOrder = 0;
};

Registry& registry() {
    static auto* const made = new Registry;
    return *made;
}

// Made at load, so that neither first use nor unload allocates.
const bool sRegistryReady = (registry(), true);

// Whether every runtime of the gateway's path is still registered.
bool gatewayLive(const Path& gateway) {
    const RunTimeMgr& mgr = RunTimeMgr::instance();
    for (const PathSegment& segment : gateway.getSegments())
        if (!mgr.hasId(segment.runTimeId())) return false;
    return true;
}

// Appends to `out` the items of `roots` that it does not hold yet: an owner
// that lists the mounted scene itself (as a runtime may for its own nested
// scenes) does not get it twice.
void appendRoots(SceneItemList& out, const SceneItemList& roots) {
    if (out.empty()) {
        out.insert(out.end(), roots.begin(), roots.end());
        return;
    }
    std::unordered_set<Path> listed;
    for (const auto& item : out)
        if (item) listed.insert(item->path());
    for (const auto& item : roots)
        if (item && listed.count(item->path()) == 0) out.push_back(item);
}

// The gateway item's Hierarchy: the owner's, with the mounted scene's
// top-level items after the owner's own children. Edits of the mounted
// runtime's items below the gateway go to the mounted scene first; the rest
// is the owner's.
class GatewayHierarchy : public Hierarchy {
public:
    GatewayHierarchy(Hierarchy::Ptr owner, std::shared_ptr<MountedScene> scene, Rtid mounted)
        : fOwner(std::move(owner)), fScene(std::move(scene)), fMounted(mounted) {}

    SceneItem::Ptr sceneItem() const override { return fOwner->sceneItem(); }
    bool hasChildren() const override {
        return fOwner->hasChildren() || !fScene->rootItems({}).empty();
    }
    SceneItemList children() const override {
        SceneItemList out = fOwner->children();
        appendRoots(out, fScene->rootItems({}));
        return out;
    }
    SceneItemList filteredChildren(const ChildFilter& filter) const override {
        SceneItemList out = fOwner->filteredChildren(filter);
        appendRoots(out, fScene->rootItems(filter));
        return out;
    }
    SceneItem::Ptr parent() const override { return fOwner->parent(); }
    SceneItem::Ptr defaultParent() const override { return fOwner->defaultParent(); }
    std::shared_ptr<UndoableCommand> insertChildCmd(const SceneItem::Ptr& child,
                                                    const SceneItem::Ptr& pos) override {
        if (child && child->runTimeId() == fMounted)
            if (auto cmd = fScene->insertChildCmd(child, pos)) return cmd;
        return fOwner->insertChildCmd(child, pos);
    }
    SceneItem::Ptr insertChild(const SceneItem::Ptr& child, const SceneItem::Ptr& pos) override {
        if (child && child->runTimeId() == fMounted)
            if (auto moved = fScene->insertChild(child, pos)) return moved;
        return fOwner->insertChild(child, pos);
    }
    std::shared_ptr<UndoableCommand> createGroupCmd(const PathComponent& name) override {
        return fOwner->createGroupCmd(name);
    }
    SceneItem::Ptr createGroup(const PathComponent& name) override {
        return fOwner->createGroup(name);
    }
    std::shared_ptr<UndoableCommand> reorderCmd(const SceneItemList& ordered) override {
        return fOwner->reorderCmd(ordered);
    }
    bool reorder(const SceneItemList& ordered) override { return fOwner->reorder(ordered); }
    std::shared_ptr<UndoableCommand> ungroupCmd() override { return fOwner->ungroupCmd(); }
    bool ungroup() override { return fOwner->ungroup(); }

private:
    Hierarchy::Ptr fOwner;
    std::shared_ptr<MountedScene> fScene;
    Rtid fMounted;
};

// Whether `scene` lists something below its gateway; one that cannot say
// (its document is closing) may have.
bool listsItems(const MountedScene& scene) noexcept {
    try {
        return !scene.rootItems({}).empty();
    } catch (...) {
        return true;
    }
}

// Tells the installed scene that the gateway lists other children now, so
// that every view re-reads them. Nobody is told without a scene or a gateway
// item: its runtime is gone, or its handler was released at unload (asked
// directly, so that the absence is no logged failure).
void tellGatewayChanged(const Path& gateway) {
    if (!gatewayLive(gateway)) return;
    Scene* scene = nullptr;
    try {
        scene = &Scene::instance();
    } catch (const std::logic_error&) {
        return;
    }
    const auto handler = RunTimeMgr::instance().hierarchyHandler(gateway.runTimeId());
    if (!handler) return;
    if (const SceneItem::Ptr item = handler->createItem(gateway))
        scene->notify(SubtreeInvalidate(item));
}

// `path` with its prefix `from` replaced by `to`, or empty when `path` is not
// `from` or below it. `from` and `to` name one item before and after a move
// inside one runtime, so the runtime of their last segment is kept; the
// segments of `path` after that one come along unchanged.
Path reprefixed(const Path& path, const Path& from, const Path& to) {
    const Path::Segments& p = path.getSegments();
    const Path::Segments& f = from.getSegments();
    const Path::Segments& t = to.getSegments();
    if (f.empty() || t.empty() || p.size() < f.size()) return Path();
    const std::size_t last = f.size() - 1;
    for (std::size_t i = 0; i < last; ++i)
        if (!(p[i] == f[i])) return Path();
    const PathSegment& mine = p[last];
    const PathSegment& old = f[last];
    if (mine.runTimeId() != old.runTimeId() || mine.separator() != old.separator() ||
        mine.size() < old.size() || !std::equal(old.begin(), old.end(), mine.begin()))
        return Path();
    Path::Segments out(t.begin(), t.end() - 1);
    PathSegment::Components components = t.back().components();
    components.insert(components.end(), mine.begin() + static_cast<std::ptrdiff_t>(old.size()),
                      mine.end());
    out.emplace_back(std::move(components), t.back().runTimeId(), t.back().separator());
    out.insert(out.end(), p.begin() + static_cast<std::ptrdiff_t>(last) + 1, p.end());
    return Path(std::move(out));
}

} // namespace

class MountRegistryAccess {
public:
    static void setGateway(Mount& mount, Path&& gateway) noexcept {
        mount.fGateway = std::move(gateway);
    }
};

namespace detail {

void mountsFollow(const Path& from, const Path& to) noexcept {
    if (gMountCount == 0 || from.empty() || to.empty() || from == to) return;
    Registry& r = registry();
    struct Move {
        Path from, key, record, owner;
    };
    std::vector<Move> moves;
    try {
        for (const auto& entry : r.byGateway) {
            Path moved = reprefixed(entry.first, from, to);
            if (moved.empty()) continue;
            moves.push_back(Move{entry.first, moved, moved, moved});
        }
        for (const Move& m : moves) // taken by a mount that stays: stays too
            if (r.byGateway.count(m.key) != 0 &&
                std::none_of(moves.begin(), moves.end(),
                             [&](const Move& o) { return o.from == m.key; }))
                return;
    } catch (...) {
        return; // out of memory: the mounts stay where they were
    }
    // Taken out first and put back after, so that mounts trading places
    // never meet; node handles move without allocating.
    std::vector<decltype(r.byGateway)::node_type> nodes;
    try {
        nodes.reserve(moves.size());
    } catch (...) {
        return;
    }
    for (const Move& m : moves)
        nodes.push_back(r.byGateway.extract(m.from));
    for (std::size_t i = 0; i < moves.size(); ++i) {
        Entry& entry = nodes[i].mapped();
        nodes[i].key() = std::move(moves[i].key);
        const auto record = r.gatewayOf.find(entry.runTimeId);
        if (record != r.gatewayOf.end()) record->second = std::move(moves[i].record);
        if (entry.owner) MountRegistryAccess::setGateway(*entry.owner, std::move(moves[i].owner));
        r.byGateway.insert(std::move(nodes[i]));
    }
}

Hierarchy::Ptr withMountedScene(const SceneItem::Ptr& item, Hierarchy::Ptr h) {
    if (!h) return h;
    const Registry& r = registry();
    const auto found = r.byGateway.find(item->path());
    if (found == r.byGateway.end() || !RunTimeMgr::instance().hasId(found->second.runTimeId))
        return h;
    return std::make_shared<GatewayHierarchy>(std::move(h), found->second.scene,
                                              found->second.runTimeId);
}

bool mountOrphaned(const Rtid runTimeId) {
    if (gMountCount == 0) return false;
    const Registry& r = registry();
    const auto found = r.gatewayOf.find(runTimeId);
    return found != r.gatewayOf.end() && !gatewayLive(found->second);
}

} // namespace detail

MountedScene::~MountedScene() = default;

std::shared_ptr<UndoableCommand> MountedScene::insertChildCmd(const SceneItem::Ptr&,
                                                              const SceneItem::Ptr&) {
    return nullptr;
}

SceneItem::Ptr MountedScene::insertChild(const SceneItem::Ptr&, const SceneItem::Ptr&) {
    return nullptr;
}

Mount::Mount(const Path& gateway, const Rtid runTimeId)
    : fGateway(gateway), fRunTimeId(runTimeId) {}

Mount::Ptr Mount::mount(const Path& gateway, const Rtid runTimeId,
                        std::shared_ptr<MountedScene> scene) {
    if (gateway.empty()) throw std::invalid_argument("Cannot mount below the empty path.");
    if (runTimeId == 0) throw std::invalid_argument("Cannot mount runtime id 0.");
    if (!scene) throw std::invalid_argument("Cannot mount a null scene.");
    for (const PathSegment& segment : gateway.getSegments())
        if (segment.runTimeId() == runTimeId)
            throw std::invalid_argument("Cannot mount runtime " + std::to_string(runTimeId) +
                                        " below its own item " + gateway.string() + ".");
    Registry& r = registry();
    if (r.byGateway.count(gateway) != 0)
        throw std::invalid_argument("The gateway " + gateway.string() + " already has a mount.");
    if (r.gatewayOf.count(runTimeId) != 0)
        throw std::invalid_argument("Runtime " + std::to_string(runTimeId) +
                                    " is already mounted.");
    // Everything that can fail comes first; the second insertion is undone
    // when the first cannot be made.
    Ptr made(new Mount(gateway, runTimeId));
    const auto entry =
        r.byGateway.emplace(gateway, Entry{runTimeId, made.get(), std::move(scene), 0}).first;
    try {
        r.gatewayOf.emplace(runTimeId, gateway);
    } catch (...) {
        r.byGateway.erase(entry);
        throw;
    }
    entry->second.order = r.nextOrder++;
    ++detail::gMountCount;
    // A failed delivery refuses the mount: `made` unmounts as it goes.
    if (listsItems(*entry->second.scene)) tellGatewayChanged(gateway);
    return made;
}

Mount::~Mount() {
    Registry& r = registry();
    const auto found = r.byGateway.find(fGateway);
    if (found == r.byGateway.end() || found->second.runTimeId != fRunTimeId) return;
    // The scene dies after the registry no longer lists it: its destructor
    // may ask the registry something.
    const std::shared_ptr<MountedScene> scene = std::move(found->second.scene);
    r.byGateway.erase(found);
    r.gatewayOf.erase(fRunTimeId);
    --detail::gMountCount;
    // Told once the gateway lists only its owner's children again; a
    // destructor cannot report an observer's failure.
    try {
        if (listsItems(*scene)) tellGatewayChanged(fGateway);
    } catch (...) {
    }
}

Rtid Mount::mountedAt(const Path& gateway) {
    const Registry& r = registry();
    const auto found = r.byGateway.find(gateway);
    return found == r.byGateway.end() ? 0 : found->second.runTimeId;
}

Path Mount::gatewayOf(const Rtid runTimeId) {
    const Registry& r = registry();
    const auto found = r.gatewayOf.find(runTimeId);
    if (found == r.gatewayOf.end() || !gatewayLive(found->second)) return Path();
    return found->second;
}

std::vector<Mount::Record> Mount::list() {
    const Registry& r = registry();
    std::vector<std::pair<std::uint64_t, Record>> ordered;
    ordered.reserve(r.byGateway.size());
    for (const auto& entry : r.byGateway)
        ordered.emplace_back(entry.second.order, Record{entry.first, entry.second.runTimeId});
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Record> out;
    out.reserve(ordered.size());
    for (auto& o : ordered)
        out.push_back(std::move(o.second));
    return out;
}

} // namespace Vesk_v3
