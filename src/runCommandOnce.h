// SPDX-License-Identifier: Apache-2.0
// The executing forms of the interfaces (Transform3d::translate, Camera::fStop,
// Hierarchy::reorder, ContextOps::doOp, ...): make the command through the Cmd
// form, execute it once, drop it. Internal to the library, not installed.
#pragma once

#include <vesk/undoableCommand.h>

#include <memory>

namespace Vesk_v3 {
namespace detail {

// Executes `command` once; an empty command (the runtime does not offer the
// edit) does nothing. Returns whether there was a command.
inline bool runCommandOnce(const std::shared_ptr<UndoableCommand>& command) {
    if (!command) return false;
    command->execute();
    return true;
}

} // namespace detail
} // namespace Vesk_v3
