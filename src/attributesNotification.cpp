// SPDX-License-Identifier: Apache-2.0
#include <vesk/attributesNotification.h>

namespace Vesk_v3 {

// Stores the path and name as given, without checking that either is non-empty.
AttributeChanged::AttributeChanged(const Path& path, const std::string& name)
    : fPath(path), fName(name) {}

AttributeChanged::~AttributeChanged() = default;

} // namespace Vesk_v3
