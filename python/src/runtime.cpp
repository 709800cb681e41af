// SPDX-License-Identifier: Apache-2.0
// Runtimes and scene items: SceneItem, the raw-address look-ups and the
// runtime manager with its handler tables.
#include "common.h"

#include <vesk/runTimeMgr.h>
#include <vesk/sceneItem.h>
#include <vesk/sceneItemUtils.h>

#include <algorithm>
#include <iterator>

namespace VeskPy {

using namespace Vesk_v3;

namespace {

// Binds scene items and the process-wide runtime registry to Python. The class here is the
// trampoline that carries virtual calls made by C++ to the methods of a Python subclass;
// bindRuntime registers it together with the item class. bindRunTimeMgr registers the registry and
// the table of handlers that a runtime is registered with. Both functions define getRawAddress, so
// when they are given the same module the two become overloads of one Python function, chosen by
// argument type.
class PySceneItem : public SceneItem, public PyBacked {
public:
    using SceneItem::SceneItem;
    std::string nodeType() const override {
        // Pure, so there is no C++ version to fall back on: when the Python class defines no
        // nodeType, the call throws and Python sees a RuntimeError. The trailing comma stands for
        // the empty argument list of the macro.
        PYBIND11_OVERRIDE_PURE(std::string, SceneItem, nodeType, );
    }
    std::vector<std::string> ancestorNodeTypes() const override {
        // Looks for a Python override first and runs the SceneItem version when there is none. A
        // sequence returned by Python is converted to a vector of strings, and one that cannot be
        // converted raises.
        PYBIND11_OVERRIDE(std::vector<std::string>, SceneItem, ancestorNodeTypes, );
    }
    bool isProperty() const override { PYBIND11_OVERRIDE(bool, SceneItem, isProperty, ); }
};

} // namespace

// The comparisons carry is_operator, so comparing an item with an unrelated type yields
// NotImplemented and Python settles the result instead of raising TypeError. __hash__ has to be
// defined along with __eq__: pybind11 marks a class that has only __eq__ as unhashable, and items
// could then not be used in sets or as dict keys.
void bindRuntime(py::module_& m) {
    Class<SceneItem, PySceneItem, std::shared_ptr<SceneItem>>(
        m, "SceneItem",
        "The library's handle on one object of a runtime's scene: its Path plus the runtime's "
        "data. Derive and define nodeType to make items of a Python runtime; items are equal "
        "when their paths are.")
        .def(py::init<const Path&>(), py::arg("path"), "An item at `path`.")
        .def("nodeType", &SceneItem::nodeType, "The runtime's name for the node's type.")
        .def("ancestorNodeTypes", &SceneItem::ancestorNodeTypes,
             "The node types of the item and its ancestors; default: [nodeType()].")
        .def("isProperty", &SceneItem::isProperty,
             "Whether the runtime represents a property by this item; default: False.")
        .def("path", &SceneItem::path, "The item's path.")
        .def("runTimeId", &SceneItem::runTimeId, "The runtime of the item's path.")
        .def("nodeName", &SceneItem::nodeName, "The text of the path's last component.")
        .def(
            "__eq__", [](const SceneItem& a, const SceneItem& b) { return a == b; },
            py::is_operator(), "Same path.")
        .def(
            "__ne__", [](const SceneItem& a, const SceneItem& b) { return a != b; },
            py::is_operator(), "Different paths.")
        .def(
            "__hash__", [](const SceneItem& i) { return i.path().hash(); },
            "The path's hash, as == compares paths.")
        .def(
            "__repr__",
            [](const SceneItem& i) {
                // Taking the repr of a Python string adds the quotes, so an item of type Mesh ends
                // in 'Mesh'>. nodeType() is a virtual call, so for a Python item this runs Python
                // code and passes on whatever that raises.
                return "<vesk.SceneItem " + py::repr(py::cast(i.path())).cast<std::string>() + " " +
                       py::repr(py::str(i.nodeType())).cast<std::string>() + ">";
            },
            "<vesk.SceneItem path nodeType>.");

    m.def(
        "getRawAddress", [](const OwnHolder<SceneItem>& item) { return getRawAddress(item.ptr); },
        py::arg("item"),
        "The item's raw address (0 for None); records the item weakly, until its last owner "
        "releases it.");
    m.def("getSceneItemFromRaw", &getSceneItemFromRaw, py::arg("rawAddress"),
          "The live recorded item at `rawAddress`, or None.");
}

void bindRunTimeMgr(py::module_& m) {
    // Joins the overload for scene items if that one is in the same module. None gives 0 in
    // either, so it does not matter which of them takes it.
    m.def(
        "getRawAddress",
        [](const OwnHolder<Attributes>& attributes) { return getRawAddress(attributes.ptr); },
        py::arg("attributes"),
        "The Attributes interface's raw address (0 for None); records it weakly, until its last "
        "owner releases it.");
    m.def("getAttributesFromRaw", &getAttributesFromRaw, py::arg("rawAddress"),
          "The live recorded Attributes interface at `rawAddress`, or None.");

    // Kept in a variable because the handler table is nested inside this class, and the methods
    // are added only after that table is known to pybind11.
    py::class_<RunTimeMgr> mgr(m, "RunTimeMgr",
                               "The registry of runtimes and their handlers (process-wide; use "
                               "instance()).");
    using H = RunTimeMgr::Handlers;
    // Scoped to the registry class, so Python sees it as RunTimeMgr.Handlers. It is bound before
    // register_ so that the signature of register_ can name it.
    py::class_<H>(mgr, "Handlers",
                  "The handlers a runtime registers; any may be None. Handlers written in "
                  "Python stay alive while registered.")
        .def(py::init<>(), "No handlers.")
        .def(py::init([](const py::kwargs& kwargs) {
                 H h;
                 // The cast copies h into a Python object. Setting attributes on that object uses
                 // the properties defined below, so a keyword argument gets the same type
                 // conversion and errors as an assignment.
                 py::object self = py::cast(h);
                 // These names must match the def_readwrite names below. A handler added there but
                 // not here could be assigned as an attribute yet would be refused as a keyword.
                 static const char* const names[] = {
                     "hierarchyHandler",  "transform3dHandler", "sceneItemOpsHandler",
                     "attributesHandler", "object3dHandler",    "contextOpsHandler",
                     "uiInfoHandler",     "cameraHandler",      "pathMappingHandler"};
                 // Handlers(cameraHandler=c) passes the name check and sets that one member,
                 // leaving the others as the default constructor made them. Handlers(camera=c)
                 // raises TypeError.
                 for (auto item : kwargs) {
                     const std::string name = py::str(item.first);
                     if (std::find(std::begin(names), std::end(names), name) == std::end(names))
                         throw py::type_error("Handlers() got an unexpected keyword argument '" +
                                              name + "'");
                     self.attr(item.first) = item.second;
                 }
                 // The members were set on the Python copy, not on h, so the result has to be read
                 // back from self.
                 return self.cast<H>();
             }),
             "Handlers given by name, e.g. Handlers(hierarchyHandler=h).")
        .def_readwrite("hierarchyHandler", &H::hierarchyHandler, "The HierarchyHandler.")
        .def_readwrite("transform3dHandler", &H::transform3dHandler, "The Transform3dHandler.")
        .def_readwrite("sceneItemOpsHandler", &H::sceneItemOpsHandler, "The SceneItemOpsHandler.")
        .def_readwrite("attributesHandler", &H::attributesHandler, "The AttributesHandler.")
        .def_readwrite("object3dHandler", &H::object3dHandler, "The Object3dHandler.")
        .def_readwrite("contextOpsHandler", &H::contextOpsHandler, "The ContextOpsHandler.")
        .def_readwrite("uiInfoHandler", &H::uiInfoHandler, "The UIInfoHandler.")
        .def_readwrite("cameraHandler", &H::cameraHandler, "The CameraHandler.")
        .def_readwrite("pathMappingHandler", &H::pathMappingHandler, "The PathMappingHandler.");

    // instance() uses the reference policy, so Python never deletes the registry it is given.
    // VESK_PY_HANDLER expands to a setter and a getter: CameraHandler with cameraHandler gives
    // setCameraHandler and cameraHandler. Its text begins with a dot and continues this chain, so
    // no semicolon may come before the macro lines.
    mgr.def(py::init<>(), "A view of the one registry.")
        .def_static("instance", &RunTimeMgr::instance, py::return_value_policy::reference,
                    "The registry.")
        .def("register_", &RunTimeMgr::register_, py::arg("name"), py::arg("handlers"),
             "Registers `name` with its handlers; returns the new id. InvalidRunTimeName if the "
             "name is taken.")
        .def("unregister", &RunTimeMgr::unregister, py::arg("id"),
             "Drops the runtime; False if `id` is not registered.")
        .def("getName", &RunTimeMgr::getName, py::arg("id"), "The runtime's name.")
        .def("getId", &RunTimeMgr::getId, py::arg("name"), "The runtime's id.")
        .def("hasId", &RunTimeMgr::hasId, py::arg("id"), "Whether `id` is registered.")
        .def("getIds", &RunTimeMgr::getIds, "The ids that have a hierarchy entry.")
#define VESK_PY_HANDLER(Name, name)                                                                \
    .def("set" #Name, &RunTimeMgr::set##Name, py::arg("id"), py::arg("handler"),                   \
         "Stores the " #Name " for `id` (None allowed).")                                          \
        .def(#name, &RunTimeMgr::name, py::arg("id"), "The " #Name " of `id`, or None.")
            VESK_PY_HANDLER(HierarchyHandler, hierarchyHandler)
                VESK_PY_HANDLER(Transform3dHandler, transform3dHandler)
                    VESK_PY_HANDLER(SceneItemOpsHandler, sceneItemOpsHandler)
                        VESK_PY_HANDLER(AttributesHandler, attributesHandler)
                            VESK_PY_HANDLER(Object3dHandler, object3dHandler)
                                VESK_PY_HANDLER(ContextOpsHandler, contextOpsHandler)
                                    VESK_PY_HANDLER(UIInfoHandler, uiInfoHandler)
                                        VESK_PY_HANDLER(CameraHandler, cameraHandler)
                                            VESK_PY_HANDLER(PathMappingHandler, pathMappingHandler)
#undef VESK_PY_HANDLER
        // Python gets the owning handle: a reference would dangle once the
        // runtime goes, and nothing in Python can bound its use.
        .def(
            "hierarchyHandlerRef",
            [](const RunTimeMgr& mgr, const Rtid& id) {
                // Called for its exception alone; the reference it returns is dropped.
                mgr.hierarchyHandlerRef(id); // InvalidRunTimeId when there is none
                // The plain getter would answer None for a missing handler, but the call above has
                // thrown by then, so Python receives either a handler or InvalidRunTimeId.
                return mgr.hierarchyHandler(id);
            },
            py::arg("id"),
            "The hierarchy handler, kept alive by the result; InvalidRunTimeId when there is "
            "none.");
}

} // namespace VeskPy
