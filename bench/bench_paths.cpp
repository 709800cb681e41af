// Path components: interning a text that already exists.
#include "benchSupport.h"

#include <vesk/pathComponent.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::vector<std::string> namePool(std::size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) names.push_back("node" + std::to_string(i));
    return names;
}

void internExisting(benchmark::State& state) {
    const auto names = namePool(1024);
    for (const auto& n : names) Vesk_v3::PathComponent keep(n);
    std::size_t i = 0;
    for (auto _ : state) {
        Vesk_v3::PathComponent c(names[i++ & 1023]);
        benchmark::DoNotOptimize(c);
    }
}

struct Record {
    std::string text;
    std::uint64_t id;
};

void internExistingBaseline(benchmark::State& state) {
    const auto names = namePool(1024);
    std::unordered_map<std::string, std::shared_ptr<Record>> table;
    std::uint64_t id = 0;
    for (const auto& n : names) table.emplace(n, std::make_shared<Record>(Record{n, id++}));
    std::size_t i = 0;
    for (auto _ : state) {
        std::shared_ptr<Record> r = table.find(names[i++ & 1023])->second;
        benchmark::DoNotOptimize(r);
    }
}

const bool registered = [] {
    veskBench::pair("intern_existing", "vesk", internExisting);
    veskBench::pair("intern_existing", "baseline_unordered_map", internExistingBaseline);
    return true;
}();

} // namespace
