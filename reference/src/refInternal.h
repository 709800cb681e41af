// SPDX-License-Identifier: Apache-2.0
// Private classes of the reference runtime: the runtime's state shared by
// its handlers, interfaces and commands, its scene item class, and the
// helpers every edit uses to notify. Not installed.
#pragma once

#include <vesk/reference/runtime.h>
#include <vesk/reference/scene.h>

#include <vesk/hierarchy.h>
#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/sceneItem.h>
#include <vesk/types.h>
#include <vesk/undoableCommand.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vesk_v3 {
class Attributes;
class Mount;
class Camera;
class ContextOps;
class Object3d;
class SceneItemOps;
class Transform3d;
} // namespace Vesk_v3

namespace VeskRef {

// Changes whenever a gateway link of any reference runtime changes.
std::uint64_t linkEpoch() noexcept;
void touchLinks() noexcept;
class RuntimeData;
// Brings the mount records of the scenes hung below gateways of `rt`'s chain
// to where their gateways are now: after linking and after any edit that may
// have renamed, moved, deleted or restored a gateway.
void syncMounts(const RuntimeData& rt) noexcept;

// The item class of the runtime: the path, and the node type read when the
// item was made (an item is a snapshot; the path never changes). It also
// remembers the node its path named then, with the runtime's serial and the
// structure and link epochs: while those are unchanged the path still names
// that node, so the handlers skip the name lookups (see RuntimeData::resolve).
class RefItem : public Vesk_v3::SceneItem {
public:
    RefItem(const Vesk_v3::Path& path, const std::string& type, NodeId node,
            std::uint64_t runtimeSerial)
        : SceneItem(path), fType(type), fNode(node), fSerial(runtimeSerial),
          fStructure(SceneModel::structureEpoch()), fLinks(linkEpoch()) {}
    std::string nodeType() const override { return fType; }
    std::vector<std::string> ancestorNodeTypes() const override {
        return SceneModel::typeLineage(fType);
    }
    // The node, when the item was made by runtime `serial` and nothing
    // moved since; else kNoNode.
    NodeId cachedNode(std::uint64_t serial) const noexcept {
        return serial == fSerial && fStructure == SceneModel::structureEpoch() &&
                       fLinks == linkEpoch()
                   ? fNode
                   : kNoNode;
    }

private:
    std::string fType;
    NodeId fNode;
    std::uint64_t fSerial, fStructure, fLinks;
};

// Where children of an item go: the item's own node, or, for a gateway, the
// pseudo-root of the runtime hung below it.
struct Container {
    std::shared_ptr<RuntimeData> rt;
    NodeId node = kNoNode;
};

// State of one runtime, shared by the public Runtime, the handlers, every
// interface and every command (so none of them can outlive it).
class RuntimeData : public std::enable_shared_from_this<RuntimeData> {
public:
    RuntimeData();
    // Unique in the process: no item of a runtime gone can pass for one of
    // a new runtime at the same address.
    const std::uint64_t serial;
    std::string name;
    char separator = '|';
    Vesk_v3::Rtid id = 0;
    SceneModel scene;
    // The runtime whose gateway node this scene hangs below, if any.
    std::shared_ptr<RuntimeData> mountParent;
    NodeId gatewayNode = kNoNode;
    // Gateway node -> runtime hung below it (weak: a child keeps its parent alive).
    std::unordered_map<NodeId, std::weak_ptr<RuntimeData>> nested;
    // The library's record of where this scene hangs (vesk/mount.h), kept at
    // mountPath() by syncMounts while the scene can be reached.
    mutable std::shared_ptr<Vesk_v3::Mount> mount;
    // The generation of `scene` the links of `nested` were made for: a scene
    // replaced since (a host's scene().clear()) has other nodes at those ids.
    std::uint64_t linkedGeneration = 0;

    // Whether the scene can be reached: top-level, or hung below an attached gateway.
    bool reachable() const;
    // The path of the gateway item, or the empty path for a top-level runtime.
    Vesk_v3::Path mountPath() const;
    Vesk_v3::Path pathOf(NodeId node) const;
    NodeId nodeAt(const Vesk_v3::Path& path) const;
    // The node an item names; throws std::invalid_argument naming the path
    // when the item is not one of this runtime's live items.
    NodeId nodeOf(const Vesk_v3::SceneItem::Ptr& item) const;
    // The node an item of this runtime names now, or kNoNode: what the item
    // remembers while nothing moved since it was made (O(1)), else one
    // lookup per path component.
    NodeId resolve(const Vesk_v3::SceneItem& item) const;
    Vesk_v3::SceneItem::Ptr itemOf(NodeId node) const;
    // The item of `node`, which `path` names now (the caller knows it does).
    Vesk_v3::SceneItem::Ptr itemAt(const Vesk_v3::Path& path, NodeId node) const;
    // The runtime hung below a gateway node, or null.
    std::shared_ptr<RuntimeData> nestedAt(NodeId node) const;
    Container containerOf(NodeId node);
    // The item that stands for a container: the node's, or the gateway's for
    // a nested pseudo-root; empty for the top-level pseudo-root.
    Vesk_v3::SceneItem::Ptr containerItem(NodeId node) const;
    // The topmost runtime of the chain of gateways.
    const RuntimeData& topmost() const;
};

// Notification helpers: each edit reports through exactly one of these.
void notifyAdd(const RuntimeData& rt, NodeId node);
void notifyPostDelete(const Vesk_v3::SceneItem::Ptr& item);
void notifyRename(const RuntimeData& rt, NodeId node, const Vesk_v3::Path& previous);
void notifyReparent(const RuntimeData& rt, NodeId node, const Vesk_v3::Path& previous);
// The same, when the caller has the current path already.
void notifyReparent(const RuntimeData& rt, NodeId node, const Vesk_v3::Path& previous,
                    const Vesk_v3::Path& current);
void notifySubtree(const RuntimeData& rt, NodeId container);
void notifyTransform(const RuntimeData& rt, NodeId node);
void notifyCamera(const RuntimeData& rt, NodeId node);
void notifyVisibility(const RuntimeData& rt, NodeId node);
void notifyAttribute(const RuntimeData& rt, NodeId node, const std::string& name);

// --- World matrices across gateways ---------------------------------------------------
// The world matrix of `node` (kPseudoRoot: of the runtime's top, the
// gateways' chain above it; the identity for a top-level runtime).
Mat4 worldMatrix(const RuntimeData& rt, NodeId node);
// Why giving `node` the transform `x` below a parent of world matrix
// `parentWorld` would make its world matrix, or one below it (in nested
// runtimes too), not finite; empty when none would. O(subtree).
std::string worldProblem(const RuntimeData& rt, NodeId node, const Xform& x,
                         const Mat4& parentWorld);
// The transform that gives `x.matrix() * m`, with the pivots of `x` kept;
// throws std::invalid_argument (naming `what`) when the transform form
// cannot hold that matrix exactly, up to rounding.
Xform refit(const Xform& x, const Mat4& m, const std::string& what);
// The inverse of an affine matrix; false when it has none (a scale of 0).
bool invertAffine(const Mat4& m, Mat4& inverse);

Vesk_v3::Matrix4d toMatrix4d(const Mat4& m);
Mat4 fromMatrix4d(const Vesk_v3::Matrix4d& m);
Vesk_v3::Vector3d toVector3d(const Vec3& v);

// Throws std::invalid_argument unless `name` is a valid node name.
void checkName(const std::string& name, const std::string& what);

// The node an interface or a command works on, with the generation of the
// scene it was read from: once the runtime's scene was replaced (load,
// clear, generate), the id names nothing, or another node, and get() throws
// the error of a deleted node instead of handing it out.
class HeldNode {
public:
    HeldNode(const RuntimeData& rt, NodeId id);
    // The id while its scene is the runtime's; else throws
    // std::invalid_argument ("Cannot <action> <name>: it was deleted.").
    NodeId get(const RuntimeData& rt, const char* action) const {
        if (rt.scene.generation() != fGeneration) refuse(action);
        return fId;
    }
    bool current(const RuntimeData& rt) const { return rt.scene.generation() == fGeneration; }
    // The id, unchecked: for callers that checked current() already.
    NodeId id() const { return fId; }

private:
    [[noreturn]] void refuse(const char* action) const;
    NodeId fId;
    std::uint64_t fGeneration;
    std::string fName; // the scene that could name it may be gone
};

// Whether `node` is in the scene a host sees: attached, in a runtime that can
// be reached (not below a deleted gateway). Only such a node has a path; a
// detached one would notify the partial path of its detached subtree, which
// may be another live item's.
bool isLive(const RuntimeData& rt, NodeId node);
// Throws std::invalid_argument ("Cannot <action> <name>: it was deleted.")
// unless `node` is live. Every command checks this when it is made and again
// whenever it runs.
void checkLive(const RuntimeData& rt, NodeId node, const char* action);

// Commands that change structure run once per do: executing a command that
// is done, or undoing one that is not, does nothing. So the record forms of
// SceneItemOps (which perform the edit) can hand out their command without
// risk that a host's execute() applies it twice.
//
// A host may keep a command a while before it runs it, and edit the scene in
// between; so every do checks again what its maker checked (nodes still
// attached, no cycle, the same children), and every undo what putting
// things back needs, and throws std::invalid_argument, changing nothing,
// when the scene no longer allows the edit.
//
// Its node ids are of the scene the command was made for: once the
// runtime's scene was replaced (load, clear, generate), every do and undo
// refuses as for a deleted node.
class StructureCommand : public Vesk_v3::UndoableCommand {
public:
    void execute() override {
        if (!fDone) redo();
    }
    void undo() override {
        if (!fDone) return;
        fSubject.get(*fRt, fAction);
        checkUndo();
        doUndo();
        syncMounts(*fRt); // a gateway may have been deleted or restored
        fDone = false;
    }
    void redo() override {
        if (fDone) return;
        fSubject.get(*fRt, fAction);
        check();
        doRedo();
        syncMounts(*fRt);
        fDone = true;
    }

protected:
    // `subject` (a node of the scene of `rt` now) names the command in its
    // errors: "Cannot <action> <subject's name>: it was deleted."
    StructureCommand(std::shared_ptr<RuntimeData> rt, NodeId subject, const char* action)
        : fRt(std::move(rt)), fSubject(*fRt, subject), fAction(action) {}
    // Throw std::invalid_argument when the edit, or its undo, cannot be done
    // now: other edits may have come between (a host's undo queue in another
    // order, an observer that edits while a command notifies).
    virtual void check() const = 0;
    virtual void checkUndo() const = 0;
    virtual void doUndo() = 0;
    virtual void doRedo() = 0;

    const std::shared_ptr<RuntimeData> fRt;

private:
    HeldNode fSubject;
    const char* fAction;
    bool fDone = false;
};

// The structural commands, shared by Hierarchy, SceneItemOps and ContextOps.
// Moves and ungroups keep the items where they are in the world, unless
// `keepLocal`: then they keep their local transform values.
std::shared_ptr<StructureCommand> makeInsertChildCmd(const std::shared_ptr<RuntimeData>& rt,
                                                     NodeId child, NodeId parent, NodeId pos,
                                                     bool keepLocal = false);
std::shared_ptr<StructureCommand> makeCreateGroupCmd(const std::shared_ptr<RuntimeData>& rt,
                                                     NodeId parent, const std::string& name,
                                                     std::size_t index);
std::shared_ptr<StructureCommand> makeReorderCmd(const std::shared_ptr<RuntimeData>& rt,
                                                 NodeId parent, const std::vector<NodeId>& order);
std::shared_ptr<StructureCommand> makeUngroupCmd(const std::shared_ptr<RuntimeData>& rt,
                                                 NodeId node, bool keepLocal = false);
std::shared_ptr<StructureCommand> makeDeleteCmd(const std::shared_ptr<RuntimeData>& rt,
                                                NodeId node);
// Deletes `nodes` (duplicates once; those below another of the list go with
// it) as one edit, in one pass per parent.
std::shared_ptr<StructureCommand> makeDeleteManyCmd(const std::shared_ptr<RuntimeData>& rt,
                                                    const std::vector<NodeId>& nodes);
std::shared_ptr<StructureCommand> makeDuplicateCmd(const std::shared_ptr<RuntimeData>& rt,
                                                   NodeId node);
std::shared_ptr<StructureCommand> makeRenameCmd(const std::shared_ptr<RuntimeData>& rt, NodeId node,
                                                const std::string& name);
// Puts `node` into a new group that takes its place.
std::shared_ptr<StructureCommand> makeGroupItemCmd(const std::shared_ptr<RuntimeData>& rt,
                                                   NodeId node);
// A new node of a known type named `name` (refused when taken) at the end
// of `parent`.
std::shared_ptr<StructureCommand> makeCreateNodeCmd(const std::shared_ptr<RuntimeData>& rt,
                                                    NodeId parent, const std::string& type,
                                                    const std::string& name);
// The node a done create / duplicate / group command made.
NodeId createdNode(const Vesk_v3::UndoableCommand& cmd);
// Its item while it is in the scene, else empty (also for other commands).
Vesk_v3::SceneItem::Ptr createdItem(const Vesk_v3::UndoableCommand& cmd);

std::shared_ptr<Vesk_v3::UndoableCommand> makeVisibilityCmd(const std::shared_ptr<RuntimeData>& rt,
                                                            NodeId node, bool visible);

// Interface makers, one per family.
std::shared_ptr<Vesk_v3::Hierarchy> makeHierarchy(const std::shared_ptr<RuntimeData>& rt,
                                                  const Vesk_v3::SceneItem::Ptr& item, NodeId node);
Vesk_v3::Hierarchy::ChildFilter defaultChildFilter();
std::shared_ptr<Vesk_v3::SceneItemOps> makeSceneItemOps(const std::shared_ptr<RuntimeData>& rt,
                                                        const Vesk_v3::SceneItem::Ptr& item,
                                                        NodeId node);
std::shared_ptr<Vesk_v3::ContextOps> makeContextOps(const std::shared_ptr<RuntimeData>& rt,
                                                    const Vesk_v3::SceneItem::Ptr& item,
                                                    NodeId node);
std::shared_ptr<Vesk_v3::Transform3d> makeTransform3d(const std::shared_ptr<RuntimeData>& rt,
                                                      const Vesk_v3::SceneItem::Ptr& item,
                                                      NodeId node);
std::shared_ptr<Vesk_v3::Camera> makeCamera(const std::shared_ptr<RuntimeData>& rt,
                                            const Vesk_v3::SceneItem::Ptr& item, NodeId node);
std::shared_ptr<Vesk_v3::Object3d> makeObject3d(const std::shared_ptr<RuntimeData>& rt,
                                                const Vesk_v3::SceneItem::Ptr& item, NodeId node);
std::shared_ptr<Vesk_v3::Attributes> makeAttributes(const std::shared_ptr<RuntimeData>& rt,
                                                    const Vesk_v3::SceneItem::Ptr& item,
                                                    NodeId node);

} // namespace VeskRef
