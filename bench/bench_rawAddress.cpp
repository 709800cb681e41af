// SPDX-License-Identifier: Apache-2.0
// Raw addresses: getRawAddress (recording) and getSceneItemFromRaw (look-up) on 10^5 and 10^6
// items next to the map a host would otherwise keep, an
// std::unordered_map<const void*, std::weak_ptr<SceneItem>> purged once a pass.
//
// Recording: every iteration records n items made for it, while the n items of the previous
// iteration have just been released, so the library's cache meets its stale entries as a host
// that hands a scene out again and again makes it. Making and releasing the items is not timed;
// the baseline's map drops its expired entries in one timed pass per iteration. Look-up: n
// recorded live items, looked up in a shuffled order.
#include "benchSupport.h"

#include <vesk/path.h>
#include <vesk/pathSegment.h>
#include <vesk/sceneItem.h>
#include <vesk/sceneItemUtils.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using namespace Vesk_v3;

class BenchItem : public SceneItem {
public:
    using SceneItem::SceneItem;
    std::string nodeType() const override { return "bench"; }
};

using Items = std::vector<std::shared_ptr<SceneItem>>;
using BaselineMap = std::unordered_map<const void*, std::weak_ptr<SceneItem>>;

// Releases the previous items, then makes n new ones (all on one path: the
// cost under test does not depend on it).
void renew(Items& items, std::size_t n) {
    static const Path path(PathSegment("world|item", 1, '|'));
    items.clear();
    items.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        items.push_back(std::make_shared<BenchItem>(path));
}

void recordVesk(benchmark::State& state, std::size_t n) {
    Items items;
    for (auto _ : state) {
        state.PauseTiming();
        renew(items, n);
        state.ResumeTiming();
        for (const auto& item : items)
            benchmark::DoNotOptimize(getRawAddress(item));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void recordBaseline(benchmark::State& state, std::size_t n) {
    Items items;
    BaselineMap map;
    for (auto _ : state) {
        state.PauseTiming();
        renew(items, n);
        state.ResumeTiming();
        // Once a pass, as a host would keep its map from growing for good.
        for (auto it = map.begin(); it != map.end();)
            it = it->second.expired() ? map.erase(it) : std::next(it);
        for (const auto& item : items) {
            map.insert_or_assign(item.get(), item);
            benchmark::DoNotOptimize(reinterpret_cast<std::uintptr_t>(item.get()));
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

// n live items, recorded in both the library's cache and a baseline map, and
// their addresses in a shuffled order.
struct LookUps {
    Items items;
    BaselineMap map;
    std::vector<std::uint64_t> order;

    explicit LookUps(std::size_t n) {
        renew(items, n);
        for (const auto& item : items) {
            order.push_back(getRawAddress(item));
            map.emplace(item.get(), item);
        }
        std::shuffle(order.begin(), order.end(), std::mt19937(42));
    }
};

const LookUps& lookUps(std::size_t n) {
    static std::unordered_map<std::size_t, std::unique_ptr<LookUps>> made;
    auto& p = made[n];
    if (!p) p = std::make_unique<LookUps>(n);
    return *p;
}

void lookUpVesk(benchmark::State& state, std::size_t n) {
    const LookUps& l = lookUps(n);
    for (auto _ : state) {
        for (const std::uint64_t raw : l.order)
            benchmark::DoNotOptimize(getSceneItemFromRaw(raw));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

void lookUpBaseline(benchmark::State& state, std::size_t n) {
    const LookUps& l = lookUps(n);
    for (auto _ : state) {
        for (const std::uint64_t raw : l.order) {
            const auto found =
                l.map.find(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(raw)));
            benchmark::DoNotOptimize(found == l.map.end() ? nullptr : found->second.lock());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}

const bool registered = [] {
    for (const std::size_t n : {std::size_t(100000), std::size_t(1000000)}) {
        const std::string size = std::to_string(n);
        veskBench::pair("rawAddress_record/" + size, "vesk", recordVesk, n)
            ->Unit(benchmark::kMillisecond);
        veskBench::pair("rawAddress_record/" + size, "baseline_unordered_map", recordBaseline, n)
            ->Unit(benchmark::kMillisecond);
        veskBench::pair("rawAddress_lookUp/" + size, "vesk", lookUpVesk, n)
            ->Unit(benchmark::kMillisecond);
        veskBench::pair("rawAddress_lookUp/" + size, "baseline_unordered_map", lookUpBaseline, n)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
