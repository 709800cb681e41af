// SPDX-License-Identifier: Apache-2.0
/// @file selectionUndoableCommands.h
/// Undoable commands that change an ObservableSelection, for the host's undo
/// queue: append an item, remove an item, clear, replace with another
/// selection. Every execute, undo and redo goes through the selection's
/// public operations, so its observers hear of each one.
///
/// Commands remember paths, never item objects: each execution makes fresh
/// items with Hierarchy::createItem, so a command keeps working after its
/// items were released and re-created (a reloaded scene, a delete undone).
/// The paths are taken at construction. A path that no longer makes an item
/// fails with std::invalid_argument and leaves the selection unchanged.
///
/// Ownership: a command shares ownership of its target selection. Costs: one
/// createItem per remembered path per execution, plus the selection's own.
///
/// All four throw std::logic_error from undo() and redo() when built without
/// a target selection.
#pragma once

#include "api.h"
#include "observableSelection.h"
#include "path.h"
#include "undoableCommand.h"

#include <list>
#include <memory>

namespace Vesk_v3 {

class SceneItem;
class Selection;

/// Appends an item to the selection; undo removes it.
///
/// Example:
/// @code
/// auto cmd = SelectionAppendItem::createAndExecute(GlobalSelection::get(), item);
/// undoQueue.push(cmd);  // the host's queue; cmd->undo() removes the item again
/// @endcode
class VESK_API SelectionAppendItem : public UndoableCommand {
public:
    /// Commands are shared.
    using Ptr = std::shared_ptr<SelectionAppendItem>;

    /// Remembers `item`'s path; throws std::invalid_argument for a null item.
    SelectionAppendItem(const std::shared_ptr<ObservableSelection>& selection,
                        const std::shared_ptr<SceneItem>& item);
    ~SelectionAppendItem() override;

    /// Builds the command and executes it; an exception discards it.
    static Ptr createAndExecute(const std::shared_ptr<ObservableSelection>& selection,
                                const std::shared_ptr<SceneItem>& item);

    /// Removes the item of the remembered path.
    void undo() override;
    /// Appends an item made from the remembered path.
    void redo() override;

private:
    std::shared_ptr<ObservableSelection> fSelection;
    Path fPath;
};

/// Removes an item from the selection; undo appends it again.
class VESK_API SelectionRemoveItem : public UndoableCommand {
public:
    /// Commands are shared.
    using Ptr = std::shared_ptr<SelectionRemoveItem>;

    /// Remembers `item`'s path; throws std::invalid_argument for a null item.
    SelectionRemoveItem(const std::shared_ptr<ObservableSelection>& selection,
                        const std::shared_ptr<SceneItem>& item);
    ~SelectionRemoveItem() override;

    /// Builds the command and executes it; an exception discards it.
    static Ptr createAndExecute(const std::shared_ptr<ObservableSelection>& selection,
                                const std::shared_ptr<SceneItem>& item);

    /// Appends the item again, at the end: the former position is not restored.
    void undo() override;
    void redo() override;

private:
    std::shared_ptr<ObservableSelection> fSelection;
    Path fPath;
};

/// Clears the selection; undo restores the items in order.
class VESK_API SelectionClear : public UndoableCommand {
public:
    /// Commands are shared.
    using Ptr = std::shared_ptr<SelectionClear>;

    /// Remembers the target's paths in order (none for an empty pointer).
    explicit SelectionClear(const std::shared_ptr<ObservableSelection>& selection);
    ~SelectionClear() override;

    /// Builds the command and executes it; an exception discards it.
    static Ptr createAndExecute(const std::shared_ptr<ObservableSelection>& selection);

    /// Replaces the selection with items made from the remembered paths, in order.
    void undo() override;
    /// Clears (and notifies) even an empty selection.
    void redo() override;

private:
    std::shared_ptr<ObservableSelection> fSelection;
    std::list<Path> fSelectedPaths;
};

/// Replaces the selection's contents with another selection's; undo restores them.
class VESK_API SelectionReplaceWith : public UndoableCommand {
public:
    /// Commands are shared.
    using Ptr = std::shared_ptr<SelectionReplaceWith>;

    /// Remembers the target's paths (none for an empty pointer) and the
    /// replacement's, in order.
    SelectionReplaceWith(const std::shared_ptr<ObservableSelection>& selection,
                         const Selection& replacement);
    ~SelectionReplaceWith() override;

    /// Builds the command and executes it; an exception discards it.
    static Ptr createAndExecute(const std::shared_ptr<ObservableSelection>& selection,
                                const Selection& replacement);

    /// Restores the selection as it was at construction.
    void undo() override;
    void redo() override;

private:
    std::shared_ptr<ObservableSelection> fSelection;
    std::list<Path> fSelectedPaths;
    std::list<Path> fReplacementPaths;
};

} // namespace Vesk_v3
