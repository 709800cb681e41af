// SPDX-License-Identifier: Apache-2.0
#include <vesk/cameraNotification.h>

namespace Vesk_v3 {

// Camera::notify passes the item kept by the path's subject here.
CameraChanged::CameraChanged(const std::shared_ptr<SceneItem>& item) : fItem(item) {}

CameraChanged::~CameraChanged() = default;

} // namespace Vesk_v3
