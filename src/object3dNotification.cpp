// SPDX-License-Identifier: Apache-2.0
#include <vesk/object3dNotification.h>

namespace Vesk_v3 {

// Fills the visibility notification with the path that it is about.
VisibilityChanged::VisibilityChanged(const Path& path) : fPath(path) {}

VisibilityChanged::~VisibilityChanged() = default;

} // namespace Vesk_v3
