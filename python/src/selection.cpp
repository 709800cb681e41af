// SPDX-License-Identifier: Apache-2.0
// Selection: Selection, ObservableSelection, GlobalSelection, NamedSelection
// and the undoable selection commands.
#include "common.h"

#include <vesk/globalSelection.h>
#include <vesk/namedSelection.h>
#include <vesk/observableSelection.h>
#include <vesk/selection.h>
#include <vesk/selectionTrie.h>
#include <vesk/selectionUndoableCommands.h>

namespace VeskPy {

using namespace Vesk_v3;

namespace {

using ItemPtr = std::shared_ptr<SceneItem>;

// The Python objects of a selection's items, in order, as its last iteration
// from Python made them: a later iteration over the same items hands out the
// same objects without making one. The items' addresses tell whether they are
// the same (the kept objects keep the items alive, so no other item can take
// an address meanwhile); every change made through a post hook drops the
// objects at once, so an item leaves Python's hold with the selection's.
struct IterationCache {
    // Compared as addresses and never dereferenced. They mean something only while list is set:
    // the post hooks drop the list and leave these behind, so list has to be tested first.
    std::vector<const SceneItem*> items;
    // Empty until the first iteration and again after a hook has run. An iterator already handed
    // out holds its own reference to the Python list, so dropping this one does not disturb a
    // running loop.
    PyRef list;
};

// Every selection made in Python is one of these: the post hooks run the
// overrides of a Python subclass, and iteration keeps its cache.
template <typename Base> class PySelectionT : public Base, public PyBacked {
public:
    PySelectionT() = default;
    // Copies the items only. The new selection starts with an empty cache, so its first iteration
    // from Python builds a list of its own.
    explicit PySelectionT(const Selection& other) : Base(other) {}
    void postAppend(const ItemPtr& item) override {
        // Dropped before the override runs, not after: the override may iterate over the selection
        // and so fill the cache again with the new items, and it may raise, which would skip a
        // later reset.
        fIteration.list.reset();
        // Runs the method of a Python subclass if it has one, otherwise the hook of Base. The hook
        // of the observable variant is therefore reached from an override only if that override
        // calls it.
        PYBIND11_OVERRIDE(void, Base, postAppend, item);
    }
    void postRemove(const ItemPtr& item) override {
        // Without this the cached list would keep the removed item alive until the next iteration,
        // even when nothing else refers to it.
        fIteration.list.reset();
        PYBIND11_OVERRIDE(void, Base, postRemove, item);
    }
    void postInsert(const ItemPtr& pos, const ItemPtr& item) override {
        fIteration.list.reset();
        // A null pos arrives in a Python override as None.
        PYBIND11_OVERRIDE(void, Base, postInsert, pos, item);
    }
    void postClear() override {
        // Lets go of the cached objects now; an emptied selection might never be iterated again,
        // and its former items would stay alive.
        fIteration.list.reset();
        PYBIND11_OVERRIDE(void, Base, postClear, );
    }
    void postReplaceWith() override {
        // A replacement may have as many items as before, so the size alone would not show the
        // change. The address comparison in snapshot would, but only at the next iteration.
        fIteration.list.reset();
        PYBIND11_OVERRIDE(void, Base, postReplaceWith, );
    }

    // Public because cacheOf reaches it from outside the class. It goes away with the selection.
    IterationCache fIteration;
};
using PySelection = PySelectionT<Selection>;
using PyObservableSelection = PySelectionT<ObservableSelection>;

// The cache of a selection made in Python, or null.
IterationCache* cacheOf(const Selection& s) {
    // Applied to a reference to a polymorphic object, typeid gives the dynamic type. The two exact
    // comparisons come first because they are cheaper than a dynamic_cast, and this runs at each
    // iteration started from Python.
    const std::type_info& type = typeid(s);
    // The const_cast is there because iterating takes a const selection while filling the cache
    // writes to it; the items of the selection are not touched.
    if (type == typeid(PySelection))
        return &const_cast<PySelection&>(static_cast<const PySelection&>(s)).fIteration;
    if (type == typeid(PyObservableSelection))
        return &const_cast<PyObservableSelection&>(static_cast<const PyObservableSelection&>(s))
                    .fIteration;
    // A Python subclass: its trampoline is one of the two above.
    if (auto* py = dynamic_cast<const PySelection*>(&s))
        return &const_cast<PySelection*>(py)->fIteration;
    if (auto* py = dynamic_cast<const PyObservableSelection*>(&s))
        return &const_cast<PyObservableSelection*>(py)->fIteration;
    // A selection created by C++ code has nowhere to keep a list, so snapshot builds a new one for
    // it each time.
    return nullptr;
}

// Iteration works on a snapshot, so a loop that edits the selection it walks
// never sees a dangling list position.
py::iterator snapshot(const Selection& s) {
    IterationCache* cache = cacheOf(s);
    // The order of the tests matters. The addresses count only while the list holds the objects,
    // and std::equal reads as many addresses as the selection has items, so with 3 kept and 4
    // selected it would run past the end if the sizes were not compared first. This comparison
    // also catches changes made by doAppend and its siblings, which run no hook.
    if (cache && cache->list && cache->items.size() == s.size() &&
        std::equal(s.begin(), s.end(), cache->items.begin(),
                   [](const ItemPtr& item, const SceneItem* kept) { return item.get() == kept; }))
        return py::iter(cache->list.handle());
    // Created at its final length with empty slots, which the loop fills by index: three items go
    // to slots 0, 1 and 2.
    py::list items(s.size());
    std::vector<const SceneItem*> addresses;
    addresses.reserve(s.size());
    std::size_t i = 0;
    for (const ItemPtr& item : s) {
        items[i++] = py::cast(item);
        addresses.push_back(item.get());
    }
    // Stored only after the loop has converted all the items, so an exception in between leaves
    // the former cache as it was.
    if (cache) {
        cache->list = PyRef(items);
        cache->items = std::move(addresses);
    }
    // The iterator and the cache share this list. Later changes drop or replace the reference in
    // the cache and do not edit the list, so the loop sees the items as they were when it began.
    return py::iter(items);
}

// Index 0 is Selection and index 1 is ObservableSelection, filled by installFastSelection. They
// are compared with the exact type of an object, so an instance of a Python subclass matches
// neither.
PyTypeObject* gSelectionTypes[2] = {nullptr, nullptr};
// The Python type bound for Path, used to recognise a plain Path argument without going through
// pybind11's argument conversion.
PyTypeObject* gPathTypeOfSelection = nullptr;
PyObject* gContains[2] = {nullptr, nullptr}; // the bound __contains__ of each

// Returns the C++ selection behind an object whose type is exactly one of the two bound ones.
// which becomes 0 or 1 for the matching type and 2 for none. Both callers treat null as a sign to
// take the general pybind11 route, not as an error.
const Selection* exactSelection(PyObject* self, int& which) {
    for (which = 0; which < 2; ++which)
        if (Py_TYPE(self) == gSelectionTypes[which]) break;
    if (which == 2) return nullptr;
    return exactValue<Selection>(self, gSelectionTypes[which]);
}

// Fills the tp_iter slot, which Python calls for iter(selection) and for loops. A Python subclass
// that defines no __iter__ inherits it. The slot must return a new reference, which is what
// release() hands over.
PyObject* selectionIter(PyObject* self) {
    int which = 0;
    return guarded([&]() -> PyObject* {
        if (const Selection* s = exactSelection(self, which)) return snapshot(*s).release().ptr();
        // Reached for instances of Python subclasses; the pybind11 cast finds the C++ object and
        // throws when there is none.
        return snapshot(py::cast<const Selection&>(self)).release().ptr();
    });
}

// Fills the sq_contains slot, whose result is 1 for found, 0 for not found and -1 with a Python
// error set. An exact selection asked for an exact Path is answered here directly; other
// combinations, such as an item argument, go to the bound __contains__, which picks the overload
// and reports wrong types.
int selectionContains(PyObject* self, PyObject* arg) {
    int which = 0;
    const Selection* s = exactSelection(self, which);
    if (s) {
        if (const Path* p = exactValue<Path>(arg, gPathTypeOfSelection))
            return s->contains(*p) ? 1 : 0;
    }
    // gContains holds the function taken from the class, so self is passed explicitly. When no
    // exact type matched, the function of Selection serves, as it also accepts objects of derived
    // classes. The final nullptr ends the argument list.
    PyObject* result =
        PyObject_CallFunctionObjArgs(gContains[which == 2 ? 0 : which], self, arg, nullptr);
    // A null result means that the call has already set a Python error, so -1 passes it on.
    if (!result) return -1;
    // PyObject_IsTrue may itself return -1 with an error set, and that value is returned
    // unchanged.
    const int r = PyObject_IsTrue(result);
    Py_DECREF(result);
    return r;
}

// Replaces two type slots with the functions above. It must run after __iter__ and __contains__
// are defined: the latter is read here, and setting such a method on a type makes Python rewrite
// the matching slot, which would undo the replacement.
void installFastSelection(py::handle cls, int which) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls.ptr());
    gSelectionTypes[which] = type;
    // Path must be bound before this runs, because the look-up gives null for a type pybind11 does
    // not know.
    gPathTypeOfSelection = py::detail::get_type_info(typeid(Path))->type;
    // release() gives up the handle without dropping the reference, so the function stays alive
    // for as long as the raw pointer is used.
    gContains[which] = py::object(cls.attr("__contains__")).release().ptr();
    type->tp_iter = &selectionIter;
    type->tp_as_sequence->sq_contains = &selectionContains;
}

// Defines the methods shared by both selection classes; it is applied to Selection, and
// ObservableSelection inherits the result. The post hooks are bound too, so that an override can
// call the C++ version through super(); pybind11 notices such a call and does not run the override
// again.
template <typename Cls> void bindSelectionApi(Cls& cls) {
    cls.def("size", &Selection::size, "The number of items.")
        .def("empty", &Selection::empty, "Whether no item is selected.")
        .def("__len__", &Selection::size, "The number of items.")
        .def("__iter__", &snapshot, "The items in order (a snapshot).")
        .def(
            "__reversed__",
            [](const Selection& s) {
                // Builds its own list and leaves the cache alone, since that holds the forward
                // order. Items a, b, c come out as c, b, a, and edits during the loop do not
                // affect it.
                py::list items;
                for (auto it = s.rbegin(); it != s.rend(); ++it)
                    items.append(py::cast(*it));
                return py::iter(items);
            },
            "The items from last to first (a snapshot).")
        .def("__contains__", &Selection::contains, py::arg("path"),
             "Whether an item with this path is selected.")
        .def(
            "__contains__",
            [](const Selection& s, const ItemPtr& item) {
                // None arrives as a null pointer, so the test comes first and the answer is False.
                return item && s.contains(item->path());
            },
            py::arg("item"), "Whether the item's path is selected.")
        .def("contains", &Selection::contains, py::arg("path"),
             "Whether an item with exactly this path is selected.")
        .def("containsDescendant", &Selection::containsDescendant, py::arg("path"),
             "Whether some selected path lies strictly below `path`.")
        .def("containsAncestor", &Selection::containsAncestor, py::arg("path"),
             "Whether some selected path is a proper, non-empty prefix of `path`.")
        .def("containsAncestorInclusive", &Selection::containsAncestorInclusive, py::arg("path"),
             "containsAncestor, or `path` itself is selected.")
        .def("closestCommonAncestor", &Selection::closestCommonAncestor,
             "The item of the deepest common proper ancestor of every selected path.")
        .def("front", &Selection::front, "The first item; IndexError when empty.")
        .def("back", &Selection::back, "The last item; IndexError when empty.")
        .def("next", &Selection::next, py::arg("item"), "The item after `item`, or None.")
        .def("append", &Selection::append, py::arg("item"),
             "Appends `item` unless its path is selected; whether it did.")
        .def("remove", &Selection::remove, py::arg("item"),
             "Removes the item of `item`'s path; whether one was.")
        .def("insert", &Selection::insert, py::arg("pos"), py::arg("item"),
             "Puts `item` before `pos` (None: appends).")
        .def("clear", &Selection::clear, "Removes every item.")
        .def("replaceWith", &Selection::replaceWith, py::arg("other"),
             "The items replaced by other's.")
        .def("doAppend", &Selection::doAppend, py::arg("item"), "append without its hook.")
        .def("doRemove", &Selection::doRemove, py::arg("item"), "remove without its hook.")
        .def("doInsert", &Selection::doInsert, py::arg("pos"), py::arg("item"),
             "insert without its hook.")
        .def("doClear", &Selection::doClear, "clear without its hook.")
        .def("doReplaceWith", &Selection::doReplaceWith, py::arg("other"),
             "replaceWith without its hook.")
        .def("postAppend", &Selection::postAppend, py::arg("item"), "Hook after append.")
        .def("postRemove", &Selection::postRemove, py::arg("item"), "Hook after remove.")
        .def("postInsert", &Selection::postInsert, py::arg("pos"), py::arg("item"),
             "Hook after insert.")
        .def("postClear", &Selection::postClear, "Hook after clear.")
        .def("postReplaceWith", &Selection::postReplaceWith, "Hook after replaceWith.");
}

template <typename C>
py::class_<C, UndoableCommand, std::shared_ptr<C>>
bindSelectionCommand(py::module_& m, const char* name, const char* doc) {
    // UndoableCommand must be bound earlier, since pybind11 refuses a class whose base it does not
    // know. No trampoline is named, so C++ will not call an undo or redo overridden in Python.
    py::class_<C, UndoableCommand, std::shared_ptr<C>> cls(m, name, doc);
    cls.def("undo", &C::undo, "Reverts the change.")
        .def("redo", &C::redo, "Makes the change again.");
    // Returned so that the caller can go on with the constructor and createAndExecute, which take
    // different arguments for each command.
    return cls;
}

using PyTrie = Trie<py::object>;
using PyTrieNode = TrieNode<py::object>;

// A copy of `from`'s nodes below `to`, each value passed through `value`;
// without recursion, so that a deep trie cannot exhaust the stack.
template <typename Value>
void copyTrie(const PyTrieNode& from, const std::shared_ptr<PyTrieNode>& to, Value&& value) {
    // The work still to do, as pairs of a source node and its finished copy whose children are
    // missing. For a root with children a and b, where a has a child c, the root's turn makes a
    // and b and queues both; the turn of a then makes c.
    std::vector<std::pair<const PyTrieNode*, std::shared_ptr<PyTrieNode>>> todo{{&from, to}};
    while (!todo.empty()) {
        // Not a structured binding: C++17 lambdas cannot capture one.
        const PyTrieNode* source = todo.back().first;
        // Both halves are taken out before pop_back destroys the entry. They must not be
        // references into the vector either, because the emplace_back below may move its storage.
        const std::shared_ptr<PyTrieNode> target = todo.back().second;
        todo.pop_back();
        source->forEachChild([&](const PyTrieNode* child) {
            auto made = std::make_shared<PyTrieNode>(child->component());
            // A node without a value stays without one, so a mere prefix in the source does not
            // turn into a stored path in the copy.
            if (child->hasData()) made->setData(value(child->data()));
            target->add(made);
            todo.emplace_back(child, made);
        });
    }
}

void bindTrie(py::module_& m) {
    using NodePtr = PyTrie::NodePtr;
    // __bool__ is needed because Python would otherwise judge a node by __len__, and a leaf that
    // was found would test as false. The data lambda replaces a null py::object by None, as a null
    // result without a Python error set is not a valid return value.
    py::class_<PyTrieNode, NodePtr>(m, "TrieNode",
                                    "One path prefix of a Trie; may carry a Python value.")
        .def(py::init<>(), "A root-like node without component.")
        .def(py::init<const PathComponent&>(), py::arg("component"), "A node for `component`.")
        .def("parent", &PyTrieNode::parent, "The parent node, or None.")
        .def("setParent", &PyTrieNode::setParent, py::arg("parent"), "Sets the parent link.")
        .def("component", &PyTrieNode::component, "The node's component.")
        .def("add", &PyTrieNode::add, py::arg("child"), "Stores `child` under its component.")
        .def("remove", &PyTrieNode::remove, py::arg("child"),
             "Erases the child stored under `child`'s component.")
        .def("contains", &PyTrieNode::contains, py::arg("component"),
             "Whether a child is stored under `component`.")
        .def("__contains__", &PyTrieNode::contains, py::arg("component"),
             "Whether a child is stored under `component`.")
        .def("__getitem__", &PyTrieNode::operator[], py::arg("component"),
             "The child under `component`, or None.")
        .def(
            "__bool__", [](const PyTrieNode&) { return true; },
            "Always True: a node is found or not (None), whatever its children; len() counts "
            "the children.")
        .def("size", &PyTrieNode::size, "The number of children.")
        .def("__len__", &PyTrieNode::size, "The number of children.")
        .def("empty", &PyTrieNode::empty, "No children.")
        .def("treeSize", &PyTrieNode::treeSize, "The nodes of this subtree, this one included.")
        .def("rename", &PyTrieNode::rename, py::arg("component"), "Re-keys the node.")
        .def("move", &PyTrieNode::move, py::arg("component"), py::arg("newParent"),
             "Hangs the node under `newParent` as `component`.")
        .def("setData", &PyTrieNode::setData, py::arg("data"), "Stores a value.")
        .def(
            "data",
            [](const PyTrieNode& n) -> py::object { return n.data() ? n.data() : py::none(); },
            "The stored value (None when never set).")
        .def("hasData", &PyTrieNode::hasData, "Whether the node carries a value.")
        .def("clearData", &PyTrieNode::clearData, "Clears the data flag.")
        .def("clear", &PyTrieNode::clear, "Back to a fresh node.")
        .def("closestCommonAncestor", &PyTrieNode::closestCommonAncestor, py::arg("depth"),
             "The depth of the deepest common proper ancestor below this node.");
    // Bound after the node type, which the signatures of its methods name. The trie itself uses
    // pybind11's default unique_ptr holder, so the copy functions can return a unique_ptr that
    // Python takes over.
    py::class_<PyTrie>(m, "Trie",
                       "A prefix tree over path components whose nodes may carry Python values.")
        .def(py::init<>(), "An empty trie.")
        .def(
            "__copy__",
            [](const PyTrie& t) {
                auto copy = std::make_unique<PyTrie>();
                // The value function returns its argument, so both tries refer to the same Python
                // objects: changing a list stored in one shows in the other, while adding or
                // removing nodes does not.
                copyTrie(*t.root(), copy->root(), [](const py::object& v) { return v; });
                return copy;
            },
            "A trie of the same nodes holding the same values.")
        .def(
            "__deepcopy__",
            [](const PyTrie& t, const py::dict& memo) {
                auto copy = std::make_unique<PyTrie>();
                const py::object deepcopy = py::module_::import("copy").attr("deepcopy");
                // The same memo goes to each call, so a list stored at two paths is copied once
                // and both nodes of the new trie share that copy. If a deepcopy raises, the
                // unique_ptr frees the partly built trie.
                copyTrie(*t.root(), copy->root(), [&](const py::object& v) {
                    // A null object is passed through, since it cannot be an argument of a Python
                    // call.
                    return v ? py::object(deepcopy(v, memo)) : v;
                });
                return copy;
            },
            py::arg("memo"), "A trie of the same nodes holding deep copies of the values.")
        .def("root", &PyTrie::root, "The root node.")
        .def("createNode", py::overload_cast<const Path&>(&PyTrie::createNode), py::arg("path"),
             "The node for `path`, made with its missing ancestors.")
        .def("add", &PyTrie::add, py::arg("path"), py::arg("data"),
             "Stores `data` at `path`; returns the node.")
        .def("node", &PyTrie::node, py::arg("path"), "The node for `path`, or None.")
        .def("find", &PyTrie::find, py::arg("path"), "The node for `path` if it has data, or None.")
        .def("contains", &PyTrie::contains, py::arg("path"), "Whether `path` has data.")
        .def("__contains__", &PyTrie::contains, py::arg("path"), "Whether `path` has data.")
        .def("remove", &PyTrie::remove, py::arg("path"),
             "Clears `path`'s data and prunes; the node, or None.")
        .def("cleanUpNode", &PyTrie::cleanUpNode, py::arg("node"),
             "Prunes the chain of empty nodes from `node` upwards.")
        .def("move", &PyTrie::move, py::arg("oldPath"), py::arg("newPath"),
             "Re-hangs the node of `oldPath` at `newPath`; the node, or None.")
        .def("clear", &PyTrie::clear, "Drops every node but the root.")
        .def("containsDescendant", &PyTrie::containsDescendant, py::arg("path"),
             "Whether a stored path lies strictly below `path`.")
        .def("containsAncestor", &PyTrie::containsAncestor, py::arg("path"),
             "Whether a stored path is a proper, non-empty prefix of `path`.")
        .def("containsAncestorInclusive", &PyTrie::containsAncestorInclusive, py::arg("path"),
             "containsAncestor, or `path` itself is stored.")
        .def("closestCommonAncestor", &PyTrie::closestCommonAncestor,
             "The component count of the deepest proper ancestor of all stored paths; -1 when "
             "empty.")
        .def("size", &PyTrie::size, "The number of nodes, root included.")
        .def("empty", &PyTrie::empty, "Whether only the root is left.");
}

} // namespace

// Order matters here. Selection must exist before ObservableSelection names it as a base, and the
// slots are replaced once both classes are complete. Subject, Path and UndoableCommand have to be
// bound before this function is called.
void bindSelection(py::module_& m) {
    bindTrie(m);
    Class<Selection, PySelectionT<Selection>, std::shared_ptr<Selection>> sel(
        m, "Selection",
        "An ordered set of scene items without two of the same path. Derive to run code from "
        "the post hooks after each change.");
    // init_alias builds the trampoline class even when Python asks for a plain Selection, where
    // py::init would build the bare C++ class. Without it such an object would have no iteration
    // cache.
    sel.def(py::init_alias<>(), "An empty selection.")
        .def(py::init_alias<const Selection&>(), py::arg("other"), "A copy of `other`'s items.")
        .def(
            "__copy__",
            [](const Selection& s) -> std::shared_ptr<Selection> {
                // Made as PySelection for the same reason as in the constructors, so the copy has
                // a cache. It is one whatever Python class the source has, so overrides and
                // attributes of a Python subclass are not carried over.
                return std::make_shared<PySelection>(s);
            },
            "A copy.")
        .def(
            "__deepcopy__",
            [](const Selection& s, const py::handle&) -> std::shared_ptr<Selection> {
                // Does the same as __copy__. The memo goes unused because no item is duplicated.
                return std::make_shared<PySelection>(s);
            },
            py::arg("memo"),
            "A copy holding the same items: an item names an object of a scene, which a copy "
            "of the selection does not duplicate.");
    // Applied to this class alone; the observable class gets these methods by inheritance.
    bindSelectionApi(sel);

    // Two C++ bases are listed, so a Python object of this type can be passed where a Selection or
    // a Subject is expected.
    Class<ObservableSelection, Selection, Subject, PySelectionT<ObservableSelection>,
          std::shared_ptr<ObservableSelection>>
        observable(m, "ObservableSelection",
                   "A Selection whose changes notify its observers; batches inside a "
                   "NotificationGuard.");
    // init_alias again, so that an observable selection made in Python has its hooks and cache
    // from the start.
    observable.def(py::init_alias<>(), "An empty selection.")
        .def(py::init_alias<const Selection&>(), py::arg("other"), "A copy of `other`'s items.")
        .def(
            "__copy__",
            [](const ObservableSelection& s) -> std::shared_ptr<ObservableSelection> {
                // The cast passes on just the Selection part, from which the new object is built
                // with the items and a fresh cache.
                return std::make_shared<PyObservableSelection>(static_cast<const Selection&>(s));
            },
            "A copy of the items, without the observers.")
        .def(
            "__deepcopy__",
            [](const ObservableSelection& s,
               const py::handle&) -> std::shared_ptr<ObservableSelection> {
                return std::make_shared<PyObservableSelection>(static_cast<const Selection&>(s));
            },
            py::arg("memo"), "A copy holding the same items, without the observers.")
        .def("inCompositeNotification", &ObservableSelection::inCompositeNotification,
             "True exactly while a batch is open.")
        .def("beginNotificationGuard", &ObservableSelection::beginNotificationGuard,
             "Opens a new batch.")
        .def("endNotificationGuard", &ObservableSelection::endNotificationGuard,
             "Closes and delivers the batch.");

    // Placed after the method definitions of both classes, because a later definition of __iter__
    // or __contains__ would overwrite the slots. Index 0 must stay with Selection, as
    // selectionContains falls back on it.
    installFastSelection(sel, 0);
    // Needs its own call: Python copies inherited slots when a type is created, and this type was
    // created before the slots of Selection were replaced. Its __contains__ is found through the
    // base class.
    installFastSelection(observable, 1);

    // No constructor is bound; the class only groups the two static functions.
    py::class_<GlobalSelection>(m, "GlobalSelection", "The application's one selection.")
        .def_static("initializeInstance", &GlobalSelection::initializeInstance,
                    py::arg("selection"), "Installs `selection`; None uninstalls.")
        .def_static("get", &GlobalSelection::get, "The installed selection, or None.");
    py::class_<NamedSelection>(m, "NamedSelection",
                               "Plain selections found by name, created on first use.")
        .def_static("get", &NamedSelection::get, py::arg("name"),
                    "The selection stored under `name`.")
        .def_static("remove", &NamedSelection::remove, py::arg("name"), "Erases the entry.");

    using ObsSel = std::shared_ptr<ObservableSelection>;
    // The selection is taken as a shared pointer to the observable kind, so passing a plain
    // Selection raises TypeError. The constructor only builds the command; createAndExecute also
    // performs it.
    bindSelectionCommand<SelectionAppendItem>(m, "SelectionAppendItem",
                                              "A command appending an item to a selection.")
        .def(py::init<const ObsSel&, const ItemPtr&>(), py::arg("selection"), py::arg("item"),
             "Remembers `item`'s path.")
        .def_static("createAndExecute", &SelectionAppendItem::createAndExecute,
                    py::arg("selection"), py::arg("item"), "Builds the command and executes it.");
    bindSelectionCommand<SelectionRemoveItem>(m, "SelectionRemoveItem",
                                              "A command removing an item from a selection.")
        .def(py::init<const ObsSel&, const ItemPtr&>(), py::arg("selection"), py::arg("item"),
             "Remembers `item`'s path.")
        .def_static("createAndExecute", &SelectionRemoveItem::createAndExecute,
                    py::arg("selection"), py::arg("item"), "Builds the command and executes it.");
    // Takes no item, as it works on whatever the selection holds when the command is built.
    bindSelectionCommand<SelectionClear>(m, "SelectionClear", "A command clearing a selection.")
        .def(py::init<const ObsSel&>(), py::arg("selection"), "Remembers the selected paths.")
        .def_static("createAndExecute", &SelectionClear::createAndExecute, py::arg("selection"),
                    "Builds the command and executes it.");
    // The replacement may be any kind of selection, plain or observable, since it is taken as a
    // reference to the base class; for the same reason None is refused. The selection to be
    // changed must still be observable.
    bindSelectionCommand<SelectionReplaceWith>(m, "SelectionReplaceWith",
                                               "A command replacing a selection's items.")
        .def(py::init<const ObsSel&, const Selection&>(), py::arg("selection"),
             py::arg("replacement"), "Remembers both selections' paths.")
        .def_static("createAndExecute", &SelectionReplaceWith::createAndExecute,
                    py::arg("selection"), py::arg("replacement"),
                    "Builds the command and executes it.");
}

} // namespace VeskPy
