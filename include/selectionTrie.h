// Trie<T> is a prefix tree over the components of Paths: each TrieNode<T>
// stands for one path prefix and may carry a value of type T. It answers in
// time proportional to a path's length whether the path is stored, whether a
// stored path lies above or below it, and where the closest common ancestor
// of all stored paths is. The selection uses it to find its items by path.
//
// Keys are component sequences only: segment boundaries, runtime ids and
// separators play no part, and the empty path is the root.
//
// Ownership: a node owns its children (shared pointers keyed by component)
// and points to its parent weakly, so the tree has no cycles. Nodes must be
// owned by a shared pointer for add, rename and move (the trie's always are).
// A trie is movable, not copyable; a moved-from trie is empty and usable.
//
// Costs: every path operation is one hash lookup per component (keyed by the
// component's interned id), whatever the number of stored paths. size() of a
// node is constant; treeSize() and Trie::size() visit the subtree. Deep trees
// are walked and destroyed iteratively, so depth never exhausts the stack.
#pragma once

#include "api.h"
#include "path.h"
#include "pathComponent.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Vesk_v3 {

template <typename T> class Trie;

template <typename T> class TrieNode : public std::enable_shared_from_this<TrieNode<T>> {
public:
    using Ptr = std::shared_ptr<TrieNode>;
    using Children = std::unordered_map<PathComponent, Ptr, std::hash<PathComponent>>;

    TrieNode() = default;
    explicit TrieNode(const PathComponent& component) : fComponent(component) {}
    TrieNode(const TrieNode&) = delete;
    TrieNode& operator=(const TrieNode&) = delete;
    ~TrieNode() { releaseChildren(); }

    Ptr parent() const { return fParent.lock(); }
    void setParent(Ptr parent) { fParent = parent; }
    PathComponent component() const { return fComponent; }

    // Stores `child` under its component, replacing (and detaching) any other
    // child stored there, and makes this node its parent. Throws
    // std::bad_weak_ptr, storing nothing, when this node is not owned by a
    // shared pointer; std::invalid_argument for an empty child.
    void add(const Ptr& child) {
        Ptr self = this->shared_from_this();
        if (!child) throw std::invalid_argument("Cannot add a null trie node.");
        Ptr* found = nullptr;
        try {
            found = &table()[child->fComponent];
        } catch (...) {
            dropTableIfEmpty();
            throw;
        }
        Ptr& slot = *found;
        // A replaced child is dropped: it must not keep pointing here, or a
        // later prune of it would erase its successor.
        if (slot && slot != child) slot->fParent.reset();
        slot = child;
        child->fParent = self;
    }

    // Erases whatever child is stored under `child`'s component, then empties
    // `child`'s parent link.
    void remove(const Ptr& child) {
        if (!child) return;
        if (fChildren) {
            fChildren->erase(child->fComponent);
            dropTableIfEmpty();
        }
        child->fParent.reset();
    }

    bool contains(const PathComponent& component) const { return child(component) != nullptr; }
    // The child under `component`, or empty.
    Ptr operator[](const PathComponent& component) const {
        if (!fChildren) return Ptr();
        const auto found = fChildren->find(component);
        return found == fChildren->end() ? Ptr() : found->second;
    }
    std::size_t size() const { return fChildren ? fChildren->size() : 0; }
    bool empty() const { return !fChildren; }

    // The number of nodes in this subtree, this node included.
    std::size_t treeSize() const {
        std::size_t count = 0;
        std::vector<const TrieNode*> pending{this};
        while (!pending.empty()) {
            const TrieNode* node = pending.back();
            pending.pop_back();
            ++count;
            if (node->fChildren) {
                for (const auto& entry : *node->fChildren)
                    pending.push_back(entry.second.get());
            }
        }
        return count;
    }

    // Re-keys this node under its parent (a sibling already stored under
    // `component` is replaced). Throws std::bad_weak_ptr when the node is not
    // owned by a shared pointer, std::logic_error when it has no parent.
    void rename(const PathComponent& component) {
        Ptr self = this->shared_from_this();
        Ptr parentNode = fParent.lock();
        if (!parentNode) throw std::logic_error("Cannot rename a trie node that has no parent.");
        parentNode->remove(self);
        fComponent = component;
        parentNode->add(self);
    }

    // Hangs this node, with its data and subtree, under `newParent` as
    // `component`. Does nothing at all when `newParent` is the current parent.
    // Throws std::bad_weak_ptr as rename(), std::logic_error when the node has
    // no parent, std::invalid_argument (nothing changed) for an empty
    // `newParent` or one inside this node's own subtree.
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
        oldParent->remove(self);
        fComponent = component;
        newParent->add(self);
    }

    void setData(const T& data) {
        fData = data;
        fHasData = true;
    }
    // The stored value; still readable after clearData().
    const T& data() const { return fData; }
    bool hasData() const { return fHasData; }
    void clearData() { fHasData = false; }

    // Back to a fresh node: default component, no parent, no children, no data flag.
    // Never allocates.
    void clear() noexcept {
        fComponent = PathComponent();
        fParent.reset();
        releaseChildren();
        fHasData = false;
    }

    // The component count of the deepest path that is a proper ancestor of
    // every path stored below this node; `depth` is that count for this
    // node's parent (-1 for the root).
    int closestCommonAncestor(int depth) const {
        const TrieNode* node = this;
        while (node->fChildren && !node->fHasData) {
            if (node->fChildren->size() >= 2) return depth + 1;
            node = node->fChildren->begin()->second.get();
            ++depth;
        }
        return depth;
    }

private:
    friend class Trie<T>;

    // Releases every child subtree without recursion and without allocating
    // (destructors and clear() must work when memory is exhausted): the walk
    // goes down to a leaf, drops it and climbs back through the parent link,
    // which it sets on the way down, so each edge is crossed twice. A subtree
    // somebody else still holds is only detached, and keeps its nodes.
    void releaseChildren() noexcept {
        while (fChildren) {
            const auto first = fChildren->begin();
            Ptr top = std::move(first->second);
            fChildren->erase(first);
            dropTableIfEmpty();
            releaseTree(std::move(top));
        }
    }

    static void releaseTree(Ptr top) noexcept {
        if (!top) return;
        if (top.use_count() != 1) {
            top->fParent.reset();
            return;
        }
        TrieNode* node = top.get();
        for (;;) {
            if (node->fChildren) {
                const auto it = node->fChildren->begin();
                TrieNode* next = it->second.get();
                if (next && it->second.use_count() == 1 && next->fChildren) {
                    next->fParent = node->weak_from_this();
                    node = next;
                    continue;
                }
                if (next && it->second.use_count() != 1) next->fParent.reset();
                node->fChildren->erase(it);
                node->dropTableIfEmpty();
                continue;
            }
            if (node == top.get()) return;
            // The parent is held by its own parent (or by `top`).
            node = node->fParent.lock().get();
        }
    }

    // The child under `component`, without a reference-count change.
    TrieNode* child(const PathComponent& component) const {
        if (!fChildren) return nullptr;
        const auto found = fChildren->find(component);
        return found == fChildren->end() ? nullptr : found->second.get();
    }

    // A leaf has no table at all: most nodes of a selection's trie are
    // leaves, and an empty hash table is most of a node's size.
    Children& table() {
        if (!fChildren) fChildren = std::make_unique<Children>();
        return *fChildren;
    }
    void dropTableIfEmpty() noexcept {
        if (fChildren && fChildren->empty()) fChildren.reset();
    }

    PathComponent fComponent;
    std::weak_ptr<TrieNode> fParent;
    std::unique_ptr<Children> fChildren; // null exactly when there are no children
    bool fHasData = false;
    T fData{};
};

template <typename T> class Trie {
public:
    using Node = TrieNode<T>;
    using NodePtr = std::shared_ptr<Node>;

    Trie() : fRoot(std::make_shared<Node>()) {}
    Trie(const Trie&) = delete;
    Trie& operator=(const Trie&) = delete;
    // The source gets a new, empty root.
    // The new root is made first: a failed allocation leaves both tries as they were.
    Trie(Trie&& other) : fRoot(std::make_shared<Node>()) { fRoot.swap(other.fRoot); }
    Trie& operator=(Trie&& other) {
        if (this == &other) return *this;
        NodePtr fresh = std::make_shared<Node>();
        fRoot = std::move(other.fRoot);
        other.fRoot = std::move(fresh);
        return *this;
    }
    // Releases the nodes without recursion and without allocating.
    ~Trie() = default;

    // Exchanges the contents; never allocates or throws.
    void swap(Trie& other) noexcept { fRoot.swap(other.fRoot); }

    NodePtr root() const { return fRoot; }

    // The node for `path`, creating missing nodes (without data) on the way.
    NodePtr createNode(const Path& path) { return createNode(path.begin(), path.end()); }

    // createNode, then setData (overwriting any value); returns the node.
    NodePtr add(const Path& path, const T& data) {
        NodePtr node = createNode(path);
        node->setData(data);
        return node;
    }

    // The node for `path` whether or not it has data, or empty.
    NodePtr node(const Path& path) const {
        Node* found = walk(path.begin(), path.end());
        return found ? found->shared_from_this() : NodePtr();
    }
    // The node for `path` if it has data, or empty.
    NodePtr find(const Path& path) const {
        Node* found = walk(path.begin(), path.end());
        return found && found->fHasData ? found->shared_from_this() : NodePtr();
    }
    bool contains(const Path& path) const {
        const Node* found = walk(path.begin(), path.end());
        return found && found->fHasData;
    }

    // Clears the data flag of `path`'s node and prunes it; returns the node,
    // whose data() stays readable, or empty (nothing changed) when `path` has
    // no data.
    NodePtr remove(const Path& path) {
        NodePtr found = find(path);
        if (!found) return found;
        found->clearData();
        cleanUpNode(found);
        return found;
    }

    // Cuts back the chain of nodes without data or children from `node`
    // upwards; never removes the root (nor goes past a detached node).
    void cleanUpNode(const NodePtr& node) {
        NodePtr current = node;
        while (current && !current->fChildren && !current->fHasData && current != fRoot) {
            NodePtr parentNode = current->parent();
            if (!parentNode) return;
            parentNode->remove(current);
            current = std::move(parentNode);
        }
    }

    // Re-hangs the node for `oldPath`, with its data and subtree, at
    // `newPath` (creating `newPath`'s parent chain) and prunes the old
    // parent. Under the same parent prefix nothing changes (not even the
    // component). Returns the moved node, or empty with nothing changed when
    // `oldPath` names no node. Throws InvalidOperationOnPath for an empty
    // `newPath` and std::invalid_argument (nothing changed) when `newPath`
    // lies inside `oldPath`'s subtree.
    NodePtr move(const Path& oldPath, const Path& newPath) {
        NodePtr moved = node(oldPath);
        if (!moved) return moved;
        const PathComponent name = newPath.back();
        const auto parentEnd = newPath.end() - 1;
        if (isPrefix(oldPath.begin(), oldPath.end(), newPath.begin(), parentEnd))
            throw std::invalid_argument("Cannot move a trie node into its own subtree.");
        NodePtr newParent = createNode(newPath.begin(), parentEnd);
        NodePtr oldParent = moved->parent();
        moved->move(name, newParent);
        cleanUpNode(oldParent);
        return moved;
    }

    // Drops every node but the root and clears the root's data flag.
    void clear() noexcept { fRoot->clear(); }

    // Some stored path lies strictly below `path`; false for the empty path.
    bool containsDescendant(const Path& path) const {
        if (path.empty()) return false;
        const Node* found = walk(path.begin(), path.end());
        return found && found->fChildren;
    }
    // Some stored path is a proper, non-empty prefix of `path`.
    bool containsAncestor(const Path& path) const { return containsAncestorHelper<false>(path); }
    // As containsAncestor, or `path` itself is stored.
    bool containsAncestorInclusive(const Path& path) const {
        return containsAncestorHelper<true>(path);
    }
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

    // The component count of the deepest proper ancestor of all stored
    // paths; -1 when the trie is empty or the root carries data.
    int closestCommonAncestor() const { return fRoot->closestCommonAncestor(-1); }

    // The number of nodes, root included (1 when empty); visits the tree.
    std::size_t size() const { return fRoot->treeSize(); }
    bool empty() const { return fRoot->empty(); }

private:
    using ComponentIt = Path::const_iterator;

    Node* walk(ComponentIt first, ComponentIt last) const {
        Node* node = fRoot.get();
        for (; first != last && node; ++first)
            node = node->child(*first);
        return node;
    }

    // On a failed allocation the nodes made so far are dropped again, so the
    // trie is as it was.
    NodePtr createNode(ComponentIt first, ComponentIt last) {
        Node* node = fRoot.get();
        Node* firstNewParent = nullptr;
        ComponentIt firstNew = first;
        try {
            for (; first != last; ++first) {
                // One lookup per component: the slot is found or made in one go.
                typename Node::Children& children = node->table();
                const auto slot = children.try_emplace(*first);
                if (slot.second) {
                    if (!firstNewParent) {
                        firstNewParent = node;
                        firstNew = first;
                    }
                    try {
                        slot.first->second = std::make_shared<Node>(*first);
                    } catch (...) {
                        children.erase(slot.first);
                        throw;
                    }
                    slot.first->second->fParent = node->weak_from_this();
                }
                node = slot.first->second.get();
            }
        } catch (...) {
            // `node` may be part of the new chain, which the erase frees.
            node->dropTableIfEmpty();
            if (firstNewParent && firstNewParent->fChildren) {
                firstNewParent->fChildren->erase(*firstNew);
                firstNewParent->dropTableIfEmpty();
            }
            throw;
        }
        return node->shared_from_this();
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
