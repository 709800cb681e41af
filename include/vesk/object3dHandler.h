// SPDX-License-Identifier: Apache-2.0
/// @file object3dHandler.h
/// Object3dHandler: the handler through which a runtime makes Object3d interfaces for its
/// items. A runtime derives from it and registers one instance with
/// RunTimeMgr (Handlers::object3dHandler); clients never call it directly but go through
/// Object3d::object3d(item).
/// The handler is shared between the runtime and the runtime manager; each
/// factory call looks it up again (an indexed load by runtime id, no hash and
/// no shared-pointer copy). The manager keeps the handler alive for the whole
/// call, so a handler may replace or unregister itself from inside its own call.
#pragma once

#include "api.h"

#include <memory>

namespace Vesk_v3 {

class SceneItem;
class Object3d;

/// Makes a runtime's Object3d interfaces; registered with RunTimeMgr.
class VESK_API Object3dHandler {
public:
    /// Shared between the runtime and the runtime manager.
    using Ptr = std::shared_ptr<Object3dHandler>;

    Object3dHandler() = default;
    virtual ~Object3dHandler();

    /// The interface on `item`, or an empty pointer when the item has none.
    virtual std::shared_ptr<Object3d> object3d(const std::shared_ptr<SceneItem>& item) const = 0;
};

} // namespace Vesk_v3
