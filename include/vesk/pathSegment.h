// SPDX-License-Identifier: Apache-2.0
/// @file pathSegment.h
/// A PathSegment is the part of a Path that lies inside one runtime: its
/// components in order, the runtime id and the runtime's component separator
/// character (NUL: none). A value: copying copies one vector of components
/// (an inline holder-count increment each); equality compares sizes,
/// components, runtime ids and separators, never strings. Parsing walks the
/// text once without temporary strings and interns each component (one table
/// probe per component, one allocation for the vector).
///
/// Construction from text strips leading separators and splits at the rest:
/// with '|', "|a|b" and "a|b" both give the components a, b. string() puts the
/// separator before every component: "|a|b".
#pragma once

#include "api.h"
#include "pathComponent.h"
#include "rtid.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace Vesk_v3 {

class Path;

/// The components of a Path that lie inside one runtime, with its id and separator.
class VESK_API PathSegment {
public:
    ///@{
    /// The components, in order.
    using Components = std::vector<PathComponent>;
    using iterator = Components::iterator;
    using const_iterator = Components::const_iterator;
    ///@}

    /// Parses segment: leading separators are stripped, the rest split at separator
    /// (NUL: the whole text is one component); each component is interned.
    PathSegment(const std::string& segment, Rtid runTimeId, char separator);
    ///@{
    /// From components already made.
    PathSegment(const Components& components, Rtid runTimeId, char separator);
    PathSegment(Components&& components, Rtid runTimeId, char separator) noexcept;
    ///@}
    /// A segment of one component.
    PathSegment(const PathComponent& component, Rtid runTimeId, char separator);

    ///@{
    /// A value: copies copy the component vector, moves move it.
    PathSegment(const PathSegment&) = default;
    PathSegment(PathSegment&&) noexcept = default;
    PathSegment& operator=(const PathSegment&) = default;
    PathSegment& operator=(PathSegment&&) noexcept = default;
    ///@}

    /// The runtime the segment belongs to.
    Rtid runTimeId() const noexcept { return fRtid; }
    /// The runtime's component separator (NUL: none).
    char separator() const noexcept { return fSeparator; }
    /// The components, in order.
    const Components& components() const noexcept { return fComponents; }
    /// The number of components.
    std::size_t size() const noexcept { return fComponents.size(); }
    /// Whether there is no component.
    bool empty() const noexcept { return fComponents.empty(); }

    ///@{
    /// Non-const iteration hands out components by reference; a Path never
    /// exposes its segments mutably, so this cannot break a path's invariants.
    iterator begin() noexcept { return fComponents.begin(); }
    iterator end() noexcept { return fComponents.end(); }
    const_iterator begin() const noexcept { return fComponents.begin(); }
    const_iterator end() const noexcept { return fComponents.end(); }
    const_iterator cbegin() const noexcept { return fComponents.cbegin(); }
    const_iterator cend() const noexcept { return fComponents.cend(); }
    ///@}

    ///@{
    /// Same components (by id), runtime id and separator.
    bool operator==(const PathSegment& other) const noexcept;
    bool operator!=(const PathSegment& other) const noexcept { return !(*this == other); }
    ///@}

    /// The separator before every component; empty for an empty segment.
    std::string string() const;

    /// All components but the last. Throws InvalidOperationOnPathSegment when empty.
    PathSegment pop() const;
    /// All components but the first. Throws InvalidOperationOnPathSegment when empty.
    PathSegment popHead() const;
    /// The first n components; a negative n counts from the end. Valid when
    /// n != 0, n > -size() and n <= size(); otherwise throws
    /// InvalidOperationOnPathSegment.
    PathSegment head(int n) const;

private:
    friend class Path; // builds and edits segments in place without re-copying components

    Components fComponents;
    Rtid fRtid;
    char fSeparator;
};

/// Thrown by PathSegment edits that do not fit the segment; what() is the
/// segment's string().
class VESK_API InvalidOperationOnPathSegment : public std::out_of_range {
public:
    /// what() is segment.string().
    explicit InvalidOperationOnPathSegment(const PathSegment& segment);
};

} // namespace Vesk_v3
