// The extension module vesk._vesk; the package vesk re-exports it.
#include "common.h"

namespace VeskPy {
bool gFinalizing = false;
} // namespace VeskPy

PYBIND11_MODULE(_vesk, m) {
    using namespace VeskPy;
    m.doc() = "Vesk: uniform access to the scene items of many data models.";
    // Classes and submodules take the package's name (vesk.Path,
    // vesk.reference): that is where scripts, pickles and signatures find them.
    py::object ownName = m.attr("__name__");
    m.attr("__name__") = "vesk";
    // Classes are registered before the functions that name them, so that
    // signatures (and the stubs) show Python names.
    bindPaths(m);
    bindValues(m);
    bindRuntime(m);
    bindObservation(m);
    bindCommands(m);
    bindInterfaces(m);
    bindAttributes(m);
    bindTransforms(m);
    bindRunTimeMgr(m);
    bindSelection(m);
    bindReference(m);
    bindGltf(m);
    bindTesting(m);
    m.attr("__name__") = ownName;
    py::module_::import("atexit").attr("register")(py::cpp_function([]() { gFinalizing = true; }));
}
