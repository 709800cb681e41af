// SPDX-License-Identifier: Apache-2.0
#include <vesk/pathMappingHandler.h>

#include <vesk/runTimeMgr.h>
#include <vesk/sceneItem.h>

namespace Vesk_v3 {

// Finds the path mapping handler for a run-time id through the RunTimeMgr instance; an item is
// first reduced to its id.
PathMappingHandler::~PathMappingHandler() = default;

PathMappingHandler::Ptr PathMappingHandler::pathMappingHandler(Rtid id) {
    return RunTimeMgr::instance().pathMappingHandler(id);
}

PathMappingHandler::Ptr
PathMappingHandler::pathMappingHandler(const std::shared_ptr<SceneItem>& item) {
    // Checked here because the id is read through the pointer.
    if (!item) return nullptr;
    return pathMappingHandler(item->runTimeId());
}

} // namespace Vesk_v3
