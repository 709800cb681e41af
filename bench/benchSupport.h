// Helpers shared by the benchmark files: the naming of pairs and inputs that
// both sides of a pair use.
#ifndef VESK_BENCH_SUPPORT_H
#define VESK_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <string>
#include <utility>

namespace veskBench {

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
