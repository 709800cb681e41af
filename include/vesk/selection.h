// SPDX-License-Identifier: Apache-2.0
/// @file selection.h
/// Selection is an ordered set of scene items: the items picked, in picking
/// order, without two items of the same path. Members are identified by path
/// (component sequence), not by object: another SceneItem object with a
/// selected path is the same member.
///
/// Ownership and costs: the selection holds its items by shared pointer in a
/// list, a path trie maps each selected path to the item's list position, and
/// an index beside the trie answers exact look-ups. contains is one probe of
/// an open-addressing table by the path's cached hash (and one comparison of
/// components on a match); containsAncestor, containsDescendant, remove,
/// insert and next cost one trie walk (one hash lookup per path component)
/// plus constant list work; append costs one index probe and one trie walk,
/// which starts where the last append ended when the new path extends that
/// one's path or its parent's (siblings, an item below the last one). clear,
/// replaceWith and copies are linear in the number of items. The object's
/// layout is 3.0's (where the last append ended is kept in front of the
/// index's table, not in the object). Memory is about 230 bytes per item for a large selection of
/// depth-8 paths (list element 48, trie leaf 96 with its control block, its slot in the parent's
/// table about 38, index slot 16 at a load of at most a half, shared inner nodes the rest), the
/// items not counted.
///
/// Failure: a single append, insert or remove that meets an allocation
/// failure leaves the selection as it was; replaceWith and assignments build
/// the new contents aside and leave the selection unchanged when they fail;
/// clear and destruction never allocate (the prepareChange() of a subclass
/// may: see there).
///
/// The trie is keyed by each item's path when it was added; a client that
/// renames or moves a selected item updates the selection itself.
///
/// Every change is a virtual prepareChange() hook, a do... step that reports
/// whether anything changed, then, only if it did, a virtual post... hook. The
/// hooks do nothing here; the observable selection overrides them to notify
/// observers, and makes room in prepareChange() for what the post... hook
/// records, so that no failure can come after the change.
#pragma once

#include "api.h"
#include "path.h"
#include "sceneItem.h"
#include "selectionTrie.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vesk_v3 {

/// An ordered set of scene items, one per path, with hooks run after each change.
class VESK_API Selection {
public:
    /// Selections are shared between the host and the global selection.
    using Ptr = std::shared_ptr<Selection>;
    ///@{
    /// Iteration runs in selection order.
    using const_iterator = SceneItemList::const_iterator;
    using const_reverse_iterator = SceneItemList::const_reverse_iterator;
    ///@}

    /// An empty selection.
    Selection();
    /// Copies the items in order; no hook runs (the copy notifies nobody).
    Selection(const Selection& other);
    /// Takes over the items; `other` is left empty and its postClear() runs.
    Selection(Selection&& other);
    /// Items replaced by other's, then postReplaceWith().
    Selection& operator=(const Selection& other);
    /// Takes over other's items; other's postClear(), then this postReplaceWith().
    /// Moving a selection onto itself changes nothing and runs no hook.
    Selection& operator=(Selection&& other);
    virtual ~Selection();

    /// The number of selected items.
    std::size_t size() const noexcept { return fItems.size(); }
    /// Whether no item is selected.
    bool empty() const noexcept { return fItems.empty(); }

    /// An item with exactly this path (component sequence) is selected.
    bool contains(const Path& path) const;
    /// Some selected path lies strictly below `path`; false for the empty path.
    bool containsDescendant(const Path& path) const;
    /// Some selected path is a proper, non-empty prefix of `path`.
    bool containsAncestor(const Path& path) const;
    /// As containsAncestor, or `path` itself is selected.
    bool containsAncestorInclusive(const Path& path) const;

    /// The item of the deepest path that is a proper ancestor of every
    /// selected path, made by Hierarchy::createItem from the first item's path
    /// (whatever it returns, empty included); empty when that path is the empty
    /// path. Throws std::invalid_argument for an empty selection or when an
    /// item with the empty path is selected.
    std::shared_ptr<SceneItem> closestCommonAncestor() const;

    ///@{
    /// First and last item; throw std::out_of_range on an empty selection.
    const std::shared_ptr<SceneItem>& front() const;
    const std::shared_ptr<SceneItem>& back() const;
    ///@}

    /// The item after `item`'s path, or empty for the last one. Throws
    /// std::invalid_argument for a null or unselected item.
    std::shared_ptr<SceneItem> next(const std::shared_ptr<SceneItem>& item) const;

    ///@{
    /// The items in selection order (reverse for the r... forms).
    const_iterator begin() const noexcept { return fItems.cbegin(); }
    const_iterator end() const noexcept { return fItems.cend(); }
    const_iterator cbegin() const noexcept { return fItems.cbegin(); }
    const_iterator cend() const noexcept { return fItems.cend(); }
    const_reverse_iterator rbegin() const noexcept { return fItems.crbegin(); }
    const_reverse_iterator rend() const noexcept { return fItems.crend(); }
    const_reverse_iterator crbegin() const noexcept { return fItems.crbegin(); }
    const_reverse_iterator crend() const noexcept { return fItems.crend(); }
    ///@}

    /// Appends `item` unless its path is selected; whether it did. Throws
    /// std::invalid_argument for a null item.
    bool append(const std::shared_ptr<SceneItem>& item);
    /// Removes the selected item of `item`'s path (possibly another object);
    /// whether one was. Throws std::invalid_argument for a null item.
    bool remove(const std::shared_ptr<SceneItem>& item);
    /// Puts `item` immediately before `pos`; a null `pos` appends (and runs
    /// postAppend). False when `item`'s path is already selected. Throws
    /// std::invalid_argument for a null item or an unselected `pos`.
    bool insert(const std::shared_ptr<SceneItem>& pos, const std::shared_ptr<SceneItem>& item);
    /// Always runs postClear(), also on an empty selection.
    void clear();
    /// Items replaced by other's, in other's order; always runs postReplaceWith().
    void replaceWith(const Selection& other);

    ///@{
    /// The changes without their hooks: the first step of the operations above.
    /// Hosts that batch several edits may call them and report once.
    /// They throw std::invalid_argument for a null item as the operations do;
    /// doInsert with a null `pos` appends.
    bool doAppend(const std::shared_ptr<SceneItem>& item);
    bool doRemove(const std::shared_ptr<SceneItem>& item);
    bool doInsert(const std::shared_ptr<SceneItem>& pos, const std::shared_ptr<SceneItem>& item);
    void doClear();
    void doReplaceWith(const Selection& other);
    ///@}

    /// Run by append, insert, remove, clear, replaceWith, the assignments and
    /// the move constructor before anything changes, on each selection whose
    /// post... hook they will run (also when the change then turns out to be
    /// none); empty here. A subclass that records changes makes room for one
    /// record here, so that its post... hook cannot fail; an exception from it
    /// propagates with nothing changed. The do... steps do not run it.
    virtual void prepareChange();

    ///@{
    /// Run after a change; empty here. Observable subclasses notify from them.
    virtual void postAppend(const std::shared_ptr<SceneItem>& item);
    virtual void postRemove(const std::shared_ptr<SceneItem>& item);
    virtual void postInsert(const std::shared_ptr<SceneItem>& pos,
                            const std::shared_ptr<SceneItem>& item);
    virtual void postClear();
    virtual void postReplaceWith();
    ///@}

private:
    using Node = TrieNode<SceneItemList::iterator>;
    /// Where the last append ended (its path, leaf and the leaf's parent), so
    /// that appending siblings, or an item below the last one, walks from
    /// there; null after any change that may drop nodes. It lives in a block
    /// in front of the index's table, not in the object: the object's layout
    /// is 3.0's, which hosts' subclasses were compiled against.
    struct AppendHint {
        const Path* path = nullptr;
        Node* leaf = nullptr;
        Node* parent = nullptr;
    };
    /// Where the trie's nodes are made (selection.cpp): reached, as the hint,
    /// through the block in front of the index's table.
    class NodeArena;
    /// The allocator of the trie's nodes, over a NodeArena (selection.cpp).
    template <typename U> class NodeAllocator;

    /// The exact-path index beside the trie: an open-addressing table of the
    /// stored items' paths with their hashes, probed linearly from
    /// Path::hash() (which covers the components only) and compared by
    /// component sequence, the trie's notion of the same key. An item's path
    /// is const, so the pointer stays valid while the list holds the item.
    /// Growing may throw bad_alloc with the table unchanged; everything else
    /// never allocates or throws.
    class PathIndex {
    public:
        static constexpr std::size_t npos = static_cast<std::size_t>(-1);
        PathIndex() noexcept = default;
        PathIndex(const PathIndex&) = delete;
        PathIndex& operator=(const PathIndex&) = delete;
        ~PathIndex();

        /// The slot holding a path equal to `path`, or npos.
        std::size_t find(const Path& path) const noexcept;
        /// Adds `path` (which must not be stored) and returns its slot.
        std::size_t insert(const Path* path);
        /// The slot of a path equal to `*path`, storing `path` there first
        /// (`added` true) when there was none: one probe for both.
        std::size_t findOrInsert(const Path* path, bool& added);
        void erase(std::size_t slot) noexcept;
        void reserve(std::size_t n);
        void clear() noexcept;
        void swap(PathIndex& other) noexcept;
        /// The hint block in front of the table, or null without a table.
        AppendHint* hint() const noexcept;
        /// The arena for new trie nodes, made on first use; needs a table.
        /// bad_alloc with nothing changed.
        NodeArena& nodeArena();

    private:
        struct Slot {
            const Path* path = nullptr; // null: free
            std::uint32_t hash = 0;
        };
        /// The block in front of the table (selection.cpp).
        struct Header;
        static Header* headerOf(Slot* table) noexcept;
        std::size_t home(std::uint32_t hash) const noexcept;
        void rehash(unsigned log2Capacity);
        /// A table of `n` free slots behind an empty header (hint, arena);
        /// bad_alloc with nothing allocated.
        static Slot* newTable(std::size_t n);
        /// Frees a table, letting go of its arena unless `keepArena`.
        static void deleteTable(Slot* table, bool keepArena = false) noexcept;

        Slot* fSlots = nullptr;
        std::size_t fSize = 0;
        unsigned fLog2Capacity = 0;
    };

    /// Makes the trie's nodes in the arena of an index (which has a table).
    struct NodeMaker {
        NodeArena* arena;
        std::shared_ptr<Node> operator()(const PathComponent& component) const;
    };
    /// bad_alloc with nothing changed.
    static NodeMaker nodeMaker(PathIndex& index);
    /// The trie node where the next append's walk may start: the deepest of
    /// the last appended leaf and its parent that stands for a prefix of
    /// `path`, with that prefix's length in `depth`; the root otherwise.
    Node* walkStart(const Path& path, std::size_t& depth) const noexcept;
    /// Forgets the last append's nodes: run by every change that may drop
    /// trie nodes.
    void forgetLastAppend() noexcept {
        if (AppendHint* hint = fIndex.hint()) *hint = AppendHint();
    }

    SceneItemList fItems;
    Trie<SceneItemList::iterator> fTrie;
    PathIndex fIndex;
};

} // namespace Vesk_v3
