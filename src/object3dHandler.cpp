// SPDX-License-Identifier: Apache-2.0
#include <vesk/object3dHandler.h>

namespace Vesk_v3 {

Object3dHandler::~Object3dHandler() = default;

} // namespace Vesk_v3
