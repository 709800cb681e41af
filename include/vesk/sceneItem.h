// SPDX-License-Identifier: Apache-2.0
/// @file sceneItem.h
/// SceneItem is the library's handle on one object of a runtime's scene: the
/// object's Path plus whatever the runtime's subclass adds. Runtimes derive
/// from it and hand out items through their hierarchy handler; the library
/// never makes items itself. Items are held by shared pointer, their path never
/// changes (a renamed or moved object gets a new item), and two items are
/// equal when their paths are, whatever their runtime subclass. Making an item
/// copies its path; path(), runTimeId() and comparison copy nothing.
#pragma once

#include "api.h"
#include "path.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

namespace Vesk_v3 {

/// A handle on one item of a runtime's scene, named by its path; runtimes derive from it.
class VESK_API SceneItem {
public:
    /// Items are shared between the runtime, the selection and the clients.
    using Ptr = std::shared_ptr<SceneItem>;

    /// The item at path; the path never changes afterwards.
    explicit SceneItem(const Path& path);
    virtual ~SceneItem();

    /// The runtime's name for the type of this item's node.
    virtual std::string nodeType() const = 0;
    /// The node types of the item and its ancestors; default: { nodeType() }.
    virtual std::vector<std::string> ancestorNodeTypes() const;
    /// Whether the runtime represents a property by this item; default: false.
    virtual bool isProperty() const;

    /// The item's path.
    const Path& path() const noexcept { return fPath; }
    /// The runtime of the item's path (its last segment).
    Rtid runTimeId() const noexcept { return fPath.runTimeId(); }
    /// The text of the path's last component; throws InvalidOperationOnPath
    /// for an empty path.
    std::string nodeName() const;

    ///@{
    /// Items are equal when their paths are.
    bool operator==(const SceneItem& other) const noexcept { return fPath == other.fPath; }
    bool operator!=(const SceneItem& other) const noexcept { return !(*this == other); }
    ///@}

private:
    const Path fPath;
};

/// Items in order, each by shared pointer.
using SceneItemList = std::list<std::shared_ptr<SceneItem>>;

} // namespace Vesk_v3
