// SPDX-License-Identifier: Apache-2.0
// Per-item observers: registering one observer on each of n items
// (Transform3d::addObserver(item, o)) and removing them all again, next to
// the table a host keeps for the same job, plus the heap bytes per observed
// item while they are registered.
//
// The host's table, as lean as it gets for the same logical result:
// unordered_map<Path, vector<weak_ptr<Observer>>>, an entry made with one
// hash (try_emplace) and the observer pushed; removal finds the entry, erases
// the observer and drops the entry once its vector is empty. The key is a
// copy of the item's path: the host holds no item, and an observer outlives
// any one item object. (The library also keeps the item of each observed
// path, as its notifications hand it out.)
#include "benchSupport.h"

#include <vesk/observer.h>
#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>
#include <vesk/sceneItem.h>
#include <vesk/transform3d.h>

#include <algorithm>
#include <cstddef>
#include <malloc.h>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Vesk_v3::Notification;
using Vesk_v3::Observer;
using Vesk_v3::Path;
using Vesk_v3::PathComponent;
using Vesk_v3::PathSegment;
using Vesk_v3::SceneItem;
using Vesk_v3::Transform3d;

class BenchItem : public SceneItem {
public:
    explicit BenchItem(const Path& path) : SceneItem(path) {}
    std::string nodeType() const override { return "bench"; }
};

class NullObserver : public Observer {
public:
    void operator()(const Notification&) override {}
};

// Item i is |world|g<i/100>|n<i>: a scene of groups of 100 children, paths
// of depth 3 with their hashes cached, as items a host keeps have.
const std::vector<std::shared_ptr<SceneItem>>& items(std::size_t n) {
    static std::unordered_map<std::size_t, std::vector<std::shared_ptr<SceneItem>>> made;
    auto& list = made[n];
    if (list.empty()) {
        for (std::size_t i = 0; i < n; ++i) {
            Path p(PathSegment(PathComponent::toComponents({"world", "g" + std::to_string(i / 100),
                                                            "n" + std::to_string(i)}),
                               1, '|'));
            p.hash();
            list.push_back(std::make_shared<BenchItem>(p));
        }
    }
    return list;
}

using HostTable = std::unordered_map<Path, std::vector<std::weak_ptr<Observer>>>;

void hostAdd(HostTable& table, const std::shared_ptr<SceneItem>& item,
             const std::shared_ptr<Observer>& o) {
    table.try_emplace(item->path()).first->second.push_back(o);
}

void hostRemove(HostTable& table, const std::shared_ptr<SceneItem>& item,
                const std::shared_ptr<Observer>& o) {
    const auto found = table.find(item->path());
    if (found == table.end()) return;
    auto& list = found->second;
    const auto at = std::find_if(list.begin(), list.end(), [&](const std::weak_ptr<Observer>& w) {
        return !w.owner_before(o) && !o.owner_before(w);
    });
    if (at != list.end()) list.erase(at);
    if (list.empty()) table.erase(found);
}

void addRemoveVesk(benchmark::State& state, std::size_t n) {
    const auto& all = items(n);
    const auto observer = std::make_shared<NullObserver>();
    for (auto _ : state) {
        for (const auto& item : all)
            Transform3d::addObserver(item, observer);
        for (const auto& item : all)
            Transform3d::removeObserver(item, observer);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void addRemoveHost(benchmark::State& state, std::size_t n) {
    const auto& all = items(n);
    const auto observer = std::make_shared<NullObserver>();
    for (auto _ : state) {
        HostTable table;
        for (const auto& item : all)
            hostAdd(table, item, observer);
        for (const auto& item : all)
            hostRemove(table, item, observer);
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

std::size_t heapInUse() {
    // Blocks the allocator mapped on their own (large tables, arena chunks)
    // are not in uordblks.
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The time column holds bytes per observed item (manual time of bytes * 1 ns).
void bytesVesk(benchmark::State& state, std::size_t n) {
    const auto& all = items(n);
    const auto observer = std::make_shared<NullObserver>();
    double perItem = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        for (const auto& item : all)
            Transform3d::addObserver(item, observer);
        perItem = static_cast<double>(heapInUse() - before) / static_cast<double>(n);
        for (const auto& item : all)
            Transform3d::removeObserver(item, observer);
        state.SetIterationTime(perItem * 1e-9);
    }
    state.counters["bytes_per_item"] = perItem;
}

void bytesHost(benchmark::State& state, std::size_t n) {
    const auto& all = items(n);
    const auto observer = std::make_shared<NullObserver>();
    double perItem = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        {
            HostTable table;
            for (const auto& item : all)
                hostAdd(table, item, observer);
            perItem = static_cast<double>(heapInUse() - before) / static_cast<double>(n);
            benchmark::DoNotOptimize(table);
        }
        state.SetIterationTime(perItem * 1e-9);
    }
    state.counters["bytes_per_item"] = perItem;
}

const bool registered = [] {
    for (const std::size_t n : {std::size_t(1000), std::size_t(100000)}) {
        const std::string size = std::to_string(n);
        const auto unit = n >= 100000 ? benchmark::kMillisecond : benchmark::kMicrosecond;
        veskBench::pair("observer_add_remove_per_item/" + size, "vesk", addRemoveVesk, n)
            ->Unit(unit);
        veskBench::pair("observer_add_remove_per_item/" + size, "baseline_path_map", addRemoveHost,
                        n)
            ->Unit(unit);
        veskBench::pair("observer_bytes_per_item/" + size, "vesk", bytesVesk, n)
            ->UseManualTime()
            ->Iterations(1);
        veskBench::pair("observer_bytes_per_item/" + size, "baseline_path_map", bytesHost, n)
            ->UseManualTime()
            ->Iterations(1);
    }
    return true;
}();

} // namespace
