// The executing forms of Transform3d and Camera (translate, fStop, ...): make
// the command through the Cmd form, execute it once, drop it. Internal to the
// library, not installed.
#pragma once

#include "undoableCommand.h"

#include <memory>

namespace Vesk_v3 {
namespace detail {

// An empty command (the runtime does not offer the edit) does nothing.
inline void runCommandOnce(const std::shared_ptr<UndoableCommand>& command) {
    if (command) command->execute();
}

} // namespace detail
} // namespace Vesk_v3
