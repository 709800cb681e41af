// SPDX-License-Identifier: Apache-2.0
/// @file attributesHandler.h
/// AttributesHandler: the handler through which a runtime makes Attributes interfaces for its
/// items. A runtime derives from it and registers one instance with
/// RunTimeMgr (Handlers::attributesHandler); clients never call it directly but go through
/// Attributes::attributes(item).
/// The handler is shared between the runtime and the runtime manager; each
/// factory call looks it up again (an indexed load by runtime id, no hash and
/// no shared-pointer copy). The manager keeps the handler alive for the whole
/// call, so a handler may replace or unregister itself from inside its own call.
#pragma once

#include "api.h"

#include <memory>

namespace Vesk_v3 {

class SceneItem;
class Attributes;

/// Makes a runtime's Attributes interfaces; registered with RunTimeMgr.
class VESK_API AttributesHandler {
public:
    /// Shared between the runtime and the runtime manager.
    using Ptr = std::shared_ptr<AttributesHandler>;

    AttributesHandler() = default;
    virtual ~AttributesHandler();

    /// The interface on `item`, or an empty pointer when the item has none.
    virtual std::shared_ptr<Attributes>
    attributes(const std::shared_ptr<SceneItem>& item) const = 0;
};

} // namespace Vesk_v3
