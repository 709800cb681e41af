// SPDX-License-Identifier: Apache-2.0
/// @file object3dNotification.h
/// VisibilityChanged: the notification a runtime posts through
/// Object3d::notify when the visibility of the item at a path changed.
/// It carries only the path (a copy); observers query the new state themselves.
#pragma once

#include "api.h"
#include "notification.h"
#include "path.h"

namespace Vesk_v3 {

/// The visibility of the item at `path` changed.
class VESK_API VisibilityChanged : public Notification {
public:
    /// Copies path.
    explicit VisibilityChanged(const Path& path);
    ~VisibilityChanged() override;

    /// The item's path.
    const Path& path() const noexcept { return fPath; }

private:
    Path fPath;
};

} // namespace Vesk_v3
