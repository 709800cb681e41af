// SceneItemOps: structural operations on one scene item (delete, duplicate,
// rename), implemented by runtimes and reached through the factory
// SceneItemOps::sceneItemOps(item). Interface objects belong to the caller
// that asked for them.
//
// Duplicate and Rename pair the item an operation produced with the command
// that produced it; both share ownership of the two objects. Copying one
// copies two shared pointers.
#pragma once

#include "api.h"

#include <memory>

namespace Vesk_v3 {

class PathComponent;
class SceneItem;
class UndoableCommand;

struct VESK_API Duplicate {
    Duplicate() = default;
    Duplicate(const std::shared_ptr<SceneItem>& item,
              const std::shared_ptr<UndoableCommand>& undoableCommand);

    std::shared_ptr<SceneItem> item;
    std::shared_ptr<UndoableCommand> undoableCommand;
};

struct VESK_API Rename {
    Rename() = default;
    Rename(const std::shared_ptr<SceneItem>& item,
           const std::shared_ptr<UndoableCommand>& undoableCommand);

    std::shared_ptr<SceneItem> item;
    std::shared_ptr<UndoableCommand> undoableCommand;
};

class VESK_API SceneItemOps {
public:
    using Ptr = std::shared_ptr<SceneItemOps>;

    // The runtime's interface on `item`; empty for an empty item, an item with
    // an empty path or a runtime without a SceneItemOps handler. A standard
    // exception from the look-up or the handler is logged and rethrown.
    static Ptr sceneItemOps(const std::shared_ptr<SceneItem>& item);

    SceneItemOps() = default;
    virtual ~SceneItemOps();

    virtual std::shared_ptr<SceneItem> sceneItem() const = 0;
    virtual std::shared_ptr<UndoableCommand> deleteItemCmd() = 0;
    // Whether the item was deleted.
    virtual bool deleteItem() = 0;
    virtual Duplicate duplicateItemCmd() = 0;
    // The new item.
    virtual std::shared_ptr<SceneItem> duplicateItem() = 0;
    virtual Rename renameItemCmd(const PathComponent& newName) = 0;
    // The item under its new name.
    virtual std::shared_ptr<SceneItem> renameItem(const PathComponent& newName) = 0;
};

} // namespace Vesk_v3
