// SPDX-License-Identifier: Apache-2.0
// Shared set-up of the Qt integration tests: a Scene and a global selection
// installed, the reference runtimes "ref" ('|') and "nested" ('/') loaded
// with a small scene, and helpers that compare a SceneModel with a fresh one.
#pragma once

#include <vesk/reference/runtime.h>

#include <vesk/qt/sceneModel.h>

#include <vesk/globalSelection.h>
#include <vesk/hierarchy.h>
#include <vesk/observableSelection.h>
#include <vesk/observer.h>
#include <vesk/pathString.h>
#include <vesk/scene.h>
#include <vesk/sceneNotification.h>

#include <QtTest/QtTest>

#include <memory>
#include <string>

namespace QtTestSupport {

using namespace Vesk_v3;

constexpr const char* kScene = R"(scene ref
world Xform
  cam Camera t=0,2,10
  box Mesh t=1,0,0 @b:Bool=true @i:Int=3 @f:Float=0.5 @d:Double=2.25 @s:String=hi @c:ColorFloat3=1,0,0 @e:EnumString(a|b|c)=a @i3:Int3=1,2,3 @f3:Float3=0.5,1,1.5 @d3:Double3=0.1,0.2,0.3 @g:Generic(blob)=xyz
  grp Xform t=0,5,0
    a Mesh
    b Mesh t=1,0,0 hidden
    c Mesh
  set Xform t=10,0,0 r=0,90,0 gateway=nested
lamp Light
scene nested
stage Xform s=2,2,2
  cube Mesh t=1,0,0
  ball Mesh
end
)";

struct Env {
    Env() {
        Scene::initializeInstance(std::make_shared<Scene>());
        GlobalSelection::initializeInstance(std::make_shared<ObservableSelection>());
        ref = VeskRef::Runtime::create("ref", '|');
        nested = VeskRef::Runtime::create("nested", '/');
        VeskRef::Runtime::load(kScene, {ref, nested});
    }
    ~Env() {
        ref.reset();
        nested.reset();
        GlobalSelection::initializeInstance(nullptr);
        Scene::initializeInstance(nullptr);
    }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

    SceneItem::Ptr item(const std::string& text) const {
        return Hierarchy::createItem(PathString::path(text));
    }
    std::string dump() const { return VeskRef::Runtime::dump({ref, nested}); }
    // The top-level items of "ref", as they are when asked.
    VeskQt::SceneModel::RootsFunction roots() const {
        auto r = ref;
        return [r] { return r->rootItems(); };
    }

    VeskRef::Runtime::Ptr ref, nested;
};

// Counts scene notifications; composite ones separately.
class SceneCounter : public Observer {
public:
    int singles = 0, composites = 0;
    void operator()(const Notification& n) override {
        if (dynamic_cast<const SceneCompositeNotification*>(&n))
            ++composites;
        else
            ++singles;
    }
};

inline QString pathText(const QModelIndex& i) {
    return i.data(VeskQt::SceneModel::PathStringRole).toString();
}

// Fetches every row under `parent` (depth first), up to `limit` rows.
inline void fetchAll(QAbstractItemModel& m, const QModelIndex& parent = QModelIndex(),
                     int limit = 100000) {
    std::vector<QModelIndex> todo{parent};
    int seen = 0;
    while (!todo.empty() && seen < limit) {
        const QModelIndex p = todo.back();
        todo.pop_back();
        if (m.canFetchMore(p)) m.fetchMore(p);
        for (int r = 0; r < m.rowCount(p); ++r, ++seen)
            todo.push_back(m.index(r, 0, p));
    }
}

// Compares `model` row by row with a fresh model of the same roots, fetching
// in the fresh model exactly the rows `model` has fetched; returns the first
// difference, or an empty string.
inline QString diffWithFresh(VeskQt::SceneModel& model,
                             const VeskQt::SceneModel::RootsFunction& roots) {
    VeskQt::SceneModel fresh(roots);
    std::vector<std::pair<QModelIndex, QModelIndex>> todo{{QModelIndex(), QModelIndex()}};
    while (!todo.empty()) {
        auto [a, b] = todo.back();
        todo.pop_back();
        const QString where = a.isValid() ? pathText(a) : QStringLiteral("<top>");
        if (a.isValid() && pathText(a) != pathText(b))
            return where + " differs from fresh " + pathText(b);
        if (a.isValid() && a.data().toString() != b.data().toString())
            return where + ": name " + a.data().toString() + " vs " + b.data().toString();
        if (model.canFetchMore(a)) {
            if (model.hasChildren(a) != fresh.hasChildren(b))
                return where + ": hasChildren differs while not fetched";
            continue;
        }
        if (fresh.canFetchMore(b)) fresh.fetchMore(b);
        if (model.rowCount(a) != fresh.rowCount(b))
            return where +
                   QString(": %1 rows, fresh %2").arg(model.rowCount(a)).arg(fresh.rowCount(b));
        for (int r = 0; r < model.rowCount(a); ++r) {
            const QModelIndex ca = model.index(r, 0, a), cb = fresh.index(r, 0, b);
            if (ca.parent() != a) return where + ": parent() of a child is wrong";
            todo.emplace_back(ca, cb);
        }
    }
    return QString();
}

} // namespace QtTestSupport
