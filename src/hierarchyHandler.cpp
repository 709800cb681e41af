// SPDX-License-Identifier: Apache-2.0
#include <vesk/hierarchyHandler.h>

namespace Vesk_v3 {

HierarchyHandler::~HierarchyHandler() = default;

} // namespace Vesk_v3
