// SPDX-License-Identifier: Apache-2.0
/// @file contextOpsHandler.h
/// ContextOpsHandler: the handler through which a runtime makes ContextOps interfaces for its
/// items. A runtime derives from it and registers one instance with
/// RunTimeMgr (Handlers::contextOpsHandler); clients never call it directly but go through
/// ContextOps::contextOps(item).
/// The handler is shared between the runtime and the runtime manager; each
/// factory call looks it up again (an indexed load by runtime id, no hash and
/// no shared-pointer copy). The manager keeps the handler alive for the whole
/// call, so a handler may replace or unregister itself from inside its own call.
#pragma once

#include "api.h"

#include <memory>

namespace Vesk_v3 {

class SceneItem;
class ContextOps;

/// Makes a runtime's ContextOps interfaces; registered with RunTimeMgr.
class VESK_API ContextOpsHandler {
public:
    /// Shared between the runtime and the runtime manager.
    using Ptr = std::shared_ptr<ContextOpsHandler>;

    ContextOpsHandler() = default;
    virtual ~ContextOpsHandler();

    /// The interface on `item`, or an empty pointer when the item has none.
    virtual std::shared_ptr<ContextOps>
    contextOps(const std::shared_ptr<SceneItem>& item) const = 0;
};

} // namespace Vesk_v3
