// SPDX-License-Identifier: Apache-2.0
#include "sceneModel_p.h"

#include <vesk/pathString.h>
#include <vesk/scene.h>

#include <vesk/object3d.h>
#include <vesk/object3dNotification.h>

#include <QColor>
#include <QFont>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace VeskQt {

using sceneModelDetail::kIndexAt;

namespace {

// The path of the item one level up: within the segment, or the gateway
// above a nested runtime's top-level item.
Path parentPathOf(const Path& p) {
    // Presents the scene as a Qt tree model whose rows are Nodes, made when their parent is
    // fetched. A notification enters operator(), and follow() passes its operations to apply():
    // renames and moves happen at once, removals are queued, and parents whose children may differ
    // are marked dirty and compared with the runtime's list by reconcile(). An exception on the
    // way leads to rebuild(). `epoch` dates the cached paths and items, `inChange` marks row
    // changes in progress, and the Batch keeps removed nodes until the notification is done.
    if (p.empty()) return Path();
    // A last segment of one component is a nested runtime's top item, so the whole segment goes:
    // /world/gate followed by /a gives /world/gate, while /world/gate followed by /a/b loses b
    // alone.
    if (p.nbSegments() > 1 && p.getSegments().back().size() == 1) return p.popSegment();
    return p.pop();
}

} // namespace

// --- SceneModel::Impl -----------------------------------------------------------

Node* SceneModel::Impl::rootAt(const Path& p) const {
    // Built at the first lookup after the index was invalidated, so a series of root changes costs
    // one build.
    if (!rootIndexValid) {
        rootIndex.clear();
        rootLengths.clear();
        for (const auto& c : root.children) {
            // A root queued for removal is still among the children until the flush, but must not
            // be found by path any more.
            if (c->detached) continue;
            rootIndex.emplace(c->rootPath, c.get());
            // Keeps the distinct lengths: roots /a, /b and /c/d give 1 and 2. rootAbove() then
            // tries one prefix per length instead of one per root.
            if (std::find(rootLengths.begin(), rootLengths.end(), c->rootPath.size()) ==
                rootLengths.end())
                rootLengths.push_back(c->rootPath.size());
        }
        rootIndexValid = true;
    }
    auto it = rootIndex.find(p);
    return it == rootIndex.end() ? nullptr : it->second;
}

// Finds the top-level row at or above `p`. For /c/d/e and root lengths 1 and 2 it looks up /c,
// then /c/d; a length not shorter than the path is skipped, as the exact lookup came first.
Node* SceneModel::Impl::rootAbove(const Path& p) const {
    if (Node* r = rootAt(p)) return r;
    for (std::size_t len : rootLengths)
        if (len < p.size())
            if (Node* r = rootAt(p.head(static_cast<int>(len)))) return r;
    return nullptr;
}

// Returns a reference into a cache, current until `epoch` next changes. The node must still hang
// below `root`, since the walk upwards relies on reaching a top-level row.
const Path& SceneModel::Impl::pathOf(const Node* n) const {
    if (n->parent == &root || n == &root) return n == &root ? n->pathCache : n->rootPath;
    // An item made since paths last changed holds the path: rows made from
    // a runtime's list keep no copy of their own.
    auto current = [this](const Node* m) -> const Path* {
        if (m->parent == &root) return &m->rootPath;
        if (m->pathEpoch == epoch) return &m->pathCache;
        if (m->itemEpoch == epoch && m->itemCache) return &m->itemCache->path();
        return nullptr;
    };
    if (const Path* p = current(n)) return *p;
    // Walk up to the nearest row whose path is current, then derive
    // downwards: no recursion, so deep chains cost no stack.
    std::vector<const Node*> chain;
    const Node* m = n;
    const Path* base = nullptr;
    // Ends at a child of `root` at the latest, because `current` accepts its rootPath whatever the
    // epoch.
    while (!(base = current(m))) {
        chain.push_back(m);
        m = m->parent;
    }
    // The chain was collected from the bottom up. For /a/b/c under root /a it holds c, b; read
    // backwards it yields /a/b and then /a/b/c, and stores both for later calls.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Node* c = *it;
        // A node that starts a segment needs its runtime id and separator; adding the bare name
        // would leave it in the parent's segment.
        c->pathCache =
            c->segmentStart ? *base + PathSegment(c->name, c->rtid, c->separator) : *base + c->name;
        c->pathEpoch = epoch;
        base = &c->pathCache;
    }
    return n->pathCache;
}

SceneItem::Ptr SceneModel::Impl::itemOf(const Node* n) const {
    if (n == &root) return nullptr;
    // A null result does not count as cached: an item that could not be made is asked for again at
    // the next call.
    if (n->itemEpoch == epoch && n->itemCache) return n->itemCache;
    SceneItem::Ptr it;
    try {
        it = Hierarchy::createItem(pathOf(n));
    } catch (const std::exception&) {
        it = nullptr;
    }
    n->itemCache = it;
    n->itemEpoch = epoch;
    return it;
}

// Reads the list from the runtime at each call and may throw; callers decide what a failure means.
// For the root, a roots function takes precedence over stored paths, and stored paths without an
// item now are left out.
SceneItemList SceneModel::Impl::listChildren(const Node* n) const {
    if (n == &root) {
        if (rootsFn) return rootsFn();
        SceneItemList out;
        for (const auto& p : rootPaths)
            if (auto it = Hierarchy::createItem(p)) out.push_back(it);
        return out;
    }
    auto item = itemOf(n);
    auto h = item ? Hierarchy::hierarchy(item) : nullptr;
    if (!h) return {};
    return filter.empty() ? h->children() : h->filteredChildren(filter);
}

std::unique_ptr<Node> SceneModel::Impl::makeNode(Node* parent, const SceneItem::Ptr& item) const {
    auto n = std::make_unique<Node>();
    n->parent = parent;
    const Path& p = item->path();
    if (parent == &root) {
        n->rootPath = p;
    } else {
        const Path& pp = pathOf(parent);
        // More segments than the parent means the row lies across a gateway. The comparison needs
        // the parent's path to be current, which pathOf() sees to.
        n->segmentStart = p.nbSegments() > pp.nbSegments();
        n->rtid = p.runTimeId();
        n->separator = p.getSegments().empty() ? '\0' : p.getSegments().back().separator();
        // The path stays the item's (pathOf): no copy per row made.
    }
    n->name = p.back();
    // Stored with the current epoch, which is what lets pathOf() use the item's own path.
    n->itemCache = item;
    n->itemEpoch = epoch;
    return n;
}

// Finds a row among those already made and fetches nothing, so null can mean that a level above
// has not been opened yet.
Node* SceneModel::Impl::find(const Path& p) const {
    if (p.empty()) return nullptr;
    Node* n = rootAbove(p);
    if (!n) return nullptr;
    // Starts after the components the root covers: with root /a/b and path /a/b/c/d the first name
    // looked up is c.
    for (auto it = p.begin() + static_cast<std::ptrdiff_t>(n->rootPath.size()); it != p.end() && n;
         ++it) {
        if (!n->fetched) return nullptr;
        n = n->child(*it);
    }
    return n;
}

Node* SceneModel::Impl::findParent(const Path& p) const {
    const Path pp = parentPathOf(p);
    // An item beside a root belongs to the top level: with root /a/b, a new /a/c maps to `root`.
    // Whether it gets a row is settled when the roots are listed again.
    if (rootParents.count(pp)) return const_cast<Node*>(&root);
    return find(pp);
}

// False also for a row whose ancestor was removed, although its own `detached` flag is still
// unset.
bool SceneModel::Impl::alive(const Node* n) const {
    for (; n; n = n->parent) {
        if (n == &root) return true;
        if (n->detached) return false;
    }
    return false;
}

bool SceneModel::Impl::isAncestorOrSelf(const Node* a, const Node* n) const {
    for (; n; n = n->parent)
        if (n == a) return true;
    return false;
}

void SceneModel::Impl::fetch(Node* n) {
    if (n->fetched) return;
    if (inChange > 0) {
        // Asked from a slot of one of our own change signals: rows
        // cannot change inside another change, so fetch right after it.
        QPersistentModelIndex p(indexOf(n));
        // The persistent index turns invalid if the row goes before the timer fires, and the timer
        // is dropped if the model is destroyed first.
        QTimer::singleShot(0, q, [this, p] {
            if (p.isValid()) fetch(nodeOf(p));
        });
        return;
    }
    // Counts this fetch as a change too, and the destructor undoes the count on each way out,
    // exceptions included.
    struct Changing {
        int& c;
        explicit Changing(int& c) : c(c) { ++c; }
        ~Changing() { --c; }
    } changing(inChange);
    SceneItemList kids;
    try {
        kids = listChildren(n);
    } catch (const std::exception&) {
        // A listing that fails counts as no children. The row is marked fetched below, so it is
        // not asked for on every repaint.
        kids.clear();
    }
    std::vector<std::unique_ptr<Node>> made;
    made.reserve(kids.size());
    for (const auto& k : kids)
        if (k && !k->path().empty()) made.push_back(makeNode(n, k));
    // Set before the insert signals, because a view may ask hasChildren() or canFetchMore() from a
    // slot of them.
    n->fetched = true;
    n->hasKids = made.empty() ? 0 : 1;
    // beginInsertRows() needs a last row not before the first, so an empty result sends no signal.
    if (made.empty()) return;
    q->beginInsertRows(indexOf(n), 0, static_cast<int>(made.size()) - 1);
    n->children = std::move(made);
    n->renumberFrom(0);
    n->reindex();
    q->endInsertRows();
}

// Frees nodes without row signals, so it has to run between beginResetModel() and endResetModel().
void SceneModel::Impl::clearAll() {
    root.children.clear();
    changed(&root);
    root.byName.reset();
    root.fetched = false;
    ++epoch;
    iconCache.clear();
}

// Starts over from the runtime's roots: every node is replaced, so rows fetched before have to be
// fetched again.
void SceneModel::Impl::rebuild() {
    ++inChange;
    struct Leave {
        int& c;
        ~Leave() { --c; }
    } leave{inChange};
    // The old nodes, which existing indexes point to, are freed after this signal and not before
    // it.
    q->beginResetModel();
    clearAll();
    SceneItemList roots;
    try {
        roots = listChildren(&root);
    } catch (const std::exception&) {
    }
    rootParents.clear();
    std::unordered_set<Path> seen;
    for (const auto& r : roots) {
        // Null items, empty paths and a root named twice give no row, so a path has one top-level
        // row at most.
        if (!r || r->path().empty() || !seen.insert(r->path()).second) continue;
        root.children.push_back(makeNode(&root, r));
        rootParents.insert(parentPathOf(r->path()));
    }
    // A given root that does not exist now has no row, but its parent is recorded all the same, so
    // findParent() recognises it when it appears.
    for (const auto& p : rootPaths)
        rootParents.insert(parentPathOf(p));
    root.renumberFrom(0);
    root.fetched = true;
    changed(&root);
    q->endResetModel();
}

// Adds a node once per notification: dirtyMark equal to dirtyGen means it is already listed. A
// later deep request upgrades the existing entry, and a null node is ignored.
void SceneModel::Impl::markDirty(Batch& b, Node* n, bool deep) {
    if (!n) return;
    if (n->dirtyMark == dirtyGen) {
        if (deep)
            for (auto& d : b.dirty)
                if (d.first == n) d.second = true;
        return;
    }
    n->dirtyMark = dirtyGen;
    b.dirty.emplace_back(n, deep);
}

// Removes one row at once, for a move that cannot be shown as a move. Deletes go through
// queueRemoval() so that neighbouring rows can share a signal.
void SceneModel::Impl::removeNode(Batch& b, Node* n) {
    Node* parent = n->parent;
    const int r = n->row;
    q->beginRemoveRows(indexOf(parent), r, r);
    parent->unindexChild(n);
    // Not freed yet: b.dirty may still point to this node or to one below it, and alive() reads
    // them later in the batch.
    b.graveyard.push_back(std::move(parent->children[static_cast<std::size_t>(r)]));
    parent->children.erase(parent->children.begin() + r);
    changed(parent);
    parent->renumberFrom(static_cast<std::size_t>(r));
    if (parent->byName && parent->children.size() <= kIndexAt / 2) parent->byName.reset();
    n->detached = true;
    q->endRemoveRows();
    // Minus one means unknown, so hasChildren() asks the runtime again if the row is not fetched.
    parent->hasKids = -1;
}

// Detaches the row logically and leaves it in the children until flushRemovals(), because row
// numbers must not change before the signals. A second delete of the same node in one notification
// stops at the first line.
void SceneModel::Impl::queueRemoval(Batch& b, Node* n) {
    if (n->detached) return;
    n->parent->unindexChild(n);
    n->detached = true;
    changed(n->parent);
    b.removals.push_back(n);
}

void SceneModel::Impl::flushRemovals(Batch& b) {
    if (b.removals.empty()) return;
    // By parent, then by row from the last, so each run of adjacent rows is
    // one signal and one erase, and the rows before a run keep their numbers.
    std::vector<Node*> rows;
    rows.swap(b.removals);
    std::sort(rows.begin(), rows.end(), [](const Node* x, const Node* y) {
        // std::less gives pointers a total order, which the built-in comparison does not promise
        // for unrelated objects.
        return x->parent != y->parent ? std::less<const Node*>()(x->parent, y->parent)
                                      : x->row > y->row;
    });
    for (std::size_t k = 0; k < rows.size();) {
        Node* parent = rows[k]->parent;
        std::size_t end = k;
        while (end < rows.size() && rows[end]->parent == parent)
            ++end;
        // Rows below a row removed in the same notification go with it.
        if (!alive(parent)) {
            k = end;
            continue;
        }
        const QModelIndex parentIndex = indexOf(parent);
        while (k < end) {
            const int last = rows[k]->row;
            int first = last;
            // Extends the run while the next node sits directly above. Rows 5, 3, 2 of one parent
            // become two signals: 5 to 5, then 2 to 3.
            while (k + 1 < end && rows[k + 1]->row == first - 1) {
                ++k;
                --first;
            }
            ++k;
            q->beginRemoveRows(parentIndex, first, last);
            auto from = parent->children.begin() + first, to = parent->children.begin() + last + 1;
            for (auto it = from; it != to; ++it)
                b.graveyard.push_back(std::move(*it));
            parent->children.erase(from, to);
            parent->renumberFrom(static_cast<std::size_t>(first));
            q->endRemoveRows();
        }
        changed(parent);
        if (parent->byName && parent->children.size() <= kIndexAt / 2) parent->byName.reset();
        parent->hasKids = -1;
    }
}

// Gives a node its new name and segment data. Look the node up by its old path before calling
// this, as find() no longer matches it afterwards.
void SceneModel::Impl::renameNode(Node* n, const Path& p) {
    Node* parent = n->parent;
    changed(parent);
    // Taken out under the old name and put back under the new one; changing the name first would
    // leave the old entry behind.
    parent->unindexChild(n);
    if (parent == &root) {
        // The stored root path follows the rename, otherwise the next rebuild would look for the
        // old path and lose the root.
        for (auto& rp : rootPaths)
            if (rp == n->rootPath) rp = p;
        n->rootPath = p;
    } else {
        n->segmentStart = p.nbSegments() > pathOf(parent).nbSegments();
        n->rtid = p.runTimeId();
        n->separator = p.getSegments().back().separator();
    }
    n->name = p.back();
    parent->indexChild(n);
    // Outdates the cached paths and items of the whole tree in one step. Descendants derive theirs
    // again when asked, so a rename does not walk the subtree.
    ++epoch;
}

void SceneModel::Impl::onRename(Batch& b, const SceneItem::Ptr& item, const Path& previous) {
    if (!item) return;
    Node* n = find(previous);
    // No row had the old path, for example because its parent is not fetched or a filter hid it.
    // The new name may be listed, so the parent is compared again.
    if (!n || n->parent == nullptr) {
        markDirty(b, findParent(item->path()), false);
        return;
    }
    renameNode(n, item->path());
    const QModelIndex i = indexOf(n);
    Q_EMIT q->dataChanged(i, i);
}

// Counts the rows that precede the item in the runtime's order. If the runtime lists A, X, B, M
// and the rows are A and B, moving M gives 2: X has no row yet and is inserted by the later
// reconcile.
int SceneModel::Impl::destinationRow(const Node* to, const SceneItem::Ptr& item,
                                     const Node* moving) const {
    int row = 0;
    for (const auto& c : listChildren(to)) {
        if (!c) continue;
        if (c->path() == item->path()) return row;
        const Node* m = findChild(to, c);
        if (m && m != moving) ++row;
    }
    // The runtime does not list the item here, so it goes last until `to` is reconciled.
    return static_cast<int>(to->children.size());
}

void SceneModel::Impl::onReparent(Batch& b, const SceneItem::Ptr& item, const Path& previous) {
    if (!item) return;
    flushRemovals(b); // rows move: the removals before this go first
    Node* n = find(previous);
    Node* to = findParent(item->path());
    // A row moving below one not fetched yet keeps its node: the target
    // counts as fetched with no rows, the row moves in, and the
    // target's other children are listed around it at the end.
    if (n && to && !to->fetched && !isAncestorOrSelf(n, to)) to->fetched = true;
    // The target already shows the item (it was fetched after the runtime
    // moved it, by a slot of an earlier notification of the same step): the
    // old row goes, so no parent ever has two rows of one path.
    if (n && to && to->fetched && to != n->parent) {
        if (Node* there = findChild(to, item); there && there != n) {
            removeNode(b, n);
            markDirty(b, to, false);
            return;
        }
    }
    if (n && to && to->fetched && to != n->parent && !isAncestorOrSelf(n, to)) {
        Node* from = n->parent;
        const int r = n->row;
        const int dest = destinationRow(to, item, n);
        // Qt can refuse a move. Control then falls through to the end of the method, where the row
        // is removed and the target listed again.
        if (q->beginMoveRows(indexOf(from), r, r, indexOf(to), dest)) {
            // Done while the node still has its old name and parent; renameNode() below indexes it
            // under the new ones.
            from->unindexChild(n);
            // Ownership changes hands but the node stays at its address, so indexes and its
            // fetched subtree survive the move.
            std::unique_ptr<Node> owned = std::move(from->children[static_cast<std::size_t>(r)]);
            from->children.erase(from->children.begin() + r);
            changed(from);
            changed(to);
            from->renumberFrom(static_cast<std::size_t>(r));
            if (from->byName && from->children.size() <= kIndexAt / 2) from->byName.reset();
            // Must precede renameNode(), which takes the parent, and so the name index and base
            // path, from the node.
            n->parent = to;
            to->children.insert(to->children.begin() + dest, std::move(owned));
            to->renumberFrom(static_cast<std::size_t>(dest));
            if (to == &root) n->rootPath = item->path();
            renameNode(n, item->path());
            q->endMoveRows();
            // A runtime may rename what it moves (a sibling had the name).
            if (previous.back() != item->path().back()) {
                const QModelIndex i = indexOf(n);
                Q_EMIT q->dataChanged(i, i);
            }
            from->hasKids = -1;
            to->hasKids = -1;
            markDirty(b, to, false);
            return;
        }
    } else if (n && to == n->parent) {
        // Same parent (a move to another position): rename, then order.
        renameNode(n, item->path());
        const QModelIndex i = indexOf(n);
        Q_EMIT q->dataChanged(i, i);
        markDirty(b, to, false);
        return;
    }
    // Reached when there is no old row, when the target has no row or lies below the moving one,
    // or when Qt refused. Listing `to` again makes the row afresh where it is shown.
    if (n)
        removeNode(b, n);
    else
        markDirty(b, find(parentPathOf(previous)), false); // its arrow may go
    markDirty(b, to, false);
}

// Queued and not removed at once, so that many deletes in one composite end as a few runs.
void SceneModel::Impl::onDelete(Batch& b, const Path& p) {
    if (Node* n = find(p))
        queueRemoval(b, n);
    else
        markDirty(b, find(parentPathOf(p)), false); // an unfetched parent may lose its arrow
}

void SceneModel::Impl::onInvalidate(Batch& b, const SceneItem::Ptr& item) {
    const Path p = item ? item->path() : Path();
    if (p.empty()) {
        b.reset = true;
        return;
    }
    // An invalidated ancestor of a root may change which roots exist, and no node stands for that
    // ancestor, so the model is rebuilt.
    for (const auto& rp : rootPaths)
        if (rp != p && rp.startsWith(p)) {
            b.reset = true;
            return;
        }
    if (Node* n = find(p)) {
        markDirty(b, n, true);
        // Runtimes invalidate the moved subtrees when they reorder
        // children, so the row's place among its siblings is checked too.
        markDirty(b, n->parent, false);
    }
}

void SceneModel::Impl::apply(Batch& b, SceneCompositeNotification::OpType type,
                             const SceneItem::Ptr& item, const Path& path) {
    using Op = SceneCompositeNotification::OpType;
    switch (type) {
    case Op::ObjectAddOp:
    case Op::ObjectPathAddOp:
        // Marks the parent instead of inserting, because the runtime's list decides the position
        // and whether the filter lets the item through.
        if (item) markDirty(b, findParent(item->path()), false);
        break;
    case Op::ObjectDeleteOp:
    case Op::ObjectPostDeleteOp:
    case Op::ObjectPreDeleteOp:
    case Op::ObjectDestroyedOp:
    case Op::ObjectPathRemoveOp:
        onDelete(b, path);
        break;
    case Op::ObjectRenameOp:
        // Recorded before the row is handled, so pathsChanged also reports items that have no row.
        if (item) b.moves.append({path, item->path()});
        onRename(b, item, path);
        break;
    case Op::ObjectReparentOp:
        if (item) b.moves.append({path, item->path()});
        onReparent(b, item, path);
        break;
    case Op::SubtreeInvalidateOp:
        onInvalidate(b, item);
        break;
    }
}

// Works from a list instead of recursing, so depth costs no stack. A shallow call compares one
// level; a deep one continues into the children that are fetched.
void SceneModel::Impl::reconcile(Batch& b, Node* top, bool deep) {
    std::vector<Node*> todo{top};
    while (!todo.empty()) {
        Node* n = todo.back();
        todo.pop_back();
        n->hasKids = -1;
        // An unfetched row has no children to compare. The signal makes views ask again whether it
        // has any.
        if (!n->fetched) {
            if (n != &root) {
                const QModelIndex i = indexOf(n);
                Q_EMIT q->dataChanged(i, i);
            }
            continue;
        }
        SceneItemList cur = listChildren(n);
        cur.remove_if([](const SceneItem::Ptr& i) { return !i || i->path().empty(); });
        reconcileChildren(b, n, cur);
        if (deep) {
            // One signal covers the children in all columns, since a deep invalidation may have
            // changed names, types and icons.
            if (!n->children.empty())
                Q_EMIT q->dataChanged(indexOf(n->children.front().get()),
                                      indexOf(n->children.back().get())
                                          .siblingAtColumn(static_cast<int>(columns.size()) - 1));
            // Children not fetched are left out: they read the runtime's list when they are
            // opened.
            for (const auto& c : n->children)
                if (c->fetched) todo.push_back(c.get());
        }
    }
}

// Works in two passes, removal and then order, because the second pass compares positions and
// would be thrown off by rows that are about to go.
void SceneModel::Impl::reconcileChildren(Batch& b, Node* n, const SceneItemList& cur) {
    const QModelIndex parentIndex = indexOf(n);
    // Rows no longer listed go, in runs from the end.
    std::unordered_set<const Node*> keep;
    keep.reserve(cur.size());
    for (const auto& it : cur)
        if (Node* c = findChild(n, it)) keep.insert(c);
    for (int i = static_cast<int>(n->children.size()) - 1; i >= 0;) {
        if (keep.count(n->children[static_cast<std::size_t>(i)].get())) {
            --i;
            continue;
        }
        // With rows 0 to 5 and rows 2, 3 and 5 unlisted, the first pass sends 5 to 5 and then 2 to
        // 3; going from the end keeps the lower row numbers valid.
        int first = i;
        while (first > 0 && !keep.count(n->children[static_cast<std::size_t>(first - 1)].get()))
            --first;
        q->beginRemoveRows(parentIndex, first, i);
        for (int k = first; k <= i; ++k) {
            n->unindexChild(n->children[static_cast<std::size_t>(k)].get());
            n->children[static_cast<std::size_t>(k)]->detached = true;
            b.graveyard.push_back(std::move(n->children[static_cast<std::size_t>(k)]));
        }
        n->children.erase(n->children.begin() + first, n->children.begin() + i + 1);
        changed(n);
        n->renumberFrom(static_cast<std::size_t>(first));
        q->endRemoveRows();
        i = first - 1;
    }
    // Then walk the listed order: rows in place stay, rows further down
    // move up, new items are inserted (consecutive ones in one signal).
    std::size_t i = 0;
    auto it = cur.begin();
    while (it != cur.end()) {
        Node* c = findChild(n, *it);
        // Rows before `i` have been placed already, so a row found at `i` needs no signal.
        if (c && static_cast<std::size_t>(c->row) == i) {
            ++i;
            ++it;
            continue;
        }
        if (c) {
            const int from = c->row;
            // With rows A, B, C and the listing C, A, B, C moves from 2 to 0; A and B are then
            // found in place, so one signal is enough.
            q->beginMoveRows(parentIndex, from, from, parentIndex, static_cast<int>(i));
            std::unique_ptr<Node> owned = std::move(n->children[static_cast<std::size_t>(from)]);
            n->children.erase(n->children.begin() + from);
            n->children.insert(n->children.begin() + static_cast<std::ptrdiff_t>(i),
                               std::move(owned));
            n->renumberFrom(i);
            q->endMoveRows();
            ++i;
            ++it;
            continue;
        }
        std::vector<std::unique_ptr<Node>> made;
        // A runtime listing a name twice gets one row (roots: a path twice).
        std::unordered_set<PathComponent> names;
        std::unordered_set<Path> rootsMade;
        while (it != cur.end() && !findChild(n, *it)) {
            // Nodes made in this loop are not among the children yet, so findChild() cannot see
            // them and a repeated name has to be caught here.
            const bool fresh = n == &root ? rootsMade.insert((*it)->path()).second
                                          : names.insert((*it)->path().back()).second;
            if (fresh) made.push_back(makeNode(n, *it));
            ++it;
        }
        if (made.empty()) continue;
        const int first = static_cast<int>(i);
        q->beginInsertRows(parentIndex, first, first + static_cast<int>(made.size()) - 1);
        const std::size_t count = made.size();
        changed(n);
        n->children.insert(n->children.begin() + static_cast<std::ptrdiff_t>(i),
                           std::make_move_iterator(made.begin()),
                           std::make_move_iterator(made.end()));
        n->renumberFrom(i);
        for (std::size_t k = i; k < i + count; ++k)
            n->indexChild(n->children[k].get());
        q->endInsertRows();
        i += count;
    }
    n->hasKids = n->children.empty() ? 0 : 1;
}

void SceneModel::Impl::follow(const Notification& note, Batch& b) {
    // A new generation makes the marks of earlier notifications stale without visiting the nodes.
    ++dirtyGen;
    ++inChange;
    struct Leave {
        int& c;
        ~Leave() { --c; }
    } leave{inChange};
    try {
        // Single notifications are translated into the operation types of a composite, so both
        // take the same path through apply().
        if (const auto* c = dynamic_cast<const SceneCompositeNotification*>(&note)) {
            for (const auto& op : *c)
                apply(b, op.opType, op.item, op.path);
        } else if (const auto* a = dynamic_cast<const ObjectAdd*>(&note)) {
            apply(b, SceneCompositeNotification::ObjectAddOp, a->item(), Path());
        } else if (const auto* d = dynamic_cast<const ObjectDelete*>(&note)) {
            apply(b, SceneCompositeNotification::ObjectDeleteOp, nullptr, d->path());
        } else if (const auto* r = dynamic_cast<const ObjectRename*>(&note)) {
            apply(b, SceneCompositeNotification::ObjectRenameOp, r->item(), r->previousPath());
        } else if (const auto* rp = dynamic_cast<const ObjectReparent*>(&note)) {
            apply(b, SceneCompositeNotification::ObjectReparentOp, rp->item(), rp->previousPath());
        } else if (const auto* pa = dynamic_cast<const ObjectPathAdd*>(&note)) {
            apply(b, SceneCompositeNotification::ObjectPathAddOp, pa->item(), Path());
        } else if (const auto* pr = dynamic_cast<const ObjectPathRemove*>(&note)) {
            apply(b, SceneCompositeNotification::ObjectPathRemoveOp, nullptr, pr->removedPath());
        } else if (const auto* s = dynamic_cast<const SubtreeInvalidate*>(&note)) {
            apply(b, SceneCompositeNotification::SubtreeInvalidateOp, s->root(), Path());
        } else {
            // Other kinds of notification do not concern the rows.
            return;
        }
        // A rebuild frees the nodes that b.removals and b.dirty point to, so neither list may be
        // used after it.
        if (b.reset) {
            rebuild();
            return;
        }
        // Removals go first so that reconcile() compares and numbers the rows that remain.
        flushRemovals(b);
        // A dirty node may have been removed since it was marked. The batch still owns it, so
        // alive() can read it and skip it.
        for (auto& d : b.dirty)
            if (alive(d.first)) reconcile(b, d.first, d.second);
    } catch (const std::exception&) {
        // Whatever half-way state the runtime left, the model starts over
        // from it rather than show rows that may be wrong.
        rebuild();
    }
}

void SceneModel::Impl::operator()(const Notification& note) {
    QVector<QPair<Path, Path>> moves;
    {
        // Its scope ends before the signals below are sent: the removed nodes are freed and
        // `inChange` is back down by then.
        Batch b;
        follow(note, b);
        moves.swap(b.moves);
    }
    // Outside the change, so that slots may fetch and select rows.
    if (!moves.isEmpty()) Q_EMIT q->pathsChanged(moves);
    // A copy: a hook may remove itself (its bridge destroyed in a slot).
    const auto hooks = followedHooks;
    for (const auto& h : hooks)
        h.second();
}

// --- SceneModel -------------------------------------------------------------------

SceneModel::SceneModel(const SceneItemList& roots, QObject* parent)
    : QAbstractItemModel(parent), d(std::make_shared<Impl>(this)) {
    // Paths are kept, not items, and the items are made again from them at each listing.
    for (const auto& r : roots)
        if (r && !r->path().empty()) d->rootPaths.push_back(r->path());
    // The rows exist before the observer is registered, so the first notification finds a complete
    // model.
    d->rebuild();
    Scene::instance().addObserver(d);
    d->observing = true;
}

SceneModel::~SceneModel() {
    if (d->visibilityWatch) Object3d::removeObserver(d->visibilityWatch);
    if (d->observing) {
        try {
            Scene::instance().removeObserver(d);
        } catch (const std::exception&) {
            // The scene went first; it held the observer weakly.
        }
    }
}

SceneModel::SceneModel(RootsFunction roots, QObject* parent)
    : QAbstractItemModel(parent), d(std::make_shared<Impl>(this)) {
    // Has to be set before the rebuild, which asks it for the roots. It is called again whenever
    // the top level is listed.
    d->rootsFn = std::move(roots);
    d->rebuild();
    Scene::instance().addObserver(d);
    d->observing = true;
}

void SceneModel::setRoots(const SceneItemList& roots) {
    // listChildren() prefers the function to the paths, so leaving it set would make the new roots
    // ineffective.
    d->rootsFn = nullptr;
    d->rootPaths.clear();
    for (const auto& r : roots)
        if (r && !r->path().empty()) d->rootPaths.push_back(r->path());
    d->rebuild();
}

// Rebuilds because the filter may change the children at any level. An empty filter shows them
// unfiltered.
void SceneModel::setChildFilter(const Hierarchy::ChildFilter& filter) {
    d->filter = filter;
    d->rebuild();
}

const Hierarchy::ChildFilter& SceneModel::childFilter() const {
    return d->filter;
}

void SceneModel::setIconProvider(IconProvider provider) {
    d->iconProvider = std::move(provider);
    // The cache holds pictures drawn by the previous provider.
    d->iconCache.clear();
    if (rowCount() > 0) {
        // Every row's icon may change; no row moves.
        Q_EMIT layoutAboutToBeChanged();
        Q_EMIT layoutChanged();
    }
}

void SceneModel::reset() {
    d->rebuild();
}

bool SceneModel::isChanging() const {
    return d->inChange > 0;
}

Path SceneModel::path(const QModelIndex& index) const {
    // An index of another model, such as a proxy, carries a pointer that is not a Node and must
    // not be read as one.
    if (!index.isValid() || index.model() != this) return Path();
    return d->pathOf(Impl::nodeOf(index));
}

SceneItem::Ptr SceneModel::item(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) return nullptr;
    return d->itemOf(Impl::nodeOf(index));
}

QModelIndex SceneModel::indexOf(const Path& path) const {
    return d->indexOf(d->find(path));
}

// With `fetch` it opens each level on the way down, which can insert rows. During a change fetch()
// is postponed, so a level not yet read then yields an invalid index.
QModelIndex SceneModel::index(const Path& p, bool fetch) {
    if (!fetch) return indexOf(p);
    if (p.empty()) return QModelIndex();
    Node* n = d->rootAbove(p);
    if (!n) return QModelIndex();
    for (auto it = p.begin() + static_cast<std::ptrdiff_t>(n->rootPath.size()); it != p.end() && n;
         ++it) {
        d->fetch(n);
        n = n->child(*it);
    }
    return d->indexOf(n);
}

QModelIndex SceneModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= d->columns.size() || row < 0) return QModelIndex();
    // Children hang from column 0, as Qt's tree views expect; other columns have none.
    if (parent.isValid() && parent.column() != 0) return QModelIndex();
    const Node* p = d->nodeAt(parent);
    if (static_cast<std::size_t>(row) >= p->children.size()) return QModelIndex();
    // The index carries the node's address, which is why removed nodes must outlive their remove
    // signals.
    return createIndex(row, column, p->children[static_cast<std::size_t>(row)].get());
}

QModelIndex SceneModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return QModelIndex();
    return d->indexOf(Impl::nodeOf(child)->parent);
}

int SceneModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return static_cast<int>(d->nodeAt(parent)->children.size());
}

int SceneModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() && parent.column() != 0 ? 0 : static_cast<int>(d->columns.size());
}

bool SceneModel::hasChildren(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return false;
    const Node* n = d->nodeAt(parent);
    if (n->fetched) return !n->children.empty();
    // The runtime is asked once and the answer kept until a change resets it to -1, because views
    // call this on each paint. A failure counts as no children.
    if (n->hasKids < 0) {
        bool has = false;
        try {
            auto item = d->itemOf(n);
            auto h = item ? Hierarchy::hierarchy(item) : nullptr;
            has = h && h->hasChildren();
        } catch (const std::exception&) {
            has = false;
        }
        n->hasKids = has ? 1 : 0;
    }
    return n->hasKids == 1;
}

bool SceneModel::canFetchMore(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return false;
    const Node* n = d->nodeAt(parent);
    // Rows known to have no children are never offered for fetching, which spares the runtime a
    // listing.
    return !n->fetched && hasChildren(parent);
}

void SceneModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() && parent.column() != 0) return;
    d->fetch(d->nodeAt(parent));
}

namespace {

QColor toColor(const Color3f& c) {
    // Clamped before the conversion: a runtime's colour of 1e30 or NaN must
    // not reach a float-to-int cast (undefined beyond int's range).
    auto ch = [](float v) {
        // The comparison is false for NaN, which becomes 0. 1e30 is cut to 1 and gives 255; 0.5
        // gives 127.5, rounded to 128.
        const float unit = v >= 0.f ? std::min(v, 1.f) : 0.f;
        return static_cast<int>(std::lround(unit * 255.f));
    };
    return QColor(ch(c.r()), ch(c.g()), ch(c.b()));
}
// A negative channel means that no colour was given, matching the -1 that data() puts into
// CellInfo before asking. NaN fails the comparison and counts as not given.
bool colorSet(const Color3f& c) {
    return c.r() >= 0.f && c.g() >= 0.f && c.b() >= 0.f;
}

} // namespace

QVariant SceneModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.model() != this) return QVariant();
    const Node* n = Impl::nodeOf(index);
    const Column column = d->columns.value(index.column(), NameColumn);
    try {
        if (column == TypeColumn && role == Qt::DisplayRole) {
            auto item = d->itemOf(n);
            return item ? QVariant(QString::fromStdString(item->nodeType())) : QVariant();
        }
        if (column == VisibilityColumn && role == Qt::CheckStateRole) {
            auto o = Object3d::object3d(d->itemOf(n));
            if (!o) return QVariant();
            return o->visibility() ? Qt::Checked : Qt::Unchecked;
        }
        // Beyond the name column a cell answers just its own role, handled above, and the roles
        // that describe the row's item, so text and icon are not repeated.
        if (column != NameColumn && role != ItemRole && role != PathRole &&
            role != PathStringRole && role != NodeTypeRole)
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: {
            auto item = d->itemOf(n);
            if (auto ui = item ? UIInfoHandler::uiInfoHandler(item->runTimeId()) : nullptr) {
                CellInfo info("", 0, false, false, false, Color3f(-1, -1, -1), Color3f(-1, -1, -1));
                // If the handler declines or leaves the text empty, the last path component is
                // shown, so a row is not left blank.
                if (ui->treeViewCellInfo(item, info) && !info.text.empty())
                    return QString::fromStdString(info.text);
            }
            return QString::fromStdString(n->name.string());
        }
        case Qt::DecorationRole: {
            auto item = d->itemOf(n);
            auto ui = item ? UIInfoHandler::uiInfoHandler(item->runTimeId()) : nullptr;
            if (!ui) return QVariant();
            const Icon icon = ui->treeViewIcon(item);
            if (icon.text1.empty()) return QVariant();
            // The newline keeps the parts apart: "ab" with "c" and "a" with "bc" would otherwise
            // share a key. Rows with equal icons share one picture.
            const QString key = QString::fromStdString(icon.text1 + '\n' + icon.text2 + '\n') +
                                QString::number(icon.code);
            auto it = d->iconCache.find(key);
            if (it == d->iconCache.end())
                it = d->iconCache.insert(key, d->iconProvider ? d->iconProvider(icon)
                                                              : builtinIcon(icon));
            return *it;
        }
        case Qt::ToolTipRole: {
            auto item = d->itemOf(n);
            auto ui = item ? UIInfoHandler::uiInfoHandler(item->runTimeId()) : nullptr;
            if (!ui) return QVariant();
            const std::string tip = ui->treeViewTooltip(item);
            return tip.empty() ? QVariant() : QVariant(QString::fromStdString(tip));
        }
        case Qt::FontRole:
        case Qt::ForegroundRole:
        case Qt::BackgroundRole: {
            auto item = d->itemOf(n);
            auto ui = item ? UIInfoHandler::uiInfoHandler(item->runTimeId()) : nullptr;
            if (!ui) return QVariant();
            CellInfo info("", 0, false, false, false, Color3f(-1, -1, -1), Color3f(-1, -1, -1));
            if (!ui->treeViewCellInfo(item, info)) return QVariant();
            if (role == Qt::FontRole) {
                if (!info.flag2 && !info.flag3) return QVariant();
                QFont f;
                f.setBold(info.flag2);
                f.setItalic(info.flag3);
                return f;
            }
            if (role == Qt::ForegroundRole) {
                // A colour given by the runtime takes precedence over the grey that flag1 asks
                // for.
                if (colorSet(info.color1)) return toColor(info.color1);
                return info.flag1 ? QVariant(QColor(Qt::gray)) : QVariant();
            }
            return colorSet(info.color2) ? QVariant(toColor(info.color2)) : QVariant();
        }
        case ItemRole:
            return QVariant::fromValue(d->itemOf(n));
        case PathRole:
            return QVariant::fromValue(d->pathOf(n));
        case PathStringRole:
            return QString::fromStdString(PathString::string(d->pathOf(n)));
        case NodeTypeRole: {
            auto item = d->itemOf(n);
            return item ? QVariant(QString::fromStdString(item->nodeType())) : QVariant();
        }
        default:
            return QVariant();
        }
    } catch (const std::exception&) {
        // Views call data() while painting, and Qt does not support exceptions passing through its
        // event handling.
        return QVariant();
    }
}

QVariant SceneModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= d->columns.size())
        return QVariant();
    switch (d->columns[section]) {
    case NameColumn:
        return tr("Name");
    case TypeColumn:
        return tr("Type");
    case VisibilityColumn:
        return tr("Visible");
    }
    return QVariant();
}

Qt::ItemFlags SceneModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    // Drops are taken on the first column, the one whose index can be a parent.
    if (index.column() == 0) f |= Qt::ItemIsDropEnabled;
    if (d->columns.value(index.column()) == VisibilityColumn) f |= Qt::ItemIsUserCheckable;
    return f;
}

bool SceneModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.model() != this || role != Qt::CheckStateRole ||
        d->columns.value(index.column()) != VisibilityColumn)
        return false;
    try {
        auto item = d->itemOf(Impl::nodeOf(index));
        auto o = Object3d::object3d(item);
        if (!o) return false;
        const bool visible = value.toInt() == Qt::Checked;
        // Already in the wanted state: no command, so no empty undo step.
        if (o->visibility() == visible) return false;
        auto cmd = o->visibleCmd(visible);
        if (!cmd) return false;
        const QString text = (visible ? tr("Show %1") : tr("Hide %1"))
                                 .arg(QString::fromStdString(item->path().back().string()));
        // The runner lets the host put the command on its undo stack; without one it executes
        // directly.
        if (d->runner)
            d->runner(cmd, text);
        else
            cmd->execute();
    } catch (const std::exception&) {
        // The cell shows what the item holds.
    }
    // Sent after a failure too, so the view reads the cell again and drops a check mark that did
    // not take effect.
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

QStringList SceneModel::mimeTypes() const {
    return {QString::fromLatin1(kPathsMimeType), QStringLiteral("text/plain")};
}

QMimeData* SceneModel::mimeData(const QModelIndexList& indexes) const {
    QStringList paths;
    // A row selected across several columns gives one index per column; taking column 0 lists its
    // path once.
    for (const auto& i : indexes)
        if (i.isValid() && i.column() == 0 && i.model() == this)
            paths << QString::fromStdString(PathString::string(d->pathOf(Impl::nodeOf(i))));
    // A null result tells Qt that there is nothing to drag.
    if (paths.isEmpty()) return nullptr;
    auto* m = new QMimeData;
    const QByteArray bytes = paths.join('\n').toUtf8();
    m->setData(QString::fromLatin1(kPathsMimeType), bytes);
    m->setText(paths.join('\n'));
    return m;
}

Qt::DropActions SceneModel::supportedDragActions() const {
    return Qt::MoveAction;
}

Qt::DropActions SceneModel::supportedDropActions() const {
    return Qt::MoveAction;
}

namespace {

// Visibility changes become dataChanged of the visibility cell.
class VisibilityWatch : public Observer {
public:
    // The callback runs inside the notification, for each visibility change of any item; whether a
    // row shows that path is left to the callback.
    explicit VisibilityWatch(std::function<void(const Path&)> changed)
        : fChanged(std::move(changed)) {}
    void operator()(const Notification& n) override {
        if (const auto* v = dynamic_cast<const VisibilityChanged*>(&n)) fChanged(v->path());
    }

private:
    std::function<void(const Path&)> fChanged;
};

} // namespace

void SceneModel::setColumns(const QVector<Column>& columns) {
    // Checked before anything changes, so a refused list leaves the model as it was.
    if (columns.isEmpty() || columns.front() != NameColumn || columns.count(NameColumn) != 1)
        throw std::invalid_argument("SceneModel: the first column, and only it, is NameColumn.");
    // The nodes do not depend on the columns, so a plain reset is enough and fetched rows stay
    // fetched.
    beginResetModel();
    d->columns = columns;
    endResetModel();
    // The old watch goes before a new one is made, so a cell is not signalled twice.
    if (d->visibilityWatch) {
        Object3d::removeObserver(d->visibilityWatch);
        d->visibilityWatch.reset();
    }
    if (d->visibilityColumn() >= 0) {
        // Captures the model itself, so the destructor must take the watch off.
        d->visibilityWatch = std::make_shared<VisibilityWatch>([this](const Path& p) {
            const QModelIndex row = indexOf(p);
            const int c = d->visibilityColumn();
            // Items without a row, because they are filtered or not fetched, are ignored here;
            // data() reads the visibility when they are shown.
            if (!row.isValid() || c < 0) return;
            const QModelIndex cell = index(row.row(), c, row.parent());
            Q_EMIT dataChanged(cell, cell, {Qt::CheckStateRole});
        });
        Object3d::addObserver(d->visibilityWatch);
    }
}

QVector<SceneModel::Column> SceneModel::columns() const {
    return d->columns;
}

void SceneModel::setCommandRunner(CommandRunner runner) {
    d->runner = std::move(runner);
}

// --- Built-in icons -------------------------------------------------------------------

QIcon SceneModel::builtinIcon(const Icon& icon) {
    if (icon.text1.empty()) return QIcon();
    const QString name = QString::fromStdString(icon.text1).toLower();
    QIcon out;
    for (int size : {16, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The shapes are drawn in a 16 by 16 grid. At size 32 the scale is 2, so the point (2.5,
        // 5.5) lands at (5, 11).
        p.scale(size / 16.0, size / 16.0);
        QPen pen(QColor(40, 40, 40), 1.0);
        p.setPen(pen);
        if (name == "mesh") {
            // A cube.
            QPainterPath front;
            front.addRect(2.5, 5.5, 8, 8);
            p.fillPath(front, QColor(90, 150, 220));
            p.drawPath(front);
            QPolygonF top({{2.5, 5.5}, {5.5, 2.5}, {13.5, 2.5}, {10.5, 5.5}});
            QPolygonF side({{10.5, 5.5}, {13.5, 2.5}, {13.5, 10.5}, {10.5, 13.5}});
            p.setBrush(QColor(140, 190, 240));
            p.drawPolygon(top);
            p.setBrush(QColor(60, 110, 180));
            p.drawPolygon(side);
        } else if (name == "camera") {
            p.setBrush(QColor(80, 80, 90));
            p.drawRoundedRect(QRectF(1.5, 5.5, 9, 7), 1.5, 1.5);
            p.drawPolygon(QPolygonF({{10.5, 9}, {14.5, 6}, {14.5, 12}}));
            p.setBrush(QColor(200, 220, 255));
            p.drawEllipse(QPointF(6, 9), 2, 2);
        } else if (name == "light") {
            p.setBrush(QColor(250, 210, 60));
            p.drawEllipse(QPointF(8, 7), 4.5, 4.5);
            p.setBrush(QColor(150, 150, 150));
            p.drawRect(QRectF(6, 12, 4, 2.5));
        } else if (name == "gateway") {
            // Two linked rings: another runtime's scene hangs here.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(QColor(170, 80, 190), 2.0));
            p.drawEllipse(QPointF(5.5, 8), 3.5, 3.5);
            p.drawEllipse(QPointF(10.5, 8), 3.5, 3.5);
        } else if (name == "xform" || name == "group") {
            // Axes.
            p.setPen(QPen(QColor(210, 60, 60), 1.6));
            p.drawLine(QPointF(4, 12), QPointF(14, 12));
            p.setPen(QPen(QColor(60, 170, 60), 1.6));
            p.drawLine(QPointF(4, 12), QPointF(4, 2));
            p.setPen(QPen(QColor(60, 90, 220), 1.6));
            p.drawLine(QPointF(4, 12), QPointF(10, 6));
        } else {
            // A name without a drawing of its own gets a grey dot, so its row still lines up with
            // the others.
            p.setBrush(QColor(150, 150, 150));
            p.drawEllipse(QPointF(8, 8), 3.5, 3.5);
        }
        // The painter must let go of the pixmap before it is copied into the icon.
        p.end();
        out.addPixmap(pm);
    }
    return out;
}

} // namespace VeskQt
