// SPDX-License-Identifier: Apache-2.0
/// @file hierarchy.h
/// Hierarchy is the interface through which clients walk and restructure the
/// parent/child structure of a runtime's scene. A runtime implements it for its
/// items and hands instances out through its HierarchyHandler; clients obtain
/// one with Hierarchy::hierarchy(item). Hierarchy::createItem(path) is the one
/// place where a Path becomes a live SceneItem.
///
/// Interface objects belong to the caller (shared pointer); the library keeps
/// no reference to them. Each factory call looks the runtime's handler up
/// again (an indexed load by runtime id, no hash and no shared-pointer copy)
/// and lets the handler build the result; the handler stays alive for the
/// call even if it replaces or unregisters itself meanwhile.
#pragma once

#include "api.h"
#include "pathComponent.h"
#include "sceneItem.h"

#include <memory>
#include <string>
#include <vector>

namespace Vesk_v3 {

class Path;
class UndoableCommand;

/// The parent/child structure around one scene item, as a runtime implements it.
class VESK_API Hierarchy {
public:
    /// Interface objects are owned by the caller.
    using Ptr = std::shared_ptr<Hierarchy>;

    /// One named on/off filter a runtime offers for children (for example
    /// "show hidden items"). The library passes these between runtimes and the
    /// host without reading them.
    struct ChildFilterFlag {
        /// A flag from its name, its label and its current value.
        ChildFilterFlag(const std::string& flagName, const std::string& flagLabel, bool flagValue)
            : name(flagName), label(flagLabel), value(flagValue) {}

        /// The name the runtime knows the filter by.
        std::string name;
        /// The text shown to the user.
        std::string label;
        /// Whether the filter is on.
        bool value;
    };
    /// The filters a runtime offers, in its order.
    using ChildFilter = std::vector<ChildFilterFlag>;

    /// The interface on `item`. Empty for an empty item or an item with an
    /// empty path. Throws InvalidRunTimeId when the item's runtime has no
    /// hierarchy handler; that and any std::exception from the handler are
    /// logged under "hierarchy" before they reach the caller.
    static Ptr hierarchy(const SceneItem::Ptr& item);

    ///
    /// Example:
    /// @code
    /// SceneItem::Ptr item = Hierarchy::createItem(PathString::path("|world|cube"));
    /// if (item) {
    ///     Hierarchy::Ptr h = Hierarchy::hierarchy(item);
    ///     SceneItemList children = h->children();
    /// }
    /// @endcode
    /// The item at `path`, or an empty pointer when the runtime has none there.
    /// Empty for an empty path, without consulting any runtime. Throws
    /// InvalidRunTimeId when the path's runtime has no hierarchy handler; that
    /// and any std::exception from the handler are logged under "createItem".
    static SceneItem::Ptr createItem(const Path& path);

    Hierarchy() = default;
    virtual ~Hierarchy();

    /// The item this interface works on.
    virtual SceneItem::Ptr sceneItem() const = 0;
    /// Whether the item has children.
    virtual bool hasChildren() const = 0;
    /// The children, in the runtime's order.
    virtual SceneItemList children() const = 0;
    /// The children that pass filter.
    virtual SceneItemList filteredChildren(const ChildFilter& filter) const = 0;
    /// Empty for a root item.
    virtual SceneItem::Ptr parent() const = 0;
    /// The item that takes this item's children when this item goes away (for
    /// example on ungroup); may be empty.
    virtual SceneItem::Ptr defaultParent() const = 0;

    /// Moves `child` under this item, before `pos` (empty `pos`: at the end).
    virtual std::shared_ptr<UndoableCommand> insertChildCmd(const SceneItem::Ptr& child,
                                                            const SceneItem::Ptr& pos) = 0;
    /// The same, executed; returns the child's item under its new path.
    virtual SceneItem::Ptr insertChild(const SceneItem::Ptr& child, const SceneItem::Ptr& pos) = 0;
    /// A command that creates a group named name under this item.
    virtual std::shared_ptr<UndoableCommand> createGroupCmd(const PathComponent& name) = 0;
    /// Returns the new group's item.
    virtual SceneItem::Ptr createGroup(const PathComponent& name) = 0;

    /// Puts the children into the given order; empty when the runtime cannot.
    virtual std::shared_ptr<UndoableCommand> reorderCmd(const SceneItemList& orderedChildren) = 0;
    /// Runs reorderCmd's command once without keeping it (no undo queue);
    /// false, having done nothing, when there is none.
    virtual bool reorder(const SceneItemList& orderedChildren);
    /// Moves this item's children to its parent and removes it; empty when the
    /// runtime cannot.
    virtual std::shared_ptr<UndoableCommand> ungroupCmd() = 0;
    /// Runs ungroupCmd's command once without keeping it; false when there is none.
    virtual bool ungroup();
};

/// Also reachable at namespace scope, where runtimes and hosts often name it.
using ChildFilterFlag = Hierarchy::ChildFilterFlag;

} // namespace Vesk_v3
