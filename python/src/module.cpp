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
    py::object found = py::getattr(obj, name, py::none());
    if (!PyCallable_Check(found.ptr())) {
        // A property or a plain value of that name hides the method the
        // library calls.
        py::handle base(reinterpret_cast<PyObject*>(type->type));
        throw py::type_error(
            std::string(py::str(py::type::handle_of(obj).attr("__qualname__"))) + "." + name +
            " must be a method overriding " + std::string(py::str(base.attr("__module__"))) + "." +
            std::string(py::str(base.attr("__qualname__"))) + "." + name + "(), not " +
            std::string(py::str(py::type::of(found).attr("__name__"))));
    }
    py::function override = py::reinterpret_borrow<py::function>(found);
    if (override.is_cpp_function()) {
        cache.insert(std::move(key));
        return py::function();
    }
    return override;
}

void replaceBinding(py::handle owner, const char* name, PyMethodDef& def, const char* signature,
                    bool method) {
    py::object binding = owner.attr(name);
    std::string doc = py::str(binding.attr("__doc__"));
    // pybind11's docstring starts with its own signature line.
    const auto firstBreak = doc.find("\n\n");
    doc = std::string(signature) + "\n--\n\n" +
          (firstBreak == std::string::npos ? doc : doc.substr(firstBreak + 2));
    def.ml_name = name;
    def.ml_doc = (new std::string(doc))->c_str(); // lives as long as the function
    PyObject* fn = method ? PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(owner.ptr()), &def)
                          : PyCFunction_NewEx(&def, nullptr, owner.attr("__name__").ptr());
    if (!fn) throw py::error_already_set();
    owner.attr(name) = py::reinterpret_steal<py::object>(fn);
}

std::string pythonName(const char* text, const std::type_info* const* types) {
    std::string out;
    for (const char* c = text; *c; ++c) {
        if (*c == '{' || *c == '}') continue; // pybind11's grouping marks
        if (*c != '%') {
            out += *c;
            continue;
        }
        const std::type_info* type = *types++;
        if (const auto* info = type ? py::detail::get_type_info(*type) : nullptr) {
            py::handle cls(reinterpret_cast<PyObject*>(info->type));
            out += std::string(py::str(cls.attr("__module__"))) + "." +
                   std::string(py::str(cls.attr("__qualname__")));
        } else if (type) {
            std::string name = type->name();
            py::detail::clean_type_id(name);
            out += name;
        }
    }
    return out;
}

void badResult(const std::string& who, const std::string& expected, py::handle result,
               const std::string& detail) {
    std::string got = result.is_none()
                          ? std::string("None")
                          : std::string(py::str(py::type::of(result).attr("__name__")));
    throw py::type_error(who + " must return " + expected + ", not " + got +
                         (detail.empty() ? "" : " (" + detail + ")"));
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
