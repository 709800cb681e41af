// SPDX-License-Identifier: Apache-2.0
#include <vesk/attributesHandler.h>

namespace Vesk_v3 {

AttributesHandler::~AttributesHandler() = default;

} // namespace Vesk_v3
