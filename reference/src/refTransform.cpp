// SPDX-License-Identifier: Apache-2.0
// Transform3d, Camera and Object3d of the reference runtime, with their
// value-setting commands. Each command captures the previous value, in the
// form the model stores it, when it is made, so undo restores it exactly;
// set() updates the value a command applies and, once the command is done,
// applies it at once (what an interactive manipulator needs).
//
// A command refuses (std::invalid_argument, nothing changed) a value the
// model cannot hold (non-finite numbers, an inconsistent camera) when it is
// made, and, since a host may keep it while the scene changes, checks again
// whenever it runs: a node deleted meanwhile is refused rather than edited
// and notified under the partial path of its detached subtree.
#include "refInternal.h"

#include <vesk/baseUndoableCommands.h>
#include <vesk/camera.h>
#include <vesk/hierarchy.h>
#include <vesk/mount.h>
#include <vesk/object3d.h>
#include <vesk/pathString.h>
#include <vesk/transform3d.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

using namespace Vesk_v3;

namespace VeskRef {

// --- World matrices across gateways ---------------------------------------------------

Mat4 worldMatrix(const RuntimeData& rt, NodeId node) {
    Mat4 m = node == kPseudoRoot ? identity() : rt.scene.inclusiveMatrix(node);
    for (const RuntimeData* r = &rt; r->mountParent && r->reachable(); r = r->mountParent.get())
        m = multiply(m, r->mountParent->scene.inclusiveMatrix(r->gatewayNode));
    return m;
}

namespace {
bool finite(const Mat4& m) {
    for (const auto& row : m)
        for (double d : row)
            if (!std::isfinite(d)) return false;
    return true;
}
} // namespace

namespace {
// The world matrices of the items of runtime `mounted` below `gateway`, were
// the gateway's world matrix `gatewayWorld`: why one would not be finite, or
// nothing. The walk stays in that runtime (its own mounts check themselves).
std::string mountedWorldProblem(const SceneItem::Ptr& gateway, Rtid mounted,
                                const Mat4& gatewayWorld) {
    if (!gateway) return {};
    const auto top = Hierarchy::hierarchy(gateway);
    if (!top) return {};
    SceneItemList todo;
    for (const auto& child : top->children())
        if (child && child->runTimeId() == mounted) todo.push_back(child);
    while (!todo.empty()) {
        const SceneItem::Ptr item = todo.back();
        todo.pop_back();
        if (const auto t = Transform3d::transform3d(item)) {
            const Mat4 w = multiply(fromMatrix4d(t->segmentInclusiveMatrix()), gatewayWorld);
            if (!finite(w))
                return "the world matrix of " + PathString::string(item->path()) +
                       " would not be finite";
        }
        if (const auto h = Hierarchy::hierarchy(item))
            for (const auto& child : h->children())
                if (child && child->runTimeId() == mounted) todo.push_back(child);
    }
    return {};
}
} // namespace

std::string worldProblem(const RuntimeData& rt, NodeId node, const Xform& x,
                         const Mat4& parentWorld) {
    const Mat4 world = multiply(x.matrix(), parentWorld);
    if (!finite(world)) return "its world matrix would not be finite";
    // Depth first without recursion; a gateway's world matrix carries on
    // into the top of the runtime hung below it.
    struct Entry {
        const RuntimeData* rt;
        NodeId node;
        Mat4 world;
    };
    std::vector<Entry> todo{{&rt, node, world}};
    // Documents of other runtimes mounted below a node (vesk/mount.h) hang
    // from its world matrix too: gateway node -> mounted runtimes, per scene,
    // found once per scene the walk enters (mounts are few).
    const std::vector<Mount::Record> mounts = Mount::list();
    std::unordered_map<const RuntimeData*, std::unordered_map<NodeId, std::vector<Rtid>>> foreign;
    const auto foreignIn = [&](const RuntimeData* in) -> const auto& {
        auto [it, fresh] = foreign.try_emplace(in);
        if (fresh)
            for (const Mount::Record& record : mounts) {
                const NodeId g = in->nodeAt(record.gateway);
                if (g == kNoNode) continue;
                const auto nested = in->nestedAt(g);
                if (!nested || nested->id != record.runTimeId)
                    it->second[g].push_back(record.runTimeId);
            }
        return it->second;
    };
    while (!todo.empty()) {
        const Entry e = todo.back();
        todo.pop_back();
        const RuntimeData* in = e.rt;
        NodeId n = e.node;
        if (!mounts.empty() && n != kPseudoRoot) {
            const auto& here = foreignIn(in);
            if (const auto found = here.find(n); found != here.end())
                for (Rtid mounted : found->second) {
                    std::string problem = mountedWorldProblem(in->itemOf(n), mounted, e.world);
                    if (!problem.empty()) return problem;
                }
        }
        if (n != kPseudoRoot)
            if (const auto below = in->nestedAt(n)) {
                in = below.get();
                n = kPseudoRoot;
            }
        for (NodeId c : in->scene.node(n).children) {
            const auto& child = in->scene.node(c);
            const Mat4 w = child.xform ? multiply(child.xform->matrix(), e.world) : e.world;
            if (!finite(w)) return "the world matrix of " + child.name + " would not be finite";
            todo.push_back({in, c, w});
        }
    }
    return {};
}

bool invertAffine(const Mat4& m, Mat4& inverse) {
    // Row vectors: p' = p L + t, so p = (p' - t) L^-1.
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2],
                 g = m[2][0], h = m[2][1], k = m[2][2];
    const double c00 = e * k - f * h, c01 = c * h - b * k, c02 = b * f - c * e;
    const double det = a * c00 + b * (f * g - d * k) + c * (d * h - e * g);
    if (!std::isfinite(det) || det == 0) return false;
    Mat4 inv{};
    inv[0][0] = c00 / det;
    inv[0][1] = c01 / det;
    inv[0][2] = c02 / det;
    inv[1][0] = (f * g - d * k) / det;
    inv[1][1] = (a * k - c * g) / det;
    inv[1][2] = (c * d - a * f) / det;
    inv[2][0] = (d * h - e * g) / det;
    inv[2][1] = (b * g - a * h) / det;
    inv[2][2] = (a * e - b * d) / det;
    for (int j = 0; j < 3; ++j)
        inv[3][j] = -(m[3][0] * inv[0][j] + m[3][1] * inv[1][j] + m[3][2] * inv[2][j]);
    inv[3][3] = 1;
    if (!finite(inv)) return false;
    inverse = inv;
    return true;
}

Xform refit(const Xform& x, const Mat4& m, const std::string& what) {
    const Mat4 target = multiply(x.matrix(), m);
    // Scale, shear and rotation hold every invertible linear part; the
    // pivots only move the translation, which is solved for last.
    Xform fitted = Xform::fromMatrix(target);
    fitted.rp = x.rp;
    fitted.rpt = x.rpt;
    fitted.sp = x.sp;
    fitted.spt = x.spt;
    fitted.t = {0, 0, 0};
    const Mat4 moved = fitted.matrix();
    for (int j = 0; j < 3; ++j)
        fitted.t[j] = target[3][j] - moved[3][j];
    const Mat4 got = fitted.matrix();
    double size = 1;
    for (const auto& row : target)
        for (double v : row)
            size = std::max(size, std::fabs(v));
    bool exact = finite(got) && SceneModel::xformProblem(fitted).empty();
    for (int i = 0; exact && i < 4; ++i)
        for (int j = 0; exact && j < 4; ++j)
            exact = std::fabs(got[i][j] - target[i][j]) <= 1e-9 * size;
    if (!exact)
        throw std::invalid_argument("Cannot keep " + what +
                                    " where it is: no transform of scale, shear, rotation and "
                                    "translation gives its new local matrix (a scale of 0, or "
                                    "numbers too large).");
    return fitted;
}

namespace {

// One mechanism for every value command: the value lives in the model and
// is read and written by the two functions of a Slot.
// A Slot also names its action ("transform") for errors and says why a
// value cannot be written now (empty: it can).
template <typename Base, typename V, typename Slot> class ModelValueCmd : public Base {
public:
    // The maker checked that `node` is of the runtime's scene now.
    ModelValueCmd(const Path& path, std::shared_ptr<RuntimeData> rt, NodeId node, Slot slot, V next)
        : Base(path), fRt(std::move(rt)), fNode(*fRt, node), fSlot(slot),
          fPrev(slot.read(*fRt, node)), fNext(std::move(next)) {
        check(fNext);
    }

    void undo() override {
        check(fPrev);
        fSlot.write(*fRt, fNode.id(), fPrev);
        fDone = false;
    }
    void redo() override {
        check(fNext);
        fSlot.write(*fRt, fNode.id(), fNext);
        fDone = true;
    }

protected:
    // Refuses (false, nothing changed) what redo() would refuse.
    bool update(V value) {
        if (!fNode.current(*fRt) || !isLive(*fRt, fNode.id()) ||
            !fSlot.problem(*fRt, fNode.id(), value).empty())
            return false;
        fNext = std::move(value);
        if (fDone) fSlot.write(*fRt, fNode.id(), fNext);
        return true;
    }

private:
    void check(const V& value) const {
        const NodeId node = fNode.get(*fRt, fSlot.action());
        checkLive(*fRt, node, fSlot.action());
        const std::string problem = fSlot.problem(*fRt, node, value);
        if (!problem.empty())
            throw std::invalid_argument(std::string("Cannot ") + fSlot.action() + " " +
                                        PathString::string(fRt->pathOf(node)) + ": " + problem +
                                        ".");
    }

    std::shared_ptr<RuntimeData> fRt;
    HeldNode fNode;
    Slot fSlot;
    V fPrev, fNext;
    bool fDone = false;
};

// --- Transform ------------------------------------------------------------------------

// What a transform edit checks: the components, and the world matrices
// below the node, through the gateways above and below it.
std::string xformProblem(const RuntimeData& rt, NodeId n, const Xform& x) {
    const std::string problem = SceneModel::xformProblem(x);
    return problem.empty() ? worldProblem(rt, n, x, worldMatrix(rt, rt.scene.node(n).parent))
                           : problem;
}

struct XformFieldSlot {
    Vec3 Xform::*field;
    const char* action() const { return "transform"; }
    Vec3 read(const RuntimeData& rt, NodeId n) const { return rt.scene.xform(n).*field; }
    std::string problem(const RuntimeData& rt, NodeId n, const Vec3& v) const {
        Xform x = rt.scene.xform(n);
        x.*field = v;
        return xformProblem(rt, n, x);
    }
    void write(RuntimeData& rt, NodeId n, const Vec3& v) const {
        Xform x = rt.scene.xform(n);
        x.*field = v;
        rt.scene.setXform(n, x);
        notifyTransform(rt, n);
    }
};

struct XformSlot {
    const char* action() const { return "transform"; }
    Xform read(const RuntimeData& rt, NodeId n) const { return rt.scene.xform(n); }
    std::string problem(const RuntimeData& rt, NodeId n, const Xform& x) const {
        return xformProblem(rt, n, x);
    }
    void write(RuntimeData& rt, NodeId n, const Xform& x) const {
        rt.scene.setXform(n, x);
        notifyTransform(rt, n);
    }
};

class Vec3Cmd : public ModelValueCmd<SetValue3UndoableCommand<double>, Vec3, XformFieldSlot> {
public:
    using ModelValueCmd::ModelValueCmd;
    bool set(double x, double y, double z) override { return update({x, y, z}); }
};

class MatrixCmd : public ModelValueCmd<SetValueUndoableCommand<const Matrix4d&>, Xform, XformSlot> {
public:
    using ModelValueCmd::ModelValueCmd;
    bool set(const Matrix4d& m) override { return update(Xform::fromMatrix(fromMatrix4d(m))); }
};

class RefTransform3d : public Transform3d {
public:
    RefTransform3d(std::shared_ptr<RuntimeData> rt, SceneItem::Ptr item, NodeId node)
        : fRt(std::move(rt)), fItem(std::move(item)), fNode(*fRt, node) {}

    using Transform3d::rotatePivot;
    using Transform3d::scale;
    using Transform3d::scalePivot;
    using Transform3d::shear;

    const Path& path() const override { return fItem->path(); }
    SceneItem::Ptr sceneItem() const override { return fItem; }

    std::shared_ptr<UndoableCommand> translateCmd(double x, double y, double z) override {
        return cmd(&Xform::t, x, y, z);
    }
    Vector3d translation() const override { return get(&Xform::t); }
    std::shared_ptr<UndoableCommand> rotateCmd(double x, double y, double z) override {
        return cmd(&Xform::r, x, y, z);
    }
    Vector3d rotation() const override { return get(&Xform::r); }
    std::shared_ptr<UndoableCommand> scaleCmd(double x, double y, double z) override {
        return cmd(&Xform::s, x, y, z);
    }
    Vector3d scale() const override { return get(&Xform::s); }
    std::shared_ptr<UndoableCommand> rotatePivotCmd(double x, double y, double z) override {
        return cmd(&Xform::rp, x, y, z);
    }
    Vector3d rotatePivot() const override { return get(&Xform::rp); }
    std::shared_ptr<UndoableCommand> scalePivotCmd(double x, double y, double z) override {
        return cmd(&Xform::sp, x, y, z);
    }
    Vector3d scalePivot() const override { return get(&Xform::sp); }
    std::shared_ptr<UndoableCommand> translateRotatePivotCmd(double x, double y,
                                                             double z) override {
        return cmd(&Xform::rpt, x, y, z);
    }
    Vector3d rotatePivotTranslation() const override { return get(&Xform::rpt); }
    std::shared_ptr<UndoableCommand> translateScalePivotCmd(double x, double y, double z) override {
        return cmd(&Xform::spt, x, y, z);
    }
    Vector3d scalePivotTranslation() const override { return get(&Xform::spt); }
    std::shared_ptr<UndoableCommand> shearCmd(double x, double y, double z) override {
        return cmd(&Xform::sh, x, y, z);
    }
    Vector3d shear() const override { return get(&Xform::sh); }

    std::shared_ptr<UndoableCommand> setMatrixCmd(const Matrix4d& m) override {
        return std::make_shared<MatrixCmd>(fItem->path(), fRt, node("transform"), XformSlot{},
                                           Xform::fromMatrix(fromMatrix4d(m)));
    }
    Matrix4d matrix() const override { return toMatrix4d(fRt->scene.localMatrix(node())); }
    Matrix4d segmentInclusiveMatrix() const override {
        return toMatrix4d(fRt->scene.inclusiveMatrix(node()));
    }
    Matrix4d segmentExclusiveMatrix() const override {
        return toMatrix4d(fRt->scene.exclusiveMatrix(node()));
    }

private:
    std::shared_ptr<UndoableCommand> cmd(Vec3 Xform::*field, double x, double y, double z) {
        return std::make_shared<Vec3Cmd>(fItem->path(), fRt, node("transform"),
                                         XformFieldSlot{field}, Vec3{x, y, z});
    }
    Vector3d get(Vec3 Xform::*field) const { return toVector3d(fRt->scene.xform(node()).*field); }

    // The node, or the error of a deleted node once the scene was replaced.
    NodeId node(const char* action = "read") const { return fNode.get(*fRt, action); }

    std::shared_ptr<RuntimeData> fRt;
    SceneItem::Ptr fItem;
    HeldNode fNode;
};

// --- Camera ----------------------------------------------------------------------------

// The camera as it would be with `field` set to `v`.
struct CameraFloatSlot {
    float CameraData::*field;
    const char* action() const { return "set the camera"; }
    float read(const RuntimeData& rt, NodeId n) const { return (*rt.scene.node(n).camera).*field; }
    CameraData with(const RuntimeData& rt, NodeId n, float v) const {
        CameraData c = *rt.scene.node(n).camera;
        c.*field = v;
        return c;
    }
    std::string problem(const RuntimeData& rt, NodeId n, float v) const {
        return SceneModel::cameraProblem(with(rt, n, v));
    }
    void write(RuntimeData& rt, NodeId n, float v) const {
        rt.scene.setCamera(n, with(rt, n, v));
        notifyCamera(rt, n);
    }
};

struct ProjectionSlot {
    const char* action() const { return "set the camera"; }
    bool read(const RuntimeData& rt, NodeId n) const {
        return rt.scene.node(n).camera->orthographic;
    }
    std::string problem(const RuntimeData&, NodeId, bool) const { return {}; }
    void write(RuntimeData& rt, NodeId n, bool orthographic) const {
        rt.scene.camera(n).orthographic = orthographic;
        notifyCamera(rt, n);
    }
};

class CameraFloatCmd
    : public ModelValueCmd<SetValueUndoableCommand<float>, float, CameraFloatSlot> {
public:
    using ModelValueCmd::ModelValueCmd;
    bool set(float v) override { return update(v); }
};

class ProjectionCmd : public ModelValueCmd<BaseUndoableCommand, bool, ProjectionSlot> {
public:
    using ModelValueCmd::ModelValueCmd;
};

// The nine float parameters differ only in their field.
#define REF_CAMERA_PARAMETER(name)                                                                 \
    using Camera::name;                                                                            \
    std::shared_ptr<UndoableCommand> name##Cmd(float value) override {                             \
        return floatCmd(&CameraData::name, value);                                                 \
    }                                                                                              \
    float name() const override {                                                                  \
        return data().name;                                                                        \
    }

class RefCamera : public Camera {
public:
    RefCamera(std::shared_ptr<RuntimeData> rt, SceneItem::Ptr item, NodeId node)
        : fRt(std::move(rt)), fItem(std::move(item)), fNode(*fRt, node) {}

    const Path& path() const override { return fItem->path(); }
    SceneItem::Ptr sceneItem() const override { return fItem; }

    REF_CAMERA_PARAMETER(horizontalAperture)
    REF_CAMERA_PARAMETER(verticalAperture)
    REF_CAMERA_PARAMETER(horizontalApertureOffset)
    REF_CAMERA_PARAMETER(verticalApertureOffset)
    REF_CAMERA_PARAMETER(fStop)
    REF_CAMERA_PARAMETER(focalLength)
    REF_CAMERA_PARAMETER(focusDistance)
    REF_CAMERA_PARAMETER(nearClipPlane)
    REF_CAMERA_PARAMETER(farClipPlane)

    using Camera::projection;
    std::shared_ptr<UndoableCommand> projectionCmd(Projection projection) override {
        return std::make_shared<ProjectionCmd>(fItem->path(), fRt, node("set the camera"),
                                               ProjectionSlot{}, projection == Orthographic);
    }
    Projection projection() const override {
        return data().orthographic ? Orthographic : Perspective;
    }

private:
    const CameraData& data() const { return *fRt->scene.node(node()).camera; }
    std::shared_ptr<UndoableCommand> floatCmd(float CameraData::*field, float value) {
        return std::make_shared<CameraFloatCmd>(fItem->path(), fRt, node("set the camera"),
                                                CameraFloatSlot{field}, value);
    }

    // The node, or the error of a deleted node once the scene was replaced.
    NodeId node(const char* action = "read") const { return fNode.get(*fRt, action); }

    std::shared_ptr<RuntimeData> fRt;
    SceneItem::Ptr fItem;
    HeldNode fNode;
};

#undef REF_CAMERA_PARAMETER

// --- Object3d -------------------------------------------------------------------------------

// The box, in the gateway's space, of the items mounted below it: false when
// none has geometry.
bool mountedBox(const SceneItem::Ptr& gateway, std::array<Vec3, 2>& out) {
    const auto h = Hierarchy::hierarchy(gateway);
    if (!h) return false;
    bool any = false;
    for (const auto& c : h->children()) {
        if (c->runTimeId() == gateway->runTimeId()) continue; // the gateway's own
        const auto o = Object3d::object3d(c);
        if (!o) continue;
        const BBox3d b = o->boundingBox();
        if (b == BBox3d()) continue;
        const auto t = Transform3d::transform3d(c);
        const Mat4 m = t ? fromMatrix4d(t->matrix()) : identity();
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 p{(corner & 1) ? b.max.x() : b.min.x(), (corner & 2) ? b.max.y() : b.min.y(),
                         (corner & 4) ? b.max.z() : b.min.z()};
            Vec3 q;
            for (int k = 0; k < 3; ++k)
                q[k] = p[0] * m[0][k] + p[1] * m[1][k] + p[2] * m[2][k] + m[3][k];
            for (int k = 0; k < 3; ++k) {
                out[0][k] = any ? std::min(out[0][k], q[k]) : q[k];
                out[1][k] = any ? std::max(out[1][k], q[k]) : q[k];
            }
            any = true;
        }
    }
    return any;
}

struct VisibilitySlot {
    const char* action() const { return "change the visibility of"; }
    bool read(const RuntimeData& rt, NodeId n) const { return rt.scene.node(n).visible; }
    std::string problem(const RuntimeData&, NodeId, bool) const { return {}; }
    void write(RuntimeData& rt, NodeId n, bool visible) const {
        rt.scene.setVisible(n, visible);
        notifyVisibility(rt, n);
    }
};

class VisibilityCmd : public ModelValueCmd<SetValueUndoableCommand<bool>, bool, VisibilitySlot> {
public:
    using ModelValueCmd::ModelValueCmd;
    bool set(bool v) override { return update(v); }
};

class RefObject3d : public Object3d {
public:
    RefObject3d(std::shared_ptr<RuntimeData> rt, SceneItem::Ptr item, NodeId node)
        : fRt(std::move(rt)), fItem(std::move(item)), fNode(*fRt, node) {}

    SceneItem::Ptr sceneItem() const override { return fItem; }
    // The subtree tree and Hierarchy show: scenes mounted below gateways in
    // it (nested runtimes, glTF documents) count, each top-level item's box
    // taken through its local matrix. BBox3d() when nothing in it has a
    // shape: "no geometry".
    BBox3d boundingBox() const override {
        const NodeId id = node();
        SceneModel::OuterBoxes outer;
        for (const auto& m : Mount::list()) {
            if (m.gateway.runTimeId() != fRt->id) continue;
            const NodeId g = fRt->nodeAt(m.gateway);
            if (g == kNoNode || !fRt->scene.isAncestorOrSelf(id, g)) continue;
            std::array<Vec3, 2> box;
            if (mountedBox(fRt->itemAt(m.gateway, g), box)) outer[g] = box;
        }
        Vec3 lo{0, 0, 0}, hi{0, 0, 0};
        if (!fRt->scene.boundingBox(id, lo, hi, outer)) return BBox3d();
        return BBox3d(toVector3d(lo), toVector3d(hi));
    }
    bool visibility() const override { return fRt->scene.node(node()).visible; }
    void setVisibility(bool visible) override { visibleCmd(visible)->execute(); }
    std::shared_ptr<UndoableCommand> visibleCmd(bool visible) override {
        return makeVisibilityCmd(fRt, node("change the visibility of"), visible);
    }

private:
    // The node, or the error of a deleted node once the scene was replaced.
    NodeId node(const char* action = "read") const { return fNode.get(*fRt, action); }

    std::shared_ptr<RuntimeData> fRt;
    SceneItem::Ptr fItem;
    HeldNode fNode;
};

} // namespace

std::shared_ptr<UndoableCommand> makeVisibilityCmd(const std::shared_ptr<RuntimeData>& rt,
                                                   NodeId node, bool visible) {
    return std::make_shared<VisibilityCmd>(rt->pathOf(node), rt, node, VisibilitySlot{}, visible);
}

std::shared_ptr<Transform3d> makeTransform3d(const std::shared_ptr<RuntimeData>& rt,
                                             const SceneItem::Ptr& item, NodeId node) {
    return std::make_shared<RefTransform3d>(rt, item, node);
}

std::shared_ptr<Camera> makeCamera(const std::shared_ptr<RuntimeData>& rt,
                                   const SceneItem::Ptr& item, NodeId node) {
    if (!rt->scene.node(node).camera) return nullptr;
    return std::make_shared<RefCamera>(rt, item, node);
}

std::shared_ptr<Object3d> makeObject3d(const std::shared_ptr<RuntimeData>& rt,
                                       const SceneItem::Ptr& item, NodeId node) {
    return std::make_shared<RefObject3d>(rt, item, node);
}

} // namespace VeskRef
