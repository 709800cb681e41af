// SPDX-License-Identifier: Apache-2.0
// Paths: interning, hashing, equality and parsing, each next to the code a
// host would write without the library, on the same inputs.
#include "benchSupport.h"

#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>
#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Vesk_v3::Path;
using Vesk_v3::PathComponent;
using Vesk_v3::PathSegment;

constexpr std::size_t kNames = 1024;
// Paths per pool: large enough that a pass does not sit in L1, small enough
// for L2, on both sides of a pair.
constexpr std::size_t kPaths = 4096;
constexpr std::size_t kDepth = 8;

// Makes the value exist in a register: benchmark::DoNotOptimize may take an
// lvalue by its address and so never load it.
template <class T> inline __attribute__((always_inline)) void inRegister(T value) {
    asm volatile("" : "+r"(value));
}

std::vector<std::string> namePool(std::size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        names.push_back("node" + std::to_string(i));
    return names;
}

// Keeps every name interned for the whole run, so that both sides of every
// pair see the same ids, in the order the names were made.
const std::vector<PathComponent>& components() {
    static const std::vector<PathComponent> all = PathComponent::toComponents(namePool(kNames));
    return all;
}

// Component k of path i of a pool: a fixed pseudo-random pick, the same for
// every pool and both sides.
std::size_t pick(std::size_t i, std::size_t k) {
    return (i * 2654435761u + k * 40503u + (i >> 3)) % kNames;
}

// An 8-component path of two segments (4 + 4) of two runtimes.
Path makePath(std::size_t i) {
    PathSegment::Components first, second;
    for (std::size_t k = 0; k < kDepth / 2; ++k)
        first.push_back(components()[pick(i, k)]);
    for (std::size_t k = kDepth / 2; k < kDepth; ++k)
        second.push_back(components()[pick(i, k)]);
    return Path(std::vector<PathSegment>{PathSegment(std::move(first), 1, '|'),
                                         PathSegment(std::move(second), 2, '/')});
}

std::vector<Path> pathPool() {
    std::vector<Path> paths;
    paths.reserve(kPaths);
    for (std::size_t i = 0; i < kPaths; ++i)
        paths.push_back(makePath(i));
    return paths;
}

// --- Interning a text that already exists --------------------------------

void internExisting(benchmark::State& state) {
    const auto names = namePool(kNames);
    const std::vector<PathComponent> keep = PathComponent::toComponents(names);
    std::size_t i = 0;
    for (auto _ : state) {
        PathComponent c(names[i++ & (kNames - 1)]);
        benchmark::DoNotOptimize(c);
    }
}

struct Record {
    std::string text;
    std::uint64_t id;
};

void internExistingBaseline(benchmark::State& state) {
    const auto names = namePool(kNames);
    std::unordered_map<std::string, std::shared_ptr<Record>> table;
    std::uint64_t id = 0;
    for (const auto& n : names)
        table.emplace(n, std::make_shared<Record>(Record{n, id++}));
    std::size_t i = 0;
    for (auto _ : state) {
        std::shared_ptr<Record> r = table.find(names[i++ & (kNames - 1)])->second;
        benchmark::DoNotOptimize(r);
    }
}

// --- Path::hash() already computed -----------------------------------------

void hashCached(benchmark::State& state) {
    const std::vector<Path> paths = pathPool();
    for (const auto& p : paths)
        benchmark::DoNotOptimize(p.hash());
    std::size_t i = 0;
    for (auto _ : state)
        inRegister(paths[i++ & (kPaths - 1)].hash());
}

// A record of a Path's size whose last field is the int read.
struct alignas(alignof(Path)) PathSized {
    unsigned char other[sizeof(Path) - sizeof(std::int32_t)];
    std::int32_t hash;
};
static_assert(sizeof(PathSized) == sizeof(Path), "the baseline walks records as large as a Path");

void hashCachedBaseline(benchmark::State& state) {
    std::vector<PathSized> records(kPaths);
    for (std::size_t i = 0; i < kPaths; ++i)
        records[i].hash = static_cast<std::int32_t>(i);
    std::size_t i = 0;
    for (auto _ : state)
        inRegister(records[i++ & (kPaths - 1)].hash);
}

// --- First hash() of an 8-component path -----------------------------------
// One iteration hashes a whole pool; between passes the pool is made fresh
// again with the timer stopped (the vesk side rebuilds its paths, so that
// their hash is not computed yet). The ratio per pass is the ratio per hash.

template <class Pass, class Reset> void passes(benchmark::State& state, Pass pass, Reset reset) {
    for (auto _ : state) {
        state.PauseTiming();
        reset();
        state.ResumeTiming();
        pass();
    }
}

void hashFirst(benchmark::State& state, std::size_t n) {
    std::vector<Path> paths = pathPool();
    paths.resize(n);
    passes(
        state,
        [&] {
            for (const auto& p : paths)
                inRegister(p.hash());
        },
        [&] {
            for (auto& p : paths)
                p = Path(p.getSegments());
        });
}

// The hash as specified, over ids stored contiguously.
std::int32_t multiplyXor(const std::uint64_t* ids, std::size_t n) {
    std::uint32_t h = 3430008u;
    for (std::size_t k = 0; k < n; ++k) {
        h *= 1000003u;
        h ^= static_cast<std::uint32_t>(ids[k]);
    }
    h ^= static_cast<std::uint32_t>(n);
    const auto value = static_cast<std::int32_t>(h);
    return value == -1 ? -2 : value;
}

void hashFirstBaseline(benchmark::State& state, std::size_t n) {
    std::vector<std::uint64_t> ids(n * kDepth);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < kDepth; ++k)
            ids[i * kDepth + k] = components()[pick(i, k)].id();
    passes(
        state,
        [&] {
            for (std::size_t i = 0; i < n; ++i)
                inRegister(multiplyXor(&ids[kDepth * i], kDepth));
        },
        [] { benchmark::ClobberMemory(); });
}

// --- == of two equal 8-component, 2-segment paths ---------------------------

void equalPaths(benchmark::State& state, std::size_t n) {
    // Two pools built separately: equal values in distinct storage.
    std::vector<Path> a = pathPool();
    std::vector<Path> b = pathPool();
    a.resize(n);
    b.resize(n);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & (n - 1);
        benchmark::DoNotOptimize(a[k] == b[k]);
    }
}

std::vector<std::vector<std::uint64_t>> idVectorPool() {
    // The 8 ids and one word per segment (runtime id and separator).
    std::vector<std::vector<std::uint64_t>> pool(kPaths);
    for (std::size_t i = 0; i < kPaths; ++i) {
        auto& v = pool[i];
        v.push_back((1ull << 8) | '|');
        for (std::size_t k = 0; k < kDepth / 2; ++k)
            v.push_back(components()[pick(i, k)].id());
        v.push_back((2ull << 8) | '/');
        for (std::size_t k = kDepth / 2; k < kDepth; ++k)
            v.push_back(components()[pick(i, k)].id());
    }
    return pool;
}

void equalPathsBaseline(benchmark::State& state, std::size_t n) {
    auto a = idVectorPool();
    auto b = idVectorPool();
    a.resize(n);
    b.resize(n);
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t k = i++ & (n - 1);
        benchmark::DoNotOptimize(a[k] == b[k]);
    }
}

// --- PathString::path of an 8-component, 2-segment text --------------------

std::vector<std::string> textPool() {
    std::vector<std::string> texts;
    texts.reserve(kNames);
    for (std::size_t i = 0; i < kNames; ++i) {
        std::string t;
        for (std::size_t k = 0; k < kDepth; ++k) {
            if (k == kDepth / 2) t += ',';
            t += k < kDepth / 2 ? '|' : '/';
            t += components()[pick(i, k)].string();
        }
        texts.push_back(std::move(t));
    }
    return texts;
}

// Two runtimes with '|' and '/', registered while a parse benchmark runs:
// left registered, their empty handlers would be asked about the paths of
// the benchmarks after (the shell's) and refuse them.
struct BenchRunTimes {
    Vesk_v3::Rtid pipe, slash;
    BenchRunTimes() {
        auto& mgr = Vesk_v3::RunTimeMgr::instance();
        pipe = mgr.register_("benchPipe", {});
        slash = mgr.register_("benchSlash", {});
        Vesk_v3::PathString::registerPathComponentSeparator(pipe, '|');
        Vesk_v3::PathString::registerPathComponentSeparator(slash, '/');
    }
    ~BenchRunTimes() {
        Vesk_v3::PathString::unregisterPathComponentSeparator(pipe, '|');
        Vesk_v3::PathString::unregisterPathComponentSeparator(slash, '/');
        Vesk_v3::RunTimeMgr::instance().unregister(pipe);
        Vesk_v3::RunTimeMgr::instance().unregister(slash);
    }
};

void parsePath(benchmark::State& state) {
    const BenchRunTimes runTimes;
    const auto texts = textPool();
    std::size_t i = 0;
    for (auto _ : state) {
        Path p = Vesk_v3::PathString::path(texts[i++ & (kNames - 1)]);
        benchmark::DoNotOptimize(p);
    }
}

// What a host writes: split at the separators, look each name up, build the
// per-segment and the flattened id vectors.
struct IdSegment {
    std::vector<std::uint64_t> ids;
    std::uint32_t runTimeId;
    char separator;
};
struct IdPath {
    std::vector<IdSegment> segments;
    std::vector<std::uint64_t> ids;
};

std::vector<std::string> splitAt(const std::string& s, char c, std::size_t start = 0) {
    std::vector<std::string> out;
    out.reserve(8);
    while (start < s.size()) {
        std::size_t found = s.find(c, start);
        if (found == std::string::npos) found = s.size();
        out.emplace_back(s, start, found - start);
        start = found + 1;
    }
    return out;
}

void parsePathBaseline(benchmark::State& state) {
    const auto texts = textPool();
    std::unordered_map<std::string, std::uint64_t> ids;
    for (const auto& c : components())
        ids.emplace(c.string(), c.id());
    const std::unordered_map<char, std::uint32_t> runTimes{{'|', 1}, {'/', 2}};
    std::size_t i = 0;
    for (auto _ : state) {
        IdPath p;
        const std::vector<std::string> pieces = splitAt(texts[i++ & (kNames - 1)], ',');
        p.segments.reserve(pieces.size());
        p.ids.reserve(kDepth);
        for (const std::string& piece : pieces) {
            IdSegment segment{{}, runTimes.at(piece[0]), piece[0]};
            const std::vector<std::string> names = splitAt(piece, piece[0], 1);
            segment.ids.reserve(names.size());
            for (const std::string& name : names)
                segment.ids.push_back(ids.find(name)->second);
            p.ids.insert(p.ids.end(), segment.ids.begin(), segment.ids.end());
            p.segments.push_back(std::move(segment));
        }
        benchmark::DoNotOptimize(p);
    }
}

const bool registered = [] {
    veskBench::pair("intern_existing", "vesk", internExisting);
    veskBench::pair("intern_existing", "baseline_unordered_map", internExistingBaseline);
    veskBench::pair("path_hash_cached", "vesk", hashCached);
    veskBench::pair("path_hash_cached", "baseline_int_field", hashCachedBaseline);
    veskBench::pair("path_hash_first_8", "vesk", hashFirst, kPaths);
    veskBench::pair("path_hash_first_8", "baseline_multiply_xor", hashFirstBaseline, kPaths);
    veskBench::pair("path_equal_8c_2s", "vesk", equalPaths, kPaths);
    veskBench::pair("path_equal_8c_2s", "baseline_vector_u64_10", equalPathsBaseline, kPaths);
    // The same on pools small enough to stay in the L1 and L2 caches: the
    // cost of the comparison itself, without the walk through memory.
    veskBench::pair("path_equal_8c_2s_in_cache", "vesk", equalPaths, 256);
    veskBench::pair("path_equal_8c_2s_in_cache", "baseline_vector_u64_10", equalPathsBaseline, 256);
    veskBench::pair("pathstring_path_8c_2s", "vesk", parsePath);
    veskBench::pair("pathstring_path_8c_2s", "baseline_split_lookup", parsePathBaseline);
    return true;
}();

} // namespace
