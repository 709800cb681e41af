// SPDX-License-Identifier: Apache-2.0
// Shared by every source file of the Python module: the ownership rules
// between Python objects and the library's shared pointers, and the type
// casters that carry them. Every file of the module includes this header
// first, so each C++ type converts the same way everywhere.
//
// Ownership. A C++ object made by a Python class (a trampoline) lives inside
// its Python object. When C++ takes a shared pointer to it (a registered
// handler, a command in a composite, a selected item), the pointer shares one
// extra control block whose deleter holds a strong reference to the Python
// object, so the Python object, its attributes and its overrides stay alive
// for as long as C++ keeps the pointer. While any such pointer is alive, later
// conversions hand out the same control block (kept weakly in the object), so
// owner-based comparisons see one owner. Observers are the exception: the
// library holds them weakly, so they convert with the plain holder and die
// with their last Python reference.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/attributesHandler.h>
#include <vesk/baseUndoableCommands.h>
#include <vesk/camera.h>
#include <vesk/cameraHandler.h>
#include <vesk/contextOps.h>
#include <vesk/contextOpsHandler.h>
#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/object3d.h>
#include <vesk/object3dHandler.h>
#include <vesk/observableSelection.h>
#include <vesk/observer.h>
#include <vesk/pathMappingHandler.h>
#include <vesk/runTimeMgr.h>
#include <vesk/scene.h>
#include <vesk/sceneItem.h>
#include <vesk/sceneItemOps.h>
#include <vesk/sceneItemOpsHandler.h>
#include <vesk/selection.h>
#include <vesk/selectionTrie.h>
#include <vesk/transform3d.h>
#include <vesk/transform3dHandler.h>
#include <vesk/uiInfoHandler.h>
#include <vesk/undoableCommand.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace py = pybind11;

// None never stands for an object of the library's classes: a bound method
// called with None as self (vesk.Path.__len__(None)), or None passed where an
// object is taken by pointer or reference, fails the conversion and so gives
// a TypeError instead of a null object. Shared pointers keep their own
// caster, in which None is the empty pointer the library's rules handle.
namespace VeskPy {
template <typename T> struct RefusesNone : std::is_polymorphic<T> {};
} // namespace VeskPy
#define VESK_PY_REFUSE_NONE(T)                                                                     \
    namespace VeskPy {                                                                             \
    template <> struct RefusesNone<T> : std::true_type {};                                         \
    }

namespace pybind11 {
namespace detail {
template <typename T>
class type_caster<T, enable_if_t<VeskPy::RefusesNone<T>::value>> : public type_caster_base<T> {
public:
    bool load(handle src, bool convert) {
        return !src.is_none() && type_caster_base<T>::load(src, convert);
    }
};
} // namespace detail
} // namespace pybind11

namespace VeskPy {

// Set when the interpreter starts to finalise: from then on, references held
// by C++ are left alone (the interpreter frees everything anyway, and the
// library's statics are destroyed after it is gone).
extern bool gFinalizing;

// A strong reference to a Python object that C++ may copy, keep in its
// statics and destroy at any time: copies and releases take the GIL, and
// nothing is touched once the interpreter is finalising.
class PyRef {
public:
    PyRef() = default;
    explicit PyRef(py::handle h) : fObj(h.ptr()) { Py_XINCREF(fObj); }
    PyRef(const PyRef& other) : fObj(other.fObj) {
        if (fObj && alive()) {
            PyGILState_STATE s = PyGILState_Ensure();
            Py_INCREF(fObj);
            PyGILState_Release(s);
        }
    }
    PyRef(PyRef&& other) noexcept : fObj(std::exchange(other.fObj, nullptr)) {}
    PyRef& operator=(PyRef other) noexcept {
        std::swap(fObj, other.fObj);
        return *this;
    }
    ~PyRef() { reset(); }

    void reset() noexcept {
        PyObject* obj = std::exchange(fObj, nullptr);
        if (obj && alive()) {
            PyGILState_STATE s = PyGILState_Ensure();
            Py_DECREF(obj);
            PyGILState_Release(s);
        }
    }
    py::handle handle() const { return fObj; }
    explicit operator bool() const { return fObj != nullptr; }

private:
    static bool alive() { return !gFinalizing && Py_IsInitialized(); }
    PyObject* fObj = nullptr;
};

// The marker base of every trampoline: the caster finds Python-made objects
// through it, and it remembers the keep-alive control block weakly.
class PyBacked {
public:
    virtual ~PyBacked() = default;
    mutable std::weak_ptr<void> fShared;
};

// The deleter of the keep-alive control block: dropping the last C++ owner
// drops the Python reference (the Python object owns the C++ object).
struct KeepAliveDeleter {
    PyRef ref;
    template <typename T> void operator()(T*) { ref.reset(); }
};

// The shared pointer C++ should keep for `holder`, the holder of the Python
// object `src`.
template <typename T>
std::shared_ptr<T> keepAlive(const std::shared_ptr<T>& holder, py::handle src) {
    const auto* backed = dynamic_cast<const PyBacked*>(holder.get());
    if (!backed) return holder;
    if (std::shared_ptr<void> shared = backed->fShared.lock())
        return std::shared_ptr<T>(shared, holder.get());
    std::shared_ptr<T> kept(holder.get(), KeepAliveDeleter{PyRef(src)});
    backed->fShared = kept;
    return kept;
}

template <typename T>
class KeepAliveCaster : public py::detail::copyable_holder_caster<T, std::shared_ptr<T>> {
    using Base = py::detail::copyable_holder_caster<T, std::shared_ptr<T>>;

public:
    bool load(py::handle src, bool convert) {
        if (!Base::load(src, convert)) return false;
        if (this->holder) this->holder = keepAlive(this->holder, src);
        return true;
    }
};

// A Python object's own holder, not the keep-alive pointer the casters give
// C++: what the raw-address caches record, so that an object made in Python
// stays findable for as long as it lives (the keep-alive pointer of one call
// dies with the call). None is the empty pointer.
template <typename T> struct OwnHolder { std::shared_ptr<T> ptr; };
template <typename T>
class OwnHolderCaster : public py::detail::copyable_holder_caster<T, std::shared_ptr<T>> {
    using Base = py::detail::copyable_holder_caster<T, std::shared_ptr<T>>;

public:
    static constexpr auto name = py::detail::make_caster<T>::name;
    bool load(py::handle src, bool convert) {
        if (src.is_none()) return true;
        if (!Base::load(src, convert)) return false;
        value.ptr = this->holder;
        return true;
    }
    operator OwnHolder<T>&() { return value; }
    template <typename U> using cast_op_type = OwnHolder<T>&;

private:
    OwnHolder<T> value;
};

// Calls the Python override `name` of a trampoline only when it takes `nbArgs`
// positional arguments: the reader and the executing form of a transform or
// camera parameter share one Python name, and an implementation that
// overrides only the reader keeps the library's executing form.
bool takesArgs(const py::function& override, int nbArgs);

// The Python object for a notification delivered by reference: a copy of its
// most derived type, so that an observer may keep it.
py::object castNotification(const Vesk_v3::Notification& notification);

} // namespace VeskPy

// C++ runtimes hand out objects of their own classes, which the module does
// not know: Python sees them as the most derived class it knows, so a C++
// runtime's AttributeDouble has get() and set() in Python.
namespace VeskPy {
template <typename Base, typename... Candidates> struct DowncastHook {
    static const void* get(const Base* src, const std::type_info*& type) {
        if (!src) return src;
        if (py::detail::get_type_info(typeid(*src))) {
            type = &typeid(*src);
            return dynamic_cast<const void*>(src);
        }
        const void* found = nullptr;
        (void)((tryAs<Candidates>(src, type, found)) || ...);
        return found ? found : static_cast<const void*>(src);
    }
    template <typename C>
    static bool tryAs(const Base* src, const std::type_info*& type, const void*& found) {
        if (const C* derived = dynamic_cast<const C*>(src)) {
            type = &typeid(C);
            found = derived;
            return true;
        }
        return false;
    }
};
} // namespace VeskPy

namespace pybind11 {
template <>
struct polymorphic_type_hook<Vesk_v3::Attribute>
    : VeskPy::DowncastHook<
          Vesk_v3::Attribute, Vesk_v3::TypedAttribute<bool>, Vesk_v3::TypedAttribute<int>,
          Vesk_v3::TypedAttribute<float>, Vesk_v3::TypedAttribute<double>,
          Vesk_v3::TypedAttribute<std::string>, Vesk_v3::TypedAttribute<Vesk_v3::Color3f>,
          Vesk_v3::TypedAttribute<Vesk_v3::Vector3i>, Vesk_v3::TypedAttribute<Vesk_v3::Vector3f>,
          Vesk_v3::TypedAttribute<Vesk_v3::Vector3d>, Vesk_v3::AttributeEnumString,
          Vesk_v3::AttributeGeneric> {};
template <>
struct polymorphic_type_hook<Vesk_v3::UndoableCommand>
    : VeskPy::DowncastHook<
          Vesk_v3::UndoableCommand, Vesk_v3::SetValueUndoableCommand<float>,
          Vesk_v3::SetValueUndoableCommand<double>,
          Vesk_v3::SetValueUndoableCommand<const Vesk_v3::Matrix4d&>,
          Vesk_v3::SetValueUndoableCommand<bool>, Vesk_v3::SetValueUndoableCommand<int>,
          Vesk_v3::SetValue3UndoableCommand<float>, Vesk_v3::SetValue3UndoableCommand<double>,
          Vesk_v3::BaseUndoableCommand, Vesk_v3::CompositeUndoableCommand> {};
} // namespace pybind11

// Every class Python can implement and C++ can keep, except Observer.
#define VESK_PY_KEEP_ALIVE(T)                                                                      \
    namespace pybind11 {                                                                           \
    namespace detail {                                                                             \
    template <> class type_caster<std::shared_ptr<T>> : public VeskPy::KeepAliveCaster<T> {};      \
    }                                                                                              \
    }

namespace pybind11 {
namespace detail {
template <typename T>
class type_caster<VeskPy::OwnHolder<T>> : public VeskPy::OwnHolderCaster<T> {};
} // namespace detail
} // namespace pybind11

VESK_PY_KEEP_ALIVE(Vesk_v3::UndoableCommand)
VESK_PY_KEEP_ALIVE(Vesk_v3::CompositeUndoableCommand)
VESK_PY_KEEP_ALIVE(Vesk_v3::BaseUndoableCommand)
VESK_PY_KEEP_ALIVE(Vesk_v3::SetValueUndoableCommand<float>)
VESK_PY_KEEP_ALIVE(Vesk_v3::SetValueUndoableCommand<double>)
VESK_PY_KEEP_ALIVE(Vesk_v3::SetValueUndoableCommand<const Vesk_v3::Matrix4d&>)
VESK_PY_KEEP_ALIVE(Vesk_v3::SetValueUndoableCommand<bool>)
VESK_PY_KEEP_ALIVE(Vesk_v3::SetValueUndoableCommand<int>)
VESK_PY_KEEP_ALIVE(Vesk_v3::SetValue3UndoableCommand<float>)
VESK_PY_KEEP_ALIVE(Vesk_v3::SetValue3UndoableCommand<double>)
VESK_PY_KEEP_ALIVE(Vesk_v3::SceneItem)
VESK_PY_KEEP_ALIVE(Vesk_v3::HierarchyHandler)
VESK_PY_KEEP_ALIVE(Vesk_v3::Transform3dHandler)
VESK_PY_KEEP_ALIVE(Vesk_v3::SceneItemOpsHandler)
VESK_PY_KEEP_ALIVE(Vesk_v3::AttributesHandler)
VESK_PY_KEEP_ALIVE(Vesk_v3::Object3dHandler)
VESK_PY_KEEP_ALIVE(Vesk_v3::ContextOpsHandler)
VESK_PY_KEEP_ALIVE(Vesk_v3::UIInfoHandler)
VESK_PY_KEEP_ALIVE(Vesk_v3::CameraHandler)
VESK_PY_KEEP_ALIVE(Vesk_v3::PathMappingHandler)
VESK_PY_KEEP_ALIVE(Vesk_v3::Hierarchy)
VESK_PY_KEEP_ALIVE(Vesk_v3::Transform3d)
VESK_PY_KEEP_ALIVE(Vesk_v3::Attributes)
VESK_PY_KEEP_ALIVE(Vesk_v3::Attribute)
VESK_PY_KEEP_ALIVE(Vesk_v3::TypedAttribute<bool>)
VESK_PY_KEEP_ALIVE(Vesk_v3::TypedAttribute<int>)
VESK_PY_KEEP_ALIVE(Vesk_v3::TypedAttribute<float>)
VESK_PY_KEEP_ALIVE(Vesk_v3::TypedAttribute<double>)
VESK_PY_KEEP_ALIVE(Vesk_v3::TypedAttribute<std::string>)
VESK_PY_KEEP_ALIVE(Vesk_v3::TypedAttribute<Vesk_v3::Color3f>)
VESK_PY_KEEP_ALIVE(Vesk_v3::TypedAttribute<Vesk_v3::Vector3i>)
VESK_PY_KEEP_ALIVE(Vesk_v3::TypedAttribute<Vesk_v3::Vector3f>)
VESK_PY_KEEP_ALIVE(Vesk_v3::TypedAttribute<Vesk_v3::Vector3d>)
VESK_PY_KEEP_ALIVE(Vesk_v3::AttributeEnumString)
VESK_PY_KEEP_ALIVE(Vesk_v3::AttributeGeneric)
VESK_PY_KEEP_ALIVE(Vesk_v3::Camera)
VESK_PY_KEEP_ALIVE(Vesk_v3::Object3d)
VESK_PY_KEEP_ALIVE(Vesk_v3::SceneItemOps)
VESK_PY_KEEP_ALIVE(Vesk_v3::ContextOps)
VESK_PY_KEEP_ALIVE(Vesk_v3::Scene)
VESK_PY_KEEP_ALIVE(Vesk_v3::Selection)
VESK_PY_KEEP_ALIVE(Vesk_v3::ObservableSelection)

VESK_PY_REFUSE_NONE(Vesk_v3::Path)
VESK_PY_REFUSE_NONE(Vesk_v3::PathSegment)
VESK_PY_REFUSE_NONE(Vesk_v3::PathComponent)
VESK_PY_REFUSE_NONE(Vesk_v3::Value)
VESK_PY_REFUSE_NONE(Vesk_v3::Matrix4d)
VESK_PY_REFUSE_NONE(Vesk_v3::Color3f)
VESK_PY_REFUSE_NONE(Vesk_v3::Vector3i)
VESK_PY_REFUSE_NONE(Vesk_v3::Vector3f)
VESK_PY_REFUSE_NONE(Vesk_v3::Vector3d)
VESK_PY_REFUSE_NONE(Vesk_v3::BBox3d)
VESK_PY_REFUSE_NONE(Vesk_v3::EditTransform3dHint)
VESK_PY_REFUSE_NONE(Vesk_v3::RunTimeMgr)
VESK_PY_REFUSE_NONE(Vesk_v3::RunTimeMgr::Handlers)
VESK_PY_REFUSE_NONE(Vesk_v3::Trie<py::object>)
VESK_PY_REFUSE_NONE(Vesk_v3::TrieNode<py::object>)

namespace VeskPy {
// A separator character: a str of one ASCII character or bytes of length one
// below 128 (one byte stands for one character only in ASCII: a wider one
// would split UTF-8 text and could not be read back). Anything else fails
// the conversion, so overloads keep trying and a bad argument is a TypeError.
struct Sep {
    char c;
    operator char() const { return c; }
};
} // namespace VeskPy

namespace pybind11 {
namespace detail {
template <> struct type_caster<VeskPy::Sep> {
    PYBIND11_TYPE_CASTER(VeskPy::Sep, const_name("str"));
    bool load(handle src, bool) {
        if (PyUnicode_Check(src.ptr())) {
            if (PyUnicode_GetLength(src.ptr()) != 1) return false;
            const Py_UCS4 code = PyUnicode_ReadChar(src.ptr(), 0);
            if (code > 127) return false;
            value.c = static_cast<char>(code);
            return true;
        }
        if (PyBytes_Check(src.ptr()) && PyBytes_Size(src.ptr()) == 1) {
            value.c = PyBytes_AsString(src.ptr())[0];
            if (static_cast<unsigned char>(value.c) > 127) return false;
            return true;
        }
        return false;
    }
    static handle cast(VeskPy::Sep src, return_value_policy, handle) {
        return PyUnicode_FromOrdinal(static_cast<unsigned char>(src.c));
    }
};
} // namespace detail
} // namespace pybind11

namespace VeskPy {
// A bool parameter: True, False or what pybind11 turns into one (an int, a
// numpy bool), but never None, which the module refuses wherever it stands
// for a value.
struct Bool {
    bool value;
    operator bool() const { return value; }
};
// A C++ float parameter: a Python float whose finite value fits, or an
// OverflowError (a finite double beyond the float range would become inf).
struct Float {
    float value;
    operator float() const { return value; }
};
// A finite double that a float cannot hold raises OverflowError.
float toFloat(double value);

// What a binding takes in place of a parameter of type A.
template <typename A> struct ParamOf { using type = A; };
template <> struct ParamOf<bool> { using type = Bool; };
template <> struct ParamOf<const bool&> { using type = Bool; };
template <> struct ParamOf<float> { using type = Float; };
template <> struct ParamOf<const float&> { using type = Float; };
template <typename A> using Param = typename ParamOf<A>::type;

// The argument of type A from the binding's parameter.
template <typename A, typename P> decltype(auto) argOf(P&& p) {
    if constexpr (std::is_same_v<std::decay_t<P>, Bool> || std::is_same_v<std::decay_t<P>, Float>)
        return static_cast<std::decay_t<A>>(p);
    else
        return std::forward<P>(p);
}

// A member function as a binding whose bool and float parameters are Bool
// and Float.
template <typename T, typename R, typename C, typename... A> auto mapped(R (C::*f)(A...)) {
    return [f](T& self, Param<A>... a) -> R {
        return (self.*f)(argOf<A>(std::forward<Param<A>>(a))...);
    };
}
template <typename T, typename R, typename C, typename... A> auto mapped(R (C::*f)(A...) const) {
    return [f](const T& self, Param<A>... a) -> R {
        return (self.*f)(argOf<A>(std::forward<Param<A>>(a))...);
    };
}
template <typename T, typename F> F&& mapped(F&& f) {
    return std::forward<F>(f);
}

// A bool member as a read-write property that refuses None.
template <typename Cls, typename C>
void boolField(Cls& cls, const char* name, bool C::*field, const char* doc) {
    cls.def_property(
        name, [field](const C& c) { return c.*field; },
        [field](C& c, Bool value) { c.*field = value; }, doc);
}
// copy.copy and copy.deepcopy of a value class: a C++ copy (a value holds
// no Python objects).
template <typename T, typename Cls> void copyable(Cls& cls) {
    cls.def(
           "__copy__", [](const T& v) { return T(v); }, "An equal copy.")
        .def(
            "__deepcopy__", [](const T& v, const py::handle&) { return T(v); }, py::arg("memo"),
            "An equal copy.");
}
} // namespace VeskPy

namespace pybind11 {
namespace detail {
template <> struct type_caster<VeskPy::Bool> {
    PYBIND11_TYPE_CASTER(VeskPy::Bool, const_name("bool"));
    bool load(handle src, bool convert) {
        if (!src || src.is_none()) return false;
        make_caster<bool> caster;
        if (!caster.load(src, convert)) return false;
        value.value = static_cast<bool>(caster);
        return true;
    }
    static handle cast(VeskPy::Bool src, return_value_policy, handle) {
        return handle(src.value ? Py_True : Py_False).inc_ref();
    }
};
template <> struct type_caster<VeskPy::Float> {
    PYBIND11_TYPE_CASTER(VeskPy::Float, const_name("float"));
    bool load(handle src, bool convert) {
        make_caster<double> caster;
        if (!caster.load(src, convert)) return false;
        value.value = VeskPy::toFloat(static_cast<double>(caster));
        return true;
    }
    static handle cast(VeskPy::Float src, return_value_policy, handle) {
        return PyFloat_FromDouble(static_cast<double>(src.value));
    }
};
} // namespace detail
} // namespace pybind11

namespace VeskPy {
// Raises the Python exception class `cls` with the message `what`, bytes that
// are no UTF-8 escaped (a file name given as bytes) so that the message stays.
void setErrorText(PyObject* cls, const char* what);

// py::register_exception, with the message kept as setErrorText keeps it.
template <typename E> void registerException(py::module_& scope, const char* name, PyObject* base) {
    static PyObject* cls = nullptr;
    cls = py::register_exception<E>(scope, name, base).ptr();
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const E& e) {
            setErrorText(cls, e.what());
        }
    });
}

// One registration function per source file, called in this order.
void bindPaths(py::module_& m);
void bindValues(py::module_& m);
void bindObservation(py::module_& m);
void bindRuntime(py::module_& m);
void bindRunTimeMgr(py::module_& m);
void bindCommands(py::module_& m);
void bindSelection(py::module_& m);
void bindInterfaces(py::module_& m);
void bindAttributes(py::module_& m);
void bindTransforms(py::module_& m);
void bindReference(py::module_& m);
void bindGltf(py::module_& m);
void bindTesting(py::module_& m);
} // namespace VeskPy

// Overrides. A trampoline calls the Python method of its object whenever the
// object's class defines one, also while that method runs (an override that
// asks the library for another item, or notifies a subject it observes, is
// called again). The one call that must reach the C++ implementation is the
// explicit base call (super().method() or vesk.Base.method(self)): the
// bindings of trampolined classes mark it for their own object and method
// (BaseCall), and the first trampoline reached for that pair skips Python.
namespace VeskPy {

struct BaseCallMark {
    const void* self = nullptr;
    const char* name = nullptr;
};
extern thread_local BaseCallMark gBaseCall;

class BaseCall {
public:
    BaseCall(const void* self, const char* name) : fSaved(gBaseCall) { gBaseCall = {self, name}; }
    ~BaseCall() { gBaseCall = fSaved; }
    BaseCall(const BaseCall&) = delete;
    BaseCall& operator=(const BaseCall&) = delete;

private:
    BaseCallMark fSaved;
};

// The Python override `name` of the object behind `self`, or none when its
// class keeps the bound C++ method (or this is the marked base call).
py::function overrideOf(const void* self, const py::detail::type_info* type, const char* name);

template <typename T> py::function getOverride(const T* self, const char* name) {
    const auto* type = py::detail::get_type_info(typeid(T));
    if (!type) return py::function();
    const void* whole = dynamic_cast<const void*>(self);
    if (gBaseCall.self == whole && gBaseCall.name && std::strcmp(gBaseCall.name, name) == 0) {
        gBaseCall = {};
        return py::function();
    }
    return overrideOf(self, type, name);
}

// The Python spelling of the type a caster converts (List[vesk.SceneItem],
// Optional[vesk.Path], str), as signatures show it.
std::string pythonName(const char* text, const std::type_info* const* types);
template <typename R> std::string pythonTypeOf() {
    static constexpr auto descr = py::detail::make_caster<R>::name;
    static constexpr auto types = descr.types();
    return pythonName(descr.text, types.data());
}

// A TypeError naming who returned `result` ("children() override", "the
// function given to PathString.setStringFn"), the type it must return and,
// when known, the element of a list that did not convert.
[[noreturn]] void badResult(const std::string& who, const std::string& expected, py::handle result,
                            const std::string& detail);

// Lists: any iterable a Python function returns is taken as the list.
template <typename R> struct ListOf : std::false_type {};
template <typename T, typename A> struct ListOf<std::vector<T, A>> : std::true_type {
    using Element = T;
};
template <typename T, typename A> struct ListOf<std::list<T, A>> : std::true_type {
    using Element = T;
};

// Null items in a list an override returns are refused, naming the override.
template <typename R> void checkResult(const R&, const char*) {}
template <template <typename...> class List, typename T, typename... Rest>
void checkResult(const List<std::shared_ptr<T>, Rest...>& items, const char* name) {
    for (const auto& item : items)
        if (!item)
            throw py::type_error(std::string(name) + "() override returned a list holding None");
}

// The converted result `result` of `who` (the Python override `name` unless
// given); a wrong type is a TypeError naming it and the type it must return.
template <typename R>
R overrideResult(py::object&& result, const char* name, const char* who = nullptr) {
    if constexpr (std::is_void_v<R>) {
        (void)result;
        (void)name;
        (void)who;
    } else {
        auto whoText = [&] { return who ? std::string(who) : std::string(name) + "() override"; };
        if constexpr (ListOf<R>::value) {
            if (!PyList_Check(result.ptr()) && !PyTuple_Check(result.ptr()) &&
                !PyUnicode_Check(result.ptr()) && !PyBytes_Check(result.ptr())) {
                PyObject* iterator = PyObject_GetIter(result.ptr());
                if (iterator) {
                    Py_DECREF(iterator);
                    result = py::list(result);
                } else {
                    PyErr_Clear();
                }
            }
        }
        py::handle kept = result;
        py::object hold = py::reinterpret_borrow<py::object>(kept);
        if constexpr (std::is_same_v<R, bool>)
            if (hold.is_none()) badResult(whoText(), "bool", hold, "");
        if constexpr (std::is_same_v<R, float>) {
            py::detail::make_caster<Float> caster;
            if (!caster.load(hold, true)) badResult(whoText(), "float", hold, "");
            return static_cast<Float>(caster);
        }
        try {
            R value = py::detail::cast_safe<R>(std::move(result));
            checkResult(value, name);
            return value;
        } catch (const py::cast_error&) {
            std::string detail;
            if constexpr (ListOf<R>::value) {
                if (PyList_Check(hold.ptr()) || PyTuple_Check(hold.ptr())) {
                    const py::sequence items = hold;
                    for (std::size_t i = 0; i < items.size(); ++i) {
                        py::detail::make_caster<typename ListOf<R>::Element> element;
                        py::object it = items[i];
                        if (!element.load(it, true)) {
                            detail = "item " + std::to_string(i) + " is " +
                                     std::string(py::str(py::type::of(it).attr("__name__")));
                            break;
                        }
                    }
                }
            }
            badResult(whoText(), pythonTypeOf<R>(), hold, detail);
        }
    }
}

// Marks the explicit base calls of a trampolined class's methods: used in
// place of py::class_ for every class Python can implement.
template <typename type, typename... options> class Class : public py::class_<type, options...> {
    using Base = py::class_<type, options...>;

public:
    using Base::Base;

    template <typename First, typename... Rest> Class& def(First&& first, Rest&&... rest) {
        if constexpr (std::is_convertible_v<First, const char*> && sizeof...(Rest) >= 1)
            defNamed(first, std::forward<Rest>(rest)...);
        else
            Base::def(std::forward<First>(first), std::forward<Rest>(rest)...);
        return *this;
    }
    template <typename... A> Class& def_static(A&&... a) {
        Base::def_static(std::forward<A>(a)...);
        return *this;
    }
    template <typename Getter, typename Setter, typename... Extra>
    Class& def_property(const char* name, Getter&& getter, Setter&& setter, Extra&&... extra) {
        Base::def_property(name, std::forward<Getter>(getter),
                           mapped<type>(std::forward<Setter>(setter)),
                           std::forward<Extra>(extra)...);
        return *this;
    }
    template <typename... A> Class& def_property_readonly(A&&... a) {
        Base::def_property_readonly(std::forward<A>(a)...);
        return *this;
    }

private:
    template <typename Func, typename... Extra>
    void defNamed(const char* name, Func&& f, Extra&&... extra) {
        if constexpr (std::is_polymorphic_v<type>)
            Base::def(name, marked(name, std::forward<Func>(f)), std::forward<Extra>(extra)...);
        else
            Base::def(name, std::forward<Func>(f), std::forward<Extra>(extra)...);
    }
    template <typename R, typename C, typename... A>
    static auto marked(const char* name, R (C::*f)(A...)) {
        return [f, name](type* self, Param<A>... a) -> R {
            BaseCall mark(dynamic_cast<const void*>(self), name);
            return (self->*f)(argOf<A>(std::forward<Param<A>>(a))...);
        };
    }
    template <typename R, typename C, typename... A>
    static auto marked(const char* name, R (C::*f)(A...) const) {
        return [f, name](const type* self, Param<A>... a) -> R {
            BaseCall mark(dynamic_cast<const void*>(self), name);
            return (self->*f)(argOf<A>(std::forward<Param<A>>(a))...);
        };
    }
    template <typename F> static F&& marked(const char*, F&& f) { return std::forward<F>(f); }
};

} // namespace VeskPy

#undef PYBIND11_OVERRIDE_IMPL
#define PYBIND11_OVERRIDE_IMPL(ret_type, cname, name, ...)                                         \
    do {                                                                                           \
        pybind11::gil_scoped_acquire gil;                                                          \
        pybind11::function override = VeskPy::getOverride(static_cast<const cname*>(this), name);  \
        if (override) {                                                                            \
            auto o = override(__VA_ARGS__);                                                        \
            if (pybind11::detail::cast_is_temporary_value_reference<ret_type>::value) {            \
                static pybind11::detail::override_caster_t<ret_type> caster;                       \
                return pybind11::detail::cast_ref<ret_type>(std::move(o), caster);                 \
            }                                                                                      \
            return VeskPy::overrideResult<ret_type>(std::move(o), name);                           \
        }                                                                                          \
    } while (false)

// Fast paths. The hottest calls of a script (hash(path), path in selection,
// for item in selection, path.pop(), PathString.path) are CPython slots and
// functions written against the C API: pybind11's dispatch costs several times
// the work these calls do. Each keeps the behaviour of its pybind11 binding,
// which stays in the class for anything the fast path does not take.
namespace VeskPy {

// Runs `f` (returning a new reference or null) and turns a C++ exception into
// the Python one, as a pybind11 function would.
template <typename F> PyObject* guarded(F&& f) noexcept {
    try {
        try {
            return f();
        } catch (py::error_already_set& e) {
            e.restore();
        } catch (...) {
            if (!py::detail::apply_exception_translators(
                    py::detail::get_local_internals().registered_exception_translators) &&
                !py::detail::apply_exception_translators(
                    py::detail::get_internals().registered_exception_translators))
                PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
        }
    } catch (...) {
        // A translator that failed (no memory left): no C++ exception may
        // reach the interpreter's C code.
        PyErr_SetString(PyExc_SystemError, "unexpected C++ exception");
    }
    return nullptr;
}

// The C++ value of a pybind11 object of exactly the class `type` with the
// simple layout (every object the module makes of its own classes), or null:
// the caller then takes pybind11's general way.
template <typename T> T* exactValue(PyObject* obj, PyTypeObject* type) {
    if (Py_TYPE(obj) != type) return nullptr;
    auto* inst = reinterpret_cast<py::detail::instance*>(obj);
    if (!inst->simple_layout || !inst->simple_holder_constructed) return nullptr;
    return static_cast<T*>(inst->simple_value_holder[0]);
}

// Puts a C function in place of the binding `name` of `owner` (a class or a
// module), keeping the binding's docstring under the text signature
// `signature`; `def` must outlive the module.
void replaceBinding(py::handle owner, const char* name, PyMethodDef& def, const char* signature,
                    bool method);

// The holder of such an object (see exactValue).
template <typename H> H& simpleHolder(PyObject* obj) {
    auto* inst = reinterpret_cast<py::detail::instance*>(obj);
    return *reinterpret_cast<H*>(&inst->simple_value_holder[1]);
}

} // namespace VeskPy
