// Attributes of the reference runtime: one attribute class per kind, all
// made from one template that reads and writes the model, and the
// Attributes interface that hands them out. Every change, of a value or of
// metadata, notifies Attributes::notify with an AttributeChanged. The set
// commands are the library's defaults (setCmd, setMetadataCmd), which
// capture the previous value through get() and restore it through set().
#include "refInternal.h"

#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/value.h>

#include <cstdlib>
#include <stdexcept>

using namespace Vesk_v3;

namespace VeskRef {

namespace {

// Model <-> value type conversions, exact for every kind (numbers are kept
// as doubles, which hold every bool, int and float exactly).
template <typename T> struct Conv;
// Any number other than 0 reads as true, and a bool is stored as exactly 1 or 0.
template <> struct Conv<bool> {
    static bool get(const Attr& a) { return a.num[0] != 0; }
    static void set(Attr& a, bool v) { a.num[0] = v ? 1 : 0; }
};
template <> struct Conv<int> {
    static int get(const Attr& a) { return static_cast<int>(a.num[0]); }
    static void set(Attr& a, int v) { a.num[0] = v; }
};
template <> struct Conv<float> {
    static float get(const Attr& a) { return static_cast<float>(a.num[0]); }
    static void set(Attr& a, float v) { a.num[0] = v; }
};
template <> struct Conv<double> {
    static double get(const Attr& a) { return a.num[0]; }
    static void set(Attr& a, double v) { a.num[0] = v; }
};
// Strings live in `text`, separate from the numbers in `num`.
template <> struct Conv<std::string> {
    static std::string get(const Attr& a) { return a.text; }
    static void set(Attr& a, const std::string& v) { a.text = v; }
};
template <> struct Conv<Color3f> {
    static Color3f get(const Attr& a) {
        return Color3f(static_cast<float>(a.num[0]), static_cast<float>(a.num[1]),
                       static_cast<float>(a.num[2]));
    }
    static void set(Attr& a, const Color3f& v) { a.num = {v.r(), v.g(), v.b()}; }
};
// Shared by the three vector types, with C as the component type: x, y and z are num[0] to num[2],
// so the int vector (1, 2, 3) is stored as 1.0, 2.0, 3.0 and cast back on reading.
template <typename C> struct ConvVec {
    static TypedVector3<C> get(const Attr& a) {
        return TypedVector3<C>(static_cast<C>(a.num[0]), static_cast<C>(a.num[1]),
                               static_cast<C>(a.num[2]));
    }
    static void set(Attr& a, const TypedVector3<C>& v) {
        a.num = {static_cast<double>(v.x()), static_cast<double>(v.y()),
                 static_cast<double>(v.z())};
    }
};
template <> struct Conv<Vector3i> : ConvVec<int> {};
template <> struct Conv<Vector3f> : ConvVec<float> {};
template <> struct Conv<Vector3d> : ConvVec<double> {};

// Stores a value as a type tag and its text. A type outside the five gets an empty tag, which
// toValue() turns into an empty Value, so such metadata keeps its key but does not come back as a
// value.
Meta toMeta(const Value& v) {
    const char* type = v.isType<bool>()          ? "bool"
                       : v.isType<int>()         ? "int"
                       : v.isType<float>()       ? "float"
                       : v.isType<double>()      ? "double"
                       : v.isType<std::string>() ? "string"
                                                 : "";
    return {type, v.get<std::string>()};
}

// Rebuilds the value from tag and text, the inverse of toMeta() for its five tags. A bool is true
// for a nonzero number or the word true: strtol gives 0 for "true", so the text is compared too.
// Text that does not start with a number reads as 0, and "12ab" with the tag int as 12.
Value toValue(const Meta& m) {
    const char* text = m.text.c_str();
    if (m.type == "bool") return Value(std::strtol(text, nullptr, 10) != 0 || m.text == "true");
    if (m.type == "int") return Value(static_cast<int>(std::strtol(text, nullptr, 10)));
    if (m.type == "float") return Value(std::strtof(text, nullptr));
    if (m.type == "double") return Value(std::strtod(text, nullptr));
    if (m.type == "string") return Value(m.text);
    return Value();
}

// What every attribute kind shares: identity, documentation, text and metadata.
template <typename Base> class RefAttr : public Base {
public:
    RefAttr(std::shared_ptr<RuntimeData> rt, const SceneItem::Ptr& item, NodeId node,
            std::string name)
        : Base(item), fRt(std::move(rt)), fNode(node), fName(std::move(name)) {}

    // Objects of these classes are made by RefAttributes::attribute() for attributes found on the
    // node, so there is a value to read.
    bool hasValue() const override { return true; }
    std::string name() const override { return fName; }
    std::string documentation() const override { return attr().doc; }
    std::string string() const override { return formatAttrValue(attr()); }
    Value getMetadata(const std::string& key) const override {
        const auto it = attr().metadata.find(key);
        // A missing key gives an empty Value, not an error; hasMetadata() tells the two apart.
        return it == attr().metadata.end() ? Value() : toValue(it->second);
    }
    bool setMetadata(const std::string& key, const Value& value) override {
        // Adds the key or replaces its old value, and notifies even when the new value equals the
        // old one.
        attrMut().metadata[key] = toMeta(value);
        changed();
        return true;
    }
    bool clearMetadata(const std::string& key) override {
        // Removing a key that is not there changes nothing, so observers hear nothing and the
        // caller gets false.
        if (attrMut().metadata.erase(key) == 0) return false;
        changed();
        return true;
    }
    bool hasMetadata(const std::string& key) const override {
        return attr().metadata.count(key) != 0;
    }

protected:
    // Looked up by node and name on each call instead of keeping a pointer, which could dangle
    // when the node's attributes move in memory. The result is dereferenced directly, so the
    // attribute has to exist on the node as long as this object is used.
    const Attr& attr() const { return *fRt->scene.attr(fNode, fName); }
    Attr& attrMut() { return *fRt->scene.attr(fNode, fName); }
    // Call it after the write, so that an observer reading the attribute gets the new value.
    void changed() { notifyAttribute(*fRt, fNode, fName); }

private:
    std::shared_ptr<RuntimeData> fRt;
    NodeId fNode;
    std::string fName;
};

// Joins a library attribute type with the matching Conv. A further value type needs a Conv
// specialization and a case in RefAttributes::attribute().
template <typename T> class RefTypedAttr : public RefAttr<TypedAttribute<T>> {
public:
    using RefAttr<TypedAttribute<T>>::RefAttr;
    T get() const override { return Conv<T>::get(this->attr()); }
    void set(const T& value) override {
        Conv<T>::set(this->attrMut(), value);
        this->changed();
    }
};

class RefEnumAttr : public RefAttr<AttributeEnumString> {
public:
    using RefAttr::RefAttr;
    std::string get() const override { return attr().text; }
    // Refuses a value outside the enumeration, so no command can store one.
    void set(const std::string& value) override {
        const auto& values = attr().enumValues;
        // An empty list means no restriction, and any string is accepted. The check comes before
        // the write, so after a refusal the model is unchanged and no one is notified.
        if (!values.empty() && std::find(values.begin(), values.end(), value) == values.end()) {
            std::string list;
            for (const auto& v : values)
                list += (list.empty() ? "" : ", ") + v;
            throw std::invalid_argument("'" + value + "' is not a value of " + name() + " (" +
                                        list + ").");
        }
        attrMut().text = value;
        changed();
    }
    EnumValues getEnumValues() const override { return attr().enumValues; }
};

// For kinds without a typed class here: callers get the native type name and, from the base, the
// text and metadata, but no typed get() or set().
class RefGenericAttr : public RefAttr<AttributeGeneric> {
public:
    using RefAttr::RefAttr;
    std::string nativeType() const override { return attr().nativeType; }
};

class RefAttributes : public Attributes {
public:
    RefAttributes(std::shared_ptr<RuntimeData> rt, SceneItem::Ptr item, NodeId node)
        : fRt(std::move(rt)), fItem(std::move(item)), fNode(node) {}

    SceneItem::Ptr sceneItem() const override { return fItem; }
    std::string attributeType(const std::string& name) override {
        const Attr* a = fRt->scene.attr(fNode, name);
        // An unknown name gives kInvalid here and null from attribute(), so neither call throws
        // for it.
        return a ? kindName(a->kind) : Attribute::kInvalid;
    }
    std::shared_ptr<Attribute> attribute(const std::string& name) override {
        const Attr* a = fRt->scene.attr(fNode, name);
        if (!a) return nullptr;
        // The class has to match the kind, because Conv reads the numbers or the text without
        // checking which one the attribute uses. A kind without a case ends at the null below.
        // Each call makes a new object; the state is in the model, so two objects for one
        // attribute see the same value.
        switch (a->kind) {
        case AttrKind::Bool:
            return make<RefTypedAttr<bool>>(name);
        case AttrKind::Int:
            return make<RefTypedAttr<int>>(name);
        case AttrKind::Float:
            return make<RefTypedAttr<float>>(name);
        case AttrKind::Double:
            return make<RefTypedAttr<double>>(name);
        case AttrKind::String:
            return make<RefTypedAttr<std::string>>(name);
        case AttrKind::ColorFloat3:
            return make<RefTypedAttr<Color3f>>(name);
        case AttrKind::EnumString:
            return make<RefEnumAttr>(name);
        case AttrKind::Int3:
            return make<RefTypedAttr<Vector3i>>(name);
        case AttrKind::Float3:
            return make<RefTypedAttr<Vector3f>>(name);
        case AttrKind::Double3:
            return make<RefTypedAttr<Vector3d>>(name);
        case AttrKind::Generic:
            return make<RefGenericAttr>(name);
        }
        return nullptr;
    }
    // Names come in the order in which the node stores its attributes.
    std::vector<std::string> attributeNames() const override {
        std::vector<std::string> names;
        for (const auto& a : fRt->scene.node(fNode).attrs)
            names.push_back(a.name);
        return names;
    }
    bool hasAttribute(const std::string& name) const override {
        return fRt->scene.attr(fNode, name) != nullptr;
    }

private:
    // Through a shared pointer: the library's set commands need shared_from_this.
    template <typename A> std::shared_ptr<Attribute> make(const std::string& name) {
        return std::make_shared<A>(fRt, fItem, fNode, name);
    }

    // Shared with the attribute objects made here, so the runtime data stays alive while a caller
    // still holds one of them.
    std::shared_ptr<RuntimeData> fRt;
    SceneItem::Ptr fItem;
    NodeId fNode;
};

} // namespace

// `item` and `node` have to stand for the same object: the item is what callers get back, the node
// is where the values are read and written.
std::shared_ptr<Attributes> makeAttributes(const std::shared_ptr<RuntimeData>& rt,
                                           const SceneItem::Ptr& item, NodeId node) {
    return std::make_shared<RefAttributes>(rt, item, node);
}

} // namespace VeskRef
