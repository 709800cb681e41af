// SPDX-License-Identifier: Apache-2.0
// Scene item interfaces and their handlers: Hierarchy, SceneItemOps,
// ContextOps, Object3d, UIInfoHandler, PathMappingHandler.
#include "common.h"

#include <vesk/contextOps.h>
#include <vesk/contextOpsHandler.h>
#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/notification.h>
#include <vesk/object3d.h>
#include <vesk/object3dHandler.h>
#include <vesk/pathMappingHandler.h>
#include <vesk/sceneItemOps.h>
#include <vesk/sceneItemOpsHandler.h>
#include <vesk/uiInfoHandler.h>

namespace VeskPy {

using namespace Vesk_v3;

namespace {

using ItemPtr = std::shared_ptr<SceneItem>;
using CmdPtr = std::shared_ptr<UndoableCommand>;

// Lets a Python subclass of Hierarchy be used wherever C++ holds a Hierarchy. A virtual call lands
// here; the macro takes the GIL, looks up the Python method of the same name, calls it and
// converts the result. A Python exception carries on to the C++ caller as a C++ exception. Without
// a Python method of that name, the _PURE form throws, while the plain form runs the base class's
// version. The other Py classes below rest on the same two macros, so a wrong choice between them
// changes what a subclass has to write.
class PyHierarchy : public Hierarchy, public PyBacked {
public:
    // The macro is variadic and takes the method's arguments after the name, so a method without
    // arguments still leaves the trailing comma. A Python method that returns None gives a null
    // ItemPtr here.
    ItemPtr sceneItem() const override { PYBIND11_OVERRIDE_PURE(ItemPtr, Hierarchy, sceneItem, ); }
    // A Python method that ends without a return statement gives None, which pybind11 converts to
    // false for a bool result; the caller then sees "no children" rather than an error.
    bool hasChildren() const override { PYBIND11_OVERRIDE_PURE(bool, Hierarchy, hasChildren, ); }
    SceneItemList children() const override {
        PYBIND11_OVERRIDE_PURE(SceneItemList, Hierarchy, children, );
    }
    SceneItemList filteredChildren(const ChildFilter& filter) const override {
        PYBIND11_OVERRIDE_PURE(SceneItemList, Hierarchy, filteredChildren, filter);
    }
    ItemPtr parent() const override { PYBIND11_OVERRIDE_PURE(ItemPtr, Hierarchy, parent, ); }
    ItemPtr defaultParent() const override {
        PYBIND11_OVERRIDE_PURE(ItemPtr, Hierarchy, defaultParent, );
    }
    // Null pointers cross in both directions as None: a null `pos` reaches Python as None, which
    // stands for the end of the list, and a None result comes back as a null command.
    CmdPtr insertChildCmd(const ItemPtr& child, const ItemPtr& pos) override {
        PYBIND11_OVERRIDE_PURE(CmdPtr, Hierarchy, insertChildCmd, child, pos);
    }
    // There is no fallback that builds on insertChildCmd, so a Python runtime has to write both
    // forms. The same holds for createGroupCmd and createGroup.
    ItemPtr insertChild(const ItemPtr& child, const ItemPtr& pos) override {
        PYBIND11_OVERRIDE_PURE(ItemPtr, Hierarchy, insertChild, child, pos);
    }
    CmdPtr createGroupCmd(const PathComponent& name) override {
        PYBIND11_OVERRIDE_PURE(CmdPtr, Hierarchy, createGroupCmd, name);
    }
    ItemPtr createGroup(const PathComponent& name) override {
        PYBIND11_OVERRIDE_PURE(ItemPtr, Hierarchy, createGroup, name);
    }
    // Python may return None when there is no command for the order asked for; the base class's
    // reorder() then gives False.
    CmdPtr reorderCmd(const SceneItemList& orderedChildren) override {
        PYBIND11_OVERRIDE_PURE(CmdPtr, Hierarchy, reorderCmd, orderedChildren);
    }
    // The plain macro, not _PURE: a subclass that writes just reorderCmd still gets a working
    // reorder(), because the base version runs that command once. Switching to _PURE would make
    // such subclasses throw.
    bool reorder(const SceneItemList& orderedChildren) override {
        PYBIND11_OVERRIDE(bool, Hierarchy, reorder, orderedChildren);
    }
    // Pairs with ungroup() as reorderCmd does with reorder(): this one must exist in Python, and
    // the base ungroup() executes the command it returns.
    CmdPtr ungroupCmd() override { PYBIND11_OVERRIDE_PURE(CmdPtr, Hierarchy, ungroupCmd, ); }
    bool ungroup() override { PYBIND11_OVERRIDE(bool, Hierarchy, ungroup, ); }
};

// Python side of a runtime's entry point for items. None of the three methods has a fallback, so a
// subclass that leaves one out fails at the first call to it, not when it is constructed.
class PyHierarchyHandler : public HierarchyHandler, public PyBacked {
public:
    std::shared_ptr<Hierarchy> hierarchy(const ItemPtr& item) const override {
        PYBIND11_OVERRIDE_PURE(std::shared_ptr<Hierarchy>, HierarchyHandler, hierarchy, item);
    }
    // None from Python becomes a null pointer, which is how "no item exists at this path" is told
    // to the caller; raising an exception instead would send an error through the C++ code that
    // asked.
    ItemPtr createItem(const Path& path) const override {
        PYBIND11_OVERRIDE_PURE(ItemPtr, HierarchyHandler, createItem, path);
    }
    Hierarchy::ChildFilter childFilter() const override {
        PYBIND11_OVERRIDE_PURE(Hierarchy::ChildFilter, HierarchyHandler, childFilter, );
    }
};

// Python side of delete, duplicate and rename. Each operation has a command form and a direct
// form, and neither is derived from the other here, so a subclass writes both.
class PySceneItemOps : public SceneItemOps, public PyBacked {
public:
    ItemPtr sceneItem() const override {
        PYBIND11_OVERRIDE_PURE(ItemPtr, SceneItemOps, sceneItem, );
    }
    CmdPtr deleteItemCmd() override {
        PYBIND11_OVERRIDE_PURE(CmdPtr, SceneItemOps, deleteItemCmd, );
    }
    bool deleteItem() override { PYBIND11_OVERRIDE_PURE(bool, SceneItemOps, deleteItem, ); }
    // Duplicate comes back by value, so Python must return a Duplicate object. None does not
    // convert to a value type and raises a cast error; a Duplicate() with both members empty does
    // convert.
    Duplicate duplicateItemCmd() override {
        PYBIND11_OVERRIDE_PURE(Duplicate, SceneItemOps, duplicateItemCmd, );
    }
    ItemPtr duplicateItem() override {
        PYBIND11_OVERRIDE_PURE(ItemPtr, SceneItemOps, duplicateItem, );
    }
    // As with duplicateItemCmd, the result is a value: a Rename object is needed, and neither None
    // nor a bare item will do.
    Rename renameItemCmd(const PathComponent& newName) override {
        PYBIND11_OVERRIDE_PURE(Rename, SceneItemOps, renameItemCmd, newName);
    }
    ItemPtr renameItem(const PathComponent& newName) override {
        PYBIND11_OVERRIDE_PURE(ItemPtr, SceneItemOps, renameItem, newName);
    }
};

// Python side of the context menu: getItems lists the entries below a path, and doOpCmd turns a
// chosen path into a command. Those two and sceneItem must be written in Python, while doOp may be
// left to the base class.
class PyContextOps : public ContextOps, public PyBacked {
public:
    ItemPtr sceneItem() const override { PYBIND11_OVERRIDE_PURE(ItemPtr, ContextOps, sceneItem, ); }
    Items getItems(const ItemPath& itemPath) const override {
        PYBIND11_OVERRIDE_PURE(Items, ContextOps, getItems, itemPath);
    }
    // Falls back to ContextOps::doOp, which executes the command from doOpCmd once if there is
    // one. A Python doOp replaces that completely, and whatever it returns is dropped because the
    // result is void.
    void doOp(const ItemPath& itemPath) override {
        PYBIND11_OVERRIDE(void, ContextOps, doOp, itemPath);
    }
    CmdPtr doOpCmd(const ItemPath& itemPath) override {
        PYBIND11_OVERRIDE_PURE(CmdPtr, ContextOps, doOpCmd, itemPath);
    }
};

// Python side of visibility and bounds. The Python property `visible` is bound to the base class's
// visibility and setVisibility, so on a Python subclass it goes through these virtual calls and
// ends in the subclass's own two methods.
class PyObject3d : public Object3d, public PyBacked {
public:
    ItemPtr sceneItem() const override { PYBIND11_OVERRIDE_PURE(ItemPtr, Object3d, sceneItem, ); }
    BBox3d boundingBox() const override { PYBIND11_OVERRIDE_PURE(BBox3d, Object3d, boundingBox, ); }
    bool visibility() const override { PYBIND11_OVERRIDE_PURE(bool, Object3d, visibility, ); }
    void setVisibility(bool visible) override {
        PYBIND11_OVERRIDE_PURE(void, Object3d, setVisibility, visible);
    }
    // Must return a command that has yet to be executed, or None; setVisibility is the form that
    // acts at once, and no code here connects the two.
    CmdPtr visibleCmd(bool visible) override {
        PYBIND11_OVERRIDE_PURE(CmdPtr, Object3d, visibleCmd, visible);
    }
};

// Python side of a runtime's look in the tree view. Only the cell info and the long label must be
// written; icon and tooltip have base versions that give Icon() and an empty string.
class PyUIInfoHandler : public UIInfoHandler, public PyBacked {
public:
    // `info` is passed by address on purpose. pybind11 copies an argument given as an lvalue, so
    // the Python method would fill a copy and its changes would be lost; a pointer is wrapped as a
    // reference to the caller's object. That reference does not own the object, so Python must not
    // keep it after the call. A method that fills `info` but returns nothing reports false.
    bool treeViewCellInfo(const ItemPtr& item, CellInfo& info) const override {
        PYBIND11_OVERRIDE_PURE(bool, UIInfoHandler, treeViewCellInfo, item, &info);
    }
    Icon treeViewIcon(const ItemPtr& item) const override {
        PYBIND11_OVERRIDE(Icon, UIInfoHandler, treeViewIcon, item);
    }
    std::string treeViewTooltip(const ItemPtr& item) const override {
        PYBIND11_OVERRIDE(std::string, UIInfoHandler, treeViewTooltip, item);
    }
    // A string is required: None does not convert to std::string and raises a cast error.
    std::string getLongRunTimeLabel() const override {
        PYBIND11_OVERRIDE_PURE(std::string, UIInfoHandler, getLongRunTimeLabel, );
    }
};

// Python side of path translation. The two directions are separate methods with no fallback, so a
// subclass has to supply both and keep them consistent with each other.
class PyPathMappingHandler : public PathMappingHandler, public PyBacked {
public:
    Path toHost(const Path& runTimePath) const override {
        PYBIND11_OVERRIDE_PURE(Path, PathMappingHandler, toHost, runTimePath);
    }
    Path fromHost(const Path& hostPath) const override {
        PYBIND11_OVERRIDE_PURE(Path, PathMappingHandler, fromHost, hostPath);
    }
};

// The handlers that make one interface from an item.
#define VESK_PY_ITEM_HANDLER(Handler, Iface, method)                                               \
    class Py##Handler : public Handler, public PyBacked {                                          \
    public:                                                                                        \
        std::shared_ptr<Iface> method(const ItemPtr& item) const override {                        \
            PYBIND11_OVERRIDE_PURE(std::shared_ptr<Iface>, Handler, method, item);                 \
        }                                                                                          \
    };
// Each line expands to a whole class whose name is pasted together from Py and the first argument,
// here PySceneItemOpsHandler. The macro body already ends in a semicolon, so none follows. The
// bindings further down refer to the pasted names, so a handler added here also needs its own
// Class entry there. A None from Python becomes a null interface pointer.
VESK_PY_ITEM_HANDLER(SceneItemOpsHandler, SceneItemOps, sceneItemOps)
VESK_PY_ITEM_HANDLER(ContextOpsHandler, ContextOps, contextOps)
VESK_PY_ITEM_HANDLER(Object3dHandler, Object3d, object3d)
#undef VESK_PY_ITEM_HANDLER

} // namespace

// Registers the interfaces with the module, section by section. Value types come before the
// methods that use them, for instance Duplicate and Rename before SceneItemOps, because pybind11
// writes the signature text when a method is defined and would show a raw C++ type name for a type
// it does not know yet. Methods are bound through base class pointers, so a call from Python is
// still a virtual call and reaches a Python override through the Py classes above.
void bindInterfaces(py::module_& m) {
    // --- Hierarchy ---------------------------------------------------------------
    Class<Hierarchy, PyHierarchy, std::shared_ptr<Hierarchy>> hierarchy(
        m, "Hierarchy",
        "Walks and restructures the parent/child structure of a runtime's scene; "
        "Hierarchy.hierarchy(item) gives one, Hierarchy.createItem(path) makes items.");
    using Flag = Hierarchy::ChildFilterFlag;
    // Kept in a variable because boolField and copyable need the class object once the chain of
    // definitions has ended. The scope is `hierarchy`, so the Python name is
    // Hierarchy.ChildFilterFlag until the alias below adds a second one.
    py::class_<Flag> flag(hierarchy, "ChildFilterFlag", "One named on/off filter for children.");
    flag.def(py::init([](const std::string& name, const std::string& label, Bool value) {
                 return Flag(name, label, value);
             }),
             py::arg("name"), py::arg("label"), py::arg("value"), "A flag.")
        .def_readwrite("name", &Flag::name, "The flag's name.")
        .def_readwrite("label", &Flag::label, "The label shown.")
        .def(
            "__repr__",
            [](const Flag& f) {
                // Name and label go through Python's own repr, which adds quotes and escapes, so a
                // quote inside a label still gives a valid literal. The bool is spelled by hand in
                // Python's form. A flag with name hidden, label Show hidden and value true prints
                // as vesk.ChildFilterFlag('hidden', 'Show hidden', True).
                return "vesk.ChildFilterFlag(" + py::repr(py::str(f.name)).cast<std::string>() +
                       ", " + py::repr(py::str(f.label)).cast<std::string>() + ", " +
                       (f.value ? "True" : "False") + ")";
            },
            "vesk.ChildFilterFlag(name, label, value).")
        .def(py::pickle([](const Flag& f) { return py::make_tuple(f.name, f.label, f.value); },
                        [](const py::tuple& t) {
                            // The state tuple can come from outside, as __setstate__ is callable
                            // from Python, so its length is checked before elements are read by
                            // index. A new field must be added to the saving tuple, to this count
                            // and to the constructor call together.
                            if (t.size() != 3) throw py::type_error("state: (name, label, value)");
                            return Flag(t[0].cast<std::string>(), t[1].cast<std::string>(),
                                        t[2].cast<Bool>());
                        }),
             "Pickled by value.");
    boolField(flag, "value", &Flag::value, "On or off.");
    copyable<Flag>(flag);
    // Makes the nested class reachable from the module too, which is the spelling its __repr__
    // prints. Both names refer to the same type object, so isinstance checks agree.
    m.attr("ChildFilterFlag") = hierarchy.attr("ChildFilterFlag");
    // A Python subclass that defines __init__ must call the base __init__, or pybind11 raises
    // TypeError because no C++ object exists. Calling super() from an override of a method with no
    // fallback, such as children, throws: pybind11 notices that the caller is the override itself
    // and does not call it again.
    hierarchy.def(py::init<>(), "Derive to implement the interface for a runtime.")
        .def_static("hierarchy", &Hierarchy::hierarchy, py::arg("item"),
                    "The interface on `item`; None for None or an item with an empty path.")
        .def_static("createItem", &Hierarchy::createItem, py::arg("path"),
                    "The item at `path`, or None when the runtime has none there.")
        .def("sceneItem", &Hierarchy::sceneItem, "The item this interface works on.")
        .def("hasChildren", &Hierarchy::hasChildren, "Whether the item has children.")
        .def("children", &Hierarchy::children, "The child items, as a list.")
        .def("filteredChildren", &Hierarchy::filteredChildren, py::arg("filter"),
             "The children the filter lets through, as a list.")
        .def("parent", &Hierarchy::parent, "The parent item; None for a root item.")
        .def("defaultParent", &Hierarchy::defaultParent,
             "The item that takes this item's children when it goes away.")
        .def("insertChildCmd", &Hierarchy::insertChildCmd, py::arg("child"), py::arg("pos"),
             "A command moving `child` under this item before `pos` (None: at the end).")
        .def("insertChild", &Hierarchy::insertChild, py::arg("child"), py::arg("pos"),
             "The same, executed; the child's item under its new path.")
        .def("createGroupCmd", &Hierarchy::createGroupCmd, py::arg("name"),
             "A command making a group `name` under this item.")
        .def("createGroup", &Hierarchy::createGroup, py::arg("name"),
             "The same, executed; the group's item.")
        .def("reorderCmd", &Hierarchy::reorderCmd, py::arg("orderedChildren"),
             "A command putting the children in the given order, or None.")
        .def("reorder", &Hierarchy::reorder, py::arg("orderedChildren"),
             "Runs reorderCmd's command once; False when there is none.")
        .def("ungroupCmd", &Hierarchy::ungroupCmd,
             "A command moving the children to the parent and removing this item, or None.")
        .def("ungroup", &Hierarchy::ungroup,
             "Runs ungroupCmd's command once; False when there is none.");

    // The handler's hierarchy is an instance method that asks this one handler, unlike the static
    // Hierarchy.hierarchy, which takes just an item.
    Class<HierarchyHandler, PyHierarchyHandler, std::shared_ptr<HierarchyHandler>>(
        m, "HierarchyHandler",
        "Turns paths into a runtime's items and items into Hierarchy interfaces.")
        .def(py::init<>(), "Derive to implement the handler for a runtime.")
        .def("hierarchy", &HierarchyHandler::hierarchy, py::arg("item"),
             "The interface on `item`, or None.")
        .def("createItem", &HierarchyHandler::createItem, py::arg("path"),
             "The item at `path`; None means no item exists there.")
        .def("childFilter", &HierarchyHandler::childFilter,
             "The filter flags the runtime offers, with their defaults.");

    // --- SceneItemOps ------------------------------------------------------------
    py::class_<Duplicate>(m, "Duplicate", "A duplicated item with the command that made it.")
        .def(py::init<>(), "Both empty.")
        .def(py::init<const ItemPtr&, const CmdPtr&>(), py::arg("item"), py::arg("undoableCommand"),
             "The item and its command.")
        .def_readwrite("item", &Duplicate::item, "The new item.")
        .def_readwrite("undoableCommand", &Duplicate::undoableCommand, "The command.");
    // Has the same shape as Duplicate but is a separate type, so pybind11 does not accept one
    // where the other is expected.
    py::class_<Rename>(m, "Rename", "A renamed item with the command that renamed it.")
        .def(py::init<>(), "Both empty.")
        .def(py::init<const ItemPtr&, const CmdPtr&>(), py::arg("item"), py::arg("undoableCommand"),
             "The item and its command.")
        .def_readwrite("item", &Rename::item, "The item under its new name.")
        .def_readwrite("undoableCommand", &Rename::undoableCommand, "The command.");

    // The command forms hand back something the caller still has to execute or store; the direct
    // forms return the outcome itself, a bool for deletion and an item for the other two.
    Class<SceneItemOps, PySceneItemOps, std::shared_ptr<SceneItemOps>>(
        m, "SceneItemOps", "Delete, duplicate and rename one item.")
        .def(py::init<>(), "Derive to implement the interface for a runtime.")
        .def_static("sceneItemOps", &SceneItemOps::sceneItemOps, py::arg("item"),
                    "The interface on `item`, or None.")
        .def("sceneItem", &SceneItemOps::sceneItem, "The item.")
        .def("deleteItemCmd", &SceneItemOps::deleteItemCmd, "A command deleting the item.")
        .def("deleteItem", &SceneItemOps::deleteItem, "Whether the item was deleted.")
        .def("duplicateItemCmd", &SceneItemOps::duplicateItemCmd, "The duplicate and its command.")
        .def("duplicateItem", &SceneItemOps::duplicateItem, "The new item.")
        .def("renameItemCmd", &SceneItemOps::renameItemCmd, py::arg("newName"),
             "The renamed item and its command.")
        .def("renameItem", &SceneItemOps::renameItem, py::arg("newName"),
             "The item under its new name.");
    // Binds the class that the macro above generated. The second argument must be that generated
    // class, otherwise Python overrides would not be seen by C++ callers.
    Class<SceneItemOpsHandler, PySceneItemOpsHandler, std::shared_ptr<SceneItemOpsHandler>>(
        m, "SceneItemOpsHandler", "Makes SceneItemOps interfaces for a runtime's items.")
        .def(py::init<>(), "Derive to implement the handler.")
        .def("sceneItemOps", &SceneItemOpsHandler::sceneItemOps, py::arg("item"),
             "The interface on `item`, or None.");

    // --- ContextOps --------------------------------------------------------------
    py::class_<ContextItem> contextItem(m, "ContextItem", "One context-menu entry.");
    // Registered before the constructor that takes it. From Python a separator is written as
    // ContextItem(ContextItem.SeparatorTag(), "label"); the tag has no alias on the module.
    py::class_<ContextItem::SeparatorTag>(contextItem, "SeparatorTag",
                                          "Selects the separator constructor.")
        .def(py::init<>(), "The tag.");
    // The three constructors take seven, eight and two arguments, so the argument count alone
    // decides between them. `extra` sits in third place, ahead of the flags, so adding it to a
    // positional call moves the flags along by one.
    contextItem
        .def(py::init([](const std::string& name, const std::string& label, Bool f1, Bool f2,
                         Bool f3, Bool f4,
                         Bool f5) { return ContextItem(name, label, f1, f2, f3, f4, f5); }),
             py::arg("name"), py::arg("label"), py::arg("flag1"), py::arg("flag2"),
             py::arg("flag3"), py::arg("flag4"), py::arg("flag5"), "An entry; extra empty.")
        .def(py::init([](const std::string& name, const std::string& label,
                         const std::string& extra, Bool f1, Bool f2, Bool f3, Bool f4,
                         Bool f5) { return ContextItem(name, label, extra, f1, f2, f3, f4, f5); }),
             py::arg("name"), py::arg("label"), py::arg("extra"), py::arg("flag1"),
             py::arg("flag2"), py::arg("flag3"), py::arg("flag4"), py::arg("flag5"),
             "An entry with extra text.")
        .def(py::init<ContextItem::SeparatorTag, const std::string&>(), py::arg("tag"),
             py::arg("label"), "A separator.")
        .def_readwrite("name", &ContextItem::name, "The entry's name.")
        .def_readwrite("label", &ContextItem::label, "The label shown.")
        .def_readwrite("extra", &ContextItem::extra, "Extra text.")
        .def(py::pickle(
                 [](const ContextItem& c) {
                     // The order here is the format of the pickled state: three strings, five
                     // flags, then the separator mark, nine in all. The restoring function below
                     // reads by these positions.
                     return py::make_tuple(c.name, c.label, c.extra, c.flag1, c.flag2, c.flag3,
                                           c.flag4, c.flag5, c.separator);
                 },
                 [](const py::tuple& t) {
                     // Rejects a tuple of another length with a TypeError before any element is
                     // read, so a state without the separator mark, eight long, is not half
                     // restored.
                     if (t.size() != 9)
                         throw py::type_error(
                             "state: (name, label, extra, flag1..flag5, separator)");
                     // Uses the constructor with `extra`, even for a separator, so that the name
                     // and the flags are restored as well. With the state ("cut", "Cut", "", True,
                     // False, False, False, False, False), t[3] sets flag1 to true and t[4] to
                     // t[7] leave the other four false.
                     ContextItem c(t[0].cast<std::string>(), t[1].cast<std::string>(),
                                   t[2].cast<std::string>(), t[3].cast<Bool>(), t[4].cast<Bool>(),
                                   t[5].cast<Bool>(), t[6].cast<Bool>(), t[7].cast<Bool>());
                     // That constructor has no parameter for the separator mark, so it is set
                     // afterwards from the ninth element. Without this line the saved value would
                     // be dropped.
                     c.separator = t[8].cast<Bool>();
                     return c;
                 }),
             "Pickled by value.");
    // The bool members are registered through boolField after the chain, unlike the strings, which
    // use def_readwrite. The member pointer and the Python name have to be kept in step by hand.
    boolField(contextItem, "flag1", &ContextItem::flag1, "Flag 1.");
    boolField(contextItem, "flag2", &ContextItem::flag2, "Flag 2.");
    boolField(contextItem, "flag3", &ContextItem::flag3, "Flag 3.");
    boolField(contextItem, "flag4", &ContextItem::flag4, "Flag 4.");
    boolField(contextItem, "flag5", &ContextItem::flag5, "Flag 5.");
    boolField(contextItem, "separator", &ContextItem::separator, "Whether it is a separator.");
    copyable<ContextItem>(contextItem);

    // An item path is a list of str: getItems takes one to say which submenu to list, and doOp and
    // doOpCmd take one to say which entry to run. doOpCmd may give None, in which case doOp does
    // nothing.
    Class<ContextOps, PyContextOps, std::shared_ptr<ContextOps>>(
        m, "ContextOps", "The context-menu operations of one item.")
        .def(py::init<>(), "Derive to implement the interface for a runtime.")
        .def_static("contextOps", &ContextOps::contextOps, py::arg("item"),
                    "The interface on `item`, or None.")
        .def("sceneItem", &ContextOps::sceneItem, "The item.")
        .def("getItems", &ContextOps::getItems, py::arg("itemPath"),
             "The menu entries below `itemPath` (a list of str).")
        .def("doOp", &ContextOps::doOp, py::arg("itemPath"),
             "Executes doOpCmd(itemPath) once, if it gives a command.")
        .def("doOpCmd", &ContextOps::doOpCmd, py::arg("itemPath"),
             "The command for the operation, or None.");
    Class<ContextOpsHandler, PyContextOpsHandler, std::shared_ptr<ContextOpsHandler>>(
        m, "ContextOpsHandler", "Makes ContextOps interfaces for a runtime's items.")
        .def(py::init<>(), "Derive to implement the handler.")
        .def("contextOps", &ContextOpsHandler::contextOps, py::arg("item"),
             "The interface on `item`, or None.");

    // --- Object3d ----------------------------------------------------------------
    Class<Object3d, PyObject3d, std::shared_ptr<Object3d>>(
        m, "Object3d", "One item seen as a 3D object: bounding box and visibility.")
        .def(py::init<>(), "Derive to implement the interface for a runtime.")
        .def_static("object3d", &Object3d::object3d, py::arg("item"),
                    "The interface on `item`, or None.")
        .def_static("addObserver", &Object3d::addObserver, py::arg("observer"),
                    "Registers an observer of every item's visibility.")
        .def_static("removeObserver", &Object3d::removeObserver, py::arg("observer"),
                    "Unregisters an observer.")
        .def_static("nbObservers", &Object3d::nbObservers, "The number of live observers.")
        .def_static("hasObserver", &Object3d::hasObserver, py::arg("observer"),
                    "Whether `observer` is registered.")
        .def_static("notify", &Object3d::notify, py::arg("notification"),
                    "Delivers `notification` to every observer.")
        .def("sceneItem", &Object3d::sceneItem, "The item.")
        .def("boundingBox", &Object3d::boundingBox, "The object-space bounding box.")
        .def("visibility", &Object3d::visibility, "Whether the item is visible.")
        .def("setVisibility", &Object3d::setVisibility, py::arg("visible"),
             "Shows or hides the item.")
        .def("visibleCmd", &Object3d::visibleCmd, py::arg("visible"),
             "A command showing or hiding the item.")
        .def_property("visible", &Object3d::visibility, &Object3d::setVisibility,
                      "visibility() and setVisibility() as a property.");
    // Binds the last of the three generated handler classes; its object3d gives None when the item
    // has no such interface.
    Class<Object3dHandler, PyObject3dHandler, std::shared_ptr<Object3dHandler>>(
        m, "Object3dHandler", "Makes Object3d interfaces for a runtime's items.")
        .def(py::init<>(), "Derive to implement the handler.")
        .def("object3d", &Object3dHandler::object3d, py::arg("item"),
             "The interface on `item`, or None.");

    // --- UIInfoHandler -----------------------------------------------------------
    py::class_<Icon> icon(m, "Icon", "An icon for a tree view; Icon() means no icon.");
    // The two constructors do not overlap: Icon() takes the first, while Icon("a") takes the
    // second with text2 empty and code 0. There is no default for text1, which keeps the empty
    // call unambiguous.
    icon.def(py::init<>(), "No icon.")
        .def(py::init<const std::string&, const std::string&, std::int32_t>(), py::arg("text1"),
             py::arg("text2") = std::string(), py::arg("code") = 0, "An icon.")
        .def_readwrite("text1", &Icon::text1, "First text.")
        .def_readwrite("text2", &Icon::text2, "Second text.")
        .def_readwrite("code", &Icon::code, "A code.")
        .def(py::pickle([](const Icon& i) { return py::make_tuple(i.text1, i.text2, i.code); },
                        [](const py::tuple& t) {
                            if (t.size() != 3) throw py::type_error("state: (text1, text2, code)");
                            // An Icon() is also restored through this three-argument constructor,
                            // from the values its fields held. The code must fit 32 signed bits:
                            // 2147483647 converts, 2147483648 raises a cast error instead of
                            // wrapping round.
                            return Icon(t[0].cast<std::string>(), t[1].cast<std::string>(),
                                        t[2].cast<std::int32_t>());
                        }),
             "Pickled by value.");
    copyable<Icon>(icon);
    py::class_<CellInfo> cell(m, "CellInfo", "A tree-view cell description.");
    // All seven arguments are required, so Python code calling treeViewCellInfo itself has to
    // build a complete cell first and then pass it in to be changed.
    cell.def(py::init([](const std::string& text, double number, Bool f1, Bool f2, Bool f3,
                         const Color3f& c1,
                         const Color3f& c2) { return CellInfo(text, number, f1, f2, f3, c1, c2); }),
             py::arg("text"), py::arg("number"), py::arg("flag1"), py::arg("flag2"),
             py::arg("flag3"), py::arg("color1"), py::arg("color2"), "A cell.")
        .def_readwrite("text", &CellInfo::text, "The text.")
        .def_readwrite("number", &CellInfo::number, "A number.")
        .def_readwrite("color1", &CellInfo::color1, "Colour 1.")
        .def_readwrite("color2", &CellInfo::color2, "Colour 2.")
        .def(py::pickle(
                 [](const CellInfo& c) {
                     // The colours go in as Color3f objects, copied from the cell, so pickling a
                     // cell also pickles those two and relies on Color3f being picklable.
                     return py::make_tuple(c.text, c.number, c.flag1, c.flag2, c.flag3, c.color1,
                                           c.color2);
                 },
                 [](const py::tuple& t) {
                     if (t.size() != 7)
                         throw py::type_error(
                             "state: (text, number, flag1..flag3, color1, color2)");
                     // Here the constructor covers all seven fields, so nothing has to be set
                     // afterwards, in contrast to ContextItem. The flags sit at positions 2 to 4
                     // and the colours at 5 and 6.
                     return CellInfo(t[0].cast<std::string>(), t[1].cast<double>(),
                                     t[2].cast<Bool>(), t[3].cast<Bool>(), t[4].cast<Bool>(),
                                     t[5].cast<Color3f>(), t[6].cast<Color3f>());
                 }),
             "Pickled by value.");
    boolField(cell, "flag1", &CellInfo::flag1, "Flag 1.");
    boolField(cell, "flag2", &CellInfo::flag2, "Flag 2.");
    boolField(cell, "flag3", &CellInfo::flag3, "Flag 3.");
    copyable<CellInfo>(cell);
    // From Python, `info` is bound as a C++ reference: the object passed in is changed in place,
    // and None is refused with a TypeError. The bool result tells whether there was a change, so
    // callers should look at it rather than compare cells.
    Class<UIInfoHandler, PyUIInfoHandler, std::shared_ptr<UIInfoHandler>>(
        m, "UIInfoHandler", "How a runtime's items look in the host's user interface.")
        .def(py::init<>(), "Derive to implement the handler.")
        .def_static("uiInfoHandler", &UIInfoHandler::uiInfoHandler, py::arg("id"),
                    "The handler of runtime `id`, or None.")
        .def("treeViewCellInfo", &UIInfoHandler::treeViewCellInfo, py::arg("item"), py::arg("info"),
             "Fills `info` in place; whether it changed anything.")
        .def("treeViewIcon", &UIInfoHandler::treeViewIcon, py::arg("item"),
             "The item's icon; default: Icon().")
        .def("treeViewTooltip", &UIInfoHandler::treeViewTooltip, py::arg("item"),
             "The item's tooltip; default: empty.")
        .def("getLongRunTimeLabel", &UIInfoHandler::getLongRunTimeLabel,
             "The runtime's name as shown to people.");

    // --- PathMappingHandler ------------------------------------------------------
    Class<PathMappingHandler, PyPathMappingHandler, std::shared_ptr<PathMappingHandler>>(
        m, "PathMappingHandler", "Maps paths between a runtime and the host's naming.")
        .def(py::init<>(), "Derive to implement the handler.")
        .def("toHost", &PathMappingHandler::toHost, py::arg("runTimePath"),
             "The host's path for a path of the runtime.")
        .def("fromHost", &PathMappingHandler::fromHost, py::arg("hostPath"),
             "The runtime's path for a path of the host.")
        .def_static("pathMappingHandler",
                    py::overload_cast<Rtid>(&PathMappingHandler::pathMappingHandler), py::arg("id"),
                    "The handler of runtime `id`, or None.")
        .def_static("pathMappingHandler",
                    py::overload_cast<const ItemPtr&>(&PathMappingHandler::pathMappingHandler),
                    py::arg("item"), "The handler of the item's runtime, or None.");
}

} // namespace VeskPy
