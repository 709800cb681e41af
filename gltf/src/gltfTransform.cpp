// SPDX-License-Identifier: Apache-2.0
// Transform3d and Object3d over glTF nodes, and the value commands they share.
//
// Matrices: glTF stores column-major matrices for column vectors; read in
// array order they are the row-vector matrices Vesk uses, so element k of
// `matrix` is m[k / 4][k % 4]. TRS: M = S R T (row vectors), R the node's
// quaternion; Vesk's XYZ degrees mean R = Rx Ry Rz, so q = qz qy qx.
//
// Value commands keep the JSON values they replace and put exactly those
// back on undo, so an edit and its undo leave the file's numbers as they were.
#include "gltfInternal.h"

#include <vesk/baseUndoableCommands.h>
#include <vesk/hierarchy.h>
#include <vesk/object3d.h>
#include <vesk/object3dNotification.h>
#include <vesk/pathString.h>
#include <vesk/transform3d.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <stdexcept>

using namespace Vesk_v3;

namespace VeskGltf {

namespace {

// kDeg is degrees per radian: multiplying by it turns radians into degrees, and dividing turns
// degrees into radians.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = 180.0 / kPi;

using Mat3 = std::array<std::array<double, 3>, 3>;

// Column-vector rotation matrix of a quaternion (x, y, z, w).
Mat3 rotationOf(std::array<double, 4> q) {
    // The argument is a copy, so it can be normalised in place. A zero quaternion is left as it is
    // and gives the identity matrix, since every product below is then 0.
    const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len > 0)
        for (double& v : q)
            v /= len;
    const double x = q[0], y = q[1], z = q[2], w = q[3];
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
             {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
             {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}}};
}

// Inverse of rotationOf, up to the sign of the quaternion. It expects a pure rotation, with scale
// and mirroring already removed. The branches avoid dividing by a component near zero: a half turn
// about X has the diagonal (1, -1, -1) and trace -1, so the second branch runs with s = 4 and
// yields (1, 0, 0, 0).
std::array<double, 4> quaternionOf(const Mat3& r) {
    std::array<double, 4> q{};
    const double trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 0) {
        const double s = 0.5 / std::sqrt(trace + 1.0);
        q = {(r[2][1] - r[1][2]) * s, (r[0][2] - r[2][0]) * s, (r[1][0] - r[0][1]) * s, 0.25 / s};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
        q = {0.25 * s, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
    } else if (r[1][1] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
        q = {(r[0][1] + r[1][0]) / s, 0.25 * s, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
        q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, 0.25 * s, (r[1][0] - r[0][1]) / s};
    }
    return q;
}

// Quaternion product in (x, y, z, w) order. Read for column vectors, the result applies b first
// and then a, so swapping the arguments changes the rotation.
std::array<double, 4> multiply(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
            a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
            a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
            a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

// The fallback is used only when the key is absent. A key that is present must hold at least N
// numbers.
template <std::size_t N>
std::array<double, N> numbersOf(const json& node, const char* key, std::array<double, N> fallback) {
    const auto it = node.find(key);
    if (it == node.end()) return fallback;
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i)
        out[i] = (*it)[i].get<double>();
    return out;
}

// Row i of the upper block is scale i times column i of r, which transposes the column-vector
// rotation into row-vector form. With a quarter turn about Z and scale (2, 1, 1), row 0 becomes
// (0, 2, 0): the X axis lands on Y at twice its length.
Matrix4d composeTrs(const Trs& trs) {
    const Mat3 r = rotationOf(trs.r);
    Matrix4d m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m.matrix[i][j] = trs.s[static_cast<std::size_t>(i)] *
                             r[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
        m.matrix[i][3] = 0;
        m.matrix[3][i] = trs.t[static_cast<std::size_t>(i)];
    }
    m.matrix[3][3] = 1;
    return m;
}

// Splits a matrix into translation, rotation and scale without throwing. Row lengths give the
// scale and the normalised rows give the rotation, so shear is not represented in the result.
// Callers that care pass `exact` and learn whether the parts multiply back to m.
Trs decomposeLoose(const Matrix4d& m, bool* exact) {
    Trs out;
    if (exact) *exact = true;
    for (int i = 0; i < 3; ++i)
        out.t[static_cast<std::size_t>(i)] = m.matrix[3][i];
    std::array<std::array<double, 3>, 3> rows{};
    for (int i = 0; i < 3; ++i) {
        double len = 0;
        for (int j = 0; j < 3; ++j)
            len += m.matrix[i][j] * m.matrix[i][j];
        out.s[static_cast<std::size_t>(i)] = std::sqrt(len);
    }
    const double det =
        m.matrix[0][0] * (m.matrix[1][1] * m.matrix[2][2] - m.matrix[1][2] * m.matrix[2][1]) -
        m.matrix[0][1] * (m.matrix[1][0] * m.matrix[2][2] - m.matrix[1][2] * m.matrix[2][0]) +
        m.matrix[0][2] * (m.matrix[1][0] * m.matrix[2][1] - m.matrix[1][1] * m.matrix[2][0]);
    // Row lengths are positive, so a mirroring matrix would leave a rotation with determinant -1,
    // which no quaternion can express. The flip goes to X by convention: diag(1, -1, 1) becomes
    // scale (-1, 1, 1) with a half turn about Z, which composes to the same matrix.
    if (det < 0) out.s[0] = -out.s[0];
    // Leaving here also keeps the division by the scale below from producing NaN.
    if (out.s[0] == 0 || out.s[1] == 0 || out.s[2] == 0) return out; // no rotation to speak of
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            rows[i][j] = m.matrix[i][j] / out.s[i];
    // The rows are in row-vector form, while quaternionOf takes a column-vector matrix, hence the
    // transpose.
    Mat3 rc{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j)
            rc[i][j] = rows[j][i];
    out.r = quaternionOf(rc);
    if (exact) {
        const Matrix4d back = composeTrs(out);
        // The tolerance follows the largest entry of the whole matrix, translation included: with
        // a largest entry of 1000, differences up to 1e-6 pass. The test below is written as a
        // negated <= so that a NaN counts as a mismatch.
        double scaleOfM = 1e-300;
        for (const auto& row : m.matrix)
            for (double v : row)
                scaleOfM = std::max(scaleOfM, std::abs(v));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                if (!(std::abs(back.matrix[i][j] - m.matrix[i][j]) <= 1e-9 * scaleOfM))
                    *exact = false;
    }
    return out;
}

} // namespace

Matrix4d identityMatrix() {
    Matrix4d m{};
    for (int i = 0; i < 4; ++i)
        m.matrix[i][i] = 1;
    return m;
}

// When a node has `matrix`, its numbers are returned as stored and the TRS keys are not looked at.
// Otherwise the matrix is composed from whichever TRS fields are present.
Matrix4d localMatrix(const json& node) {
    const auto it = node.find("matrix");
    if (it != node.end()) {
        Matrix4d m{};
        for (int k = 0; k < 16; ++k)
            m.matrix[k / 4][k % 4] = (*it)[static_cast<std::size_t>(k)].get<double>();
        return m;
    }
    return composeTrs(nodeTrs(node));
}

// For a matrix node this is a loose decomposition: shear is dropped without an error, so the parts
// need not multiply back to localMatrix(). The calls between the two functions cannot loop,
// because localMatrix() takes its matrix branch here. Absent TRS fields keep the defaults of Trs.
Trs nodeTrs(const json& node) {
    if (node.contains("matrix")) return decomposeLoose(localMatrix(node), nullptr);
    Trs trs;
    trs.t = numbersOf<3>(node, "translation", trs.t);
    trs.r = numbersOf<4>(node, "rotation", trs.r);
    trs.s = numbersOf<3>(node, "scale", trs.s);
    return trs;
}

// The strict counterpart of decomposeLoose: it returns only parts that rebuild m within the
// tolerance, and throws std::invalid_argument otherwise.
Trs decompose(const Matrix4d& m) {
    // The fourth column is compared exactly, with no tolerance. A NaN there is refused too,
    // because it differs from any number.
    if (m.matrix[0][3] != 0 || m.matrix[1][3] != 0 || m.matrix[2][3] != 0 || m.matrix[3][3] != 1)
        throw std::invalid_argument("A glTF node cannot hold a projective matrix.");
    bool exact = false;
    const Trs trs = decomposeLoose(m, &exact);
    const auto finite = [](const auto& values) {
        for (double v : values)
            if (!std::isfinite(v)) return false;
        return true;
    };
    // This test comes before the shear test because an overflowing scale also fails the rebuild
    // and would be reported as shear. An entry of 1e200 is finite, for instance, but its square is
    // not, so the row length becomes infinite.
    if (!finite(trs.t) || !finite(trs.r) || !finite(trs.s))
        throw std::invalid_argument("A glTF node cannot hold this matrix: its scale overflows when "
                                    "decomposed into translation, rotation and scale.");
    if (!exact)
        throw std::invalid_argument(
            "A glTF node stored as translation, rotation and scale cannot hold shear.");
    return trs;
}

// Keeps whichever form the node already uses. The decomposition runs first, even for the matrix
// form where its result is not stored, so an unacceptable matrix throws before the node is
// touched.
void setLocalMatrix(json& node, const Matrix4d& m) {
    const Trs trs = decompose(m);
    if (node.contains("matrix")) {
        json flatM = json::array();
        for (int k = 0; k < 16; ++k)
            flatM.push_back(m.matrix[k / 4][k % 4]);
        node["matrix"] = flatM;
        return;
    }
    // A default value is not added to a node that lacks the key, which keeps the JSON free of
    // redundant fields. A key that exists is overwritten even with the default, since its old
    // value would otherwise stay in force.
    const auto put = [&node](const char* key, const json& value, bool isDefault) {
        if (isDefault && !node.contains(key)) return;
        node[key] = value;
    };
    put("translation", json(trs.t), trs.t == std::array<double, 3>{0, 0, 0});
    put("rotation", json(trs.r), trs.r == std::array<double, 4>{0, 0, 0, 1});
    put("scale", json(trs.s), trs.s == std::array<double, 3>{1, 1, 1});
}

// Returns false when m is singular or the result overflows. In the overflow case `inverse` has
// already been partly written, so callers must not use it after a false return.
bool invertMatrix(const Matrix4d& m, Matrix4d& inverse) {
    // Gauss-Jordan with partial pivoting on [m | I].
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            a[i][j] = j < 4 ? m.matrix[i][j] : (j - 4 == i ? 1 : 0);
    for (int col = 0; col < 4; ++col) {
        // The largest remaining entry of the column becomes the pivot. This limits rounding error
        // and allows a zero on the diagonal as long as a lower row has a usable value.
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        // The negated comparison also rejects a NaN pivot. The limit is absolute and tiny, so
        // matrices with very small scales can still be inverted.
        if (!(std::abs(a[pivot][col]) > 1e-300)) return false;
        if (pivot != col)
            for (int j = 0; j < 8; ++j)
                std::swap(a[col][j], a[pivot][j]);
        // The pivot is copied first because the loop overwrites a[col][col] with 1, and the later
        // columns still need the old value. The factor f below is copied for the same reason: its
        // own entry becomes 0 during the subtraction.
        const double p = a[col][col];
        for (int j = 0; j < 8; ++j)
            a[col][j] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = a[r][col];
            for (int j = 0; j < 8; ++j)
                a[r][j] -= f * a[col][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            inverse.matrix[i][j] = a[i][j + 4];
            if (!std::isfinite(inverse.matrix[i][j])) return false;
        }
    return true;
}

// Compares against the largest magnitude found in either matrix, so one large translation loosens
// the test for every entry: with 1000 as the largest value, differences up to 1e-9 pass. A NaN in
// either matrix makes the result false.
bool nearlyEqual(const Matrix4d& a, const Matrix4d& b) {
    double scale = 1e-300;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            scale = std::max({scale, std::abs(a.matrix[i][j]), std::abs(b.matrix[i][j])});
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::abs(a.matrix[i][j] - b.matrix[i][j]) <= 1e-12 * scale)) return false;
    return true;
}

// Each axis quaternion uses the half angle, so 90 degrees about X alone gives about (0.7071, 0, 0,
// 0.7071). The product qz qy qx turns about X first, then Y, then Z.
std::array<double, 4> quaternionFromEulerXyz(double x, double y, double z) {
    const auto axis = [](int k, double degrees) {
        std::array<double, 4> q{0, 0, 0, std::cos(degrees / kDeg / 2)};
        q[static_cast<std::size_t>(k)] = std::sin(degrees / kDeg / 2);
        return q;
    };
    return multiply(multiply(axis(2, z), axis(1, y)), axis(0, x));
}

// Y comes out between -90 and 90 degrees, so angles need not read back as they were entered: (0,
// 120, 0) returns as (180, 60, 180), which is the same rotation.
std::array<double, 3> eulerXyzFromQuaternion(const std::array<double, 4>& q) {
    const Mat3 r = rotationOf(q);
    // Rounding can push the sine slightly beyond 1, where asin would return NaN, so it is clamped.
    const double sb = std::max(-1.0, std::min(1.0, -r[2][0]));
    const double b = std::asin(sb);
    double a, c;
    if (std::abs(sb) < 1 - 1e-12) {
        a = std::atan2(r[2][1], r[2][2]);
        c = std::atan2(r[1][0], r[0][0]);
    } else {
        // With Y at plus or minus 90 degrees, X and Z turn about the same axis and only their
        // combination is determined. Z is set to 0 and X takes the whole turn, read from entries
        // that do not vanish in this position.
        c = 0;
        a = std::atan2(-r[1][2], r[1][1]);
    }
    return {a * kDeg, b * kDeg, c * kDeg};
}

// Reads the node's own flag only; ancestors are not consulted. If any level of the lookup is
// absent, the node counts as visible.
bool nodeVisible(const json& node) {
    const auto ext = node.find("extensions");
    if (ext == node.end()) return true;
    const auto vis = ext->find("KHR_node_visibility");
    if (vis == ext->end()) return true;
    const auto v = vis->find("visible");
    return v == vis->end() || v->get<bool>();
}

namespace {

bool finiteMatrix(const Matrix4d& m) {
    for (const auto& row : m.matrix)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

// The world matrix of the gateway the document hangs below (identity when
// top-level), so that finite local values cannot multiply out to infinity
// across it.
Matrix4d gatewayWorld(const DocumentData& d) {
    const Path gateway = mountedGateway(d);
    if (gateway.empty()) return identityMatrix();
    // The item's inclusive matrix already covers everything above the gateway. A gateway that
    // yields no Transform3d contributes nothing, hence the identity.
    const auto t = Transform3d::transform3d(Hierarchy::createItem(gateway));
    return t ? t->inclusiveMatrix() : identityMatrix();
}

// `world` is the world matrix proposed for `index`; descendants use their stored local matrices.
// Returns a description of the first non-finite matrix met, or an empty string. The explicit stack
// keeps deep hierarchies from exhausting the call stack.
std::string belowProblem(const DocumentData& d, int index, const Matrix4d& world) {
    if (!finiteMatrix(world))
        return "the world matrix of " + d.label(index) + " would not be finite";
    std::vector<std::pair<int, Matrix4d>> todo{{index, world}};
    while (!todo.empty()) {
        const auto [n, m] = todo.back();
        todo.pop_back();
        for (int c : d.childrenOf(n)) {
            // Out-of-range children are skipped, and a child listed under several nodes is
            // followed only from its recorded parent.
            if (c < 0 || c >= d.nodeCount() || d.parent[static_cast<std::size_t>(c)] != n) continue;
            const Matrix4d w = localMatrix(d.nodeJson(c)) * m;
            if (!finiteMatrix(w))
                return "the world matrix of " + d.label(c) + " would not be finite";
            todo.emplace_back(c, w);
        }
    }
    return {};
}

} // namespace

// Tests `node` as a candidate in place of the stored JSON of `index`, so an edit can be judged
// before it is written. The subtree is checked as well, because finite local values can still
// overflow when multiplied down the hierarchy.
std::string worldProblem(const DocumentData& d, int index, const json& node) {
    Matrix4d parentWorld = identityMatrix();
    // Walks from the nearest parent outwards. With row vectors each further ancestor multiplies on
    // the right.
    for (int i = d.parent[static_cast<std::size_t>(index)]; i >= 0;
         i = d.parent[static_cast<std::size_t>(i)])
        parentWorld = parentWorld * localMatrix(d.nodeJson(i));
    return belowProblem(d, index, localMatrix(node) * parentWorld * gatewayWorld(d));
}

// Checks the document as stored, root by root, and stops at the first problem.
std::string worldProblem(const DocumentData& d) {
    const Matrix4d top = gatewayWorld(d);
    for (int r : d.roots) {
        if (r < 0 || r >= d.nodeCount()) continue;
        std::string problem = belowProblem(d, r, localMatrix(d.nodeJson(r)) * top);
        if (!problem.empty()) return problem;
    }
    return {};
}

void notifyTransform(const DocumentData& d, int index) {
    // Asking for observers first avoids building the path when nobody listens. One notification
    // goes out for the edited node; its descendants get none from here.
    if (Transform3d::hasObservers(d.id)) Transform3d::notify(d.pathOf(index));
}

void notifyVisibility(const DocumentData& d, int index) {
    Object3d::notify(VisibilityChanged(d.pathOf(index)));
}

namespace {

// The node fields an edit writes (absent: erased), and optionally the
// document's extensionsUsed.
struct Fields {
    std::vector<std::pair<std::string, std::optional<json>>> node;
    // Separate from `used` because an empty `used` already means that extensionsUsed is to be
    // erased. With this flag false the list is left alone.
    bool touchesUsed = false;
    std::optional<json> used;
};

std::optional<json> fieldOf(const json& o, const std::string& key) {
    const auto it = o.find(key);
    return it == o.end() ? std::nullopt : std::optional<json>(*it);
}

// Reads the present values of exactly the fields that `like` would write. A field absent now is
// recorded as absent, so applying the result removes it again instead of leaving a default behind.
Fields capture(const DocumentData& d, int index, const Fields& like) {
    Fields out;
    for (const auto& [key, value] : like.node)
        out.node.emplace_back(key, fieldOf(d.nodeJson(index), key));
    out.touchesUsed = like.touchesUsed;
    if (like.touchesUsed) out.used = fieldOf(d.file.document, "extensionsUsed");
    return out;
}

// Serves both directions: redo passes the new fields and undo the captured ones. It does no
// checking, so the caller must have validated the values.
void apply(DocumentData& d, int index, const Fields& f) {
    json& node = d.nodeJson(index);
    for (const auto& [key, value] : f.node)
        if (value)
            node[key] = *value;
        else
            node.erase(key);
    if (f.touchesUsed) {
        if (f.used)
            d.file.document["extensionsUsed"] = *f.used;
        else
            d.file.document.erase("extensionsUsed");
    }
}

json flat(const Matrix4d& m) {
    json out = json::array();
    for (int k = 0; k < 16; ++k)
        out.push_back(m.matrix[k / 4][k % 4]);
    return out;
}

// glTF allows a node either `matrix` or TRS properties, not both, so the matrix is erased in the
// same edit that writes the three parts.
Fields trsFields(const Trs& trs) {
    return {{{"matrix", std::nullopt},
             {"translation", json(trs.t)},
             {"rotation", json(trs.r)},
             {"scale", json(trs.s)}},
            false,
            std::nullopt};
}

// These overloads let ValueCmd test its whole argument pack with one fold expression, whatever the
// types. A bool has no non-finite value and always passes.
bool finiteArg(double v) {
    return std::isfinite(v);
}
bool finiteArg(bool) {
    return true;
}
bool finiteArg(const Matrix4d& m) {
    for (const auto& row : m.matrix)
        for (double v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

// Checks the computed fields rather than the arguments, since finite arguments can still overflow
// on the way. Erased fields have no value to check.
void checkFinite(const Fields& f, const std::string& label) {
    for (const auto& [key, value] : f.node)
        if (value && !finiteJson(*value)) {
            std::string why = "Cannot edit the transform of ";
            why += label;
            why += ": the ";
            why += key;
            why += " would not be finite (the numbers overflow).";
            throw std::invalid_argument(why);
        }
}

// A value edit of one node. `compute` makes the fields from the node as it
// was before the command (and the arguments); set() recomputes them, and
// applies them at once when the command is done, as a manipulator needs.
template <typename Base, typename... A> class ValueCmd : public Base {
public:
    using Compute = std::function<Fields(const json& node, const json& used, A...)>;
    using Notify = void (*)(const DocumentData&, int);

    // The node is remembered by key and path, and the index is looked up again at each run. The
    // arguments are copied into fRecompute, so a matrix passed by reference need not outlive the
    // call. That closure also captures `this`, so the command must stay at its address.
    ValueCmd(const std::shared_ptr<DocumentData>& d, int index, Compute compute, Notify notify,
             A... args)
        : Base(d->pathOf(index)), fD(d), fKey(d->keyOf(index)), fNodeBefore(d->nodeJson(index)),
          fUsedBefore(d->file.document.value("extensionsUsed", json())),
          fCompute(std::move(compute)), fNotify(notify),
          fRecompute([this, args...]() { fAfter = fCompute(fNodeBefore, fUsedBefore, args...); }) {
        // NaN and infinity have no JSON form (they would be saved as null,
        // and the file refused): refused as arguments and as results (a
        // decomposition or a product can overflow).
        if (!(finiteArg(args) && ...))
            throw std::invalid_argument("Cannot edit the transform of " + d->label(index) +
                                        ": the values must be finite numbers.");
        // Computing once here makes an impossible edit throw when the command is created. The
        // world matrices are not tested until the first run.
        fAfter = fCompute(fNodeBefore, fUsedBefore, args...);
        checkFinite(fAfter, d->label(index));
        fBefore = capture(*d, index, fAfter);
    }

    void execute() override { redo(); }
    void redo() override {
        const int i = live();
        // Zero means the command has never run. Later redos skip this block and write the stored
        // fAfter again.
        if (!fRevisionAfter) {
            // The fields are made again from the document as it is when the
            // command first runs: one made before another edit (a rotation
            // that turned a matrix into TRS, another node shown) must not
            // write what no longer fits (both forms, a stale extensionsUsed).
            fNodeBefore = fD->nodeJson(i);
            fUsedBefore = fD->file.document.value("extensionsUsed", json());
            fRecompute();
            checkFinite(fAfter, PathString::string(this->path()));
            // All checks come before apply(), so a throw leaves the document unchanged and the
            // command still counts as not run.
            checkWorld(i, fAfter);
            fBefore = capture(*fD, i, fAfter);
        }
        apply(*fD, i, fAfter);
        // The command takes one new revision number on its first run and keeps it. With revision 7
        // and counter 9, the first run sets 10, undo returns to 7 and redo to 10, so the same
        // content gets the same number again.
        if (!fRevisionAfter) {
            fRevisionBefore = fD->revision;
            fRevisionAfter = ++fD->revisionCounter;
        }
        fD->revision = fRevisionAfter;
        fDone = true;
        fNotify(*fD, i);
    }
    void undo() override {
        const int i = live();
        apply(*fD, i, fBefore);
        fD->revision = fRevisionBefore;
        fDone = false;
        fNotify(*fD, i);
    }
    // Replaces the arguments and reports failure as false instead of throwing; the previous fields
    // then stay in place. The computation starts from fNodeBefore, not from the last result, so
    // repeated calls do not accumulate: setting a scale of 2 and then 3 gives 3.
    bool set(A... args) override {
        try {
            if (!(finiteArg(args) && ...)) return false;
            Fields after = fCompute(fNodeBefore, fUsedBefore, args...);
            checkFinite(after, PathString::string(this->path()));
            // A command that has been done is tested here, because redo() tests the world matrices
            // only on the first run.
            if (fDone) checkWorld(live(), after);
            fAfter = std::move(after);
            // The closure must be replaced too, or the first run would recompute from the earlier
            // arguments and discard this change.
            fRecompute = [this, args...]() {
                fAfter = fCompute(fNodeBefore, fUsedBefore, args...);
            };
        } catch (const std::exception&) {
            return false;
        }
        if (fDone) redo();
        return true;
    }

private:
    int live() const { return fD->liveIndex(fKey, this->path(), "The node "); }
    // Applies the fields to a copy of the node in the same way as apply() does, so the test does
    // not touch the document.
    void checkWorld(int i, const Fields& after) const {
        json node = fD->nodeJson(i);
        for (const auto& [key, value] : after.node)
            if (value)
                node[key] = *value;
            else
                node.erase(key);
        const std::string problem = worldProblem(*fD, i, node);
        if (!problem.empty())
            throw std::invalid_argument("Cannot edit the transform of " +
                                        PathString::string(this->path()) + ": " + problem + ".");
    }

    std::shared_ptr<DocumentData> fD;
    NodeKey fKey;
    // Taken when the command is created, taken again at the first run, and fixed from then on as
    // the base for set().
    json fNodeBefore, fUsedBefore;
    Compute fCompute;
    Notify fNotify;
    Fields fBefore, fAfter;
    std::function<void()> fRecompute; // fAfter from fNodeBefore and the first arguments
    std::uint64_t fRevisionBefore = 0, fRevisionAfter = 0;
    bool fDone = false;
};

using Value3Cmd = ValueCmd<SetValue3UndoableCommand<double>, double, double, double>;
using MatrixCmd = ValueCmd<SetValueUndoableCommand<const Matrix4d&>, const Matrix4d&>;
using BoolCmd = ValueCmd<SetValueUndoableCommand<bool>, bool>;

Fields translationFields(const json& node, const json&, double x, double y, double z) {
    if (node.contains("matrix")) {
        // The matrix form stays: only its translation row changes.
        json m = node["matrix"];
        // Elements 12 to 14 are row 3, columns 0 to 2 (12 / 4 = 3, 12 % 4 = 0). The other numbers
        // keep their stored JSON values.
        m[12] = x;
        m[13] = y;
        m[14] = z;
        return {{{"matrix", m}}, false, std::nullopt};
    }
    return {{{"translation", json::array({x, y, z})}}, false, std::nullopt};
}

// A node in TRS form changes only its `rotation`. A matrix node is converted to TRS, because a new
// rotation affects all nine entries of the upper block.
Fields rotationFields(const json& node, const json&, double x, double y, double z) {
    const auto q = quaternionFromEulerXyz(x, y, z);
    if (node.contains("matrix")) {
        Trs trs = nodeTrs(node);
        trs.r = q;
        return trsFields(trs);
    }
    return {{{"rotation", json(q)}}, false, std::nullopt};
}

// Works like rotationFields: a matrix node is converted to TRS, keeping the decomposed translation
// and rotation, while a TRS node changes only its `scale`.
Fields scaleFields(const json& node, const json&, double x, double y, double z) {
    if (node.contains("matrix")) {
        Trs trs = nodeTrs(node);
        trs.s = {x, y, z};
        return trsFields(trs);
    }
    return {{{"scale", json::array({x, y, z})}}, false, std::nullopt};
}

Fields matrixFields(const json& node, const json&, const Matrix4d& m) {
    if (node.contains("matrix")) {
        // A glTF matrix must decompose into translation, rotation and scale.
        try {
            decompose(m);
        } catch (const std::invalid_argument& e) {
            const std::string why = e.what();
            // The case is recognised by the word "shear" in the message from decompose(), so
            // rewording that message breaks this test. Projective and overflow errors pass through
            // unchanged.
            if (why.find("shear") == std::string::npos) throw;
            throw std::invalid_argument("A glTF node's matrix cannot hold shear: it must "
                                        "decompose into translation, rotation and scale.");
        }
        // The matrix is stored as given; the decomposition above served only as a check.
        return {{{"matrix", flat(m)}}, false, std::nullopt};
    }
    return trsFields(decompose(m));
}

// Whether a node other than `self` holds KHR_node_visibility.
bool othersUseVisibility(const DocumentData& d, const json* self) {
    // `self` is matched by address, so it must point at the node inside this document and not at a
    // copy. With a null `self` every node is examined.
    for (int i = 0; i < d.nodeCount(); ++i) {
        const json& n = d.nodeJson(i);
        if (&n == self) continue;
        const auto ext = n.find("extensions");
        if (ext != n.end() && ext->contains("KHR_node_visibility")) return true;
    }
    return false;
}

// Computes the new `extensions` object and, when needed, the new extensionsUsed list. Hiding
// writes `visible` as false and lists the extension once. Showing removes the flag instead of
// writing true, as a missing flag already means visible.
Fields visibilityFields(const json& node, const json& used, bool visible, bool othersUse) {
    json ext = node.value("extensions", json::object());
    Fields f;
    if (!visible) {
        ext["KHR_node_visibility"]["visible"] = false;
        json u = used.is_array() ? used : json::array();
        if (std::find(u.begin(), u.end(), json("KHR_node_visibility")) == u.end())
            u.push_back("KHR_node_visibility");
        f.touchesUsed = true;
        f.used = u;
    } else if (ext.contains("KHR_node_visibility")) {
        ext["KHR_node_visibility"].erase("visible");
        // If the extension object still holds other members it stays, and the extension then
        // remains listed as used.
        if (ext["KHR_node_visibility"].empty()) ext.erase("KHR_node_visibility");
        // The last node to use the extension shows again: the document no
        // longer uses it.
        if (!ext.contains("KHR_node_visibility") && !othersUse && used.is_array()) {
            json u = json::array();
            for (const auto& e : used)
                if (e != "KHR_node_visibility") u.push_back(e);
            // The list is touched only if something was removed. ["A", "KHR_node_visibility"]
            // becomes ["A"], while a list holding only this extension becomes empty: `used` then
            // stays unset and the key is erased.
            if (u.size() != used.size()) {
                f.touchesUsed = true;
                if (!u.empty()) f.used = u;
            }
        }
    }
    // An `extensions` object left without entries is removed from the node rather than stored
    // empty.
    f.node.emplace_back("extensions", ext.empty() ? std::nullopt : std::optional<json>(ext));
    return f;
}

// Being noreturn, it lets the command methods that call it end without a return value.
[[noreturn]] void refusePivot(const Path& path, const char* what) {
    throw std::invalid_argument("Cannot set the " + std::string(what) + " of " +
                                PathString::string(path) + ": glTF nodes have no " + what + ".");
}

// Caches no transform values: each getter resolves the key to the current index and reads the
// JSON, so edits and undos show up at once. The command methods only build a command; the document
// changes when it is executed.
class GltfTransform3d : public Transform3d {
public:
    // `d` has been moved from by the time the key is made, so the key is taken from fD. This
    // relies on fD being declared before fKey.
    GltfTransform3d(std::shared_ptr<DocumentData> d, SceneItem::Ptr item, int index)
        : fD(std::move(d)), fItem(std::move(item)), fKey(fD->keyOf(index)) {}

    const Path& path() const override { return fItem->path(); }
    SceneItem::Ptr sceneItem() const override { return fItem; }

    std::shared_ptr<UndoableCommand> translateCmd(double x, double y, double z) override {
        return std::make_shared<Value3Cmd>(fD, index(), translationFields, notifyTransform, x, y,
                                           z);
    }
    Vector3d translation() const override {
        const Trs t = nodeTrs(node());
        return Vector3d(t.t[0], t.t[1], t.t[2]);
    }
    std::shared_ptr<UndoableCommand> rotateCmd(double x, double y, double z) override {
        return std::make_shared<Value3Cmd>(fD, index(), rotationFields, notifyTransform, x, y, z);
    }
    Vector3d rotation() const override {
        const auto e = eulerXyzFromQuaternion(nodeTrs(node()).r);
        return Vector3d(e[0], e[1], e[2]);
    }
    std::shared_ptr<UndoableCommand> scaleCmd(double x, double y, double z) override {
        return std::make_shared<Value3Cmd>(fD, index(), scaleFields, notifyTransform, x, y, z);
    }
    Vector3d scale() const override {
        const Trs t = nodeTrs(node());
        return Vector3d(t.s[0], t.s[1], t.s[2]);
    }
    std::shared_ptr<UndoableCommand> rotatePivotCmd(double, double, double) override {
        refusePivot(path(), "rotate pivot");
    }
    Vector3d rotatePivot() const override { return Vector3d(); }
    std::shared_ptr<UndoableCommand> scalePivotCmd(double, double, double) override {
        refusePivot(path(), "scale pivot");
    }
    Vector3d scalePivot() const override { return Vector3d(); }
    std::shared_ptr<UndoableCommand> translateRotatePivotCmd(double, double, double) override {
        refusePivot(path(), "rotate pivot translation");
    }
    std::shared_ptr<UndoableCommand> translateScalePivotCmd(double, double, double) override {
        refusePivot(path(), "scale pivot translation");
    }
    std::shared_ptr<UndoableCommand> shearCmd(double, double, double) override {
        refusePivot(path(), "shear");
    }
    std::shared_ptr<UndoableCommand> setMatrixCmd(const Matrix4d& m) override {
        return std::make_shared<MatrixCmd>(fD, index(), matrixFields, notifyTransform, m);
    }
    Matrix4d matrix() const override { return localMatrix(node()); }
    // Covers the node up to its root within this document. The gateway above the document is not
    // included.
    Matrix4d segmentInclusiveMatrix() const override { return chain(index()); }
    Matrix4d segmentExclusiveMatrix() const override {
        const int p = fD->parent[static_cast<std::size_t>(index())];
        return p >= 0 ? chain(p) : identityMatrix();
    }

private:
    int index() const { return fD->liveIndex(fKey, path()); }
    const json& node() const { return fD->nodeJson(index()); }
    // Starts at `from` and multiplies each parent on the right, the order row vectors need. A root
    // has a negative parent, which ends the loop.
    Matrix4d chain(int from) const {
        Matrix4d m = identityMatrix();
        for (int i = from; i >= 0; i = fD->parent[static_cast<std::size_t>(i)])
            m = m * localMatrix(fD->nodeJson(i));
        return m;
    }

    std::shared_ptr<DocumentData> fD;
    SceneItem::Ptr fItem;
    NodeKey fKey;
};

struct Box {
    bool valid = false;
    std::array<double, 3> lo{0, 0, 0}, hi{0, 0, 0};
    void add(const std::array<double, 3>& p) {
        // The first point replaces the initial zeros. Without this, a box lying entirely away from
        // the origin would be stretched to include it.
        if (!valid) {
            lo = hi = p;
            valid = true;
            return;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
};

// The node's own mesh box: the POSITION accessors' min and max.
Box meshBox(const DocumentData& d, const json& node) {
    Box box;
    if (!node.contains("mesh")) return box;
    const json& meshes = d.file.document["meshes"];
    const json& mesh = meshes[node["mesh"].get<std::size_t>()];
    if (!mesh.contains("primitives")) return box;
    // Primitives without positions, or whose accessor lacks bounds, add nothing. If none
    // contributes, the box stays invalid, which differs from a box of zero size.
    for (const auto& prim : mesh["primitives"]) {
        if (!prim.contains("attributes") || !prim["attributes"].contains("POSITION")) continue;
        const json& acc =
            d.file.document["accessors"][prim["attributes"]["POSITION"].get<std::size_t>()];
        if (!acc.contains("min") || !acc.contains("max")) continue;
        box.add({acc["min"][0].get<double>(), acc["min"][1].get<double>(),
                 acc["min"][2].get<double>()});
        box.add({acc["max"][0].get<double>(), acc["max"][1].get<double>(),
                 acc["max"][2].get<double>()});
    }
    return box;
}

// Like the transform class, it keeps a key instead of an index and reads the document at each
// call.
class GltfObject3d : public Object3d {
public:
    GltfObject3d(std::shared_ptr<DocumentData> d, SceneItem::Ptr item, int index)
        : fD(std::move(d)), fItem(std::move(item)), fKey(fD->keyOf(index)) {}

    SceneItem::Ptr sceneItem() const override { return fItem; }
    // In the node's own space: its mesh, and each child's box through the
    // child's local matrix. Post-order without recursion.
    BBox3d boundingBox() const override {
        const int root = index();
        // The list grows while it is scanned, which puts parents before their children. Going
        // through it backwards then finishes the children's boxes before the parent needs them.
        // The scan uses an index because push_back may move the storage.
        std::vector<int> order{root};
        for (std::size_t i = 0; i < order.size(); ++i)
            for (int c : fD->childrenOf(order[i]))
                order.push_back(c);
        std::unordered_map<int, Box> boxes;
        for (std::size_t i = order.size(); i-- > 0;) {
            const int n = order[i];
            Box box = meshBox(*fD, fD->nodeJson(n));
            for (int c : fD->childrenOf(n)) {
                const Box& cb = boxes[c];
                if (!cb.valid) continue;
                const Matrix4d m = localMatrix(fD->nodeJson(c));
                // The three bits of `corner` choose low or high per axis: 5 is binary 101, so high
                // X, low Y, high Z. All eight corners are needed because a rotation can make any
                // of them the extreme one. The result encloses the child's transformed box and can
                // be larger than the geometry itself.
                for (int corner = 0; corner < 8; ++corner) {
                    const double p[3] = {(corner & 1) ? cb.hi[0] : cb.lo[0],
                                         (corner & 2) ? cb.hi[1] : cb.lo[1],
                                         (corner & 4) ? cb.hi[2] : cb.lo[2]};
                    std::array<double, 3> q{};
                    for (int k = 0; k < 3; ++k)
                        q[static_cast<std::size_t>(k)] = p[0] * m.matrix[0][k] +
                                                         p[1] * m.matrix[1][k] +
                                                         p[2] * m.matrix[2][k] + m.matrix[3][k];
                    box.add(q);
                }
                // The child's box is now merged and is dropped to keep the map small.
                boxes.erase(c);
            }
            boxes[n] = box;
        }
        const Box& b = boxes[root];
        if (!b.valid) return BBox3d();
        return BBox3d(Vector3d(b.lo[0], b.lo[1], b.lo[2]), Vector3d(b.hi[0], b.hi[1], b.hi[2]));
    }
    bool visibility() const override { return nodeVisible(fD->nodeJson(index())); }
    // Runs the command and lets it go, so this call leaves the caller nothing to undo. Use
    // visibleCmd() for an undoable change.
    void setVisibility(bool visible) override { visibleCmd(visible)->execute(); }
    std::shared_ptr<UndoableCommand> visibleCmd(bool visible) override {
        return makeVisibilityCmd(fD, index(), visible);
    }

private:
    int index() const { return fD->liveIndex(fKey, fItem->path()); }
    std::shared_ptr<DocumentData> fD;
    SceneItem::Ptr fItem;
    NodeKey fKey;
};

} // namespace

std::shared_ptr<UndoableCommand> makeVisibilityCmd(const std::shared_ptr<DocumentData>& d,
                                                   int index, bool visible) {
    // The callback holds the document weakly and the node by key. The key is resolved at each
    // computation, so the search for other users of the extension sees the document as it is then,
    // not as it was when the command was made.
    const std::weak_ptr<DocumentData> weak = d;
    const NodeKey key = d->keyOf(index);
    const auto compute = [weak, key](const json& node, const json& used, bool v) {
        const auto doc = weak.lock();
        const int i = doc ? doc->indexOfKey(key) : -1;
        // If the document is gone, other users are assumed, which leaves extensionsUsed alone when
        // the node is shown.
        const bool others = !doc || othersUseVisibility(*doc, i < 0 ? nullptr : &doc->nodeJson(i));
        return visibilityFields(node, used, v, others);
    };
    return std::make_shared<BoolCmd>(d, index, compute, notifyVisibility, visible);
}

// The implementing classes are local to this source file, so this function and makeObject3d are
// how other code obtains them.
std::shared_ptr<Transform3d> makeTransform3d(const std::shared_ptr<DocumentData>& d,
                                             const SceneItem::Ptr& item, int index) {
    return std::make_shared<GltfTransform3d>(d, item, index);
}

std::shared_ptr<Object3d> makeObject3d(const std::shared_ptr<DocumentData>& d,
                                       const SceneItem::Ptr& item, int index) {
    return std::make_shared<GltfObject3d>(d, item, index);
}

} // namespace VeskGltf
