// SPDX-License-Identifier: Apache-2.0
/// @file selectionTrie.h
/// Trie<T> is a prefix tree over the components of Paths: each TrieNode<T>
/// stands for one path prefix and may carry a value of type T. It answers in
/// time proportional to a path's length whether the path is stored, whether a
/// stored path lies above or below it, and where the closest common ancestor
/// of all stored paths is. The selection uses it to find its items by path.
///
/// Keys are component sequences only: segment boundaries, runtime ids and
/// separators play no part, and the empty path is the root.
///
/// Ownership: a node owns its children (shared pointers keyed by component)
/// and points to its parent weakly, and add and move refuse to hang a node
/// under itself or its own subtree, so the tree has no cycles. Nodes must be
/// owned by a shared pointer for add, rename and move (the trie's always are).
/// A trie is movable, not copyable; a moved-from trie is empty and usable.
/// The layout of TrieNode and Trie, and the way their tables are allocated
/// (new[] / delete[]) and their nodes made (make_shared), are those of 3.0:
/// hosts compiled against 3.0's headers run this inline code on the
/// library's nodes and the library runs theirs.
///
/// Costs: every path operation is one hash lookup per component (keyed by the
/// component's interned id), whatever the number of stored paths. A node's
/// children are an open-addressing table holding each child's id beside it,
/// so a step of a walk reads the table and the child, nothing else; a leaf
/// has no table. size() of a node is constant; treeSize() and Trie::size()
/// visit the subtree. Deep and wide trees are walked and destroyed
/// iteratively, so depth never exhausts the stack, and destruction and
/// clear() never allocate. A failed allocation in add, createNode, rename or
/// a move leaves the trie as it was (a re-keyed node takes its new slot
/// before it leaves the old one), and swap() never allocates: edits never
/// lose nodes.
#pragma once

#include "api.h"
#include "path.h"
#include "pathComponent.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Vesk_v3 {

/// A prefix tree over path components; see TrieNode.
template <typename T> class Trie;
class Selection;

/// One path prefix of a Trie: its component, its children and an optional T.
template <typename T> class TrieNode : public std::enable_shared_from_this<TrieNode<T>> {
public:
    /// Nodes are shared; the parent owns its children.
    using Ptr = std::shared_ptr<TrieNode>;

    TrieNode() = default;
    /// A node for component, without parent, children or data.
    explicit TrieNode(const PathComponent& component) : fComponent(component) {}
    TrieNode(const TrieNode&) = delete;
    TrieNode& operator=(const TrieNode&) = delete;
    ~TrieNode() { releaseChildren(this); }

    /// The parent, or empty for a root or a detached node.
    Ptr parent() const { return fParent.lock(); }
    /// Sets the parent link (weak); the parent's table is not touched.
    void setParent(Ptr parent) { fParent = parent; }
    /// The component this node stands for (default for a root).
    PathComponent component() const { return fComponent; }

    /// Stores `child` under its component, replacing (and detaching) any other
    /// child stored there, and makes this node its parent. Throws
    /// std::bad_weak_ptr, storing nothing, when this node is not owned by a
    /// shared pointer; std::invalid_argument for an empty child, and (nothing
    /// changed) for this node itself or one of its ancestors, which would make
    /// a cycle; bad_alloc with nothing changed. The ancestor test walks the
    /// parent links: one weak-pointer lock per level of this node's depth.
    void add(const Ptr& child) {
        Ptr self = this->shared_from_this();
        if (!child) throw std::invalid_argument("Cannot add a null trie node.");
        for (const TrieNode* up = this; up; up = up->fParent.lock().get()) {
            if (up == child.get())
                throw std::invalid_argument("Cannot add a trie node into its own subtree.");
        }
        const Ptr replaced = store(child->fComponent.id(), child);
        child->fParent = self;
    }

    /// Erases whatever child is stored under `child`'s component, then empties
    /// `child`'s parent link.
    void remove(const Ptr& child) {
        if (!child) return;
        // `child` may be the table's own pointer, which the erase releases.
        const Ptr keep = child; // NOLINT(performance-unnecessary-copy-initialization)
        if (Slot* slot = findSlot(keep->fComponent.id())) eraseSlot(slot);
        keep->fParent.reset();
    }

    /// Whether a child is stored under component.
    bool contains(const PathComponent& component) const {
        return findSlot(component.id()) != nullptr;
    }
    /// The child under `component`, or empty.
    Ptr operator[](const PathComponent& component) const {
        const Slot* slot = findSlot(component.id());
        return slot ? slot->node : Ptr();
    }
    /// The number of children.
    std::size_t size() const { return fSize; }
    /// Whether the node has no children.
    bool empty() const { return fSize == 0; }

    /// The number of nodes in this subtree, this node included.
    std::size_t treeSize() const {
        std::size_t count = 0;
        std::vector<const TrieNode*> pending{this};
        while (!pending.empty()) {
            const TrieNode* node = pending.back();
            pending.pop_back();
            ++count;
            node->forEachChild([&](const TrieNode* c) { pending.push_back(c); });
        }
        return count;
    }

    /// Re-keys this node under its parent (a sibling already stored under
    /// `component` is replaced). Throws std::bad_weak_ptr when the node is not
    /// owned by a shared pointer, std::logic_error when it has no parent;
    /// bad_alloc with nothing changed.
    void rename(const PathComponent& component) {
        Ptr self = this->shared_from_this();
        Ptr parentNode = fParent.lock();
        if (!parentNode) throw std::logic_error("Cannot rename a trie node that has no parent.");
        relink(self, parentNode, parentNode, component);
    }

    /// Hangs this node, with its data and subtree, under `newParent` as
    /// `component`. Does nothing at all when `newParent` is the current parent.
    /// Throws std::bad_weak_ptr as rename(), std::logic_error when the node has
    /// no parent, std::invalid_argument (nothing changed) for an empty
    /// `newParent` or one inside this node's own subtree; bad_alloc with
    /// nothing changed.
    void move(const PathComponent& component, const Ptr& newParent) {
        Ptr self = this->shared_from_this();
        Ptr oldParent = fParent.lock();
        if (newParent == oldParent) return;
        if (!oldParent) throw std::logic_error("Cannot move a trie node that has no parent.");
        if (!newParent) throw std::invalid_argument("Cannot move a trie node under a null parent.");
        for (const TrieNode* up = newParent.get(); up; up = up->fParent.lock().get()) {
            if (up == this)
                throw std::invalid_argument("Cannot move a trie node into its own subtree.");
        }
        // May alias what the removal frees.
        // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
        const Ptr target = newParent;
        relink(self, oldParent, target, component);
    }

    /// Stores data and sets the data flag.
    void setData(const T& data) {
        fData = data;
        fHasData = true;
    }
    /// The stored value; still readable after clearData().
    const T& data() const { return fData; }
    /// Whether the node carries data.
    bool hasData() const { return fHasData; }
    /// Clears the data flag; data() stays readable.
    void clearData() { fHasData = false; }

    /// Back to a fresh node: default component, no parent, no children, no
    /// data flag. Never allocates.
    void clear() noexcept {
        fComponent = PathComponent();
        fParent.reset();
        fHasData = false;
        // The children are detached before they are released: a stored
        // value's destructor may read or refill this node.
        TrieNode detached;
        std::swap(fSlots, detached.fSlots);
        std::swap(fSize, detached.fSize);
        std::swap(fLog2Capacity, detached.fLog2Capacity);
    }

    /// The component count of the deepest path that is a proper ancestor of
    /// every path stored below this node; `depth` is that count for this
    /// node's parent (-1 for the root). Throws std::overflow_error when the
    /// count would not fit in an int.
    int closestCommonAncestor(int depth) const {
        const TrieNode* node = this;
        while (node->fSize != 0 && !node->fHasData) {
            if (depth == std::numeric_limits<int>::max())
                throw std::overflow_error("The common ancestor's depth does not fit in an int.");
            if (node->fSize >= 2) return depth + 1;
            node = node->anyChild();
            ++depth;
        }
        return depth;
    }

    /// Calls `f(const TrieNode*)` for each child, in no particular order
    /// (one pass over the child table). `f` must not add or remove children
    /// of this node.
    template <typename F> void forEachChild(F&& f) const {
        const std::size_t cap = capacity();
        for (std::size_t k = 0; k < cap; ++k) {
            if (fSlots[k].node) f(static_cast<const TrieNode*>(fSlots[k].node.get()));
        }
    }

private:
    friend class Trie<T>;
    friend class Vesk_v3::Selection;

    /// The children: an open-addressing hash table keyed by the component's
    /// interned id, probed linearly from a multiplicative hash of the id. A
    /// leaf has no table at all. Ids live in the slots, so a probe never
    /// touches the child nodes it passes.
    struct Slot {
        std::size_t id = 0;
        Ptr node; // empty: a free slot
    };

    /// Stores `child` under `id` without touching its parent link, replacing
    /// and detaching another child stored there, and returns that one for the
    /// caller to drop once its edit is consistent. bad_alloc: nothing changed.
    Ptr store(std::size_t id, const Ptr& child) {
        if (Slot* slot = findSlot(id)) {
            if (slot->node == child) return nullptr;
            // A replaced child must not keep pointing here, or a later prune
            // of it would erase its successor.
            slot->node->fParent.reset();
            return std::exchange(slot->node, child);
        }
        Slot* empty = reserveSlot(id);
        empty->id = id;
        empty->node = child;
        ++fSize;
        return nullptr;
    }

    /// Hangs `self` (this node) under `to` as `component`, leaving `from`, its
    /// parent: the new slot is taken first, the only step that may fail, and
    /// the old one is given up after, so a failure changes nothing.
    void relink(const Ptr& self, const Ptr& from, const Ptr& to, const PathComponent& component) {
        const std::size_t oldId = fComponent.id();
        const std::size_t newId = component.id();
        if (from == to && oldId == newId) return;
        const Ptr replaced = to->store(newId, self);
        if (Slot* old = from->findSlot(oldId); old && old->node == self) from->eraseSlot(old);
        fComponent = component;
        fParent = to;
    }

    std::size_t mask() const { return (std::size_t(1) << fLog2Capacity) - 1; }
    std::size_t capacity() const { return fSlots ? std::size_t(1) << fLog2Capacity : 0; }
    std::size_t home(std::size_t id) const {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(id) * 0x9E3779B97F4A7C15ull) >>
                                        32) &
               mask();
    }

    Slot* findSlot(std::size_t id) const {
        const std::size_t cap = capacity();
        std::size_t i = cap ? home(id) : 0;
        for (std::size_t n = 0; n < cap; ++n, i = (i + 1) & mask()) {
            Slot& slot = fSlots[i];
            if (!slot.node) return nullptr;
            if (slot.id == id) return &slot;
        }
        return nullptr;
    }

    /// A free slot for `id` (which must not be stored), growing the table
    /// first when it is too full; throws bad_alloc with nothing changed.
    Slot* reserveSlot(std::size_t id) {
        const std::size_t cap = capacity();
        // Small tables may fill up (probes are bounded by the capacity);
        // larger ones keep a quarter free.
        if (fSize + 1 > (cap < 8 ? cap : cap - cap / 4)) rehash(cap == 0 ? 0 : fLog2Capacity + 1);
        std::size_t i = home(id);
        while (fSlots[i].node)
            i = (i + 1) & mask();
        return &fSlots[i];
    }

    void rehash(unsigned log2Capacity) {
        std::unique_ptr<Slot[]> fresh(new Slot[std::size_t(1) << log2Capacity]);
        Slot* old = fSlots;
        const std::size_t oldCap = capacity();
        fSlots = fresh.release();
        fLog2Capacity = static_cast<std::uint8_t>(log2Capacity);
        for (std::size_t k = 0; k < oldCap; ++k) {
            if (!old[k].node) continue;
            std::size_t i = home(old[k].id);
            while (fSlots[i].node)
                i = (i + 1) & mask();
            fSlots[i].id = old[k].id;
            fSlots[i].node = std::move(old[k].node);
        }
        delete[] old;
    }

    /// Removes a stored slot, shifting later entries of its probe run back so
    /// that no search stops early; frees the table when it is left empty. The
    /// child dies (if this was its last owner) after the table is consistent.
    void eraseSlot(Slot* slot) noexcept {
        Ptr dropped = std::move(slot->node);
        std::size_t i = static_cast<std::size_t>(slot - fSlots);
        std::size_t j = i;
        const std::size_t cap = capacity();
        for (std::size_t n = 1; n < cap; ++n) {
            j = (j + 1) & mask();
            if (!fSlots[j].node) break;
            const std::size_t k = home(fSlots[j].id);
            const bool staysPut = i <= j ? (k > i && k <= j) : (k > i || k <= j);
            if (staysPut) continue;
            fSlots[i].id = fSlots[j].id;
            fSlots[i].node = std::move(fSlots[j].node);
            i = j;
        }
        --fSize;
        dropTableIfEmpty();
    }

    void dropTableIfEmpty() noexcept {
        if (fSize == 0 && fSlots) {
            delete[] fSlots;
            fSlots = nullptr;
            fLog2Capacity = 0;
        }
    }

    const TrieNode* anyChild() const {
        const TrieNode* found = nullptr;
        const std::size_t cap = capacity();
        for (std::size_t k = 0; k < cap && !found; ++k)
            found = fSlots[k].node.get();
        return found;
    }

    /// Releases every child subtree of `top` without recursion and without
    /// allocating (destructors and clear() must work when memory is
    /// exhausted). The walk goes down to a leaf, drops it and climbs back;
    /// the way back up is kept in the id of slot 0 of each node being
    /// released (ids are not read again once the release has begun, and a
    /// node is descended into only when it has a table), so the climb costs
    /// no weak-pointer lock. Each node being released counts its unvisited
    /// slots down in fSize, so every slot is looked at once. A subtree
    /// somebody else still holds is only detached, and keeps its nodes.
    static void releaseChildren(TrieNode* top) noexcept {
        TrieNode* node = top;
        node->fSize = static_cast<std::uint32_t>(node->capacity());
        for (;;) {
            if (node->fSize != 0) {
                Slot& slot = node->fSlots[node->fSize - 1];
                TrieNode* next = slot.node.get();
                if (next && slot.node.use_count() == 1 && next->fSize != 0) {
                    next->fSize = static_cast<std::uint32_t>(next->capacity());
                    next->fSlots[0].id = reinterpret_cast<std::uintptr_t>(node);
                    node = next;
                    continue;
                }
                if (next && slot.node.use_count() != 1) next->fParent.reset();
                slot.node.reset();
                --node->fSize;
                continue;
            }
            // The parent stashed in slot 0's id on the way down (see above).
            // NOLINTNEXTLINE(performance-no-int-to-ptr): the id holds a node's address here.
            TrieNode* up = node == top ? nullptr : reinterpret_cast<TrieNode*>(node->fSlots[0].id);
            delete[] node->fSlots;
            node->fSlots = nullptr;
            node->fLog2Capacity = 0;
            if (node == top) return;
            node = up;
        }
    }

    /// The child under `component`, without a reference-count change.
    TrieNode* child(const PathComponent& component) const {
        const Slot* slot = findSlot(component.id());
        return slot ? slot->node.get() : nullptr;
    }

    PathComponent fComponent;
    std::weak_ptr<TrieNode> fParent;
    Slot* fSlots = nullptr;  // null exactly when there are no children
    std::uint32_t fSize = 0; // number of children
    std::uint8_t fLog2Capacity = 0;
    bool fHasData = false;
    T fData{};
};

/// A prefix tree mapping paths (as component sequences) to values of type T.
template <typename T> class Trie {
public:
    /// The node type.
    using Node = TrieNode<T>;
    /// Nodes are shared pointers; the trie owns them through its root.
    using NodePtr = std::shared_ptr<Node>;

    Trie() : fRoot(std::make_shared<Node>()) {}
    Trie(const Trie&) = delete;
    Trie& operator=(const Trie&) = delete;
    ///@{
    /// Moves take the nodes over; the source gets a new, empty root, made first so
    /// that a failed allocation leaves both tries as they were.
    Trie(Trie&& other) : fRoot(std::make_shared<Node>()) { fRoot.swap(other.fRoot); }
    Trie& operator=(Trie&& other) {
        if (this == &other) return *this;
        NodePtr fresh = std::make_shared<Node>();
        fRoot = std::move(other.fRoot);
        other.fRoot = std::move(fresh);
        return *this;
    }
    ///@}
    /// Releases the nodes without recursion and without allocating.
    ~Trie() = default;

    /// Exchanges the contents; never allocates or throws.
    void swap(Trie& other) noexcept { fRoot.swap(other.fRoot); }

    /// The root node, standing for the empty path.
    NodePtr root() const { return fRoot; }

    /// The node for `path`, creating missing nodes (without data) on the way.
    NodePtr createNode(const Path& path) { return createNode(path.begin(), path.end()); }

    /// createNode, then setData (overwriting any value); returns the node.
    NodePtr add(const Path& path, const T& data) {
        NodePtr node = createNode(path);
        node->setData(data);
        return node;
    }

    /// The node for `path` whether or not it has data, or empty.
    NodePtr node(const Path& path) const {
        Node* found = walk(path.begin(), path.end());
        return found ? found->shared_from_this() : NodePtr();
    }
    /// The node for `path` if it has data, or empty.
    NodePtr find(const Path& path) const {
        Node* found = walk(path.begin(), path.end());
        return found && found->fHasData ? found->shared_from_this() : NodePtr();
    }
    /// Whether path is stored with data.
    bool contains(const Path& path) const {
        const Node* found = walk(path.begin(), path.end());
        return found && found->fHasData;
    }

    /// Clears the data flag of `path`'s node and prunes it; returns the node,
    /// whose data() stays readable, or empty (nothing changed) when `path` has
    /// no data.
    NodePtr remove(const Path& path) {
        NodePtr found = find(path);
        if (!found) return found;
        found->clearData();
        cleanUpNode(found);
        return found;
    }

    /// Cuts back the chain of nodes without data or children from `node`
    /// upwards; never removes the root (nor goes past a detached node).
    void cleanUpNode(const NodePtr& node) {
        NodePtr current = node;
        while (current && current->fSize == 0 && !current->fHasData && current != fRoot) {
            NodePtr parentNode = current->parent();
            if (!parentNode) return;
            parentNode->remove(current);
            current = std::move(parentNode);
        }
    }

    /// Re-hangs the node for `oldPath`, with its data and subtree, at
    /// `newPath` (creating `newPath`'s parent chain) and prunes the old
    /// parent. Under the same parent prefix nothing changes (not even the
    /// component). Returns the moved node, or empty with nothing changed when
    /// `oldPath` names no node. Throws InvalidOperationOnPath for an empty
    /// `newPath` and std::invalid_argument (nothing changed) when `newPath`
    /// lies inside `oldPath`'s subtree.
    NodePtr move(const Path& oldPath, const Path& newPath) {
        NodePtr moved = node(oldPath);
        if (!moved) return moved;
        const PathComponent name = newPath.back();
        const auto parentEnd = newPath.end() - 1;
        if (isPrefix(oldPath.begin(), oldPath.end(), newPath.begin(), parentEnd))
            throw std::invalid_argument("Cannot move a trie node into its own subtree.");
        NewChain made;
        NodePtr newParent = createNode(newPath.begin(), parentEnd, made);
        NodePtr oldParent = moved->parent();
        try {
            moved->move(name, newParent);
        } catch (...) {
            made.drop();
            throw;
        }
        cleanUpNode(oldParent);
        return moved;
    }

    /// Drops every node but the root and clears the root's data flag.
    void clear() noexcept { fRoot->clear(); }

    /// Some stored path lies strictly below `path`; false for the empty path.
    bool containsDescendant(const Path& path) const {
        if (path.empty()) return false;
        const Node* found = walk(path.begin(), path.end());
        return found && found->fSize != 0;
    }
    /// Some stored path is a proper, non-empty prefix of `path`.
    bool containsAncestor(const Path& path) const { return containsAncestorHelper<false>(path); }
    /// As containsAncestor, or `path` itself is stored.
    bool containsAncestorInclusive(const Path& path) const {
        return containsAncestorHelper<true>(path);
    }
    /// The walk behind containsAncestor (inclusive: false) and
    /// containsAncestorInclusive (inclusive: true).
    template <bool inclusive> bool containsAncestorHelper(const Path& path) const {
        if (path.empty()) return false;
        const auto last = inclusive ? path.end() : path.end() - 1;
        const Node* node = fRoot.get();
        for (auto it = path.begin(); it != last; ++it) {
            node = node->child(*it);
            if (!node) return false;
            if (node->fHasData) return true;
        }
        return false;
    }

    /// The component count of the deepest proper ancestor of all stored
    /// paths; -1 when the trie is empty or the root carries data.
    int closestCommonAncestor() const { return fRoot->closestCommonAncestor(-1); }

    /// The number of nodes, root included (1 when empty); visits the tree.
    std::size_t size() const { return fRoot->treeSize(); }
    /// Whether the root has no children.
    bool empty() const { return fRoot->empty(); }

private:
    friend class Vesk_v3::Selection;
    using ComponentIt = Path::const_iterator;

    Node* walk(ComponentIt first, ComponentIt last) const {
        Node* node = fRoot.get();
        for (; first != last && node; ++first)
            node = node->child(*first);
        return node;
    }

    /// Where createNode hung the first node it made: dropping that one drops
    /// every node it made.
    struct NewChain {
        Node* parent = nullptr;
        std::size_t id = 0;
        void drop() noexcept {
            if (parent) parent->eraseSlot(parent->findSlot(id));
        }
    };

    NodePtr createNode(ComponentIt first, ComponentIt last) {
        NewChain made;
        return createNode(first, last, made);
    }

    /// On a failed allocation the nodes made so far are dropped again, so the
    /// trie is as it was; `made` tells where the new nodes begin.
    NodePtr createNode(ComponentIt first, ComponentIt last, NewChain& made) {
        Node* parentNode = nullptr;
        const auto make = [](const PathComponent& c) { return std::make_shared<Node>(c); };
        return createBelow(fRoot.get(), first, last, made, parentNode, make)->shared_from_this();
    }

    /// The walk behind createNode, from `node` (standing for the components
    /// before `first`); `parentNode` is set to the returned node's parent
    /// (unchanged for an empty range). No reference count moves on the way.
    /// `make(component)` makes each new node as a NodePtr (the selection
    /// makes its own through an allocator; any shared pointer will do, as
    /// its control block knows how to free the node).
    template <typename Make>
    Node* createBelow(Node* node, ComponentIt first, ComponentIt last, NewChain& made,
                      Node*& parentNode, const Make& make) {
        try {
            for (; first != last; ++first) {
                parentNode = node;
                const std::size_t id = first->id();
                if (const typename Node::Slot* found = node->findSlot(id)) {
                    node = found->node.get();
                    continue;
                }
                /// The node is made before its slot is taken, so a failure
                /// leaves the table as it was.
                NodePtr fresh = make(*first);
                typename Node::Slot* slot = node->reserveSlot(id);
                fresh->fParent = node->weak_from_this();
                slot->id = id;
                slot->node = std::move(fresh);
                ++node->fSize;
                if (!made.parent) {
                    made.parent = node;
                    made.id = id;
                }
                node = slot->node.get();
            }
        } catch (...) {
            made.drop();
            throw;
        }
        return node;
    }

    static bool isPrefix(ComponentIt prefixFirst, ComponentIt prefixLast, ComponentIt first,
                         ComponentIt last) {
        for (; prefixFirst != prefixLast; ++prefixFirst, ++first) {
            if (first == last || *first != *prefixFirst) return false;
        }
        return true;
    }

    NodePtr fRoot;
};

} // namespace Vesk_v3
