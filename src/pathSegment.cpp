#include "pathSegment.h"

#include "stringUtils.h"

#include <cstdint>

namespace Vesk_v3 {

PathSegment::PathSegment(const std::string& segment, Rtid runTimeId, char separator)
    : fComponents(PathComponent::toComponents(split(lstrip(segment, separator), separator))),
      fRtid(runTimeId), fSeparator(separator) {}

PathSegment::PathSegment(const Components& components, Rtid runTimeId, char separator)
    : fComponents(components), fRtid(runTimeId), fSeparator(separator) {}

PathSegment::PathSegment(Components&& components, Rtid runTimeId, char separator) noexcept
    : fComponents(std::move(components)), fRtid(runTimeId), fSeparator(separator) {}

PathSegment::PathSegment(const PathComponent& component, Rtid runTimeId, char separator)
    : fComponents{component}, fRtid(runTimeId), fSeparator(separator) {}

bool PathSegment::operator==(const PathSegment& other) const noexcept {
    return fRtid == other.fRtid && fSeparator == other.fSeparator &&
           fComponents == other.fComponents;
}

std::string PathSegment::string() const {
    std::string result;
    for (const auto& c : fComponents) {
        if (fSeparator != '\0') result += fSeparator;
        result += c.string();
    }
    return result;
}

PathSegment PathSegment::pop() const {
    if (empty()) throw InvalidOperationOnPathSegment(*this);
    return PathSegment(Components(fComponents.begin(), fComponents.end() - 1), fRtid, fSeparator);
}

PathSegment PathSegment::popHead() const {
    if (empty()) throw InvalidOperationOnPathSegment(*this);
    return PathSegment(Components(fComponents.begin() + 1, fComponents.end()), fRtid, fSeparator);
}

PathSegment PathSegment::head(int n) const {
    const auto count = static_cast<std::int32_t>(fComponents.size());
    if (n == 0 || n <= -count || n > count) throw InvalidOperationOnPathSegment(*this);
    if (n < 0) n += count;
    return PathSegment(Components(fComponents.begin(), fComponents.begin() + n), fRtid, fSeparator);
}

InvalidOperationOnPathSegment::InvalidOperationOnPathSegment(const PathSegment& segment)
    : std::out_of_range(segment.string()) {}

} // namespace Vesk_v3
