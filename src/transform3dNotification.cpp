// SPDX-License-Identifier: Apache-2.0
#include <vesk/transform3dNotification.h>

namespace Vesk_v3 {

// Carries the scene item of a transform change, stored as it is given.
Transform3dChanged::Transform3dChanged(const std::shared_ptr<SceneItem>& item) : fItem(item) {}

Transform3dChanged::~Transform3dChanged() = default;

} // namespace Vesk_v3
