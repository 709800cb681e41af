// SPDX-License-Identifier: Apache-2.0
#include <vesk/stringUtils.h>

namespace Vesk_v3 {

namespace {

// The split loop shared by both forms: `width` is the separator's length.
template <typename Sep>
std::vector<std::string> splitAt(const std::string& s, const Sep& sep, std::size_t width) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t found = s.find(sep, start);
        // The last piece runs to the end of the string. "a,,b" gives "a", "" and "b", but "a,"
        // gives only "a", and an empty string gives no pieces.
        if (found == std::string::npos) found = s.size();
        result.emplace_back(s, start, found - start);
        start = found + width;
    }
    return result;
}

} // namespace

std::string lstrip(std::string s, char c) {
    if (c == '\0') return s;
    // If every character is c, the search returns npos and the whole string is erased.
    s.erase(0, s.find_first_not_of(c));
    return s;
}

std::vector<std::string> split(const std::string& s, char c) {
    if (c == '\0') return {s};
    return splitAt(s, c, 1);
}

std::vector<std::string> split(const std::string& s, const std::string& separator) {
    // An empty separator would match at start with width 0, and the loop would never advance.
    if (separator.empty()) return {s};
    return splitAt(s, separator, separator.size());
}

bool endsWith(const std::string& s, const std::string& suffix) {
    // Tested first, so the subtraction below cannot wrap around.
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace Vesk_v3
