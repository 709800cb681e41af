// SPDX-License-Identifier: Apache-2.0
/// @file sceneItemOps.h
/// SceneItemOps: structural operations on one scene item (delete, duplicate,
/// rename), implemented by runtimes and reached through the factory
/// SceneItemOps::sceneItemOps(item). Interface objects belong to the caller
/// that asked for them.
///
/// Duplicate and Rename pair the item an operation produced with the command
/// that produced it; both share ownership of the two objects. Copying one
/// copies two shared pointers.
#pragma once

#include "api.h"

#include <memory>

namespace Vesk_v3 {

class PathComponent;
class SceneItem;
class UndoableCommand;

/// The result of duplicateItemCmd: the new item and the command that made it.
struct VESK_API Duplicate {
    ///@{
    /// Empty, or from the item and its command.
    Duplicate() = default;
    Duplicate(const std::shared_ptr<SceneItem>& item,
              const std::shared_ptr<UndoableCommand>& undoableCommand);
    ///@}

    /// The new item.
    std::shared_ptr<SceneItem> item;
    /// The command that made it.
    std::shared_ptr<UndoableCommand> undoableCommand;
};

/// The result of renameItemCmd: the renamed item and the command that renamed it.
struct VESK_API Rename {
    ///@{
    /// Empty, or from the item and its command.
    Rename() = default;
    Rename(const std::shared_ptr<SceneItem>& item,
           const std::shared_ptr<UndoableCommand>& undoableCommand);
    ///@}

    /// The item under its new name.
    std::shared_ptr<SceneItem> item;
    /// The command that renamed it.
    std::shared_ptr<UndoableCommand> undoableCommand;
};

/// Delete, duplicate and rename on one scene item, as a runtime implements them.
class VESK_API SceneItemOps {
public:
    /// Interface objects are owned by the caller.
    using Ptr = std::shared_ptr<SceneItemOps>;

    /// The runtime's interface on `item`; empty for an empty item, an item with
    /// an empty path or a runtime without a SceneItemOps handler. A standard
    /// exception from the look-up or the handler is logged and rethrown.
    static Ptr sceneItemOps(const std::shared_ptr<SceneItem>& item);

    SceneItemOps() = default;
    virtual ~SceneItemOps();

    /// The item the operations work on.
    virtual std::shared_ptr<SceneItem> sceneItem() const = 0;
    /// The command that deletes the item.
    virtual std::shared_ptr<UndoableCommand> deleteItemCmd() = 0;
    /// Whether the item was deleted.
    virtual bool deleteItem() = 0;
    /// The duplicate and the command that made it.
    virtual Duplicate duplicateItemCmd() = 0;
    /// The new item.
    virtual std::shared_ptr<SceneItem> duplicateItem() = 0;
    /// The renamed item and the command that renamed it.
    virtual Rename renameItemCmd(const PathComponent& newName) = 0;
    /// The item under its new name.
    virtual std::shared_ptr<SceneItem> renameItem(const PathComponent& newName) = 0;
};

} // namespace Vesk_v3
