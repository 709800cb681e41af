// SPDX-License-Identifier: Apache-2.0
// The private side of SceneModel: the fetched rows (one Node each) and the
// Impl that keeps them in step with the scene. Not installed; included by the
// library's sources only.
#pragma once

#include <vesk/qt/sceneModel.h>

#include <vesk/notification.h>
#include <vesk/observer.h>
#include <vesk/sceneNotification.h>

#include <QHash>
#include <QIcon>
#include <QModelIndex>
#include <QString>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace VeskQt {

using namespace Vesk_v3;

namespace sceneModelDetail {

// A row has a name index once it has more children than a linear scan
// handles well.
constexpr std::size_t kIndexAt = 16;

struct Node {
    Node* parent = nullptr;
    int row = 0;
    // A model root keeps its full path; every other row its last component
    // and, when it starts a new segment (below a gateway), that segment's
    // runtime and separator.
    PathComponent name;
    Path rootPath;
    bool segmentStart = false;
    Rtid rtid = 0;
    char separator = 0;

    std::vector<std::unique_ptr<Node>> children;
    std::unique_ptr<std::unordered_map<PathComponent, Node*>> byName;
    bool fetched = false;
    bool detached = false;
    std::uint64_t dirtyMark = 0;

    mutable signed char hasKids = -1; // -1: not asked yet
    mutable std::uint64_t pathEpoch = 0;
    mutable Path pathCache;
    mutable std::uint64_t itemEpoch = 0;
    mutable SceneItem::Ptr itemCache;

    Node* child(const PathComponent& c) const {
        if (byName) {
            auto it = byName->find(c);
            return it == byName->end() ? nullptr : it->second;
        }
        // A row whose removal is pending is no longer found.
        for (const auto& ch : children)
            if (ch->name == c && !ch->detached) return ch.get();
        return nullptr;
    }
    void renumberFrom(std::size_t from) {
        for (std::size_t i = from; i < children.size(); ++i)
            children[i]->row = static_cast<int>(i);
    }
    void reindex() {
        if (children.size() <= kIndexAt) {
            byName.reset();
            return;
        }
        if (!byName) byName = std::make_unique<std::unordered_map<PathComponent, Node*>>();
        byName->clear();
        byName->reserve(children.size());
        for (const auto& ch : children)
            if (!ch->detached) byName->emplace(ch->name, ch.get());
    }
    void indexChild(Node* ch) {
        if (byName)
            byName->emplace(ch->name, ch);
        else if (children.size() > kIndexAt)
            reindex();
    }
    void unindexChild(Node* ch) {
        if (byName) byName->erase(ch->name);
    }
};

} // namespace sceneModelDetail

using sceneModelDetail::Node;

class SceneModel::Impl : public Observer {
public:
    explicit Impl(SceneModel* q) : q(q) {}

    SceneModel* q;
    Node root;                            // invisible; its children are the model roots
    std::vector<Path> rootPaths;          // the roots given, in order (followed through renames)
    RootsFunction rootsFn;                // or the function that lists them
    std::unordered_set<Path> rootParents; // paths one level above the roots
    // The model roots by path, rebuilt on first use after the root rows
    // changed, so finding a row costs no scan of the roots.
    mutable std::unordered_map<Path, Node*> rootIndex;
    mutable std::vector<std::size_t> rootLengths;
    mutable bool rootIndexValid = false;

    void changed(const Node* parent) {
        if (parent == &root) rootIndexValid = false;
    }
    Node* rootAt(const Path& p) const;
    // The model root whose path starts `p`, or null.
    Node* rootAbove(const Path& p) const;
    Hierarchy::ChildFilter filter;
    QVector<SceneModel::Column> columns{SceneModel::NameColumn};
    SceneModel::CommandRunner runner;
    // Follows VisibilityChanged while the visibility column is shown.
    std::shared_ptr<Observer> visibilityWatch;
    int visibilityColumn() const {
        return static_cast<int>(columns.indexOf(SceneModel::VisibilityColumn));
    }
    IconProvider iconProvider;
    mutable QHash<QString, QIcon> iconCache;
    std::uint64_t epoch = 1;    // bumped whenever paths may change
    std::uint64_t dirtyGen = 0; // marks the rows to bring up to date in one notification
    bool observing = false;
    int inChange = 0; // inside a notification's or a fetch's model signals

    // --- Structure ---------------------------------------------------------
    QModelIndex indexOf(const Node* n) const {
        if (!n || n == &root) return QModelIndex();
        return q->createIndex(n->row, 0, const_cast<Node*>(n));
    }
    static Node* nodeOf(const QModelIndex& i) { return static_cast<Node*>(i.internalPointer()); }
    Node* nodeAt(const QModelIndex& i) const {
        return i.isValid() ? nodeOf(i) : const_cast<Node*>(&root);
    }

    const Path& pathOf(const Node* n) const;

    SceneItem::Ptr itemOf(const Node* n) const;

    // Children of the row as the runtime lists them now.
    SceneItemList listChildren(const Node* n) const;

    std::unique_ptr<Node> makeNode(Node* parent, const SceneItem::Ptr& item) const;

    // Key of a row among its siblings: the name (roots: the whole path).
    Node* findChild(const Node* parent, const SceneItem::Ptr& item) const {
        if (parent == &root) return rootAt(item->path());
        return parent->child(item->path().back());
    }

    // The fetched row of `p`, or null.
    Node* find(const Path& p) const;
    // The row that is or would be the parent of `p`: the invisible root for a
    // model root, else the fetched row one level up, or null.
    Node* findParent(const Path& p) const;

    bool alive(const Node* n) const;
    bool isAncestorOrSelf(const Node* a, const Node* n) const;

    void fetch(Node* n);

    void clearAll();
    void rebuild();

    // --- Following the scene ----------------------------------------------
    struct Batch {
        std::vector<std::pair<Node*, bool>> dirty; // row, whole subtree
        std::vector<std::unique_ptr<Node>> graveyard;
        QVector<QPair<Path, Path>> moves; // renames and reparents, for pathsChanged
        // Rows deleted by the notification, removed together at its end (or
        // before any other change of rows), one signal per run of rows.
        std::vector<Node*> removals;
        bool reset = false;
    };

    void markDirty(Batch& b, Node* n, bool deep);

    void removeNode(Batch& b, Node* n);
    // Takes row `n` out of lookups now; its rows go in flushRemovals.
    void queueRemoval(Batch& b, Node* n);
    void flushRemovals(Batch& b);

    // Gives row `n` the last component (and segment) of `p`.
    void renameNode(Node* n, const Path& p);

    void onRename(Batch& b, const SceneItem::Ptr& item, const Path& previous);

    // The row at which `item` goes below `to`: after the rows of the
    // siblings the runtime lists before it (one pass over them).
    int destinationRow(const Node* to, const SceneItem::Ptr& item, const Node* moving) const;

    void onReparent(Batch& b, const SceneItem::Ptr& item, const Path& previous);

    void onDelete(Batch& b, const Path& p);

    void onInvalidate(Batch& b, const SceneItem::Ptr& item);

    void apply(Batch& b, SceneCompositeNotification::OpType type, const SceneItem::Ptr& item,
               const Path& path);

    // Brings the rows below `n` to the runtime's current list by removals,
    // moves and inserts, keeping every row that is still there.
    void reconcile(Batch& b, Node* top, bool deep);

    void reconcileChildren(Batch& b, Node* n, const SceneItemList& cur);

    // Applies one scene notification to the rows.
    void follow(const Notification& note, Batch& b);

    void operator()(const Notification& note) override;

    // Called after each scene notification has been followed, rows up to
    // date: a SelectionBridge brings Qt's selection back to its Vesk
    // selection there, whatever order the scene's and the selection's
    // notifications of one step came in.
    std::vector<std::pair<const void*, std::function<void()>>> followedHooks;
};

} // namespace VeskQt
