// SPDX-License-Identifier: Apache-2.0
// Helpers for tests that build paths: segments from lists of texts, and the
// texts of a segment's or path's components for comparison.
#pragma once

#include <vesk/path.h>
#include <vesk/pathSegment.h>

#include <string>
#include <vector>

namespace VeskTest {

using Texts = std::vector<std::string>;

// A segment holding one component per text, taken as they are (no parsing).
inline Vesk_v3::PathSegment segment(const Texts& texts, Vesk_v3::Rtid id, char separator) {
    return Vesk_v3::PathSegment(Vesk_v3::PathComponent::toComponents(texts), id, separator);
}

// A path of the given segments.
inline Vesk_v3::Path path(const std::vector<Vesk_v3::PathSegment>& segments) {
    return Vesk_v3::Path(segments);
}

inline Texts texts(const std::vector<Vesk_v3::PathComponent>& components) {
    Texts result;
    for (const auto& c : components)
        result.push_back(c.string());
    return result;
}

inline Texts texts(const Vesk_v3::PathSegment& s) {
    return texts(s.components());
}

inline Texts texts(const Vesk_v3::Path& p) {
    Texts result;
    for (const auto& c : p)
        result.push_back(c.string());
    return result;
}

} // namespace VeskTest
