// SPDX-License-Identifier: Apache-2.0
/// @file transform3dHandler.h
/// Transform3dHandler: the handler through which a runtime makes Transform3d
/// interfaces for its items. A runtime derives from it and registers one
/// instance with RunTimeMgr (Handlers::transform3dHandler); clients go through
/// Transform3d::transform3d(item) and Transform3d::editTransform3d(item, hint).
/// The handler is shared between the runtime and the runtime manager; each
/// factory call looks it up again (an indexed load by runtime id, no hash and
/// no shared-pointer copy). The manager keeps the handler alive for the whole
/// call, so a handler may replace or unregister itself from inside its own call.
#pragma once

#include "api.h"

#include <memory>

namespace Vesk_v3 {

class SceneItem;
class Transform3d;
class EditTransform3dHint;

/// Makes a runtime's Transform3d interfaces; registered with RunTimeMgr.
class VESK_API Transform3dHandler {
public:
    /// Shared between the runtime and the runtime manager.
    using Ptr = std::shared_ptr<Transform3dHandler>;

    Transform3dHandler() = default;
    virtual ~Transform3dHandler();

    /// The interface on `item`, or an empty pointer when the item has none.
    virtual std::shared_ptr<Transform3d>
    transform3d(const std::shared_ptr<SceneItem>& item) const = 0;
    /// The interface to edit the part of the transform that `hint` names.
    /// Default: transform3d(item), whatever the hint.
    virtual std::shared_ptr<Transform3d> editTransform3d(const std::shared_ptr<SceneItem>& item,
                                                         const EditTransform3dHint& hint) const;
};

} // namespace Vesk_v3
