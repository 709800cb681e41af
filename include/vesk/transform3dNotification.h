// SPDX-License-Identifier: Apache-2.0
/// @file transform3dNotification.h
/// Transform3dChanged tells the transform observers of one path that the
/// runtime changed the item's transform (Transform3d::notify). It carries the
/// item kept by the observer registry for that path; copying it copies one
/// shared pointer.
#pragma once

#include "api.h"
#include "notification.h"

#include <memory>

namespace Vesk_v3 {

class SceneItem;

/// The transform of an item changed; delivered to the observers of its path.
class VESK_API Transform3dChanged : public Notification {
public:
    /// Shares item.
    explicit Transform3dChanged(const std::shared_ptr<SceneItem>& item);
    ~Transform3dChanged() override;

    /// The item whose transform changed.
    std::shared_ptr<SceneItem> item() const { return fItem; }

private:
    std::shared_ptr<SceneItem> fItem;
};

} // namespace Vesk_v3
