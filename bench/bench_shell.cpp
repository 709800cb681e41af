// The example host on large selections: deleting n selected siblings (one
// undo step) was quadratic in the shell, which compared every selected
// item with every deleted path to keep its selection valid.
//
//   delete_selected_siblings/vesk            the shell's delete of n selected children of |world
//   delete_selected_siblings/baseline_detach the same nodes detached straight in the scene
//                                            model, last first: the least any delete can do
#ifdef VESK_BENCH_HAVE_SHELL

#include "benchSupport.h"

#include "refScene.h"
#include "shell.h"

#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace {

// Output nobody reads.
struct NullBuffer : std::streambuf {
    int overflow(int c) override { return c; }
};

void runOrThrow(VeskShell::Shell& shell, const std::string& line) {
    if (!shell.execute(line)) throw std::runtime_error("vesk-shell failed: " + line);
}

void deleteSelectedSiblingsVesk(benchmark::State& state) {
    const auto n = std::to_string(state.range(0));
    NullBuffer buffer;
    std::ostream out(&buffer);
    VeskShell::Shell shell(out);
    runOrThrow(shell, "generate " + n + " " + n);
    for (auto _ : state) {
        state.PauseTiming();
        runOrThrow(shell, "select -name n*");
        state.ResumeTiming();
        runOrThrow(shell, "delete");
        state.PauseTiming();
        runOrThrow(shell, "undo");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void deleteSelectedSiblingsBaseline(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    VeskRef::SceneModel scene;
    scene.generate(n, "world", n);
    const VeskRef::NodeId world = scene.node(VeskRef::kPseudoRoot).children.front();
    for (auto _ : state) {
        for (std::size_t i = n; i-- > 0;)
            scene.detach(scene.node(world).children[i]);
        state.PauseTiming();
        for (VeskRef::NodeId id = 2; id < scene.nodeCount(); ++id)
            scene.attach(id, world, id - 2);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

const bool sRegistered = [] {
    for (auto* b : {veskBench::pair("delete_selected_siblings", "vesk", deleteSelectedSiblingsVesk),
                    veskBench::pair("delete_selected_siblings", "baseline_detach",
                                    deleteSelectedSiblingsBaseline)})
        b->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
    return true;
}();

} // namespace

#endif // VESK_BENCH_HAVE_SHELL
