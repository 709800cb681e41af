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
// The selection and the undo after each delete are not timed.
#ifdef VESK_BENCH_HAVE_SHELL

#include "benchSupport.h"

#include "refScene.h"
#include "shell.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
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

const bool sRegistered = [] {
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
