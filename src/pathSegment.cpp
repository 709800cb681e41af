// SPDX-License-Identifier: Apache-2.0
#include <vesk/pathSegment.h>

#include "pathParsing.h"

#include <algorithm>
#include <cstdint>

namespace Vesk_v3 {

// lstrip, then split, as the string helpers do, over a view of the text.
std::vector<PathComponent> parseComponents(std::string_view segment, char separator) {
    std::vector<PathComponent> result;
    // Even an empty text gives one component here, while the split below gives none for it.
    if (separator == '\0') {
        result.push_back(PathComponentAccess::intern(segment));
        return result;
    }
    const std::size_t first = segment.find_first_not_of(separator);
    // The text was empty or held nothing but separators.
    if (first == std::string_view::npos) return result;
    const std::string_view rest = segment.substr(first);
    // One trailing separator adds no component, so this is an upper bound.
    result.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), separator)) + 1);
    std::size_t start = 0;
    // With '/', "/a//b/" is stripped to "a//b/" and yields a, an empty component and b. After b,
    // start is 5, the size of the text, so the last separator adds nothing.
    while (start < rest.size()) {
        std::size_t found = rest.find(separator, start);
        if (found == std::string_view::npos) found = rest.size();
        result.push_back(PathComponentAccess::intern(rest.substr(start, found - start)));
        start = found + 1;
    }
    return result;
}

PathSegment::PathSegment(const std::string& segment, Rtid runTimeId, char separator)
    : fComponents(parseComponents(segment, separator)), fRtid(runTimeId), fSeparator(separator) {}

PathSegment::PathSegment(const Components& components, Rtid runTimeId, char separator)
    : fComponents(components), fRtid(runTimeId), fSeparator(separator) {}

PathSegment::PathSegment(Components&& components, Rtid runTimeId, char separator) noexcept
    : fComponents(std::move(components)), fRtid(runTimeId), fSeparator(separator) {}

PathSegment::PathSegment(const PathComponent& component, Rtid runTimeId, char separator)
    : fComponents{component}, fRtid(runTimeId), fSeparator(separator) {}

// The id and separator are compared first, so segments that differ there are told apart without
// walking their components.
bool PathSegment::operator==(const PathSegment& other) const noexcept {
    return fRtid == other.fRtid && fSeparator == other.fSeparator &&
           fComponents == other.fComponents;
}

std::string PathSegment::string() const {
    std::string result;
    for (const auto& c : fComponents) {
        // The separator goes before each component, the first included: a and b give "/a/b".
        // Parsing strips leading separators, so an empty first component does not survive a round
        // trip through text.
        if (fSeparator != '\0') result += fSeparator;
        result += c.string();
    }
    return result;
}

// Popping the only component gives an empty segment with the same id and separator; Path::pop()
// drops the segment instead.
PathSegment PathSegment::pop() const {
    if (empty()) throw InvalidOperationOnPathSegment(*this);
    return PathSegment(Components(fComponents.begin(), fComponents.end() - 1), fRtid, fSeparator);
}

PathSegment PathSegment::popHead() const {
    if (empty()) throw InvalidOperationOnPathSegment(*this);
    return PathSegment(Components(fComponents.begin() + 1, fComponents.end()), fRtid, fSeparator);
}

// A negative n counts from the end: of 4 components, head(-1) keeps 3. Zero and head(-4) throw, as
// they would leave nothing, and so does any n above 4.
PathSegment PathSegment::head(int n) const {
    const auto count = static_cast<std::int32_t>(fComponents.size());
    if (n == 0 || n <= -count || n > count) throw InvalidOperationOnPathSegment(*this);
    if (n < 0) n += count;
    return PathSegment(Components(fComponents.begin(), fComponents.begin() + n), fRtid, fSeparator);
}

InvalidOperationOnPathSegment::InvalidOperationOnPathSegment(const PathSegment& segment)
    : std::out_of_range(segment.string()) {}

} // namespace Vesk_v3
