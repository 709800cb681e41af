// The notifications of structural scene changes: objects added, deleted,
// renamed, reparented, given or deprived of a path, and subtrees invalidated.
// Runtimes and hosts build one and hand it to Scene::notify(); scene observers
// test its dynamic type. Inside a NotificationGuard on the scene the single
// changes are folded into one SceneCompositeNotification instead.
//
// Every class holds its data by value: items by shared pointer (sharing
// ownership with the runtime), paths as Path values. Accessors return copies.
// Constructors that take an item throw std::invalid_argument for an empty
// one, so that changedPath() and the scene's batching can always read it.
//
// Costs: building a notification copies one shared pointer and at most one
// Path; a composite appends one Op per change (amortised constant time).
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

// Base of the family; a plain SceneChanged says only "something changed".
class VESK_API SceneChanged : public Notification {
public:
    SceneChanged() = default;
    ~SceneChanged() override;

    // The path the change is about; empty here.
    virtual Path changedPath() const;
};

class VESK_API ObjectAdd : public SceneChanged {
public:
    explicit ObjectAdd(const std::shared_ptr<SceneItem>& item);
    ~ObjectAdd() override;

    std::shared_ptr<SceneItem> item() const { return fItem; }
    // The added item's path.
    Path changedPath() const override;

private:
    std::shared_ptr<SceneItem> fItem;
};

class VESK_API ObjectDelete : public SceneChanged {
public:
    explicit ObjectDelete(const Path& path);
    ~ObjectDelete() override;

    Path path() const { return fPath; }
    // The deleted object's path.
    Path changedPath() const override;

private:
    Path fPath;
};

// Sent before the object goes away; the path is read from the item once, here.
class VESK_API ObjectPreDelete : public ObjectDelete {
public:
    explicit ObjectPreDelete(const std::shared_ptr<SceneItem>& item);
    ~ObjectPreDelete() override;

    std::shared_ptr<SceneItem> item() const { return fItem; }

private:
    std::shared_ptr<SceneItem> fItem;
};

// Sent after the object went away; the path is read from the item once, here.
class VESK_API ObjectPostDelete : public ObjectDelete {
public:
    explicit ObjectPostDelete(const std::shared_ptr<SceneItem>& item);
    ~ObjectPostDelete() override;

    std::shared_ptr<SceneItem> item() const { return fItem; }

private:
    std::shared_ptr<SceneItem> fItem;
};

// Base of the changes that give an object another path; changedPath() is
// empty here.
class VESK_API ObjectPathChange : public SceneChanged {
public:
    ObjectPathChange() = default;
    ~ObjectPathChange() override;
};

// The item is the object under its new name.
class VESK_API ObjectRename : public ObjectPathChange {
public:
    ObjectRename(const std::shared_ptr<SceneItem>& item, const Path& previousPath);
    ~ObjectRename() override;

    std::shared_ptr<SceneItem> item() const { return fItem; }
    Path previousPath() const { return fPreviousPath; }
    // The previous path, not the item's new one.
    Path changedPath() const override;

private:
    std::shared_ptr<SceneItem> fItem;
    Path fPreviousPath;
};

// The item is the object under its new parent.
class VESK_API ObjectReparent : public ObjectPathChange {
public:
    ObjectReparent(const std::shared_ptr<SceneItem>& item, const Path& previousPath);
    ~ObjectReparent() override;

    std::shared_ptr<SceneItem> item() const { return fItem; }
    Path previousPath() const { return fPreviousPath; }
    // The previous path, not the item's new one.
    Path changedPath() const override;

private:
    std::shared_ptr<SceneItem> fItem;
    Path fPreviousPath;
};

// An existing object became reachable under one more path (the item's).
class VESK_API ObjectPathAdd : public ObjectPathChange {
public:
    explicit ObjectPathAdd(const std::shared_ptr<SceneItem>& item);
    ~ObjectPathAdd() override;

    std::shared_ptr<SceneItem> item() const { return fItem; }
    // The item's path.
    Path changedPath() const override;

private:
    std::shared_ptr<SceneItem> fItem;
};

// An object stopped being reachable under `removedPath`.
class VESK_API ObjectPathRemove : public ObjectPathChange {
public:
    explicit ObjectPathRemove(const Path& removedPath);
    ~ObjectPathRemove() override;

    Path removedPath() const { return fRemovedPath; }
    // The removed path.
    Path changedPath() const override;

private:
    Path fRemovedPath;
};

// Everything below `root` may have changed; observers should re-read it.
class VESK_API SubtreeInvalidate : public SceneChanged {
public:
    explicit SubtreeInvalidate(const std::shared_ptr<SceneItem>& root);
    ~SubtreeInvalidate() override;

    std::shared_ptr<SceneItem> root() const { return fRoot; }
    // The root item's path.
    Path changedPath() const override;

private:
    std::shared_ptr<SceneItem> fRoot;
};

// The changes of one guard scope, in the order they were made. The scene
// delivers it when the outermost guard closes, even when it is empty.
class VESK_API SceneCompositeNotification : public SceneChanged {
public:
    enum OpType : std::int32_t {
        ObjectAddOp,
        ObjectDeleteOp,
        ObjectPostDeleteOp,
        ObjectPreDeleteOp,
        ObjectDestroyedOp,
        ObjectRenameOp,
        ObjectReparentOp,
        ObjectPathAddOp,
        ObjectPathRemoveOp,
        SubtreeInvalidateOp
    };

    // One batched change. `item` is empty for the kinds that carry only a
    // path; `path` is the item's path when appended, or for rename and
    // reparent the previous path.
    struct Op {
        OpType opType;
        std::shared_ptr<SceneItem> item;
        Path path;
    };

    using Ops = std::vector<Op>;
    using iterator = Ops::iterator;
    using const_iterator = Ops::const_iterator;

    SceneCompositeNotification() = default;
    ~SceneCompositeNotification() override;

    // Each appends one Op at the end. Those taking an item throw
    // std::invalid_argument for an empty one and append nothing.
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

    std::size_t size() const noexcept { return fOps.size(); }
    bool empty() const noexcept { return fOps.empty(); }

    iterator begin() noexcept { return fOps.begin(); }
    iterator end() noexcept { return fOps.end(); }
    const_iterator begin() const noexcept { return fOps.begin(); }
    const_iterator end() const noexcept { return fOps.end(); }
    const_iterator cbegin() const noexcept { return fOps.cbegin(); }
    const_iterator cend() const noexcept { return fOps.cend(); }

    // Empty: a composite is about many paths.
    Path changedPath() const override;

private:
    void appendItemOp(OpType opType, const std::shared_ptr<SceneItem>& item, const char* operation);

    Ops fOps;
};

} // namespace Vesk_v3
