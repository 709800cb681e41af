// SPDX-License-Identifier: Apache-2.0
// The glTF runtime at size: a generated .glb of 100,000 nodes and a 100 MB
// buffer, opened, walked node by node through Hierarchy, edited once (one
// translate) and saved, next to TinyGLTF's own LoadBinaryFromFile and
// WriteGltfSceneToFile on the same file, in one run:
//   gltf_at_size_open/vesk + /baseline_tinygltf_load     Runtime::open
//   gltf_at_size_save/vesk + /baseline_tinygltf_write    Runtime::save to .glb
//   gltf_at_size_walk/vesk                               every node through Hierarchy
//   gltf_at_size_peak_memory/vesk                        the peak resident memory the
//                                                        session added (open, walk, edit,
//                                                        save), in MB in the time column
//     /baseline_two_file_sizes_plus_tinygltf             twice the file size plus the peak
//                                                        TinyGLTF's load and write added
// Each step runs once (it takes seconds); the figures are measured once per
// run and shared by the pairs. Peaks are the kernel's high-water mark of the
// resident set, reset before each side (/proc/self/clear_refs). Without
// large cases (the smoke test) the file has 1,000 nodes and a 1 MB buffer.
#ifdef VESK_BENCH_HAVE_GLTF

#include "benchSupport.h"

#include <vesk/gltf/runtime.h>
#include <vesk/hierarchy.h>
#include <vesk/scene.h>
#include <vesk/transform3d.h>

#include <tiny_gltf.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Figures {
    double open = 0, walk = 0, save = 0; // seconds, the library
    double load = 0, write = 0;          // seconds, TinyGLTF
    double peakVesk = 0, peakTiny = 0;   // bytes
    double fileBytes = 0;
    std::size_t nodes = 0;
};

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
double statusBytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stod(line.substr(field.size() + 1)) * 1024.0;
    return 0;
}

// Starts a peak measurement: returns the resident bytes now, with the
// high-water mark reset to them.
double startPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusBytes("VmRSS");
}

// `roots` top-level nodes with `perRoot` children each, named n<i>, each
// translated, and one buffer of `bufferBytes`.
void writeDocument(const std::string& path, std::size_t roots, std::size_t perRoot,
                   std::size_t bufferBytes) {
    tinygltf::Model model;
    model.asset.version = "2.0";
    tinygltf::Buffer buffer;
    buffer.data.resize(bufferBytes);
    for (std::size_t i = 0; i < bufferBytes; ++i)
        buffer.data[i] = static_cast<unsigned char>(i * 131);
    model.buffers.push_back(std::move(buffer));
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteLength = bufferBytes;
    model.bufferViews.push_back(view);
    tinygltf::Scene scene;
    const auto node = [&](std::size_t i) {
        tinygltf::Node n;
        n.name = "n" + std::to_string(i);
        n.translation = {double(i % 7), 0, 1};
        model.nodes.push_back(std::move(n));
        return static_cast<int>(model.nodes.size() - 1);
    };
    std::size_t next = 0;
    for (std::size_t r = 0; r < roots; ++r) {
        const int root = node(next++);
        scene.nodes.push_back(root);
        for (std::size_t c = 0; c < perRoot; ++c) {
            const int child = node(next++);
            model.nodes[static_cast<std::size_t>(root)].children.push_back(child);
        }
    }
    model.scenes.push_back(scene);
    model.defaultScene = 0;
    tinygltf::TinyGLTF gltf;
    if (!gltf.WriteGltfSceneToFile(&model, path, false, true, false, true))
        throw std::runtime_error("cannot write " + path);
}

std::size_t walk(const Vesk_v3::SceneItemList& items) {
    std::size_t count = 0;
    std::vector<Vesk_v3::SceneItem::Ptr> pending(items.begin(), items.end());
    while (!pending.empty()) {
        const auto item = pending.back();
        pending.pop_back();
        ++count;
        const auto h = Vesk_v3::Hierarchy::hierarchy(item);
        if (!h) throw std::runtime_error("no Hierarchy for " + item->nodeName());
        for (const auto& child : h->children())
            pending.push_back(child);
    }
    return count;
}

Figures measure(std::size_t roots, std::size_t perRoot, std::size_t bufferBytes) {
    const fs::path dir =
        fs::temp_directory_path() / ("vesk-bench-gltf-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "big.glb").string();
    Figures f;
    try {
        writeDocument(file, roots, perRoot, bufferBytes);
        f.fileBytes = static_cast<double>(fs::file_size(file));
        {
            const double before = startPeak();
            tinygltf::Model model;
            tinygltf::TinyGLTF gltf;
            std::string err, warn;
            auto start = std::chrono::steady_clock::now();
            if (!gltf.LoadBinaryFromFile(&model, &err, &warn, file))
                throw std::runtime_error("tinygltf: " + err);
            f.load = seconds(start);
            start = std::chrono::steady_clock::now();
            if (!gltf.WriteGltfSceneToFile(&model, (dir / "tiny.glb").string(), false, true, false,
                                           true))
                throw std::runtime_error("tinygltf cannot write");
            f.write = seconds(start);
            f.peakTiny = statusBytes("VmHWM") - before;
        }
        {
            Vesk_v3::Scene::initializeInstance(std::make_shared<Vesk_v3::Scene>());
            const double before = startPeak();
            {
                auto start = std::chrono::steady_clock::now();
                const auto doc = VeskGltf::Runtime::open(file, "benchBig");
                f.open = seconds(start);
                start = std::chrono::steady_clock::now();
                f.nodes = walk(doc->rootItems());
                f.walk = seconds(start);
                Vesk_v3::Transform3d::transform3d(doc->rootItems().front())->translate(2, 0, 0);
                start = std::chrono::steady_clock::now();
                doc->save((dir / "vesk.glb").string());
                f.save = seconds(start);
            }
            f.peakVesk = statusBytes("VmHWM") - before;
            Vesk_v3::Scene::initializeInstance(nullptr);
        }
    } catch (...) {
        fs::remove_all(dir);
        throw;
    }
    fs::remove_all(dir);
    return f;
}

const Figures& figures() {
    static const Figures f =
        veskBench::largeCases() ? measure(100, 999, 100u << 20) : measure(10, 99, 1u << 20);
    return f;
}

template <double Figures::*field> void step(benchmark::State& state) {
    const Figures& f = figures();
    for (auto _ : state)
        state.SetIterationTime(f.*field);
    state.counters["nodes"] = static_cast<double>(f.nodes);
}

// Megabytes as milliseconds of manual time.
void peakVesk(benchmark::State& state) {
    const Figures& f = figures();
    for (auto _ : state)
        state.SetIterationTime(f.peakVesk / 1e6 * 1e-3);
    state.counters["file_MB"] = f.fileBytes / 1e6;
}

void peakAllowed(benchmark::State& state) {
    const Figures& f = figures();
    for (auto _ : state)
        state.SetIterationTime((2 * f.fileBytes + f.peakTiny) / 1e6 * 1e-3);
    state.counters["tinygltf_peak_MB"] = f.peakTiny / 1e6;
}

const bool registered = [] {
    const auto once = [](benchmark::internal::Benchmark* b) {
        b->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    };
    once(veskBench::pair("gltf_at_size_open", "vesk", step<&Figures::open>));
    once(veskBench::pair("gltf_at_size_open", "baseline_tinygltf_load", step<&Figures::load>));
    once(veskBench::pair("gltf_at_size_save", "vesk", step<&Figures::save>));
    once(veskBench::pair("gltf_at_size_save", "baseline_tinygltf_write", step<&Figures::write>));
    once(veskBench::pair("gltf_at_size_walk", "vesk", step<&Figures::walk>));
    once(veskBench::pair("gltf_at_size_peak_memory", "vesk", peakVesk));
    once(veskBench::pair("gltf_at_size_peak_memory", "baseline_two_file_sizes_plus_tinygltf",
                         peakAllowed));
    return true;
}();

} // namespace

#endif // VESK_BENCH_HAVE_GLTF
