// SPDX-License-Identifier: Apache-2.0
// vesk.reference: the reference runtime, an in-memory scene that implements
// every handler of the library, linked into the module.
#include "common.h"

#include <vesk/pathString.h>
#include <vesk/reference/runtime.h>
#include <vesk/reference/scene.h>
#include <vesk/runTimeMgr.h>

#include <stdexcept>
#include <string>

// Exposes an in-memory scene runtime to Python as a submodule holding a parse exception, the scene
// and runtime classes and two node constants. A script obtains a runtime from create(), edits its
// scene through scene(), and moves the scenes of several runtimes in and out of text with the
// static load() and dump(). Most entries bind the C++ method directly; create() and pathOf() go
// through lambdas that check script input before the C++ call sees it.
VESK_PY_REFUSE_NONE(VeskRef::Runtime)
VESK_PY_REFUSE_NONE(VeskRef::SceneModel)

namespace VeskPy {

// SceneModel is bound before Runtime because pybind11 writes a method's signature at the moment it
// is defined, and the signature of Runtime.scene() names SceneModel.
void bindReference(py::module_& m) {
    using namespace VeskRef;
    py::module_ r = m.def_submodule(
        "reference", "The reference runtime: an in-memory scene implementing every handler.");
    registerException<ParseError>(r, "ParseError", PyExc_RuntimeError);

    // No constructor is bound, so a script cannot make a scene of its own. It gets one from
    // Runtime.scene(), whose reference_internal policy keeps the runtime alive for as long as the
    // scene object is in use.
    py::class_<SceneModel>(r, "SceneModel", "The in-memory scene of one reference runtime.")
        .def("clear", &SceneModel::clear, "Drops every node but the pseudo-root.")
        .def("load", &SceneModel::load, py::arg("text"), py::arg("firstLine") = 1,
             "Replaces the scene by the text form; ParseError leaves it unchanged.")
        .def("dump", &SceneModel::dump, "The canonical text form.")
        .def("generate", &SceneModel::generate, py::arg("count"), py::arg("root") = "world",
             py::arg("fanout") = 10, "Builds `count` nodes below a new top-level node `root`.")
        .def("nodeCount", &SceneModel::nodeCount, "The number of nodes ever made.");

    // No constructor is bound here either, which leaves create() and its checks as the way for a
    // script to make a runtime.
    py::class_<Runtime, std::shared_ptr<Runtime>>(
        r, "Runtime",
        "One reference runtime, registered while the object lives (unregistered when the last "
        "owner lets go).")
        .def_static(
            "create",
            [](const std::string& name, Sep sep) {
                // As the glTF runtime refuses them: a NUL cuts the name in
                // C strings, and the segment separator splits every path.
                if (name.find('\0') != std::string::npos)
                    throw Vesk_v3::InvalidRunTimeName("the runtime name holds a NUL character");
                // The single character is turned into a string so that it is compared with the
                // whole segment separator, which is asked for anew on every call.
                if (Vesk_v3::PathString::pathSegmentSeparator() == std::string(1, sep.c))
                    throw py::value_error("The separator " + std::string(1, sep.c) +
                                          " is refused: it is the segment separator.");
                // Reached only after both checks, so a refused name or separator registers
                // nothing.
                return Runtime::create(name, sep);
            },
            py::arg("name"), py::arg("separator"),
            "Registers a runtime `name` whose segments use `separator`; ValueError for the "
            "segment separator, InvalidRunTimeName for a name with a NUL or taken.")
        .def("id", &Runtime::id, "The runtime id.")
        .def("name", &Runtime::name, "The runtime name.")
        .def(
            "separator", [](const Runtime& r) { return Sep{r.separator()}; },
            "The component separator.")
        .def("scene", py::overload_cast<>(&Runtime::scene),
             py::return_value_policy::reference_internal,
             "The runtime's own scene (edits bypass commands and notifications).")
        .def_static("load", &Runtime::load, py::arg("text"), py::arg("runtimes"),
                    "Loads a scene file into `runtimes`, all or nothing.")
        .def_static("dump", &Runtime::dump, py::arg("runtimes"), "The scenes in load() form.")
        .def_static("clear", &Runtime::clear, py::arg("runtimes"),
                    "Empties the scenes of `runtimes` and drops their gateway links.")
        .def_static("link", &Runtime::link, py::arg("runtimes"), "Links the gateways.")
        .def("rootItems", &Runtime::rootItems, "The items of the top-level nodes.")
        .def(
            "pathOf",
            [](const Runtime& r, NodeId node) {
                // The C++ call trusts its id; a script may hold one from
                // before a clear or load, or any number.
                if (node >= r.scene().nodeCount())
                    throw std::out_of_range("no node " + std::to_string(node) + " in the scene");
                // With 3 nodes, ids 0 to 2 reach this call; id 3 has already thrown
                // std::out_of_range, which pybind11 turns into IndexError.
                return r.pathOf(node);
            },
            py::arg("node"), "The path of a node; IndexError for an id the scene does not hold.")
        .def("nodeAt", &Runtime::nodeAt, py::arg("path"), "The node at `path`, or kNoNode.");
    // A plain module attribute, so that a script can compare the result of nodeAt() with it.
    r.attr("kNoNode") = kNoNode;
    r.attr("kPseudoRoot") = kPseudoRoot;
}

} // namespace VeskPy
