// SPDX-License-Identifier: Apache-2.0
// Structure: the commands that add, remove, move, rename and regroup nodes,
// and the Hierarchy, SceneItemOps and ContextOps interfaces built on them.
//
// Every command keeps node ids, not items: nodes are never freed, so after
// any sequence of undos and redos a command finds its nodes again, and each
// undo restores names, order and parents exactly.
#include "refInternal.h"

#include <vesk/contextOps.h>
#include <vesk/mount.h>
#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>
#include <vesk/sceneItemOps.h>

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

using namespace Vesk_v3;

namespace VeskRef {

namespace {

// A null item yields a placeholder, so the error messages below can name an item before anything
// has checked that it exists.
std::string str(const SceneItem::Ptr& item) {
    return item ? PathString::string(item->path()) : std::string("<empty item>");
}

// The path of a child `name` of `parent`, from the parent's path: no walk up.
Path childPath(const RuntimeData& rt, const Path& parentPath, NodeId parent,
               const std::string& name) {
    // A child of the top starts a new path segment carrying this runtime's id and separator.
    // Deeper down the name is appended to the parent's last segment, so B below A extends the
    // segment that holds A.
    return parent == kPseudoRoot ? Path(parentPath.getSegments()) +
                                       PathSegment(PathComponent(name), rt.id, rt.separator)
                                 : parentPath + PathComponent(name);
}

// Names made unique among the children of `parent` and every name given
// before, as SceneModel::uniqueChildName one move at a time would make them.
// The next number to try is kept per stem: numbers are only ever taken here,
// so every number below it is taken still, and n names cost O(n) lookups,
// not O(n^2).
class UniqueNames {
public:
    // The scene is held by reference and read at each take(), so the children of the parent as
    // they stand at that moment count as taken.
    UniqueNames(const SceneModel& s, NodeId parent) : fScene(s), fParent(parent) {}
    // A free name comes back unchanged. Otherwise the trailing digits are dropped and numbers are
    // tried from 1: with "ball7" taken, the stem is "ball" and the candidates are "ball1", "ball2"
    // and so on. A name made of digits has an empty stem, so a taken "12" tries "1", "2" and
    // onwards.
    std::string take(const std::string& base) {
        if (free(base)) return keep(base);
        std::size_t stemEnd = base.size();
        while (stemEnd > 0 && base[stemEnd - 1] >= '0' && base[stemEnd - 1] <= '9')
            --stemEnd;
        const std::string stem = base.substr(0, stemEnd);
        // emplace leaves an existing counter alone, so 1 is just the start for a stem not met
        // before. The reference writes through to the map, which is how the loop's progress
        // survives to the next call.
        std::size_t& next = fNext.emplace(stem, 1).first->second;
        for (;; ++next) {
            std::string candidate = stem + std::to_string(next);
            if (free(candidate)) {
                // Steps past the number being handed out. If "ball" exists and two more "ball"
                // arrive, the first gets "ball1" and leaves the counter at 2, so the second starts
                // at "ball2" without testing "ball1" again.
                ++next;
                return keep(std::move(candidate));
            }
        }
    }

private:
    // Both tests are needed: names handed out earlier belong to nodes that are not below this
    // parent yet, so the scene alone would offer them twice.
    bool free(const std::string& name) const {
        return fTaken.count(name) == 0 && fScene.child(fParent, name) == kNoNode;
    }
    std::string keep(std::string name) {
        fTaken.insert(name);
        return name;
    }
    const SceneModel& fScene;
    NodeId fParent;
    std::unordered_set<std::string> fTaken;
    std::unordered_map<std::string, std::size_t> fNext;
};

// --- Checks, made by the command makers and again by every do ----------------------------

void checkAttached(const RuntimeData& rt, NodeId node, const char* action) {
    checkLive(rt, node, action);
}

// Whether `path` is `prefix` or below it, segment by segment.
bool atOrBelow(const Path& path, const Path& prefix) {
    // All segments of the prefix but its last must match whole. The last one may be the mere
    // beginning of the path's segment, compared by component: a/b covers a/b/c, and also a/b
    // followed by a further segment, but not a/bc.
    const Path::Segments& p = path.getSegments();
    const Path::Segments& f = prefix.getSegments();
    // An empty prefix covers nothing. The test also keeps the subtraction below from wrapping
    // around at size 0.
    if (f.empty() || p.size() < f.size()) return false;
    const std::size_t last = f.size() - 1;
    for (std::size_t i = 0; i < last; ++i)
        if (p[i] != f[i]) return false;
    const PathSegment& mine = p[last];
    return mine.runTimeId() == f[last].runTimeId() && mine.size() >= f[last].size() &&
           std::equal(f[last].begin(), f[last].end(), mine.begin());
}

// Whether `id` is a scene of this runtime's chain of gateway= links: its
// gateway may be deleted, the scene comes back with the undo.
bool linkedScene(const RuntimeData& rt, Rtid id) {
    // Walks the links with an explicit stack from the topmost runtime, so it finds scenes hung
    // above, beside or below this one. Links whose runtime is gone fail to lock and are skipped.
    std::vector<const RuntimeData*> todo{&rt.topmost()};
    while (!todo.empty()) {
        const RuntimeData* r = todo.back();
        todo.pop_back();
        for (const auto& link : r->nested)
            if (const auto child = link.second.lock()) {
                if (child->id == id) return true;
                todo.push_back(child.get());
            }
    }
    return false;
}

// Refuses to take `node` out of the scene (with what is below it when
// `below`) while another runtime's document is mounted there: it would
// stay open, unreachable, with whatever edits it holds.
void checkNoMountedDocument(const RuntimeData& rt, NodeId node, const char* action, bool below) {
    // With nothing mounted the check ends here, before the node's path has to be worked out.
    const std::vector<Mount::Record> mounts = Mount::list();
    if (mounts.empty()) return;
    const Path where = rt.pathOf(node);
    for (const Mount::Record& m : mounts) {
        // A delete takes the whole subtree, so a gateway anywhere at or below the node counts. An
        // ungroup removes just the node while its children stay in the scene, so only a gateway
        // exactly there does.
        if (!(below ? atOrBelow(m.gateway, where) : m.gateway == where)) continue;
        if (linkedScene(rt, m.runTimeId)) continue;
        // The record may name a runtime the manager no longer knows, in which case the message
        // falls back to the number.
        const std::string doc = RunTimeMgr::instance().hasId(m.runTimeId)
                                    ? RunTimeMgr::instance().getName(m.runTimeId)
                                    : std::to_string(m.runTimeId);
        throw std::invalid_argument(
            std::string("Cannot ") + action + " " + PathString::string(where) + ": document '" +
            doc + "' is mounted " +
            (m.gateway == where ? "on it" : "below it, at " + PathString::string(m.gateway)) +
            "; close the document first.");
    }
}

// The top is not a node that can be attached or deleted, so it is tested differently: it is usable
// as long as the runtime itself can still be reached.
void checkParent(const RuntimeData& rt, NodeId parent, const char* action) {
    if (parent != kPseudoRoot)
        checkAttached(rt, parent, action);
    else if (!rt.reachable())
        throw std::invalid_argument(std::string("Cannot ") + action + " the top of runtime " +
                                    rt.name + ": its gateway was deleted.");
}

void checkFreeName(const RuntimeData& rt, NodeId parent, const std::string& name,
                   const char* action) {
    // For commands that use a name exactly as given. Those that pick a unique name have no need of
    // this check.
    if (rt.scene.child(parent, name) != kNoNode) {
        // There may be no item standing for the top of a runtime, so a null result is replaced by
        // the runtime's name.
        const auto parentItem = rt.containerItem(parent);
        throw std::invalid_argument(std::string("Cannot ") + action + " " + name + " under " +
                                    (parentItem ? PathString::string(parentItem->path())
                                                : "the top of runtime " + rt.name) +
                                    ": a child already has that name.");
    }
}

// The matrix of `parent` within the scene (the identity for the top).
Mat4 parentMatrix(const SceneModel& s, NodeId parent) {
    return parent == kPseudoRoot || parent == kNoNode ? identity() : s.inclusiveMatrix(parent);
}

// Checks moving `child` under `parent` (before `pos`) and returns the
// transform it gets there: its own, or (unless `keepLocal`) the one that
// keeps it where it is in the world. Both parents are in one runtime, so
// the gateways above them do not change the new local matrix.
Xform checkInsertChild(const RuntimeData& rt, NodeId child, NodeId parent, NodeId pos,
                       bool keepLocal) {
    // Run by the maker, by check() and once more in the do, where the returned transform is used.
    // It changes nothing, so a throw at any point leaves the scene as it was. The checks on both
    // nodes come first because the later steps read their parents and matrices.
    const SceneModel& s = rt.scene;
    checkAttached(rt, child, "move");
    checkParent(rt, parent, "move items under");
    // This covers the child itself as well as its descendants. Such a move would close a loop that
    // no longer hangs from the top.
    if (s.isAncestorOrSelf(child, parent))
        throw std::invalid_argument("Cannot move " + PathString::string(rt.pathOf(child)) +
                                    " under itself or one of its descendants.");
    // The child cannot be its own position: the do detaches it before it looks up the index of the
    // position, and by then it would have none. kNoNode stands for the end of the list.
    if (pos != kNoNode && (pos == child || s.node(pos).parent != parent))
        throw std::invalid_argument("The position " + s.node(pos).name +
                                    " is not a child of the new parent.");
    Xform x = s.xform(child);
    const NodeId oldParent = s.node(child).parent;
    const auto where = [&] {
        return PathString::string(rt.pathOf(child)) + " under " +
               (parent == kPseudoRoot ? "the top" : s.node(parent).name);
    };
    // Under the same parent the move is a mere change of order, so the transform stays as it is.
    if (!keepLocal && oldParent != parent) {
        const Mat4 from = parentMatrix(s, oldParent), to = parentMatrix(s, parent);
        // Equal parent matrices need no correction. Skipping it leaves the child's values exactly
        // as they were instead of passing them through an inverse and its rounding.
        if (from != to) {
            Mat4 inverse;
            if (!invertAffine(to, inverse))
                throw std::invalid_argument(
                    "Cannot move " + where() +
                    " keeping where it is: the new parent's world matrix has a scale of 0 (move "
                    "it keeping its local values instead).");
            // The correction is the old parent's matrix followed by the inverse of the new one.
            // With translations along x alone: old parent at 5, child at 1, world 6; new parent at
            // 2 gives a correction of 5 - 2 = 3, so the child gets 4 and 2 + 4 is 6 again.
            x = refit(x, multiply(from, inverse), PathString::string(rt.pathOf(child)));
        }
    }
    // Below a far-off parent a world matrix could overflow, here or in a
    // runtime hung below.
    const std::string problem = worldProblem(rt, child, x, worldMatrix(rt, parent));
    if (!problem.empty())
        throw std::invalid_argument("Cannot move " + where() + ": " + problem + ".");
    // May equal the present transform; the do compares the two to decide whether there is anything
    // to set and announce.
    return x;
}

// Putting `node` back below `parent` as `name` (an undo): `parent` is in the
// scene and not below `node`, no other child but `except` has that name, and
// the world matrices stay finite.
void checkPutBack(const RuntimeData& rt, NodeId node, const Xform& x, NodeId parent,
                  const std::string& name, NodeId except, const char* action) {
    // `except` is a node that holds the place now but leaves it in the same step, so its name does
    // not count as taken: the group when its item comes back out, the item when the group goes
    // back in.
    const SceneModel& s = rt.scene;
    checkParent(rt, parent, action);
    if (s.isAncestorOrSelf(node, parent))
        throw std::invalid_argument(std::string("Cannot ") + action + " " + s.node(node).name +
                                    ": its old parent is below it now.");
    // Finding `node` itself is fine: it may still be a child of that parent, as after a move that
    // only changed its position.
    const NodeId other = s.child(parent, name);
    if (other != kNoNode && other != node && other != except)
        throw std::invalid_argument(std::string("Cannot ") + action + " " + name +
                                    ": another child of its old parent has that name now.");
    const std::string problem = worldProblem(rt, node, x, worldMatrix(rt, parent));
    if (!problem.empty())
        throw std::invalid_argument(std::string("Cannot ") + action + " " + name + ": " + problem +
                                    ".");
}

void checkReorder(const RuntimeData& rt, NodeId parent, const std::vector<NodeId>& order) {
    // Both lists are sorted as copies and compared, so a missing, foreign or repeated id fails
    // alike. For children 3, 5, 7 the order 7, 3, 3 sorts to 3, 3, 7 and is refused, although the
    // counts agree.
    const auto& children = rt.scene.node(parent).children;
    std::vector<NodeId> sortedOld = children, sortedNew = order;
    std::sort(sortedOld.begin(), sortedOld.end());
    std::sort(sortedNew.begin(), sortedNew.end());
    if (sortedOld != sortedNew)
        throw std::invalid_argument("A reorder must list every child exactly once (" +
                                    std::to_string(children.size()) + " children, " +
                                    std::to_string(order.size()) + " given).");
}

void checkUngroup(const RuntimeData& rt, NodeId node) {
    checkAttached(rt, node, "ungroup");
    // The children move out and follow; the group itself goes.
    checkNoMountedDocument(rt, node, "ungroup", false);
    // The gateway first: its own node has no children, and "it has no
    // children" would be wrong for an item whose children are another scene.
    if (const auto below = rt.nestedAt(node))
        throw std::invalid_argument("Cannot ungroup the gateway " +
                                    PathString::string(rt.pathOf(node)) +
                                    ": the scene of runtime '" + below->name + "' hangs below it.");
    // Ungrouping a leaf would only delete it.
    if (rt.scene.node(node).children.empty())
        throw std::invalid_argument("Cannot ungroup " + PathString::string(rt.pathOf(node)) +
                                    ": it has no children.");
}

// The node finding its own name is accepted, so renaming to the present name passes and is left to
// the command to treat as no change.
void checkRename(const RuntimeData& rt, NodeId node, const std::string& name) {
    checkAttached(rt, node, "rename");
    const NodeId sibling = rt.scene.child(rt.scene.node(node).parent, name);
    if (sibling != kNoNode && sibling != node)
        throw std::invalid_argument("Cannot rename " + PathString::string(rt.pathOf(node)) +
                                    " to " + name + ": a sibling already has that name.");
}

// Moves one node to a new parent or a new position. Everything the undo needs is recorded by the
// do, not by the constructor, so each redo records afresh what it found.
class InsertChildCmd : public StructureCommand {
public:
    InsertChildCmd(std::shared_ptr<RuntimeData> rt, NodeId child, NodeId parent, NodeId pos,
                   bool keepLocal)
        : StructureCommand(std::move(rt), child, "move"), fChild(child), fParent(parent), fPos(pos),
          fKeepLocal(keepLocal) {}

protected:
    // Only the throw matters here; the transform is worked out again in the do, against the scene
    // as it is then.
    void check() const override { checkInsertChild(*fRt, fChild, fParent, fPos, fKeepLocal); }
    void checkUndo() const override {
        checkAttached(*fRt, fChild, "move back");
        // No node makes room during this undo, hence kNoNode: any other child that took the old
        // name blocks it.
        checkPutBack(*fRt, fChild, fOldXform, fOldParent, fOldName, kNoNode, "move back");
    }
    void doRedo() override {
        SceneModel& s = fRt->scene;
        // The old path has to be read before the detach, while the child still has its place;
        // observers are told of the move by it.
        const Path oldPath = fRt->pathOf(fChild);
        // This needs the child's present parent, so it comes before the detach. It can also throw,
        // and at this point nothing has changed yet.
        const Xform x = checkInsertChild(*fRt, fChild, fParent, fPos, fKeepLocal);
        fOldXform = s.xform(fChild);
        fOldParent = s.node(fChild).parent;
        fOldName = s.node(fChild).name;
        fOldIndex = s.detach(fChild);
        // Under its own parent the child keeps its name. Under another one it gets a number if the
        // name is taken there, and the undo goes back to fOldName.
        const std::string name =
            fParent == fOldParent ? fOldName : s.uniqueChildName(fParent, fOldName);
        if (name != fOldName) s.rename(fChild, name);
        // The index is looked up after the detach on purpose. Moving a before c in [a, b, c]
        // leaves [b, c], where c is at 1, and gives [b, a, c]. The index from before the detach,
        // 2, would have put a behind c.
        s.attach(fChild, fParent, fPos == kNoNode ? SceneModel::npos : s.indexOf(fPos));
        if (x != fOldXform) s.setXform(fChild, x);
        // Announced once name, place and transform are all final. The transform has its own
        // notification, sent just when the values differ.
        notifyReparent(*fRt, fChild, oldPath);
        if (x != fOldXform) notifyTransform(*fRt, fChild);
    }
    void doUndo() override {
        SceneModel& s = fRt->scene;
        const Path current = fRt->pathOf(fChild);
        // Compares with the transform in the scene now, so the old values are restored and
        // announced exactly when they differ from what is there.
        const bool moved = s.xform(fChild) != fOldXform;
        s.detach(fChild);
        // Renamed while detached, so the child joins its old siblings already under the name
        // checkUndo found free.
        s.rename(fChild, fOldName);
        // fOldIndex was the child's place before the do took it out, and here it is out again, so
        // the same index fits: a taken from the front of [a, b, c] goes back at 0 into [b, c].
        s.attach(fChild, fOldParent, fOldIndex);
        if (moved) s.setXform(fChild, fOldXform);
        notifyReparent(*fRt, fChild, current);
        if (moved) notifyTransform(*fRt, fChild);
    }

private:
    // fPos is the sibling to insert before, or kNoNode to append. It is kept as an id, not an
    // index, so it is still right if the siblings shift between making and doing.
    NodeId fChild, fParent, fPos;
    bool fKeepLocal;
    Xform fOldXform;
    NodeId fOldParent = kNoNode;
    std::string fOldName;
    std::size_t fOldIndex = 0;
};

// Commands that make a node: the first redo creates it, later redos
// re-attach the same node.
class CreatingCommand : public StructureCommand {
public:
    // kNoNode until the first do. Afterwards the id stays the same through undos and redos, even
    // while the node is out of the scene; createdItem() returns null during that time.
    NodeId created() const { return fNode; }
    // The item of the node made, while it is in the scene.
    SceneItem::Ptr createdItem() const {
        return fNode != kNoNode && isLive(*fRt, fNode) ? fRt->itemOf(fNode) : nullptr;
    }

protected:
    // A subclass that learns parent and index from the scene passes kNoNode and 0 here and must
    // set both in its first do, before reattach() can rely on them.
    CreatingCommand(std::shared_ptr<RuntimeData> rt, NodeId subject, const char* action,
                    NodeId parent, std::size_t index)
        : StructureCommand(std::move(rt), subject, action), fParent(parent), fIndex(index) {}

    // Later dos put the node made by the first one back where it was.
    void reattach() { fRt->scene.attach(fNode, fParent, fIndex); }
    void checkUndo() const override {
        // Undoing a creation takes out whatever was put below the node too, so the search for
        // mounted documents covers the whole subtree.
        checkAttached(*fRt, fNode, "remove");
        checkNoMountedDocument(*fRt, fNode, "remove", true);
    }
    // Undoing a creation detaches the node, kept for the next do.
    void doUndo() override {
        // The item is fetched while the node still has its place, because observers are told of
        // the removal by that item.
        const auto item = fRt->itemOf(fNode);
        fRt->scene.detach(fNode);
        notifyPostDelete(item);
    }

    // fParent and fIndex say where reattach() puts the node. fNode doubles as the mark of the
    // first do: while it is kNoNode the node has yet to be made.
    NodeId fParent;
    std::size_t fIndex;
    NodeId fNode = kNoNode;
};

// Creates a node under exactly the name asked for. Nothing is renumbered, so a name taken in the
// meantime makes the do fail.
class CreateNodeCmd : public CreatingCommand {
public:
    CreateNodeCmd(std::shared_ptr<RuntimeData> rt, NodeId parent, std::string type,
                  std::string name)
        : CreatingCommand(std::move(rt), parent, "create items under", parent, SceneModel::npos),
          fType(std::move(type)), fName(std::move(name)) {}

protected:
    void check() const override {
        checkParent(*fRt, fParent, "create items under");
        checkFreeName(*fRt, fParent, fName, "create");
    }
    void doRedo() override {
        SceneModel& s = fRt->scene;
        if (fNode == kNoNode) {
            fNode = s.addNode(fParent, fName, fType);
            // Replaces npos by the place the node really got. Added to a parent with three
            // children it is at 3, and a redo puts it back at 3.
            fIndex = s.indexOf(fNode);
        } else {
            reattach();
        }
        notifyAdd(*fRt, fNode);
    }

private:
    std::string fType, fName;
};

// Creates an empty Xform node. A taken name is no error here, because the first do picks a free
// one from it.
class CreateGroupCmd : public CreatingCommand {
public:
    CreateGroupCmd(std::shared_ptr<RuntimeData> rt, NodeId parent, std::string name,
                   std::size_t index)
        : CreatingCommand(std::move(rt), parent, "create a group under", parent, index),
          fName(std::move(name)) {}

protected:
    // The name needs no check: it is a mere wish at the first do, and at later ones the node
    // already carries the name it was given.
    void check() const override { checkParent(*fRt, fParent, "create a group under"); }
    void doRedo() override {
        SceneModel& s = fRt->scene;
        if (fNode == kNoNode) {
            // The unique name is chosen in the do and not in the maker, so it fits the children
            // present at that moment.
            fNode = s.addNode(fParent, s.uniqueChildName(fParent, fName), "Xform", fIndex);
            fIndex = s.indexOf(fNode);
        } else {
            reattach();
        }
        notifyAdd(*fRt, fNode);
    }

private:
    std::string fName;
};

// Copies a node with what is below it, next to the original. The copy is made once and then
// detached and re-attached, so edits to the source after the first do are not picked up by a redo,
// and later commands that hold ids from the copy still find their nodes.
class DuplicateCmd : public CreatingCommand {
public:
    DuplicateCmd(std::shared_ptr<RuntimeData> rt, NodeId source)
        : CreatingCommand(std::move(rt), source, "duplicate", kNoNode, 0), fSource(source) {}

protected:
    // The first do copies the source; later ones only re-attach the copy.
    void check() const override {
        // The source matters just for the first do. A redo needs only the place where the copy
        // goes.
        if (fNode == kNoNode)
            checkAttached(*fRt, fSource, "duplicate");
        else
            checkParent(*fRt, fParent, "duplicate items under");
    }
    void doRedo() override {
        SceneModel& s = fRt->scene;
        if (fNode == kNoNode) {
            fParent = s.node(fSource).parent;
            // Directly behind the source: a source at 2 puts its copy at 3.
            fIndex = s.indexOf(fSource) + 1;
            fNode = s.copySubtree(fSource, fParent,
                                  s.uniqueChildName(fParent, s.node(fSource).name), fIndex);
        } else {
            reattach();
        }
        notifyAdd(*fRt, fNode);
    }

private:
    NodeId fSource;
};

// Puts a new Xform node in the place of an item and the item below it. The do leaves the item's
// own transform untouched, and the undo reverses both steps.
class GroupItemCmd : public CreatingCommand {
public:
    GroupItemCmd(std::shared_ptr<RuntimeData> rt, NodeId node)
        : CreatingCommand(std::move(rt), node, "group", kNoNode, 0), fItem(node) {}

protected:
    void check() const override {
        checkAttached(*fRt, fItem, "group");
        // On a redo the group returns with the name it already has. The item is passed as the
        // exception because it leaves that parent for the group in the same step.
        if (fNode != kNoNode)
            checkPutBack(*fRt, fNode, fRt->scene.xform(fNode), fParent, fRt->scene.node(fNode).name,
                         fItem, "group items under");
    }
    void checkUndo() const override {
        const SceneModel& s = fRt->scene;
        checkAttached(*fRt, fNode, "remove the group");
        checkAttached(*fRt, fItem, "ungroup");
        // The group goes, with whatever it holds: only the item may be in it.
        if (s.node(fItem).parent != fNode || s.node(fNode).children.size() != 1)
            throw std::invalid_argument("Cannot remove the group " + s.node(fNode).name +
                                        ": it holds other items than " + s.node(fItem).name +
                                        " now.");
        // The item goes back out under the name and transform it has now, not those of the do. The
        // group's name does not block it, as the group leaves.
        checkPutBack(*fRt, fItem, s.xform(fItem), fParent, s.node(fItem).name, fNode, "ungroup");
    }
    void doRedo() override {
        SceneModel& s = fRt->scene;
        const Path oldPath = fRt->pathOf(fItem);
        if (fNode == kNoNode) {
            fParent = s.node(fItem).parent;
            fIndex = s.indexOf(fItem);
            // Grouping b in [a, b, c] gives fIndex 1, then [a, group, b, c], and [a, group, c]
            // once b is detached. The name is chosen while the item is still a child here, so the
            // group cannot take the item's name.
            fNode = s.addNode(fParent, s.uniqueChildName(fParent, "group"), "Xform", fIndex);
            s.detach(fItem);
        } else {
            // The item must go first here: [a, b, c] becomes [a, c], and the group put at 1 gives
            // [a, group, c], the same order as after the first do.
            s.detach(fItem);
            reattach();
        }
        s.attach(fItem, fNode, 0);
        // The group is announced before the item moves into it, so the parent in the item's new
        // path is already known to observers.
        notifyAdd(*fRt, fNode);
        notifyReparent(*fRt, fItem, oldPath);
    }
    void doUndo() override {
        SceneModel& s = fRt->scene;
        const Path current = fRt->pathOf(fItem);
        // Both the item's path and the group's item are read before the detaches below, while the
        // two nodes still have their places.
        const auto group = fRt->itemOf(fNode);
        // [a, group, c] becomes [a, c], and the item then takes the group's place at fIndex 1. It
        // must also leave the group, or it would still be a child of the node kept for the redo.
        s.detach(fNode);
        s.detach(fItem);
        s.attach(fItem, fParent, fIndex);
        // The move comes first and the deletion second, so the item is no longer known under the
        // group's path when that path is reported gone.
        notifyReparent(*fRt, fItem, current);
        notifyPostDelete(group);
    }

private:
    NodeId fItem;
};

// Replaces the order of a parent's children by another order of the same nodes. A child added or
// removed since makes do and undo fail in checkReorder, as the stored list no longer names the
// children exactly.
class ReorderCmd : public StructureCommand {
public:
    ReorderCmd(std::shared_ptr<RuntimeData> rt, NodeId parent, std::vector<NodeId> order)
        : StructureCommand(std::move(rt), parent, "reorder the children of"), fParent(parent),
          fNew(std::move(order)) {}

protected:
    void check() const override {
        checkParent(*fRt, fParent, "reorder the children of");
        checkReorder(*fRt, fParent, fNew);
    }
    void checkUndo() const override {
        checkParent(*fRt, fParent, "reorder the children of");
        checkReorder(*fRt, fParent, fOld);
    }
    // The order to come back to is the one the do found, not the one at making.
    void doRedo() override {
        fOld = fRt->scene.node(fParent).children;
        apply(fNew);
    }
    void doUndo() override { apply(fOld); }

private:
    // Used by both directions; one notification for the parent's subtree stands for the whole
    // change, however many children moved.
    void apply(const std::vector<NodeId>& order) {
        fRt->scene.setChildOrder(fParent, order);
        notifySubtree(*fRt, fParent);
    }
    NodeId fParent;
    std::vector<NodeId> fNew, fOld;
};

// Moves the n children as one run: one pass over the parent's children and
// one over the group's, so ungroup and its undo cost O(n + siblings), not a
// shift of the sibling vector per child.
class UngroupCmd : public StructureCommand {
public:
    // Keeps only the node and the mode; parent, index, children, names and transforms are read
    // from the scene at each do.
    UngroupCmd(std::shared_ptr<RuntimeData> rt, NodeId node, bool keepLocal)
        : StructureCommand(std::move(rt), node, "ungroup"), fNode(node), fKeepLocal(keepLocal) {}

protected:
    // A do would fail exactly where plan() throws, so planning and dropping the result is the
    // check.
    void check() const override { plan(); }
    void checkUndo() const override {
        const SceneModel& s = fRt->scene;
        checkParent(*fRt, fParent, "regroup the children of");
        // The undo takes back the run of children the do put in the group's place.
        const auto& siblings = s.node(fParent).children;
        // The size test comes first so that the loop cannot read past the end. Ungrouping g with x
        // and y in [a, g, d] gives [a, x, y, d]; with fIndex 1 the undo needs x at 1 and y at 2,
        // with nothing in between.
        bool inPlace = fIndex + fChildren.size() <= siblings.size();
        for (std::size_t i = 0; inPlace && i < fChildren.size(); ++i)
            inPlace = siblings[fIndex + i] == fChildren[i];
        if (!inPlace)
            throw std::invalid_argument("Cannot regroup the children of " + s.node(fNode).name +
                                        ": they moved since.");
        // A moved child may bear the group's name by now: it goes back below the group, so the
        // name becomes free. Any other child with that name stays and blocks the undo.
        const NodeId other = s.child(fParent, s.node(fNode).name);
        if (other != kNoNode &&
            std::find(fChildren.begin(), fChildren.end(), other) == fChildren.end())
            throw std::invalid_argument("Cannot regroup the children of " + s.node(fNode).name +
                                        ": another child has that name now.");
        // The group is out of the scene at this point, so its world matrix is put together from
        // its own local matrix and that of the parent it returns to. The children are then tested
        // below it with their old transforms.
        const Mat4 groupWorld = multiply(s.localMatrix(fNode), worldMatrix(*fRt, fParent));
        for (std::size_t i = 0; i < fChildren.size(); ++i) {
            const std::string problem = worldProblem(*fRt, fChildren[i], fOld[i], groupWorld);
            if (!problem.empty())
                throw std::invalid_argument("Cannot regroup " + s.node(fChildren[i]).name + ": " +
                                            problem + ".");
        }
    }
    void doRedo() override {
        SceneModel& s = fRt->scene;
        // Comes before any change, since it can throw. Its entries are in the order of the group's
        // children, which is also the order of fChildren, so index i means the same child
        // throughout.
        const std::vector<Xform> xforms = plan();
        fParent = s.node(fNode).parent;
        fChildren = s.node(fNode).children;
        fIndex = s.indexOf(fNode);
        // Item and path are taken while the group is in the scene; the children's old paths are
        // built from this path.
        const auto group = fRt->itemOf(fNode);
        const Path groupPath = group->path();
        // The children take their names while the group still has its own:
        // no child takes over the group's path, so no observer mistakes a
        // moved child for the deleted group.
        UniqueNames unique(s, fParent);
        // A redo starts over: the names and transforms recorded are those the children have now,
        // not those of an earlier do.
        fNames.clear();
        fNames.reserve(fChildren.size());
        std::vector<std::string> newNames;
        newNames.reserve(fChildren.size());
        std::vector<Path> oldPaths;
        oldPaths.reserve(fChildren.size());
        for (NodeId c : fChildren) {
            fNames.push_back(s.node(c).name);
            // With a "ball" already beside the group, a child "ball" becomes "ball1" while a child
            // "x" stays "x". The old name is kept in fNames for the undo, the new one is needed
            // for the rename and the path below.
            newNames.push_back(unique.take(fNames.back()));
            oldPaths.push_back(groupPath + PathComponent(fNames.back()));
        }
        s.detachChildren(fNode, 0, fChildren.size());
        // Renamed between detach and attach, while they belong to no parent, so two children never
        // meet under one name on the way.
        for (std::size_t i = 0; i < fChildren.size(); ++i)
            if (newNames[i] != fNames[i]) s.rename(fChildren[i], newNames[i]);
        // Placed behind the group, which goes afterwards: [a, g, d] becomes [a, g, x, y, d] and
        // then [a, x, y, d]. The run therefore starts at fIndex, which is where the undo looks for
        // it.
        s.attachChildren(fParent, fIndex + 1, fChildren);
        s.detach(fNode);
        fOld.clear();
        fOld.reserve(fChildren.size());
        for (std::size_t i = 0; i < fChildren.size(); ++i) {
            // Recorded before the new value is set, for every child, so that fOld lines up with
            // fChildren even where nothing changes.
            fOld.push_back(s.xform(fChildren[i]));
            if (xforms[i] != fOld[i]) s.setXform(fChildren[i], xforms[i]);
        }
        const Path parentPath = fRt->pathOf(fParent);
        for (std::size_t i = 0; i < fChildren.size(); ++i) {
            // Both paths are passed in, made from paths already at hand, so the position of each
            // child need not be traced up to the top again.
            notifyReparent(*fRt, fChildren[i], oldPaths[i],
                           childPath(*fRt, parentPath, fParent, newNames[i]));
            if (xforms[i] != fOld[i]) notifyTransform(*fRt, fChildren[i]);
        }
        // Sent last, when each child has been announced at its new path, so the deletion does not
        // seem to take the children along.
        notifyPostDelete(group);
    }
    void doUndo() override {
        SceneModel& s = fRt->scene;
        // The present paths are gathered before the run is detached. The names come from the scene
        // rather than from the do, so they match what observers know.
        const Path parentPath = fRt->pathOf(fParent);
        std::vector<Path> current;
        current.reserve(fChildren.size());
        for (NodeId c : fChildren)
            current.push_back(childPath(*fRt, parentPath, fParent, s.node(c).name));
        // The children are the run the do put in the group's place.
        s.detachChildren(fParent, fIndex, fChildren.size());
        // Old names go back before the children join the group again. They were unique there,
        // though they may not be among the children of the parent.
        for (std::size_t i = 0; i < fChildren.size(); ++i)
            if (s.node(fChildren[i]).name != fNames[i]) s.rename(fChildren[i], fNames[i]);
        std::vector<bool> moved(fChildren.size());
        // Noted for each child before the transforms are touched, because after the loop below the
        // old and present values can no longer be told apart.
        for (std::size_t i = 0; i < fChildren.size(); ++i)
            moved[i] = s.xform(fChildren[i]) != fOld[i];
        // The children are hung below the group while it is still detached, then the group returns
        // in one step: [a, x, y, d] becomes [a, d] and then [a, g, d].
        s.attachChildren(fNode, 0, fChildren);
        s.attach(fNode, fParent, fIndex);
        for (std::size_t i = 0; i < fChildren.size(); ++i)
            if (moved[i]) s.setXform(fChildren[i], fOld[i]);
        // The group is announced before the children move into it, the reverse of the do, where it
        // is reported deleted after they have left.
        notifyAdd(*fRt, fNode);
        const Path groupPath = fRt->pathOf(fNode);
        for (std::size_t i = 0; i < fChildren.size(); ++i) {
            notifyReparent(*fRt, fChildren[i], current[i], groupPath + PathComponent(fNames[i]));
            if (moved[i]) notifyTransform(*fRt, fChildren[i]);
        }
    }

public:
    // Checks the ungroup and returns the children's transforms after it:
    // their own, or (unless fKeepLocal) what keeps them where they are, the
    // group's matrix carried down into each.
    std::vector<Xform> plan() const {
        // Reads the scene without changing it, so the maker, check() and the do can all call it.
        checkUngroup(*fRt, fNode);
        const SceneModel& s = fRt->scene;
        const auto& children = s.node(fNode).children;
        std::vector<Xform> xforms;
        xforms.reserve(children.size());
        // A group without a transform has nothing to hand down, so its children keep their values
        // exactly, as they do with fKeepLocal.
        const bool carry = !fKeepLocal && s.node(fNode).xform;
        const Mat4 group = s.localMatrix(fNode);
        // After the ungroup the children hang below the group's parent, so this is the world
        // matrix their new transforms are tested against.
        const Mat4 parentWorld = worldMatrix(*fRt, s.node(fNode).parent);
        for (NodeId c : children) {
            // With translations along x: a group at 5 holding a child at 1 gives the child 6, and
            // below the unchanged parent it stays where it was.
            xforms.push_back(carry ? refit(s.xform(c), group, PathString::string(fRt->pathOf(c)))
                                   : s.xform(c));
            const std::string problem = worldProblem(*fRt, c, xforms.back(), parentWorld);
            if (!problem.empty())
                throw std::invalid_argument("Cannot ungroup " + s.node(c).name + ": " + problem +
                                            ".");
        }
        return xforms;
    }

private:
    NodeId fNode;
    bool fKeepLocal;
    // fParent and fIndex tell where the group was. The three lists below run in parallel: entry i
    // holds a child, its name before the do and its transform before the do.
    NodeId fParent = kNoNode;
    std::size_t fIndex = 0;
    std::vector<NodeId> fChildren;
    std::vector<std::string> fNames;
    std::vector<Xform> fOld;
};

// Takes a node out of its parent's list and keeps it, with what is below it, for the undo. No data
// is copied; parent and index are enough to put it back.
class DeleteCmd : public StructureCommand {
public:
    DeleteCmd(std::shared_ptr<RuntimeData> rt, NodeId node)
        : StructureCommand(std::move(rt), node, "delete"), fNode(node) {}

protected:
    void check() const override {
        checkAttached(*fRt, fNode, "delete");
        checkNoMountedDocument(*fRt, fNode, "delete", true);
    }
    void checkUndo() const override {
        // Name and transform are those the detached node still has, tested against a scene that
        // may have gained a child of that name meanwhile.
        checkPutBack(*fRt, fNode, fRt->scene.xform(fNode), fParent, fRt->scene.node(fNode).name,
                     kNoNode, "restore");
    }
    void doRedo() override {
        const auto item = fRt->itemOf(fNode);
        fParent = fRt->scene.node(fNode).parent;
        // The index is the node's place before it left, so attaching it there restores the order
        // among its siblings.
        fIndex = fRt->scene.detach(fNode);
        notifyPostDelete(item);
    }
    void doUndo() override {
        fRt->scene.attach(fNode, fParent, fIndex);
        notifyAdd(*fRt, fNode);
    }

private:
    NodeId fNode;
    NodeId fParent = kNoNode;
    std::size_t fIndex = 0;
};

// Deletes many nodes as one edit: one pass over the children of each parent
// for the do and one for the undo, where a delete command per node shifts
// the sibling vector once per node (quadratic for n siblings).
class DeleteManyCmd : public StructureCommand {
public:
    // The first node stands for the whole command in the base class, and the top stands in for an
    // empty list, which has no front. The list is moved from only after the base has been built,
    // so front() still finds it.
    DeleteManyCmd(std::shared_ptr<RuntimeData> rt, std::vector<NodeId> nodes)
        : StructureCommand(std::move(rt), nodes.empty() ? kPseudoRoot : nodes.front(), "delete"),
          fNodes(std::move(nodes)) {}

protected:
    void check() const override {
        // All nodes are checked before the do touches the first, so one refused node leaves the
        // others in place too.
        for (NodeId n : fNodes) {
            checkAttached(*fRt, n, "delete");
            checkNoMountedDocument(*fRt, n, "delete", true);
        }
    }
    void checkUndo() const override {
        // Every group is checked before any is put back: nothing half-restored.
        for (const auto& [parent, placed] : fPlaced) {
            // checkPutBack compares with children that are in the scene. The nodes restored
            // together are not there yet, so clashes between them have to be found with this set.
            std::unordered_set<std::string> names;
            for (const auto& p : placed) {
                const std::string& name = fRt->scene.node(p.second).name;
                checkPutBack(*fRt, p.second, fRt->scene.xform(p.second), parent, name, kNoNode,
                             "restore");
                if (!names.insert(name).second)
                    throw std::invalid_argument("Cannot restore " + name +
                                                ": two deleted siblings have that name now.");
            }
        }
    }
    void doRedo() override {
        SceneModel& s = fRt->scene;
        std::vector<SceneItem::Ptr> items;
        items.reserve(fNodes.size());
        // Parents in the order their first node comes.
        std::unordered_map<NodeId, std::size_t> groupOf;
        std::vector<std::pair<NodeId, std::vector<NodeId>>> groups;
        for (NodeId n : fNodes) {
            // Every item is fetched before the first detach, while all nodes still have their
            // places.
            items.push_back(fRt->itemOf(n));
            const NodeId parent = s.node(n).parent;
            // emplace enters the next free index for a parent not met before and otherwise finds
            // the old one. For nodes whose parents are P, Q, P the indices are 0, 1, 0: the first
            // two open a group each, and the third finds 0 with two groups present, so it joins P.
            const auto it = groupOf.emplace(parent, groups.size()).first;
            if (it->second == groups.size()) groups.emplace_back(parent, std::vector<NodeId>());
            groups[it->second].second.push_back(n);
        }
        fPlaced.clear();
        for (const auto& [parent, nodes] : groups) {
            const auto indices = s.detachSome(parent, nodes);
            std::vector<std::pair<std::size_t, NodeId>> placed;
            placed.reserve(nodes.size());
            for (std::size_t i = 0; i < nodes.size(); ++i)
                placed.emplace_back(indices[i], nodes[i]);
            // detachSome answers in the order of `nodes`, which is the caller's and can be any.
            // Pairs sort by index first, so the undo hands attachAt the places from front to back.
            std::sort(placed.begin(), placed.end());
            fPlaced.emplace_back(parent, std::move(placed));
        }
        for (const auto& item : items)
            notifyPostDelete(item);
    }
    void doUndo() override {
        // Parents and, below, notifications go in the reverse of the do's order. Notifications
        // wait until every node is back, so observers find the whole scene restored.
        for (std::size_t g = fPlaced.size(); g-- > 0;)
            fRt->scene.attachAt(fPlaced[g].first, fPlaced[g].second);
        for (std::size_t i = fNodes.size(); i-- > 0;)
            notifyAdd(*fRt, fNodes[i]);
    }

private:
    // No node here is below another: the maker drops those. So the parent of each node stays in
    // the scene through the do, and the undo can put all back in any order of parents.
    std::vector<NodeId> fNodes;
    // One entry per parent, holding the index and id of each child taken from it, sorted by index.
    std::vector<std::pair<NodeId, std::vector<std::pair<std::size_t, NodeId>>>> fPlaced;
};

class RenameCmd : public StructureCommand {
public:
    // The old name is recorded when the command is made, not at the do. It is read through the
    // base's fRt because rt has been moved from by then.
    RenameCmd(std::shared_ptr<RuntimeData> rt, NodeId node, std::string name)
        : StructureCommand(std::move(rt), node, "rename"), fNode(node), fNew(std::move(name)),
          fOld(fRt->scene.node(node).name) {}

protected:
    void check() const override { checkRename(*fRt, fNode, fNew); }
    void checkUndo() const override { checkRename(*fRt, fNode, fOld); }
    void doRedo() override { apply(fNew); }
    void doUndo() override { apply(fOld); }

private:
    // Serves both directions. The path before the rename is passed on because it can no longer be
    // read from the scene afterwards.
    void apply(const std::string& name) {
        if (fNew == fOld) return; // renaming to the same name changes nothing
        const Path previous = fRt->pathOf(fNode);
        fRt->scene.rename(fNode, name);
        notifyRename(*fRt, fNode, previous);
    }
    NodeId fNode;
    std::string fNew, fOld;
};

} // namespace

// --- Command makers (they check everything, so that no command half-applies) ------

std::shared_ptr<StructureCommand> makeInsertChildCmd(const std::shared_ptr<RuntimeData>& rt,
                                                     NodeId child, NodeId parent, NodeId pos,
                                                     bool keepLocal) {
    // Fails at once for a move that is impossible now. The transform is not passed on, because the
    // do works out its own from the scene it finds.
    checkInsertChild(*rt, child, parent, pos, keepLocal);
    return std::make_shared<InsertChildCmd>(rt, child, parent, pos, keepLocal);
}

std::shared_ptr<StructureCommand> makeCreateGroupCmd(const std::shared_ptr<RuntimeData>& rt,
                                                     NodeId parent, const std::string& name,
                                                     std::size_t index) {
    // Whether the name is free is not asked, since the do turns it into a free one.
    checkName(name, "group name");
    checkParent(*rt, parent, "create a group under");
    return std::make_shared<CreateGroupCmd>(rt, parent, name, index);
}

std::shared_ptr<StructureCommand> makeCreateNodeCmd(const std::shared_ptr<RuntimeData>& rt,
                                                    NodeId parent, const std::string& type,
                                                    const std::string& name) {
    checkName(name, "node name");
    if (!SceneModel::knownNodeType(type)) {
        std::string known;
        // The message lists the known types with commas between them, so a caller with a misspelt
        // type sees what is accepted.
        for (const auto& t : SceneModel::knownNodeTypes())
            known += (known.empty() ? "" : ", ") + t;
        throw std::invalid_argument("Unknown node type '" + type + "': the types are " + known +
                                    ".");
    }
    checkParent(*rt, parent, "create items under");
    checkFreeName(*rt, parent, name, "create");
    return std::make_shared<CreateNodeCmd>(rt, parent, type, name);
}

std::shared_ptr<StructureCommand> makeReorderCmd(const std::shared_ptr<RuntimeData>& rt,
                                                 NodeId parent, const std::vector<NodeId>& order) {
    checkReorder(*rt, parent, order);
    return std::make_shared<ReorderCmd>(rt, parent, order);
}

std::shared_ptr<StructureCommand> makeUngroupCmd(const std::shared_ptr<RuntimeData>& rt,
                                                 NodeId node, bool keepLocal) {
    // The command is built first because plan() works on its members. If it throws, the command is
    // dropped without having changed anything.
    auto cmd = std::make_shared<UngroupCmd>(rt, node, keepLocal);
    cmd->plan();
    return cmd;
}

std::shared_ptr<StructureCommand> makeDeleteCmd(const std::shared_ptr<RuntimeData>& rt,
                                                NodeId node) {
    checkAttached(*rt, node, "delete");
    return std::make_shared<DeleteCmd>(rt, node);
}

std::shared_ptr<StructureCommand> makeDeleteManyCmd(const std::shared_ptr<RuntimeData>& rt,
                                                    const std::vector<NodeId>& nodes) {
    // `all` holds the complete list from the start, since an ancestor may come later than its
    // descendant; `seen` only drops repeats. For [b, a, b] with b below a, the first b is dropped
    // for its ancestor, a is kept and the second b is a repeat, which leaves [a].
    std::unordered_set<NodeId> all(nodes.begin(), nodes.end());
    std::unordered_set<NodeId> seen;
    std::vector<NodeId> kept;
    kept.reserve(nodes.size());
    for (NodeId n : nodes) {
        checkAttached(*rt, n, "delete");
        if (!seen.insert(n).second) continue;
        // A node below another of the list goes with it.
        bool below = false;
        // Looks through all ancestors, not just the parent, so a grandchild of a listed node is
        // dropped as well. The walk ends at the first listed ancestor or at the top.
        for (NodeId p = rt->scene.node(n).parent; p != kPseudoRoot && !below;
             p = rt->scene.node(p).parent)
            below = all.count(p) != 0;
        if (!below) kept.push_back(n);
    }
    return std::make_shared<DeleteManyCmd>(rt, std::move(kept));
}

std::shared_ptr<StructureCommand> makeDuplicateCmd(const std::shared_ptr<RuntimeData>& rt,
                                                   NodeId node) {
    checkAttached(*rt, node, "duplicate");
    return std::make_shared<DuplicateCmd>(rt, node);
}

std::shared_ptr<StructureCommand> makeRenameCmd(const std::shared_ptr<RuntimeData>& rt, NodeId node,
                                                const std::string& name) {
    // The node is checked first, then the form of the name, then whether a sibling has it, so the
    // error names the first thing that is wrong.
    checkAttached(*rt, node, "rename");
    checkName(name, "name");
    checkRename(*rt, node, name);
    return std::make_shared<RenameCmd>(rt, node, name);
}

std::shared_ptr<StructureCommand> makeGroupItemCmd(const std::shared_ptr<RuntimeData>& rt,
                                                   NodeId node) {
    checkAttached(*rt, node, "group");
    return std::make_shared<GroupItemCmd>(rt, node);
}

NodeId createdNode(const UndoableCommand& cmd) {
    // Gives kNoNode both for a command that makes no node and for one that has not been done yet,
    // so callers ask after execute().
    const auto* c = dynamic_cast<const CreatingCommand*>(&cmd);
    return c ? c->created() : kNoNode;
}

SceneItem::Ptr createdItem(const UndoableCommand& cmd) {
    // Also null while the creation is undone, unlike createdNode(), which still gives the id then.
    const auto* c = dynamic_cast<const CreatingCommand*>(&cmd);
    return c ? c->createdItem() : nullptr;
}

// --- Hierarchy ----------------------------------------------------------------------------

Hierarchy::ChildFilter defaultChildFilter() {
    // The name "hidden" is the key filteredChildren looks for, so the two must change together. By
    // default hidden items are listed.
    return {Hierarchy::ChildFilterFlag("hidden", "Hidden items", true)};
}

namespace {

// Shows and edits the children of one item. Most calls go through containerOf(), which turns a
// gateway into the runtime and node that really hold its children, so a gateway is handled like
// any parent.
class RefHierarchy : public Hierarchy {
public:
    // fNode is built from the member fRt, as the parameter has been moved from; fRt must therefore
    // stay declared before fNode.
    RefHierarchy(std::shared_ptr<RuntimeData> rt, SceneItem::Ptr item, NodeId node)
        : fRt(std::move(rt)), fItem(std::move(item)), fNode(*fRt, node) {}

    SceneItem::Ptr sceneItem() const override { return fItem; }
    bool hasChildren() const override {
        const Container c = fRt->containerOf(node());
        return !c.rt->scene.node(c.node).children.empty();
    }
    SceneItemList children() const override { return childItems(true); }
    SceneItemList filteredChildren(const ChildFilter& filter) const override {
        // A filter without the flag lists everything. If the flag occurs more than once, the last
        // one counts.
        bool includeHidden = true;
        for (const auto& flag : filter)
            if (flag.name == "hidden") includeHidden = flag.value;
        return childItems(includeHidden);
    }
    SceneItem::Ptr parent() const override {
        const NodeId p = fRt->scene.node(node()).parent;
        // A node without a parent has no item to return. Otherwise the top is translated too, as
        // containerItem finds the item that stands for it, if there is one.
        if (p == kNoNode) return nullptr;
        return fRt->containerItem(p);
    }
    SceneItem::Ptr defaultParent() const override { return parent(); }

    std::shared_ptr<UndoableCommand> insertChildCmd(const SceneItem::Ptr& child,
                                                    const SceneItem::Ptr& pos) override {
        const Container c = fRt->containerOf(node("move items under"));
        if (!child) throw std::invalid_argument("insertChild needs a child item.");
        // Compared with the runtime that holds the children, not with that of this item: below a
        // gateway the nested runtime's items are the ones that fit. The test must precede nodeOf,
        // since node ids mean something only within their own runtime.
        if (child->runTimeId() != c.rt->id)
            throw std::invalid_argument("Cannot move " + str(child) + " under " + str(fItem) +
                                        ": it belongs to another runtime.");
        if (pos && pos->runTimeId() != c.rt->id)
            throw std::invalid_argument("The position " + str(pos) +
                                        " is not a child of the new parent.");
        return makeInsertChildCmd(c.rt, c.rt->nodeOf(child), c.node,
                                  pos ? c.rt->nodeOf(pos) : kNoNode);
    }
    SceneItem::Ptr insertChild(const SceneItem::Ptr& child, const SceneItem::Ptr& pos) override {
        const Container c = fRt->containerOf(node("move items under"));
        const auto cmd = insertChildCmd(child, pos);
        // The id is taken before the move because the child's path, and perhaps its name, changes
        // with it. The id does not, so the item returned is built for the new place.
        const NodeId childNode = c.rt->nodeOf(child);
        cmd->execute();
        return c.rt->itemOf(childNode);
    }
    std::shared_ptr<UndoableCommand> createGroupCmd(const PathComponent& name) override {
        const Container c = fRt->containerOf(node("create a group under"));
        return makeCreateGroupCmd(c.rt, c.node, name.string(), SceneModel::npos);
    }
    SceneItem::Ptr createGroup(const PathComponent& name) override {
        const Container c = fRt->containerOf(node("create a group under"));
        const auto cmd = makeCreateGroupCmd(c.rt, c.node, name.string(), SceneModel::npos);
        cmd->execute();
        // The id exists only once the command has run, so it is asked for after execute().
        return c.rt->itemOf(createdNode(*cmd));
    }
    std::shared_ptr<UndoableCommand> reorderCmd(const SceneItemList& orderedChildren) override {
        const Container c = fRt->containerOf(node("reorder the children of"));
        std::vector<NodeId> order;
        for (const auto& child : orderedChildren) {
            // Null and foreign items are refused before nodeOf is asked. Here each item is tested
            // on its own, so that the error can name it; whether the list is complete is left to
            // makeReorderCmd.
            if (!child || child->runTimeId() != c.rt->id)
                throw std::invalid_argument("Cannot reorder " + str(child) + ": not a child of " +
                                            str(fItem) + ".");
            const NodeId n = c.rt->nodeOf(child);
            if (c.rt->scene.node(n).parent != c.node)
                throw std::invalid_argument("Cannot reorder " + str(child) + ": not a child of " +
                                            str(fItem) + ".");
            order.push_back(n);
        }
        return makeReorderCmd(c.rt, c.node, order);
    }
    std::shared_ptr<UndoableCommand> ungroupCmd() override {
        // Uses the item's own node and not its container. For a gateway, containerOf() would lead
        // into the nested scene; this way checkUngroup sees the gateway itself and refuses it.
        return makeUngroupCmd(fRt, node("ungroup"));
    }

private:
    SceneItemList childItems(bool includeHidden) const {
        const Container c = fRt->containerOf(node());
        SceneItemList items;
        // The item's own path is the container's: this node's, or for a
        // gateway the prefix of the nested runtime's paths. One path per
        // child, built from it: no walk up, no interning of the ancestors.
        const Path& parentPath = fItem->path();
        for (NodeId child : c.rt->scene.node(c.node).children) {
            const auto& n = c.rt->scene.node(child);
            // Looks at the child's own flag alone: a visible child of a hidden parent is still
            // listed.
            if (!includeHidden && !n.visible) continue;
            items.push_back(c.rt->itemAt(childPath(*c.rt, parentPath, c.node, n.name), child));
        }
        return items;
    }

    // The node, or the error of a deleted node once the scene was replaced.
    NodeId node(const char* action = "read") const { return fNode.get(*fRt, action); }

    // Keeps the runtime alive as long as the interface object is held. It is declared before
    // fNode, whose construction reads it.
    std::shared_ptr<RuntimeData> fRt;
    SceneItem::Ptr fItem;
    HeldNode fNode;
};

// --- SceneItemOps ---------------------------------------------------------------------------

class RefSceneItemOps : public SceneItemOps {
public:
    RefSceneItemOps(std::shared_ptr<RuntimeData> rt, SceneItem::Ptr item, NodeId node)
        : fRt(std::move(rt)), fItem(std::move(item)), fNode(*fRt, node) {}

    SceneItem::Ptr sceneItem() const override { return fItem; }
    std::shared_ptr<UndoableCommand> deleteItemCmd() override {
        return makeDeleteCmd(fRt, node("delete"));
    }
    bool deleteItem() override {
        // The command is dropped after it ran, so this form leaves nothing to undo with. Failure
        // is reported by an exception, hence the plain true.
        makeDeleteCmd(fRt, node("delete"))->execute();
        return true;
    }
    // The record forms perform the edit (the new item exists only then) and
    // hand back the command for the undo queue; executing it again does nothing.
    Duplicate duplicateItemCmd() override {
        const auto cmd = makeDuplicateCmd(fRt, node("duplicate"));
        cmd->execute();
        // createdNode() has the copy's id only after execute(), so the order of these lines
        // matters.
        return Duplicate(fRt->itemOf(createdNode(*cmd)), cmd);
    }
    SceneItem::Ptr duplicateItem() override { return duplicateItemCmd().item; }
    Rename renameItemCmd(const PathComponent& newName) override {
        // A rename changes the path but not the id, so the same id gives the item under its new
        // name afterwards.
        const NodeId n = node("rename");
        const auto cmd = makeRenameCmd(fRt, n, newName.string());
        cmd->execute();
        return Rename(fRt->itemOf(n), cmd);
    }
    SceneItem::Ptr renameItem(const PathComponent& newName) override {
        return renameItemCmd(newName).item;
    }

private:
    // The node, or the error of a deleted node once the scene was replaced.
    NodeId node(const char* action = "read") const { return fNode.get(*fRt, action); }

    std::shared_ptr<RuntimeData> fRt;
    SceneItem::Ptr fItem;
    HeldNode fNode;
};

// --- ContextOps -----------------------------------------------------------------------------

// Menu: Visibility > Show / Hide, a separator, Group, Ungroup, Duplicate,
// Delete. Flags: flag1 the entry has a submenu, flag2 it is enabled, flag3
// it is checked.
class RefContextOps : public ContextOps {
public:
    RefContextOps(std::shared_ptr<RuntimeData> rt, SceneItem::Ptr item, NodeId node)
        : fRt(std::move(rt)), fItem(std::move(item)), fNode(*fRt, node) {}

    SceneItem::Ptr sceneItem() const override { return fItem; }
    // An empty path asks for the top level and "Visibility" for its submenu; any other path has no
    // entries.
    Items getItems(const ItemPath& itemPath) const override {
        const NodeId id = node();
        const auto& n = fRt->scene.node(id);
        if (itemPath.empty()) {
            // The same condition as in doOpCmd, which has to agree with it: an entry shown as
            // disabled must give no command there.
            const bool canUngroup = !n.children.empty() && !fRt->nestedAt(id);
            return {ContextItem("Visibility", "Visibility", true, true, false, false, false),
                    ContextItem(ContextItem::SeparatorTag(), ""),
                    ContextItem("Group", "Group", false, true, false, false, false),
                    ContextItem("Ungroup", "Ungroup", false, canUngroup, false, false, false),
                    ContextItem("Duplicate", "Duplicate", false, true, false, false, false),
                    ContextItem("Delete", "Delete", false, true, false, false, false)};
        }
        // The two check marks are opposites, so exactly one entry is checked, following the node's
        // own flag.
        if (itemPath.size() == 1 && itemPath[0] == "Visibility")
            return {ContextItem("Show", "Show", false, true, n.visible, false, false),
                    ContextItem("Hide", "Hide", false, true, !n.visible, false, false)};
        return {};
    }
    // Returns a command that has not been run, or null for a path that names no operation. Submenu
    // entries come as two parts, such as "Visibility" and "Show", the others as one. "Visibility"
    // alone opens a menu and falls through to null.
    std::shared_ptr<UndoableCommand> doOpCmd(const ItemPath& itemPath) override {
        const NodeId id = node("edit");
        if (itemPath.size() == 2 && itemPath[0] == "Visibility") {
            if (itemPath[1] == "Show") return makeVisibilityCmd(fRt, id, true);
            if (itemPath[1] == "Hide") return makeVisibilityCmd(fRt, id, false);
            return nullptr;
        }
        if (itemPath.size() != 1) return nullptr;
        const std::string& op = itemPath[0];
        if (op == "Group") return makeGroupItemCmd(fRt, id);
        // A disabled entry runs nothing.
        if (op == "Ungroup")
            return fRt->scene.node(id).children.empty() || fRt->nestedAt(id)
                       ? nullptr
                       : makeUngroupCmd(fRt, id);
        // Not executed here, unlike in duplicateItemCmd: the copy appears when the caller runs the
        // command.
        if (op == "Duplicate") return makeDuplicateCmd(fRt, id);
        if (op == "Delete") return makeDeleteCmd(fRt, id);
        return nullptr;
    }

private:
    // The node, or the error of a deleted node once the scene was replaced.
    NodeId node(const char* action = "read") const { return fNode.get(*fRt, action); }

    std::shared_ptr<RuntimeData> fRt;
    SceneItem::Ptr fItem;
    HeldNode fNode;
};

} // namespace

std::shared_ptr<Hierarchy> makeHierarchy(const std::shared_ptr<RuntimeData>& rt,
                                         const SceneItem::Ptr& item, NodeId node) {
    return std::make_shared<RefHierarchy>(rt, item, node);
}

std::shared_ptr<SceneItemOps> makeSceneItemOps(const std::shared_ptr<RuntimeData>& rt,
                                               const SceneItem::Ptr& item, NodeId node) {
    return std::make_shared<RefSceneItemOps>(rt, item, node);
}

std::shared_ptr<ContextOps> makeContextOps(const std::shared_ptr<RuntimeData>& rt,
                                           const SceneItem::Ptr& item, NodeId node) {
    return std::make_shared<RefContextOps>(rt, item, node);
}

} // namespace VeskRef
