#include "selection.h"

#include "hierarchy.h"

#include <iterator>
#include <stdexcept>
#include <utility>

namespace Vesk_v3 {

Selection::Selection() = default;

Selection::Selection(const Selection& other) {
    doReplaceWith(other);
    // Selection's own hook during construction: a copy notifies nobody.
    postReplaceWith();
}

Selection::Selection(Selection&& other)
    : fItems(std::move(other.fItems)), fTrie(std::move(other.fTrie)) {
    // A moved-from list is only "valid but unspecified"; the trie already is empty.
    other.fItems.clear();
    other.postClear();
}

Selection& Selection::operator=(const Selection& other) {
    doReplaceWith(other);
    postReplaceWith();
    return *this;
}

Selection& Selection::operator=(Selection&& other) {
    if (this == &other) return *this;
    // Moving a list keeps the positions stored in the moved trie valid.
    fItems = std::move(other.fItems);
    fTrie = std::move(other.fTrie);
    other.fItems.clear();
    other.postClear();
    postReplaceWith();
    return *this;
}

Selection::~Selection() = default;

bool Selection::contains(const Path& path) const {
    return fTrie.contains(path);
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
    if (!doRemove(item)) return false;
    postRemove(item);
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
    // One walk: the node is created (or found) once and its data flag tells
    // whether the path was already selected.
    const auto node = fTrie.createNode(item->path());
    if (node->hasData()) return false;
    try {
        fItems.push_back(item);
    } catch (...) {
        fTrie.cleanUpNode(node);
        throw;
    }
    node->setData(std::prev(fItems.end()));
    return true;
}

bool Selection::doRemove(const std::shared_ptr<SceneItem>& item) {
    const auto node = fTrie.remove(item->path());
    if (!node) return false;
    fItems.erase(node->data());
    return true;
}

bool Selection::doInsert(const std::shared_ptr<SceneItem>& pos,
                         const std::shared_ptr<SceneItem>& item) {
    // The already-selected test comes first: an item that is selected is a
    // silent no-op even when the position is not.
    const auto node = fTrie.createNode(item->path());
    if (node->hasData()) return false;
    const auto posNode = fTrie.find(pos->path());
    if (!posNode) {
        fTrie.cleanUpNode(node);
        throw std::invalid_argument("Position item pointer not found in selection.");
    }
    try {
        node->setData(fItems.insert(posNode->data(), item));
    } catch (...) {
        fTrie.cleanUpNode(node);
        throw;
    }
    return true;
}

void Selection::doClear() {
    fItems.clear();
    fTrie.clear();
}

void Selection::doReplaceWith(const Selection& other) {
    if (this == &other) return;
    doClear();
    for (const auto& item : other.fItems)
        pushBack(item);
}

void Selection::pushBack(const std::shared_ptr<SceneItem>& item) {
    fItems.push_back(item);
    fTrie.add(item->path(), std::prev(fItems.end()));
}

void Selection::postAppend(const std::shared_ptr<SceneItem>&) {}
void Selection::postRemove(const std::shared_ptr<SceneItem>&) {}
void Selection::postInsert(const std::shared_ptr<SceneItem>&, const std::shared_ptr<SceneItem>&) {}
void Selection::postClear() {}
void Selection::postReplaceWith() {}

} // namespace Vesk_v3
