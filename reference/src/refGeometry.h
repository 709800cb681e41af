// SPDX-License-Identifier: Apache-2.0
// The reference runtime's geometry handler (refGeometry.cpp): shapes by node
// type, offered to viewers through the geometry interface.
#pragma once

#include <vesk/rtid.h>

namespace VeskRef {
// Registers the geometry handler of runtime `id`; the runtime withdraws it
// (GeometryHandler::unregisterHandler) when it goes.
void registerGeometry(Vesk_v3::Rtid id);
} // namespace VeskRef
