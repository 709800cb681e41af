// SPDX-License-Identifier: Apache-2.0
#include <vesk/contextOpsHandler.h>

namespace Vesk_v3 {

ContextOpsHandler::~ContextOpsHandler() = default;

} // namespace Vesk_v3
