#include "selection.h"

#include "hierarchy.h"

#include <iterator>
#include <stdexcept>
#include <utility>

namespace Vesk_v3 {

bool Selection::PathKeyEqual::operator()(const Path* a, const Path* b) const noexcept {
    if (a == b) return true;
    if (a->size() != b->size()) return false;
    // Equal hashes are likely equal paths: compare from the end, where paths
    // of siblings differ first.
    auto i = a->end(), j = b->end();
    while (i != a->begin()) {
        if (*--i != *--j) return false;
    }
    return true;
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
    fItems.swap(other.fItems);
    fTrie.swap(other.fTrie);
    fIndex.swap(other.fIndex);
    other.postClear();
}

Selection& Selection::operator=(const Selection& other) {
    doReplaceWith(other);
    postReplaceWith();
    return *this;
}

Selection& Selection::operator=(Selection&& other) {
    if (this == &other) return *this;
    {
        // The fresh trie for `other` is the one allocation, made first; the
        // exchanges cannot fail. This selection's old contents die at the end
        // of this block, before the hooks run.
        Trie<SceneItemList::iterator> dropTrie;
        SceneItemList dropItems;
        Index dropIndex;
        fTrie.swap(other.fTrie);
        other.fTrie.swap(dropTrie);
        dropItems.swap(fItems);
        fItems.swap(other.fItems);
        dropIndex.swap(fIndex);
        fIndex.swap(other.fIndex);
    }
    other.postClear();
    postReplaceWith();
    return *this;
}

Selection::~Selection() = default;

bool Selection::contains(const Path& path) const {
    return fIndex.count(&path) != 0;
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
    if (!doAppend(item)) return false;
    postAppend(item);
    return true;
}

bool Selection::remove(const std::shared_ptr<SceneItem>& item) {
    if (!item) throw std::invalid_argument("Cannot remove null item pointer from selection.");
    // `item` may be the stored element itself (front(), *begin()), which the
    // removal frees: the hook gets a pointer of its own.
    const std::shared_ptr<SceneItem> removed = item;
    if (!doRemove(removed)) return false;
    postRemove(removed);
    return true;
}

bool Selection::insert(const std::shared_ptr<SceneItem>& pos,
                       const std::shared_ptr<SceneItem>& item) {
    if (!item) throw std::invalid_argument("Cannot insert null item pointer into selection.");
    if (!pos) return append(item);
    if (!doInsert(pos, item)) return false;
    postInsert(pos, item);
    return true;
}

void Selection::clear() {
    doClear();
    postClear();
}

void Selection::replaceWith(const Selection& other) {
    doReplaceWith(other);
    postReplaceWith();
}

bool Selection::doAppend(const std::shared_ptr<SceneItem>& item) {
    const Path& path = item->path();
    // The index answers "already selected" in one hash lookup; its entry is
    // made first and taken back if the trie or the list cannot grow.
    const auto entry = fIndex.insert(&path);
    if (!entry.second) return false;
    try {
        const auto node = fTrie.createNode(path);
        try {
            fItems.push_back(item);
        } catch (...) {
            fTrie.cleanUpNode(node);
            throw;
        }
        node->setData(std::prev(fItems.end()));
    } catch (...) {
        fIndex.erase(entry.first);
        throw;
    }
    return true;
}

bool Selection::doRemove(const std::shared_ptr<SceneItem>& item) {
    const auto entry = fIndex.find(&item->path());
    if (entry == fIndex.end()) return false;
    // Nothing below allocates: the removal cannot fail half-way.
    fIndex.erase(entry);
    const auto node = fTrie.remove(item->path());
    fItems.erase(node->data());
    return true;
}

bool Selection::doInsert(const std::shared_ptr<SceneItem>& pos,
                         const std::shared_ptr<SceneItem>& item) {
    // The already-selected test comes first: an item that is selected is a
    // silent no-op even when the position is not.
    const Path& path = item->path();
    if (fIndex.count(&path) != 0) return false;
    const auto posNode = fTrie.find(pos->path());
    if (!posNode) throw std::invalid_argument("Position item pointer not found in selection.");
    const auto entry = fIndex.insert(&path).first;
    try {
        const auto node = fTrie.createNode(path);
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

void Selection::releaseIndex() noexcept {
    // clear() keeps the bucket array and costs its length: a selection that
    // once held many items drops it, so clearing a small one stays cheap.
    if (fIndex.bucket_count() > 4 * fIndex.size() + 64) {
        Index dropped;
        dropped.swap(fIndex);
    } else {
        fIndex.clear();
    }
}

void Selection::doClear() {
    releaseIndex();
    fItems.clear();
    fTrie.clear();
}

void Selection::doReplaceWith(const Selection& other) {
    if (this == &other) return;
    // Built aside and exchanged: a failed allocation leaves this selection
    // as it was.
    SceneItemList items;
    Trie<SceneItemList::iterator> trie;
    Index index;
    index.reserve(other.size());
    for (const auto& item : other.fItems) {
        items.push_back(item);
        trie.add(item->path(), std::prev(items.end()));
        index.insert(&item->path());
    }
    fItems.swap(items);
    fTrie.swap(trie);
    fIndex.swap(index);
}

void Selection::postAppend(const std::shared_ptr<SceneItem>&) {}
void Selection::postRemove(const std::shared_ptr<SceneItem>&) {}
void Selection::postInsert(const std::shared_ptr<SceneItem>&, const std::shared_ptr<SceneItem>&) {}
void Selection::postClear() {}
void Selection::postReplaceWith() {}

} // namespace Vesk_v3
