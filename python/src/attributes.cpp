// SPDX-License-Identifier: Apache-2.0
// Attributes: the Attribute family (typed, enum-string, generic) and the
// Attributes interface with its handler and observers.
#include "common.h"

#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/attributesHandler.h>
#include <vesk/attributesNotification.h>

namespace VeskPy {

using namespace Vesk_v3;

namespace {

using ItemPtr = std::shared_ptr<SceneItem>;
using CmdPtr = std::shared_ptr<UndoableCommand>;

// The library's default set commands hold the attribute through
// shared_from_this, which shares the Python object's own holder. The command
// handed on also keeps the Python object, so its overrides outlive the script.
template <typename Base> CmdPtr keepingSelf(const Base* self, CmdPtr cmd) {
    // With no command there is nothing to tie the Python object to, so the empty pointer goes back
    // before the interpreter lock is taken.
    if (!cmd) return cmd;
    // The callers let go of the lock before calling here, so it is taken again for the lookup and
    // for the reference that PyRef is built from.
    py::gil_scoped_acquire gil;
    // Finds the Python object already registered for this C++ address as a Base; the lookup makes
    // no new wrapper. The result is a borrowed handle, and it is null when no Python object stands
    // for the address, in which case the command is returned as it came.
    py::handle obj = py::detail::get_object_handle(self, py::detail::get_type_info(typeid(Base)));
    if (!obj) return cmd;
    // The pair owns both the command and the Python reference, so they live and die together.
    auto kept = std::make_shared<std::pair<CmdPtr, PyRef>>(cmd, PyRef(obj));
    // This is the aliasing constructor of shared_ptr: the result points at the command but counts
    // references on the pair. Callers use it like the original pointer, and the Python object is
    // released only with the last copy. cmd.get() stays valid because the pair holds its own share
    // of the command.
    return CmdPtr(kept, cmd.get());
}

// Sends the virtual calls of an attribute class to the Python subclass. Base is Attribute itself
// or one of the classes derived from it, so these overrides are written once for the whole family.
template <typename Base> class PyAttributeT : public Base, public PyBacked {
public:
    using Base::Base;
    // The PURE macro looks up a Python method of that name, calls it and converts its result;
    // without one it raises, as there is no C++ body to fall back on. The trailing comma stands
    // for an empty argument list.
    bool hasValue() const override { PYBIND11_OVERRIDE_PURE(bool, Base, hasValue, ); }
    std::string name() const override { PYBIND11_OVERRIDE_PURE(std::string, Base, name, ); }
    std::string documentation() const override {
        PYBIND11_OVERRIDE_PURE(std::string, Base, documentation, );
    }
    // Delegates because the right macro depends on Base, which typeImpl settles at compile time.
    std::string type() const override { return typeImpl(); }
    std::string string() const override { PYBIND11_OVERRIDE_PURE(std::string, Base, string, ); }
    Value getMetadata(const std::string& key) const override {
        PYBIND11_OVERRIDE_PURE(Value, Base, getMetadata, key);
    }
    bool setMetadata(const std::string& key, const Value& value) override {
        PYBIND11_OVERRIDE_PURE(bool, Base, setMetadata, key, value);
    }
    // Written out instead of using the override macro because the fallback result has to pass
    // through keepingSelf. A command returned by a Python override is handed on without that
    // wrapping.
    CmdPtr setMetadataCmd(const std::string& key, const Value& value) override {
        {
            // The inner block limits the lock to the lookup, the Python call and the conversion of
            // its result; it is released before the C++ default runs.
            py::gil_scoped_acquire gil;
            // The cast selects the Base part of this object, which also has PyBacked as a base, so
            // the lookup gets a pointer of the bound type.
            if (py::function o =
                    VeskPy::getOverride(static_cast<const Base*>(this), "setMetadataCmd"))
                return overrideResult<CmdPtr>(o(key, value), "setMetadataCmd");
        }
        // The Base:: qualifier makes this a direct call. A virtual one would land in this override
        // again and recurse without end.
        return keepingSelf<Base>(this, Base::setMetadataCmd(key, value));
    }
    bool clearMetadata(const std::string& key) override {
        PYBIND11_OVERRIDE_PURE(bool, Base, clearMetadata, key);
    }
    bool hasMetadata(const std::string& key) const override {
        PYBIND11_OVERRIDE_PURE(bool, Base, hasMetadata, key);
    }

protected:
    std::string typeImpl() const {
        // Attribute has no type() body to fall back on, so a Python subclass of it must supply
        // one. The other classes fall back to Base::type(). The branch not taken is discarded
        // during instantiation, so Attribute never refers to a missing body.
        if constexpr (std::is_same_v<Base, Attribute>) {
            PYBIND11_OVERRIDE_PURE(std::string, Base, type, );
        } else {
            PYBIND11_OVERRIDE(std::string, Base, type, );
        }
    }
};

// Adds the value access shared by the attributes that hold a T. T must be exactly the value type
// of Base, as int is for TypedAttribute<int>, or the override specifiers fail to compile.
template <typename Base, typename T> class PyValueAttributeT : public PyAttributeT<Base> {
public:
    using PyAttributeT<Base>::PyAttributeT;
    T get() const override { PYBIND11_OVERRIDE_PURE(T, Base, get, ); }
    void set(const T& value) override { PYBIND11_OVERRIDE_PURE(void, Base, set, value); }
    // Follows the same pattern as setMetadataCmd: a Python setCmd wins, otherwise the default
    // command is made with the lock released and then tied to the Python object.
    CmdPtr setCmd(const T& value) override {
        {
            py::gil_scoped_acquire gil;
            if (py::function o = VeskPy::getOverride(static_cast<const Base*>(this), "setCmd"))
                return overrideResult<CmdPtr>(o(value), "setCmd");
        }
        return keepingSelf<Base>(this, Base::setCmd(value));
    }
};

// Takes get, set and setCmd from the string version of PyValueAttributeT, so only the list of
// choices is left to forward.
class PyAttributeEnumString : public PyValueAttributeT<AttributeEnumString, std::string> {
public:
    using PyValueAttributeT::PyValueAttributeT;
    EnumValues getEnumValues() const override {
        PYBIND11_OVERRIDE_PURE(EnumValues, AttributeEnumString, getEnumValues, );
    }
};

// Builds on PyAttributeT directly, since this kind has no typed get or set to forward.
class PyAttributeGeneric : public PyAttributeT<AttributeGeneric> {
public:
    using PyAttributeT::PyAttributeT;
    std::string nativeType() const override {
        PYBIND11_OVERRIDE_PURE(std::string, AttributeGeneric, nativeType, );
    }
};

// Lets a Python class implement the interface. Every method is required: a missing one raises when
// it is called, not when the object is made.
class PyAttributes : public Attributes, public PyBacked {
public:
    ItemPtr sceneItem() const override { PYBIND11_OVERRIDE_PURE(ItemPtr, Attributes, sceneItem, ); }
    std::string attributeType(const std::string& name) override {
        PYBIND11_OVERRIDE_PURE(std::string, Attributes, attributeType, name);
    }
    // A Python override may return None, which arrives in C++ as an empty pointer.
    std::shared_ptr<Attribute> attribute(const std::string& name) override {
        PYBIND11_OVERRIDE_PURE(std::shared_ptr<Attribute>, Attributes, attribute, name);
    }
    std::vector<std::string> attributeNames() const override {
        PYBIND11_OVERRIDE_PURE(std::vector<std::string>, Attributes, attributeNames, );
    }
    bool hasAttribute(const std::string& name) const override {
        PYBIND11_OVERRIDE_PURE(bool, Attributes, hasAttribute, name);
    }
};

// Lets a Python class act as a runtime's handler; None from its attributes method becomes an empty
// pointer, meaning the item has no interface.
class PyAttributesHandler : public AttributesHandler, public PyBacked {
public:
    std::shared_ptr<Attributes> attributes(const ItemPtr& item) const override {
        PYBIND11_OVERRIDE_PURE(std::shared_ptr<Attributes>, AttributesHandler, attributes, item);
    }
};

// Registers one TypedAttribute<T> under the given Python name. The compiler makes a separate
// trampoline for each T, so a new value type needs one more call here and a conversion for T known
// to pybind11.
template <typename T> void bindTyped(py::module_& m, const char* name, const char* doc) {
    using A = TypedAttribute<T>;
    // The shared_ptr holder must match the one used for Attribute, because pybind11 refuses a
    // derived class whose holder kind differs from its base's.
    Class<A, Attribute, PyValueAttributeT<A, T>, std::shared_ptr<A>>(m, name, doc)
        .def(py::init<const ItemPtr&>(), py::arg("item"), "An attribute of `item`.")
        .def("get", &A::get, "The value.")
        .def("set", &A::set, py::arg("value"), "Sets the value.")
        .def("setCmd", &A::setCmd, py::arg("value"),
             "A command setting `value`; undo sets the value get() returns now.")
        .def_property("value", &A::get, &A::set, "get() and set() as a property.");
}

} // namespace

// Order matters here: pybind11 looks up a base class when a derived one is registered, so
// Attribute has to come before the typed, enum and generic classes, or the import fails.
void bindAttributes(py::module_& m) {
    // Kept in a named variable because the constants below are set on the finished class object.
    Class<Attribute, PyAttributeT<Attribute>, std::shared_ptr<Attribute>> attr(
        m, "Attribute",
        "One named, typed property of a scene item; type() names its kind. Runtimes derive from "
        "the Attribute<Kind> classes.");
    // The class is abstract, so the constructor builds the trampoline even when Attribute is
    // instantiated directly; its required methods then raise when called.
    attr.def(py::init<const ItemPtr&>(), py::arg("item"), "An attribute of `item`.")
        .def("sceneItem", &Attribute::sceneItem, "The item this attribute belongs to.")
        .def("hasValue", &Attribute::hasValue, "Whether the attribute has a value.")
        .def("name", &Attribute::name, "The attribute's name.")
        .def("documentation", &Attribute::documentation, "The attribute's documentation.")
        .def("type", &Attribute::type, "One of the Attribute.k... names.")
        .def("string", &Attribute::string, "The current value as text.")
        .def("getMetadata", &Attribute::getMetadata, py::arg("key"), "The metadata under `key`.")
        .def("setMetadata", &Attribute::setMetadata, py::arg("key"), py::arg("value"),
             "Stores `value` under `key`.")
        .def("setMetadataCmd", &Attribute::setMetadataCmd, py::arg("key"), py::arg("value"),
             "A command storing `value` under `key`.")
        .def("clearMetadata", &Attribute::clearMetadata, py::arg("key"), "Clears `key`.")
        .def("hasMetadata", &Attribute::hasMetadata, py::arg("key"), "Whether `key` is set.");
    // Each constant is converted once, at import, and stored on the Python class, so subclasses
    // inherit it. Rebinding one in Python does not alter the C++ constant.
    attr.attr("kInvalid") = Attribute::kInvalid;
    attr.attr("kBool") = Attribute::kBool;
    attr.attr("kInt") = Attribute::kInt;
    attr.attr("kFloat") = Attribute::kFloat;
    attr.attr("kDouble") = Attribute::kDouble;
    attr.attr("kString") = Attribute::kString;
    attr.attr("kColorFloat3") = Attribute::kColorFloat3;
    attr.attr("kEnumString") = Attribute::kEnumString;
    attr.attr("kInt3") = Attribute::kInt3;
    attr.attr("kFloat3") = Attribute::kFloat3;
    attr.attr("kDouble3") = Attribute::kDouble3;
    attr.attr("kGeneric") = Attribute::kGeneric;
    attr.attr("kLocked") = Attribute::kLocked;

    bindTyped<bool>(m, "AttributeBool", "An attribute holding a bool.");
    // A Python integer that does not fit a C++ int is refused with TypeError, as is a Python
    // float; nothing is wrapped or truncated.
    bindTyped<int>(m, "AttributeInt", "An attribute holding an int.");
    // Python floats are doubles, so values are rounded on the way in: 0.1 reaches set() as a float
    // and comes back to Python as 0.10000000149011612.
    bindTyped<float>(m, "AttributeFloat", "An attribute holding a C++ float.");
    bindTyped<double>(m, "AttributeDouble", "An attribute holding a double.");
    bindTyped<std::string>(m, "AttributeString", "An attribute holding a str.");
    // For this and the vector types get() returns by value, so calling set on what the value
    // property returned changes a temporary copy. The script has to assign the changed object
    // back.
    bindTyped<Color3f>(m, "AttributeColorFloat3", "An attribute holding a Color3f.");
    bindTyped<Vector3i>(m, "AttributeInt3", "An attribute holding a Vector3i.");
    bindTyped<Vector3f>(m, "AttributeFloat3", "An attribute holding a Vector3f.");
    bindTyped<Vector3d>(m, "AttributeDouble3", "An attribute holding a Vector3d.");

    // Bound by hand because bindTyped would plug in PyValueAttributeT, which does not forward
    // getEnumValues.
    Class<AttributeEnumString, Attribute, PyAttributeEnumString,
          std::shared_ptr<AttributeEnumString>>(m, "AttributeEnumString",
                                                "A string chosen from a list.")
        .def(py::init<const ItemPtr&>(), py::arg("item"), "An attribute of `item`.")
        .def("get", &AttributeEnumString::get, "The value.")
        .def("set", &AttributeEnumString::set, py::arg("value"), "Sets the value.")
        .def("setCmd", &AttributeEnumString::setCmd, py::arg("value"), "A command setting `value`.")
        .def("getEnumValues", &AttributeEnumString::getEnumValues, "The allowed strings.")
        .def_property("value", &AttributeEnumString::get, &AttributeEnumString::set,
                      "get() and set() as a property.");
    // There is no get, set or value property here; scripts read such an attribute as text through
    // the inherited string().
    Class<AttributeGeneric, Attribute, PyAttributeGeneric, std::shared_ptr<AttributeGeneric>>(
        m, "AttributeGeneric", "An attribute of a kind the library has no class for.")
        .def(py::init<const ItemPtr&>(), py::arg("item"), "An attribute of `item`.")
        .def("nativeType", &AttributeGeneric::nativeType, "The runtime's name for the type.");

    using ObsPtr = std::shared_ptr<Observer>;
    // overload_cast picks one C++ overload by its parameter list, and pybind11 chooses among them
    // again at call time. Most pairs differ in argument count, but both hasObservers forms take
    // one argument, so there the argument's type decides. Binding __contains__ to hasAttribute
    // lets scripts write a test such as name in attributes.
    Class<Attributes, PyAttributes, std::shared_ptr<Attributes>>(
        m, "Attributes", "The attributes of one item; Attributes.attributes(item) gives one.")
        .def(py::init<>(), "Derive to implement the interface for a runtime.")
        .def_static("attributes", &Attributes::attributes, py::arg("item"),
                    "The interface on `item`, or None.")
        .def_static("addObserver",
                    py::overload_cast<const ItemPtr&, const ObsPtr&>(&Attributes::addObserver),
                    py::arg("item"), py::arg("observer"),
                    "Registers `observer` on the item's attribute changes.")
        .def_static("addObserver", py::overload_cast<const ObsPtr&>(&Attributes::addObserver),
                    py::arg("observer"), "Registers `observer` on every attribute change.")
        .def_static("removeObserver",
                    py::overload_cast<const ItemPtr&, const ObsPtr&>(&Attributes::removeObserver),
                    py::arg("item"), py::arg("observer"), "Unregisters a per-item observer.")
        .def_static("removeObserver", py::overload_cast<const ObsPtr&>(&Attributes::removeObserver),
                    py::arg("observer"), "Unregisters a global observer.")
        .def_static("nbObservers", py::overload_cast<const ItemPtr&>(&Attributes::nbObservers),
                    py::arg("item"), "Live observers of the item.")
        .def_static("nbObservers", py::overload_cast<>(&Attributes::nbObservers),
                    "Live global observers.")
        .def_static("hasObserver",
                    py::overload_cast<const ItemPtr&, const ObsPtr&>(&Attributes::hasObserver),
                    py::arg("item"), py::arg("observer"), "Whether `observer` observes the item.")
        .def_static("hasObserver", py::overload_cast<const ObsPtr&>(&Attributes::hasObserver),
                    py::arg("observer"), "Whether `observer` is a global observer.")
        .def_static("hasObservers", py::overload_cast<const Path&>(&Attributes::hasObservers),
                    py::arg("path"), "Whether exactly `path` has a per-item subject.")
        .def_static("hasObservers", py::overload_cast<Rtid>(&Attributes::hasObservers),
                    py::arg("runTimeId"), "Whether items of the runtime have registrations.")
        .def_static("notify", &Attributes::notify, py::arg("notification"),
                    "Delivers to the global observers, then to those of the path.")
        .def("sceneItem", &Attributes::sceneItem, "The item.")
        .def("attributeType", &Attributes::attributeType, py::arg("name"),
             "The type name of attribute `name`.")
        .def("attribute", &Attributes::attribute, py::arg("name"), "The attribute `name`, or None.")
        .def("attributeNames", &Attributes::attributeNames, "The attribute names.")
        .def("hasAttribute", &Attributes::hasAttribute, py::arg("name"),
             "Whether the item has attribute `name`.")
        .def("__contains__", &Attributes::hasAttribute, py::arg("name"), "hasAttribute(name).");
    // The shared_ptr holder lets C++ code share ownership of a handler written in Python, and
    // calls made through that pointer reach the script by way of PyAttributesHandler.
    Class<AttributesHandler, PyAttributesHandler, std::shared_ptr<AttributesHandler>>(
        m, "AttributesHandler", "Makes Attributes interfaces for a runtime's items.")
        .def(py::init<>(), "Derive to implement the handler.")
        .def("attributes", &AttributesHandler::attributes, py::arg("item"),
             "The interface on `item`, or None.");
}

} // namespace VeskPy
