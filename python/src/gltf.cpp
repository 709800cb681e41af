// SPDX-License-Identifier: Apache-2.0
// vesk.gltf: the glTF runtime, a glTF 2.0 document opened as a runtime,
// linked into the module when it is built (VESK_PYTHON_HAVE_GLTF).
#include "common.h"

#if VESK_PYTHON_HAVE_GLTF
#include <vesk/gltf/runtime.h>
#endif

namespace VeskPy {

void bindGltf(py::module_& m) {
#if VESK_PYTHON_HAVE_GLTF
    using namespace VeskGltf;
    py::module_ g = m.def_submodule(
        "gltf", "The glTF runtime: a glTF 2.0 document (.gltf or .glb) opened as a runtime.");
    py::register_exception<LoadError>(g, "LoadError", PyExc_RuntimeError);

    py::class_<Runtime, std::shared_ptr<Runtime>>(
        g, "Runtime",
        "One open glTF document, registered while the object lives (unregistered when the last "
        "owner lets go).")
        .def_static(
            "open",
            [](const std::string& file, const std::string& name, Sep sep,
               const Vesk_v3::Path& gateway) { return Runtime::open(file, name, sep.c, gateway); },
            py::arg("file"), py::arg("name"), py::arg("separator") = Sep{'/'},
            py::arg("gateway") = Vesk_v3::Path(),
            "Loads `file` and registers it as runtime `name`, below the item at `gateway` when "
            "given. LoadError (bad file) or InvalidRunTimeName (name taken) leave nothing "
            "registered.")
        .def_static("check", &Runtime::check, py::arg("data"), py::arg("label"),
                    "Checks a .gltf text or .glb bytes as open() does, registering nothing; "
                    "raises LoadError.")
        .def("save", &Runtime::save, py::arg("file"),
             "Writes the document to `file` (.gltf or .glb by the extension); a failed save "
             "leaves every target as it was.")
        .def("id", &Runtime::id, "The runtime id.")
        .def("name", &Runtime::name, "The runtime name.")
        .def(
            "separator", [](const Runtime& r) { return Sep{r.separator()}; },
            "The component separator.")
        .def("file", &Runtime::file, "The file the document was read from.")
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
