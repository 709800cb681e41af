// SPDX-License-Identifier: Apache-2.0
/// @file hierarchyHandler.h
/// HierarchyHandler: the handler through which a runtime turns paths into its
/// scene items and items into Hierarchy interfaces. A runtime derives from it
/// and registers one instance with RunTimeMgr (Handlers::hierarchyHandler);
/// clients go through Hierarchy::createItem(path) and Hierarchy::hierarchy(item).
/// The handler is shared between the runtime and the runtime manager, which
/// keeps it alive for each factory call it serves (see runTimeMgr.h).
#pragma once

#include "api.h"
#include "hierarchy.h"

#include <memory>

namespace Vesk_v3 {

class Path;
class SceneItem;

/// Makes a runtime's Hierarchy interfaces; registered with RunTimeMgr.
class VESK_API HierarchyHandler {
public:
    /// Shared between the runtime and the runtime manager.
    using Ptr = std::shared_ptr<HierarchyHandler>;

    HierarchyHandler() = default;
    virtual ~HierarchyHandler();

    /// The interface on `item`, or an empty pointer when the item has none.
    virtual std::shared_ptr<Hierarchy> hierarchy(const std::shared_ptr<SceneItem>& item) const = 0;
    /// The item at `path`; an empty pointer means no item exists there.
    virtual std::shared_ptr<SceneItem> createItem(const Path& path) const = 0;
    /// The filter flags the runtime offers, with their default values.
    virtual Hierarchy::ChildFilter childFilter() const = 0;
};

} // namespace Vesk_v3
