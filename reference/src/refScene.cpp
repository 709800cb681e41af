// SPDX-License-Identifier: Apache-2.0
#include <vesk/reference/scene.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace VeskRef {

namespace {

// Below this many children a linear scan beats a hash map, and most nodes
// stay far below it.
constexpr std::size_t kIndexThreshold = 8;

constexpr double kPi = 3.14159265358979323846;

// Matrices here work on row vectors: the offset sits in the last row, a point p goes to p * M, and
// in multiply(a, b) the step a is applied first.
Mat4 translation(const Vec3& v) {
    Mat4 m = identity();
    m[3][0] = v[0];
    m[3][1] = v[1];
    m[3][2] = v[2];
    return m;
}

Mat4 negTranslation(const Vec3& v) {
    return translation({-v[0], -v[1], -v[2]});
}

Mat4 scaling(const Vec3& v) {
    Mat4 m = identity();
    m[0][0] = v[0];
    m[1][1] = v[1];
    m[2][2] = v[2];
    return m;
}

// With row vectors this gives x' = x + xy*y + xz*z and y' = y + yz*z, while z stays as it is.
// fromMatrix relies on this triangular shape when it takes the shears out again.
Mat4 shearing(const Vec3& v) {
    Mat4 m = identity();
    m[1][0] = v[0]; // xy
    m[2][0] = v[1]; // xz
    m[2][1] = v[2]; // yz
    return m;
}

// Takes degrees and turns about x first, then y, then z. For {0, 0, 90} the first row becomes (0,
// 1, 0), so the x axis lands on y. fromMatrix inverts exactly these entries, so a change of order
// or sign here must be made there as well.
Mat4 rotation(const Vec3& degrees) {
    const double a = degrees[0] * kPi / 180.0, b = degrees[1] * kPi / 180.0,
                 g = degrees[2] * kPi / 180.0;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b),
                 cg = std::cos(g), sg = std::sin(g);
    Mat4 m = identity();
    m[0] = {cb * cg, cb * sg, -sb, 0};
    m[1] = {sa * sb * cg - ca * sg, sa * sb * sg + ca * cg, sa * cb, 0};
    m[2] = {ca * sb * cg + sa * sg, ca * sb * sg - sa * cg, ca * cb, 0};
    return m;
}

double dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double length(const Vec3& a) {
    return std::sqrt(dot(a, a));
}
Vec3 scaled(const Vec3& a, double s) {
    return {a[0] * s, a[1] * s, a[2] * s};
}
Vec3 minus(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// Rounding noise such as 1e-17 or -0 makes dumps unreadable; values this
// close to zero are zero for every purpose of the reference runtime.
double tidy(double v) {
    // A NaN fails the comparison and passes through unchanged.
    return std::fabs(v) < 1e-12 ? 0.0 : v;
}

// --- Text helpers --------------------------------------------------------------

bool needsQuotes(const std::string& s) {
    // An empty text must be written as "", since tokenize would otherwise see nothing but a blank
    // there and the token would be lost.
    if (s.empty()) return true;
    // Blanks would split the token in tokenize, a quote would open a group, and a line break would
    // end the line for load.
    for (char c : s)
        if (c == ' ' || c == '\t' || c == '"' || c == '\\' || c == '\n' || c == '\r') return true;
    return false;
}

// Writes a text so that tokenize reads the same text back: a b becomes "a b", and say "hi" becomes
// "say \"hi\"". Text with nothing special in it is returned bare.
std::string quoted(const std::string& s) {
    if (!needsQuotes(s)) return s;
    std::string out = "\"";
    for (char c : s) {
        // Line breaks must not end the line; a trailing CR would be taken
        // for the CR of a CRLF file.
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            // The backslash needs escaping as well as the quote, because inside quotes tokenize
            // takes it as the start of an escape.
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
    }
    return out + "\"";
}

// Splits one line at blanks; double quotes group (with \" and \\ escapes).
bool tokenize(const std::string& line, std::size_t from, std::vector<std::string>& tokens) {
    std::size_t i = from;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size()) break;
        // Quotes may open and close in the middle of a token and are dropped from it: x="a b"c is
        // read as the single token x=a bc.
        std::string token;
        bool inQuotes = false;
        for (; i < line.size(); ++i) {
            const char c = line[i];
            if (inQuotes) {
                // A backslash that is the last character of the line has nothing to escape. It is
                // added as it is, and the line then fails as an unterminated quote.
                if (c == '\\' && i + 1 < line.size()) {
                    const char e = line[++i];
                    token += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                } else if (c == '"')
                    inQuotes = false;
                else
                    token += c;
            } else if (c == '"') {
                inQuotes = true;
            } else if (c == ' ' || c == '\t') {
                break;
            } else {
                token += c;
            }
        }
        // The line ended inside quotes. The tokens before the open one are already in `tokens`, so
        // the caller must look at the result before using them.
        if (inQuotes) return false;
        tokens.push_back(token);
    }
    return true;
}

// A finite number written beyond the type's range (1e39 for a float) is
// refused rather than read as infinity, as the edits refuse it; "inf" and
// "nan" written out stay readable, since the runtime's values may hold them.
bool parseDouble(const std::string& s, double& v) {
    // On an empty text strtod converts nothing and leaves `end` at the start, which is also the
    // end of the text. Without this test the last check would accept it as 0.
    if (s.empty()) return false;
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // be taken for one from this call.
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    // A number too small for the type may raise ERANGE too, but its result is zero or tiny, not
    // infinite, so it is accepted.
    if (errno == ERANGE && std::isinf(v)) return false;
    // The whole text has to be used up: 1.5x is refused. `v` has been written even when the result
    // is false, so callers that must keep the old value parse into a local first.
    return end == s.c_str() + s.size();
}

// Uses strtof rather than parseDouble and a cast, so the decimal text is rounded once, straight to
// float, and formatFloat can test its output with the same function.
bool parseFloat(const std::string& s, float& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtof(s.c_str(), &end);
    if (errno == ERANGE && std::isinf(v)) return false;
    return end == s.c_str() + s.size();
}

// Reads base 10, so 010 is ten and not octal. Unlike the two parsers above it leaves `v` alone
// when it fails.
bool parseInt(const std::string& s, int& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    const long l = std::strtol(s.c_str(), &end, 10);
    if (end != s.c_str() + s.size() || l < std::numeric_limits<int>::min() ||
        l > std::numeric_limits<int>::max())
        return false;
    v = static_cast<int>(l);
    return true;
}

// Keeps empty parts: "1,,2" gives "1", "" and "2", and an empty text gives one empty part.
// parseVec counts on this to reject missing numbers, and load needs it to read "EnumString()" as a
// list of one empty value.
std::vector<std::string> splitAt(const std::string& s, char c) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t pos = s.find(c, start);
        out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) break;
        start = pos + 1;
    }
    return out;
}

// Pairs a name of the text form with a pointer to the member it stands for, so that comparing,
// checking, reading and writing cameras walk one table and cannot drift apart.
struct CameraField {
    const char* name;
    float CameraData::*field;
};
// The order matters: cameraProblem picks the fields that must be positive by their index in this
// table. `orthographic` is not a float and is handled separately wherever the table is used.
const CameraField kCameraFields[] = {
    {"horizontalAperture", &CameraData::horizontalAperture},
    {"verticalAperture", &CameraData::verticalAperture},
    {"horizontalApertureOffset", &CameraData::horizontalApertureOffset},
    {"verticalApertureOffset", &CameraData::verticalApertureOffset},
    {"fStop", &CameraData::fStop},
    {"focalLength", &CameraData::focalLength},
    {"focusDistance", &CameraData::focusDistance},
    {"nearClipPlane", &CameraData::nearClipPlane},
    {"farClipPlane", &CameraData::farClipPlane},
};

struct XformField {
    const char* name;
    Vec3 Xform::*field;
};
// The names are the keys of the text form, and dump writes them in this order. xformProblem has a
// list of descriptions that runs parallel to this table, so a new or moved entry must be matched
// there.
const XformField kXformFields[] = {
    {"t", &Xform::t},     {"r", &Xform::r},   {"s", &Xform::s},     {"rp", &Xform::rp},
    {"rpt", &Xform::rpt}, {"sp", &Xform::sp}, {"spt", &Xform::spt}, {"sh", &Xform::sh},
};

// Indexed by the numeric value of AttrKind, so the order must follow the enumeration and the
// length must match the bound in kindFromName. These names are also written by dump and read by
// load; renaming one makes existing texts unreadable.
const char* const kKindNames[] = {"Bool",   "Int",         "Float",      "Double",
                                  "String", "ColorFloat3", "EnumString", "Int3",
                                  "Float3", "Double3",     "Generic"};

} // namespace

// --- Geometry ---------------------------------------------------------------------

Mat4 identity() {
    Mat4 m{};
    for (int i = 0; i < 4; ++i)
        m[i][i] = 1.0;
    return m;
}

// Applies `a` first and `b` second to a row vector. The sums go into a separate matrix, so the
// result may be assigned to one of the arguments, as the chains in Xform::matrix do.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 c{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[i][k] * b[k][j];
            c[i][j] = sum;
        }
    return c;
}

// Read from top to bottom, the steps are applied in that order: scale and shear about sp, shift by
// spt, rotate about rp, shift by rpt, and last the translation t. With s = {2, 1, 1} and sp = {1,
// 0, 0}, a point at x = 1 stays put, while x = 2 goes to 1, then 2, then 3.
Mat4 Xform::matrix() const {
    Mat4 m = multiply(negTranslation(sp), scaling(s));
    m = multiply(m, shearing(sh));
    m = multiply(m, translation(sp));
    m = multiply(m, translation(spt));
    m = multiply(m, negTranslation(rp));
    m = multiply(m, rotation(r));
    m = multiply(m, translation(rp));
    m = multiply(m, translation(rpt));
    return multiply(m, translation(t));
}

Xform Xform::fromMatrix(const Mat4& m) {
    // The upper 3x3 is S Sh R: row i is s_i times row i of Sh R, so
    // Gram-Schmidt on the rows gives the scales, the shears and R.
    Xform x;
    // The whole last row goes into t. Pivots and their translations keep their defaults, as a
    // matrix cannot tell their share from a plain translation. The result therefore gives the same
    // matrix as the original values but not always the same fields.
    x.t = {tidy(m[3][0]), tidy(m[3][1]), tidy(m[3][2])};
    const Vec3 a0{m[0][0], m[0][1], m[0][2]}, a1{m[1][0], m[1][1], m[1][2]},
        a2{m[2][0], m[2][1], m[2][2]};
    double sx = length(a0);
    // A row of length zero has no direction. The x axis stands in for it, so that the rotation can
    // still be worked out, and the scale stays 0.
    Vec3 r0 = sx > 0 ? scaled(a0, 1 / sx) : Vec3{1, 0, 0};
    double xy = dot(a1, r0);
    Vec3 u1 = minus(a1, scaled(r0, xy));
    double sy = length(u1);
    Vec3 r1 = sy > 0 ? scaled(u1, 1 / sy) : cross(Vec3{0, 0, 1}, r0);
    // Row 1 equals sy * (xy * r0 + r1), so the projection taken above still holds the factor sy.
    // For rows (1, 0, 0) and (1, 2, 0) it is 1, sy is 2, and the shear comes out as 0.5; 2 * (0.5,
    // 1, 0) gives the row back.
    if (sy > 0) xy /= sy;
    double xz = dot(a2, r0), yz = dot(a2, r1);
    Vec3 u2 = minus(minus(a2, scaled(r0, xz)), scaled(r1, yz));
    double sz = length(u2);
    Vec3 r2 = sz > 0 ? scaled(u2, 1 / sz) : cross(r0, r1);
    // The same for row 2, which equals sz * (xz * r0 + yz * r1 + r2).
    if (sz > 0) {
        xz /= sz;
        yz /= sz;
    }
    if (dot(cross(r0, r1), r2) < 0) { // a mirror: carry it in the z scale
        // Scale, axis and both shears change sign together, so that their product is still row 2.
        // With r0 and r1 on x and y, a third row (0, 0, -2) becomes sz = -2 and r2 = (0, 0, 1),
        // and r0, r1, r2 are a proper rotation again.
        sz = -sz;
        r2 = scaled(r2, -1);
        xz = -xz;
        yz = -yz;
    }
    // Rounding can push the entry slightly past 1, where asin would return NaN.
    const double sb = std::max(-1.0, std::min(1.0, -r0[2]));
    const double b = std::asin(sb);
    double a, g;
    // In rotation() the entries used here are sa*cb and ca*cb, and cb*sg and cb*cg. asin keeps b
    // within -90 to 90 degrees, so cb is not negative and drops out of both atan2 calls, unless it
    // is nearly zero.
    if (std::fabs(std::cos(b)) > 1e-9) {
        a = std::atan2(r1[2], r2[2]);
        g = std::atan2(r0[1], r0[0]);
    } else { // gimbal lock: put everything in x
        // At b = 90 or -90 degrees the x and z turns share one axis and only their combination is
        // known. With g = 0, rotation() has r2[1] = -sa and r1[1] = ca, which gives a.
        g = 0;
        a = std::atan2(-r2[1], r1[1]);
    }
    x.r = {tidy(a * 180.0 / kPi), tidy(b * 180.0 / kPi), tidy(g * 180.0 / kPi)};
    x.s = {tidy(sx), tidy(sy), tidy(sz)};
    x.sh = {tidy(xy), tidy(xz), tidy(yz)};
    return x;
}

// A NaN in a field makes the cameras unequal, even when a camera is compared with itself.
bool CameraData::operator==(const CameraData& o) const {
    for (const auto& f : kCameraFields)
        if (!(this->*f.field == o.*f.field)) return false;
    return orthographic == o.orthographic;
}

// Indexes the table without a check, so `kind` must be one of the enumerators.
const char* kindName(AttrKind kind) {
    return kKindNames[static_cast<int>(kind)];
}

// The match is exact, including case. `kind` is left alone when the name is unknown.
bool kindFromName(const std::string& name, AttrKind& kind) {
    for (int i = 0; i < 11; ++i)
        if (name == kKindNames[i]) {
            kind = static_cast<AttrKind>(i);
            return true;
        }
    return false;
}

ParseError::ParseError(int line, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason) {}

// --- Formatting ----------------------------------------------------------------------

std::string formatDouble(double v) {
    char buf[64];
    // Whole numbers read best without an exponent (10, not 1e+01).
    if (v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        // The text is used once it reads back as the same value; this is the test that keeps a
        // dump and a later load free of loss.
        if (std::strtod(buf, nullptr) == v) return buf;
    }
    // Looks for the shortest text that reads back exactly: 0.1 is done at one digit, while 0.1 +
    // 0.2 needs 17 and gives 0.30000000000000004. Seventeen digits are enough for a double, and
    // infinity passes at the first try as "inf".
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v) return buf;
    }
    return buf; // NaN never compares equal: its text is fine as is
}

// Works like formatDouble but compares as float, where nine digits are enough. 0.1f is
// 0.100000001490116 when widened to double, yet "0.1" is returned because strtof reads it back as
// the same float.
std::string formatFloat(float v) {
    char buf[64];
    if (v == std::floor(v) && std::fabs(v) < 1e7f) {
        std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(v));
        if (std::strtof(buf, nullptr) == v) return buf;
    }
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, static_cast<double>(v));
        if (std::strtof(buf, nullptr) == v) return buf;
    }
    return buf;
}

// Writes no blanks, so dump can add the result to a line without quoting it. parseVec is the
// counterpart.
std::string formatVec(const Vec3& v) {
    return formatDouble(v[0]) + "," + formatDouble(v[1]) + "," + formatDouble(v[2]);
}

// Scalars live in num[0], vectors in the whole of num, and the text kinds in `text`, which comes
// back unquoted. The casts to int need values in the range of int, a rule that attrProblem
// enforces before an attribute is stored.
std::string formatAttrValue(const Attr& a) {
    const auto f3 = [&](const Vec3& v) {
        return formatFloat(static_cast<float>(v[0])) + "," + formatFloat(static_cast<float>(v[1])) +
               "," + formatFloat(static_cast<float>(v[2]));
    };
    const auto i3 = [&](const Vec3& v) {
        return std::to_string(static_cast<int>(v[0])) + "," +
               std::to_string(static_cast<int>(v[1])) + "," +
               std::to_string(static_cast<int>(v[2]));
    };
    switch (a.kind) {
    case AttrKind::Bool:
        return a.num[0] != 0 ? "true" : "false";
    case AttrKind::Int:
        return std::to_string(static_cast<int>(a.num[0]));
    case AttrKind::Float:
        return formatFloat(static_cast<float>(a.num[0]));
    case AttrKind::Double:
        return formatDouble(a.num[0]);
    case AttrKind::String:
    case AttrKind::EnumString:
    case AttrKind::Generic:
        return a.text;
    case AttrKind::ColorFloat3:
    case AttrKind::Float3:
        return f3(a.num);
    case AttrKind::Int3:
        return i3(a.num);
    case AttrKind::Double3:
        return formatVec(a.num);
    }
    return {};
}

// Parses into a local so that `v` keeps its value when a part is bad. "1,2" and "1,,3" both fail,
// the first by its count and the second by its empty part.
bool parseVec(const std::string& text, Vec3& v) {
    const auto parts = splitAt(text, ',');
    if (parts.size() != 3) return false;
    Vec3 out;
    for (int i = 0; i < 3; ++i)
        if (!parseDouble(parts[i], out[i])) return false;
    v = out;
    return true;
}

// The caller sets a.kind first, since it decides how the text is read. A failure leaves the
// attribute unchanged. Just the value is filled in; name, doc and metadata are not touched.
bool parseAttrValue(Attr& a, const std::string& text) {
    switch (a.kind) {
    case AttrKind::Bool:
        // Also takes 1 and 0, though formatAttrValue writes true and false.
        if (text == "true" || text == "1")
            a.num[0] = 1;
        else if (text == "false" || text == "0")
            a.num[0] = 0;
        else
            return false;
        return true;
    case AttrKind::Int: {
        int i;
        if (!parseInt(text, i)) return false;
        a.num[0] = i;
        return true;
    }
    case AttrKind::Float: {
        float f;
        if (!parseFloat(text, f)) return false;
        a.num[0] = f;
        return true;
    }
    case AttrKind::Double: {
        double d;
        if (!parseDouble(text, d)) return false;
        a.num[0] = d;
        return true;
    }
    case AttrKind::EnumString:
        // An empty list places no limit on the text. The list must be in place before this call,
        // which is why load fills enumValues ahead of the value.
        if (!a.enumValues.empty() &&
            std::find(a.enumValues.begin(), a.enumValues.end(), text) == a.enumValues.end())
            return false;
        a.text = text;
        return true;
    case AttrKind::String:
    case AttrKind::Generic:
        a.text = text;
        return true;
    case AttrKind::ColorFloat3:
    case AttrKind::Float3:
    case AttrKind::Int3:
    case AttrKind::Double3: {
        const auto parts = splitAt(text, ',');
        if (parts.size() != 3) return false;
        Vec3 v;
        for (int i = 0; i < 3; ++i) {
            // The parts follow the rules of their own kind: "1,2.5,3" is refused for Int3, a
            // Double3 keeps 0.1 as a double, and the float kinds round it to float first, as
            // attrProblem requires.
            if (a.kind == AttrKind::Int3) {
                int n;
                if (!parseInt(parts[i], n)) return false;
                v[i] = n;
            } else if (a.kind == AttrKind::Double3) {
                if (!parseDouble(parts[i], v[i])) return false;
            } else {
                float f;
                if (!parseFloat(parts[i], f)) return false;
                v[i] = f;
            }
        }
        a.num = v;
        return true;
    }
    }
    return false;
}

// --- ChildList ---------------------------------------------------------------------

void ChildList::insert(std::size_t index, NodeId id) {
    // The children occupy fStore from fFirst to the end; the slots before fFirst are spare. An
    // insert in the front half shifts the children before it into that room, one in the back half
    // shifts those after it. With 4 children and index 1, the store grows to 24 slots with fFirst
    // at 20; the block below then lowers fFirst to 19, moves one child there and puts the new one
    // in slot 20.
    if (fFirst == 0 && index < size() / 2) {
        // Room at the front, as much as there are children: the inserts
        // that fill it cost no more than their distance to the front.
        const std::size_t room = size() + 16;
        std::vector<NodeId> grown(room + fStore.size());
        std::copy(fStore.begin(), fStore.end(), grown.begin() + static_cast<std::ptrdiff_t>(room));
        fStore.swap(grown);
        fFirst = room;
    }
    if (fFirst > 0 && index < size() / 2) {
        // Into the room a removal from the front left: move the ones before.
        --fFirst;
        // The range shifts to the left, so copying from the front does not overwrite children that
        // are still to be moved. erase shifts the other way and needs move_backward.
        std::move(fStore.begin() + static_cast<std::ptrdiff_t>(fFirst + 1),
                  fStore.begin() + static_cast<std::ptrdiff_t>(fFirst + 1 + index),
                  fStore.begin() + static_cast<std::ptrdiff_t>(fFirst));
        fStore[fFirst + index] = id;
        return;
    }
    // An index equal to size() appends.
    fStore.insert(fStore.begin() + static_cast<std::ptrdiff_t>(fFirst + index), id);
}

// The range must not lie inside this list, since a vector cannot insert from itself.
// attachChildren takes a copy of its ids for this reason.
void ChildList::insert(std::size_t index, const NodeId* first, const NodeId* last) {
    fStore.insert(fStore.begin() + static_cast<std::ptrdiff_t>(fFirst + index), first, last);
}

// index + count must not exceed size(); nothing is clamped here. A single removal from the front
// half turns the freed slot into spare room by raising fFirst, while other removals close the gap
// from behind.
void ChildList::erase(std::size_t index, std::size_t count) {
    if (count == 1 && index < size() / 2) {
        // Move the ones before it instead of the ones after.
        std::move_backward(fStore.begin() + static_cast<std::ptrdiff_t>(fFirst),
                           fStore.begin() + static_cast<std::ptrdiff_t>(fFirst + index),
                           fStore.begin() + static_cast<std::ptrdiff_t>(fFirst + index + 1));
        ++fFirst;
        // The room at the front is given back once it is twice the children
        // (amortized O(1) per removal; inserts at the front make room of
        // the children's size, so the two never take turns copying).
        if (fFirst > 2 * size() + 64) {
            // With 10 children left, for example, this happens when fFirst reaches 85.
            fStore.erase(fStore.begin(), fStore.begin() + static_cast<std::ptrdiff_t>(fFirst));
            fFirst = 0;
        }
        return;
    }
    const auto from = fStore.begin() + static_cast<std::ptrdiff_t>(fFirst + index);
    fStore.erase(from, from + static_cast<std::ptrdiff_t>(count));
}

// --- SceneModel ---------------------------------------------------------------------

namespace {
// One counter shared by the models of the process, so a change in one model moves the number seen
// through the others. The relaxed order makes it a plain counter: it does not publish node data
// from one thread to another.
std::atomic<std::uint64_t> gStructureEpoch{1};
// Source of the numbers that tell one filling of a model from the next. A model draws a new one
// when it is constructed or cleared.
std::atomic<std::uint64_t> gGeneration{1};

std::uint64_t nextGeneration() noexcept {
    return gGeneration.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

std::uint64_t SceneModel::structureEpoch() noexcept {
    return gStructureEpoch.load(std::memory_order_relaxed);
}

// Called for changes to the tree itself, such as links, names and gateways. Setting transforms,
// cameras or attributes does not raise the epoch.
void SceneModel::touch() noexcept {
    gStructureEpoch.fetch_add(1, std::memory_order_relaxed);
}

// The generation travels with the nodes, because node ids have a meaning only together with the
// nodes they index. load and generate fill a local model and swap it in last, so an exception on
// the way leaves the target as it was.
void SceneModel::swap(SceneModel& other) noexcept {
    fNodes.swap(other.fNodes);
    std::swap(fGeneration, other.fGeneration);
    fNextFree.swap(other.fNextFree);
    touch();
}

SceneModel::SceneModel() : fGeneration(nextGeneration()) {
    touch();
    // The first slot is the pseudo root, under which the top-level nodes hang. The tree walks
    // expect it to be there, so clear() puts it back as well.
    fNodes.emplace_back();
}

// Node ids from before the call no longer refer to the same nodes; the new generation is the sign
// of that.
void SceneModel::clear() {
    touch();
    fNodes.clear();
    fNodes.emplace_back();
    fNextFree.clear();
    fGeneration = nextGeneration();
}

// Having a parent is not enough: a node inside a detached subtree still has one, but its chain
// ends at kNoNode instead of the pseudo root. An id beyond the node list gives false.
bool SceneModel::attached(NodeId id) const {
    if (id >= fNodes.size()) return false;
    while (id != kPseudoRoot) {
        id = fNodes[id].parent;
        if (id == kNoNode) return false;
    }
    return true;
}

// Trusts the name index completely once it exists, so code that changes a child list or a name has
// to keep the index in step through indexChild and unindexChild. Without an index the short list
// is scanned.
NodeId SceneModel::child(NodeId parent, const std::string& name) const {
    const Node& p = fNodes[parent];
    if (p.byName) {
        const auto it = p.byName->find(name);
        return it == p.byName->end() ? kNoNode : it->second;
    }
    for (NodeId c : p.children)
        if (fNodes[c].name == name) return c;
    return kNoNode;
}

// The node must have a parent, because its parent's child list is read without a check.
std::size_t SceneModel::indexOf(NodeId id) const {
    const auto& siblings = fNodes[fNodes[id].parent].children;
    // From both ends at once: hosts delete or move selections in order, from
    // the first or the last child, so the node is mostly near an end.
    for (std::size_t front = 0, back = siblings.size(); front < back; ++front) {
        if (siblings[--back] == id) return back;
        if (siblings[front] == id) return front;
    }
    return npos;
}

// Climbs to the top and then reverses. The pseudo root is left out, so its own path is empty, and
// find() turns an empty path back into the pseudo root. For a detached node the path starts at the
// top of the detached piece.
std::vector<std::string> SceneModel::namePath(NodeId id) const {
    std::vector<std::string> names;
    for (NodeId n = id; n != kPseudoRoot && n != kNoNode; n = fNodes[n].parent)
        names.push_back(fNodes[n].name);
    std::reverse(names.begin(), names.end());
    return names;
}

NodeId SceneModel::find(const std::vector<std::string>& names) const {
    NodeId n = kPseudoRoot;
    for (const auto& name : names) {
        n = child(n, name);
        if (n == kNoNode) return kNoNode;
    }
    return n;
}

// A node counts as its own ancestor. The walk goes up from `id`, so the cost is its depth and not
// the size of the subtree.
bool SceneModel::isAncestorOrSelf(NodeId ancestor, NodeId id) const {
    for (NodeId n = id; n != kNoNode; n = fNodes[n].parent)
        if (n == ancestor) return true;
    return false;
}

// Returns `base` itself when it is free. Otherwise its trailing digits are dropped and numbers
// from 1 are tried: with children box and box1, asking for box or box1 gives box2. The name is not
// reserved, so a second call before the node is added gives the same one.
std::string SceneModel::uniqueChildName(NodeId parent, const std::string& base) const {
    if (child(parent, base) == kNoNode) return base;
    std::size_t stemEnd = base.size();
    while (stemEnd > 0 && base[stemEnd - 1] >= '0' && base[stemEnd - 1] <= '9')
        --stemEnd;
    const std::string stem = base.substr(0, stemEnd);
    // Remembers per parent and stem where the last search stopped, so adding many nodes with one
    // base does not start again from 1. emplace keeps a number that is already there. unindexChild
    // drops the parent's entry when a name below it is freed, and this const method does write to
    // the cache.
    std::size_t& next = fNextFree[parent].emplace(stem, 1).first->second;
    for (;; ++next) {
        std::string candidate = stem + std::to_string(next);
        if (child(parent, candidate) == kNoNode) return candidate;
    }
}

// A missing xform means identity; setXform relies on this when it drops a default transform.
Mat4 SceneModel::localMatrix(NodeId id) const {
    return fNodes[id].xform ? fNodes[id].xform->matrix() : identity();
}

// Multiplies from the node upwards, its own matrix first. A child moved by (1, 0, 0) under a
// parent scaled by 2 has its origin at (2, 0, 0). Ancestors without a transform are skipped, since
// they would multiply by identity.
Mat4 SceneModel::inclusiveMatrix(NodeId id) const {
    Mat4 m = localMatrix(id);
    for (NodeId p = fNodes[id].parent; p != kPseudoRoot && p != kNoNode; p = fNodes[p].parent)
        if (fNodes[p].xform) m = multiply(m, localMatrix(p));
    return m;
}

// The space the node is placed in: its parent's inclusive matrix, or identity at the top of the
// tree or of a detached piece.
Mat4 SceneModel::exclusiveMatrix(NodeId id) const {
    const NodeId p = fNodes[id].parent;
    return (p == kPseudoRoot || p == kNoNode) ? identity() : inclusiveMatrix(p);
}

bool SceneModel::boundingBox(NodeId id, Vec3& min, Vec3& max) const {
    return boundingBox(id, min, max, OuterBoxes());
}

// The box is in the node's own space: the matrices of its descendants are applied, its own is not.
// A group whose one Mesh child is moved by (2, 0, 0) gets (1.5, -0.5, -0.5) to (2.5, 0.5, 0.5).
// `outer` adds two corners per listed node, in that node's space. `min` and `max` are not written
// when the result is false.
bool SceneModel::boundingBox(NodeId id, Vec3& min, Vec3& max, const OuterBoxes& outer) const {
    // Post-order without recursion: list the subtree, then fold it from the
    // leaves up, each child's box taken through its local matrix.
    std::vector<NodeId> order{id};
    for (std::size_t i = 0; i < order.size(); ++i)
        for (NodeId c : fNodes[order[i]].children)
            order.push_back(c);
    struct Box {
        // Tells an empty box from one at the origin. Without it the zeros in lo and hi would count
        // as a point and stretch boxes that lie elsewhere.
        bool valid = false;
        Vec3 lo{0, 0, 0}, hi{0, 0, 0};
        void add(const Vec3& p) {
            if (!valid) {
                lo = hi = p;
                valid = true;
                return;
            }
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        }
    };
    std::unordered_map<NodeId, Box> boxes;
    // Parents come before their children in `order`, so walking it backwards finds the children's
    // boxes finished.
    for (std::size_t i = order.size(); i-- > 0;) {
        const NodeId n = order[i];
        // References into an unordered_map survive rehashing, so `box` stays valid while other
        // entries are looked up below.
        Box& box = boxes[n];
        if (fNodes[n].type == "Mesh") {
            // A Mesh counts as a unit cube centred on its origin.
            box.add({-0.5, -0.5, -0.5});
            box.add({0.5, 0.5, 0.5});
        }
        if (!outer.empty()) {
            const auto it = outer.find(n);
            if (it != outer.end()) {
                box.add(it->second[0]);
                box.add(it->second[1]);
            }
        }
        for (NodeId c : fNodes[n].children) {
            const Box& cb = boxes[c];
            // A subtree with no Mesh and no outer box adds nothing, not even its origin.
            if (!cb.valid) continue;
            const Mat4 m = localMatrix(c);
            // The bits of `corner` choose between hi and lo per axis: 5 takes hi x, lo y and hi z.
            // All eight corners are needed because a rotation or shear can make a different one
            // the outermost. The result encloses the child but can be larger than the tightest
            // box.
            for (int corner = 0; corner < 8; ++corner) {
                const Vec3 p{(corner & 1) ? cb.hi[0] : cb.lo[0], (corner & 2) ? cb.hi[1] : cb.lo[1],
                             (corner & 4) ? cb.hi[2] : cb.lo[2]};
                Vec3 q;
                for (int k = 0; k < 3; ++k)
                    q[k] = p[0] * m[0][k] + p[1] * m[1][k] + p[2] * m[2][k] + m[3][k];
                box.add(q);
            }
        }
    }
    const Box& result = boxes[id];
    if (!result.valid) return false;
    min = result.lo;
    max = result.hi;
    return true;
}

// The pointer leads into the node's attribute vector, so it can dangle after another attribute is
// added to that node.
const Attr* SceneModel::attr(NodeId id, const std::string& name) const {
    for (const auto& a : fNodes[id].attrs)
        if (a.name == name) return &a;
    return nullptr;
}

Attr* SceneModel::attr(NodeId id, const std::string& name) {
    for (auto& a : fNodes[id].attrs)
        if (a.name == name) return &a;
    return nullptr;
}

// Runs from the most specific type to the most general. A type that is not listed here has just
// itself as its lineage.
std::vector<std::string> SceneModel::typeLineage(const std::string& type) {
    if (type == "Mesh") return {"Mesh", "Shape", "Xform"};
    if (type == "Camera" || type == "Light") return {type, "Xform"};
    return {type};
}

// Must run after the child is in the list and has its final name. The index is built from the
// whole list when the ninth child arrives; from then on it stays, even if the list shrinks again.
void SceneModel::indexChild(NodeId parent, NodeId child) {
    Node& p = fNodes[parent];
    if (p.byName) {
        (*p.byName)[fNodes[child].name] = child;
    } else if (p.children.size() > kIndexThreshold) {
        p.byName = std::make_unique<std::unordered_map<std::string, NodeId>>();
        for (NodeId c : p.children)
            (*p.byName)[fNodes[c].name] = c;
    }
}

// Erases by the node's current name, so a rename has to call this before it changes the name.
void SceneModel::unindexChild(NodeId parent, NodeId child) {
    Node& p = fNodes[parent];
    if (p.byName) p.byName->erase(fNodes[child].name);
    // A name freed below `parent`: its numbers may be free again.
    if (!fNextFree.empty()) fNextFree.erase(parent);
}

namespace {

std::invalid_argument refused(const std::string& what) {
    return std::invalid_argument(what);
}

} // namespace

// The common gate for new children. The callers run it before their first change, so a refusal
// leaves the model as it was.
void SceneModel::checkNewChild(NodeId parent, const std::string& name) const {
    if (!validName(name))
        throw refused("Invalid node name '" + name + "': use letters, digits, '_' and '-'.");
    if (!fNodes[parent].gateway.empty())
        throw refused("Cannot add " + name + " below the gateway " + fNodes[parent].name +
                      ": a gateway has no children of its own.");
    if (child(parent, name) != kNoNode) throw refused("A sibling is already named '" + name + "'.");
}

NodeId SceneModel::addNode(NodeId parent, const std::string& name, const std::string& type,
                           std::size_t index) {
    // attach() makes the same check again, but by then the node would already be in fNodes, and a
    // refusal there would leave an unattached node behind.
    checkNewChild(parent, name);
    // Copies first: `name` or `type` may live in a node that emplace_back
    // is about to move.
    std::string ownName = name, ownType = type;
    // The id is the position in fNodes. Detaching does not free the slot, so ids stay valid until
    // the model is cleared or swapped.
    const NodeId id = static_cast<NodeId>(fNodes.size());
    fNodes.emplace_back();
    Node& n = fNodes.back();
    n.name = std::move(ownName);
    n.type = std::move(ownType);
    // Starts with default camera values, so that load can fill in the fields that a line gives.
    if (n.type == "Camera") n.camera = std::make_unique<CameraData>();
    attach(id, parent, index == npos ? fNodes[parent].children.size() : index);
    return id;
}

// Cuts the link to the parent and nothing more: the node and its subtree stay in fNodes and can be
// attached again. The returned index, passed to attach(), restores the old place. The node must
// have a parent.
std::size_t SceneModel::detach(NodeId id) {
    const NodeId parent = fNodes[id].parent;
    const std::size_t index = indexOf(id);
    fNodes[parent].children.erase(index);
    unindexChild(parent, id);
    fNodes[id].parent = kNoNode;
    touch();
    return index;
}

void SceneModel::attach(NodeId id, NodeId parent, std::size_t index) {
    // The pseudo root has no parent either, so it needs its own test to keep it from being hung
    // below another node.
    if (fNodes[id].parent != kNoNode || id == kPseudoRoot)
        throw refused("Cannot attach " + fNodes[id].name + ": it is attached already.");
    checkNewChild(parent, fNodes[id].name);
    auto& siblings = fNodes[parent].children;
    // An index past the end appends.
    siblings.insert(std::min(index, siblings.size()), id);
    fNodes[id].parent = parent;
    touch();
    // Comes after the insert, since indexChild looks at the length of the list and may build the
    // index from it.
    indexChild(parent, id);
}

// Clamps the range to the list: with 5 children, first = 3 and count = 10 give the last two.
// Taking the rest from size() - first also avoids an overflow when count is very large.
std::vector<NodeId> SceneModel::detachChildren(NodeId parent, std::size_t first,
                                               std::size_t count) {
    auto& siblings = fNodes[parent].children;
    first = std::min(first, siblings.size());
    count = std::min(count, siblings.size() - first);
    // Copied before the erase, which removes these entries from the list.
    std::vector<NodeId> out(siblings.begin() + first, siblings.begin() + first + count);
    siblings.erase(first, count);
    for (NodeId c : out) {
        unindexChild(parent, c);
        fNodes[c].parent = kNoNode;
    }
    touch();
    return out;
}

void SceneModel::attachChildren(NodeId parent, std::size_t index, const std::vector<NodeId>& ids) {
    // All checks first: a refused run changes nothing.
    std::unordered_set<std::string> names;
    names.reserve(ids.size());
    for (NodeId c : ids) {
        if (fNodes[c].parent != kNoNode || c == kPseudoRoot)
            throw refused("Cannot attach " + fNodes[c].name + ": it is attached already.");
        checkNewChild(parent, fNodes[c].name);
        // checkNewChild sees just the children already there; this set catches two nodes of the
        // run with the same name, or one node given twice.
        if (!names.insert(fNodes[c].name).second)
            throw refused("A sibling is already named '" + fNodes[c].name + "'.");
    }
    // `ids` may be a child list of this model, which the insert below changes.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): a deliberate copy
    const std::vector<NodeId> run = ids;
    auto& siblings = fNodes[parent].children;
    index = std::min(index, siblings.size());
    // Inserting the run as one block shifts the later siblings once instead of once per node.
    siblings.insert(index, run.data(), run.data() + run.size());
    Node& p = fNodes[parent];
    if (!p.byName && p.children.size() > kIndexThreshold) {
        p.byName = std::make_unique<std::unordered_map<std::string, NodeId>>();
        p.byName->reserve(p.children.size());
        for (NodeId c : p.children)
            (*p.byName)[fNodes[c].name] = c;
    } else if (p.byName) {
        for (NodeId c : run)
            (*p.byName)[fNodes[c].name] = c;
    }
    for (NodeId c : run)
        fNodes[c].parent = parent;
    touch();
}

// Returns the old position of ids[i] at place i, whatever the order of `ids`. Paired with the ids
// and sorted by position, the result can be given to attachAt to undo the removal. One pass
// rebuilds the list, so the cost does not grow with the number of ids times the number of
// siblings.
std::vector<std::size_t> SceneModel::detachSome(NodeId parent, const std::vector<NodeId>& ids) {
    std::unordered_map<NodeId, std::size_t> wanted; // node -> position in ids
    wanted.reserve(ids.size());
    // The checks finish before anything changes. emplace fails on an id that is already in the
    // map, which catches duplicates.
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (fNodes[ids[i]].parent != parent || !wanted.emplace(ids[i], i).second)
            throw refused("Cannot detach " + fNodes[ids[i]].name + ": not a child of " +
                          fNodes[parent].name + " (or given twice).");
    std::vector<std::size_t> indices(ids.size());
    auto& siblings = fNodes[parent].children;
    std::vector<NodeId> kept;
    // Cannot wrap below zero: the ids have been proved to be distinct children of this parent.
    kept.reserve(siblings.size() - ids.size());
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        const auto it = wanted.find(siblings[i]);
        if (it == wanted.end()) {
            kept.push_back(siblings[i]);
            continue;
        }
        indices[it->second] = i;
        unindexChild(parent, siblings[i]);
        fNodes[siblings[i]].parent = kNoNode;
    }
    siblings.assign(std::move(kept));
    touch();
    return indices;
}

// The positions refer to the finished list, and `placed` must be in ascending order of position
// for them to hold. Taking B and D out of A B C D yields 1 and 3; attaching (1, B) and (3, D) to A
// C restores A B C D.
void SceneModel::attachAt(NodeId parent,
                          const std::vector<std::pair<std::size_t, NodeId>>& placed) {
    std::vector<NodeId> run;
    run.reserve(placed.size());
    for (const auto& p : placed)
        run.push_back(p.second);
    {
        // The checks of attachChildren, before anything changes.
        std::unordered_set<std::string> names;
        for (NodeId c : run) {
            if (fNodes[c].parent != kNoNode || c == kPseudoRoot)
                throw refused("Cannot attach " + fNodes[c].name + ": it is attached already.");
            checkNewChild(parent, fNodes[c].name);
            if (!names.insert(fNodes[c].name).second)
                throw refused("A sibling is already named '" + fNodes[c].name + "'.");
        }
    }
    auto& siblings = fNodes[parent].children;
    std::vector<NodeId> merged;
    merged.reserve(siblings.size() + placed.size());
    std::size_t k = 0, p = 0;
    while (k < siblings.size() || p < placed.size()) {
        // A new node goes in once the merged list has reached its position, or when the siblings
        // have run out, so positions past the end append. Two nodes with the same position follow
        // one another: (1, X) and (1, Y) on A B give A X Y B.
        if (p < placed.size() && (placed[p].first <= merged.size() || k == siblings.size()))
            merged.push_back(placed[p++].second);
        else
            merged.push_back(siblings[k++]);
    }
    siblings.assign(std::move(merged));
    // Runs after the list is assigned, because the first indexChild call may build the index from
    // the complete list. Later calls then merely set the same entries again.
    for (NodeId c : run) {
        fNodes[c].parent = parent;
        indexChild(parent, c);
    }
    touch();
}

// A node may be given the name it already has, hence the test against `id`. A detached node has no
// siblings to compare with; attach checks its name later.
void SceneModel::rename(NodeId id, const std::string& name) {
    if (!validName(name))
        throw refused("Invalid node name '" + name + "': use letters, digits, '_' and '-'.");
    const NodeId parent = fNodes[id].parent;
    if (parent != kNoNode) {
        const NodeId other = child(parent, name);
        if (other != kNoNode && other != id)
            throw refused("A sibling is already named '" + name + "'.");
        // The old name must leave the index before it is overwritten below, and the new one is
        // added afterwards.
        unindexChild(parent, id);
    }
    fNodes[id].name = std::string(name);
    touch();
    if (parent != kNoNode) indexChild(parent, id);
}

namespace {
bool finite(const Mat4& m) {
    for (const auto& row : m)
        for (double d : row)
            if (!std::isfinite(d)) return false;
    return true;
}
} // namespace

std::string SceneModel::worldProblem(NodeId id, const Xform& x) const {
    return worldProblem(id, x, fNodes[id].parent);
}

// Takes the transform and the parent as arguments, so a change or a move can be judged before it
// is made; the transform stored in the node is not read. An empty result means there is no
// problem.
std::string SceneModel::worldProblem(NodeId id, const Xform& x, NodeId parent) const {
    // Finite local matrices can still multiply out to infinity down the
    // hierarchy (a translation of 1e308 on a parent and on its child): the
    // node's world matrix and those of everything below it are checked.
    const bool top = parent == kPseudoRoot || parent == kNoNode;
    const Mat4 world = top ? x.matrix() : multiply(x.matrix(), inclusiveMatrix(parent));
    if (!finite(world)) return "its world matrix would not be finite";
    std::vector<std::pair<NodeId, Mat4>> todo{{id, world}};
    while (!todo.empty()) {
        // The pair is copied out because pop_back destroys it and emplace_back may move the
        // vector.
        const auto [n, m] = todo.back();
        todo.pop_back();
        for (NodeId c : fNodes[n].children) {
            // The parent's world matrix is carried along, so a node costs one product at most
            // instead of a climb to the top.
            const Mat4 w = fNodes[c].xform ? multiply(localMatrix(c), m) : m;
            if (!finite(w)) return "the world matrix of " + fNodes[c].name + " would not be finite";
            todo.emplace_back(c, w);
        }
    }
    return {};
}

// Throws before anything is stored. A default transform is kept as a null pointer, which
// localMatrix reads as identity and dump leaves out.
void SceneModel::setXform(NodeId id, const Xform& x) {
    std::string problem = xformProblem(x);
    if (problem.empty()) problem = worldProblem(id, x);
    if (!problem.empty())
        throw refused("Cannot transform " + fNodes[id].name + ": " + problem + ".");
    if (x == Xform())
        fNodes[id].xform.reset();
    else if (fNodes[id].xform)
        *fNodes[id].xform = x;
    else
        fNodes[id].xform = std::make_unique<Xform>(x);
}

// `order` must hold exactly the present children in a new order; this is not checked, and parent
// links are not updated.
void SceneModel::setChildOrder(NodeId parent, const std::vector<NodeId>& order) {
    fNodes[parent].children.assign(order); // same names: the index stays valid
}

CameraData& SceneModel::camera(NodeId id) {
    // Only Camera nodes carry camera data: the text form has no place for
    // it on other nodes.
    if (fNodes[id].type != "Camera")
        throw refused(fNodes[id].name + " is a " + fNodes[id].type + ", not a Camera.");
    if (!fNodes[id].camera) fNodes[id].camera = std::make_unique<CameraData>();
    return *fNodes[id].camera;
}

// Bad values and a node that is no Camera both throw before the assignment, so the stored camera
// is kept.
void SceneModel::setCamera(NodeId id, const CameraData& c) {
    const std::string problem = cameraProblem(c);
    if (!problem.empty())
        throw refused("Cannot set the camera " + fNodes[id].name + ": " + problem + ".");
    camera(id) = c;
}

// An empty name removes the gateway. A gateway and children exclude each other: this method
// refuses a node that has children, and checkNewChild refuses children for a gateway.
void SceneModel::setGateway(NodeId id, const std::string& runtime) {
    if (!runtime.empty() && !validName(runtime))
        throw refused("Invalid runtime name '" + runtime + "': use letters, digits, '_' and '-'.");
    if (!runtime.empty() && !fNodes[id].children.empty())
        throw refused("Cannot make " + fNodes[id].name + " a gateway: it has children.");
    fNodes[id].gateway = runtime;
    touch();
}

// An attribute of the same name is replaced as a whole, with its doc and metadata, and keeps its
// place in the order. The returned reference holds until another attribute is added to the node.
Attr& SceneModel::addAttr(NodeId id, const Attr& a) {
    const std::string problem = attrProblem(a);
    if (!problem.empty())
        throw refused("Cannot add the attribute '" + a.name + "': " + problem + ".");
    Attr stored = a; // `a` may be one of this node's attributes
    normalize(stored);
    if (Attr* existing = attr(id, stored.name)) return *existing = std::move(stored);
    fNodes[id].attrs.push_back(std::move(stored));
    return fNodes[id].attrs.back();
}

NodeId SceneModel::copySubtree(NodeId id, NodeId parent, const std::string& name,
                               std::size_t index) {
    // Breadth-first with an explicit queue of (source, copy) pairs. Nothing
    // here holds a reference into fNodes across addNode, which may move them.
    const auto copyNode = [&](NodeId src, NodeId dstParent, const std::string& newName,
                              std::size_t at) {
        const std::string type = fNodes[src].type;
        const NodeId dst = addNode(dstParent, newName, type, at);
        // Both references are taken after addNode, once fNodes has finished growing.
        Node& d = fNodes[dst];
        const Node& s = fNodes[src];
        d.visible = s.visible;
        if (s.xform) d.xform = std::make_unique<Xform>(*s.xform);
        if (s.camera) d.camera = std::make_unique<CameraData>(*s.camera);
        d.attrs = s.attrs;
        return dst;
    };
    const NodeId root = copyNode(id, parent, name, index);
    std::vector<std::pair<NodeId, NodeId>> queue{{id, root}};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const auto [src, dst] = queue[i];
        const std::vector<NodeId> children = fNodes[src].children; // copyNode may reallocate
        for (NodeId c : children) {
            const std::string childName = fNodes[c].name;
            // Appending in source order keeps the order of the siblings. The names cannot clash,
            // since the copied parent starts out without children.
            queue.emplace_back(c, copyNode(c, dst, childName, npos));
        }
    }
    return root;
}

// Builds a breadth-first tree in which node i hangs below node (i - 1) / fanout, with `root` as
// node 0. For count 5 and fanout 2, n1 and n2 are below the root, n3 and n4 below n1, and n5 below
// n2.
void SceneModel::generate(std::size_t count, const std::string& root, std::size_t fanout) {
    SceneModel built;
    // A fanout of 0 would divide by zero below.
    fanout = std::max<std::size_t>(fanout, 1);
    // Room for the pseudo root, the root and `count` nodes.
    built.fNodes.reserve(count + 2);
    std::vector<NodeId> ids;
    ids.reserve(count + 1);
    ids.push_back(built.addNode(kPseudoRoot, root, "Xform"));
    for (std::size_t i = 1; i <= count; ++i) {
        // i * fanout + 1 is the number of the first child of node i. In the example above n2 has 5
        // and is a group, while n3 has 7, which does not exist, and becomes a Mesh.
        const bool isGroup = i * fanout + 1 <= count;
        ids.push_back(built.addNode(ids[(i - 1) / fanout], "n" + std::to_string(i),
                                    isGroup ? "Xform" : "Mesh"));
    }
    swap(built);
}

// --- What an edit may store ------------------------------------------------------------

const std::vector<std::string>& SceneModel::knownNodeTypes() {
    // addNode and load do not consult this list and accept other types too.
    static const std::vector<std::string> types{"Xform", "Mesh", "Camera", "Light"};
    return types;
}

bool SceneModel::knownNodeType(const std::string& type) {
    const auto& types = knownNodeTypes();
    return std::find(types.begin(), types.end(), type) != types.end();
}

std::string SceneModel::xformProblem(const Xform& x) {
    // Parallel to kXformFields: entry 3 describes rp, entry 4 rpt, and so on.
    static const char* const kWhat[] = {"translation",
                                        "rotation",
                                        "scale",
                                        "rotate pivot",
                                        "rotate pivot translation",
                                        "scale pivot",
                                        "scale pivot translation",
                                        "shear"};
    for (std::size_t f = 0; f < 8; ++f) {
        const Vec3& v = x.*kXformFields[f].field;
        for (double d : v)
            if (!std::isfinite(d))
                return std::string(kWhat[f]) + " " + formatVec(v) + " is not finite";
    }
    // Finite parts can still multiply out to infinity (a scale of 1e300
    // about a pivot at 1e300).
    for (const auto& row : x.matrix())
        for (double d : row)
            if (!std::isfinite(d)) return "the matrix of these values is not finite";
    return {};
}

std::string SceneModel::cameraProblem(const CameraData& c) {
    for (const auto& f : kCameraFields)
        if (!std::isfinite(c.*f.field))
            return std::string(f.name) + " " + formatFloat(c.*f.field) + " is not finite";
    // These are horizontalAperture, verticalAperture, fStop and focalLength. The indices break
    // silently if kCameraFields is reordered.
    const CameraField positive[] = {kCameraFields[0], kCameraFields[1], kCameraFields[4],
                                    kCameraFields[5]};
    for (const auto& f : positive)
        if (!(c.*f.field > 0))
            return std::string(f.name) + " " + formatFloat(c.*f.field) + " is not positive";
    if (c.focusDistance < 0)
        return "focusDistance " + formatFloat(c.focusDistance) + " is negative";
    if (c.nearClipPlane < 0)
        return "nearClipPlane " + formatFloat(c.nearClipPlane) + " is negative";
    // Equal planes are refused too, as they leave no depth between them.
    if (!(c.farClipPlane > c.nearClipPlane))
        return "farClipPlane " + formatFloat(c.farClipPlane) + " is not beyond nearClipPlane " +
               formatFloat(c.nearClipPlane);
    return {};
}

// load splits a field at its first '=', so a key holding one would be cut short. A ':' is allowed,
// because load looks for the type from the right.
std::string SceneModel::metadataKeyProblem(const std::string& key) {
    if (key.empty()) return "a metadata key cannot be empty";
    if (key.find('=') != std::string::npos)
        return "the metadata key '" + key + "' holds '=', which the scene file cannot tell apart";
    return {};
}

// Keeps out attributes that the text form could not give back. It is used for edits in addAttr and
// for lines in load, and returns an empty text when there is no problem.
std::string SceneModel::attrProblem(const Attr& a) {
    if (!validName(a.name)) return "invalid name: use letters, digits, '_' and '-'";
    // True when the double is exactly a float: 0.5 passes, while 0.1 as a double does not, as its
    // float neighbour differs. NaN needs its own test because it equals nothing.
    const auto isFloat = [](double d) {
        return std::isnan(d) || static_cast<double>(static_cast<float>(d)) == d;
    };
    // NaN fails the first comparison and infinity the range, so the casts to int in
    // formatAttrValue have a valid value.
    const auto isInt = [](double d) {
        return d == std::floor(d) && d >= std::numeric_limits<int>::min() &&
               d <= std::numeric_limits<int>::max();
    };
    const std::string kind = kindName(a.kind);
    switch (a.kind) {
    case AttrKind::Bool:
        if (a.num[0] != 0 && a.num[0] != 1) return "a Bool is 0 or 1";
        break;
    case AttrKind::Int:
        if (!isInt(a.num[0])) return formatDouble(a.num[0]) + " is not an Int";
        break;
    case AttrKind::Int3:
        for (double d : a.num)
            if (!isInt(d)) return formatDouble(d) + " is not an Int";
        break;
    case AttrKind::Float:
        if (!isFloat(a.num[0])) return formatDouble(a.num[0]) + " is not a Float";
        break;
    case AttrKind::ColorFloat3:
    case AttrKind::Float3:
        for (double d : a.num)
            if (!isFloat(d)) return formatDouble(d) + " is not a Float";
        break;
    case AttrKind::EnumString:
        // '|' separates the values in the text form and '=' ends the key, so neither can be part
        // of a value.
        for (const auto& v : a.enumValues)
            if (v.find_first_of("|=") != std::string::npos)
                return "the enumeration value '" + v + "' holds '|' or '='";
        if (!a.enumValues.empty() &&
            std::find(a.enumValues.begin(), a.enumValues.end(), a.text) == a.enumValues.end())
            return "'" + a.text + "' is not one of its values";
        break;
    case AttrKind::Generic:
        if (a.nativeType.find('=') != std::string::npos)
            return "the native type '" + a.nativeType + "' holds '='";
        break;
    default:
        break;
    }
    for (const auto& [key, meta] : a.metadata) {
        std::string problem = metadataKeyProblem(key);
        if (!problem.empty()) return problem;
        // An empty type is allowed; dump writes it as "none" and load turns it back.
        if (!meta.type.empty() && meta.type != "bool" && meta.type != "int" &&
            meta.type != "float" && meta.type != "double" && meta.type != "string")
            return "unknown metadata type '" + meta.type + "'";
    }
    return {};
}

// Clears the parts that the kind does not use and dump would not write, so leftovers from another
// kind are not stored. Adding 0.0 to -0.0 gives +0.0 and leaves other numbers as they are.
void SceneModel::normalize(Attr& a) {
    // Whole numbers have no negative zero (the text form writes "0").
    if (a.kind == AttrKind::Bool || a.kind == AttrKind::Int || a.kind == AttrKind::Int3)
        for (double& d : a.num)
            d += 0.0;
    switch (a.kind) {
    case AttrKind::Bool:
    case AttrKind::Int:
    case AttrKind::Float:
    case AttrKind::Double:
        a.num[1] = a.num[2] = 0;
        // Scalars have now lost their spare numbers and go on to drop the text parts, as the
        // vector kinds do.
        [[fallthrough]];
    case AttrKind::ColorFloat3:
    case AttrKind::Int3:
    case AttrKind::Float3:
    case AttrKind::Double3:
        a.text.clear();
        a.enumValues.clear();
        a.nativeType.clear();
        break;
    case AttrKind::String:
        a.num = {0, 0, 0};
        a.enumValues.clear();
        a.nativeType.clear();
        break;
    case AttrKind::EnumString:
        a.num = {0, 0, 0};
        a.nativeType.clear();
        break;
    case AttrKind::Generic:
        a.num = {0, 0, 0};
        a.enumValues.clear();
        break;
    }
}

std::string quoteField(const std::string& text) {
    return quoted(text);
}

// --- Text form ------------------------------------------------------------------------

void SceneModel::load(const std::string& text, int firstLine) {
    // Reads into a separate model that is swapped in after the last line, so a ParseError leaves
    // this one untouched. A line holds a name, a type and then fields, two spaces of indentation
    // per level, as in "  arm Xform t=1,0,0 hidden".
    SceneModel loaded;
    std::vector<NodeId> stack; // stack[d]: the last node read at depth d
    std::istringstream in(text);
    std::string line;
    // Counted from the caller's firstLine, which may be any int: saturates.
    int lineNo = firstLine;
    for (bool first = true; std::getline(in, line); first = false) {
        if (!first && lineNo < INT_MAX) ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t indent = 0;
        while (indent < line.size() && line[indent] == ' ')
            ++indent;
        // Blank and comment lines are skipped before the indentation is checked, so they may be
        // indented by an odd number of spaces. They have still been counted.
        if (indent == line.size() || line[indent] == '#') continue;
        if (line[indent] == '\t') throw ParseError(lineNo, "tabs are not allowed for indentation");
        if (indent % 2 != 0)
            throw ParseError(lineNo, "indentation must be a multiple of two spaces");
        const std::size_t depth = indent / 2;
        // A node at depth d needs a node at depth d - 1 on the stack. After nodes at depths 0, 1
        // and 2, a line at depth 1 cuts the stack to one entry, and that entry is its parent.
        if (depth > stack.size())
            throw ParseError(lineNo, "indented more than one level below the previous node");
        std::vector<std::string> tokens;
        if (!tokenize(line, indent, tokens)) throw ParseError(lineNo, "unterminated quote");
        if (tokens.size() < 2) throw ParseError(lineNo, "expected a name and a node type");
        const std::string& name = tokens[0];
        if (!validName(name)) throw ParseError(lineNo, "invalid node name '" + name + "'");
        stack.resize(depth);
        const NodeId parent = depth == 0 ? kPseudoRoot : stack.back();
        // addNode would refuse this and a repeated name as well, but its exception does not carry
        // the line number.
        if (!loaded.fNodes[parent].gateway.empty())
            throw ParseError(lineNo, "a gateway node has no children of its own");
        if (loaded.child(parent, name) != kNoNode)
            throw ParseError(lineNo, "a sibling is already named '" + name + "'");
        const NodeId id = loaded.addNode(parent, name, tokens[1]);
        stack.push_back(id);
        // Collected here and stored after the last field, because the checks concern the combined
        // matrix and not single fields.
        Xform x;
        for (std::size_t k = 2; k < tokens.size(); ++k) {
            const std::string& tok = tokens[k];
            if (tok == "hidden") {
                loaded.fNodes[id].visible = false;
                continue;
            }
            // The first '=' separates key and value, so the value may contain more of them:
            // @note:String=a=b has the value a=b.
            const std::size_t eq = tok.find('=');
            if (eq == std::string::npos) throw ParseError(lineNo, "unknown field '" + tok + "'");
            const std::string key = tok.substr(0, eq), value = tok.substr(eq + 1);
            if (key.size() > 1 && key[0] == '@') {
                // The mark after the name tells the three forms apart: @name:Kind=value,
                // @name?=doc and @name#key:type=text. None of the marks is allowed in a name, so
                // the first one ends it.
                const std::size_t mark = key.find_first_of(":?#", 1);
                if (mark == std::string::npos)
                    throw ParseError(lineNo, "attribute field '" + key + "' lacks a kind");
                const std::string attrName = key.substr(1, mark - 1);
                if (!validName(attrName))
                    throw ParseError(lineNo, "invalid attribute name '" + attrName + "'");
                Attr* existing = loaded.attr(id, attrName);
                if (key[mark] == ':') {
                    std::string kindText = key.substr(mark + 1), extra;
                    const std::size_t paren = kindText.find('(');
                    if (paren != std::string::npos) {
                        if (kindText.back() != ')')
                            throw ParseError(lineNo, "unbalanced parenthesis in '" + key + "'");
                        // Leaves out both parentheses. For Generic(x) the size is 10 and `paren`
                        // is 7, so one character is taken.
                        extra = kindText.substr(paren + 1, kindText.size() - paren - 2);
                        kindText = kindText.substr(0, paren);
                    }
                    Attr a;
                    a.name = attrName;
                    if (!kindFromName(kindText, a.kind))
                        throw ParseError(lineNo, "unknown attribute kind '" + kindText + "'");
                    // "EnumString" has no list; "EnumString()" one empty value.
                    if (a.kind == AttrKind::EnumString && paren != std::string::npos)
                        a.enumValues = splitAt(extra, '|');
                    else if (a.kind == AttrKind::Generic)
                        a.nativeType = extra;
                    else if (!extra.empty())
                        throw ParseError(lineNo, "kind " + kindText + " takes no parenthesis");
                    if (existing)
                        throw ParseError(lineNo, "attribute '" + attrName + "' given twice");
                    // Needs the kind and the list of values set above, since an EnumString is
                    // checked against its list here.
                    if (!parseAttrValue(a, value))
                        throw ParseError(lineNo, std::string("'")
                                                     .append(value)
                                                     .append("' is not a ")
                                                     .append(kindText)
                                                     .append(" value"));
                    const std::string problem = attrProblem(a);
                    if (!problem.empty())
                        throw ParseError(lineNo, std::string("attribute '")
                                                     .append(attrName)
                                                     .append("': ")
                                                     .append(problem));
                    loaded.fNodes[id].attrs.push_back(a);
                } else if (!existing) {
                    // Doc and metadata are stored in an attribute that the kind field creates, so
                    // that field has to come first on the line. dump writes them in this order.
                    throw ParseError(lineNo, "attribute '" + attrName + "' used before its kind");
                } else if (key[mark] == '?') {
                    existing->doc = value;
                } else {
                    const std::string rest = key.substr(mark + 1);
                    // Searches from the right, so the key may hold colons itself: a:b:int is the
                    // key a:b with the type int.
                    const std::size_t colon = rest.rfind(':');
                    if (colon == std::string::npos || colon == 0)
                        throw ParseError(lineNo, "metadata field '" + key + "' lacks a type");
                    const std::string type = rest.substr(colon + 1);
                    const std::string problem = metadataKeyProblem(rest.substr(0, colon));
                    if (!problem.empty()) throw ParseError(lineNo, problem);
                    if (type != "bool" && type != "int" && type != "float" && type != "double" &&
                        type != "string" && type != "none")
                        throw ParseError(lineNo, "unknown metadata type '" + type + "'");
                    existing->metadata[rest.substr(0, colon)] = {type == "none" ? "" : type, value};
                }
                continue;
            }
            bool known = false;
            for (const auto& f : kXformFields)
                if (key == f.name) {
                    if (!parseVec(value, x.*f.field))
                        throw ParseError(lineNo, "'" + value + "' is not three numbers x,y,z");
                    known = true;
                }
            for (const auto& f : kCameraFields)
                if (key == f.name) {
                    if (!loaded.fNodes[id].camera)
                        throw ParseError(lineNo, "'" + key + "' needs a Camera node");
                    // Written straight into the node's camera and judged after the last field.
                    // nearClipPlane and farClipPlane are compared with each other, so a check made
                    // here would depend on their order on the line.
                    if (!parseFloat(value, (*loaded.fNodes[id].camera).*f.field))
                        throw ParseError(lineNo, "'" + value + "' is not a number");
                    known = true;
                }
            if (key == "projection") {
                if (!loaded.fNodes[id].camera)
                    throw ParseError(lineNo, "'projection' needs a Camera node");
                if (value != "perspective" && value != "orthographic")
                    throw ParseError(lineNo, "projection is perspective or orthographic");
                loaded.fNodes[id].camera->orthographic = value == "orthographic";
                known = true;
            } else if (key == "gateway") {
                if (!validName(value))
                    throw ParseError(lineNo, "invalid runtime name '" + value + "'");
                loaded.fNodes[id].gateway = value;
                known = true;
            }
            if (!known) throw ParseError(lineNo, "unknown field '" + key + "'");
        }
        // Done before setXform, which makes the same checks, so that a failure is reported with
        // its line.
        std::string problem = xformProblem(x);
        if (problem.empty()) problem = loaded.worldProblem(id, x); // no children yet: O(depth)
        if (problem.empty() && loaded.fNodes[id].camera)
            problem = cameraProblem(*loaded.fNodes[id].camera);
        if (!problem.empty()) throw ParseError(lineNo, problem);
        loaded.setXform(id, x);
    }
    swap(loaded);
}

// Compares with plain ASCII ranges, so the locale has no influence. Valid names hold no blank,
// quote or '=', which lets dump write node and gateway names without quoting.
bool SceneModel::validName(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Writes the tree in the form that load reads, parents before children. The walk starts at the
// pseudo root, so detached nodes do not appear. Values equal to the defaults are left out.
std::string SceneModel::dump() const {
    std::string out;
    std::vector<std::pair<NodeId, std::size_t>> stack; // (node, depth), children pushed reversed
    const auto pushChildren = [&](NodeId n, std::size_t depth) {
        const auto& children = fNodes[n].children;
        // Pushed from last to first, so the first child is popped first and the siblings keep
        // their order.
        for (std::size_t i = children.size(); i-- > 0;)
            stack.emplace_back(children[i], depth);
    };
    pushChildren(kPseudoRoot, 0);
    while (!stack.empty()) {
        // Copied before pop_back, as pushing the children may move the stack.
        const auto [id, depth] = stack.back();
        stack.pop_back();
        const Node& n = fNodes[id];
        out.append(2 * depth, ' ');
        // A top-level `scene` would read as a section line of a scene file.
        out += depth == 0 && n.name == "scene" ? "\"scene\"" : n.name;
        out += " " + quoted(n.type);
        if (n.xform) {
            const Xform defaults;
            for (const auto& f : kXformFields)
                if ((*n.xform).*f.field != defaults.*f.field)
                    out += std::string(" ") + f.name + "=" + formatVec((*n.xform).*f.field);
        }
        if (!n.visible) out += " hidden";
        if (!n.gateway.empty()) out += " gateway=" + n.gateway;
        if (n.camera) {
            const CameraData defaults;
            for (const auto& f : kCameraFields)
                if (!((*n.camera).*f.field == defaults.*f.field))
                    out += std::string(" ") + f.name + "=" + formatFloat((*n.camera).*f.field);
            if (n.camera->orthographic) out += " projection=orthographic";
        }
        for (const auto& a : n.attrs) {
            std::string kind = kindName(a.kind);
            // An empty list is written as plain EnumString, while a list of one empty value gives
            // "EnumString()"; load keeps the two apart.
            if (a.kind == AttrKind::EnumString && !a.enumValues.empty()) {
                std::string values;
                for (std::size_t i = 0; i < a.enumValues.size(); ++i)
                    values += (i ? "|" : "") + a.enumValues[i];
                kind += "(" + values + ")";
            } else if (a.kind == AttrKind::Generic) {
                kind += "(" + a.nativeType + ")";
            }
            // The field is quoted as a whole, not just its value: a text a b gives "@note:String=a
            // b", which tokenize returns as one token.
            out += " " + quoted("@" + a.name + ":" + kind + "=" + formatAttrValue(a));
            if (!a.doc.empty()) out += " " + quoted("@" + a.name + "?=" + a.doc);
            for (const auto& [key, meta] : a.metadata)
                out += " " + quoted("@" + a.name + "#" + key + ":" +
                                    (meta.type.empty() ? "none" : meta.type) + "=" + meta.text);
        }
        out += "\n";
        // The children go on top of the stack, so the whole subtree is written before the node's
        // next sibling, which is what the indentation needs.
        pushChildren(id, depth + 1);
    }
    return out;
}

} // namespace VeskRef
