// SPDX-License-Identifier: Apache-2.0
// The extension module vesk._vesk; the package vesk re-exports it.
#include "common.h"

namespace VeskPy {
bool gFinalizing = false;
thread_local BaseCallMark gBaseCall;

py::function overrideOf(const void* self, const py::detail::type_info* type, const char* name) {
    py::handle obj = py::detail::get_object_handle(self, type);
    if (!obj) return py::function();
    // Classes that keep the C++ method are remembered, as pybind11 does, so
    // that C++ implementations cost one set look-up.
    auto key = std::make_pair(py::type::handle_of(obj).ptr(), name);
    auto& cache = py::detail::get_internals().inactive_override_cache;
    if (cache.find(key) != cache.end()) return py::function();
    py::function override = py::getattr(obj, name, py::function());
    if (override.is_cpp_function()) {
        cache.insert(std::move(key));
        return py::function();
    }
    return override;
}

void badResult(const char* name, const std::string& expected, py::handle result,
               const std::string& detail) {
    std::string got = result.is_none()
                          ? std::string("None")
                          : std::string(py::str(py::type::of(result).attr("__name__")));
    (void)detail;
    throw py::type_error(std::string(name) + "() override must return " + expected + ", not " +
                         got);
}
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
