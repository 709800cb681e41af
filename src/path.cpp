// SPDX-License-Identifier: Apache-2.0
#include <vesk/path.h>

#include <cstdint>
#include <cstring>

namespace Vesk_v3 {

namespace {

// The flattened component list of a vector of segments.
Path::Components expand(const Path::Segments& segments) {
    // The sizes are summed first so that the result is allocated once.
    std::size_t total = 0;
    for (const auto& s : segments)
        total += s.size();
    Path::Components result;
    result.reserve(total);
    for (const auto& s : segments)
        result.insert(result.end(), s.begin(), s.end());
    return result;
}

// Callers compare sizes with signed int arguments; against an unsigned size, an index of -1 would
// turn into a huge positive one.
std::int32_t asInt32(std::size_t n) {
    return static_cast<std::int32_t>(n);
}

} // namespace

// The flat list and the layout key are both derived from the segments, so any change of fSegments
// must renew them. They read the member fSegments here, which therefore has to be initialised
// before them.
Path::Path(const Segments& segments)
    : fSegments(segments), fComponents(expand(fSegments)), fLayout(layoutKey(fSegments)) {}

// The segments are taken only once the flattened list is built, so a failure
// leaves the argument to the caller.
Path::Path(Segments&& segments) : fComponents(expand(segments)), fLayout(layoutKey(segments)) {
    fSegments = std::move(segments);
}

Path::Path(const PathSegment& segment)
    : fSegments{segment}, fComponents(segment.components()), fLayout(layoutKey(fSegments)) {}

// The copy into fSegments is the one step that can fail, before the segment
// gives up its components.
Path::Path(PathSegment&& segment) : fSegments{segment}, fLayout(layoutKey(fSegments)) {
    fComponents = std::move(segment.fComponents);
    segment.fComponents.clear();
}

Path::Path(Path&& other) noexcept
    : fSegments(std::move(other.fSegments)), fComponents(std::move(other.fComponents)),
      fLayout(other.fLayout), fHash(other.fHash) {
    // The source is left as a proper empty path: its key and hash must match its emptied lists, or
    // later comparisons would use stale values.
    other.fSegments.clear();
    other.fComponents.clear();
    other.fLayout = kEmptyLayoutKey;
    other.fHash = -1;
}

Path& Path::operator=(Path&& other) noexcept {
    // Without this test a self-move would go on to clear the path's own lists.
    if (this != &other) {
        fSegments = std::move(other.fSegments);
        fComponents = std::move(other.fComponents);
        fLayout = other.fLayout;
        fHash = other.fHash;
        other.fSegments.clear();
        other.fComponents.clear();
        other.fLayout = kEmptyLayoutKey;
        other.fHash = -1;
    }
    return *this;
}

PathComponent Path::back() const {
    if (empty()) throw InvalidOperationOnPath(*this);
    return fComponents.back();
}

// Compares the flat lists, so segment boundaries, runtime ids and separators play no part. A path
// starts with itself, but an empty prefix gives false.
bool Path::startsWith(const Path& prefix) const noexcept {
    if (prefix.empty() || prefix.size() > size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (fComponents[i] != prefix.fComponents[i]) return false;
    return true;
}

// Packs the segment layout into one integer, with the top two bits telling one segment (2) from
// two (3). The last segment's size is not in the key, so equal keys mean equal layouts only for
// paths with the same number of components. kNoLayoutKey covers many different layouts, so two
// paths that both have it may still differ.
std::uint64_t Path::layoutKey(const Segments& segments) noexcept {
    const auto separator = [](const PathSegment& s) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(s.separator()));
    };
    switch (segments.size()) {
    case 0:
        return kEmptyLayoutKey;
    case 1:
        return (std::uint64_t(2) << 62) | (std::uint64_t(segments[0].runTimeId()) << 8) |
               separator(segments[0]);
    case 2: {
        const PathSegment& a = segments[0];
        const PathSegment& b = segments[1];
        // Each field must fit its bits, or it would spill into its neighbour: 16 for each runtime
        // id, and 14 for the size, which ends just below the tag at bit 62.
        if (a.runTimeId() >= (1u << 16) || b.runTimeId() >= (1u << 16) || a.size() >= (1u << 14))
            return kNoLayoutKey;
        // For example, a first segment of 3 components with runtime id 1 and '|' (0x7C), then a
        // second with id 2 and '/' (0x2F), gives 0xC003000200012F7C.
        return (std::uint64_t(3) << 62) | (std::uint64_t(a.size()) << 48) |
               (std::uint64_t(b.runTimeId()) << 32) | (std::uint64_t(a.runTimeId()) << 16) |
               (separator(b) << 8) | separator(a);
    }
    default:
        return kNoLayoutKey;
    }
}

// Compares sizes, runtime ids and separators but not the component names.
bool Path::sameSegmentLayout(const Path& other) const noexcept {
    if (fSegments.size() != other.fSegments.size()) return false;
    for (std::size_t i = 0, n = fSegments.size(); i < n; ++i) {
        const PathSegment& s = fSegments[i];
        const PathSegment& t = other.fSegments[i];
        if (s.size() != t.size() || s.runTimeId() != t.runTimeId() ||
            s.separator() != t.separator())
            return false;
    }
    return true;
}

int Path::computeHash() const noexcept {
    // Unsigned arithmetic wraps at 32 bits without undefined behaviour.
    // Four components a round: the chain is serial, so this only trims the
    // loop's own counting and branching. The ids' low halves, which are all
    // the hash uses, sit in the components themselves.
    const auto step = [](std::uint32_t h, const PathComponent& c) {
        return (h * 1000003u) ^ c.idLow();
    };
    const PathComponent* c = fComponents.data();
    const std::size_t n = fComponents.size();
    std::uint32_t h = 3430008u;
    std::size_t i = 0;
    // Components are folded in order, so the same names in another order generally hash
    // differently; the loop below takes the up to three left over.
    for (; i + 4 <= n; i += 4)
        h = step(step(step(step(h, c[i]), c[i + 1]), c[i + 2]), c[i + 3]);
    for (; i < n; ++i)
        h = step(h, c[i]);
    h ^= static_cast<std::uint32_t>(n);
    auto value = static_cast<std::int32_t>(h);
    // -1 is the value fHash holds while no hash is known, so a result of -1 is stored as -2.
    if (value == -1) value = -2;
    fHash = value;
    return value;
}

std::string Path::string() const {
    std::string result;
    for (const auto& s : fSegments)
        result += s.string();
    return result;
}

Path Path::operator+(const PathSegment& segment) const {
    Segments segments;
    // Room for the extra segment is made before the copy, so push_back does not reallocate.
    segments.reserve(fSegments.size() + 1);
    segments = fSegments;
    segments.push_back(segment);
    return Path(std::move(segments));
}

Path Path::operator+(const PathComponent& component) const {
    if (empty()) throw InvalidOperationOnPath(*this);
    Segments segments = fSegments;
    PathSegment& last = segments.back();
    last.fComponents.push_back(component);
    last.fRtid = runTimeId();
    return Path(std::move(segments));
}

Path Path::operator+(const std::string& name) const {
    // Tested before the component is built, so that a failing call does not intern the name.
    if (empty()) throw InvalidOperationOnPath(*this);
    return *this + PathComponent(name);
}

Path Path::pop() const {
    if (empty()) throw InvalidOperationOnPath(*this);
    Segments segments = fSegments;
    // A segment with a single component goes as a whole, so that no empty one is left behind;
    // popping a path of one component gives an empty path.
    if (segments.back().size() == 1)
        segments.pop_back();
    else
        segments.back() = segments.back().pop();
    return Path(std::move(segments));
}

Path Path::popSegment() const {
    if (empty()) throw InvalidOperationOnPath(*this);
    return Path(Segments(fSegments.begin(), fSegments.end() - 1));
}

Path Path::popHead() const {
    if (empty()) throw InvalidOperationOnPath(*this);
    Segments segments = fSegments;
    if (segments.front().size() == 1)
        segments.erase(segments.begin());
    else
        segments.front() = segments.front().popHead();
    return Path(std::move(segments));
}

// A negative n counts from the end: with 5 components, head(-2) is head(3). Zero and anything from
// -5 down would leave nothing and throw, as does n above 5; an empty path throws for every n.
Path Path::head(int n) const {
    const std::int32_t count = asInt32(size());
    if (n == 0 || n <= -count || n > count) throw InvalidOperationOnPath(*this);
    if (n < 0) n += count;
    auto remaining = static_cast<std::size_t>(n);
    Segments segments;
    for (const auto& s : fSegments) {
        // With segments of 2 and 3 components, head(3) takes the first whole, leaving 1, and then
        // cuts the second to its first component.
        if (s.size() <= remaining) {
            segments.push_back(s);
            remaining -= s.size();
            continue;
        }
        if (remaining > 0) segments.push_back(s.head(static_cast<int>(remaining)));
        break;
    }
    return Path(std::move(segments));
}

Path Path::replaceComponent(int index, const PathComponent& component) const {
    if (index < 0 || index >= asInt32(size())) throw InvalidOperationOnPath(*this);
    Segments segments = fSegments;
    auto before = static_cast<std::size_t>(0);
    for (auto& s : segments) {
        // With segments of 2 and 3 components, index 3 is not in the first (0 + 2 > 3 fails), so
        // before becomes 2 and slot 1 of the second is replaced.
        if (before + s.size() > static_cast<std::size_t>(index)) {
            s.fComponents[static_cast<std::size_t>(index) - before] = component;
            break;
        }
        before += s.size();
    }
    return Path(std::move(segments));
}

Path Path::sibling(const PathComponent& component) const {
    // A trailing empty segment has no last name to replace.
    if (empty() || fSegments.back().empty()) throw InvalidOperationOnPath(*this);
    Segments segments = fSegments;
    segments.back().fComponents.back() = component;
    return Path(std::move(segments));
}

Path Path::reparent(const Path& oldParent, const Path& newParent) const {
    // An empty old parent is let through separately because startsWith() is false for an empty
    // prefix; it means that the new parent goes in front of the whole path.
    if (!oldParent.empty() && !startsWith(oldParent)) throw InvalidOperationOnPath(*this);
    if (oldParent.empty() && newParent.empty()) return *this;
    if (empty()) return newParent;

    // k is the count of segments up to the one where the old parent ends, and b is how many
    // components it covers there. An empty old parent gives k = 1 and b = 0, so the whole first
    // segment is kept.
    const std::size_t k = oldParent.fSegments.empty() ? 1 : oldParent.fSegments.size();
    const std::size_t b = oldParent.fSegments.empty() ? 0 : oldParent.fSegments.back().size();
    // The old parent must end inside segment k of this path and match the
    // sizes of the segments before it; anything else would cut segments at
    // the wrong places or read past them.
    if (k > fSegments.size() || b > fSegments[k - 1].size()) throw InvalidOperationOnPath(*this);
    for (std::size_t i = 0; i + 1 < k; ++i)
        if (oldParent.fSegments[i].size() != fSegments[i].size())
            throw InvalidOperationOnPath(*this);

    const PathSegment& s = fSegments[k - 1];
    Segments segments;
    // Room for the new parent's segments, those after segment k, and one for the rest of segment
    // k.
    segments.reserve(newParent.fSegments.size() + fSegments.size() - k + 1);
    segments = newParent.fSegments;
    // When the old parent ends exactly at the segment's end nothing is left of it, and adding the
    // rest would create an empty segment.
    if (s.size() != b) {
        PathSegment::Components rest(s.begin() + static_cast<std::ptrdiff_t>(b), s.end());
        // The rest continues the new parent's last segment when runtime and separator agree:
        // moving /A/B/C from /A/B to /X gives the one segment /X/C, not /X followed by /C.
        // Otherwise it becomes a segment of its own and keeps its runtime id and separator.
        if (!segments.empty() && segments.back().runTimeId() == s.runTimeId() &&
            segments.back().separator() == s.separator()) {
            auto& joined = segments.back().fComponents;
            joined.insert(joined.end(), rest.begin(), rest.end());
        } else {
            segments.emplace_back(std::move(rest), s.runTimeId(), s.separator());
        }
    }
    segments.insert(segments.end(), fSegments.begin() + static_cast<std::ptrdiff_t>(k),
                    fSegments.end());
    return Path(std::move(segments));
}

// The message is just the text of the path that the operation was called on.
InvalidOperationOnPath::InvalidOperationOnPath(const Path& path)
    : std::out_of_range(path.string()) {}

} // namespace Vesk_v3
