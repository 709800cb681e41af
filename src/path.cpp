#include "path.h"

#include <cstdint>

namespace Vesk_v3 {

namespace {

// The flattened component list of a vector of segments.
Path::Components expand(const Path::Segments& segments) {
    std::size_t total = 0;
    for (const auto& s : segments) total += s.size();
    Path::Components result;
    result.reserve(total);
    for (const auto& s : segments) result.insert(result.end(), s.begin(), s.end());
    return result;
}

std::int32_t asInt32(std::size_t n) { return static_cast<std::int32_t>(n); }

} // namespace

Path::Path(const Segments& segments) : fSegments(segments), fComponents(expand(fSegments)) {}

Path::Path(Segments&& segments) noexcept
    : fSegments(std::move(segments)), fComponents(expand(fSegments)) {}

Path::Path(const PathSegment& segment) : fSegments{segment}, fComponents(segment.components()) {}

Path::Path(PathSegment&& segment) noexcept : fSegments{segment} {
    fComponents = std::move(segment.fComponents);
    segment.fComponents.clear();
}

Path::Path(Path&& other) noexcept
    : fSegments(std::move(other.fSegments)), fComponents(std::move(other.fComponents)),
      fHash(other.fHash) {
    other.fSegments.clear();
    other.fComponents.clear();
    other.fHash = -1;
}

Path& Path::operator=(Path&& other) noexcept {
    if (this != &other) {
        fSegments = std::move(other.fSegments);
        fComponents = std::move(other.fComponents);
        fHash = other.fHash;
        other.fSegments.clear();
        other.fComponents.clear();
        other.fHash = -1;
    }
    return *this;
}

PathComponent Path::back() const {
    if (empty()) throw InvalidOperationOnPath(*this);
    return fComponents.back();
}

bool Path::startsWith(const Path& prefix) const noexcept {
    if (prefix.empty() || prefix.size() > size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (fComponents[i] != prefix.fComponents[i]) return false;
    return true;
}

bool Path::operator==(const Path& other) const noexcept {
    // Equal paths have equal hashes: two cached hashes that differ settle it.
    if (fHash != -1 && other.fHash != -1 && fHash != other.fHash) return false;
    return fComponents.size() == other.fComponents.size() && fSegments == other.fSegments;
}

int Path::hash() const noexcept {
    if (fHash != -1) return fHash;
    // Unsigned arithmetic wraps at 32 bits without undefined behaviour.
    std::uint32_t h = 3430008u;
    for (const auto& c : fComponents) {
        h *= 1000003u;
        h ^= static_cast<std::uint32_t>(c.id());
    }
    h ^= static_cast<std::uint32_t>(fComponents.size());
    auto value = static_cast<std::int32_t>(h);
    if (value == -1) value = -2;
    fHash = value;
    return value;
}

std::string Path::string() const {
    std::string result;
    for (const auto& s : fSegments) result += s.string();
    return result;
}

Path Path::operator+(const PathSegment& segment) const {
    Segments segments;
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
    if (empty()) throw InvalidOperationOnPath(*this);
    return *this + PathComponent(name);
}

Path Path::pop() const {
    if (empty()) throw InvalidOperationOnPath(*this);
    Segments segments = fSegments;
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

Path Path::head(int n) const {
    const std::int32_t count = asInt32(size());
    if (n == 0 || n <= -count || n > count) throw InvalidOperationOnPath(*this);
    if (n < 0) n += count;
    auto remaining = static_cast<std::size_t>(n);
    Segments segments;
    for (const auto& s : fSegments) {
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
    if (!oldParent.empty() && !startsWith(oldParent)) throw InvalidOperationOnPath(*this);
    if (oldParent.empty() && newParent.empty()) return *this;
    if (empty()) return newParent;

    const std::size_t k = oldParent.fSegments.empty() ? 1 : oldParent.fSegments.size();
    const std::size_t b = oldParent.fSegments.empty() ? 0 : oldParent.fSegments.back().size();
    // The old parent must end inside segment k of this path and match the
    // sizes of the segments before it; anything else would cut segments at
    // the wrong places or read past them.
    if (k > fSegments.size() || b > fSegments[k - 1].size()) throw InvalidOperationOnPath(*this);
    for (std::size_t i = 0; i + 1 < k; ++i)
        if (oldParent.fSegments[i].size() != fSegments[i].size()) throw InvalidOperationOnPath(*this);

    const PathSegment& s = fSegments[k - 1];
    Segments segments;
    segments.reserve(newParent.fSegments.size() + fSegments.size() - k + 1);
    segments = newParent.fSegments;
    if (s.size() != b) {
        PathSegment::Components rest(s.begin() + static_cast<std::ptrdiff_t>(b), s.end());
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

InvalidOperationOnPath::InvalidOperationOnPath(const Path& path)
    : std::out_of_range(path.string()) {}

} // namespace Vesk_v3
