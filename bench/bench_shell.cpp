// SPDX-License-Identifier: Apache-2.0
// The example host on large selections: the shell's delete of n selected
// siblings (one undo step), at 10k, 100k and 1M children of |world. It was
// quadratic twice over: the shell compared every selected item with every
// deleted path, and one delete command per item shifts the sibling list
// each time, so only deleting from the end was fast. Now each runtime
// deletes its selected items in one pass per parent, whichever they are.
//
//   shell_delete_all_siblings_<n>/vesk        the shell's delete of all n children
//   shell_delete_every_other_sibling_<n>/vesk the shell's delete of the n/2 children whose
//                                             names end in an odd digit
//   .../baseline_detach                       the same nodes detached from the scene model in
//                                             one pass (SceneModel::detachSome): the least any
//                                             delete can do, with no item, path, notification
//                                             or selection
//   shell_delete_gltf_nodes_1k_of_10k/vesk   the shell's delete of the 1,000 of 10,000
//                                            top-level nodes of a mounted glTF document
//                                            whose names end in 7 (one deleteItemsCmd)
//   .../baseline_deleteItemsCmd              the document's own deleteItemsCmd on those
//                                            items, executed directly (no shell)
// The selection and the undo after each delete are not timed.
//
// The shell at a million items, as a user meets it: one session runs
// `generate 1000000`, `select -subtree |world`, `delete` and `undo`, each
// timed once, and the heap the selection added (chunk overhead included).
// Each step is printed as a pair against the generate of the same session:
//   shell_at_1M_select_subtree/vesk + /baseline_generate, and so for
//   shell_at_1M_delete and shell_at_1M_undo; shell_at_1M_select_bytes_per_item/vesk
//   holds the bytes per selected item in its time column.
// Without large cases (the smoke test) the session has 10,000 items.
#ifdef VESK_BENCH_HAVE_SHELL

#include "benchSupport.h"

#include "gltfCommands.h"
#include "shell.h"
#include <vesk/reference/scene.h>

#include <vesk/gltf/runtime.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Output nobody reads.
struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
};

void runOrThrow(VeskShell::Shell& shell, const std::string& line) {
    if (!shell.execute(line)) throw std::runtime_error("vesk-shell failed: " + line);
}

enum class Pick { All, EveryOther };

const char* selectLine(Pick pick) {
    return pick == Pick::All ? "select -name n*" : "select -name n*1 n*3 n*5 n*7 n*9";
}

void deleteSelectedVesk(benchmark::State& state, std::size_t n, Pick pick) {
    NullBuffer buffer;
    std::ostream out(&buffer);
    VeskShell::Shell shell(out);
    runOrThrow(shell, "generate " + std::to_string(n) + " " + std::to_string(n));
    for (auto _ : state) {
        state.PauseTiming();
        runOrThrow(shell, selectLine(pick));
        state.ResumeTiming();
        runOrThrow(shell, "delete");
        state.PauseTiming();
        runOrThrow(shell, "undo");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(
        static_cast<std::int64_t>(state.iterations() * (pick == Pick::All ? n : n / 2)));
}

void deleteSelectedBaseline(benchmark::State& state, std::size_t n, Pick pick) {
    VeskRef::SceneModel scene;
    scene.generate(n, "world", n);
    const VeskRef::NodeId world = scene.node(VeskRef::kPseudoRoot).children.front();
    // generate names the child with id k "n<k-1>".
    std::vector<VeskRef::NodeId> picked;
    for (const VeskRef::NodeId id : scene.node(world).children)
        if (pick == Pick::All || (id - 1) % 2 == 1) picked.push_back(id);
    for (auto _ : state) {
        const std::vector<std::size_t> indices = scene.detachSome(world, picked);
        state.PauseTiming();
        std::vector<std::pair<std::size_t, VeskRef::NodeId>> placed;
        placed.reserve(picked.size());
        for (std::size_t i = 0; i < picked.size(); ++i)
            placed.emplace_back(indices[i], picked[i]);
        std::sort(placed.begin(), placed.end());
        scene.attachAt(world, placed);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * picked.size()));
}

// A .gltf of n top-level nodes "n0".."n<n-1>" in the temporary directory;
// removed when the benchmark ends.
struct GltfFile {
    std::string path;
    explicit GltfFile(std::size_t n) {
        path = (std::filesystem::temp_directory_path() /
                ("vesk-bench-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".gltf"))
                   .string();
        std::string nodes, roots;
        for (std::size_t i = 0; i < n; ++i) {
            nodes += (i ? ",{\"name\":\"n" : "{\"name\":\"n") + std::to_string(i) + "\"}";
            roots += (i ? "," : "") + std::to_string(i);
        }
        std::ofstream(path)
            << "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" << roots
            << "]}],\"nodes\":[" << nodes << "]}";
    }
    ~GltfFile() { std::filesystem::remove(path); }
};

void registerGltfOnce() {
    static const bool done = (VeskShell::registerGltfCommands(), true);
    (void)done;
}

constexpr std::size_t kGltfNodes = 10000;

void deleteGltfVesk(benchmark::State& state) {
    registerGltfOnce();
    const GltfFile file(kGltfNodes);
    NullBuffer buffer;
    std::ostream out(&buffer);
    VeskShell::Shell shell(out);
    runOrThrow(shell, "open " + file.path + " big");
    for (auto _ : state) {
        state.PauseTiming();
        runOrThrow(shell, "select -name n*7");
        state.ResumeTiming();
        runOrThrow(shell, "delete");
        state.PauseTiming();
        runOrThrow(shell, "undo");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kGltfNodes / 10));
}

void deleteGltfBaseline(benchmark::State& state) {
    const GltfFile file(kGltfNodes);
    NullBuffer buffer;
    std::ostream out(&buffer);
    VeskShell::Shell shell(out); // installs the scene the document notifies
    const auto doc = VeskGltf::Runtime::open(file.path, "big");
    // From the document itself: a path string "/n7" could name a node of
    // "nested", the shell's other runtime with that separator.
    Vesk_v3::SceneItemList items;
    for (const auto& it : doc->rootItems())
        if (it->nodeName().back() == '7') items.push_back(it);
    for (auto _ : state) {
        const auto cmd = doc->deleteItemsCmd(items);
        cmd->execute();
        state.PauseTiming();
        cmd->undo();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items.size()));
}

// One session's figures, measured once and shared by the pairs below.
struct SessionFigures {
    double generate = 0, select = 0, erase = 0, undo = 0; // seconds
    double bytesPerSelected = 0;
};

double secondsOf(VeskShell::Shell& shell, const std::string& line) {
    const auto start = std::chrono::steady_clock::now();
    runOrThrow(shell, line);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const SessionFigures& sessionAtScale(std::size_t n) {
    static std::unordered_map<std::size_t, SessionFigures> made;
    const auto found = made.find(n);
    if (found != made.end()) return found->second;
    NullBuffer buffer;
    std::ostream out(&buffer);
    SessionFigures f;
    {
        VeskShell::Shell shell(out);
        f.generate = secondsOf(shell, "generate " + std::to_string(n));
        malloc_trim(0);
        // Blocks mapped on their own (large tables) are not in uordblks.
        const auto inUse = [] {
            const auto info = mallinfo2();
            return info.uordblks + info.hblkhd;
        };
        const std::size_t before = inUse();
        f.select = secondsOf(shell, "select -subtree |world");
        const std::size_t after = inUse();
        // |world and every node below it.
        f.bytesPerSelected =
            (static_cast<double>(after) - static_cast<double>(before)) / static_cast<double>(n + 1);
        f.erase = secondsOf(shell, "delete");
        f.undo = secondsOf(shell, "undo");
    }
    return made.emplace(n, f).first->second;
}

void sessionStep(benchmark::State& state, std::size_t n, double SessionFigures::*figure) {
    const SessionFigures& f = sessionAtScale(n);
    for (auto _ : state)
        state.SetIterationTime(f.*figure);
}

void sessionBytes(benchmark::State& state, std::size_t n) {
    const SessionFigures& f = sessionAtScale(n);
    for (auto _ : state)
        state.SetIterationTime(f.bytesPerSelected * 1e-9);
    state.counters["bytes_per_item"] = f.bytesPerSelected;
}

const bool sRegistered = [] {
    {
        const std::size_t n = veskBench::largeCases() ? 1000000 : 10000;
        const std::string at = "shell_at_" + veskBench::sizeName(n) + "_";
        for (const auto& [step, figure] :
             {std::make_pair("select_subtree", &SessionFigures::select),
              std::make_pair("delete", &SessionFigures::erase),
              std::make_pair("undo", &SessionFigures::undo)}) {
            veskBench::pair(at + step, "vesk", sessionStep, n, figure)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
            veskBench::pair(at + step, "baseline_generate", sessionStep, n,
                            &SessionFigures::generate)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
        veskBench::pair(at + "select_bytes_per_item", "vesk", sessionBytes, n)
            ->UseManualTime()
            ->Iterations(1);
    }
    veskBench::pair("shell_delete_gltf_nodes_1k_of_10k", "vesk", deleteGltfVesk)
        ->Unit(benchmark::kMillisecond);
    veskBench::pair("shell_delete_gltf_nodes_1k_of_10k", "baseline_deleteItemsCmd",
                    deleteGltfBaseline)
        ->Unit(benchmark::kMillisecond);
    for (const std::size_t n : veskBench::scalingSizes())
        for (const auto& [pick, name] :
             {std::make_pair(Pick::All, "shell_delete_all_siblings_"),
              std::make_pair(Pick::EveryOther, "shell_delete_every_other_sibling_")}) {
            const std::string size = veskBench::sizeName(n);
            veskBench::pair(name + size, "vesk", deleteSelectedVesk, n, pick)
                ->Unit(benchmark::kMillisecond);
            veskBench::pair(name + size, "baseline_detach", deleteSelectedBaseline, n, pick)
                ->Unit(benchmark::kMillisecond);
        }
    return true;
}();

} // namespace

#endif // VESK_BENCH_HAVE_SHELL
