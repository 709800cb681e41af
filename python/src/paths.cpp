// SPDX-License-Identifier: Apache-2.0
// Paths: PathComponent, PathSegment, Path, the PathString functions, the
// string helpers and the exceptions of the path family.
#include "common.h"

#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>
#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>
#include <vesk/stringUtils.h>
#include <vesk/veskAssert.h>

#include <functional>

namespace VeskPy {
// The holder of a Python Path: the value, and once pop() has made it, the
// Python object of the parent path, which later pop() calls return (a path is
// a value: one parent object serves them all). Destroyed by Python, with the
// GIL held.
template <typename T> class PathHolder {
public:
    // Declares the empty state, with neither a value nor a parent, since the other constructors
    // would otherwise suppress the default one.
    PathHolder() = default;
    // Takes ownership of a heap-allocated Path. pybind11 builds the holder from the instance's
    // value pointer this way, also for the instances wrapPath() makes.
    explicit PathHolder(T* value) : fValue(value) {}
    // The parent reference is counted once, so the source is left with null. If both holders kept
    // the pointer, their destructors would release it twice.
    PathHolder(PathHolder&& other) noexcept
        : fParent(std::exchange(other.fParent, nullptr)), fValue(std::move(other.fValue)) {}
    PathHolder& operator=(PathHolder&&) = delete;
    // Runs before fValue is destroyed, because members go after the destructor body. The X form
    // accepts null, which is the state when no parent was kept.
    ~PathHolder() { Py_XDECREF(fParent); }
    T* get() const { return fValue.get(); }

    // An owned reference or null. pathPop() fills it at most once and then hands it out again,
    // which holds good only while the value in fValue stays unchanged. A binding that altered a
    // Path in place would have to drop this reference too.
    PyObject* fParent = nullptr;

private:
    std::unique_ptr<T> fValue;
};
} // namespace VeskPy

// The macro specialises a pybind11 template, so it stands at global scope, and before the class_
// that names the holder.
PYBIND11_DECLARE_HOLDER_TYPE(T, VeskPy::PathHolder<T>)

namespace VeskPy {

using namespace Vesk_v3;

namespace {

// The exception classes, kept for the translator.
struct ExceptionClasses {
    // Strong references, so the classes stay alive for translate() even if a script deletes their
    // names from the module.
    py::object invalidOperationOnPath, invalidOperationOnPathSegment, emptyPathSegment, invalidPath,
        invalidPathComponentSeparator, invalidRunTimeName, invalidRunTimeId, assertionException;
};
// Set by bindPaths() before translate() is registered, since translate() dereferences it without a
// check. It points to a heap object that is not deleted here, so no static destructor drops Python
// references after the interpreter has shut down.
ExceptionClasses* gExceptions = nullptr;

// Creates one exception class, publishes it as an attribute of the module and returns a second
// reference for gExceptions.
py::object newException(py::module_& m, const char* name, PyObject* base, const char* doc) {
    // Python splits this name at its last dot: "vesk.InvalidPath" gives a class InvalidPath whose
    // __module__ is "vesk".
    const std::string qualified = std::string("vesk.") + name;
    // The call returns a new reference, so it is stolen and not borrowed. On failure it returns
    // null with the Python error already set, and the next line passes that error on.
    py::object cls = py::reinterpret_steal<py::object>(
        PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr));
    if (!cls) throw py::error_already_set();
    m.attr(name) = cls;
    return cls;
}

// Text of an exception as Python str: bytes that are not UTF-8 (a script may
// pass bytes as a path) are escaped, so the library's exception is raised
// rather than a UnicodeDecodeError in its place.
py::str text(const std::string& s) {
    // The length is given explicitly, so a NUL byte inside the text does not end it. With
    // backslashreplace a stray byte 0xff becomes the four characters \xff instead of an error.
    PyObject* decoded =
        PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "backslashreplace");
    if (!decoded) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

// Sets the current Python error to an instance of `cls`. The instance is built here, and not left
// to Python, because the attributes have to be on it before the error is set.
void raise(const py::object& cls, const char* what, const py::dict& attributes = py::dict()) {
    py::object instance = cls(text(what));
    for (auto item : attributes)
        instance.attr(item.first) = item.second;
    // PyErr_SetObject takes references of its own, so the local object may go out of scope.
    PyErr_SetObject(cls.ptr(), instance.ptr());
}

// Maps the library's exceptions to the Python classes. pybind11 hands over the exception as a
// pointer, so it is rethrown to be caught by type. One that matches no clause leaves this
// function, and pybind11 offers it to the next translator.
void translate(std::exception_ptr p) {
    if (!p) return;
    const ExceptionClasses& c = *gExceptions;
    try {
        std::rethrow_exception(p);
    } catch (const InvalidOperationOnPath& e) {
        raise(c.invalidOperationOnPath, e.what());
    } catch (const InvalidOperationOnPathSegment& e) {
        raise(c.invalidOperationOnPathSegment, e.what());
    } catch (const EmptyPathSegment& e) {
        // The path string may hold bytes that are not UTF-8, so it goes through text(), as the
        // message does. A plain std::string conversion would fail on them.
        raise(c.emptyPathSegment, e.what(), py::dict(py::arg("pathString") = text(e.pathString())));
    } catch (const InvalidPath& e) {
        raise(c.invalidPath, e.what(), py::dict(py::arg("pathString") = text(e.pathString())));
    } catch (const InvalidPathComponentSeparator& e) {
        // The separator is a single char. A byte above 0x7f is not valid UTF-8 by itself and comes
        // out of text() in its escaped form.
        raise(c.invalidPathComponentSeparator, e.what(),
              py::dict(py::arg("separator") = text(std::string(1, e.separator())),
                       py::arg("segmentString") = text(e.segmentString())));
    } catch (const InvalidRunTimeName& e) {
        raise(c.invalidRunTimeName, e.what());
    } catch (const InvalidRunTimeId& e) {
        raise(c.invalidRunTimeId, e.what());
    } catch (const AssertionException& e) {
        raise(c.assertionException, e.what());
    }
}

// --- Fast paths (see common.h) ------------------------------------------------------

PyTypeObject* gPathType = nullptr;
// An owned reference taken in bindPaths() and kept for the life of the process.
PyObject* gPathHash = nullptr; // the bound __hash__, for objects of subclasses
// Owned like gPathHash. It must be the original binding and not parse() itself, or the fallback in
// parse() would call itself without end.
PyObject* gParse = nullptr;    // the bound PathString.path, for other arguments
// Parents are kept only up to this depth: releasing a path releases its kept
// ancestors one inside the other.
constexpr std::size_t kParentKeptDepth = 64;

// A new Python Path holding `value`: what py::cast does, without its look-ups
// of the type and of an existing object (a new value has none).
PyObject* wrapPath(Path&& value) {
    // Looked up once, on the first call, so Path has to be registered before anything calls this
    // function.
    static const py::detail::type_info* info = py::detail::get_type_info(typeid(Path));
    auto inst = py::reinterpret_steal<py::object>(py::detail::make_new_instance(info->type));
    auto* wrapper = reinterpret_cast<py::detail::instance*>(inst.ptr());
    // The value pointer and the owned flag must be in place before init_instance. That call reads
    // both to build the PathHolder, and without the flag no holder would be made and the Path
    // would not be freed.
    py::detail::values_and_holders(wrapper).begin()->value_ptr() = new Path(std::move(value));
    wrapper->owned = true;
    info->init_instance(wrapper, nullptr);
    // Gives the caller the new reference. Until here `inst` held it, so an exception on the way
    // releases the instance.
    return inst.release().ptr();
}

// The tp_hash slot of Path. It reads the hash from the C++ value when exactValue() yields one and
// otherwise calls the saved binding, so both routes start from Path::hash().
Py_hash_t pathHash(PyObject* self) {
    if (const Path* p = exactValue<Path>(self, gPathType)) {
        const Py_hash_t h = p->hash();
        // At this level -1 means that an error is set, so a real hash of -1 is reported as -2, as
        // Python's own types do.
        return h == -1 ? -2 : h;
    }
    PyObject* result = PyObject_CallOneArg(gPathHash, self);
    if (!result) return -1;
    // The result -1 is ambiguous here: a failed conversion or the number itself. The return below
    // tells them apart by PyErr_Occurred(): with an error set -1 goes through, without one it
    // becomes -2.
    const Py_hash_t h = PyLong_AsSsize_t(result);
    Py_DECREF(result);
    return h == -1 && !PyErr_Occurred() ? -2 : h;
}

// Replaces the pop binding. The first call on an object builds the parent and keeps it in the
// holder, and later calls return the same object, so walking up a path repeatedly allocates
// nothing new.
PyObject* pathPop(PyObject* self, PyObject*) {
    // The body can throw, from pop() itself, the allocation or the cast, and a C++ exception must
    // not run into the interpreter's C code that calls this function.
    return guarded([&]() -> PyObject* {
        if (const Path* p = exactValue<Path>(self, gPathType)) {
            PathHolder<Path>& holder = simpleHolder<PathHolder<Path>>(self);
            if (!holder.fParent) {
                // Held in a py::object until its owner is settled: the caller for a deep path, the
                // holder otherwise.
                auto parent = py::reinterpret_steal<py::object>(wrapPath(p->pop()));
                // The test is on this path's size, not the parent's. A path of 65 components gives
                // a fresh parent at every call, one of 64 keeps its parent of 63. A chain of kept
                // parents therefore starts at 64 components at the most, which bounds how deep the
                // nested releases go.
                if (p->size() > kParentKeptDepth) return parent.release().ptr();
                holder.fParent = parent.release().ptr();
            }
            // The holder keeps its own reference and the caller gets another. Without this, the
            // caller's release would destroy the parent while fParent still points to it.
            Py_INCREF(holder.fParent);
            return holder.fParent;
        }
        // For objects that exactValue() does not accept. The result is a plain new Path, also when
        // `self` is of a Python subclass, and it is not kept.
        return py::cast(py::cast<const Path&>(self).pop()).release().ptr();
    });
}

// Replaces the PathString.path binding. One positional str is handled directly. Other calls, such
// as path(text="/a"), go unchanged to the saved binding, which converts the arguments or raises
// the error.
PyObject* parse(PyObject*, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
    // The count may carry a flag bit of the vectorcall protocol, which this macro masks out. The
    // fallback passes on `nargsf` as it came.
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    if (nargs == 1 && !kwnames && PyUnicode_Check(args[0])) {
        Py_ssize_t size = 0;
        // The buffer belongs to the str object, which caches it. It must not be freed, and it
        // stays valid while the argument lives.
        if (const char* text = PyUnicode_AsUTF8AndSize(args[0], &size))
            return guarded([&] {
                // Copies the text with its length, so a NUL character inside it reaches the parser
                // instead of cutting the text short.
                return wrapPath(
                    PathString::path(std::string(text, static_cast<std::size_t>(size))));
            });
        PyErr_Clear(); // not UTF-8: the binding says so
    }
    return PyObject_Vectorcall(gParse, args, nargsf, kwnames);
}

// Pickled states. A component without record (PathComponent()) is None in a
// segment's texts and an empty state of its own: PathComponent("") has one.
py::object componentText(const PathComponent& c) {
    // The test asks whether the component has a record, not whether its text is empty:
    // PathComponent("") gives '' and PathComponent() gives None. Both branches are cast to
    // py::object, since the conditional needs one common type.
    return c ? py::object(py::str(c.string())) : py::object(py::none());
}
py::tuple componentState(const PathComponent& c) {
    return c ? py::make_tuple(c.string()) : py::tuple();
}
PathComponent componentFrom(const py::object& text) {
    // The inverse of componentText(): None restores a component without a record, and a str, even
    // an empty one, restores a component with a record.
    return text.is_none() ? PathComponent() : PathComponent(text.cast<std::string>());
}

// The state is a tuple of three, for instance (['a', 'b'], '<runtime name>', '/'). segmentFrom()
// reads it by position, so the two functions must change together, and pickles already written
// still have the old layout.
py::tuple segmentState(const PathSegment& s) {
    py::list texts;
    for (const PathComponent& c : s)
        texts.append(componentText(c));
    // Ids depend on the order runtimes registered in: a pickle names the
    // runtime, and the loading process resolves it.
    const RunTimeMgr& mgr = RunTimeMgr::instance();
    // The number is the fallback for a runtime that is not registered and so has no name to store.
    // Testing hasId() first keeps such a segment picklable.
    py::object runtime = py::int_(s.runTimeId());
    if (mgr.hasId(s.runTimeId())) runtime = py::str(mgr.getName(s.runTimeId()));
    return py::make_tuple(texts, runtime, std::string(1, s.separator()));
}

// Rebuilds a segment from segmentState(). `what` names the state being read, because the pickles
// of both PathSegment and Path end up here and share the error message.
PathSegment segmentFrom(const py::tuple& t, const char* what) {
    if (t.size() != 3) throw py::type_error(std::string(what) + ": (texts, runtime, separator)");
    const py::handle runtime = t[1];
    // The Python type tells the two forms apart: a str is a runtime name, resolved to the id it
    // has in this process, and a number is taken as the id itself.
    const Rtid id = py::isinstance<py::str>(runtime)
                        ? RunTimeMgr::instance().getId(runtime.cast<std::string>())
                        : runtime.cast<Rtid>();
    PathSegment::Components components;
    // Iteration yields borrowed handles. componentFrom() wants an object, so each is borrowed,
    // adding a reference. Stealing would take one away from the list.
    for (const py::handle text : t[0].cast<py::list>())
        components.push_back(componentFrom(py::reinterpret_borrow<py::object>(text)));
    return PathSegment(components, id, t[2].cast<Sep>());
}

std::string quoted(const std::string& text) {
    // Python's own repr picks the quotes and escapes what needs it, so a text with a quote or a
    // backslash still gives a valid literal.
    return py::repr(py::str(text));
}

// Python hashes of a segment: what its == compares.
py::ssize_t segmentHash(const PathSegment& s) {
    // The cast to unsigned char keeps a separator above 0x7f from being sign-extended. Where
    // std::hash returns its argument, runtime id 1 and separator '/' (47) start at 1 * 31 + 47 =
    // 78.
    std::size_t h =
        std::hash<std::size_t>()(s.runTimeId()) * 31 + static_cast<unsigned char>(s.separator());
    // The product is taken before the xor, so the order of the components counts. From 78, a
    // component with id 5 gives 78 * 1000003 = 78000234, and the xor with 5 makes it 78000239.
    // Overflow wraps, as the type is unsigned.
    for (const PathComponent& c : s)
        h = h * 1000003u ^ c.id();
    // As in pathHash(), -1 is kept free for errors.
    const auto result = static_cast<py::ssize_t>(h);
    return result == -1 ? -2 : result;
}

// A Python callable stored as one of the PathString creators. Calls take the
// GIL; a Python exception reaches the caller of the parse.
template <typename R, typename... Args> struct PyFunction {
    // The Python callable. toPython() reads it back, so that a getter returns the very object the
    // setter was given.
    PyRef fn;
    const char* who; // names the setter the function came through, for errors
    R operator()(Args... args) const {
        // Taken first, because converting the arguments already creates Python objects and the
        // parse may run on a thread that does not hold the GIL. Being declared first, it is
        // released last, after the temporaries of the return statement are gone.
        py::gil_scoped_acquire gil;
        return overrideResult<R>(fn.handle()(args...), "", who);
    }
};

// The Python face of a stored creator: the Python callable itself when it came
// from Python, a wrapper of the C++ function otherwise.
template <typename R, typename... Args> py::object toPython(const std::function<R(Args...)>& fn) {
    if (!fn) return py::none();
    // target() finds the callable only if the stored type matches exactly. R and Args must
    // therefore be the same here and in the fromPython() call of the setter, down to const and
    // reference.
    if (const auto* pyFn = fn.template target<PyFunction<R, Args...>>())
        return py::reinterpret_borrow<py::object>(pyFn->fn.handle());
    // The lambda holds a copy of the function, so the wrapper a script has fetched keeps working
    // after the creator is replaced.
    return py::cpp_function([fn](Args... args) { return fn(args...); });
}

// Turns a script's argument into a creator. None becomes an empty std::function, and it is left to
// the PathString setter whether to accept that.
template <typename R, typename... Args>
std::function<R(Args...)> fromPython(const py::object& callable, const char* who) {
    if (callable.is_none()) return {};
    // Checked when the creator is set, so the TypeError appears at the setter call and not later
    // in some unrelated parse.
    if (!PyCallable_Check(callable.ptr())) throw py::type_error("expected a callable or None");
    return PyFunction<R, Args...>{PyRef(callable), who};
}

} // namespace

// Sets an error whose message may hold bytes that are not UTF-8, which text() escapes. `what` must
// not be null, since a std::string is built from it.
void setErrorText(PyObject* cls, const char* what) {
    PyErr_SetObject(cls, text(what).ptr());
}

// The order matters. The exception classes come before their translator, and PathComponent,
// PathSegment and Path follow in order of use, so that pybind11 can write their Python names into
// later signatures. The fast paths go in once the bindings they replace or fall back on exist.
void bindPaths(py::module_& m) {
    // --- Exceptions: each derives from the Python class its standard base maps to.
    gExceptions = new ExceptionClasses{
        newException(m, "InvalidOperationOnPath", PyExc_IndexError,
                     "A Path operation that does not fit the path; the message is the path's "
                     "string() (std::out_of_range)."),
        newException(m, "InvalidOperationOnPathSegment", PyExc_IndexError,
                     "A PathSegment edit that does not fit the segment; the message is the "
                     "segment's string() (std::out_of_range)."),
        newException(m, "EmptyPathSegment", PyExc_RuntimeError,
                     "A path string with an empty segment; attribute pathString "
                     "(std::runtime_error)."),
        newException(m, "InvalidPath", PyExc_RuntimeError,
                     "A path string that names no item; attribute pathString "
                     "(std::runtime_error)."),
        newException(m, "InvalidPathComponentSeparator", PyExc_IndexError,
                     "A segment string whose first character no runtime registered; attributes "
                     "separator and segmentString (std::out_of_range)."),
        newException(m, "InvalidRunTimeName", PyExc_RuntimeError,
                     "A runtime name already registered or not registered (std::runtime_error)."),
        newException(m, "InvalidRunTimeId", PyExc_IndexError,
                     "A runtime id that is not registered or lacks a required handler "
                     "(std::out_of_range)."),
        newException(m, "AssertionException", PyExc_RuntimeError,
                     "The report of a failed VESK_ASSERT or handleAssert (std::exception)."),
    };
    // pybind11 tries the translator registered last first. This one therefore sees the library's
    // exceptions before the built-in mapping would turn them into a plain IndexError or
    // RuntimeError.
    py::register_exception_translator(&translate);

    // --- PathComponent ---------------------------------------------------------
    py::class_<PathComponent>(m, "PathComponent",
                              "One interned name in a path; equality and hashing by id.")
        .def(py::init<>(), "An empty component: no record, empty text, all-ones id.")
        .def(py::init<const std::string&>(), py::arg("text"),
             "The component for `text`, sharing the record of any live component of that text.")
        .def("string", &PathComponent::string, "The component's text.")
        .def("id", &PathComponent::id, "The interned id; all ones for an empty component.")
        .def(
            "__bool__", [](const PathComponent& c) { return static_cast<bool>(c); },
            "True when the component holds a record (also for the empty text).")
        .def(
            "__eq__", [](const PathComponent& a, const PathComponent& b) { return a == b; },
            py::arg("other").noconvert(), py::is_operator(), "Same interned id.")
        .def(
            "__ne__", [](const PathComponent& a, const PathComponent& b) { return a != b; },
            py::arg("other").noconvert(), py::is_operator(), "Different interned ids.")
        .def(
            "__hash__", [](const PathComponent& c) { return std::hash<PathComponent>()(c); },
            "The interned id, as the library hashes components.")
        .def("__str__", &PathComponent::string, "The component's text.")
        .def(
            "__repr__",
            [](const PathComponent& c) { return "vesk.PathComponent(" + quoted(c.string()) + ")"; },
            "vesk.PathComponent('<text>').")
        .def(
            "__copy__", [](const PathComponent& c) { return c; }, "The same component.")
        .def(
            "__deepcopy__", [](const PathComponent& c, const py::handle&) { return c; },
            py::arg("memo"), "The same component.")
        .def(py::pickle([](const PathComponent& c) { return componentState(c); },
                        [](const py::tuple& t) {
                            // Two sizes are valid: the empty tuple for a component without a
                            // record and one text for the others, so ('',) and () restore
                            // different components.
                            if (t.size() > 1) throw py::type_error("PathComponent state: (text,)");
                            return componentFrom(t.empty() ? py::none() : py::object(t[0]));
                        }),
             "Pickled by text; PathComponent() (no record) by an empty state.")
        .def_static("exists", &PathComponent::exists, py::arg("text"),
                    "Whether some live component holds `text`.")
        .def_static("tableSize", &PathComponent::tableSize,
                    "The number of distinct texts held by live components.")
        .def_static("toComponents", &PathComponent::toComponents, py::arg("texts"),
                    "One component per text, in order.");
    // Lets a str stand for a component in arguments, as in path + "a" or "a" in segment. The
    // comparisons opt out with noconvert(), so component == "a" is False. If it were True, the two
    // would be equal yet hash differently, which breaks dict look-ups.
    py::implicitly_convertible<py::str, PathComponent>();

    // --- PathSegment -----------------------------------------------------------
    py::class_<PathSegment>(m, "PathSegment",
                            "The part of a Path inside one runtime: components, runtime id and "
                            "component separator character.")
        .def(py::init([](const std::string& text, Rtid id, Sep sep) {
                 // A str matches this overload, so it is parsed: "a/b" with the separator '/'
                 // gives two components. It does not reach the single-component overload through
                 // the implicit conversion.
                 return PathSegment(text, id, sep);
             }),
             py::arg("segment"), py::arg("runTimeId"), py::arg("separator"),
             "Parses `segment`: leading separators stripped, split at the rest.")
        .def(py::init([](const PathSegment::Components& components, Rtid id, Sep sep) {
                 return PathSegment(components, id, sep);
             }),
             py::arg("components"), py::arg("runTimeId"), py::arg("separator"),
             "From a list of components.")
        .def(py::init([](const PathComponent& component, Rtid id, Sep sep) {
                 // Takes the component as it is, without parsing. A name that contains the
                 // separator character has to be passed as a PathComponent to stay in one piece.
                 return PathSegment(component, id, sep);
             }),
             py::arg("component"), py::arg("runTimeId"), py::arg("separator"),
             "A segment of one component.")
        .def("runTimeId", &PathSegment::runTimeId, "The runtime id.")
        .def(
            "separator", [](const PathSegment& s) { return Sep{s.separator()}; },
            "The component separator character.")
        .def("components", &PathSegment::components, "The components, as a list.")
        .def("size", &PathSegment::size, "The number of components.")
        .def("empty", &PathSegment::empty, "Whether the segment has no components.")
        .def("string", &PathSegment::string, "The separator before every component.")
        .def("pop", &PathSegment::pop, "All components but the last.")
        .def("popHead", &PathSegment::popHead, "All components but the first.")
        .def("head", &PathSegment::head, py::arg("n"),
             "The first n components; a negative n counts from the end.")
        .def("__len__", &PathSegment::size, "The number of components.")
        .def(
            "__iter__",
            [](const PathSegment& s) {
                // The copy policy gives Python components of its own instead of references into
                // the segment. The iterator itself does point into the segment, hence the
                // keep_alive that ties the segment's life to it.
                return py::make_iterator<py::return_value_policy::copy>(s.begin(), s.end());
            },
            py::keep_alive<0, 1>(), "The components in order.")
        .def(
            "__getitem__",
            [](const PathSegment& s, py::ssize_t i) {
                // The size is made signed so that a negative index can be added to it. With three
                // components, -1 becomes 2 and -3 becomes 0, while -4 becomes -1 and fails the
                // range check, as 3 does.
                const auto n = static_cast<py::ssize_t>(s.size());
                if (i < 0) i += n;
                if (i < 0 || i >= n) throw py::index_error("segment index out of range");
                return s.components()[static_cast<std::size_t>(i)];
            },
            py::arg("index"), "The component at `index` (negative: from the end).")
        .def(
            "__contains__",
            [](const PathSegment& s, const PathComponent& c) {
                // Compares by interned id, not by text. A str on the left of `in` is converted to
                // a component first.
                return std::find(s.begin(), s.end(), c) != s.end();
            },
            py::arg("component"), "Whether the segment holds `component`.")
        .def(
            "__eq__", [](const PathSegment& a, const PathSegment& b) { return a == b; },
            py::arg("other").noconvert(), py::is_operator(),
            "Same components, runtime id and separator.")
        .def(
            "__ne__", [](const PathSegment& a, const PathSegment& b) { return a != b; },
            py::arg("other").noconvert(), py::is_operator(), "Not ==.")
        .def("__hash__", &segmentHash, "Hashes what == compares.")
        .def("__str__", &PathSegment::string, "string().")
        .def(
            "__repr__",
            [](const PathSegment& s) {
                // A segment with the components a and b, runtime id 1 and separator '/' prints as
                // vesk.PathSegment('/a/b', 1, '/'). Passed to the constructor, that text loses its
                // leading separator and splits into the same two components.
                return "vesk.PathSegment(" + quoted(s.string()) + ", " +
                       std::to_string(s.runTimeId()) + ", " +
                       quoted(std::string(1, s.separator())) + ")";
            },
            "vesk.PathSegment('<string>', runTimeId, '<separator>').")
        .def(
            "__copy__", [](const PathSegment& s) { return s; }, "An equal segment.")
        .def(
            "__deepcopy__", [](const PathSegment& s, const py::handle&) { return s; },
            py::arg("memo"), "An equal segment.")
        .def(py::pickle(&segmentState,
                        [](const py::tuple& t) { return segmentFrom(t, "PathSegment state"); }),
             "Pickled by component texts, runtime name (the id of a runtime that is not "
             "registered) and separator; InvalidRunTimeName on loading when no runtime has "
             "the name.");

    // --- Path ------------------------------------------------------------------
    py::class_<Path, PathHolder<Path>> path(
        m, "Path",
        "Names one scene item across runtimes: segments, outermost first. A value: every "
        "derived path is a new one, except that pop() of one object returns one parent object.");
    // The pop bound here serves until pathPop() replaces it below. __hash__ stays bound, as
    // pathHash() falls back on it.
    path.def(py::init<>(), "The empty path.")
        .def(py::init<const Path::Segments&>(), py::arg("segments"), "From a list of segments.")
        .def(py::init<const PathSegment&>(), py::arg("segment"), "A path of one segment.")
        .def("size", &Path::size, "Number of components over all segments.")
        .def("nbSegments", &Path::nbSegments, "Number of segments.")
        .def("empty", &Path::empty, "No components.")
        .def("getSegments", &Path::getSegments, "The segments, as a list.")
        .def("runTimeId", &Path::runTimeId, "The runtime of the last segment; 0 without segments.")
        .def("back", &Path::back, "The last component; InvalidOperationOnPath when empty.")
        .def("startsWith", &Path::startsWith, py::arg("prefix"),
             "Whether `prefix` is a non-empty component-wise prefix of this path.")
        .def("hash", &Path::hash, "The cached 32-bit hash (components only).")
        .def("string", &Path::string, "Every segment's string() with nothing between.")
        .def("pop", &Path::pop, "Drops the last component.")
        .def("popSegment", &Path::popSegment, "Drops the last segment.")
        .def("popHead", &Path::popHead, "Drops the first component.")
        .def("head", &Path::head, py::arg("n"),
             "The first n components; a negative n counts from the end.")
        .def("replaceComponent", &Path::replaceComponent, py::arg("index"), py::arg("component"),
             "The component at flattened position `index` replaced.")
        .def("sibling", &Path::sibling, py::arg("component"), "The last component replaced.")
        .def("reparent", &Path::reparent, py::arg("oldParent"), py::arg("newParent"),
             "The prefix `oldParent` replaced by `newParent`.")
        .def(
            "__add__", [](const Path& p, const PathSegment& s) { return p + s; }, py::is_operator(),
            "Appends a segment.")
        .def(
            "__add__", [](const Path& p, const PathComponent& c) { return p + c; },
            py::is_operator(), "Appends a component (or a str) to the last segment.")
        .def("__len__", &Path::size, "Number of components.")
        .def(
            "__iter__",
            [](const Path& p) {
                return py::make_iterator<py::return_value_policy::copy>(p.begin(), p.end());
            },
            py::keep_alive<0, 1>(), "The components over all segments, in order.")
        .def(
            "__getitem__",
            [](const Path& p, py::ssize_t i) {
                // Positions run on across segments. With segments of two and three components,
                // index 3 is the second component of the second segment, and -1 becomes 4, the
                // last one.
                const auto n = static_cast<py::ssize_t>(p.size());
                if (i < 0) i += n;
                if (i < 0 || i >= n) throw py::index_error("path index out of range");
                return *(p.begin() + i);
            },
            py::arg("index"), "The component at flattened position `index`.")
        .def(
            "__contains__",
            [](const Path& p, const PathComponent& c) {
                return std::find(p.begin(), p.end(), c) != p.end();
            },
            py::arg("component"), "Whether some component of the path is `component`.")
        .def(
            "__eq__", [](const Path& a, const Path& b) { return a == b; },
            py::arg("other").noconvert(), py::is_operator(), "Same segments.")
        .def(
            "__ne__", [](const Path& a, const Path& b) { return a != b; },
            py::arg("other").noconvert(), py::is_operator(), "Not ==.")
        .def("__hash__", &Path::hash, "hash(): equal paths hash alike.")
        .def(
            "__str__", [](const Path& p) { return PathString::string(p); },
            "PathString.string(path): the text form with segment separators.")
        .def(
            "__repr__",
            [](const Path& p) {
                // The empty path is answered here without calling PathString::string(), whose
                // string maker a script may have replaced.
                if (p.empty()) return std::string("vesk.Path()");
                return "vesk.PathString.path(" + quoted(PathString::string(p)) + ")";
            },
            "vesk.PathString.path('<text>'), which parses back to an equal path while its "
            "runtimes are registered.")
        .def(
            "__copy__", [](const Path& p) { return p; }, "An equal path.")
        .def(
            "__deepcopy__", [](const Path& p, const py::handle&) { return p; }, py::arg("memo"),
            "An equal path.")
        .def(py::pickle(
                 [](const Path& p) {
                     // The state is a tuple holding one list, with a segmentState() tuple per
                     // segment. The list keeps the segments' order, which is part of the path's
                     // value.
                     py::list segments;
                     for (const PathSegment& s : p.getSegments())
                         segments.append(segmentState(s));
                     return py::make_tuple(segments);
                 },
                 [](const py::tuple& t) {
                     if (t.size() != 1) throw py::type_error("Path state: ([segment states],)");
                     // Pickles of earlier versions hold the path string.
                     if (py::isinstance<py::str>(t[0]))
                         return PathString::path(t[0].cast<std::string>());
                     // Segments are rebuilt one by one with their stored separators, so a text
                     // whose characters would be split by a parser comes back as it was. A runtime
                     // name unknown to this process still fails in segmentFrom().
                     Path::Segments segments;
                     for (const py::handle state : t[0].cast<py::list>())
                         segments.push_back(segmentFrom(state.cast<py::tuple>(), "Path state"));
                     return Path(segments);
                 }),
             "Pickled by segments, each as PathSegment pickles (runtime name, separator, "
             "component texts): no text is parsed, no runtime is asked.");

    // A borrowed pointer to the class just made. pathHash() and pathPop() compare against it, so
    // it is set before either is installed.
    gPathType = reinterpret_cast<PyTypeObject*>(path.ptr());
    // release() gives up the reference without dropping it, so the binding stays alive for
    // pathHash() for as long as the process runs.
    gPathHash = py::object(path.attr("__hash__")).release().ptr();
    // Writing the slot leaves the class dictionary alone: hash(path) runs pathHash(), while an
    // explicit path.__hash__() still calls the binding.
    gPathType->tp_hash = &pathHash;
    // Static, because a Python function object keeps a pointer to its PyMethodDef and does not
    // copy it. A local one would be gone when bindPaths() returns.
    static PyMethodDef popDef{};
    popDef.ml_meth = &pathPop;
    // With this flag the interpreter itself rejects arguments, so pathPop() can ignore its second
    // parameter.
    popDef.ml_flags = METH_NOARGS;
    replaceBinding(path, "pop", popDef, "pop($self, /)", true);

    // --- PathString ------------------------------------------------------------
    py::module_ ps = m.def_submodule("PathString", "Paths to and from their text form.");
    ps.def("path", &PathString::path, py::arg("text"),
           "Parses `text`; the empty text gives Path().");
    // Must be read before replaceBinding() below. Afterwards the name `path` would give parse(),
    // and its fallback would recurse.
    gParse = py::object(ps.attr("path")).release().ptr();
    static PyMethodDef parseDef{};
    // parse() has a different signature from PyCFunction, so the pointer is cast by way of a
    // generic function type. The interpreter chooses how to call it by the flags on the next line,
    // which have to describe the real parameters.
    parseDef.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&parse));
    parseDef.ml_flags = METH_FASTCALL | METH_KEYWORDS;
    replaceBinding(ps, "path", parseDef, "path(text)", false);
    ps.def("string", &PathString::string, py::arg("path"), "The path's text.");
    ps.def("pathSegmentSeparator", &PathString::pathSegmentSeparator,
           "The process-wide segment separator.");
    ps.def("setPathSegmentSeparator", &PathString::setPathSegmentSeparator, py::arg("separator"),
           "Any non-empty string; ValueError for an empty one.");
    ps.def(
        "registerPathComponentSeparator",
        [](Rtid id, Sep sep) { PathString::registerPathComponentSeparator(id, sep); },
        py::arg("runTimeId"), py::arg("separator"), "Adds the runtime to those using `separator`.");
    ps.def(
        "unregisterPathComponentSeparator",
        [](Rtid id, Sep sep) { PathString::unregisterPathComponentSeparator(id, sep); },
        py::arg("runTimeId"), py::arg("separator"),
        "Removes the runtime's first entry for `separator`.");
    ps.def(
        "pathComponentSeparatorRunTimeIds",
        [](Sep sep) { return PathString::pathComponentSeparatorRunTimeIds(sep); },
        py::arg("separator"), "The runtimes using `separator`, in registration order.");
    // A getter gives back the Python callable that was set, or a wrapper around the C++ function
    // when none was set from Python.
    ps.def(
        "createPathFn", []() { return toPython(PathString::createPathFn()); },
        "The function building a path from parsed segments.");
    ps.def(
        "setCreatePathFn",
        [](const py::object& fn) {
            // The template arguments must repeat the signature of PathString's own function type.
            // With another one the function might still convert, but toPython() would no longer
            // recognise it and would return a wrapper instead of the script's object.
            PathString::setCreatePathFn(fromPython<Path, const std::vector<PathSegment>&>(
                fn, "the function given to PathString.setCreatePathFn"));
        },
        py::arg("fn"), "Replaces the path builder; ValueError for None.");
    ps.def(
        "createSingleSegmentPathFn",
        [](Rtid id) { return toPython(PathString::createSingleSegmentPathFn(id)); },
        py::arg("runTimeId"), "The runtime's parser of its own format.");
    ps.def(
        "setCreateSingleSegmentPathFn",
        [](Rtid id, const py::object& fn) {
            PathString::setCreateSingleSegmentPathFn(
                id, fromPython<Path, const std::string&>(
                        fn, "the function given to PathString.setCreateSingleSegmentPathFn"));
        },
        py::arg("runTimeId"), py::arg("fn"), "Replaces the runtime's parser; None stores none.");
    ps.def(
        "stringFn", []() { return toPython(PathString::stringFn()); },
        "The function turning a path into text.");
    ps.def(
        "setStringFn",
        [](const py::object& fn) {
            PathString::setStringFn(fromPython<std::string, const Path&>(
                fn, "the function given to PathString.setStringFn"));
        },
        py::arg("fn"), "Replaces the string maker; ValueError for None.");
    // The same class objects as in the main module under a second name, so an except clause for
    // PathString.InvalidPath also catches vesk.InvalidPath.
    ps.attr("EmptyPathSegment") = gExceptions->emptyPathSegment;
    ps.attr("InvalidPath") = gExceptions->invalidPath;
    ps.attr("InvalidPathComponentSeparator") = gExceptions->invalidPathComponentSeparator;

    // --- String helpers --------------------------------------------------------
    m.def(
        "lstrip", [](const std::string& s, Sep c) { return lstrip(s, c); }, py::arg("s"),
        py::arg("c"), "`s` without its leading run of `c`.");
    // pybind11 tries overloads in the order they are defined. A separator that converts to Sep is
    // split by character here, and one that does not goes on to the string overload below.
    m.def(
        "split", [](const std::string& s, Sep c) { return split(s, c.c); }, py::arg("s"),
        py::arg("c"), "Splits at every `c`.");
    m.def("split", py::overload_cast<const std::string&, const std::string&>(&split), py::arg("s"),
          py::arg("separator"), "Splits at every `separator`.");
    m.def("endsWith", &endsWith, py::arg("s"), py::arg("suffix"),
          "Whether `s` ends with `suffix`.");
}

} // namespace VeskPy
