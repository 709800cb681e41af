// SPDX-License-Identifier: Apache-2.0
#include <vesk/hierarchy.h>

#include "interfaceFactory.h"
#include "mountRegistry.h"
#include "runCommandOnce.h"
#include <vesk/hierarchyHandler.h>
#include <vesk/path.h>
#include <vesk/runTimeMgr.h>
#include <vesk/undoableCommand.h>

namespace Vesk_v3 {

Hierarchy::~Hierarchy() = default;

// Both factories need a hierarchy handler: a runtime without one (no entry,
// or an empty one) is reported as InvalidRunTimeId, logged like a handler
// failure. The handler is kept alive for its call, also when it replaces or
// unregisters itself meanwhile.
Hierarchy::Ptr Hierarchy::hierarchy(const SceneItem::Ptr& item) {
    if (!item || item->path().empty()) return nullptr;
    Hierarchy::Ptr h = detail::callHandler<HierarchyHandler>(
        "hierarchy", item->runTimeId(), true,
        [&](const HierarchyHandler& handler) { return handler.hierarchy(item); });
    // A gateway item also lists the scene mounted below it (vesk/mount.h).
    if (detail::gMountCount == 0) return h;
    return detail::logAndRethrow("hierarchy",
                                 [&] { return detail::withMountedScene(item, std::move(h)); });
}

SceneItem::Ptr Hierarchy::createItem(const Path& path) {
    if (path.empty()) return nullptr;
    return detail::callHandler<HierarchyHandler>(
        "createItem", path.runTimeId(), true,
        [&](const HierarchyHandler& handler) { return handler.createItem(path); });
}

bool Hierarchy::reorder(const SceneItemList& orderedChildren) {
    return detail::runCommandOnce(reorderCmd(orderedChildren));
}

bool Hierarchy::ungroup() {
    return detail::runCommandOnce(ungroupCmd());
}

} // namespace Vesk_v3
