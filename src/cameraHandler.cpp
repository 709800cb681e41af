// SPDX-License-Identifier: Apache-2.0
#include <vesk/cameraHandler.h>

namespace Vesk_v3 {

CameraHandler::~CameraHandler() = default;

} // namespace Vesk_v3
