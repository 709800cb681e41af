// SPDX-License-Identifier: Apache-2.0
#include "shellState.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace VeskShell {

std::string pathText(const Path& p) {
    return PathString::string(p);
}
std::string itemText(const SceneItem::Ptr& item) {
    return item ? pathText(item->path()) : std::string("(none)");
}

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
            star = p++;
            starText = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Words separated by blanks; double quotes group.
Args words(const std::string& line) {
    Args out;
    std::string w;
    bool inQuotes = false, any = false;
    for (char c : line) {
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

// `text` with control bytes but tab written as \xNN, so that a line quoting
// what was typed stays one line and cannot drive the terminal.
std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b < 0x20 && ch != '\t') || b == 0x7f) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        } else {
            out += ch;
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
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    return !(errno == ERANGE && std::fabs(v) > 1);
}

bool toFloat(const std::string& s, double& v) {
    return toDouble(s, v) && std::fabs(v) <= std::numeric_limits<float>::max();
}

bool toInt(const std::string& s, int& v) {
    double d;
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

} // namespace VeskShell
