// SPDX-License-Identifier: Apache-2.0
/// @file pathMappingHandler.h
/// PathMappingHandler maps paths between a runtime and the host's own naming.
/// The library stores, returns and releases these handlers but never calls
/// them; runtimes implement them and hosts call them.
#pragma once

#include "api.h"
#include "path.h"
#include "rtid.h"

#include <memory>

namespace Vesk_v3 {

class SceneItem;

/// Maps paths between a runtime and the host's naming; the library never calls it.
class VESK_API PathMappingHandler {
public:
    /// Shared between the runtime and the runtime manager.
    using Ptr = std::shared_ptr<PathMappingHandler>;

    PathMappingHandler() = default;
    virtual ~PathMappingHandler();

    /// The host's path for a path of the runtime.
    virtual Path toHost(const Path& runTimePath) const = 0;
    /// The runtime's path for a path of the host.
    virtual Path fromHost(const Path& hostPath) const = 0;

    /// The handler registered for runtime `id`, or an empty pointer.
    static Ptr pathMappingHandler(Rtid id);
    /// The handler of the item's runtime; an empty pointer for an empty item.
    static Ptr pathMappingHandler(const std::shared_ptr<SceneItem>& item);
};

} // namespace Vesk_v3
