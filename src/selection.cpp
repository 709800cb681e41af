// SPDX-License-Identifier: Apache-2.0
#include <vesk/selection.h>

#include "selectionOwners.h"
#include <vesk/hierarchy.h>

#include <iterator>
#include <new>
#include <stdexcept>
#include <utility>

namespace Vesk_v3 {

namespace {

// Equal hashes are likely equal paths: compare from the end, where paths of
// siblings differ first.
bool sameComponents(const Path& a, const Path& b) noexcept {
    if (&a == &b) return true;
    if (a.size() != b.size()) return false;
    auto i = a.end(), j = b.end();
    while (i != a.begin()) {
        if (*--i != *--j) return false;
    }
    return true;
}

std::uint32_t hashOf(const Path& p) noexcept {
    return static_cast<std::uint32_t>(p.hash());
}

} // namespace

// Where the selection's trie nodes live: blocks carved from a few large
// chunks, with one free list per size (multiples of 16 bytes), so making and
// dropping a node is a pointer bump or a free-list pop instead of a trip
// through malloc, which dominated appends of items that share few prefixes.
// Only the nodes (with their control blocks, through allocate_shared) come
// from here; their child tables are new[] as TrieNode's inline code expects.
// Counted, not synchronised (one thread at a time): the index's table holds
// the arena and every live block counts, so a node outliving its trie keeps
// its memory; the chunks go back as soon as no block is live.
class Selection::NodeArena {
public:
    static constexpr std::size_t kMaxSmall = 256;

    NodeArena() = default;
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    void hold() noexcept { ++fHolders; }
    void release() noexcept {
        if (--fHolders == 0 && fLive == 0) delete this;
    }

    /// Throws std::bad_alloc with nothing changed.
    void* allocate(std::size_t bytes) {
        if (bytes > kMaxSmall) return ::operator new(bytes);
        const std::size_t cls = (bytes + 15) / 16;
        void* block = fFree[cls];
        if (block) {
            fFree[cls] = *static_cast<void**>(block);
        } else {
            const std::size_t size = cls * 16;
            if (static_cast<std::size_t>(fEnd - fNext) < size) grow();
            block = fNext;
            fNext += size;
        }
        ++fLive;
        return block;
    }

    void deallocate(void* block, std::size_t bytes) noexcept {
        if (bytes > kMaxSmall) {
            ::operator delete(block);
            return;
        }
        const std::size_t cls = (bytes + 15) / 16;
        *static_cast<void**>(block) = fFree[cls];
        fFree[cls] = block;
        if (--fLive == 0) {
            releaseChunks();
            if (fHolders == 0) delete this;
        }
    }

    ~NodeArena() { releaseChunks(); }

private:
    // A chunk starts with the link to the previous one, then its blocks.
    struct alignas(16) ChunkHeader {
        ChunkHeader* previous;
    };

    void grow() {
        // Chunks double from 4 KiB up to 256 KiB: small selections stay small.
        const std::size_t size = fChunkSize;
        auto* chunk = static_cast<ChunkHeader*>(::operator new(size));
        chunk->previous = fChunks;
        fChunks = chunk;
        fNext = reinterpret_cast<char*>(chunk + 1);
        fEnd = reinterpret_cast<char*>(chunk) + size;
        if (fChunkSize < std::size_t{256} * 1024) fChunkSize *= 2;
    }

    void releaseChunks() noexcept {
        while (fChunks) {
            ChunkHeader* previous = fChunks->previous;
            ::operator delete(fChunks);
            fChunks = previous;
        }
        for (void*& head : fFree)
            head = nullptr;
        fNext = fEnd = nullptr;
        fChunkSize = 4096;
    }

    void* fFree[kMaxSmall / 16 + 1] = {};
    ChunkHeader* fChunks = nullptr;
    char* fNext = nullptr;
    char* fEnd = nullptr;
    std::size_t fChunkSize = 4096;
    std::size_t fLive = 0;    // blocks handed out and not given back
    std::size_t fHolders = 0; // index tables that refer to the arena
};

// The allocator through which the selection makes its trie nodes
// (allocate_shared: node and control block one arena block).
template <typename U> class Selection::NodeAllocator {
public:
    using value_type = U;
    using Arena = NodeArena;
    explicit NodeAllocator(Arena* arena) noexcept : fArena(arena) {}
    template <typename V>
    NodeAllocator(const NodeAllocator<V>& other) noexcept : fArena(other.fArena) {}
    U* allocate(std::size_t n) { return static_cast<U*>(fArena->allocate(n * sizeof(U))); }
    void deallocate(U* p, std::size_t n) noexcept { fArena->deallocate(p, n * sizeof(U)); }
    template <typename V> bool operator==(const NodeAllocator<V>& other) const noexcept {
        return fArena == other.fArena;
    }
    template <typename V> bool operator!=(const NodeAllocator<V>& other) const noexcept {
        return fArena != other.fArena;
    }

private:
    template <typename V> friend class NodeAllocator;
    Arena* fArena;
};

// In front of the index's table: where the last append ended and the nodes'
// arena, kept out of the selection object whose layout is 3.0's.
struct Selection::PathIndex::Header {
    AppendHint hint;
    NodeArena* arena = nullptr;
};

Selection::PathIndex::~PathIndex() {
    deleteTable(fSlots);
}

// The header and the slots are one allocation, the header first; the slots
// stay aligned since the header's size is a multiple of theirs.
Selection::PathIndex::Slot* Selection::PathIndex::newTable(std::size_t n) {
    static_assert(sizeof(Header) % alignof(Slot) == 0, "the slots follow the header aligned");
    char* raw = static_cast<char*>(::operator new(sizeof(Header) + n * sizeof(Slot)));
    new (raw) Header();
    Slot* table = reinterpret_cast<Slot*>(raw + sizeof(Header));
    for (std::size_t k = 0; k < n; ++k)
        new (table + k) Slot();
    return table;
}

Selection::PathIndex::Header* Selection::PathIndex::headerOf(Slot* table) noexcept {
    return std::launder(reinterpret_cast<Header*>(reinterpret_cast<char*>(table) - sizeof(Header)));
}

void Selection::PathIndex::deleteTable(Slot* table, bool keepArena) noexcept {
    if (!table) return;
    Header* header = headerOf(table);
    if (header->arena && !keepArena) header->arena->release();
    // The slots and the header are trivially destructible.
    ::operator delete(static_cast<void*>(header));
}

std::shared_ptr<Selection::Node> Selection::NodeMaker::operator()(const PathComponent& c) const {
    return std::allocate_shared<Node>(NodeAllocator<Node>(arena), c);
}

Selection::AppendHint* Selection::PathIndex::hint() const noexcept {
    return fSlots ? &headerOf(fSlots)->hint : nullptr;
}

Selection::NodeArena& Selection::PathIndex::nodeArena() {
    Header* header = headerOf(fSlots);
    if (!header->arena) {
        header->arena = new NodeArena;
        header->arena->hold();
    }
    return *header->arena;
}

std::size_t Selection::PathIndex::home(std::uint32_t hash) const noexcept {
    // Fibonacci hashing spreads the multiply-xor path hash over the table.
    return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >>
                                    (64 - fLog2Capacity));
}

std::size_t Selection::PathIndex::find(const Path& path) const noexcept {
    if (fSize == 0) return npos;
    const std::uint32_t hash = hashOf(path);
    const std::size_t mask = (std::size_t(1) << fLog2Capacity) - 1;
    for (std::size_t i = home(hash);; i = (i + 1) & mask) {
        const Slot& slot = fSlots[i];
        if (!slot.path) return npos;
        if (slot.hash == hash && sameComponents(*slot.path, path)) return i;
    }
}

std::size_t Selection::PathIndex::findOrInsert(const Path* path, bool& added) {
    const std::size_t capacity = fSlots ? std::size_t(1) << fLog2Capacity : 0;
    if ((fSize + 1) * 2 > capacity) rehash(fSlots ? fLog2Capacity + 1 : 4);
    const std::uint32_t hash = hashOf(*path);
    const std::size_t mask = (std::size_t(1) << fLog2Capacity) - 1;
    for (std::size_t i = home(hash);; i = (i + 1) & mask) {
        Slot& slot = fSlots[i];
        if (!slot.path) {
            slot.path = path;
            slot.hash = hash;
            ++fSize;
            added = true;
            return i;
        }
        if (slot.hash == hash && sameComponents(*slot.path, *path)) {
            added = false;
            return i;
        }
    }
}

std::size_t Selection::PathIndex::insert(const Path* path) {
    // Half is kept free, so probes stay short (a miss, the common case of an
    // append, ends after 2.5 slots on average) and always end.
    const std::size_t capacity = fSlots ? std::size_t(1) << fLog2Capacity : 0;
    if ((fSize + 1) * 2 > capacity) rehash(fSlots ? fLog2Capacity + 1 : 4);
    const std::uint32_t hash = hashOf(*path);
    const std::size_t mask = (std::size_t(1) << fLog2Capacity) - 1;
    std::size_t i = home(hash);
    while (fSlots[i].path)
        i = (i + 1) & mask;
    fSlots[i].path = path;
    fSlots[i].hash = hash;
    ++fSize;
    return i;
}

void Selection::PathIndex::erase(std::size_t slot) noexcept {
    // Later entries of the probe run move back, so no search stops early.
    const std::size_t mask = (std::size_t(1) << fLog2Capacity) - 1;
    std::size_t i = slot;
    for (std::size_t j = (i + 1) & mask; fSlots[j].path; j = (j + 1) & mask) {
        const std::size_t k = home(fSlots[j].hash);
        const bool staysPut = i <= j ? (k > i && k <= j) : (k > i || k <= j);
        if (staysPut) continue;
        fSlots[i] = fSlots[j];
        i = j;
    }
    fSlots[i] = Slot();
    --fSize;
}

void Selection::PathIndex::reserve(std::size_t n) {
    unsigned log2 = 4;
    while ((std::size_t(1) << log2) < n * 2)
        ++log2;
    if (!fSlots || log2 > fLog2Capacity) rehash(log2);
}

void Selection::PathIndex::rehash(unsigned log2Capacity) {
    Slot* fresh = newTable(std::size_t(1) << log2Capacity);
    // The hint is about trie nodes, which a new table does not move; the
    // arena goes with it.
    if (fSlots) *headerOf(fresh) = *headerOf(fSlots);
    Slot* old = fSlots;
    const std::size_t oldCapacity = fSlots ? std::size_t(1) << fLog2Capacity : 0;
    fSlots = fresh;
    fLog2Capacity = log2Capacity;
    const std::size_t mask = (std::size_t(1) << fLog2Capacity) - 1;
    for (std::size_t k = 0; k < oldCapacity; ++k) {
        if (!old[k].path) continue;
        std::size_t i = home(old[k].hash);
        while (fSlots[i].path)
            i = (i + 1) & mask;
        fSlots[i] = old[k];
    }
    deleteTable(old, true);
}

void Selection::PathIndex::clear() noexcept {
    // Dropped rather than wiped: clearing costs nothing however large the
    // selection once was.
    deleteTable(fSlots);
    fSlots = nullptr;
    fSize = 0;
    fLog2Capacity = 0;
}

void Selection::PathIndex::swap(PathIndex& other) noexcept {
    std::swap(fSlots, other.fSlots);
    std::swap(fSize, other.fSize);
    std::swap(fLog2Capacity, other.fLog2Capacity);
}

Selection::Selection() = default;

Selection::Selection(const Selection& other) {
    doReplaceWith(other);
    // Selection's own hook during construction: a copy notifies nobody.
    postReplaceWith();
}

// The members are made empty first (the trie's root is the one allocation),
// then exchanged, so a failure leaves the source untouched.
Selection::Selection(Selection&& other) {
    other.prepareChange();
    fItems.swap(other.fItems);
    fTrie.swap(other.fTrie);
    fIndex.swap(other.fIndex);
    other.forgetLastAppend();
    other.postClear();
}

// Self-assignment is a replacement by the same items: replaceWith keeps them
// and still reports the replacement, as assigning any equal selection does.
// NOLINTNEXTLINE(bugprone-unhandled-self-assignment): replaceWith handles it.
Selection& Selection::operator=(const Selection& other) {
    replaceWith(other);
    return *this;
}

Selection& Selection::operator=(Selection&& other) {
    if (this == &other) return *this;
    // Other's observers, told first, may drop the library's owner of this
    // selection: it is held until this selection's own hook has run.
    const std::shared_ptr<Selection> self = libraryOwnerOf(this);
    other.prepareChange();
    prepareChange();
    // The fresh trie for `other` is the one allocation, made first; the
    // exchanges cannot fail. This selection's old contents die after the
    // hooks, so that what a dying item does to the selection is reported
    // after the replacement it follows.
    Trie<SceneItemList::iterator> dropTrie;
    SceneItemList dropItems;
    PathIndex dropIndex;
    fTrie.swap(other.fTrie);
    other.fTrie.swap(dropTrie);
    dropItems.swap(fItems);
    fItems.swap(other.fItems);
    dropIndex.swap(fIndex);
    fIndex.swap(other.fIndex);
    forgetLastAppend();
    other.forgetLastAppend();
    other.postClear();
    postReplaceWith();
    return *this;
}

Selection::~Selection() = default;

bool Selection::contains(const Path& path) const {
    return fIndex.find(path) != PathIndex::npos;
}

bool Selection::containsDescendant(const Path& path) const {
    return fTrie.containsDescendant(path);
}

bool Selection::containsAncestor(const Path& path) const {
    return fTrie.containsAncestor(path);
}

bool Selection::containsAncestorInclusive(const Path& path) const {
    return fTrie.containsAncestorInclusive(path);
}

std::shared_ptr<SceneItem> Selection::closestCommonAncestor() const {
    const int k = fTrie.closestCommonAncestor();
    if (k < 0) throw std::invalid_argument("No common ancestor in empty or invalid selection.");
    if (k == 0) return nullptr;
    return Hierarchy::createItem(fItems.front()->path().head(k));
}

const std::shared_ptr<SceneItem>& Selection::front() const {
    if (fItems.empty()) throw std::out_of_range("Cannot get the front item of an empty selection.");
    return fItems.front();
}

const std::shared_ptr<SceneItem>& Selection::back() const {
    if (fItems.empty()) throw std::out_of_range("Cannot get the back item of an empty selection.");
    return fItems.back();
}

std::shared_ptr<SceneItem> Selection::next(const std::shared_ptr<SceneItem>& item) const {
    if (!item)
        throw std::invalid_argument("Illegal null item pointer has no next item in selection.");
    const auto node = fTrie.find(item->path());
    if (!node) throw std::invalid_argument("Item pointer not found in selection.");
    const auto following = std::next(node->data());
    return following == fItems.end() ? nullptr : *following;
}

bool Selection::append(const std::shared_ptr<SceneItem>& item) {
    if (!item) throw std::invalid_argument("Cannot append null item pointer to selection.");
    prepareChange();
    if (!doAppend(item)) return false;
    postAppend(item);
    return true;
}

bool Selection::remove(const std::shared_ptr<SceneItem>& item) {
    if (!item) throw std::invalid_argument("Cannot remove null item pointer from selection.");
    // `item` may be the stored element itself (front(), *begin()), which the
    // removal frees: the hook gets a pointer of its own.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    const std::shared_ptr<SceneItem> removed = item;
    prepareChange();
    // The stored item (possibly another object of the path) dies after the
    // hook: a dying item that selects its path again is reported after its
    // removal.
    std::shared_ptr<SceneItem> stored;
    if (const auto node = fTrie.find(removed->path()); node && node->hasData())
        stored = *node->data();
    if (!doRemove(removed)) return false;
    postRemove(removed);
    return true;
}

bool Selection::insert(const std::shared_ptr<SceneItem>& pos,
                       const std::shared_ptr<SceneItem>& item) {
    if (!item) throw std::invalid_argument("Cannot insert null item pointer into selection.");
    if (!pos) return append(item);
    prepareChange();
    if (!doInsert(pos, item)) return false;
    postInsert(pos, item);
    return true;
}

void Selection::clear() {
    prepareChange();
    // The items die after the hook: what a dying item does to the selection
    // is reported after the clear it follows. (The trie's data are iterators
    // of the list, which stay valid in `released`.)
    SceneItemList released;
    released.swap(fItems);
    doClear();
    postClear();
}

void Selection::replaceWith(const Selection& other) {
    prepareChange();
    // The previous items die after the hook, as for clear(); a failure puts
    // them back.
    SceneItemList previous;
    if (this != &other) {
        previous.swap(fItems);
        try {
            doReplaceWith(other);
        } catch (...) {
            fItems.swap(previous);
            throw;
        }
    }
    postReplaceWith();
}

Selection::NodeMaker Selection::nodeMaker(PathIndex& index) {
    return NodeMaker{&index.nodeArena()};
}

Selection::Node* Selection::walkStart(const Path& path, std::size_t& depth) const noexcept {
    depth = 0;
    Node* root = fTrie.fRoot.get();
    const AppendHint* hint = fIndex.hint();
    if (!hint || !hint->leaf) return root;
    const std::size_t m = hint->path->size();
    // Both hints leave at least one component to walk.
    if (m == 0 || path.size() < m) return root;
    const auto last = hint->path->begin();
    const auto next = path.begin();
    // Siblings differ in their last component: compare from the end.
    for (std::size_t k = m - 1; k-- > 0;) {
        if (last[static_cast<std::ptrdiff_t>(k)] != next[static_cast<std::ptrdiff_t>(k)])
            return root;
    }
    const auto at = static_cast<std::ptrdiff_t>(m - 1);
    if (path.size() > m && last[at] == next[at]) {
        depth = m;
        return hint->leaf;
    }
    depth = m - 1;
    return hint->parent;
}

bool Selection::doAppend(const std::shared_ptr<SceneItem>& item) {
    if (!item) throw std::invalid_argument("Cannot append null item pointer to selection.");
    const Path& path = item->path();
    // The index answers "already selected" and makes the entry in one probe;
    // the entry is taken back if the trie or the list cannot grow.
    bool added = false;
    const std::size_t entry = fIndex.findOrInsert(&path, added);
    if (!added) return false;
    try {
        std::size_t depth = 0;
        Node* start = walkStart(path, depth);
        Trie<SceneItemList::iterator>::NewChain made;
        Node* parentNode = nullptr;
        Node* node = fTrie.createBelow(start, path.begin() + static_cast<std::ptrdiff_t>(depth),
                                       path.end(), made, parentNode, nodeMaker(fIndex));
        try {
            fItems.push_back(item);
        } catch (...) {
            forgetLastAppend();
            made.drop();
            throw;
        }
        node->setData(std::prev(fItems.end()));
        // The index has its table now: findOrInsert made it.
        *fIndex.hint() = AppendHint{&path, node, parentNode};
    } catch (...) {
        fIndex.erase(entry);
        throw;
    }
    return true;
}

bool Selection::doRemove(const std::shared_ptr<SceneItem>& item) {
    if (!item) throw std::invalid_argument("Cannot remove null item pointer from selection.");
    const std::size_t entry = fIndex.find(item->path());
    if (entry == PathIndex::npos) return false;
    // Nothing below allocates: the removal cannot fail half-way.
    fIndex.erase(entry);
    forgetLastAppend();
    const auto node = fTrie.remove(item->path());
    fItems.erase(node->data());
    return true;
}

bool Selection::doInsert(const std::shared_ptr<SceneItem>& pos,
                         const std::shared_ptr<SceneItem>& item) {
    if (!item) throw std::invalid_argument("Cannot insert null item pointer into selection.");
    if (!pos) return doAppend(item);
    // The already-selected test comes first: an item that is selected is a
    // silent no-op even when the position is not.
    const Path& path = item->path();
    if (fIndex.find(path) != PathIndex::npos) return false;
    const auto posNode = fTrie.find(pos->path());
    if (!posNode) throw std::invalid_argument("Position item pointer not found in selection.");
    const std::size_t entry = fIndex.insert(&path);
    try {
        Trie<SceneItemList::iterator>::NewChain made;
        Node* parentNode = nullptr;
        const auto node = fTrie
                              .createBelow(fTrie.fRoot.get(), path.begin(), path.end(), made,
                                           parentNode, nodeMaker(fIndex))
                              ->shared_from_this();
        try {
            node->setData(fItems.insert(posNode->data(), item));
        } catch (...) {
            fTrie.cleanUpNode(node);
            throw;
        }
    } catch (...) {
        fIndex.erase(entry);
        throw;
    }
    return true;
}

void Selection::doClear() {
    // The items are released last, once the selection is empty: an item's
    // destructor may read or refill it.
    SceneItemList released;
    released.swap(fItems);
    forgetLastAppend();
    fIndex.clear();
    fTrie.clear();
}

void Selection::doReplaceWith(const Selection& other) {
    if (this == &other) return;
    // Built aside and exchanged: a failed allocation leaves this selection
    // as it was.
    SceneItemList items;
    Trie<SceneItemList::iterator> trie;
    PathIndex index;
    index.reserve(other.size());
    const auto make = nodeMaker(index);
    for (const auto& item : other.fItems) {
        items.push_back(item);
        const Path& path = item->path();
        Trie<SceneItemList::iterator>::NewChain made;
        Node* parentNode = nullptr;
        trie.createBelow(trie.fRoot.get(), path.begin(), path.end(), made, parentNode, make)
            ->setData(std::prev(items.end()));
        index.insert(&path);
    }
    forgetLastAppend();
    fItems.swap(items);
    fTrie.swap(trie);
    fIndex.swap(index);
}

void Selection::prepareChange() {}
void Selection::postAppend(const std::shared_ptr<SceneItem>&) {}
void Selection::postRemove(const std::shared_ptr<SceneItem>&) {}
void Selection::postInsert(const std::shared_ptr<SceneItem>&, const std::shared_ptr<SceneItem>&) {}
void Selection::postClear() {}
void Selection::postReplaceWith() {}

} // namespace Vesk_v3
