// SPDX-License-Identifier: Apache-2.0
// vesk.gltf: the glTF runtime, a glTF 2.0 document opened as a runtime,
// linked into the module when it is built (VESK_PYTHON_HAVE_GLTF).
#include "common.h"

#if VESK_PYTHON_HAVE_GLTF
#include <vesk/gltf/runtime.h>
#endif

namespace VeskPy {

// A file name as Python's open() takes it: a str or an os.PathLike giving one
// (bytes, as the system's own spelling; a str in the file system encoding). A NUL is refused with
// open()'s ValueError: the system would see the shorter name before it.
struct FileName {
    std::string text;
};

} // namespace VeskPy

namespace pybind11 {
namespace detail {
template <> struct type_caster<VeskPy::FileName> {
    PYBIND11_TYPE_CASTER(VeskPy::FileName, const_name("str | os.PathLike[str]"));
    bool load(handle src, bool) {
        if (!PyUnicode_Check(src.ptr()) && !PyBytes_Check(src.ptr()) &&
            !PyObject_HasAttrString(src.ptr(), "__fspath__"))
            return false;
        auto path = reinterpret_steal<object>(PyOS_FSPath(src.ptr()));
        if (!path) throw error_already_set();
        // A str is spelled as the system spells it (a byte that is no UTF-8
        // comes back from os.listdir as a lone surrogate), as file() decodes it.
        if (PyUnicode_Check(path.ptr())) {
            path = reinterpret_steal<object>(PyUnicode_EncodeFSDefault(path.ptr()));
            if (!path) throw error_already_set();
        }
        Py_ssize_t size = 0;
        char* text = nullptr;
        if (PyBytes_AsStringAndSize(path.ptr(), &text, &size) != 0) throw error_already_set();
        value.text.assign(text, static_cast<std::size_t>(size));
        if (value.text.find('\0') != std::string::npos)
            throw value_error("embedded null character in file name " + std::string(repr(src)));
        return true;
    }
    static handle cast(const VeskPy::FileName& src, return_value_policy, handle) {
        return PyUnicode_DecodeFSDefaultAndSize(src.text.data(),
                                                static_cast<Py_ssize_t>(src.text.size()));
    }
};
} // namespace detail
} // namespace pybind11

namespace VeskPy {

void bindGltf(py::module_& m) {
#if VESK_PYTHON_HAVE_GLTF
    using namespace VeskGltf;
    py::module_ g = m.def_submodule(
        "gltf", "The glTF runtime: a glTF 2.0 document (.gltf or .glb) opened as a runtime.");
    registerException<LoadError>(g, "LoadError", PyExc_RuntimeError);

    py::class_<Runtime, std::shared_ptr<Runtime>>(
        g, "Runtime",
        "One open glTF document, registered while the object lives (unregistered when the last "
        "owner lets go).")
        .def_static(
            "open",
            [](const FileName& file, const std::string& name, Sep sep,
               const Vesk_v3::Path& gateway) {
                return Runtime::open(file.text, name, sep.c, gateway);
            },
            py::arg("file"), py::arg("name"), py::arg("separator") = Sep{'/'},
            py::arg("gateway") = Vesk_v3::Path(),
            "Loads `file` and registers it as runtime `name`, below the item at `gateway` when "
            "given. LoadError (bad file) or InvalidRunTimeName (name taken) leave nothing "
            "registered.")
        .def_static("check", &Runtime::check, py::arg("data"), py::arg("label"),
                    "Checks a .gltf text or .glb bytes as open() does, registering nothing; "
                    "raises LoadError.")
        .def(
            "save", [](Runtime& r, const FileName& file) { r.save(file.text); }, py::arg("file"),
            "Writes the document to `file` (.gltf or .glb by the extension); a failed save "
            "leaves every target as it was.")
        .def("id", &Runtime::id, "The runtime id.")
        .def("name", &Runtime::name, "The runtime name.")
        .def(
            "separator", [](const Runtime& r) { return Sep{r.separator()}; },
            "The component separator.")
        .def(
            "file",
            [](const Runtime& r) {
                const std::string& file = r.file();
                auto text = py::reinterpret_steal<py::str>(PyUnicode_DecodeFSDefaultAndSize(
                    file.data(), static_cast<Py_ssize_t>(file.size())));
                if (!text) throw py::error_already_set();
                return text;
            },
            "The file the document was read from, as os.fsdecode spells it.")
        .def("rootItems", &Runtime::rootItems, "The items of the top-level nodes.")
        .def("deleteItemsCmd", &Runtime::deleteItemsCmd, py::arg("items"),
             "One undoable command that deletes every item of `items` in one step.")
        .def("jsonText", &Runtime::jsonText,
             "The document as JSON text, as a .gltf save writes it.");
#else
    (void)m;
#endif
}

} // namespace VeskPy
