// SPDX-License-Identifier: Apache-2.0
#include <vesk/sceneItemOps.h>

#include "interfaceFactory.h"
#include <vesk/sceneItemOpsHandler.h>
#include <vesk/undoableCommand.h>

namespace Vesk_v3 {

// Duplicate and Rename each pair an item with an undoable command, and their constructors accept
// empty pointers. sceneItemOps() does no lookup itself: it passes the item and the handler's
// member function to detail::interfaceOf and returns the result.
Duplicate::Duplicate(const std::shared_ptr<SceneItem>& item,
                     const std::shared_ptr<UndoableCommand>& undoableCommand)
    : item(item), undoableCommand(undoableCommand) {}

Rename::Rename(const std::shared_ptr<SceneItem>& item,
               const std::shared_ptr<UndoableCommand>& undoableCommand)
    : item(item), undoableCommand(undoableCommand) {}

SceneItemOps::~SceneItemOps() = default;

SceneItemOps::Ptr SceneItemOps::sceneItemOps(const std::shared_ptr<SceneItem>& item) {
    return detail::interfaceOf("sceneItemOps", item, &SceneItemOpsHandler::sceneItemOps);
}

} // namespace Vesk_v3
