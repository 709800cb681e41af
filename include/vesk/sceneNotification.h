// SPDX-License-Identifier: Apache-2.0
/// @file sceneNotification.h
/// The notifications of structural scene changes: objects added, deleted,
/// renamed, reparented, given or deprived of a path, and subtrees invalidated.
/// Runtimes and hosts build one and hand it to Scene::notify(); scene observers
/// test its dynamic type. Inside a NotificationGuard on the scene the single
/// changes are folded into one SceneCompositeNotification instead.
///
/// Every class holds its data by value: items by shared pointer (sharing
/// ownership with the runtime), paths as Path values. Accessors return copies.
/// Constructors that take an item throw std::invalid_argument for an empty
/// one, so that changedPath() and the scene's batching can always read it.
///
/// Costs: building a notification copies one shared pointer and at most one
/// Path; a composite appends one Op per change (amortised constant time).
#pragma once

#include "api.h"
#include "notification.h"
#include "path.h"
#include "sceneItem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vesk_v3 {

/// Base of the family; a plain SceneChanged says only "something changed".
class VESK_API SceneChanged : public Notification {
public:
    SceneChanged() = default;
    ~SceneChanged() override;

    /// The path the change is about; empty here.
    virtual Path changedPath() const;
};

/// A new object: item is the added item.
class VESK_API ObjectAdd : public SceneChanged {
public:
    /// Throws std::invalid_argument for an empty item.
    explicit ObjectAdd(const std::shared_ptr<SceneItem>& item);
    ~ObjectAdd() override;

    /// The added item.
    std::shared_ptr<SceneItem> item() const { return fItem; }
    /// The added item's path.
    Path changedPath() const override;

private:
    std::shared_ptr<SceneItem> fItem;
};

/// An object was deleted; only its path is left.
class VESK_API ObjectDelete : public SceneChanged {
public:
    /// Made from the deleted object's path.
    explicit ObjectDelete(const Path& path);
    ~ObjectDelete() override;

    /// The deleted object's path.
    Path path() const { return fPath; }
    /// The deleted object's path.
    Path changedPath() const override;

private:
    Path fPath;
};

/// Sent before the object goes away; the path is read from the item once, here.
class VESK_API ObjectPreDelete : public ObjectDelete {
public:
    /// Throws std::invalid_argument for an empty item.
    explicit ObjectPreDelete(const std::shared_ptr<SceneItem>& item);
    ~ObjectPreDelete() override;

    /// The item about to be deleted.
    std::shared_ptr<SceneItem> item() const { return fItem; }

private:
    std::shared_ptr<SceneItem> fItem;
};

/// Sent after the object went away; the path is read from the item once, here.
class VESK_API ObjectPostDelete : public ObjectDelete {
public:
    /// Throws std::invalid_argument for an empty item.
    explicit ObjectPostDelete(const std::shared_ptr<SceneItem>& item);
    ~ObjectPostDelete() override;

    /// The deleted item, kept alive by this notification.
    std::shared_ptr<SceneItem> item() const { return fItem; }

private:
    std::shared_ptr<SceneItem> fItem;
};

/// Base of the changes that give an object another path; changedPath() is
/// empty here.
class VESK_API ObjectPathChange : public SceneChanged {
public:
    ObjectPathChange() = default;
    ~ObjectPathChange() override;
};

/// The item is the object under its new name.
class VESK_API ObjectRename : public ObjectPathChange {
public:
    /// Throws std::invalid_argument for an empty item.
    ObjectRename(const std::shared_ptr<SceneItem>& item, const Path& previousPath);
    ~ObjectRename() override;

    /// The object under its new name.
    std::shared_ptr<SceneItem> item() const { return fItem; }
    /// The path the object had before the rename.
    Path previousPath() const { return fPreviousPath; }
    /// The previous path, not the item's new one.
    Path changedPath() const override;

private:
    std::shared_ptr<SceneItem> fItem;
    Path fPreviousPath;
};

/// The item is the object under its new parent.
class VESK_API ObjectReparent : public ObjectPathChange {
public:
    /// Throws std::invalid_argument for an empty item.
    ObjectReparent(const std::shared_ptr<SceneItem>& item, const Path& previousPath);
    ~ObjectReparent() override;

    /// The object under its new parent.
    std::shared_ptr<SceneItem> item() const { return fItem; }
    /// The path the object had before the reparent.
    Path previousPath() const { return fPreviousPath; }
    /// The previous path, not the item's new one.
    Path changedPath() const override;

private:
    std::shared_ptr<SceneItem> fItem;
    Path fPreviousPath;
};

/// An existing object became reachable under one more path (the item's).
class VESK_API ObjectPathAdd : public ObjectPathChange {
public:
    /// Throws std::invalid_argument for an empty item.
    explicit ObjectPathAdd(const std::shared_ptr<SceneItem>& item);
    ~ObjectPathAdd() override;

    /// The item, under the added path.
    std::shared_ptr<SceneItem> item() const { return fItem; }
    /// The item's path.
    Path changedPath() const override;

private:
    std::shared_ptr<SceneItem> fItem;
};

/// An object stopped being reachable under `removedPath`.
class VESK_API ObjectPathRemove : public ObjectPathChange {
public:
    /// Made from the path that was removed.
    explicit ObjectPathRemove(const Path& removedPath);
    ~ObjectPathRemove() override;

    /// The path the object is no longer reachable under.
    Path removedPath() const { return fRemovedPath; }
    /// The removed path.
    Path changedPath() const override;

private:
    Path fRemovedPath;
};

/// Everything below `root` may have changed; observers should re-read it.
class VESK_API SubtreeInvalidate : public SceneChanged {
public:
    /// Throws std::invalid_argument for an empty root.
    explicit SubtreeInvalidate(const std::shared_ptr<SceneItem>& root);
    ~SubtreeInvalidate() override;

    /// The root of the invalidated subtree.
    std::shared_ptr<SceneItem> root() const { return fRoot; }
    /// The root item's path.
    Path changedPath() const override;

private:
    std::shared_ptr<SceneItem> fRoot;
};

/// The changes of one guard scope, in the order they were made. The scene
/// delivers it when the outermost guard closes, even when it is empty.
class VESK_API SceneCompositeNotification : public SceneChanged {
public:
    /// The kind of one batched change, one per notification class above.
    enum OpType : std::int32_t {
        /// ObjectAdd.
        ObjectAddOp,
        /// ObjectDelete.
        ObjectDeleteOp,
        /// ObjectPostDelete.
        ObjectPostDeleteOp,
        /// ObjectPreDelete.
        ObjectPreDeleteOp,
        /// An object was destroyed; path only.
        ObjectDestroyedOp,
        /// ObjectRename.
        ObjectRenameOp,
        /// ObjectReparent.
        ObjectReparentOp,
        /// ObjectPathAdd.
        ObjectPathAddOp,
        /// ObjectPathRemove.
        ObjectPathRemoveOp,
        /// SubtreeInvalidate.
        SubtreeInvalidateOp
    };

    /// One batched change. `item` is empty for the kinds that carry only a
    /// path; `path` is the item's path when appended, or for rename and
    /// reparent the previous path.
    struct Op {
        /// The kind of change.
        OpType opType;
        /// The item; empty for the path-only kinds.
        std::shared_ptr<SceneItem> item;
        /// The item's path, or the previous path for rename and reparent.
        Path path;
    };

    ///@{
    /// The batched changes, in order.
    using Ops = std::vector<Op>;
    using iterator = Ops::iterator;
    using const_iterator = Ops::const_iterator;
    ///@}

    SceneCompositeNotification() = default;
    ~SceneCompositeNotification() override;

    ///@{
    /// Each appends one Op at the end. Those taking an item throw
    /// std::invalid_argument for an empty one and append nothing.
    void appendObjectAdd(const std::shared_ptr<SceneItem>& item);
    void appendObjectDelete(const Path& path);
    void appendObjectPostDelete(const std::shared_ptr<SceneItem>& item);
    void appendObjectPreDelete(const std::shared_ptr<SceneItem>& item);
    void appendObjectDestroyed(const Path& path);
    void appendObjectRename(const std::shared_ptr<SceneItem>& item, const Path& previousPath);
    void appendObjectReparent(const std::shared_ptr<SceneItem>& item, const Path& previousPath);
    void appendObjectPathAdd(const std::shared_ptr<SceneItem>& item);
    void appendObjectPathRemove(const Path& path);
    void appendSubtreeInvalidate(const std::shared_ptr<SceneItem>& item);
    ///@}

    /// The number of batched changes.
    std::size_t size() const noexcept { return fOps.size(); }
    /// Whether no change was batched.
    bool empty() const noexcept { return fOps.empty(); }

    ///@{
    /// The changes in the order they were made.
    iterator begin() noexcept { return fOps.begin(); }
    iterator end() noexcept { return fOps.end(); }
    const_iterator begin() const noexcept { return fOps.begin(); }
    const_iterator end() const noexcept { return fOps.end(); }
    const_iterator cbegin() const noexcept { return fOps.cbegin(); }
    const_iterator cend() const noexcept { return fOps.cend(); }
    ///@}

    /// Empty: a composite is about many paths.
    Path changedPath() const override;

private:
    void appendItemOp(OpType opType, const std::shared_ptr<SceneItem>& item, const char* operation);

    Ops fOps;
};

} // namespace Vesk_v3
