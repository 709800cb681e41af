// SPDX-License-Identifier: Apache-2.0
#include "shellState.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace VeskShell {

// The path goes through printable, so a control character in a name shows as an escape such as
// \x1b. The result is for display: where something was escaped it is no longer the path's own
// string.
std::string pathText(const Path& p) {
    return printable(PathString::string(p));
}
std::string itemText(const SceneItem::Ptr& item) {
    return item ? pathText(item->path()) : std::string("(none)");
}

// Six significant digits: 0.1 + 0.2 shows as 0.3 and 1234567 as 1.23457e+06. Use jsonNumber where
// the value has to survive being read back.
std::string num(double v) {
    if (std::fabs(v) < 1e-9) v = 0; // rounding noise reads as zero
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

std::string vec(const Vector3d& v) {
    return "(" + num(v.x()) + ", " + num(v.y()) + ", " + num(v.z()) + ")";
}

// '*' any run, '?' one character. Linear in |pattern| * |text| at worst and
// without recursion: on a mismatch only the last '*' takes one more
// character, since every earlier '*' can do no better than it.
bool globMatch(const std::string& pattern, const std::string& text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string::npos, starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The run taken by this '*' starts out empty. star and starText remember where to
            // resume if what follows fails to match.
            star = p++;
            starText = t;
        } else if (star != std::string::npos) {
            // Retry after the '*' with its run one character longer. With "a*c" on "abcc" the run
            // grows from "" to "b" and then to "bc", after which the last 'c' ends both strings
            // together.
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern may only be stars, each matching
    // nothing: "ab*" matches "ab".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace {

// Path text cut at its separators: "|world|set,/stage" gives "|", "world",
// "|", "set", ",/", "stage" (separator runs and names alternate).
std::vector<std::string> pathTokens(const std::string& text, const std::string& separators) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const bool sep = separators.find(text[i]) != std::string::npos;
        std::size_t j = i;
        while (j < text.size() && (separators.find(text[j]) != std::string::npos) == sep)
            ++j;
        // The empty first token keeps separators at even indexes and names at odd ones: "world|a"
        // gives "", "world", "|", "a". pathGlobMatch relies on this parity.
        if (out.empty() && !sep) out.emplace_back(); // no leading separator
        out.push_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

} // namespace

bool pathGlobMatch(const std::string& pattern, const std::string& path,
                   const std::string& separators) {
    const auto p = pathTokens(pattern, separators), t = pathTokens(path, separators);
    // Equal token counts mean that a '*' stays within one component: "|world|*" has four tokens
    // and "|world|set|n1" has six, so they do not match.
    if (p.size() != t.size()) return false;
    // Even tokens are separator runs and must be identical; only the names at odd indexes are
    // treated as patterns.
    for (std::size_t i = 0; i < p.size(); ++i)
        if (i % 2 == 0 ? p[i] != t[i] : !globMatch(p[i], t[i])) return false;
    return true;
}

// Words separated by blanks; double quotes group.
Args words(const std::string& line) {
    Args out;
    std::string w;
    // any records that a word has begun, even one with no characters, so that a pair of quotes
    // with nothing between them still yields an empty word.
    bool inQuotes = false, any = false;
    for (char c : line) {
        // A quote only switches the mode and does not end the word: a"b c"d becomes the single
        // word ab cd. An unclosed quote runs to the end of the line without an error.
        if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if (!inQuotes && (c == ' ' || c == '\t')) {
            if (any) out.push_back(w);
            w.clear();
            any = false;
        } else {
            w += c;
            any = true;
        }
    }
    if (any) out.push_back(w);
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence starting at text[i] (2 to 4
// bytes, no overlong forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t utf8Length(const std::string& text, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char b = at(0);
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xbf; // the range of the second byte
    // Lead bytes 0x80 to 0xbf are continuation bytes, and 0xc0 and 0xc1 could only start overlong
    // forms, so two-byte sequences begin at 0xc2.
    if (b >= 0xc2 && b <= 0xdf) {
        n = 2;
    } else if (b >= 0xe0 && b <= 0xef) {
        n = 3;
        if (b == 0xe0) lo = 0xa0;
        if (b == 0xed) hi = 0x9f;
    } else if (b >= 0xf0 && b <= 0xf4) {
        n = 4;
        if (b == 0xf0) lo = 0x90;
        if (b == 0xf4) hi = 0x8f;
    } else {
        return 0;
    }
    // The length test comes first, so that at(1) is not read beyond a sequence cut off by the end
    // of the text.
    if (i + n > text.size() || at(1) < lo || at(1) > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (at(k) < 0x80 || at(k) > 0xbf) return 0;
    return n;
}

} // namespace

// Tab is the one control character kept; a newline becomes \x0a, so the result stays on one line.
// Backslashes pass unchanged, so the escaping cannot be reversed with certainty.
std::string printable(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&](unsigned char b) {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b < 0x20 && b != '\t') || b == 0x7f) {
            escape(b);
        } else if (b < 0x80) {
            out += text[i];
        } else if (const std::size_t n = utf8Length(text, i)) {
            if (b == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
                // U+0080..U+009F, which terminals read as controls (CSI, OSC).
                escape(b);
                escape(static_cast<unsigned char>(text[i + 1]));
            } else {
                out.append(text, i, n);
            }
            // The loop's own ++i steps over the last byte of the sequence.
            i += n - 1;
        } else {
            // Not UTF-8: a terminal in an 8-bit mode reads 0x9b as CSI.
            escape(b);
        }
    }
    return out;
}

// A finite number written in full; "nan", "inf" and values beyond double's
// range (1e400) are refused, since one of them spreads into every matrix
// and box above the item.
bool toDouble(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise be taken for this call's.
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    // The end must be that of the whole string, which refuses "1.5x" and also text with an
    // embedded NUL. v has been written by now, so a caller must not rely on it after false.
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    // ERANGE can also report a result too small for a double; the magnitude tells the two apart,
    // so 1e-400 is accepted as a value at or near zero.
    return !(errno == ERANGE && std::fabs(v) > 1);
}

bool toFloat(const std::string& s, double& v) {
    return toDouble(s, v) && std::fabs(v) <= std::numeric_limits<float>::max();
}

bool toInt(const std::string& s, int& v) {
    double d;
    // Parsing as a double lets "1e3" through as 1000 and refuses "2.5". The range has to be
    // checked before the cast, since converting an out-of-range double to int is undefined.
    if (!toDouble(s, d) || d != std::floor(d) || d > 2147483647.0 || d < -2147483648.0)
        return false;
    v = static_cast<int>(d);
    return true;
}

bool toTriple(const std::string& s, double out[3]) {
    std::istringstream in(s);
    std::string part;
    int i = 0;
    while (std::getline(in, part, ',')) {
        if (i == 3 || !toDouble(part, out[i])) return false;
        ++i;
    }
    return i == 3;
}

const char* sceneOpName(SceneCompositeNotification::OpType t) {
    switch (t) {
    case SceneCompositeNotification::ObjectAddOp:
        return "ObjectAdd";
    case SceneCompositeNotification::ObjectDeleteOp:
        return "ObjectDelete";
    case SceneCompositeNotification::ObjectPostDeleteOp:
        return "ObjectPostDelete";
    case SceneCompositeNotification::ObjectPreDeleteOp:
        return "ObjectPreDelete";
    case SceneCompositeNotification::ObjectDestroyedOp:
        return "ObjectDestroyed";
    case SceneCompositeNotification::ObjectRenameOp:
        return "ObjectRename";
    case SceneCompositeNotification::ObjectReparentOp:
        return "ObjectReparent";
    case SceneCompositeNotification::ObjectPathAddOp:
        return "ObjectPathAdd";
    case SceneCompositeNotification::ObjectPathRemoveOp:
        return "ObjectPathRemove";
    case SceneCompositeNotification::SubtreeInvalidateOp:
        return "SubtreeInvalidate";
    }
    return "?";
}

std::string jsonString(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    const auto code = [&](unsigned int c) {
        out += "\\u00";
        out += kHex[(c >> 4) & 15];
        out += kHex[c & 15];
    };
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = byte(i);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
            ++i;
        } else if (b < 0x20 || b == 0x7f) {
            code(b);
            ++i;
        } else if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
        } else {
            // A well-formed UTF-8 sequence passes (but for the C1 controls);
            // any other byte is read as the Latin-1 character of its value,
            // so that the document stays valid JSON.
            std::size_t n = b >= 0xf0 && b <= 0xf4 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 0;
            // Bytes above 0xf4 fell into the three-byte case of the line above, but they never
            // start a sequence.
            if (b > 0xf4) n = 0;
            bool valid = n != 0 && i + n <= text.size();
            for (std::size_t k = 1; valid && k < n; ++k)
                valid = (byte(i + k) & 0xc0) == 0x80;
            if (valid && n == 3 && b == 0xe0 && byte(i + 1) < 0xa0) valid = false;  // overlong
            if (valid && n == 3 && b == 0xed && byte(i + 1) >= 0xa0) valid = false; // surrogate
            if (valid && n == 4 && b == 0xf0 && byte(i + 1) < 0x90) valid = false;  // overlong
            if (valid && n == 4 && b == 0xf4 && byte(i + 1) >= 0x90) valid = false; // > U+10FFFF
            if (valid && n == 2 && b == 0xc2 && byte(i + 1) <= 0x9f) {
                code(byte(i + 1));
                i += 2;
            } else if (valid) {
                out.append(text, i, n);
                i += n;
            } else {
                code(b);
                ++i;
            }
        }
    }
    return out + "\"";
}

std::string jsonNumber(double v) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(v)) return "null";
    if (v == 0) return "0"; // no -0
    char buf[32];
    // Seventeen significant digits bring back the same double when read: 0.1 is written as
    // 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string jsonVec(const Vector3d& v) {
    return "[" + jsonNumber(v.x()) + "," + jsonNumber(v.y()) + "," + jsonNumber(v.z()) + "]";
}

// An array of four arrays, one for each first index of m.matrix. A non-finite element becomes
// null, so the shape stays 4 by 4.
std::string jsonMatrix(const Matrix4d& m) {
    std::string out = "[";
    for (std::size_t r = 0; r < 4; ++r) {
        out += r ? ",[" : "[";
        for (std::size_t c = 0; c < 4; ++c)
            out += (c ? "," : "") + jsonNumber(m.matrix[r][c]);
        out += "]";
    }
    return out + "]";
}

bool takeOption(Args& a, const std::string& option) {
    // The search skips a[0], the command's own name, so a must not be empty. Only the first
    // occurrence is removed; a repeated option stays among the arguments.
    const auto at = std::find(a.begin() + 1, a.end(), option);
    if (at == a.end()) return false;
    a.erase(at);
    return true;
}

} // namespace VeskShell
