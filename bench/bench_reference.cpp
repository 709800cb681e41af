// SPDX-License-Identifier: Apache-2.0
// The reference runtime at scale: walking a million-node scene through
// Hierarchy::children next to walking its model directly, and the structure
// edits whose cost must stay linear in the number of children they move
// (ungroup and its undo, sibling deletes), at 10k, 100k and 1M children.
#include "benchSupport.h"

#ifdef VESK_BENCH_HAVE_REFERENCE

#include <vesk/reference/runtime.h>
#include <vesk/reference/scene.h>

#include <vesk/hierarchy.h>
#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>
#include <vesk/scene.h>
#include <vesk/sceneItem.h>
#include <vesk/sceneItemOps.h>
#include <vesk/undoableCommand.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using namespace Vesk_v3;
using VeskRef::NodeId;
using VeskRef::Runtime;
using VeskRef::SceneModel;

// A runtime registered for one benchmark, with a Scene installed (every
// edit notifies it; nobody listens). Another benchmark file may keep a scene
// installed for the whole run: then that one is used and left in place.
struct Fixture {
    Fixture() {
        try {
            Scene::initializeInstance(std::make_shared<Scene>());
            ownsScene = true;
        } catch (const std::invalid_argument&) {
        }
        rt = Runtime::create("bench", '|');
    }
    ~Fixture() {
        rt.reset();
        if (ownsScene) Scene::initializeInstance(nullptr);
    }
    Runtime::Ptr rt;
    bool ownsScene = false;
};

// The item a host would make itself: the path and the node type.
class PlainItem : public SceneItem {
public:
    PlainItem(const Path& path, const std::string& type) : SceneItem(path), fType(type) {}
    std::string nodeType() const override { return fType; }

private:
    std::string fType;
};

// --- Walking a million nodes -----------------------------------------------------------

constexpr std::size_t kWalkNodes = 1000000;

void walkVesk(benchmark::State& state) {
    Fixture f;
    f.rt->scene().generate(kWalkNodes);
    std::size_t seen = 0;
    for (auto _ : state) {
        std::vector<SceneItem::Ptr> queue;
        queue.reserve(kWalkNodes + 1);
        for (const auto& root : f.rt->rootItems())
            queue.push_back(root);
        for (std::size_t i = 0; i < queue.size(); ++i)
            for (auto& child : Hierarchy::hierarchy(queue[i])->children())
                queue.push_back(std::move(child));
        seen = queue.size();
        benchmark::DoNotOptimize(queue.data());
    }
    state.counters["items"] = static_cast<double>(seen);
}

// The same walk over the model: each child's Path from its parent's, and
// its item, with no library call in between.
void walkModel(benchmark::State& state) {
    Fixture f;
    f.rt->scene().generate(kWalkNodes);
    const SceneModel& s = f.rt->scene();
    std::size_t seen = 0;
    for (auto _ : state) {
        std::vector<std::pair<SceneItem::Ptr, NodeId>> queue;
        queue.reserve(kWalkNodes + 1);
        for (NodeId c : s.node(VeskRef::kPseudoRoot).children)
            queue.emplace_back(std::make_shared<PlainItem>(f.rt->pathOf(c), s.node(c).type), c);
        for (std::size_t i = 0; i < queue.size(); ++i) {
            const Path parent = queue[i].first->path();
            for (NodeId c : s.node(queue[i].second).children) {
                const auto& n = s.node(c);
                queue.emplace_back(
                    std::make_shared<PlainItem>(parent + PathComponent(n.name), n.type), c);
            }
        }
        seen = queue.size();
        benchmark::DoNotOptimize(queue.data());
    }
    state.counters["items"] = static_cast<double>(seen);
}

// --- Structure edits of n children ------------------------------------------------------

// |world|g with n children n1..n(n) and a sibling after it.
void makeGroup(Fixture& f, std::size_t n) {
    SceneModel& s = f.rt->scene();
    s.generate(0);
    const NodeId world = s.find({"world"});
    const NodeId g = s.addNode(world, "g", "Xform");
    s.addNode(world, "after", "Mesh");
    for (std::size_t i = 1; i <= n; ++i)
        s.addNode(g, "n" + std::to_string(i), "Mesh");
}

// Ungroup and its undo: every child moves to the group's parent and back.
void ungroupVesk(benchmark::State& state, std::size_t n) {
    Fixture f;
    makeGroup(f, n);
    const auto group = Hierarchy::createItem(f.rt->pathOf(f.rt->scene().find({"world", "g"})));
    for (auto _ : state) {
        const auto cmd = Hierarchy::hierarchy(group)->ungroupCmd();
        cmd->execute();
        cmd->undo();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// What any ungroup that tells observers must do per child: its new path and
// item, its name moved between the two name indexes, its id moved between
// the two child lists; and the same back.
void ungroupBaseline(benchmark::State& state, std::size_t n) {
    const Path parentPath(PathSegment(PathComponent("world"), 1, '|'));
    const Path groupPath = parentPath + PathComponent("g");
    std::vector<std::string> names;
    std::vector<std::uint32_t> groupList, parentList{1, 2, 3};
    std::unordered_map<std::string, std::uint32_t> groupIndex, parentIndex{{"g", 2}, {"after", 3}};
    for (std::size_t i = 0; i < n; ++i) {
        names.push_back("n" + std::to_string(i + 1));
        groupList.push_back(static_cast<std::uint32_t>(i + 4));
        groupIndex.emplace(names.back(), groupList.back());
    }
    std::vector<SceneItem::Ptr> heard;
    heard.reserve(n);
    for (auto _ : state) {
        parentList.insert(parentList.begin() + 2, groupList.begin(), groupList.end());
        for (std::size_t i = 0; i < n; ++i) {
            heard.push_back(
                std::make_shared<PlainItem>(parentPath + PathComponent(names[i]), "Mesh"));
            parentIndex.emplace(names[i], groupList[i]);
            groupIndex.erase(names[i]);
        }
        heard.clear();
        parentList.erase(parentList.begin() + 2, parentList.begin() + 2 + n);
        for (std::size_t i = 0; i < n; ++i) {
            heard.push_back(
                std::make_shared<PlainItem>(groupPath + PathComponent(names[i]), "Mesh"));
            groupIndex.emplace(names[i], groupList[i]);
            parentIndex.erase(names[i]);
        }
        heard.clear();
        benchmark::DoNotOptimize(parentList.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// Deleting every child, one command each as a host does for a selection,
// then undoing them all.
void deleteSiblingsVesk(benchmark::State& state, std::size_t n) {
    Fixture f;
    makeGroup(f, n);
    const auto group = Hierarchy::createItem(f.rt->pathOf(f.rt->scene().find({"world", "g"})));
    for (auto _ : state) {
        std::vector<std::shared_ptr<UndoableCommand>> done;
        done.reserve(n);
        for (const auto& child : Hierarchy::hierarchy(group)->children()) {
            done.push_back(SceneItemOps::sceneItemOps(child)->deleteItemCmd());
            done.back()->execute();
        }
        for (std::size_t i = done.size(); i-- > 0;)
            done[i]->undo();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// The same as one edit: Runtime::deleteItemsCmd, what a host deleting a
// selection should use, then its undo.
void deleteManyVesk(benchmark::State& state, std::size_t n) {
    Fixture f;
    makeGroup(f, n);
    const auto group = Hierarchy::createItem(f.rt->pathOf(f.rt->scene().find({"world", "g"})));
    for (auto _ : state) {
        const auto cmd = f.rt->deleteItemsCmd(Hierarchy::hierarchy(group)->children());
        cmd->execute();
        cmd->undo();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// The least a host's own model does to delete each child and bring it back,
// telling observers: the item at its path, its name out of the index and in
// again, its id out of the child list and in again.
void deleteBaseline(benchmark::State& state, std::size_t n) {
    const Path groupPath = Path(PathSegment(PathComponent("world"), 1, '|')) + PathComponent("g");
    std::vector<std::string> names;
    std::vector<std::uint32_t> children;
    std::unordered_map<std::string, std::uint32_t> index;
    for (std::size_t i = 0; i < n; ++i) {
        names.push_back("n" + std::to_string(i + 1));
        children.push_back(static_cast<std::uint32_t>(i + 4));
        index.emplace(names.back(), children.back());
    }
    std::vector<SceneItem::Ptr> heard;
    heard.reserve(n);
    for (auto _ : state) {
        const std::vector<std::uint32_t> removed = std::move(children);
        children.clear();
        for (std::size_t i = 0; i < n; ++i) {
            heard.push_back(
                std::make_shared<PlainItem>(groupPath + PathComponent(names[i]), "Mesh"));
            index.erase(names[i]);
        }
        heard.clear();
        children = removed;
        for (std::size_t i = n; i-- > 0;) {
            heard.push_back(
                std::make_shared<PlainItem>(groupPath + PathComponent(names[i]), "Mesh"));
            index.emplace(names[i], children[i]);
        }
        heard.clear();
        benchmark::DoNotOptimize(children.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

const bool registered = [] {
    if (veskBench::largeCases()) {
        veskBench::pair("reference_walk_1M", "vesk", walkVesk)->Unit(benchmark::kMillisecond);
        veskBench::pair("reference_walk_1M", "baseline_model_paths_items", walkModel)
            ->Unit(benchmark::kMillisecond);
    }
    for (const std::size_t n : veskBench::scalingSizes()) {
        const std::string size = veskBench::sizeName(n);
        veskBench::pair("reference_ungroup_" + size, "vesk", ungroupVesk, n)
            ->Unit(benchmark::kMillisecond);
        veskBench::pair("reference_ungroup_" + size, "baseline_paths_items_index", ungroupBaseline,
                        n)
            ->Unit(benchmark::kMillisecond);
    }
    for (const std::size_t n : veskBench::scalingSizes()) {
        const std::string size = veskBench::sizeName(n);
        veskBench::pair("reference_delete_selection_" + size, "vesk", deleteManyVesk, n)
            ->Unit(benchmark::kMillisecond);
        veskBench::pair("reference_delete_selection_" + size, "baseline_items_index",
                        deleteBaseline, n)
            ->Unit(benchmark::kMillisecond);
    }
    // One command per child stays O(siblings) per delete: shown at sizes
    // that finish, for comparison.
    for (const std::size_t n : {10000, 100000}) {
        const std::string size = veskBench::sizeName(n);
        veskBench::pair("reference_delete_one_by_one_" + size, "vesk", deleteSiblingsVesk, n)
            ->Unit(benchmark::kMillisecond);
        veskBench::pair("reference_delete_one_by_one_" + size, "baseline_items_index",
                        deleteBaseline, n)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

#endif
