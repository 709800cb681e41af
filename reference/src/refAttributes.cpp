// SPDX-License-Identifier: Apache-2.0
// Attributes of the reference runtime: one attribute class per kind, all
// made from one template that reads and writes the model, and the
// Attributes interface that hands them out. Every change, of a value or of
// metadata, notifies Attributes::notify with an AttributeChanged.
//
// The set commands (setCmd, setMetadataCmd) are the runtime's own, not the
// library's defaults: those remember the previous value through get() or a
// Value, and a Value keeps six significant digits, so an undo would not give
// back what the model held (0.123457 for 0.123456789). These remember the
// model's own stored form, refuse what the model cannot hold when they are
// made, and refuse to run on a node deleted meanwhile.
#include "refInternal.h"

#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/pathString.h>
#include <vesk/undoableCommand.h>
#include <vesk/value.h>

#include <cstdlib>
#include <stdexcept>

using namespace Vesk_v3;

namespace VeskRef {

namespace {

// Model <-> value type conversions, exact for every kind (numbers are kept
// as doubles, which hold every bool, int and float exactly).
template <typename T> struct Conv;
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

Meta toMeta(const Value& v) {
    const char* type = v.isType<bool>()          ? "bool"
                       : v.isType<int>()         ? "int"
                       : v.isType<float>()       ? "float"
                       : v.isType<double>()      ? "double"
                       : v.isType<std::string>() ? "string"
                                                 : "";
    return {type, v.get<std::string>()};
}

Value toValue(const Meta& m) {
    const char* text = m.text.c_str();
    if (m.type == "bool") return Value(std::strtol(text, nullptr, 10) != 0 || m.text == "true");
    if (m.type == "int") return Value(static_cast<int>(std::strtol(text, nullptr, 10)));
    if (m.type == "float") return Value(std::strtof(text, nullptr));
    if (m.type == "double") return Value(std::strtod(text, nullptr));
    if (m.type == "string") return Value(m.text);
    return Value();
}

// What an attribute command puts back: the stored value, or one metadata entry.
struct ValueState {
    Vec3 num;
    std::string text;
    void applyTo(Attr& a) const {
        a.num = num;
        a.text = text;
    }
};
struct MetaState {
    std::string key;
    bool had = false;
    Meta meta;
    void applyTo(Attr& a) const {
        if (had)
            a.metadata[key] = meta;
        else
            a.metadata.erase(key);
    }
};

void checkAttrLive(const RuntimeData& rt, NodeId node, const std::string& name) {
    checkLive(rt, node, ("set the attribute " + name + " of").c_str());
}

// The node of an attribute, unless its scene was replaced since.
NodeId heldNode(const RuntimeData& rt, const HeldNode& node, const std::string& name) {
    if (node.current(rt)) return node.id();
    return node.get(rt, ("use the attribute " + name + " of").c_str());
}

// Undo puts back the state before, redo the state after; both check first
// that the node is still in the scene.
template <typename State> class AttrCmd : public UndoableCommand {
public:
    AttrCmd(std::shared_ptr<RuntimeData> rt, NodeId node, std::string name, State before,
            State after)
        : fRt(std::move(rt)), fNode(*fRt, node), fName(std::move(name)), fBefore(std::move(before)),
          fAfter(std::move(after)) {}
    void undo() override { apply(fBefore); }
    void redo() override { apply(fAfter); }

private:
    void apply(const State& state) {
        const NodeId node = heldNode(*fRt, fNode, fName);
        checkAttrLive(*fRt, node, fName);
        state.applyTo(*fRt->scene.attr(node, fName));
        notifyAttribute(*fRt, node, fName);
    }
    std::shared_ptr<RuntimeData> fRt;
    HeldNode fNode;
    std::string fName;
    State fBefore, fAfter;
};

// What every attribute kind shares: identity, documentation, text and metadata.
template <typename Base> class RefAttr : public Base {
public:
    RefAttr(std::shared_ptr<RuntimeData> rt, const SceneItem::Ptr& item, NodeId node,
            std::string name)
        : Base(item), fRt(std::move(rt)), fHeld(*fRt, node), fName(std::move(name)) {}

    bool hasValue() const override { return true; }
    std::string name() const override { return fName; }
    std::string documentation() const override { return attr().doc; }
    std::string string() const override { return formatAttrValue(attr()); }
    Value getMetadata(const std::string& key) const override {
        const auto it = attr().metadata.find(key);
        return it == attr().metadata.end() ? Value() : toValue(it->second);
    }
    bool setMetadata(const std::string& key, const Value& value) override {
        checkMetadataKey(key);
        checkAttrLive(*fRt, node(), fName);
        attrMut().metadata[key] = toMeta(value);
        changed();
        return true;
    }
    std::shared_ptr<UndoableCommand> setMetadataCmd(const std::string& key,
                                                    const Value& value) override {
        checkMetadataKey(key);
        checkAttrLive(*fRt, node(), fName);
        const auto& metadata = attr().metadata;
        const auto it = metadata.find(key);
        MetaState before{key, it != metadata.end(), it != metadata.end() ? it->second : Meta()};
        return std::make_shared<AttrCmd<MetaState>>(fRt, node(), fName, std::move(before),
                                                    MetaState{key, true, toMeta(value)});
    }
    bool clearMetadata(const std::string& key) override {
        checkAttrLive(*fRt, node(), fName);
        if (attrMut().metadata.erase(key) == 0) return false;
        changed();
        return true;
    }
    bool hasMetadata(const std::string& key) const override {
        return attr().metadata.count(key) != 0;
    }

protected:
    const Attr& attr() const { return *fRt->scene.attr(node(), fName); }
    Attr& attrMut() { return *fRt->scene.attr(node(), fName); }
    void changed() { notifyAttribute(*fRt, node(), fName); }
    // Every use goes through here: a scene replaced since has other nodes
    // (or none) at the id, with other attributes.
    NodeId node() const { return heldNode(*fRt, fHeld, fName); }
    // Stores the value of `next` (its num and text), refusing what the
    // model cannot hold and a deleted node.
    void store(const Attr& next) {
        checkValue(next);
        ValueState{next.num, next.text}.applyTo(attrMut());
        changed();
    }
    // The command that stores the value of `next`, remembering the stored
    // value it replaces.
    std::shared_ptr<UndoableCommand> storeCmd(const Attr& next) {
        checkValue(next);
        const Attr& now = attr();
        return std::make_shared<AttrCmd<ValueState>>(
            fRt, node(), fName, ValueState{now.num, now.text}, ValueState{next.num, next.text});
    }
    void checkValue(const Attr& next) const {
        checkAttrLive(*fRt, node(), fName);
        const std::string problem = SceneModel::attrProblem(next);
        if (!problem.empty())
            throw std::invalid_argument("Cannot set the attribute " + fName + " of " +
                                        PathString::string(fRt->pathOf(node())) + ": " + problem +
                                        ".");
    }
    void checkMetadataKey(const std::string& key) const {
        const std::string problem = SceneModel::metadataKeyProblem(key);
        if (!problem.empty())
            throw std::invalid_argument("Cannot set metadata on the attribute " + fName + ": " +
                                        problem + ".");
    }

private:
    std::shared_ptr<RuntimeData> fRt;
    HeldNode fHeld;
    std::string fName;
};

template <typename T> class RefTypedAttr : public RefAttr<TypedAttribute<T>> {
public:
    using RefAttr<TypedAttribute<T>>::RefAttr;
    T get() const override { return Conv<T>::get(this->attr()); }
    void set(const T& value) override { this->store(with(value)); }
    std::shared_ptr<UndoableCommand> setCmd(const T& value) override {
        return this->storeCmd(with(value));
    }

private:
    Attr with(const T& value) const {
        Attr next = this->attr();
        Conv<T>::set(next, value);
        return next;
    }
};

class RefEnumAttr : public RefAttr<AttributeEnumString> {
public:
    using RefAttr::RefAttr;
    std::string get() const override { return attr().text; }
    // Refuses a value outside the enumeration, so no command can store one.
    void set(const std::string& value) override { store(with(value)); }
    std::shared_ptr<UndoableCommand> setCmd(const std::string& value) override {
        return storeCmd(with(value));
    }
    EnumValues getEnumValues() const override { return attr().enumValues; }

private:
    Attr with(const std::string& value) const {
        const auto& values = attr().enumValues;
        if (!values.empty() && std::find(values.begin(), values.end(), value) == values.end()) {
            std::string list;
            for (const auto& v : values)
                list += (list.empty() ? "" : ", ") + v;
            throw std::invalid_argument("'" + value + "' is not a value of " + name() + " (" +
                                        list + ").");
        }
        Attr next = attr();
        next.text = value;
        return next;
    }
};

class RefGenericAttr : public RefAttr<AttributeGeneric> {
public:
    using RefAttr::RefAttr;
    std::string nativeType() const override { return attr().nativeType; }
};

class RefAttributes : public Attributes {
public:
    RefAttributes(std::shared_ptr<RuntimeData> rt, SceneItem::Ptr item, NodeId node)
        : fRt(std::move(rt)), fItem(std::move(item)), fNode(*fRt, node) {}

    SceneItem::Ptr sceneItem() const override { return fItem; }
    std::string attributeType(const std::string& name) override {
        const Attr* a = fRt->scene.attr(node(), name);
        return a ? kindName(a->kind) : Attribute::kInvalid;
    }
    std::shared_ptr<Attribute> attribute(const std::string& name) override {
        const Attr* a = fRt->scene.attr(node(), name);
        if (!a) return nullptr;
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
    std::vector<std::string> attributeNames() const override {
        std::vector<std::string> names;
        for (const auto& a : fRt->scene.node(node()).attrs)
            names.push_back(a.name);
        return names;
    }
    bool hasAttribute(const std::string& name) const override {
        return fRt->scene.attr(node(), name) != nullptr;
    }

private:
    // Through a shared pointer: the library's set commands need shared_from_this.
    template <typename A> std::shared_ptr<Attribute> make(const std::string& name) {
        return std::make_shared<A>(fRt, fItem, node(), name);
    }

    NodeId node() const { return fNode.get(*fRt, "read the attributes of"); }

    std::shared_ptr<RuntimeData> fRt;
    SceneItem::Ptr fItem;
    HeldNode fNode;
};

} // namespace

std::shared_ptr<Attributes> makeAttributes(const std::shared_ptr<RuntimeData>& rt,
                                           const SceneItem::Ptr& item, NodeId node) {
    return std::make_shared<RefAttributes>(rt, item, node);
}

} // namespace VeskRef
