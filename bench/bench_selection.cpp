// SPDX-License-Identifier: Apache-2.0
// Selection: exact and ancestor look-ups, append, clear and replaceWith, next
// to the containers a host would otherwise keep (a list of paths with a hash
// map from path to list position; a hash set of path texts), plus the memory
// a large selection takes per item.
//
// Inputs, the same on both sides of every pair: item i has the depth-8 path
// whose components are the eight decimal digits of i, one per level
// ("d0_0/d1_0/.../d7_7"), so a scene of many siblings under a shared chain.
// Queries walk a shuffled pool of separately built paths (hashes already
// cached, as in a host that keeps its paths), "hit" ones equal to selected
// paths, "miss" ones those of items N..2N-1, which share the first levels.
#include "benchSupport.h"

#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>
#include <vesk/sceneItem.h>
#include <vesk/selection.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <list>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

using Vesk_v3::Path;
using Vesk_v3::PathComponent;
using Vesk_v3::PathSegment;
using Vesk_v3::SceneItem;
using Vesk_v3::Selection;

class BenchItem : public SceneItem {
public:
    explicit BenchItem(const Path& path) : SceneItem(path) {}
    std::string nodeType() const override { return "bench"; }
};

constexpr int kDepth = 8;

std::vector<std::string> componentTexts(std::size_t i, int extra) {
    std::vector<std::string> texts;
    std::size_t rest = i;
    std::vector<int> digits(kDepth);
    for (int level = kDepth - 1; level >= 0; --level) {
        digits[static_cast<std::size_t>(level)] = static_cast<int>(rest % 10);
        rest /= 10;
    }
    for (int level = 0; level < kDepth; ++level)
        texts.push_back("d" + std::to_string(level) + "_" +
                        std::to_string(digits[static_cast<std::size_t>(level)]));
    for (int e = 0; e < extra; ++e)
        texts.push_back("x" + std::to_string(e));
    return texts;
}

Path makePath(const std::vector<std::string>& texts) {
    Path p(PathSegment(PathComponent::toComponents(texts), 1, '|'));
    p.hash();
    return p;
}

std::string joined(const std::vector<std::string>& texts, std::size_t n) {
    std::string s;
    for (std::size_t k = 0; k < n; ++k) {
        s += '|';
        s += texts[k];
    }
    return s;
}

// Items 0..n-1, and query pools built apart from them.
struct Pools {
    std::vector<std::shared_ptr<SceneItem>> items;
    std::vector<Path> hits, misses;         // depth 8
    std::vector<Path> belowHits, belowMiss; // depth 10, below a selected / an unselected path
    // The proper prefixes of belowHits / belowMiss as texts, for the text baseline.
    std::vector<std::vector<std::string>> belowHitPrefixes, belowMissPrefixes;
    std::vector<std::string> itemTexts;

    explicit Pools(std::size_t n) {
        std::vector<std::size_t> order(n);
        for (std::size_t i = 0; i < n; ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(42));
        for (std::size_t i = 0; i < n; ++i) {
            const auto texts = componentTexts(i, 0);
            items.push_back(std::make_shared<BenchItem>(makePath(texts)));
            itemTexts.push_back(joined(texts, texts.size()));
        }
        // Keep the pools small enough to stay comparable in cache behaviour
        // between sizes, but large enough to defeat branch prediction.
        const std::size_t q = std::min<std::size_t>(n, 4096);
        for (std::size_t k = 0; k < q; ++k) {
            const std::size_t i = order[k];
            hits.push_back(makePath(componentTexts(i, 0)));
            misses.push_back(makePath(componentTexts(n + i, 0)));
            const auto hitTexts = componentTexts(i, 2);
            const auto missTexts = componentTexts(n + i, 2);
            belowHits.push_back(makePath(hitTexts));
            belowMiss.push_back(makePath(missTexts));
            belowHitPrefixes.emplace_back();
            belowMissPrefixes.emplace_back();
            for (std::size_t len = 1; len < hitTexts.size(); ++len) {
                belowHitPrefixes.back().push_back(joined(hitTexts, len));
                belowMissPrefixes.back().push_back(joined(missTexts, len));
            }
        }
    }
};

const Pools& pools(std::size_t n) {
    static std::unordered_map<std::size_t, std::unique_ptr<Pools>> made;
    auto& p = made[n];
    if (!p) p = std::make_unique<Pools>(n);
    return *p;
}

// The host's own containers, as lean as a careful host writes them for the
// same ordered set: the items it was given, in order, in a list, and a hash
// map from each item's path to its list position. The map is keyed by the
// address of the listed item's own path (an item's path is const, and the
// list keeps the item alive), hashed with the path's cached hash and
// compared by value, so no path is copied; append hashes once (try_emplace).
struct PathAt {
    std::size_t operator()(const Path* p) const noexcept { return std::hash<Path>()(*p); }
    bool operator()(const Path* a, const Path* b) const noexcept { return *a == *b; }
};

struct ListMap {
    using List = std::list<std::shared_ptr<SceneItem>>;
    List list;
    std::unordered_map<const Path*, List::iterator, PathAt, PathAt> map;

    bool append(const std::shared_ptr<SceneItem>& item) {
        const auto [entry, added] = map.try_emplace(&item->path());
        if (!added) return false;
        try {
            list.push_back(item);
        } catch (...) {
            map.erase(entry);
            throw;
        }
        entry->second = std::prev(list.end());
        return true;
    }
    void clear() {
        map.clear();
        list.clear();
    }
};

ListMap listMapOf(const std::vector<std::shared_ptr<SceneItem>>& items) {
    ListMap lm;
    for (const auto& item : items)
        lm.append(item);
    return lm;
}

// --- the shapes of a selection ---------------------------------------------
// Append and clear are measured on every shape a host meets:
//   shared     the items above (depth 8, many siblings under shared chains)
//   scattered  random distinct leaves of an 8-way tree 6 levels deep, as when a
//              user selects by name pattern across a large scene: most trie
//              nodes belong to one item
//   siblings   children of one parent (|world|n<i>)
//   chain      every node of one chain, depth 1 to n (1,000 only: paths of
//              depth 100,000 are no shape a scene has)
enum class Shape { Shared, Scattered, Siblings, Chain };

const char* shapeName(Shape shape) {
    switch (shape) {
    case Shape::Shared:
        return "shared";
    case Shape::Scattered:
        return "scattered";
    case Shape::Siblings:
        return "siblings";
    case Shape::Chain:
        return "chain";
    }
    return "";
}

std::vector<std::shared_ptr<SceneItem>> makeItems(Shape shape, std::size_t n) {
    std::vector<std::shared_ptr<SceneItem>> items;
    const auto add = [&](const std::vector<std::string>& texts) {
        items.push_back(std::make_shared<BenchItem>(makePath(texts)));
    };
    switch (shape) {
    case Shape::Shared: // pools(n).items
        break;
    case Shape::Scattered: {
        constexpr std::size_t kLeaves = 8 * 8 * 8 * 8 * 8 * 8;
        std::vector<std::size_t> leaves(kLeaves);
        for (std::size_t i = 0; i < kLeaves; ++i)
            leaves[i] = i;
        std::shuffle(leaves.begin(), leaves.end(), std::mt19937(7));
        for (std::size_t i = 0; i < n && i < kLeaves; ++i) {
            std::vector<std::string> texts(6);
            std::size_t rest = leaves[i];
            for (int level = 5; level >= 0; --level) {
                texts[static_cast<std::size_t>(level)] = "c" + std::to_string(rest % 8);
                rest /= 8;
            }
            add(texts);
        }
        break;
    }
    case Shape::Siblings:
        for (std::size_t i = 0; i < n; ++i)
            add({"world", "n" + std::to_string(i)});
        break;
    case Shape::Chain: {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < n; ++i) {
            texts.push_back("k" + std::to_string(i));
            add(texts);
        }
        break;
    }
    }
    return items;
}

const std::vector<std::shared_ptr<SceneItem>>& shapeItems(Shape shape, std::size_t n) {
    if (shape == Shape::Shared) return pools(n).items;
    static std::unordered_map<std::size_t, std::vector<std::shared_ptr<SceneItem>>> made;
    auto& items = made[n * 4 + static_cast<std::size_t>(shape)];
    if (items.empty()) items = makeItems(shape, n);
    return items;
}

Selection selectionOf(const std::vector<std::shared_ptr<SceneItem>>& items) {
    Selection s;
    for (const auto& item : items)
        s.append(item);
    return s;
}

// --- contains ------------------------------------------------------------

void containsVesk(benchmark::State& state, std::size_t n, bool hit) {
    const Pools& p = pools(n);
    const Selection sel = selectionOf(p.items);
    const auto& queries = hit ? p.hits : p.misses;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sel.contains(queries[i]));
        if (++i == queries.size()) i = 0;
    }
}

void containsSet(benchmark::State& state, std::size_t n, bool hit) {
    const Pools& p = pools(n);
    std::unordered_set<Path> set;
    for (const auto& item : p.items)
        set.insert(item->path());
    const auto& queries = hit ? p.hits : p.misses;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(set.count(queries[i]));
        if (++i == queries.size()) i = 0;
    }
}

// --- containsAncestor ----------------------------------------------------

void ancestorVesk(benchmark::State& state, std::size_t n, bool hit) {
    const Pools& p = pools(n);
    const Selection sel = selectionOf(p.items);
    const auto& queries = hit ? p.belowHits : p.belowMiss;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sel.containsAncestor(queries[i]));
        if (++i == queries.size()) i = 0;
    }
}

void ancestorTexts(benchmark::State& state, std::size_t n, bool hit) {
    const Pools& p = pools(n);
    std::unordered_set<std::string> set(p.itemTexts.begin(), p.itemTexts.end());
    const auto& queries = hit ? p.belowHitPrefixes : p.belowMissPrefixes;
    std::size_t i = 0;
    for (auto _ : state) {
        bool found = false;
        for (const auto& prefix : queries[i]) {
            if (set.count(prefix) != 0) {
                found = true;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        if (++i == queries.size()) i = 0;
    }
}

// --- append, clear, replaceWith (per item) -------------------------------

void appendVesk(benchmark::State& state, Shape shape, std::size_t n) {
    const auto& items = shapeItems(shape, n);
    for (auto _ : state) {
        Selection sel;
        for (const auto& item : items)
            sel.append(item);
        state.PauseTiming();
        sel.doClear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
}

void appendListMap(benchmark::State& state, Shape shape, std::size_t n) {
    const auto& items = shapeItems(shape, n);
    for (auto _ : state) {
        ListMap lm;
        for (const auto& item : items)
            lm.append(item);
        state.PauseTiming();
        lm.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
}

void clearVesk(benchmark::State& state, Shape shape, std::size_t n) {
    const auto& items = shapeItems(shape, n);
    for (auto _ : state) {
        state.PauseTiming();
        Selection sel = selectionOf(items);
        state.ResumeTiming();
        sel.clear();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
}

void clearListMap(benchmark::State& state, Shape shape, std::size_t n) {
    const auto& items = shapeItems(shape, n);
    for (auto _ : state) {
        state.PauseTiming();
        ListMap lm = listMapOf(items);
        state.ResumeTiming();
        lm.clear();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
}

// Replacing an empty selection with a full one (the dropped contents are
// timed by clear).
void replaceWithVesk(benchmark::State& state, std::size_t n) {
    const Pools& p = pools(n);
    const Selection other = selectionOf(p.items);
    for (auto _ : state) {
        Selection sel;
        sel.replaceWith(other);
        state.PauseTiming();
        sel.doClear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * p.items.size()));
}

void replaceWithListMap(benchmark::State& state, std::size_t n) {
    const Pools& p = pools(n);
    const ListMap other = listMapOf(p.items);
    for (auto _ : state) {
        ListMap lm;
        lm.map.reserve(other.list.size());
        for (const auto& item : other.list) {
            lm.list.push_back(item);
            lm.map.emplace(&item->path(), std::prev(lm.list.end()));
        }
        state.PauseTiming();
        lm.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * p.items.size()));
}

// --- memory --------------------------------------------------------------

// Heap bytes in use, chunk overhead included.
std::size_t heapInUse() {
    // Blocks the allocator mapped on their own (large tables, arena chunks)
    // are not in uordblks.
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The time column of this pair holds bytes per item (manual time of
// bytes * 1 ns), so bench/run.sh prints their ratio like any other.
template <typename Build> void memoryPerItem(benchmark::State& state, std::size_t n, Build build) {
    const Pools& p = pools(n);
    double perItem = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        {
            auto built = build(p);
            perItem =
                static_cast<double>(heapInUse() - before) / static_cast<double>(p.items.size());
            benchmark::DoNotOptimize(built);
        }
        state.SetIterationTime(perItem * 1e-9);
    }
    state.counters["bytes_per_item"] = perItem;
}

void memoryVesk(benchmark::State& state, std::size_t n) {
    memoryPerItem(state, n, [](const Pools& p) { return selectionOf(p.items); });
}

void memoryListMap(benchmark::State& state, std::size_t n) {
    memoryPerItem(state, n, [](const Pools& p) { return listMapOf(p.items); });
}

const bool registered = [] {
    for (const std::size_t n : {std::size_t(1000), std::size_t(100000)}) {
        const std::string size = std::to_string(n);
        veskBench::pair("selection_contains_hit/" + size, "vesk", containsVesk, n, true);
        veskBench::pair("selection_contains_hit/" + size, "baseline_unordered_set", containsSet, n,
                        true);
        veskBench::pair("selection_contains_miss/" + size, "vesk", containsVesk, n, false);
        veskBench::pair("selection_contains_miss/" + size, "baseline_unordered_set", containsSet, n,
                        false);
        veskBench::pair("selection_containsAncestor_hit/" + size, "vesk", ancestorVesk, n, true);
        veskBench::pair("selection_containsAncestor_hit/" + size, "baseline_text_prefixes",
                        ancestorTexts, n, true);
        veskBench::pair("selection_containsAncestor_miss/" + size, "vesk", ancestorVesk, n, false);
        veskBench::pair("selection_containsAncestor_miss/" + size, "baseline_text_prefixes",
                        ancestorTexts, n, false);
    }
    for (const std::size_t n : {std::size_t(1000), std::size_t(100000), std::size_t(1000000)}) {
        if (n == 1000000 && !veskBench::largeCases()) continue;
        const std::string size = std::to_string(n);
        const auto unit = n >= 100000 ? benchmark::kMillisecond : benchmark::kMicrosecond;
        for (const Shape shape : {Shape::Shared, Shape::Scattered, Shape::Siblings, Shape::Chain}) {
            // A million items: the shared shape only (the scattered tree has
            // 262,144 leaves); the chain at 1,000 only.
            if (n == 1000000 && shape != Shape::Shared) continue;
            if (n != 1000 && shape == Shape::Chain) continue;
            const std::string suffix =
                shape == Shape::Shared ? size : std::string(shapeName(shape)) + "_" + size;
            veskBench::pair("selection_append/" + suffix, "vesk", appendVesk, shape, n)->Unit(unit);
            veskBench::pair("selection_append/" + suffix, "baseline_list_map", appendListMap, shape,
                            n)
                ->Unit(unit);
            veskBench::pair("selection_clear/" + suffix, "vesk", clearVesk, shape, n)->Unit(unit);
            veskBench::pair("selection_clear/" + suffix, "baseline_list_map", clearListMap, shape,
                            n)
                ->Unit(unit);
        }
        veskBench::pair("selection_replaceWith/" + size, "vesk", replaceWithVesk, n)->Unit(unit);
        veskBench::pair("selection_replaceWith/" + size, "baseline_list_map", replaceWithListMap, n)
            ->Unit(unit);
    }
    if (!veskBench::largeCases()) return true;
    veskBench::pair("selection_memory_bytes_per_item/1000000", "vesk", memoryVesk,
                    std::size_t(1000000))
        ->UseManualTime()
        ->Iterations(1);
    veskBench::pair("selection_memory_bytes_per_item/1000000", "baseline_list_map", memoryListMap,
                    std::size_t(1000000))
        ->UseManualTime()
        ->Iterations(1);
    return true;
}();

} // namespace
