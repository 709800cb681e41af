// SPDX-License-Identifier: Apache-2.0
// Helpers shared by the benchmark files: the naming of pairs and inputs that
// both sides of a pair use.
#ifndef VESK_BENCH_SUPPORT_H
#define VESK_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace veskBench {

// Large cases (a million items: seconds each) are registered unless the
// environment sets VESK_BENCH_LARGE=0, as the bench_smoke test does to stay
// quick; bench/run.sh and a plain vesk-bench run them. Register a large case
// only when this is true.
inline bool largeCases() {
    const char* v = std::getenv("VESK_BENCH_LARGE");
    return !v || std::strcmp(v, "0") != 0;
}

// The sizes of a case that shows how a cost scales: 10k, 100k, and 1M when
// large cases are on.
inline std::vector<std::size_t> scalingSizes() {
    std::vector<std::size_t> sizes{10000, 100000};
    if (largeCases()) sizes.push_back(1000000);
    return sizes;
}

// "10k", "100k", "1M": the size as case names carry it.
inline std::string sizeName(std::size_t n) {
    return n % 1000000 == 0 ? std::to_string(n / 1000000) + "M" : std::to_string(n / 1000) + "k";
}

// Registers "<name>/vesk" or "<name>/baseline_<what>". Pass the function and
// any arguments it takes after the state.
template <class F, class... Args>
benchmark::internal::Benchmark* pair(const std::string& name, const std::string& side, F&& f,
                                     Args&&... args) {
    return benchmark::RegisterBenchmark((name + "/" + side).c_str(), std::forward<F>(f),
                                        std::forward<Args>(args)...);
}

} // namespace veskBench

#endif
