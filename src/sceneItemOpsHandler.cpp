// SPDX-License-Identifier: Apache-2.0
#include <vesk/sceneItemOpsHandler.h>

namespace Vesk_v3 {

SceneItemOpsHandler::~SceneItemOpsHandler() = default;

} // namespace Vesk_v3
