// SPDX-License-Identifier: Apache-2.0
#include <vesk/observer.h>

namespace Vesk_v3 {

Observer::~Observer() = default;

void Observer::operator()(const Notification&) {}

} // namespace Vesk_v3
