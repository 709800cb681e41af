// SPDX-License-Identifier: Apache-2.0
/// @file path.h
/// A Path names one scene item across runtimes: a sequence of PathSegments,
/// outermost first; the runtime of the last segment owns the item.
///
/// A Path is a value and the library's universal key. Beside the segments it
/// keeps the flattened component list, so size, iteration, prefix tests and
/// hashing never walk the segments; the 32-bit hash is computed on first use
/// and cached. Comparing and hashing never touch strings; moves move. Every
/// operation that derives a path returns a new one and leaves *this unchanged.
///
/// Costs: hash() once computed is an inline read of the cache; the first call
/// is one multiply and one exclusive-or per component, reading the components
/// only. == is inline: differing cached hashes, sizes or segment layouts
/// answer at once, then it compares the components as words, four at a time
/// (paths whose segment layout does not pack into one word, such as those of
/// three or more segments, also compare each segment's size, runtime
/// id and separator). Copying a path of s segments costs s + 2 allocations and
/// two inline holder increments per component; building one from segments
/// flattens them (one allocation).
///
/// Equality compares segments (components, runtime ids, separators); the hash
/// covers the components only, so paths that differ only in runtime ids,
/// separators or segment boundaries hash alike. Hash values depend on
/// interning order and are stable within a process only.
#pragma once

#include "api.h"
#include "pathComponent.h"
#include "pathSegment.h"
#include "rtid.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vesk_v3 {

/// The universal key of a scene item: its segments and their flattened components.
class VESK_API Path {
public:
    /// The segments, outermost first.
    using Segments = std::vector<PathSegment>;
    /// The flattened components of all segments.
    using Components = std::vector<PathComponent>;
    ///@{
    /// Iteration runs over the flattened components.
    using const_iterator = Components::const_iterator;
    /// Components are read-only through a path: editing one would break the
    /// cached hash and the flattened list.
    using iterator = const_iterator;
    ///@}

    Path() noexcept = default;
    ///@{
    /// Flattens the segments (one allocation); the hash is computed on first use.
    Path(const Segments& segments);
    // Building the flattened list allocates, so these may throw
    // std::bad_alloc; the argument is then left as it was.
    Path(Segments&& segments);
    Path(const PathSegment& segment);
    ///@}
    /// The segment's component vector is moved into the flattened list.
    Path(PathSegment&& segment);
    ///@{
    /// A value: copies copy the segments and the flattened list, moves move.
    Path(const Path&) = default;
    // Moves allocate nothing and leave `other` empty.
    Path(Path&& other) noexcept;
    Path& operator=(const Path&) = default;
    Path& operator=(Path&& other) noexcept;
    ///@}
    ~Path() = default;

    /// Number of components over all segments.
    std::size_t size() const noexcept { return fComponents.size(); }
    /// The number of segments.
    std::size_t nbSegments() const noexcept { return fSegments.size(); }
    /// No components (a path of empty segments is empty too).
    bool empty() const noexcept { return fComponents.empty(); }
    /// The segments, outermost first.
    const Segments& getSegments() const noexcept { return fSegments; }
    /// The runtime of the last segment; 0 without segments.
    Rtid runTimeId() const noexcept { return fSegments.empty() ? 0 : fSegments.back().runTimeId(); }

    ///@{
    /// The flattened components, first to last.
    const_iterator begin() const noexcept { return fComponents.begin(); }
    const_iterator end() const noexcept { return fComponents.end(); }
    const_iterator begin() noexcept { return fComponents.cbegin(); }
    const_iterator end() noexcept { return fComponents.cend(); }
    const_iterator cbegin() const noexcept { return fComponents.cbegin(); }
    const_iterator cend() const noexcept { return fComponents.cend(); }
    ///@}

    /// The last component of the flattened list. Throws InvalidOperationOnPath when empty.
    PathComponent back() const;
    /// Whether `prefix` is a non-empty component-wise prefix of this path
    /// (segment boundaries, runtime ids and separators play no part).
    bool startsWith(const Path& prefix) const noexcept;

    ///@{
    /// Rejects at once on differing cached hashes or sizes, then compares the
    /// flattened component ids and each segment's size, runtime id and
    /// separator: no string and no component record is touched.
    bool operator==(const Path& other) const noexcept {
        if (fHash != -1 && other.fHash != -1 && fHash != other.fHash) return false;
        if (fComponents.size() != other.fComponents.size() || fLayout != other.fLayout)
            return false;
        // A component is its slot and its id's low half, without padding,
        // and two components hold the same record exactly when their slots
        // are equal: equal words are equal components.
        static_assert(sizeof(PathComponent) == sizeof(std::uint64_t),
                      "components compare as words");
        // Four at a time without a branch each: paths that differ mostly
        // differ near their end anyway.
        const PathComponent* a = fComponents.data();
        const PathComponent* b = other.fComponents.data();
        const std::size_t n = fComponents.size();
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            if (((word(a[i]) ^ word(b[i])) | (word(a[i + 1]) ^ word(b[i + 1])) |
                 (word(a[i + 2]) ^ word(b[i + 2])) | (word(a[i + 3]) ^ word(b[i + 3]))) != 0)
                return false;
        }
        for (; i < n; ++i)
            if (word(a[i]) != word(b[i])) return false;
        // Equal layout keys are equal segment sizes, runtime ids and
        // separators; only paths whose layout has no key compare segments.
        return fLayout != kNoLayoutKey || sameSegmentLayout(other);
    }
    bool operator!=(const Path& other) const noexcept { return !(*this == other); }
    ///@}

    /// Cached after the first call (an inline read from then on); never -1
    /// once computed. The first call is one multiply and one exclusive-or per
    /// component, reading the ids kept in the components themselves.
    int hash() const noexcept {
#if defined(__GNUC__)
        if (__builtin_expect(fHash == -1, 0)) return computeHash();
#else
        if (fHash == -1) return computeHash();
#endif
        return fHash;
    }

    /// Every segment's string() with nothing between; PathString::string gives
    /// the form with segment separators.
    std::string string() const;

    // --- Extending and shortening at the end --------------------------------
    /// The path with segment appended as a new last segment.
    Path operator+(const PathSegment& segment) const;
    /// Appends to the last segment. Throws InvalidOperationOnPath when empty.
    Path operator+(const PathComponent& component) const;
    /// As operator+(PathComponent), with name interned.
    Path operator+(const std::string& name) const;
    /// Drops the last component (and a segment left empty by that). Throws
    /// InvalidOperationOnPath when empty.
    Path pop() const;
    /// Drops the last segment. Throws InvalidOperationOnPath when empty.
    Path popSegment() const;

    // --- Editing anywhere -----------------------------------------------------
    /// @name Editing anywhere
    /// All throw InvalidOperationOnPath (message: string()) when they do not fit.
    ///@{
    /// All components but the first.
    Path popHead() const;
    /// The first n components, a negative n counting from the end; valid when
    /// n != 0, n > -size() and n <= size().
    Path head(int n) const;
    /// The component at flattened position `index` replaced.
    Path replaceComponent(int index, const PathComponent& component) const;
    /// The last component replaced.
    Path sibling(const PathComponent& component) const;
    /// The prefix `oldParent` replaced by `newParent`; the rest of the segment
    /// in which the old parent ends joins the new parent's last segment when
    /// both have the same runtime and separator. The old parent must line up
    /// with this path's segments.
    Path reparent(const Path& oldParent, const Path& newParent) const;
    ///@}

private:
    /// The segments' sizes, runtime ids and separators packed into one word,
    /// exactly, for paths of up to two segments with runtime ids below 2^16
    /// and a first segment below 2^14 components (with the total size, that
    /// fixes every segment's size); kNoLayoutKey for any other path.
    static std::uint64_t layoutKey(const Segments& segments) noexcept;
    static constexpr std::uint64_t kNoLayoutKey = 0;
    static constexpr std::uint64_t kEmptyLayoutKey = std::uint64_t(1) << 62;
    bool sameSegmentLayout(const Path& other) const noexcept;

    static std::uint64_t word(const PathComponent& c) noexcept {
        std::uint64_t w;
        std::memcpy(&w, static_cast<const void*>(&c), sizeof w);
        return w;
    }
    int computeHash() const noexcept;

    Segments fSegments;
    Components fComponents;
    std::uint64_t fLayout = kEmptyLayoutKey;
    mutable std::int32_t fHash = -1;
};

/// Thrown by Path operations that do not fit the path; what() is the path's string().
class VESK_API InvalidOperationOnPath : public std::out_of_range {
public:
    /// what() is path.string().
    explicit InvalidOperationOnPath(const Path& path);
};

} // namespace Vesk_v3

template <> struct std::hash<Vesk_v3::Path> {
    /// Sign-extends the 32-bit hash.
    std::size_t operator()(const Vesk_v3::Path& p) const noexcept {
        return static_cast<std::size_t>(static_cast<std::int64_t>(p.hash()));
    }
};
