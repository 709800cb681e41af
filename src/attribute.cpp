// SPDX-License-Identifier: Apache-2.0
#include <vesk/attribute.h>

#include <vesk/sceneItem.h>
#include <vesk/undoableCommand.h>

namespace Vesk_v3 {

// Names the attribute kinds and builds the undoable commands that change an attribute's value or
// metadata. A command records the old state when it is made and changes nothing until redo() runs;
// undo() then restores that record. Value commands come from one shared helper, used by the typed
// attributes and the enum string alike, and each holds shared ownership of its attribute. An
// attribute must therefore already be owned by a shared_ptr when a command is requested.
const char* const Attribute::kInvalid = "Invalid";
const char* const Attribute::kBool = "Bool";
const char* const Attribute::kInt = "Int";
const char* const Attribute::kFloat = "Float";
const char* const Attribute::kDouble = "Double";
const char* const Attribute::kString = "String";
const char* const Attribute::kColorFloat3 = "ColorFloat3";
const char* const Attribute::kEnumString = "EnumString";
const char* const Attribute::kInt3 = "Int3";
const char* const Attribute::kFloat3 = "Float3";
const char* const Attribute::kDouble3 = "Double3";
const char* const Attribute::kGeneric = "Generic";
const char* const Attribute::kLocked = "Locked";

namespace {

// Sets a value on a typed (or enum-string) attribute A holding a T.
template <typename T, typename A> class SetUndoableCommand : public UndoableCommand {
public:
    SetUndoableCommand(const std::shared_ptr<A>& attribute, const T& previous, const T& value)
        : fAttribute(attribute), fPrevious(previous), fNew(value) {}

    // Both directions go through the attribute's own set(), so whatever that does on a change
    // happens on undo and redo too.
    void undo() override { fAttribute->set(fPrevious); }
    void redo() override { fAttribute->set(fNew); }

private:
    // Shared ownership keeps the attribute alive for as long as the command can still be undone or
    // redone.
    const std::shared_ptr<A> fAttribute;
    const T fPrevious;
    const T fNew;
};

// Stores one metadata entry; undo puts back what the key held when the
// command was made, or clears a key that held nothing.
class SetUndoableMetadataCommand : public UndoableCommand {
public:
    SetUndoableMetadataCommand(const std::shared_ptr<Attribute>& attribute, const std::string& key,
                               bool had, const Value& previous, const Value& value)
        : fAttribute(attribute), fKey(key), fHad(had), fPrevious(previous), fNew(value) {}

    void undo() override {
        // Storing fPrevious for a key that was absent would leave an entry where there was none.
        // For a new key, redo stores the value and undo removes the key again.
        if (fHad)
            fAttribute->setMetadata(fKey, fPrevious);
        else
            fAttribute->clearMetadata(fKey);
    }
    void redo() override { fAttribute->setMetadata(fKey, fNew); }

private:
    const std::shared_ptr<Attribute> fAttribute;
    const std::string fKey;
    const bool fHad;
    const Value fPrevious;
    const Value fNew;
};

// The one default setCmd: capture the current value first, then the shared
// owner (std::bad_weak_ptr when there is none).
template <typename T, typename A>
std::shared_ptr<UndoableCommand> makeSetCmd(A& attribute, const T& value) {
    T previous = attribute.get();
    // shared_from_this() yields a pointer to the base Attribute. The static cast down to A is
    // valid because attribute is already an A.
    std::shared_ptr<A> self = std::static_pointer_cast<A>(attribute.shared_from_this());
    // The command is returned without being run; the attribute keeps its value until the caller
    // invokes redo().
    return std::make_shared<SetUndoableCommand<T, A>>(self, previous, value);
}

// Declared without a general definition, so a value type that lacks a specialization below cannot
// be used with type().
template <typename T> const char* typeNameOf();
template <> const char* typeNameOf<bool>() {
    return Attribute::kBool;
}
template <> const char* typeNameOf<int>() {
    return Attribute::kInt;
}
template <> const char* typeNameOf<float>() {
    return Attribute::kFloat;
}
template <> const char* typeNameOf<double>() {
    return Attribute::kDouble;
}
template <> const char* typeNameOf<std::string>() {
    return Attribute::kString;
}
template <> const char* typeNameOf<TypedColor3<float>>() {
    return Attribute::kColorFloat3;
}
template <> const char* typeNameOf<TypedVector3<int>>() {
    return Attribute::kInt3;
}
template <> const char* typeNameOf<TypedVector3<float>>() {
    return Attribute::kFloat3;
}
template <> const char* typeNameOf<TypedVector3<double>>() {
    return Attribute::kDouble3;
}

} // namespace

Attribute::Attribute(const std::shared_ptr<SceneItem>& item) : fItem(item) {}

Attribute::~Attribute() = default;

std::shared_ptr<UndoableCommand> Attribute::setMetadataCmd(const std::string& key,
                                                           const Value& value) {
    // Presence is recorded apart from the value, since the value read for an absent key cannot
    // tell undo whether to restore or to clear.
    const bool had = hasMetadata(key);
    Value previous = getMetadata(key);
    return std::make_shared<SetUndoableMetadataCommand>(shared_from_this(), key, had, previous,
                                                        value);
}

template <typename T>
TypedAttribute<T>::TypedAttribute(const std::shared_ptr<SceneItem>& item) : Attribute(item) {}

template <typename T> TypedAttribute<T>::~TypedAttribute() = default;

template <typename T> std::string TypedAttribute<T>::type() const {
    return typeNameOf<T>();
}

template <typename T> std::shared_ptr<UndoableCommand> TypedAttribute<T>::setCmd(const T& value) {
    // T is given and A is deduced as TypedAttribute<T>, so the command calls get() and set() on
    // the typed interface rather than on Attribute.
    return makeSetCmd<T>(*this, value);
}

// The member templates are defined in this source file, so other translation units can link only
// against the instantiations listed here. A new value type needs a line here and a typeNameOf
// specialization, which must come before it.
template class TypedAttribute<bool>;
template class TypedAttribute<int>;
template class TypedAttribute<float>;
template class TypedAttribute<double>;
template class TypedAttribute<std::string>;
template class TypedAttribute<TypedColor3<float>>;
template class TypedAttribute<TypedVector3<int>>;
template class TypedAttribute<TypedVector3<float>>;
template class TypedAttribute<TypedVector3<double>>;

AttributeEnumString::AttributeEnumString(const std::shared_ptr<SceneItem>& item)
    : Attribute(item) {}

AttributeEnumString::~AttributeEnumString() = default;

std::string AttributeEnumString::type() const {
    return kEnumString;
}

std::shared_ptr<UndoableCommand> AttributeEnumString::setCmd(const std::string& value) {
    // The value travels as a plain std::string, but type() reports EnumString: this class answers
    // type() itself instead of going through typeNameOf, where std::string maps to String.
    return makeSetCmd<std::string>(*this, value);
}

AttributeGeneric::AttributeGeneric(const std::shared_ptr<SceneItem>& item) : Attribute(item) {}

AttributeGeneric::~AttributeGeneric() = default;

std::string AttributeGeneric::type() const {
    return kGeneric;
}

} // namespace Vesk_v3
