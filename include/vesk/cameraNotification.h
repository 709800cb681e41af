// SPDX-License-Identifier: Apache-2.0
/// @file cameraNotification.h
/// CameraChanged tells the camera observers of one path that the runtime
/// changed the camera's parameters (Camera::notify). It carries the item kept
/// by the camera observer registry for that path; copying it copies one shared
/// pointer.
#pragma once

#include "api.h"
#include "notification.h"

#include <memory>

namespace Vesk_v3 {

class SceneItem;

/// A camera's parameters changed; delivered to the observers of its path.
class VESK_API CameraChanged : public Notification {
public:
    /// Shares item.
    explicit CameraChanged(const std::shared_ptr<SceneItem>& item);
    ~CameraChanged() override;

    /// The camera item.
    std::shared_ptr<SceneItem> item() const { return fItem; }

private:
    std::shared_ptr<SceneItem> fItem;
};

} // namespace Vesk_v3
