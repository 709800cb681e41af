// SPDX-License-Identifier: Apache-2.0
#include <vesk/notification.h>

namespace Vesk_v3 {

// Out of line so that the vtable and type information live in the library.
Notification::~Notification() = default;

} // namespace Vesk_v3
