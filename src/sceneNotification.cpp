// SPDX-License-Identifier: Apache-2.0
#include <vesk/sceneNotification.h>

#include <stdexcept>
#include <string>

namespace Vesk_v3 {

namespace {

// The classes that read the item's path later must never hold an empty item.
const std::shared_ptr<SceneItem>& requireItem(const std::shared_ptr<SceneItem>& item,
                                              const char* who) {
    // Handing the same reference back lets constructors check inside their initializer lists,
    // before the item is stored or dereferenced; `who` only labels the message.
    if (!item) throw std::invalid_argument(std::string(who) + " requires a non-empty scene item.");
    return item;
}

} // namespace

SceneChanged::~SceneChanged() = default;

// The fallback for notifications that have no single path to report: an empty path.
Path SceneChanged::changedPath() const {
    return Path();
}

ObjectAdd::ObjectAdd(const std::shared_ptr<SceneItem>& item)
    : fItem(requireItem(item, "ObjectAdd")) {}

ObjectAdd::~ObjectAdd() = default;

// Asked of the item on each call, whereas ObjectDelete answers from the path it was given at
// construction.
Path ObjectAdd::changedPath() const {
    return fItem->path();
}

ObjectDelete::ObjectDelete(const Path& path) : fPath(path) {}

ObjectDelete::~ObjectDelete() = default;

Path ObjectDelete::changedPath() const {
    return fPath;
}

// The base is initialised before fItem, so the check has to sit in the base's argument: that is
// where the item is first dereferenced.
ObjectPreDelete::ObjectPreDelete(const std::shared_ptr<SceneItem>& item)
    : ObjectDelete(requireItem(item, "ObjectPreDelete")->path()), fItem(item) {}

ObjectPreDelete::~ObjectPreDelete() = default;

ObjectPostDelete::ObjectPostDelete(const std::shared_ptr<SceneItem>& item)
    : ObjectDelete(requireItem(item, "ObjectPostDelete")->path()), fItem(item) {}

ObjectPostDelete::~ObjectPostDelete() = default;

ObjectPathChange::~ObjectPathChange() = default;

ObjectRename::ObjectRename(const std::shared_ptr<SceneItem>& item, const Path& previousPath)
    : fItem(requireItem(item, "ObjectRename")), fPreviousPath(previousPath) {}

ObjectRename::~ObjectRename() = default;

// Reports where the item was: for /a/b renamed to /a/c this is /a/b. The new path comes from
// item()->path(), as Scene::notify reads it to move mounts.
Path ObjectRename::changedPath() const {
    return fPreviousPath;
}

ObjectReparent::ObjectReparent(const std::shared_ptr<SceneItem>& item, const Path& previousPath)
    : fItem(requireItem(item, "ObjectReparent")), fPreviousPath(previousPath) {}

ObjectReparent::~ObjectReparent() = default;

Path ObjectReparent::changedPath() const {
    return fPreviousPath;
}

ObjectPathAdd::ObjectPathAdd(const std::shared_ptr<SceneItem>& item)
    : fItem(requireItem(item, "ObjectPathAdd")) {}

ObjectPathAdd::~ObjectPathAdd() = default;

Path ObjectPathAdd::changedPath() const {
    return fItem->path();
}

// Takes a bare path, so unlike ObjectPathAdd it needs no item and checks nothing.
ObjectPathRemove::ObjectPathRemove(const Path& removedPath) : fRemovedPath(removedPath) {}

ObjectPathRemove::~ObjectPathRemove() = default;

Path ObjectPathRemove::changedPath() const {
    return fRemovedPath;
}

SubtreeInvalidate::SubtreeInvalidate(const std::shared_ptr<SceneItem>& root)
    : fRoot(requireItem(root, "SubtreeInvalidate")) {}

SubtreeInvalidate::~SubtreeInvalidate() = default;

Path SubtreeInvalidate::changedPath() const {
    return fRoot->path();
}

SceneCompositeNotification::~SceneCompositeNotification() = default;

// Empty because a batch may span many paths; each op carries its own.
Path SceneCompositeNotification::changedPath() const {
    return Path();
}

// For ops whose path is the item's own, read at the time of the append. Braced initialisers run
// left to right, so requireItem throws before item->path() could dereference an empty item, and
// fOps is left unchanged.
void SceneCompositeNotification::appendItemOp(OpType opType, const std::shared_ptr<SceneItem>& item,
                                              const char* operation) {
    fOps.push_back(Op{opType, requireItem(item, operation), item->path()});
}

void SceneCompositeNotification::appendObjectAdd(const std::shared_ptr<SceneItem>& item) {
    appendItemOp(ObjectAddOp, item, "appendObjectAdd");
}

// The op's item is null, so whoever reads this op has only the path to go by.
void SceneCompositeNotification::appendObjectDelete(const Path& path) {
    fOps.push_back(Op{ObjectDeleteOp, nullptr, path});
}

void SceneCompositeNotification::appendObjectPostDelete(const std::shared_ptr<SceneItem>& item) {
    appendItemOp(ObjectPostDeleteOp, item, "appendObjectPostDelete");
}

void SceneCompositeNotification::appendObjectPreDelete(const std::shared_ptr<SceneItem>& item) {
    appendItemOp(ObjectPreDeleteOp, item, "appendObjectPreDelete");
}

void SceneCompositeNotification::appendObjectDestroyed(const Path& path) {
    fOps.push_back(Op{ObjectDestroyedOp, nullptr, path});
}

// Bypasses appendItemOp, which would record the item's current path. Here the op's path is the
// previous one: for /a/b renamed to /a/c it holds /a/b, and the item supplies /a/c.
void SceneCompositeNotification::appendObjectRename(const std::shared_ptr<SceneItem>& item,
                                                    const Path& previousPath) {
    fOps.push_back(Op{ObjectRenameOp, requireItem(item, "appendObjectRename"), previousPath});
}

// Same layout as a rename op: the path is the old location, the item gives the new one.
void SceneCompositeNotification::appendObjectReparent(const std::shared_ptr<SceneItem>& item,
                                                      const Path& previousPath) {
    fOps.push_back(Op{ObjectReparentOp, requireItem(item, "appendObjectReparent"), previousPath});
}

void SceneCompositeNotification::appendObjectPathAdd(const std::shared_ptr<SceneItem>& item) {
    appendItemOp(ObjectPathAddOp, item, "appendObjectPathAdd");
}

// As for deletes, the item is null and the path alone identifies what was removed.
void SceneCompositeNotification::appendObjectPathRemove(const Path& path) {
    fOps.push_back(Op{ObjectPathRemoveOp, nullptr, path});
}

// The item is the root of the invalidated subtree; one op stands for the whole subtree, with the
// root's path.
void SceneCompositeNotification::appendSubtreeInvalidate(const std::shared_ptr<SceneItem>& item) {
    appendItemOp(SubtreeInvalidateOp, item, "appendSubtreeInvalidate");
}

} // namespace Vesk_v3
