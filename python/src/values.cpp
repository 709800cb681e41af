// SPDX-License-Identifier: Apache-2.0
// Values: Value, the vector, colour, matrix and box types, version
// information, log and handleAssert.
#include "common.h"

#include <vesk/log.h>
#include <vesk/types.h>
#include <vesk/value.h>
#include <vesk/versionInfo.h>
#include <vesk/veskAssert.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <sstream>

namespace VeskPy {

using namespace Vesk_v3;

namespace {} // namespace

// Converting an out-of-range double to float is undefined in C++, so the range is tested before
// the cast: 1e39 raises OverflowError, since FLT_MAX is about 3.4e38. Infinity and NaN are not
// finite, skip the test and keep their meaning as floats. A value too small for a float is not an
// error; it rounds towards zero.
float toFloat(double value) {
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX)) {
        // The Python error must be set before the throw, because error_already_set takes over
        // whatever exception is pending when it is constructed.
        PyErr_SetString(PyExc_OverflowError, (py::repr(py::float_(value)).cast<std::string>() +
                                              " is out of the range of a C++ float")
                                                 .c_str());
        throw py::error_already_set();
    }
    return static_cast<float>(value);
}

namespace {

// Goes through Python's repr, which gives the shortest digits that read back as the same double
// and keeps the ".0" of whole numbers, so 1 prints as 1.0 and shows its type.
std::string fmt(double v) {
    return py::repr(py::float_(v)).cast<std::string>();
}
// Widening is exact, so the text shows the value the float really holds: 0.1f prints as
// 0.10000000149011612, not 0.1.
std::string fmt(float v) {
    return fmt(static_cast<double>(v));
}
std::string fmt(int v) {
    return std::to_string(v);
}

// A number of type T, or TypeError (never the cast error's RuntimeError);
// OverflowError for a float out of range.
template <typename T> T number(const py::handle& h) {
    // Param<T> is also the parameter type of the (x, y, z) constructor in bindVector, so an item
    // of a sequence and a separate argument are converted by the same rules.
    py::detail::make_caster<Param<T>> caster;
    // The second argument allows converting loads, not just exact types. A refused load returns
    // false, which is turned into a TypeError naming the class of the object received.
    if (!caster.load(h, true))
        throw py::type_error("expected a number, got " + std::string(py::str(py::type::of(h))));
    return static_cast<T>(py::detail::cast_op<Param<T>>(caster));
}
template <typename T> T item(const py::sequence& s, std::size_t i) {
    return number<T>(s[i]);
}

// Registers one Python class for one component type; bindValues calls it for int, float and
// double. The name pointer is kept by the __repr__ lambda for as long as the class exists, so pass
// a string literal or something that lives equally long.
template <typename T> void bindVector(py::module_& m, const char* name, const char* doc) {
    using V = TypedVector3<T>;
    py::class_<V> cls(m, name, doc);
    cls.def(py::init<>(), "(0, 0, 0).")
        .def(py::init([](Param<T> x, Param<T> y, Param<T> z) { return V(x, y, z); }), py::arg("x"),
             py::arg("y"), py::arg("z"), "(x, y, z).")
        .def(py::init([](const py::sequence& s) {
                 // A str is a Python sequence too, so "123" would pass the length test and fail
                 // only at its first item; it is refused here with the clearer message.
                 if (py::isinstance<py::str>(s) || py::len(s) != 3)
                     throw py::type_error("expected a sequence of 3 numbers");
                 return V(item<T>(s, 0), item<T>(s, 1), item<T>(s, 2));
             }),
             py::arg("xyz"), "From a sequence of three numbers.")
        .def("set", mapped<V>(&V::set), py::arg("x"), py::arg("y"), py::arg("z"),
             "Sets the three values.")
        .def("x", &V::x, "The x value.")
        .def("y", &V::y, "The y value.")
        .def("z", &V::z, "The z value.")
        .def(
            "__eq__", [](const V& a, const V& b) { return a == b; }, py::is_operator(),
            "Exact comparison.")
        .def(
            "__ne__", [](const V& a, const V& b) { return a != b; }, py::is_operator(), "Not ==.")
        .def(
            "__len__", [](const V&) { return 3; }, "3.")
        .def(
            "__getitem__",
            [](const V& v, py::ssize_t i) {
                // Negative indexes count from the end, as in a Python list: -1 becomes 2 and -3
                // becomes 0, while -4 becomes -1 and is caught by the next test.
                if (i < 0) i += 3;
                if (i < 0 || i > 2) throw py::index_error("vector index out of range");
                return i == 0 ? v.x() : i == 1 ? v.y() : v.z();
            },
            py::arg("index"), "x, y or z by index.")
        .def(
            "__iter__", [](const V& v) { return py::iter(py::make_tuple(v.x(), v.y(), v.z())); },
            "x, y, z.")
        .def(
            "__repr__",
            [name](const V& v) {
                // fmt is chosen by the component type, so integer vectors print without a decimal
                // point, as in vesk.Vector3i(1, 2, 3), and floating ones with it, as in
                // vesk.Vector3d(1.0, 2.0, 3.0).
                return std::string("vesk.") + name + "(" + fmt(v.x()) + ", " + fmt(v.y()) + ", " +
                       fmt(v.z()) + ")";
            },
            "vesk.<Type>(x, y, z).")
        .def(py::pickle([](const V& v) { return py::make_tuple(v.x(), v.y(), v.z()); },
                        [](const py::tuple& t) {
                            // The state can come from any pickle, so its length is tested before
                            // indexing and its items go through number, which raises TypeError for
                            // a non-number.
                            if (t.size() != 3) throw py::type_error("state: (x, y, z)");
                            return V(number<T>(t[0]), number<T>(t[1]), number<T>(t[2]));
                        }),
             "Pickled by value.");
    copyable<V>(cls);
    // Lets a bound function that expects this vector accept (1, 2, 3) directly. pybind11 makes the
    // conversion by calling the class with the tuple, and it drops an error raised there, so a
    // tuple of the wrong length is reported as an argument mismatch instead of with the
    // constructor's message.
    py::implicitly_convertible<py::tuple, V>();
    py::implicitly_convertible<py::list, V>();
}

// Shared by the constructor, the setter of the matrix property and unpickling. The result is built
// in a local and returned only when all sixteen numbers have converted, so a failed assignment to
// the property leaves the old matrix untouched.
Matrix4d matrixFrom(const py::sequence& rows) {
    if (py::isinstance<py::str>(rows) || py::len(rows) != 4)
        throw py::type_error("expected 4 rows of 4 numbers");
    Matrix4d m{};
    for (std::size_t i = 0; i < 4; ++i) {
        py::object rowObj = rows[i];
        // The row is tested before it is used as a sequence, so a flat list such as [1, 2, 3, 4],
        // whose length is right, gets the message about rows.
        if (!py::isinstance<py::sequence>(rowObj) || py::isinstance<py::str>(rowObj))
            throw py::type_error("expected 4 rows of 4 numbers");
        py::sequence row = rowObj;
        if (py::len(row) != 4) throw py::type_error("expected 4 rows of 4 numbers");
        for (std::size_t j = 0; j < 4; ++j)
            m.matrix[i][j] = number<double>(row[j]);
    }
    return m;
}

// Builds a new list of tuples on each call. It is a snapshot: changing the list in Python does not
// change the matrix.
py::list matrixRows(const Matrix4d& m) {
    py::list rows;
    for (const auto& r : m.matrix)
        rows.append(py::make_tuple(r[0], r[1], r[2], r[3]));
    return rows;
}

// Whether `h` is numpy's bool, which has an __index__ but is no integer.
bool isNumpyBool(PyObject* h) {
    // The type is recognised by name, which needs neither numpy's headers nor an import of numpy.
    // Both names are listed because numpy releases differ in what they call this type.
    const char* name = Py_TYPE(h)->tp_name;
    return std::strcmp(name, "numpy.bool_") == 0 || std::strcmp(name, "numpy.bool") == 0;
}

// Whether `h` is an integer of another class (numpy.int64): it has __index__
// and is no float.
bool isIndex(PyObject* h) {
    // A plain int passes as well, since it has __index__. So does a numpy bool that offers
    // __index__, which is why valueFrom tests isNumpyBool before this.
    return !PyFloat_Check(h) && !PyBool_Check(h) && PyIndex_Check(h);
}

// Whether `h` is a number of another class that converts to float
// (numpy.float32): it has __float__ and no __index__.
bool isFloatLike(PyObject* h) {
    // A class may have no number table at all, or one without a float slot, as str does, so both
    // pointers are tested.
    const PyNumberMethods* number = Py_TYPE(h)->tp_as_number;
    return number && number->nb_float && !PyIndex_Check(h);
}

// Value from a Python bool, int, float or str, in that order (bool is an int);
// integers of other classes through __index__, floats through __float__.
Value valueFrom(const py::object& h) {
    // Must come before the integer test: bool is a subclass of int, so PyLong_Check accepts True
    // and the value would be remembered as the int 1.
    if (PyBool_Check(h.ptr())) return Value(h.cast<bool>());
    // PyObject_IsTrue answers 1, 0 or -1 for an error; comparing with 1 keeps -1 from counting as
    // true.
    if (isNumpyBool(h.ptr())) return Value(PyObject_IsTrue(h.ptr()) == 1);
    if (PyLong_Check(h.ptr()) || isIndex(h.ptr())) {
        // PyNumber_Index returns a new reference, which the steal hands to the object for release.
        // It returns null when a class's own __index__ raises, and that exception is passed on.
        auto index = py::reinterpret_steal<py::object>(PyNumber_Index(h.ptr()));
        if (!index) throw py::error_already_set();
        int overflow = 0;
        // Two tests are needed. For 2**70 the call sets overflow and returns -1, which by itself
        // would look like a valid value; 2**40 fits a long long and is caught only by the
        // comparison with INT_MAX.
        const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
        if (overflow || v < INT_MIN || v > INT_MAX)
            throw py::value_error("Value: int out of the range of a C++ int");
        return Value(static_cast<int>(v));
    }
    if (PyFloat_Check(h.ptr()) || isFloatLike(h.ptr())) {
        const double v = PyFloat_AsDouble(h.ptr());
        // -1.0 is both a legal result and the error mark of PyFloat_AsDouble, so only a pending
        // exception tells a failure from a real -1.0.
        if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return Value(v);
    }
    if (PyUnicode_Check(h.ptr())) {
        Py_ssize_t size = 0;
        const char* text = PyUnicode_AsUTF8AndSize(h.ptr(), &size);
        if (!text) {
            // Python's own encoding error is pending at this point and has to be cleared before a
            // different exception is thrown in its place.
            PyErr_Clear();
            throw py::value_error("Value: the str is not encodable as UTF-8 (it holds a lone "
                                  "surrogate)");
        }
        // The buffer belongs to the str object, so the text is copied. Passing the size keeps any
        // NUL characters inside the text, where a plain C string would end at the first.
        return Value(std::string(text, static_cast<std::size_t>(size)));
    }
    throw py::type_error("Value() takes bool, int, float or str, not " +
                         std::string(py::str(py::type::of(h).attr("__name__"))));
}

// The value as the Python object of its remembered type; str for Value().
py::object valueTo(const Value& v) {
    // The inverse of valueFrom, used by value(), repr and pickling. The tests look at the
    // remembered type, not at the text, so a Value made from the str "1" comes back as a str.
    if (v.isType<bool>()) return py::bool_(v.get<bool>());
    if (v.isType<int>()) return py::int_(v.get<int>());
    // valueFrom does not produce this case, because Python floats reach it as doubles; both C++
    // types become a Python float.
    if (v.isType<float>()) return py::float_(v.get<float>());
    if (v.isType<double>()) return py::float_(v.get<double>());
    // Reached by text and by a Value without a type, which yields its text.
    return py::str(v.get<std::string>());
}

// isType and get take the Python type: bool, int, float or str.
template <typename F> auto byType(const py::handle& type, F&& f) {
    // Compares type objects by identity, so bool is not taken for int and a subclass of a listed
    // type is refused. f receives a default-constructed value only to carry the C++ type, which
    // callers read with decltype; its result must have the same type in all four branches.
    if (type.ptr() == reinterpret_cast<PyObject*>(&PyBool_Type)) return f(bool());
    if (type.ptr() == reinterpret_cast<PyObject*>(&PyLong_Type)) return f(int());
    if (type.ptr() == reinterpret_cast<PyObject*>(&PyFloat_Type)) return f(double());
    if (type.ptr() == reinterpret_cast<PyObject*>(&PyUnicode_Type)) return f(std::string());
    throw py::type_error("expected one of the types bool, int, float, str");
}

} // namespace

// Vector3d is registered before BBox3d, whose constructor takes two of them, so the signature
// pybind11 generates for the box shows the Python class name.
void bindValues(py::module_& m) {
    // --- Value -----------------------------------------------------------------
    py::class_<Value> valueClass(m, "Value",
                                 "A bool, int, float (stored as double) or str kept as text; "
                                 "equality compares the text.");
    valueClass.def(py::init<>(), "Empty text, no type.")
        .def(py::init(&valueFrom), py::arg("value"), "From a bool, int, float or str.")
        .def(
            "isType",
            [](const Value& v, const py::object& type) {
                return byType(type, [&](auto t) { return v.isType<decltype(t)>(); });
            },
            py::arg("type"), "Whether the value was made from `type` (bool, int, float, str).")
        .def("isFloat", &Value::isType<float>, "Whether the value was made from a C++ float.")
        .def(
            "get",
            [](const Value& v, const py::object& type) -> py::object {
                // The explicit py::object return type is required: without it the branches of
                // byType would deduce different return types.
                return byType(type,
                              [&](auto t) -> py::object { return py::cast(v.get<decltype(t)>()); });
            },
            py::arg("type"), "The text parsed as `type` (bool, int, float, str).")
        .def("value", &valueTo, "The value as a Python object of its remembered type.")
        .def("typeName", &Value::typeName, "The C++ run-time type name; empty for Value().")
        .def("empty", &Value::empty, "Whether the text is empty.")
        // Only Values compare: Value(1) and Value("1") are equal by their text,
        // so no hash could agree with both 1 and "1" were scalars equal too.
        .def(
            "__eq__",
            [](const Value& a, const py::object& b) -> py::object {
                // b is a plain object because a const Value& parameter would let the implicit
                // conversions registered below turn 1 into a Value that equals Value("1"). On
                // NotImplemented Python tries the other operand and then falls back to identity,
                // so Value(1) == 1 is False. The singleton is borrowed so that the returned object
                // holds its own reference.
                if (!py::isinstance<Value>(b))
                    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                return py::bool_(a == b.cast<const Value&>());
            },
            py::is_operator(),
            "Text equality with another Value; a bool, int, float or str is never equal (compare "
            "value()).")
        .def(
            "__ne__",
            [](const Value& a, const py::object& b) -> py::object {
                // The same fallback makes Value(1) != 1 True.
                if (!py::isinstance<Value>(b))
                    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                return py::bool_(a != b.cast<const Value&>());
            },
            py::is_operator(), "Not ==.")
        .def(
            "__hash__", [](const Value& v) { return py::hash(py::str(v.get<std::string>())); },
            "The hash of the text, as == compares.")
        .def("__str__", &Value::get<std::string>, "The text.")
        .def("__int__", &Value::get<int>, "The text read as an int.")
        .def("__float__", &Value::get<double>, "The text read as a float.")
        .def(
            "__repr__",
            [](const Value& v) {
                // The type name, not the text, separates Value() from Value(""), which prints as
                // vesk.Value('').
                if (v.typeName().empty()) return std::string("vesk.Value()");
                return "vesk.Value(" + py::repr(valueTo(v)).cast<std::string>() + ")";
            },
            "vesk.Value(<value>).")
        .def(py::pickle(
                 [](const Value& v) {
                     // An empty tuple stands for a Value without a type. Otherwise the state is
                     // the Python object itself, so Value(3) is stored as (3,) and valueFrom
                     // recovers the type from it.
                     return v.typeName().empty() ? py::tuple() : py::make_tuple(valueTo(v));
                 },
                 [](const py::tuple& t) { return t.empty() ? Value() : valueFrom(t[0]); }),
             "Pickled by value.");
    // Each of these conversions calls Value(obj), so valueFrom still decides the type: True also
    // passes the int check but becomes a bool Value.
    py::implicitly_convertible<py::bool_, Value>();
    py::implicitly_convertible<py::int_, Value>();
    py::implicitly_convertible<py::float_, Value>();
    py::implicitly_convertible<py::str, Value>();
    // Integers of other classes (numpy.int64), as Value() takes them.
    py::detail::get_type_info(typeid(Value))
        ->implicit_conversions.push_back([](PyObject* obj, PyTypeObject* type) -> PyObject* {
            // Null without a pending exception tells pybind11 that this conversion does not apply.
            if (!isIndex(obj)) return nullptr;
            PyObject* result = PyObject_CallOneArg(reinterpret_cast<PyObject*>(type), obj);
            // A converter must not leave an exception behind. An integer beyond the int range,
            // such as numpy.int64(2**40), therefore counts as not convertible, and the call fails
            // as an argument mismatch.
            if (!result) PyErr_Clear();
            return result;
        });
    copyable<Value>(valueClass);

    // --- Vectors, colours, matrices, boxes -------------------------------------
    bindVector<int>(m, "Vector3i", "Three ints.");
    bindVector<float>(m, "Vector3f", "Three single-precision floats.");
    bindVector<double>(m, "Vector3d", "Three doubles.");

    // Follows the pattern of bindVector, written out because the accessors are named r, g and b. A
    // change to the indexing, pickling or conversion rules there usually belongs here too.
    py::class_<Color3f> color(m, "Color3f", "An RGB colour of single-precision floats.");
    color.def(py::init<>(), "(0, 0, 0).")
        .def(py::init([](Float r, Float g, Float b) { return Color3f(r, g, b); }), py::arg("r"),
             py::arg("g"), py::arg("b"), "(r, g, b).")
        .def(py::init([](const py::sequence& s) {
                 // Refuses a str for the same reason as the vector constructor.
                 if (py::isinstance<py::str>(s) || py::len(s) != 3)
                     throw py::type_error("expected a sequence of 3 numbers");
                 return Color3f(item<float>(s, 0), item<float>(s, 1), item<float>(s, 2));
             }),
             py::arg("rgb"), "From a sequence of three numbers.")
        .def("set", mapped<Color3f>(&Color3f::set), py::arg("r"), py::arg("g"), py::arg("b"),
             "Sets r, g, b.")
        .def("r", &Color3f::r, "Red.")
        .def("g", &Color3f::g, "Green.")
        .def("b", &Color3f::b, "Blue.")
        .def(
            "__eq__", [](const Color3f& a, const Color3f& b) { return a == b; }, py::is_operator(),
            "Exact comparison.")
        .def(
            "__ne__", [](const Color3f& a, const Color3f& b) { return a != b; }, py::is_operator(),
            "Not ==.")
        .def(
            "__len__", [](const Color3f&) { return 3; }, "3.")
        .def(
            "__getitem__",
            [](const Color3f& c, py::ssize_t i) {
                // c[-1] is blue and c[-3] is red; c[-4] stays negative and raises IndexError.
                if (i < 0) i += 3;
                if (i < 0 || i > 2) throw py::index_error("colour index out of range");
                return i == 0 ? c.r() : i == 1 ? c.g() : c.b();
            },
            py::arg("index"), "r, g or b by index.")
        .def(
            "__iter__",
            [](const Color3f& c) { return py::iter(py::make_tuple(c.r(), c.g(), c.b())); },
            "r, g, b.")
        .def(
            "__repr__",
            [](const Color3f& c) {
                return "vesk.Color3f(" + fmt(c.r()) + ", " + fmt(c.g()) + ", " + fmt(c.b()) + ")";
            },
            "vesk.Color3f(r, g, b).")
        .def(py::pickle([](const Color3f& c) { return py::make_tuple(c.r(), c.g(), c.b()); },
                        [](const py::tuple& t) {
                            // Unpickling applies the same length and number checks as building a
                            // colour from a sequence.
                            if (t.size() != 3) throw py::type_error("state: (r, g, b)");
                            return Color3f(number<float>(t[0]), number<float>(t[1]),
                                           number<float>(t[2]));
                        }),
             "Pickled by value.");
    copyable<Color3f>(color);
    py::implicitly_convertible<py::tuple, Color3f>();
    py::implicitly_convertible<py::list, Color3f>();

    py::class_<Matrix4d> matrix(m, "Matrix4d", py::buffer_protocol(),
                                "Sixteen doubles, row-major, acting on row vectors. Supports the "
                                "buffer protocol: numpy.asarray(m) is a 4x4 view without a copy.");
    // The end of this chain sets __hash__ to None, so a matrix cannot be a dict key or set member:
    // it compares by value and can be changed in place.
    matrix.def(py::init([]() { return Matrix4d{}; }), "All zeros.")
        .def(py::init(&matrixFrom), py::arg("rows"), "From 4 rows of 4 numbers.")
        .def_buffer([](Matrix4d& m) {
            // The strides are 32 bytes per row and 8 per column, so m[1, 2] lies 48 bytes in, the
            // seventh double. This relies on the sixteen doubles being contiguous and row-major.
            // The buffer is writable and points into the object itself, so writing to a numpy view
            // changes the matrix.
            return py::buffer_info(&m.matrix[0][0], sizeof(double),
                                   py::format_descriptor<double>::format(), 2, {4, 4},
                                   {4 * sizeof(double), sizeof(double)});
        })
        .def_property(
            "matrix", [](const Matrix4d& m) { return matrixRows(m); },
            [](Matrix4d& m, const py::sequence& rows) { m = matrixFrom(rows); },
            "The rows, as a list of 4 tuples; assign 4 rows of 4 numbers.")
        .def("__mul__", &Matrix4d::operator*, py::is_operator(), "The matrix product.")
        .def(
            "__eq__",
            [](const Matrix4d& a, const Matrix4d& b) {
                // Stops at the first difference. The comparison is that of C++ doubles: 0.0 equals
                // -0.0, and a matrix holding NaN is not equal even to itself.
                for (int i = 0; i < 4; ++i)
                    for (int j = 0; j < 4; ++j)
                        if (a.matrix[i][j] != b.matrix[i][j]) return false;
                return true;
            },
            py::is_operator(), "Exact comparison of the sixteen values.")
        .def(
            "__getitem__",
            [](const Matrix4d& m, std::pair<int, int> ij) {
                // Unlike the vectors, negative indexes are not wrapped: m[-1, 0] raises
                // IndexError. The test guards a raw array access.
                if (ij.first < 0 || ij.first > 3 || ij.second < 0 || ij.second > 3)
                    throw py::index_error("matrix index out of range");
                return m.matrix[ij.first][ij.second];
            },
            py::arg("index"), "m[row, column].")
        .def(
            "__setitem__",
            [](Matrix4d& m, std::pair<int, int> ij, double v) {
                // Tested before the write, so a bad index changes nothing.
                if (ij.first < 0 || ij.first > 3 || ij.second < 0 || ij.second > 3)
                    throw py::index_error("matrix index out of range");
                m.matrix[ij.first][ij.second] = v;
            },
            py::arg("index"), py::arg("value"), "m[row, column] = value.")
        .def(
            "__len__", [](const Matrix4d&) { return 4; }, "4 rows.")
        .def(
            "__iter__", [](const Matrix4d& m) { return py::iter(matrixRows(m)); },
            "The rows, as tuples.")
        .def(
            "__repr__",
            [](const Matrix4d& m) {
                // The text nests the rows as a list of tuples, a form that the constructor accepts
                // again.
                return "vesk.Matrix4d(" + py::repr(matrixRows(m)).cast<std::string>() + ")";
            },
            "vesk.Matrix4d([rows]).")
        .def(py::pickle([](const Matrix4d& m) { return py::make_tuple(matrixRows(m)); },
                        [](const py::tuple& t) { return matrixFrom(t[0]); }),
             "Pickled by value.")
        .attr("__hash__") = py::none();
    copyable<Matrix4d>(matrix);
    // These conversions run matrixFrom through the constructor, so a list of the wrong shape does
    // not match the argument.
    py::implicitly_convertible<py::list, Matrix4d>();
    py::implicitly_convertible<py::tuple, Matrix4d>();
    // Any other 4x4 sequence too (a numpy array), as Matrix4d(rows) takes it.
    py::implicitly_convertible<py::sequence, Matrix4d>();

    py::class_<BBox3d> box(m, "BBox3d",
                           "An axis-aligned box; BBox3d() has both corners at the origin.");
    // The corners may be given as tuples, thanks to the implicit conversions of Vector3d. Reading
    // min or max gives a reference into the box that keeps the box alive, so box.min.set(1, 2, 3)
    // changes the box itself.
    box.def(py::init<>(), "Both corners at the origin.")
        .def(py::init<const Vector3d&, const Vector3d&>(), py::arg("min"), py::arg("max"),
             "From two corners.")
        .def_readwrite("min", &BBox3d::min, "The lower corner.")
        .def_readwrite("max", &BBox3d::max, "The upper corner.")
        .def(
            "__eq__", [](const BBox3d& a, const BBox3d& b) { return a == b; }, py::is_operator(),
            "Both corners equal.")
        .def(
            "__ne__", [](const BBox3d& a, const BBox3d& b) { return a != b; }, py::is_operator(),
            "Not ==.")
        .def(
            "__repr__",
            [](const BBox3d& b) {
                // Each corner is turned into a Python object to reuse the repr of Vector3d, which
                // gives vesk.BBox3d(vesk.Vector3d(...), vesk.Vector3d(...)).
                return "vesk.BBox3d(" + py::repr(py::cast(b.min)).cast<std::string>() + ", " +
                       py::repr(py::cast(b.max)).cast<std::string>() + ")";
            },
            "vesk.BBox3d(min, max).")
        .def(py::pickle([](const BBox3d& b) { return py::make_tuple(b.min, b.max); },
                        [](const py::tuple& t) {
                            // The state holds two Vector3d objects, each pickled by its own rules,
                            // so only the count is checked here.
                            if (t.size() != 2) throw py::type_error("state: (min, max)");
                            return BBox3d(t[0].cast<Vector3d>(), t[1].cast<Vector3d>());
                        }),
             "Pickled by value.");
    copyable<BBox3d>(box);

    // --- Diagnostics and version -----------------------------------------------
    py::class_<VersionInfo>(m, "VersionInfo", "The version of the Vesk library in use.")
        .def_static("getMajorVersion", &VersionInfo::getMajorVersion, "The major version.")
        .def_static("getMinorVersion", &VersionInfo::getMinorVersion, "The minor version.")
        .def_static("getPatchLevel", &VersionInfo::getPatchLevel, "The patch level.")
        .def_static("getBuildNumber", &VersionInfo::getBuildNumber, "The build number.")
        .def_static("getGitCommit", &VersionInfo::getGitCommit, "The commit id of the sources.")
        .def_static("getGitBranch", &VersionInfo::getGitBranch, "The branch of the sources.")
        .def_static("getBuildDate", &VersionInfo::getBuildDate, "When the library was built.");

    // <cmath> also declares functions called log; the argument list picks the reporting one. The C
    // strings point into the parameters and are valid only during the call.
    m.def(
        "log",
        [](const std::string& function, const std::string& file, int line,
           const std::string& message) { log(function.c_str(), file.c_str(), line, message); },
        py::arg("function"), py::arg("file"), py::arg("line"), py::arg("message"),
        "Writes a report to the standard error stream: the message, then File, Line and "
        "Function lines.");
    // None arrives as an empty optional and is passed on as a null pointer, which keeps a missing
    // description distinct from an empty one. The pointer refers to the string inside the
    // optional, which lives until the call ends.
    m.def(
        "handleAssert",
        [](const std::string& function, const std::string& file, int line,
           const std::string& expression, const std::optional<std::string>& description) {
            handleAssert(function.c_str(), file.c_str(), line, expression.c_str(),
                         description ? description->c_str() : nullptr);
        },
        py::arg("function"), py::arg("file"), py::arg("line"), py::arg("expression"),
        py::arg("description") = py::none(),
        "Writes an assertion report and raises AssertionException with it.");
}

} // namespace VeskPy
