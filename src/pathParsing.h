// SPDX-License-Identifier: Apache-2.0
// Library-internal: interning and segment parsing from views of a text, so
// that the parsers of segments and path strings make no temporary strings.
#pragma once

#include <vesk/pathComponent.h>

#include <string_view>
#include <vector>

namespace Vesk_v3 {

struct VESK_LOCAL PathComponentAccess {
    // The component for `text`, as PathComponent(const std::string&) makes it.
    static PathComponent intern(std::string_view text);
};

// The components of a segment text, as PathSegment(text, id, separator)
// parses it: leading separators stripped, then split at every separator
// (a NUL separator: the whole text is one component). One table probe per
// component and one allocation for the vector.
VESK_LOCAL std::vector<PathComponent> parseComponents(std::string_view segment, char separator);

} // namespace Vesk_v3
