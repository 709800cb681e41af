// SPDX-License-Identifier: Apache-2.0
// A gateway's children after documents were opened and closed below it:
//   gateway_children_after_open_close/vesk                after 10,000 cycles
//   gateway_children_after_open_close/baseline_one_cycle   after 1 cycle
// Each cycle opens a small glTF document below the node |gw of a reference
// runtime and closes it; then one document stays open and the timed loop asks
// Hierarchy::hierarchy(|gw)->children(). The mount registry keeps nothing of
// a closed document, so the ratio stays at 1 however many came before.
#if defined(VESK_BENCH_HAVE_GLTF) && defined(VESK_BENCH_HAVE_REFERENCE)

#include "benchSupport.h"

#include <vesk/gltf/runtime.h>
#include <vesk/hierarchy.h>
#include <vesk/reference/runtime.h>
#include <vesk/scene.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const char* const kDocument = R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
"nodes":[{"name":"a"},{"name":"b","translation":[1,0,0]}]})";

void childrenAfterCycles(benchmark::State& state, int cycles) {
    const fs::path dir =
        fs::temp_directory_path() / ("vesk-bench-mount-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "doc.gltf").string();
    std::ofstream(file) << kDocument;
    Vesk_v3::Scene::initializeInstance(std::make_shared<Vesk_v3::Scene>());
    {
        const auto ref = VeskRef::Runtime::create("benchMountRef" + std::to_string(cycles), '|');
        const auto gw = ref->scene().addNode(VeskRef::kPseudoRoot, "gw", "Xform");
        const Vesk_v3::Path gateway = ref->pathOf(gw);
        for (int i = 0; i < cycles; ++i)
            VeskGltf::Runtime::open(file, "benchMountDoc", '/', gateway).reset();
        const auto doc = VeskGltf::Runtime::open(file, "benchMountDoc", '/', gateway);
        const auto item = Vesk_v3::Hierarchy::createItem(gateway);
        for (auto _ : state)
            benchmark::DoNotOptimize(Vesk_v3::Hierarchy::hierarchy(item)->children());
    }
    Vesk_v3::Scene::initializeInstance(nullptr);
    fs::remove_all(dir);
}

const bool registered = [] {
    veskBench::pair("gateway_children_after_open_close", "vesk", childrenAfterCycles, 10000);
    veskBench::pair("gateway_children_after_open_close", "baseline_one_cycle", childrenAfterCycles,
                    1);
    return true;
}();

} // namespace

#endif
