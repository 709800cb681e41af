// SPDX-License-Identifier: Apache-2.0
// Transforms and cameras: EditTransform3dHint, Transform3d, Camera and their
// handlers, with the per-item observer registries.
#include "common.h"

#include <vesk/camera.h>
#include <vesk/cameraHandler.h>
#include <vesk/transform3d.h>
#include <vesk/transform3dHandler.h>

namespace VeskPy {

using namespace Vesk_v3;

// Tells whether a Python override can be called with nbArgs arguments besides self, by reading its
// code object instead of trying the call. A trial call would not do: a TypeError raised inside the
// override would look like a wrong argument count. The caller must hold the GIL, since each step
// touches Python objects.
bool takesArgs(const py::function& override, int nbArgs) {
    py::object fn = override;
    // A bound method wraps the plain function that owns the code and the defaults, so it is
    // unwrapped first; a plain function has no __func__ and is used as it is.
    if (py::hasattr(fn, "__func__")) fn = fn.attr("__func__");
    // A callable without a code object, such as one written in C, cannot be inspected, so it is
    // taken to accept the call. A wrong count then shows up as Python's own error when it is
    // called.
    if (!py::hasattr(fn, "__code__")) return true;
    py::object code = fn.attr("__code__");
    const int flags = code.attr("co_flags").cast<int>();
    // Answers before any counting, so `def scale(self, *args)` is chosen both for the reader with
    // 0 arguments and for the executing form with 3.
    if (flags & 0x04) return true; // *args
    // co_argcount includes self but neither *args nor keyword-only parameters. Taking 1 off leaves
    // what the caller passes: `def scale(self, x, y, z)` has 4 and gives 3.
    const int positional = code.attr("co_argcount").cast<int>() - 1;
    py::object defaults = fn.attr("__defaults__");
    // __defaults__ is None, not an empty tuple, when no parameter has a default, and len() of None
    // would raise.
    const int optional = defaults.is_none() ? 0 : static_cast<int>(py::len(defaults));
    // The defaults belong to the last positional parameters, so they set the lower bound. `def
    // scale(self, x, y, z)` accepts exactly 3; with a default on all three, positional and
    // optional are both 3 and 0 to 3 are accepted; `def scale(self)` accepts 0 only.
    return nbArgs <= positional && nbArgs >= positional - optional;
}

namespace {

using ItemPtr = std::shared_ptr<SceneItem>;
using CmdPtr = std::shared_ptr<UndoableCommand>;

// A reader (nbArgs 0) or an executing form (nbArgs > 0) whose Python name is
// shared with the other; `fallback` runs when Python does not override it.
template <typename R, typename Self, typename F, typename... Args>
R overloaded(const Self* self, const char* name, F&& fallback, Args... args) {
    {
        // The block limits this hold on the GIL to the lookup and the Python call, so `fallback`
        // does not run under a lock taken here. `o` is declared after `gil` and so is destroyed
        // before it, as dropping a Python reference requires the GIL.
        py::gil_scoped_acquire gil;
        py::function o = VeskPy::getOverride(self, name);
        // The number of C++ arguments picks the form. If a Python class defines only
        // `scale(self)`, scale() goes to Python, while scale(1, 2, 3) finds an override that does
        // not fit and goes on to the fallback, just as if no override existed.
        if (o && takesArgs(o, sizeof...(Args))) return overrideResult<R>(o(args...), name);
    }
    return fallback();
}

// Throws through pybind11_fail, so a missing override reaches Python as a RuntimeError. Being
// [[noreturn]], it lets the fallback lambdas that declare a result type end in this call without a
// return statement.
[[noreturn]] void pure(const char* cls, const char* name) {
    py::pybind11_fail(std::string("Tried to call pure virtual function \"") + cls + "::" + name +
                      "\"");
}

// For commands a Python class must supply: with no override the call throws. The name is pasted
// together, so `translate` makes translateCmd, and that is also the method name looked up in
// Python.
#define VESK_PY_XYZ_CMD(name)                                                                      \
    CmdPtr name##Cmd(double x, double y, double z) override {                                      \
        PYBIND11_OVERRIDE_PURE(CmdPtr, Transform3d, name##Cmd, x, y, z);                           \
    }
// For optional commands: without a Python override, Transform3d's own implementation answers.
#define VESK_PY_XYZ_CMD_DEFAULT(name)                                                              \
    CmdPtr name##Cmd(double x, double y, double z) override {                                      \
        PYBIND11_OVERRIDE(CmdPtr, Transform3d, name##Cmd, x, y, z);                                \
    }
// Fits only names the reader does not share, such as translate beside translation. The lookup goes
// by name alone, so with a shared name it could pass x, y and z to a Python method meant as the
// reader.
#define VESK_PY_XYZ_EXEC(name)                                                                     \
    void name(double x, double y, double z) override {                                             \
        PYBIND11_OVERRIDE(void, Transform3d, name, x, y, z);                                       \
    }
// The empty argument after the last comma is how pybind11's override macros are written for a
// method without parameters.
#define VESK_PY_XYZ_READ_PURE(name)                                                                \
    Vector3d name() const override {                                                               \
        PYBIND11_OVERRIDE_PURE(Vector3d, Transform3d, name, );                                     \
    }
// Same form as the pure reader, but falls back to the value Transform3d itself returns.
#define VESK_PY_XYZ_READ(name)                                                                     \
    Vector3d name() const override {                                                               \
        PYBIND11_OVERRIDE(Vector3d, Transform3d, name, );                                          \
    }
// Reader and executing form of one name.
#define VESK_PY_XYZ_SHARED(name, readerIsPure)                                                     \
    void name(double x, double y, double z) override {                                             \
        overloaded<void>(                                                                          \
            static_cast<const Transform3d*>(this), #name, [&] { Transform3d::name(x, y, z); }, x,  \
            y, z);                                                                                 \
    }                                                                                              \
    Vector3d name() const override {                                                               \
        return overloaded<Vector3d>(static_cast<const Transform3d*>(this), #name,                  \
                                    [&]() -> Vector3d {                                            \
                                        if (readerIsPure) pure("Transform3d", #name);              \
                                        return readDefault##name();                                \
                                    });                                                            \
    }

// Carries virtual calls made by C++ to the methods of a Python subclass. The PyBacked base marks
// such objects: the bindings below test for it with dynamic_cast to decide between a virtual call
// and a direct call of the base implementation.
class PyTransform3d : public Transform3d, public PyBacked {
public:
    // Written by hand because the result is a reference, and the Path coming from Python is a
    // temporary that needs somewhere to live. Each call asks Python again and overwrites fPath, so
    // a reference from an earlier call then shows the newest path; copy it to keep the old value.
    const Path& path() const override {
        py::gil_scoped_acquire gil;
        py::function o = VeskPy::getOverride(static_cast<const Transform3d*>(this), "path");
        if (!o) pure("Transform3d", "path");
        fPath = overrideResult<Path>(o(), "path"); // kept here: the caller gets a reference
        return fPath;
    }
    ItemPtr sceneItem() const override {
        PYBIND11_OVERRIDE_PURE(ItemPtr, Transform3d, sceneItem, );
    }
    // Commands for translate, rotate, scale, rotatePivot and scalePivot are required; the other
    // four have a default. Names shared by reader and executing form must use the SHARED macro,
    // which counts arguments. Its flag says whether a missing reader throws (true) or returns the
    // base value (false).
    VESK_PY_XYZ_CMD(translate)
    VESK_PY_XYZ_EXEC(translate)
    VESK_PY_XYZ_READ_PURE(translation)
    VESK_PY_XYZ_CMD(rotate)
    VESK_PY_XYZ_EXEC(rotate)
    VESK_PY_XYZ_READ_PURE(rotation)
    VESK_PY_XYZ_CMD(scale)
    VESK_PY_XYZ_SHARED(scale, true)
    VESK_PY_XYZ_CMD(rotatePivot)
    VESK_PY_XYZ_SHARED(rotatePivot, true)
    VESK_PY_XYZ_CMD(scalePivot)
    VESK_PY_XYZ_SHARED(scalePivot, true)
    VESK_PY_XYZ_CMD_DEFAULT(translateRotatePivot)
    VESK_PY_XYZ_EXEC(translateRotatePivot)
    VESK_PY_XYZ_READ(rotatePivotTranslation)
    VESK_PY_XYZ_CMD_DEFAULT(translateScalePivot)
    VESK_PY_XYZ_EXEC(translateScalePivot)
    VESK_PY_XYZ_READ(scalePivotTranslation)
    VESK_PY_XYZ_CMD_DEFAULT(rotateAxis)
    VESK_PY_XYZ_SHARED(rotateAxis, false)
    VESK_PY_XYZ_CMD_DEFAULT(shear)
    VESK_PY_XYZ_SHARED(shear, false)
    CmdPtr setMatrixCmd(const Matrix4d& m) override {
        PYBIND11_OVERRIDE_PURE(CmdPtr, Transform3d, setMatrixCmd, m);
    }
    // Optional in Python: without an override, Transform3d::setMatrix runs.
    void setMatrix(const Matrix4d& m) override {
        PYBIND11_OVERRIDE(void, Transform3d, setMatrix, m);
    }
    // The local matrix and the two segment matrices have no default and must come from Python. No
    // trampoline exists here for inclusiveMatrix or exclusiveMatrix, so C++ callers of those do
    // not reach a Python method of that name.
    Matrix4d matrix() const override { PYBIND11_OVERRIDE_PURE(Matrix4d, Transform3d, matrix, ); }
    Matrix4d segmentInclusiveMatrix() const override {
        PYBIND11_OVERRIDE_PURE(Matrix4d, Transform3d, segmentInclusiveMatrix, );
    }
    Matrix4d segmentExclusiveMatrix() const override {
        PYBIND11_OVERRIDE_PURE(Matrix4d, Transform3d, segmentExclusiveMatrix, );
    }

private:
    // VESK_PY_XYZ_SHARED pastes the name onto readDefault, so these must be spelled exactly so,
    // and each name used with that macro needs one. For this and the next two the flag is true and
    // pure() throws first; the body is there so that the macro compiles.
    Vector3d readDefaultscale() const { return {}; }
    Vector3d readDefaultrotatePivot() const { return {}; }
    Vector3d readDefaultscalePivot() const { return {}; }
    // The qualified call skips virtual dispatch. A plain rotateAxis() would land in the override
    // above, find no fitting Python method, come back here and never end. The same holds for
    // shear.
    Vector3d readDefaultrotateAxis() const { return Transform3d::rotateAxis(); }
    Vector3d readDefaultshear() const { return Transform3d::shear(); }
    // Backs the reference path() returns, and is mutable because path() is const. The reference is
    // good only as long as this object lives.
    mutable Path fPath;
};

// Lets a runtime's handler be written in Python. transform3d has to be overridden, or a C++ call
// to it throws; editTransform3d may be left out.
class PyTransform3dHandler : public Transform3dHandler, public PyBacked {
public:
    std::shared_ptr<Transform3d> transform3d(const ItemPtr& item) const override {
        PYBIND11_OVERRIDE_PURE(std::shared_ptr<Transform3d>, Transform3dHandler, transform3d, item);
    }
    // Without a Python override the base version runs, so a handler that treats all hints alike
    // need not define this.
    std::shared_ptr<Transform3d> editTransform3d(const ItemPtr& item,
                                                 const EditTransform3dHint& hint) const override {
        PYBIND11_OVERRIDE(std::shared_ptr<Transform3d>, Transform3dHandler, editTransform3d, item,
                          hint);
    }
};

// Each camera parameter has one name for setter and reader, so both go through overloaded(). With
// `def focalLength(self)` in Python, the reader calls it and the setter falls back to
// Camera::focalLength(value); with `def focalLength(self, *args)` both reach Python. The reader
// has no default and throws when nothing fits.
#define VESK_PY_CAMERA(name)                                                                       \
    CmdPtr name##Cmd(float value) override {                                                       \
        PYBIND11_OVERRIDE_PURE(CmdPtr, Camera, name##Cmd, value);                                  \
    }                                                                                              \
    void name(float value) override {                                                              \
        overloaded<void>(                                                                          \
            static_cast<const Camera*>(this), #name, [&] { Camera::name(value); }, value);         \
    }                                                                                              \
    float name() const override {                                                                  \
        return overloaded<float>(static_cast<const Camera*>(this), #name,                          \
                                 []() -> float { pure("Camera", #name); });                        \
    }

// The camera counterpart of PyTransform3d, with the same PyBacked mark for the bindings to test.
class PyCamera : public Camera, public PyBacked {
public:
    // Stores the Python result in fPath before returning, as the reference would otherwise point
    // to a temporary; the next call replaces it.
    const Path& path() const override {
        py::gil_scoped_acquire gil;
        py::function o = VeskPy::getOverride(static_cast<const Camera*>(this), "path");
        if (!o) pure("Camera", "path");
        fPath = overrideResult<Path>(o(), "path");
        return fPath;
    }
    ItemPtr sceneItem() const override { PYBIND11_OVERRIDE_PURE(ItemPtr, Camera, sceneItem, ); }
    VESK_PY_CAMERA(horizontalAperture)
    VESK_PY_CAMERA(verticalAperture)
    VESK_PY_CAMERA(horizontalApertureOffset)
    VESK_PY_CAMERA(verticalApertureOffset)
    VESK_PY_CAMERA(fStop)
    VESK_PY_CAMERA(focalLength)
    VESK_PY_CAMERA(focusDistance)
    VESK_PY_CAMERA(nearClipPlane)
    VESK_PY_CAMERA(farClipPlane)
    CmdPtr projectionCmd(Projection p) override {
        PYBIND11_OVERRIDE_PURE(CmdPtr, Camera, projectionCmd, p);
    }
    // Spelled out because VESK_PY_CAMERA makes float parameters only, while this one takes an
    // enum. The rule is the same: a Python `projection` is used here only if it accepts one
    // argument.
    void projection(Projection p) override {
        overloaded<void>(
            static_cast<const Camera*>(this), "projection", [&] { Camera::projection(p); }, p);
    }
    // Used when the Python method accepts no arguments; otherwise it throws, as there is no
    // default projection to report.
    Projection projection() const override {
        return overloaded<Projection>(static_cast<const Camera*>(this), "projection",
                                      []() -> Projection { pure("Camera", "projection"); });
    }

private:
    mutable Path fPath;
};

// Its one method is required: a Python handler without `camera` throws when C++ asks it for an
// interface.
class PyCameraHandler : public CameraHandler, public PyBacked {
public:
    std::shared_ptr<Camera> camera(const ItemPtr& item) const override {
        PYBIND11_OVERRIDE_PURE(std::shared_ptr<Camera>, CameraHandler, camera, item);
    }
};

// The observer registry statics shared by Transform3d and Camera.
template <typename C, typename Cls> void bindRegistry(Cls& cls, const char* what) {
    // A std::string, so that + can join the text. The c_str() pointers below come from temporaries
    // that last until the whole chained statement ends, and pybind11 copies the doc text while
    // defining each function.
    const std::string w(what);
    // `C` selects whose static functions are bound. The two hasObservers share a Python name, so
    // overload_cast names the C++ one meant, and pybind11 tries them in the order given: Path
    // first, then the runtime id.
    cls.def_static("addObserver", &C::addObserver, py::arg("item"), py::arg("observer"),
                   ("Registers `observer` on the item's path for " + w + " changes.").c_str())
        .def_static("removeObserver", &C::removeObserver, py::arg("item"), py::arg("observer"),
                    "Unregisters `observer` from the item's path.")
        .def_static("nbObservers", &C::nbObservers, py::arg("item"),
                    "Live observers on the item's path.")
        .def_static("hasObserver", &C::hasObserver, py::arg("item"), py::arg("observer"),
                    "Whether `observer` is registered on the item's path.")
        .def_static("hasObservers", py::overload_cast<const Path&>(&C::hasObservers),
                    py::arg("path"), "Whether the registry has an entry for exactly `path`.")
        .def_static("hasObservers", py::overload_cast<Rtid>(&C::hasObservers), py::arg("runTimeId"),
                    "Whether items of the runtime have observers.")
        .def_static("notify", &C::notify, py::arg("path"),
                    ("Delivers a change to the observers of exactly `path` (" + w + ").").c_str());
}

} // namespace

// The order of registration matters. pybind11 turns default arguments into Python objects at the
// moment a function is defined, so EditTransform3dHint must be known before editTransform3d is
// given one as its default, and likewise the Type enum before the hint's constructor.
void bindTransforms(py::module_& m) {
    py::class_<EditTransform3dHint> hint(m, "EditTransform3dHint",
                                         "Which part of the transform the caller means to edit.");
    // export_values also puts the names on the enclosing class, so EditTransform3dHint.RotatePivot
    // works as well as EditTransform3dHint.Type.RotatePivot.
    py::enum_<EditTransform3dHint::Type>(hint, "Type", "The part to edit.")
        .value("Transform", EditTransform3dHint::Transform)
        .value("RotatePivot", EditTransform3dHint::RotatePivot)
        .value("ScalePivot", EditTransform3dHint::ScalePivot)
        .export_values();
    hint.def(py::init<EditTransform3dHint::Type>(),
             py::arg("type") = EditTransform3dHint::Transform, "A hint of `type`.")
        .def("type", &EditTransform3dHint::type, "The part to edit.")
        .def(
            "__eq__",
            [](const EditTransform3dHint& a, const EditTransform3dHint& b) {
                // With is_operator, comparing a hint to an unrelated object gives NotImplemented,
                // which Python resolves to unequal, instead of a TypeError. __hash__ uses the same
                // value, so equal hints land in the same dict slot; it must be defined because
                // pybind11 otherwise makes a class with __eq__ unhashable.
                return a.type() == b.type();
            },
            py::is_operator(), "Same type.")
        .def(
            "__hash__", [](const EditTransform3dHint& h) { return static_cast<int>(h.type()); },
            "The type's value.")
        .def(py::pickle(
                 [](const EditTransform3dHint& h) {
                     // The state is a tuple of one int; the loader below expects exactly this
                     // shape, so the two must change together.
                     return py::make_tuple(static_cast<int>(h.type()));
                 },
                 [](const py::tuple& t) {
                     // A tuple of any other length becomes -1 and goes through the same range
                     // check as a stored value.
                     const int type = t.size() == 1 ? t[0].cast<int>() : -1;
                     // Checks the number before the cast, because static_cast would accept one
                     // that matches no enumerator. The bounds name the first and last type, so a
                     // type added after ScalePivot needs the upper bound moved, or its pickles
                     // would be refused.
                     if (type < EditTransform3dHint::Transform ||
                         type > EditTransform3dHint::ScalePivot)
                         throw py::value_error("EditTransform3dHint state: (type,)");
                     return EditTransform3dHint(static_cast<EditTransform3dHint::Type>(type));
                 }),
             "Pickled by value.");
    copyable<EditTransform3dHint>(hint);

    Class<Transform3d, PyTransform3d, std::shared_ptr<Transform3d>> t(
        m, "Transform3d",
        "Reads and edits the 3D transform of one item. Each edit comes as ...Cmd (a command), "
        "an executing form and a reader. A Python implementation that overrides a reader "
        "sharing its name with the executing form (scale, rotatePivot, scalePivot, rotateAxis, "
        "shear) may take *args to override both.");
    t.def(py::init<>(), "Derive to implement the interface for a runtime.")
        .def_static("transform3d", &Transform3d::transform3d, py::arg("item"),
                    "The interface on `item`, or None.")
        .def_static("editTransform3d", &Transform3d::editTransform3d, py::arg("item"),
                    py::arg("hint") = EditTransform3dHint(),
                    "The interface to edit the part `hint` names.");
    bindRegistry<Transform3d>(t, "transform");
    // C++ returns a reference here, but pybind11 copies such results by default, so the Path
    // Python holds does not change when fPath is overwritten later.
    t.def("path", &Transform3d::path, "The item's path.")
        .def("sceneItem", &Transform3d::sceneItem, "The item.");
// The executing forms reached from Python on a Python object run the
// library's own implementation: Python found no override of its own (or
// asked for the base one), and a virtual call would come back to Python.
#define VESK_PY_XYZ_BIND(cmd, exec, read, doc)                                                     \
    t.def(#cmd, &Transform3d::cmd, py::arg("x"), py::arg("y"), py::arg("z"),                       \
          "A command to " doc "; None when not offered.")                                          \
        .def(                                                                                      \
            #exec,                                                                                 \
            [](Transform3d& self, double x, double y, double z) {                                  \
                if (dynamic_cast<PyBacked*>(&self))                                                \
                    self.Transform3d::exec(x, y, z);                                               \
                else                                                                               \
                    self.exec(x, y, z);                                                            \
            },                                                                                     \
            py::arg("x"), py::arg("y"), py::arg("z"), "Executes " #cmd " once.")                   \
        .def(#read, py::overload_cast<>(&Transform3d::read, py::const_), "The current value.");
    // Where exec and read are the same name, both are registered as overloads and the arguments
    // decide: scale(1, 2, 3) executes, scale() reads. The last argument must be a string literal,
    // since it is joined to its neighbours at compile time: "rotate (degrees)" gives "A command to
    // rotate (degrees); None when not offered."
    VESK_PY_XYZ_BIND(translateCmd, translate, translation, "translate")
    VESK_PY_XYZ_BIND(rotateCmd, rotate, rotation, "rotate (degrees)")
    VESK_PY_XYZ_BIND(scaleCmd, scale, scale, "scale")
    VESK_PY_XYZ_BIND(rotatePivotCmd, rotatePivot, rotatePivot, "set the rotate pivot")
    VESK_PY_XYZ_BIND(scalePivotCmd, scalePivot, scalePivot, "set the scale pivot")
    VESK_PY_XYZ_BIND(translateRotatePivotCmd, translateRotatePivot, rotatePivotTranslation,
                     "set the rotate pivot translation")
    VESK_PY_XYZ_BIND(translateScalePivotCmd, translateScalePivot, scalePivotTranslation,
                     "set the scale pivot translation")
    VESK_PY_XYZ_BIND(rotateAxisCmd, rotateAxis, rotateAxis, "set the rotate axis")
    VESK_PY_XYZ_BIND(shearCmd, shear, shear, "shear")
#undef VESK_PY_XYZ_BIND
    t.def("setMatrixCmd", &Transform3d::setMatrixCmd, py::arg("m"), "A command setting the matrix.")
        .def(
            "setMatrix",
            [](Transform3d& self, const Matrix4d& m) {
                // The cast looks sideways from Transform3d to the separate base PyBacked and gives
                // null for an object implemented in C++. That one needs the virtual call to reach
                // its own setMatrix. For a Python subclass calling super().setMatrix(m), the
                // qualified call goes straight to the library version instead of looking for the
                // Python override again.
                if (dynamic_cast<PyBacked*>(&self))
                    self.Transform3d::setMatrix(m);
                else
                    self.setMatrix(m);
            },
            py::arg("m"), "Executes setMatrixCmd once.")
        .def("matrix", &Transform3d::matrix, "The item's local matrix.")
        .def("segmentInclusiveMatrix", &Transform3d::segmentInclusiveMatrix,
             "The matrix within the item's runtime, with its own transform.")
        .def("segmentExclusiveMatrix", &Transform3d::segmentExclusiveMatrix,
             "The matrix within the item's runtime, without its own transform.")
        .def("inclusiveMatrix", &Transform3d::inclusiveMatrix,
             "The world matrix across all runtimes.")
        .def("exclusiveMatrix", &Transform3d::exclusiveMatrix,
             "The world matrix across all runtimes, without the item's own transform.");

    // Comes after Transform3d and the hint, so that the signatures pybind11 writes into the docs
    // show their Python names and not the C++ ones.
    Class<Transform3dHandler, PyTransform3dHandler, std::shared_ptr<Transform3dHandler>>(
        m, "Transform3dHandler", "Makes Transform3d interfaces for a runtime's items.")
        .def(py::init<>(), "Derive to implement the handler.")
        .def("transform3d", &Transform3dHandler::transform3d, py::arg("item"),
             "The interface on `item`, or None.")
        .def("editTransform3d", &Transform3dHandler::editTransform3d, py::arg("item"),
             py::arg("hint"), "The interface to edit what `hint` names; default: transform3d.");

    // Kept in a variable because the nested enum, the registry functions and the macro below all
    // add to the same class.
    Class<Camera, PyCamera, std::shared_ptr<Camera>> c(
        m, "Camera",
        "Reads and edits the optical parameters of a camera item. Each parameter has ...Cmd, an "
        "executing setter and a reader of one name; a Python implementation takes *args in "
        "that name to override both.");
    // Registered before the projection methods so that their generated signatures can name it;
    // export_values also allows Camera.Perspective.
    py::enum_<Camera::Projection>(c, "Projection", "Perspective or orthographic.")
        .value("Perspective", Camera::Perspective)
        .value("Orthographic", Camera::Orthographic)
        .export_values();
    c.def(py::init<>(), "Derive to implement the interface for a runtime.")
        .def_static("camera", &Camera::camera, py::arg("item"),
                    "The interface on `item`, or None.");
    bindRegistry<Camera>(c, "camera");
    c.def("path", &Camera::path, "The camera item's path.")
        .def("sceneItem", &Camera::sceneItem, "The item.");
#define VESK_PY_CAMERA_BIND(name)                                                                  \
    c.def(#name "Cmd", &Camera::name##Cmd, py::arg("value"), "A command setting " #name ".")       \
        .def(                                                                                      \
            #name,                                                                                 \
            [](Camera& self, Float value) {                                                        \
                if (dynamic_cast<PyBacked*>(&self))                                                \
                    self.Camera::name(value);                                                      \
                else                                                                               \
                    self.name(value);                                                              \
            },                                                                                     \
            py::arg("value"), "Sets " #name " through " #name "Cmd.")                              \
        .def(#name, py::overload_cast<>(&Camera::name, py::const_), "The current " #name ".");
    // Each line adds a command maker, a setter and a reader: focalLength(50) sets and
    // focalLength() reads, chosen by argument count. The setter makes the same PyBacked test as
    // the transform bindings, so super().focalLength(v) in a Python camera runs the library's
    // setter.
    VESK_PY_CAMERA_BIND(horizontalAperture)
    VESK_PY_CAMERA_BIND(verticalAperture)
    VESK_PY_CAMERA_BIND(horizontalApertureOffset)
    VESK_PY_CAMERA_BIND(verticalApertureOffset)
    VESK_PY_CAMERA_BIND(fStop)
    VESK_PY_CAMERA_BIND(focalLength)
    VESK_PY_CAMERA_BIND(focusDistance)
    VESK_PY_CAMERA_BIND(nearClipPlane)
    VESK_PY_CAMERA_BIND(farClipPlane)
#undef VESK_PY_CAMERA_BIND
    c.def("projectionCmd", &Camera::projectionCmd, py::arg("projection"),
          "A command setting the projection.")
        .def(
            "projection",
            [](Camera& self, Camera::Projection p) {
                // Same choice as for the other parameters: the base setter directly for a Python
                // camera, the virtual one for a camera implemented in C++.
                if (dynamic_cast<PyBacked*>(&self))
                    self.Camera::projection(p);
                else
                    self.projection(p);
            },
            py::arg("projection"), "Sets the projection through projectionCmd.")
        .def("projection", py::overload_cast<>(&Camera::projection, py::const_),
             "The current projection.");

    // A Python subclass must define `camera`; the base declares it pure, so calling it through
    // super() ends in the trampoline's error.
    Class<CameraHandler, PyCameraHandler, std::shared_ptr<CameraHandler>>(
        m, "CameraHandler", "Makes Camera interfaces for a runtime's items.")
        .def(py::init<>(), "Derive to implement the handler.")
        .def("camera", &CameraHandler::camera, py::arg("item"),
             "The interface on `item`, or None.");
}

} // namespace VeskPy
