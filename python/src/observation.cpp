// SPDX-License-Identifier: Apache-2.0
// Observation: Notification and every notification class, Observer, Subject,
// NotificationGuard, Scene.
#include "common.h"

#include <vesk/attributesNotification.h>
#include <vesk/cameraNotification.h>
#include <vesk/notification.h>
#include <vesk/object3dNotification.h>
#include <vesk/observer.h>
#include <vesk/scene.h>
#include <vesk/sceneNotification.h>
#include <vesk/selectionNotification.h>
#include <vesk/subject.h>
#include <vesk/transform3dNotification.h>

#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace VeskPy {

using namespace Vesk_v3;

namespace {

// Python observers. Not kept alive by C++: subjects hold observers weakly.
//
// Delivery is the hot path of observation: the observer remembers its Python
// object and the __call__ function its class defines, checked against the
// class's version tag (which changes whenever the class or a base does), and
// calls it with a vector call. Anything else (a callable that is no plain
// function, a class without a valid tag) takes the general override look-up.
class PyObserver : public Observer {
public:
    // fSelf and fType are plain pointers without a reference, so the cached function is the one
    // thing to give up.
    ~PyObserver() override { fCall.reset(); }

    // Tries four routes in order: the C++ base when the thread's mark asks for it, the cached
    // Python function, the general override look-up, and the base again when Python defines
    // nothing. A Python exception leaves as error_already_set and passes through the subject that
    // is delivering.
    void operator()(const Notification& notification) override {
        // Delivery from Python holds the GIL already; C++ may deliver from anywhere.
        const bool held = PyGILState_Check() != 0;
        // When the GIL is held already, the state is a filler that Release ignores.
        const PyGILState_STATE state = held ? PyGILState_UNLOCKED : PyGILState_Ensure();
        // Declared before any Python object of this call, so it is destroyed last: the objects
        // drop their references while the GIL is still held, on a normal return and on a throw.
        struct Release {
            bool held;
            PyGILState_STATE state;
            ~Release() {
                if (!held) PyGILState_Release(state);
            }
        } release{held, state};
        // The cast to void gives the address of the whole object, whichever base the pointer
        // named, so it can be compared with the address in the mark.
        const void* whole = dynamic_cast<const void*>(static_cast<const Observer*>(this));
        if (gBaseCall.self == whole && gBaseCall.name &&
            std::strcmp(gBaseCall.name, "__call__") == 0) {
            // Cleared before the base runs, so one mark serves one call. A later delivery to this
            // observer on the same thread reaches Python again.
            gBaseCall = {};
            Observer::operator()(notification);
            return;
        }
        if (PyObject* fn = cachedCall()) {
            // n holds the notification's Python object for the length of the call; args merely
            // borrows it.
            py::object n = castNotification(notification);
            // fn comes from the class and is not bound to the object, so self goes in as the first
            // argument. This spares making a bound method for each delivery.
            PyObject* args[2] = {fSelf, n.ptr()};
            PyObject* result = PyObject_Vectorcall(fn, args, 2, nullptr);
            // A null result means that Python has set an exception; error_already_set picks it up
            // and carries it through the C++ frames.
            if (!result) throw py::error_already_set();
            // Whatever __call__ returns is dropped, as a notification has no answer.
            Py_DECREF(result);
            return;
        }
        py::function override = VeskPy::getOverride(static_cast<const Observer*>(this), "__call__");
        // An empty function means that the class keeps the C++ method, and control goes on to the
        // base below.
        if (override) {
            override(castNotification(notification));
            return;
        }
        Observer::operator()(notification);
    }

private:
    // The plain Python function __call__ of the object's class, or null.
    PyObject* cachedCall() {
        // A failed look-up leaves fSelf null, so the next delivery tries again.
        if (!fSelf) {
            // The Python object owns this one, so its address stays valid.
            fSelf = py::detail::get_object_handle(static_cast<const Observer*>(this),
                                                  py::detail::get_type_info(typeid(Observer)))
                        .ptr();
            if (!fSelf) return nullptr;
        }
        // Read on each call, because Python code may assign another class to the object's
        // __class__.
        PyTypeObject* type = Py_TYPE(fSelf);
        // All the conditions must hold for the cached function to be used. If a program replaces
        // __call__ on the class or on one of its bases, CPython invalidates the tag, the
        // comparison fails and the look-up below runs once more. Tag 0 means that no version was
        // assigned, so it can vouch for nothing.
        if (fCall && type == fType && fTag != 0 && type->tp_version_tag == fTag &&
            PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG))
            return fCall.handle().ptr();
        fCall.reset();
        // Made once and kept for the life of the process; an interned name lets CPython's own
        // method cache find it by address.
        static PyObject* const callName = PyUnicode_InternFromString("__call__");
        // Searches the class and its bases but not the object's own attributes, which is also how
        // Python treats obj(). It sets no exception when nothing is found. The look-up may itself
        // assign the version tag, so the flag is tested after it.
        PyObject* fn = _PyType_Lookup(type, callName); // borrowed
        // A class that merely inherits the bound C++ __call__ ends here, since that is no plain
        // Python function, and so does a class using some other callable object. Both take the
        // general look-up on each delivery.
        if (!fn || !PyFunction_Check(fn) || !PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG))
            return nullptr;
        // Written together, and only once the function has passed the tests: the three fields
        // describe one look-up and must not be updated separately.
        fType = type;
        fTag = type->tp_version_tag;
        fCall = PyRef(fn);
        return fn;
    }

    // Borrowed: a counted reference would form a cycle with the Python object that owns this one,
    // and neither would be freed.
    PyObject* fSelf = nullptr;
    PyTypeObject* fType = nullptr;
    // Zero until a look-up has succeeded, which keeps the cache from matching before that.
    unsigned int fTag = 0;
    PyRef fCall;
};

// Lets Python override the virtual methods of Subject. It is a template so that the same overrides
// serve two bases: Subject itself, and Scene through PyScene. Each method calls the Python
// override if there is one and Base's own method otherwise.
template <typename Base = Subject> class PySubjectT : public Base {
public:
    using Base::Base;
    // Written out instead of using the pybind11 macro, so that the argument goes through
    // castNotification and the override gets the notification in its real class, or the very
    // object that Python sent.
    void notify(const Notification& notification) override {
        // Taken before the look-up, as C++ may call this from a thread that does not hold it; it
        // stays held while Base::notify runs.
        py::gil_scoped_acquire gil;
        py::function override = VeskPy::getOverride(static_cast<const Base*>(this), "notify");
        if (override) {
            override(castNotification(notification));
            return;
        }
        // The qualified name calls Base's body directly. A plain notify would be virtual and come
        // back here.
        Base::notify(notification);
    }
    // The empty last argument stands for a method without parameters.
    bool inCompositeNotification() const override {
        PYBIND11_OVERRIDE(bool, Base, inCompositeNotification, );
    }
    void beginNotificationGuard() override {
        PYBIND11_OVERRIDE(void, Base, beginNotificationGuard, );
    }
    void endNotificationGuard() override { PYBIND11_OVERRIDE(void, Base, endNotificationGuard, ); }
};

// Adds the post-notify hooks to the overrides inherited from PySubjectT. Hooks whose notification
// has bound subclasses are written out; the others use the macro.
class PyScene : public PySubjectT<Scene>, public PyBacked {
public:
    // The override gets its own copy, so Python may keep it after the delivery has ended.
    // ObjectAdd has no bound subclass, so copying by the static type loses no class that Python
    // knows.
    void postNotifyObjectAdd(const ObjectAdd& n) override {
        PYBIND11_OVERRIDE(void, Scene, postNotifyObjectAdd, ObjectAdd(n));
    }
    // The argument may be an ObjectPreDelete or ObjectPostDelete. Copying it as ObjectDelete would
    // cut it down to the base, so castNotification picks the class instead.
    void postNotifyObjectDelete(const ObjectDelete& n) override {
        py::gil_scoped_acquire gil;
        if (py::function o =
                VeskPy::getOverride(static_cast<const Scene*>(this), "postNotifyObjectDelete")) {
            o(castNotification(n));
            return;
        }
        Scene::postNotifyObjectDelete(n);
    }
    // Renames, reparents and added or removed paths all arrive here as their common base, and
    // castNotification restores the real class for the override.
    void postNotifyObjectPathChange(const ObjectPathChange& n) override {
        py::gil_scoped_acquire gil;
        if (py::function o = VeskPy::getOverride(static_cast<const Scene*>(this),
                                                 "postNotifyObjectPathChange")) {
            o(castNotification(n));
            return;
        }
        Scene::postNotifyObjectPathChange(n);
    }
    void postNotifySubtreeInvalidate(const SubtreeInvalidate& n) override {
        PYBIND11_OVERRIDE(void, Scene, postNotifySubtreeInvalidate, SubtreeInvalidate(n));
    }
    void postNotifySceneCompositeChange(const SceneCompositeNotification& n) override {
        PYBIND11_OVERRIDE(void, Scene, postNotifySceneCompositeChange,
                          SceneCompositeNotification(n));
    }
};

// The scene installed from Python, so that Scene.instance() can hand out an
// owning reference when it is that one.
std::weak_ptr<Scene> gInstalledScene;

// The Python guard: begins at construction like the C++ guard; ends at
// __exit__, close() or when the object dies.
class PyNotificationGuard {
public:
    // The subject is checked and stored first, so the cast cannot meet a foreign type and the
    // batch opens on an object that is already held.
    explicit PyNotificationGuard(py::object subject) : fSubject(checked(std::move(subject))) {
        fGuard.emplace(fSubject.cast<Subject&>());
    }
    // Destroying the C++ guard ends the batch. On an empty optional reset does nothing, so close()
    // followed by __exit__ ends the batch once.
    void close() { fGuard.reset(); }

private:
    // Static because it runs in the initialiser list, before the object is complete.
    static py::object checked(py::object subject) {
        if (!py::isinstance<Subject>(subject))
            throw py::type_error("NotificationGuard(subject: vesk.Subject): got " +
                                 std::string(py::str(py::type::of(subject))));
        return subject;
    }
    // Must stay declared before fGuard: members are destroyed in reverse order, so the guard ends
    // its batch while the subject still exists.
    py::object fSubject; // keeps the subject alive while the guard is open
    // Holds a value exactly while the batch is open.
    std::optional<NotificationGuard> fGuard;
};

using Caster = py::object (*)(const Notification&);
// The cast is unchecked, so n must really be a T; castNotification makes sure of it by the exact
// type or by isA. The result is a copy owned by Python, which an observer may keep after the
// delivery.
template <typename T> py::object copyAs(const Notification& n) {
    return py::cast(T(static_cast<const T&>(n)));
}

// Keyed by the exact dynamic type, so a subclass does not match its base's entry. The table is
// never freed, which avoids any question of destruction order at exit.
std::unordered_map<std::type_index, Caster>& casters() {
    static auto* table = new std::unordered_map<std::type_index, Caster>();
    return *table;
}
// For C++ subclasses unknown to the module: the most derived known class
// first, then its bases.
std::vector<std::pair<Caster, bool (*)(const Notification&)>>& fallbacks() {
    // Each entry pairs a copy function with the test that must pass before it is called. The order
    // of the entries is the order of the search.
    static auto* table = new std::vector<std::pair<Caster, bool (*)(const Notification&)>>();
    return *table;
}

// The pointer form of dynamic_cast answers null on a mismatch, where the reference form would
// throw.
template <typename T> bool isA(const Notification& n) {
    const Notification* p = &n;
    return dynamic_cast<const T*>(p) != nullptr;
}

// Puts the class into both tables. The new entry goes to the front of the fallbacks, so a base
// must be registered before its subclasses: Notification, SceneChanged, ObjectAdd in that order
// are searched as ObjectAdd, SceneChanged, Notification.
template <typename T> void registerNotification() {
    casters()[typeid(T)] = &copyAs<T>;
    fallbacks().insert(fallbacks().begin(), {&copyAs<T>, &isA<T>});
}

template <typename T, typename... Bases>
py::class_<T, Bases...> notificationClass(py::module_& m, const char* name, const char* doc) {
    // Tied to the binding so that a notification class cannot be bound without its copy function;
    // without one, observers would get such a notification as a base class.
    registerNotification<T>();
    return py::class_<T, Bases...>(m, name, doc);
}

// Enums made from an int take only the values they name: any other would be
// no value of the C++ enum (undefined behaviour for one without a fixed type).
template <typename E> void namedValuesOnly(py::enum_<E>& e) {
    // pybind11 adds a new definition as an overload of the attribute it finds. Setting None first
    // drops the enum's own constructor, which would otherwise still accept any int.
    e.attr("__init__") = py::none();
    e.def(py::init([](const py::int_& value) {
              // The members are read when the constructor is called, so values added after this
              // definition count too. Both sides are compared as Python ints: 2**70 matches
              // nothing and ends in the ValueError, with no overflow on the way.
              const py::dict members = py::type::of<E>().attr("__members__");
              for (auto member : members)
                  if (py::int_(py::reinterpret_borrow<py::object>(member.second)).equal(value))
                      return member.second.cast<E>();
              // For 99 and an enum named OpType without such a value, the text is "99 names no
              // OpType".
              throw py::value_error(std::string(py::repr(value)) + " names no " +
                                    std::string(py::str(py::type::of<E>().attr("__name__"))));
          }),
          py::arg("value"), "The member of that value; ValueError when no member has it.");
}

} // namespace

// A specialisation has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed around it. It must also come before the first use of the trait for this
// class.
template <> struct RefusesNone<PyNotificationGuard> : std::true_type {};

namespace {
// The notification Python is delivering through Subject.notify, and its
// Python object: every observer of that delivery gets the object without a
// look-up. Nested deliveries restore the outer one.
struct Delivering {
    // Compared by address. It is null outside a delivery, so no notification can match it then.
    const Notification* value = nullptr;
    // Borrowed from the arguments of the running subjectNotify call, whose caller keeps the object
    // alive until it returns.
    PyObject* object = nullptr;
};
// Per thread, so a delivery on one thread cannot hand its object to observers served by another.
thread_local Delivering gDelivering;

// Set by bindObservation before subjectNotify is installed; it holds no reference of its own.
PyTypeObject* gSubjectType = nullptr;
PyObject* gNotify = nullptr; // the bound Subject.notify, for unusual calls

// Subject.notify(notification), the way a Python runtime reports changes.
PyObject* subjectNotify(PyObject* self, PyObject* const* args, std::size_t nargsf,
                        PyObject* kwnames) {
    // The usual call has one positional argument and no keywords. Anything else, such as
    // notify(notification=n) or a wrong number of arguments, goes to pybind11's function, which
    // matches the arguments or raises its own error.
    if (PyVectorcall_NARGS(nargsf) != 1 || kwnames) {
        // The call notify(notification=n) becomes the tuple (self,) and the dict {"notification":
        // n}.
        py::tuple all(PyVectorcall_NARGS(nargsf) + 1);
        all[0] = py::reinterpret_borrow<py::object>(self);
        for (Py_ssize_t i = 0; i < PyVectorcall_NARGS(nargsf); ++i)
            all[static_cast<std::size_t>(i + 1)] = py::reinterpret_borrow<py::object>(args[i]);
        py::dict kwargs;
        // In this calling convention the keyword values follow the positional ones in args, and
        // kwnames holds just their names. With no positional argument the first keyword's value is
        // args[0].
        if (kwnames)
            for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(kwnames); ++i)
                kwargs[PyTuple_GET_ITEM(kwnames, i)] =
                    py::reinterpret_borrow<py::object>(args[PyVectorcall_NARGS(nargsf) + i]);
        // Null with a Python exception set is passed on as it is, which is what CPython expects of
        // a failed call.
        return PyObject_Call(gNotify, all.ptr(), kwargs.ptr());
    }
    // The body can throw C++ exceptions, which CPython's C code cannot take, so all of it runs
    // inside guarded.
    return guarded([&]() -> PyObject* {
        // Tries the cheap conversion first; when it answers null, pybind11's general cast takes
        // over, and that one throws if self holds no Subject.
        Subject* subject = exactValue<Subject>(self, gSubjectType);
        if (!subject) subject = &py::cast<Subject&>(self);
        py::detail::make_caster<Notification> caster;
        // None loads as a null pointer and passes this test; the cast_op below then throws instead
        // of making a null reference.
        if (!caster.load(args[0], true))
            throw py::type_error("Subject.notify(): notification must be vesk.Notification, not " +
                                 std::string(py::str(py::type::of(args[0]).attr("__name__"))));
        // The reference comes out of the caster, so the caster has to live until the delivery is
        // done.
        const Notification& notification = py::detail::cast_op<const Notification&>(caster);
        // The library's notify, also for a Python subclass calling it as its base.
        BaseCall mark(dynamic_cast<const void*>(subject), "notify");
        // Suppose an observer handling n1 sends n2 through another subject. The inner call saves
        // n1, sets n2 and puts n1 back, so the remaining observers of the outer delivery still get
        // n1's own object.
        const Delivering saved = gDelivering;
        gDelivering = {&notification, args[0]};
        try {
            // A virtual call, so for a subject made by a Python subclass it enters
            // PySubjectT::notify. The mark tells that method to run the C++ body; without it, an
            // override that calls super().notify() would be found again and call itself without
            // end.
            subject->notify(notification);
        } catch (...) {
            // Needed on a throw as well: an address left behind could match a later notification
            // placed in the same memory and deliver the wrong object.
            gDelivering = saved;
            throw;
        }
        gDelivering = saved;
        Py_RETURN_NONE;
    });
}
} // namespace

// Finds the Python object for a notification, cheapest way first: the one being delivered, one
// that exists already, a copy in its exact class, a copy in its nearest known base. The GIL must
// be held.
py::object castNotification(const Notification& notification) {
    // Another notification sent during the same delivery, such as a batch, has a different address
    // and goes through the steps below.
    if (&notification == gDelivering.value)
        return py::reinterpret_borrow<py::object>(gDelivering.object);
    // A notification made in Python is delivered as that very object.
    const auto* tinfo = py::detail::get_type_info(typeid(notification));
    // Null for a C++ class that pybind11 does not know; such a notification cannot have a Python
    // object of its own.
    if (tinfo) {
        // The address alone would not do, since an object and its first member can share one;
        // tinfo settles which class is meant.
        if (py::handle existing = py::detail::get_object_handle(&notification, tinfo))
            return py::reinterpret_borrow<py::object>(existing);
    }
    // No Python object exists, so the notification was made in C++ and may end with the delivery;
    // Python gets a copy.
    const auto found = casters().find(typeid(notification));
    if (found != casters().end()) return found->second(notification);
    // Reached by C++ subclasses that are not bound. One derived from ObjectRename matches that
    // entry before ObjectPathChange, and its copy lacks whatever the subclass added.
    for (const auto& entry : fallbacks())
        if (entry.second(notification)) return entry.first(notification);
    return py::cast(Notification(notification));
}

// Binds each base before its subclasses. pybind11 refuses a class whose base it does not know yet,
// and the search order in fallbacks comes from the order used here.
void bindObservation(py::module_& m) {
    // --- Notification and Observer ----------------------------------------------
    notificationClass<Notification>(m, "Notification",
                                    "The base of every change message the library delivers.")
        .def(py::init<>(), "A plain notification.");

    // The shared pointer holder lets a subject keep a weak pointer to an observer made in Python.
    // As a result, subject.addObserver(MyObserver()) registers an object that is gone as soon as
    // the statement ends.
    Class<Observer, PyObserver, std::shared_ptr<Observer>>(
        m, "Observer",
        "Receives notifications from the subjects it is registered with. Derive and define "
        "__call__(self, notification). Subjects hold observers weakly: keep a reference.")
        .def(py::init<>(), "An observer that does nothing.")
        .def("__call__", &Observer::operator(), py::arg("notification"),
             "Called once per delivered notification; the base does nothing.");

    // Kept in a variable because the class object is needed again below, to replace its notify.
    Class<Subject, PySubjectT<>, std::shared_ptr<Subject>> subject(
        m, "Subject", "Sends notifications to the observers registered with it (held weakly).");
    subject.def(py::init<>(), "A subject without observers.")
        .def("addObserver", &Subject::addObserver, py::arg("observer"),
             "Registers `observer`; False when it is registered already.")
        .def("removeObserver", &Subject::removeObserver, py::arg("observer"),
             "Whether `observer` was registered and is now gone.")
        .def("hasObserver", &Subject::hasObserver, py::arg("observer"),
             "Whether `observer` is registered.")
        .def("nbObservers", &Subject::nbObservers, "Removes expired entries, then counts the rest.")
        .def("notify", &Subject::notify, py::arg("notification"),
             "Delivers `notification` to every live observer.")
        .def("inCompositeNotification", &Subject::inCompositeNotification,
             "Whether a batch is open.")
        .def("beginNotificationGuard", &Subject::beginNotificationGuard, "Batching hook.")
        .def("endNotificationGuard", &Subject::endNotificationGuard, "Batching hook.")
        .def(
            "cleanObservers",
            [](Subject& s, const std::vector<std::shared_ptr<Observer>>& observers) {
                // Python passes a list, which is copied into the set type that the library takes.
                Subject::ObserverSet set;
                for (const auto& o : observers)
                    set.insert(o);
                s.cleanObservers(set);
            },
            py::arg("observers"), "Removes every entry of `observers`.");
    gSubjectType = reinterpret_cast<PyTypeObject*>(subject.ptr());
    // Must be read before replaceBinding overwrites the attribute; otherwise subjectNotify would
    // hand unusual calls back to itself. The released reference is held for the life of the
    // process.
    gNotify = py::object(subject.attr("notify")).release().ptr();
    // Static because CPython keeps a pointer to it for as long as the method exists.
    static PyMethodDef notifyDef{};
    // The step through a plain function pointer quiets the compiler about the differing signature;
    // the flags below tell CPython the real one.
    notifyDef.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&subjectNotify));
    // These two flags stand for exactly the four parameters of subjectNotify and must change
    // together with them.
    notifyDef.ml_flags = METH_FASTCALL | METH_KEYWORDS;
    // Scene is bound later as a subclass and inherits this method through Python's class look-up.
    replaceBinding(subject, "notify", notifyDef, "notify($self, /, notification)", true);

    // The batch opens when the guard is constructed, not in __enter__, so a guard made without a
    // with statement is already in force until close() or its death.
    py::class_<PyNotificationGuard>(
        m, "NotificationGuard",
        "Opens a batch on a subject until __exit__ (use `with NotificationGuard(subject):`); "
        "only the outermost guard on a subject begins and ends it.")
        .def(py::init<py::object>(), py::arg("subject"), "Begins the batch.")
        .def(
            "__enter__", [](PyNotificationGuard& g) -> PyNotificationGuard& { return g; },
            py::return_value_policy::reference, "The guard.")
        .def(
            "__exit__",
            [](PyNotificationGuard& g, const py::object&, const py::object&, const py::object&) {
                // Runs also when the with block raised, so the changes made up to then are still
                // delivered. Returning false lets that exception go on to the caller.
                g.close();
                return false;
            },
            py::arg("exc_type"), py::arg("exc_value"), py::arg("traceback"),
            "Ends the batch (delivering it); an observer's exception is logged.")
        .def("close", &PyNotificationGuard::close, "Ends the batch now.");

    // --- Scene notifications ---------------------------------------------------
    notificationClass<SceneChanged, Notification>(m, "SceneChanged",
                                                  "Base of the scene-change notifications.")
        .def(py::init<>(), "Something changed.")
        .def("changedPath", &SceneChanged::changedPath, "The path the change is about.");
    notificationClass<ObjectAdd, SceneChanged>(m, "ObjectAdd", "An object was added.")
        .def(py::init<const SceneItem::Ptr&>(), py::arg("item"), "ValueError for None.")
        .def("item", &ObjectAdd::item, "The added item.");
    // ObjectPreDelete and ObjectPostDelete derive from this class, so isinstance(n, ObjectDelete)
    // is true for all three; an observer that tells them apart must test for the narrower ones
    // first.
    notificationClass<ObjectDelete, SceneChanged>(m, "ObjectDelete", "An object was deleted.")
        .def(py::init<const Path&>(), py::arg("path"), "The deleted object's path.")
        .def("path", &ObjectDelete::path, "The deleted object's path.");
    notificationClass<ObjectPreDelete, ObjectDelete>(m, "ObjectPreDelete",
                                                     "Sent before an object goes away.")
        .def(py::init<const SceneItem::Ptr&>(), py::arg("item"), "ValueError for None.")
        .def("item", &ObjectPreDelete::item, "The item.");
    notificationClass<ObjectPostDelete, ObjectDelete>(m, "ObjectPostDelete",
                                                      "Sent after an object went away.")
        .def(py::init<const SceneItem::Ptr&>(), py::arg("item"), "ValueError for None.")
        .def("item", &ObjectPostDelete::item, "The item.");
    notificationClass<ObjectPathChange, SceneChanged>(m, "ObjectPathChange",
                                                      "Base of the path changes.")
        .def(py::init<>(), "A path change.");
    // The item already has its new path, so the old one has to be passed along separately for
    // observers that index items by path.
    notificationClass<ObjectRename, ObjectPathChange>(m, "ObjectRename", "An object was renamed.")
        .def(py::init<const SceneItem::Ptr&, const Path&>(), py::arg("item"),
             py::arg("previousPath"), "The item under its new name and the previous path.")
        .def("item", &ObjectRename::item, "The item under its new name.")
        .def("previousPath", &ObjectRename::previousPath, "The path before.");
    notificationClass<ObjectReparent, ObjectPathChange>(m, "ObjectReparent",
                                                        "An object was moved to another parent.")
        .def(py::init<const SceneItem::Ptr&, const Path&>(), py::arg("item"),
             py::arg("previousPath"), "The item under its new parent and the previous path.")
        .def("item", &ObjectReparent::item, "The item under its new parent.")
        .def("previousPath", &ObjectReparent::previousPath, "The path before.");
    notificationClass<ObjectPathAdd, ObjectPathChange>(m, "ObjectPathAdd",
                                                       "An object got one more path.")
        .def(py::init<const SceneItem::Ptr&>(), py::arg("item"), "ValueError for None.")
        .def("item", &ObjectPathAdd::item, "The item under the added path.");
    // Carries a path alone, as ObjectDelete does; an observer that needs the item must look in its
    // own records.
    notificationClass<ObjectPathRemove, ObjectPathChange>(m, "ObjectPathRemove",
                                                          "An object lost one of its paths.")
        .def(py::init<const Path&>(), py::arg("removedPath"), "The removed path.")
        .def("removedPath", &ObjectPathRemove::removedPath, "The removed path.");
    notificationClass<SubtreeInvalidate, SceneChanged>(m, "SubtreeInvalidate",
                                                       "Everything below an item may have changed.")
        .def(py::init<const SceneItem::Ptr&>(), py::arg("root"), "ValueError for None.")
        .def("root", &SubtreeInvalidate::root, "The root item.");

    // Kept in a variable because OpType and Op are nested in this class and must exist before the
    // methods that use them are defined.
    auto sceneComposite = notificationClass<SceneCompositeNotification, SceneChanged>(
        m, "SceneCompositeNotification", "The scene changes of one guard scope, in order.");
    py::enum_<SceneCompositeNotification::OpType> sceneOpType(sceneComposite, "OpType",
                                                              "The kind of an Op.");
    // export_values also sets the members on the enclosing class, so
    // SceneCompositeNotification.ObjectAddOp works like
    // SceneCompositeNotification.OpType.ObjectAddOp.
    sceneOpType.value("ObjectAddOp", SceneCompositeNotification::ObjectAddOp)
        .value("ObjectDeleteOp", SceneCompositeNotification::ObjectDeleteOp)
        .value("ObjectPostDeleteOp", SceneCompositeNotification::ObjectPostDeleteOp)
        .value("ObjectPreDeleteOp", SceneCompositeNotification::ObjectPreDeleteOp)
        .value("ObjectDestroyedOp", SceneCompositeNotification::ObjectDestroyedOp)
        .value("ObjectRenameOp", SceneCompositeNotification::ObjectRenameOp)
        .value("ObjectReparentOp", SceneCompositeNotification::ObjectReparentOp)
        .value("ObjectPathAddOp", SceneCompositeNotification::ObjectPathAddOp)
        .value("ObjectPathRemoveOp", SceneCompositeNotification::ObjectPathRemoveOp)
        .value("SubtreeInvalidateOp", SceneCompositeNotification::SubtreeInvalidateOp)
        .export_values();
    // Has to come after the enum is made, because it replaces the constructor that py::enum_
    // defines.
    namedValuesOnly(sceneOpType);
    py::class_<SceneCompositeNotification::Op>(sceneComposite, "Op", "One batched scene change.")
        .def_readonly("opType", &SceneCompositeNotification::Op::opType, "The kind.")
        .def_readonly("item", &SceneCompositeNotification::Op::item, "The item, or None.")
        .def_readonly("path", &SceneCompositeNotification::Op::path, "The path.");
    using SCN = SceneCompositeNotification;
    // Since __len__ is defined, an empty batch is false in a Python condition.
    sceneComposite.def(py::init<>(), "An empty batch.")
        .def("appendObjectAdd", &SCN::appendObjectAdd, py::arg("item"), "Appends an op.")
        .def("appendObjectDelete", &SCN::appendObjectDelete, py::arg("path"), "Appends an op.")
        .def("appendObjectPostDelete", &SCN::appendObjectPostDelete, py::arg("item"),
             "Appends an op.")
        .def("appendObjectPreDelete", &SCN::appendObjectPreDelete, py::arg("item"),
             "Appends an op.")
        .def("appendObjectDestroyed", &SCN::appendObjectDestroyed, py::arg("path"),
             "Appends an op.")
        .def("appendObjectRename", &SCN::appendObjectRename, py::arg("item"),
             py::arg("previousPath"), "Appends an op.")
        .def("appendObjectReparent", &SCN::appendObjectReparent, py::arg("item"),
             py::arg("previousPath"), "Appends an op.")
        .def("appendObjectPathAdd", &SCN::appendObjectPathAdd, py::arg("item"), "Appends an op.")
        .def("appendObjectPathRemove", &SCN::appendObjectPathRemove, py::arg("path"),
             "Appends an op.")
        .def("appendSubtreeInvalidate", &SCN::appendSubtreeInvalidate, py::arg("item"),
             "Appends an op.")
        .def("size", &SCN::size, "The number of ops.")
        .def("empty", &SCN::empty, "No ops.")
        .def("__len__", &SCN::size, "The number of ops.")
        .def(
            "__iter__",
            [](const SCN& n) {
                // Each op is handed out as a copy, so it stays valid after the loop and after the
                // batch is gone. The iterator itself walks the batch's own ops, and keep_alive
                // holds the batch for as long as the iterator lives.
                return py::make_iterator<py::return_value_policy::copy>(n.begin(), n.end());
            },
            py::keep_alive<0, 1>(), "The ops in order.");

    // --- Selection notifications -----------------------------------------------
    notificationClass<SelectionChanged, Notification>(m, "SelectionChanged",
                                                      "Base of the selection notifications.")
        .def(py::init<>(), "The selection changed.");
    notificationClass<SelectionItemAppended, SelectionChanged>(m, "SelectionItemAppended",
                                                               "An item was appended.")
        .def(py::init<const SceneItem::Ptr&>(), py::arg("item"), "The appended item.")
        .def("item", &SelectionItemAppended::item, "The appended item.");
    notificationClass<SelectionItemRemoved, SelectionChanged>(m, "SelectionItemRemoved",
                                                              "An item was removed.")
        .def(py::init<const SceneItem::Ptr&>(), py::arg("item"), "The item passed to remove().")
        .def("item", &SelectionItemRemoved::item, "The item passed to remove().");
    // Both arguments have the same type, so swapping them raises no error: the position comes
    // first, then the inserted item.
    notificationClass<SelectionItemInserted, SelectionChanged>(
        m, "SelectionItemInserted", "An item was inserted before another.")
        .def(py::init<const SceneItem::Ptr&, const SceneItem::Ptr&>(), py::arg("pos"),
             py::arg("item"), "`item` inserted before `pos`.")
        .def("position", &SelectionItemInserted::position, "The item it was inserted before.")
        .def("item", &SelectionItemInserted::item, "The inserted item.");
    // Carries no data, and neither does SelectionReplaced; an observer has to read the selection
    // itself to learn what it holds now.
    notificationClass<SelectionCleared, SelectionChanged>(m, "SelectionCleared",
                                                          "The selection was cleared.")
        .def(py::init<>(), "Cleared.");
    notificationClass<SelectionReplaced, SelectionChanged>(m, "SelectionReplaced",
                                                           "The selection was replaced.")
        .def(py::init<>(), "Replaced.");
    using SelCN = SelectionCompositeNotification;
    // Built like the scene batch: the class first, then its nested enum and Op, then the methods.
    auto selComposite = notificationClass<SelCN, SelectionChanged>(
        m, "SelectionCompositeNotification", "The selection changes of one guard scope.");
    py::enum_<SelCN::OpType> selOpType(selComposite, "OpType", "The kind of an Op.");
    selOpType.value("AppendOp", SelCN::AppendOp)
        .value("RemoveOp", SelCN::RemoveOp)
        .value("InsertOp", SelCN::InsertOp)
        .value("ClearOp", SelCN::ClearOp)
        .value("ReplaceWithOp", SelCN::ReplaceWithOp)
        .export_values();
    namedValuesOnly(selOpType);
    // Clear and replace ops are appended without an item, so code reading item must expect None.
    py::class_<SelCN::Op>(selComposite, "Op", "One batched selection change.")
        .def_readonly("opType", &SelCN::Op::opType, "The kind.")
        .def_readonly("item", &SelCN::Op::item, "The item, or None.")
        .def_readonly("pos", &SelCN::Op::pos, "The item it went before (InsertOp only).");
    selComposite.def(py::init<>(), "An empty batch.")
        .def("appendAppendOp", &SelCN::appendAppendOp, py::arg("item"), "Appends an op.")
        .def("appendRemoveOp", &SelCN::appendRemoveOp, py::arg("item"), "Appends an op.")
        .def("appendInsertOp", &SelCN::appendInsertOp, py::arg("pos"), py::arg("item"),
             "Appends an op.")
        .def("appendClearOp", &SelCN::appendClearOp, "Appends an op.")
        .def("appendReplaceWithOp", &SelCN::appendReplaceWithOp, "Appends an op.")
        .def("size", &SelCN::size, "The number of ops.")
        .def("empty", &SelCN::empty, "No ops.")
        .def("__len__", &SelCN::size, "The number of ops.")
        .def(
            "__iter__",
            [](const SelCN& n) {
                return py::make_iterator<py::return_value_policy::copy>(n.begin(), n.end());
            },
            py::keep_alive<0, 1>(), "The ops in order.");

    // --- Interface notifications -------------------------------------------------
    notificationClass<Transform3dChanged, Notification>(
        m, "Transform3dChanged", "The transform of an observed item changed.")
        .def(py::init<const SceneItem::Ptr&>(), py::arg("item"), "The item.")
        .def("item", &Transform3dChanged::item, "The item kept by the observer registry.");
    notificationClass<CameraChanged, Notification>(m, "CameraChanged",
                                                   "The parameters of an observed camera changed.")
        .def(py::init<const SceneItem::Ptr&>(), py::arg("item"), "The item.")
        .def("item", &CameraChanged::item, "The item kept by the observer registry.");
    // Identifies the item by its path and not by an item object, unlike the transform and camera
    // notifications.
    notificationClass<AttributeChanged, Notification>(m, "AttributeChanged",
                                                      "An attribute of the item at a path changed.")
        .def(py::init<const Path&, const std::string&>(), py::arg("path"), py::arg("name"),
             "The item's path and the attribute's name.")
        .def("path", &AttributeChanged::path, "The item's path.")
        .def("name", &AttributeChanged::name, "The attribute's name.");
    notificationClass<VisibilityChanged, Notification>(
        m, "VisibilityChanged", "The visibility of the item at a path changed.")
        .def(py::init<const Path&>(), py::arg("path"), "The item's path.")
        .def("path", &VisibilityChanged::path, "The item's path.");

    // --- Scene -------------------------------------------------------------------
    Class<Scene, Subject, PyScene, std::shared_ptr<Scene>>(
        m, "Scene",
        "The process-wide hub for structural changes; install one with initializeInstance. "
        "Derive to add post-notify hooks.")
        .def(py::init<>(), "A scene without observers.")
        .def_static(
            "instance",
            []() -> py::object {
                Scene& s = Scene::instance();
                // The weak pointer may have expired, or C++ may have installed another scene
                // since, so the address is compared too. On a match the owning pointer leads
                // pybind11 to the existing Python object, and a Python subclass comes back as
                // itself.
                if (auto installed = gInstalledScene.lock())
                    if (installed.get() == &s) return py::cast(installed);
                // Python does not own this scene and will not delete it, so the reference is good
                // only while C++ keeps the scene alive.
                return py::cast(&s, py::return_value_policy::reference);
            },
            "The installed scene; RuntimeError when none is installed.")
        .def_static(
            "initializeInstance",
            [](const std::shared_ptr<Scene>& s) {
                Scene::initializeInstance(s);
                // Recorded after the installation, so if that throws, the scene remembered before
                // stays. With None the pointer becomes empty and instance() finds nothing to lock.
                // Being weak, it does not prolong the scene's life.
                gInstalledScene = s;
            },
            py::arg("scene"), "Installs `scene`; None uninstalls.")
        .def("postNotifyObjectAdd", &Scene::postNotifyObjectAdd, py::arg("notification"),
             "Hook after an ObjectAdd was delivered.")
        .def("postNotifyObjectDelete", &Scene::postNotifyObjectDelete, py::arg("notification"),
             "Hook after an ObjectDelete was delivered.")
        .def("postNotifyObjectPathChange", &Scene::postNotifyObjectPathChange,
             py::arg("notification"), "Hook after an ObjectPathChange was delivered.")
        .def("postNotifySubtreeInvalidate", &Scene::postNotifySubtreeInvalidate,
             py::arg("notification"), "Hook after a SubtreeInvalidate was delivered.")
        .def("postNotifySceneCompositeChange", &Scene::postNotifySceneCompositeChange,
             py::arg("notification"), "Hook after a SceneCompositeNotification was delivered.");
}

} // namespace VeskPy
