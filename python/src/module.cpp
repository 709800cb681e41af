// SPDX-License-Identifier: Apache-2.0
// The extension module vesk._vesk; the package vesk re-exports it.
#include "common.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace VeskPy {
// Turns true when Python runs its atexit callbacks; the callback is registered as the last step of
// the module's initialisation.
bool gFinalizing = false;
// One mark per thread, naming an object and the method of it whose C++ body is wanted.
// PyObserver's call operator compares the mark with itself and clears it before running the base.
thread_local BaseCallMark gBaseCall;

// Answers with an empty function when self has no Python object or its class keeps the C++ method,
// so callers test the result and fall back to C++. The GIL must be held, since this goes through
// the Python API from the first step.
py::function overrideOf(const void* self, const py::detail::type_info* type, const char* name) {
    py::handle obj = py::detail::get_object_handle(self, type);
    if (!obj) return py::function();
    // Classes that keep the C++ method are remembered, as pybind11 does, so
    // that C++ implementations cost one set look-up.
    auto key = std::make_pair(py::type::handle_of(obj).ptr(), name);
    // The key compares the address of name, not its text, so pass string literals: the same text
    // at another address is a separate entry, and a buffer that is reused would match wrongly.
    auto& cache = py::detail::get_internals().inactive_override_cache;
    if (cache.find(key) != cache.end()) return py::function();
    // A missing attribute becomes None, which is not callable, so it ends in the same TypeError as
    // a plain value.
    py::object found = py::getattr(obj, name, py::none());
    if (!PyCallable_Check(found.ptr())) {
        // A property or a plain value of that name hides the method the
        // library calls.
        py::handle base(reinterpret_cast<PyObject*>(type->type));
        // For a class Probe deriving from Subject with notify = 3 this reads: Probe.notify must be
        // a method overriding vesk.Subject.notify(), not int.
        throw py::type_error(
            std::string(py::str(py::type::handle_of(obj).attr("__qualname__"))) + "." + name +
            " must be a method overriding " + std::string(py::str(base.attr("__module__"))) + "." +
            std::string(py::str(base.attr("__qualname__"))) + "." + name + "(), not " +
            std::string(py::str(py::type::of(found).attr("__name__"))));
    }
    py::function override = py::reinterpret_borrow<py::function>(found);
    // Methods installed by replaceBinding count as C++ too, because their descriptor read through
    // an instance gives a builtin function. Only this negative answer is cached; a Python override
    // is looked up again on each call.
    if (override.is_cpp_function()) {
        cache.insert(std::move(key));
        return py::function();
    }
    return override;
}

// Puts a hand-written C function in the place of a pybind11 one and keeps its description. CPython
// stores the pointer to def, so def must be static or live as long. With method set, owner must be
// a class; otherwise it is the module.
void replaceBinding(py::handle owner, const char* name, PyMethodDef& def, const char* signature,
                    bool method) {
    py::object binding = owner.attr(name);
    std::string doc = py::str(binding.attr("__doc__"));
    // pybind11's docstring starts with its own signature line.
    const auto firstBreak = doc.find("\n\n");
    // CPython splits a builtin's docstring at the "--" line into __text_signature__ and __doc__. A
    // pybind11 text "f(x: int) -> int", blank line, "Adds." thus keeps just "Adds." after the new
    // signature.
    doc = std::string(signature) + "\n--\n\n" +
          (firstBreak == std::string::npos ? doc : doc.substr(firstBreak + 2));
    // The pointer is kept, not the text, so name must outlive the function. The signature line is
    // recognised only if it begins with this same name.
    def.ml_name = name;
    def.ml_doc = (new std::string(doc))->c_str(); // lives as long as the function
    // A method descriptor checks that self is an instance of owner before it calls the C function;
    // the module function gets no self.
    PyObject* fn = method ? PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(owner.ptr()), &def)
                          : PyCFunction_NewEx(&def, nullptr, owner.attr("__name__").ptr());
    if (!fn) throw py::error_already_set();
    owner.attr(name) = py::reinterpret_steal<py::object>(fn);
}

// Writes pybind11's signature text with Python names: "list[%]" with the type of Path gives
// "list[vesk.Path]".
std::string pythonName(const char* text, const std::type_info* const* types) {
    std::string out;
    for (const char* c = text; *c; ++c) {
        if (*c == '{' || *c == '}') continue; // pybind11's grouping marks
        if (*c != '%') {
            out += *c;
            continue;
        }
        // Each percent sign takes one entry, so types needs at least as many entries as text has
        // signs. A null entry is taken but adds nothing.
        const std::type_info* type = *types++;
        if (const auto* info = type ? py::detail::get_type_info(*type) : nullptr) {
            py::handle cls(reinterpret_cast<PyObject*>(info->type));
            out += std::string(py::str(cls.attr("__module__"))) + "." +
                   std::string(py::str(cls.attr("__qualname__")));
        } else if (type) {
            // A type that Python does not know appears under its C++ name, tidied by pybind11.
            std::string name = type->name();
            py::detail::clean_type_id(name);
            out += name;
        }
    }
    return out;
}

// Does not return: it throws the TypeError for an override's unusable result. With who "A.size()",
// expected "int", a None result and no detail, the text is "A.size() must return int, not None".
void badResult(const std::string& who, const std::string& expected, py::handle result,
               const std::string& detail) {
    std::string got = result.is_none()
                          ? std::string("None")
                          : std::string(py::str(py::type::of(result).attr("__name__")));
    throw py::type_error(who + " must return " + expected + ", not " + got +
                         (detail.empty() ? "" : " (" + detail + ")"));
}
namespace {

// The results that may be None, as the stubs declare them: pybind11 writes a
// shared pointer's result as its class alone, so these docstrings get
// Optional[...] once every binding is made (no overload is added later, which
// would write the docstring again).
const char* const kOptionalResults[] = {
    "getAttributesFromRaw",
    "getSceneItemFromRaw",
    "Attribute.sceneItem",
    "Attributes.attribute",
    "Attributes.attributes",
    "Attributes.sceneItem",
    "AttributesHandler.attributes",
    "Camera.camera",
    "Camera.sceneItem",
    "CameraChanged.item",
    "CameraHandler.camera",
    "ContextOps.contextOps",
    "ContextOps.doOpCmd",
    "ContextOps.sceneItem",
    "ContextOpsHandler.contextOps",
    "GlobalSelection.get",
    "Hierarchy.createItem",
    "Hierarchy.hierarchy",
    "Hierarchy.parent",
    "Hierarchy.reorderCmd",
    "Hierarchy.sceneItem",
    "Hierarchy.ungroupCmd",
    "HierarchyHandler.createItem",
    "HierarchyHandler.hierarchy",
    "Object3d.object3d",
    "Object3d.sceneItem",
    "Object3dHandler.object3d",
    "ObjectAdd.item",
    "ObjectPathAdd.item",
    "ObjectPostDelete.item",
    "ObjectPreDelete.item",
    "ObjectRename.item",
    "ObjectReparent.item",
    "PathMappingHandler.pathMappingHandler",
    "RunTimeMgr.attributesHandler",
    "RunTimeMgr.cameraHandler",
    "RunTimeMgr.contextOpsHandler",
    "RunTimeMgr.hierarchyHandler",
    "RunTimeMgr.object3dHandler",
    "RunTimeMgr.pathMappingHandler",
    "RunTimeMgr.sceneItemOpsHandler",
    "RunTimeMgr.transform3dHandler",
    "RunTimeMgr.uiInfoHandler",
    "SceneItemOps.sceneItem",
    "SceneItemOps.sceneItemOps",
    "SceneItemOpsHandler.sceneItemOps",
    "Selection.closestCommonAncestor",
    "Selection.next",
    "SelectionItemAppended.item",
    "SelectionItemInserted.item",
    "SelectionItemRemoved.item",
    "Transform3d.editTransform3d",
    "Transform3d.rotateAxisCmd",
    "Transform3d.rotateCmd",
    "Transform3d.rotatePivotCmd",
    "Transform3d.scaleCmd",
    "Transform3d.scalePivotCmd",
    "Transform3d.sceneItem",
    "Transform3d.shearCmd",
    "Transform3d.transform3d",
    "Transform3d.translateCmd",
    "Transform3d.translateRotatePivotCmd",
    "Transform3d.translateScalePivotCmd",
    "Transform3dChanged.item",
    "Transform3dHandler.editTransform3d",
    "Transform3dHandler.transform3d",
    "Trie.find",
    "Trie.move",
    "Trie.node",
    "Trie.remove",
    "TrieNode.__getitem__",
    "TrieNode.parent",
    "UIInfoHandler.uiInfoHandler",
};

// Splits at the last dot: "Trie.find" gives the owner Trie and the name find, while a name without
// a dot is looked up in the module itself.
void markOptionalResult(py::module_& m, const std::string& qualified) {
    py::object owner = m;
    std::string name = qualified;
    if (const auto dot = qualified.rfind('.'); dot != std::string::npos) {
        owner = m.attr(qualified.substr(0, dot).c_str());
        name = qualified.substr(dot + 1);
    }
    py::object found = owner.attr(name.c_str());
    PyObject* fn = found.ptr();
    // The docstring to change sits in the PyMethodDef of the builtin, so any method wrappers
    // around it come off first.
    if (PyInstanceMethod_Check(fn)) fn = PyInstanceMethod_GET_FUNCTION(fn);
    if (PyMethod_Check(fn)) fn = PyMethod_GET_FUNCTION(fn);
    // Stops the import when a listed name leads to something else, such as a descriptor from
    // replaceBinding.
    if (!PyCFunction_Check(fn)) throw std::logic_error("no bound function " + qualified);
    PyMethodDef* def = reinterpret_cast<PyCFunctionObject*>(fn)->m_ml;
    // Each signature line ends in " -> <result>".
    std::string doc = def->ml_doc ? def->ml_doc : "";
    std::string out;
    std::size_t start = 0;
    // The test includes start == size, so a text ending in a line break has one last empty line,
    // which adds nothing. For "a\nb" start goes 0, 2, 4 and the loop ends.
    while (start <= doc.size()) {
        std::size_t end = doc.find('\n', start);
        if (end == std::string::npos) end = doc.size();
        std::string line = doc.substr(start, end - start);
        // The last arrow is taken because a callable parameter may contain one too. The 5 is the
        // length of ") -> " and the 9 that of "Optional[", so a line already marked stays as it
        // is.
        const auto arrow = line.rfind(") -> ");
        if (arrow != std::string::npos && line.find(name + "(") != std::string::npos &&
            line.compare(arrow + 5, 9, "Optional[") != 0)
            line = line.substr(0, arrow + 5) + "Optional[" + line.substr(arrow + 5) + "]";
        out += line;
        if (end < doc.size()) out += '\n';
        start = end + 1;
    }
    // pybind11 allocates and frees docstrings with malloc and free.
    char* copy = static_cast<char*>(std::malloc(out.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, out.c_str(), out.size() + 1);
    // Freed after the copy exists, so a failed allocation leaves the old docstring in place.
    std::free(const_cast<char*>(def->ml_doc));
    def->ml_doc = copy;
}

} // namespace

} // namespace VeskPy

PYBIND11_MODULE(_vesk, m) {
    using namespace VeskPy;
    m.doc() = "Vesk: uniform access to the scene items of many data models.";
    // Classes and submodules take the package's name (vesk.Path,
    // vesk.reference): that is where scripts, pickles and signatures find them.
    py::object ownName = m.attr("__name__");
    // pybind11 copies this name into __module__ of each class as it is made, so it must be set
    // before the first binding and put back after the last.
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
    for (const char* name : kOptionalResults)
        markOptionalResult(m, name);
    m.attr("__name__") = ownName;
    // The atexit callbacks run while the interpreter still works, so the flag is up before Python
    // starts to tear its objects down.
    py::module_::import("atexit").attr("register")(py::cpp_function([]() { gFinalizing = true; }));
}
