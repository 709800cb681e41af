// SPDX-License-Identifier: Apache-2.0
// Interface factories: Transform3d::transform3d(item) and Hierarchy::createItem(path) next to
// calling the registered handler directly, on the same item and the same handler.
//
// Two transform handlers: one that hands out an interface it keeps (the cheapest handler a
// runtime can write, so the pair shows the factory's own cost at its largest share) and one
// that builds a new interface per call, as runtimes usually do.
#include "benchSupport.h"

#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>
#include <vesk/runTimeMgr.h>
#include <vesk/sceneItem.h>
#include <vesk/transform3d.h>
#include <vesk/transform3dHandler.h>
#include <vesk/types.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vesk_v3;

// The smallest concrete scene item: it inherits the base constructors, so an item can be built
// straight from a path, and adds only the fixed type name.
class BenchItem : public SceneItem {
public:
    using SceneItem::SceneItem;
    std::string nodeType() const override { return "bench"; }
};

// Only path() and sceneItem() carry real data. The commands are null pointers and the values are
// value-initialized, which is enough here because the benchmarks obtain the interface and never
// edit through it.
class BenchTransform3d : public Transform3d {
public:
    // Taken by value and moved, so a caller passing an lvalue pays for one reference count
    // increment rather than two.
    explicit BenchTransform3d(std::shared_ptr<SceneItem> item) : fItem(std::move(item)) {}
    // The reference belongs to the held item, so fItem must not be null and the result must not
    // outlive this interface's hold on it.
    const Path& path() const override { return fItem->path(); }
    std::shared_ptr<SceneItem> sceneItem() const override { return fItem; }
    std::shared_ptr<UndoableCommand> translateCmd(double, double, double) override { return {}; }
    Vector3d translation() const override { return {}; }
    std::shared_ptr<UndoableCommand> rotateCmd(double, double, double) override { return {}; }
    Vector3d rotation() const override { return {}; }
    std::shared_ptr<UndoableCommand> scaleCmd(double, double, double) override { return {}; }
    Vector3d scale() const override { return {}; }
    std::shared_ptr<UndoableCommand> rotatePivotCmd(double, double, double) override { return {}; }
    Vector3d rotatePivot() const override { return {}; }
    std::shared_ptr<UndoableCommand> scalePivotCmd(double, double, double) override { return {}; }
    Vector3d scalePivot() const override { return {}; }
    std::shared_ptr<UndoableCommand> setMatrixCmd(const Matrix4d&) override { return {}; }
    Matrix4d matrix() const override { return {}; }
    Matrix4d segmentInclusiveMatrix() const override { return {}; }
    Matrix4d segmentExclusiveMatrix() const override { return {}; }

private:
    std::shared_ptr<SceneItem> fItem;
};

// Hands out the one interface it keeps.
class KeptTransform3dHandler : public Transform3dHandler {
public:
    // Ignores its argument, which is right only because a Scene has a single item. The cost is one
    // shared_ptr copy, with no allocation.
    std::shared_ptr<Transform3d> transform3d(const std::shared_ptr<SceneItem>&) const override {
        return kept;
    }
    // Null until the Scene constructor fills it, after the handler has already been registered.
    std::shared_ptr<Transform3d> kept;
};

// Builds a new interface on every call.
class BuildingTransform3dHandler : public Transform3dHandler {
public:
    std::shared_ptr<Transform3d>
    transform3d(const std::shared_ptr<SceneItem>& item) const override {
        // One allocation covers the object and its reference counts; the caller owns the only
        // reference, so dropping the result frees it.
        return std::make_shared<BenchTransform3d>(item);
    }
};

// Hands out the one item it keeps, whatever the path.
class KeptItemHierarchyHandler : public HierarchyHandler {
public:
    // Empty because the createItem pair never asks for a hierarchy.
    std::shared_ptr<Hierarchy> hierarchy(const std::shared_ptr<SceneItem>&) const override {
        return {};
    }
    std::shared_ptr<SceneItem> createItem(const Path&) const override { return kept; }
    Hierarchy::ChildFilter childFilter() const override { return {}; }
    std::shared_ptr<SceneItem> kept;
};

// A few runtimes are registered, as in a host, and the measured one is not the first.
struct Scene {
    // The order matters: the path needs the runtime id, so registration comes first, and the
    // handlers get their kept objects afterwards. That works because the registered handlers and
    // the members are the same shared objects.
    Scene() {
        // Counts the scenes built in this process, so names never repeat: the first scene
        // registers usd0, maya0, alembic0 and bench0, the second usd1 and so on. The benchmark
        // library may call a function several times while it settles on an iteration count.
        static int generation = 0;
        const std::string suffix = std::to_string(generation++);
        for (const char* other : {"usd", "maya", "alembic"})
            RunTimeMgr::instance().register_(other + suffix, {});
        RunTimeMgr::Handlers handlers;
        handlers.hierarchyHandler = hierarchy;
        handlers.transform3dHandler = kept;
        id = RunTimeMgr::instance().register_("bench" + suffix, handlers);
        std::vector<PathComponent> names;
        for (int i = 0; i < 8; ++i)
            names.emplace_back("node" + std::to_string(i));
        // One segment of eight components, node0 to node7, tagged with the id just received, which
        // ties the item to this scene's handlers.
        item = std::make_shared<BenchItem>(Path(PathSegment(names, id, '|')));
        kept->kept = std::make_shared<BenchTransform3d>(item);
        hierarchy->kept = item;
    }
    ~Scene() {
        // Relies on the four registrations having received consecutive ids: with id 9 it removes
        // 6, 7, 8 and 9. The 3 must follow the number of names in the constructor's list.
        for (Rtid other = id - 3; other <= id; ++other)
            RunTimeMgr::instance().unregister(other);
    }
    // Swaps the handler for this runtime only. Call it before the timed loop, or the factory still
    // reaches the keeping handler.
    void useBuildingHandler() { RunTimeMgr::instance().setTransform3dHandler(id, building); }

    // The default initializers of these handlers run before the constructor body, so they exist
    // when it registers them.
    std::shared_ptr<KeptTransform3dHandler> kept = std::make_shared<KeptTransform3dHandler>();
    std::shared_ptr<BuildingTransform3dHandler> building =
        std::make_shared<BuildingTransform3dHandler>();
    std::shared_ptr<KeptItemHierarchyHandler> hierarchy =
        std::make_shared<KeptItemHierarchyHandler>();
    Rtid id = 0;
    std::shared_ptr<SceneItem> item;
};

void transform3dKept(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        // The pointer dies at the end of each iteration, so releasing it is timed too, here and in
        // the baseline.
        std::shared_ptr<Transform3d> t = Transform3d::transform3d(scene.item);
        benchmark::DoNotOptimize(t);
    }
}

void transform3dKeptBaseline(benchmark::State& state) {
    Scene scene;
    // Fetched once outside the loop, so the timed part holds the handler call alone, without
    // finding the handler for the item.
    const std::shared_ptr<Transform3dHandler> handler = scene.kept;
    for (auto _ : state) {
        std::shared_ptr<Transform3d> t = handler->transform3d(scene.item);
        benchmark::DoNotOptimize(t);
    }
}

void transform3dBuilding(benchmark::State& state) {
    Scene scene;
    scene.useBuildingHandler();
    for (auto _ : state) {
        std::shared_ptr<Transform3d> t = Transform3d::transform3d(scene.item);
        benchmark::DoNotOptimize(t);
    }
}

void transform3dBuildingBaseline(benchmark::State& state) {
    Scene scene;
    // Taken directly from the scene, so the registered handler does not matter and
    // useBuildingHandler() is not needed.
    const std::shared_ptr<Transform3dHandler> handler = scene.building;
    for (auto _ : state) {
        std::shared_ptr<Transform3d> t = handler->transform3d(scene.item);
        benchmark::DoNotOptimize(t);
    }
}

void createItemKept(benchmark::State& state) {
    Scene scene;
    // Copied before timing starts, so neither side of the pair pays for reading the path from the
    // item.
    const Path path = scene.item->path();
    for (auto _ : state) {
        std::shared_ptr<SceneItem> i = Hierarchy::createItem(path);
        benchmark::DoNotOptimize(i);
    }
}

void createItemKeptBaseline(benchmark::State& state) {
    Scene scene;
    const Path path = scene.item->path();
    const std::shared_ptr<HierarchyHandler> handler = scene.hierarchy;
    for (auto _ : state) {
        std::shared_ptr<SceneItem> i = handler->createItem(path);
        benchmark::DoNotOptimize(i);
    }
}

// Initializing this constant registers the cases as a side effect; its value carries no
// information. Both sides of a pair must be given the same first name, since that is what groups
// them.
const bool registered = [] {
    veskBench::pair("factory_transform3d_kept", "vesk", transform3dKept);
    veskBench::pair("factory_transform3d_kept", "baseline_handler_call", transform3dKeptBaseline);
    veskBench::pair("factory_transform3d_building", "vesk", transform3dBuilding);
    veskBench::pair("factory_transform3d_building", "baseline_handler_call",
                    transform3dBuildingBaseline);
    veskBench::pair("factory_createItem_kept", "vesk", createItemKept);
    veskBench::pair("factory_createItem_kept", "baseline_handler_call", createItemKeptBaseline);
    return true;
}();

} // namespace
