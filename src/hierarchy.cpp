#include "hierarchy.h"

#include "hierarchyHandler.h"
#include "interfaceFactory.h"
#include "path.h"
#include "runCommandOnce.h"
#include "runTimeMgr.h"
#include "undoableCommand.h"

namespace Vesk_v3 {

Hierarchy::~Hierarchy() = default;

Hierarchy::Ptr Hierarchy::hierarchy(const SceneItem::Ptr& item) {
    if (!item || item->path().empty()) return nullptr;
    // The reference getter throws InvalidRunTimeId for a runtime without a
    // hierarchy handler, which is then logged like a handler failure.
    return detail::logAndRethrow("hierarchy", [&]() -> Ptr {
        return RunTimeMgr::instance().hierarchyHandlerRef(item->runTimeId()).hierarchy(item);
    });
}

SceneItem::Ptr Hierarchy::createItem(const Path& path) {
    if (path.empty()) return nullptr;
    return detail::logAndRethrow("createItem", [&]() -> SceneItem::Ptr {
        return RunTimeMgr::instance().hierarchyHandlerRef(path.runTimeId()).createItem(path);
    });
}

bool Hierarchy::reorder(const SceneItemList& orderedChildren) {
    return detail::runCommandOnce(reorderCmd(orderedChildren));
}

bool Hierarchy::ungroup() {
    return detail::runCommandOnce(ungroupCmd());
}

} // namespace Vesk_v3
