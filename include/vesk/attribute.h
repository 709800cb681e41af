// SPDX-License-Identifier: Apache-2.0
/// @file attribute.h
/// Attribute: one named, typed property of a scene item. Runtimes expose their
/// attributes by deriving from TypedAttribute<T> (nine value types),
/// AttributeEnumString or AttributeGeneric; clients tell kinds apart by type(),
/// which returns one of the Attribute::k... names.
///
/// Ownership: an attribute keeps its scene item alive (shared). Runtimes must
/// create attributes through shared pointers: setCmd and setMetadataCmd hand
/// the command a shared pointer to the attribute (through
/// enable_shared_from_this), and the command keeps it alive.
///
/// The default commands capture the state they replace when they are made, not
/// when they run, so undo restores what was there at creation, even for a
/// command never executed. Making a command is one allocation (the command
/// with its ownership record) holding the attribute and the two states. Every
/// get/set/metadata call goes through the virtual table, and the runtime's
/// exceptions pass through unchanged.
#pragma once

#include "api.h"
#include "types.h"
#include "value.h"

#include <memory>
#include <string>
#include <vector>

namespace Vesk_v3 {

class SceneItem;
class UndoableCommand;

/// The common base of a runtime's attributes: metadata and the metadata command.
class VESK_API Attribute : public std::enable_shared_from_this<Attribute> {
public:
    /// Attributes are shared; the commands hold them through this pointer.
    using Ptr = std::shared_ptr<Attribute>;

    ///@{
    /// Type names returned by type().
    static const char* const kInvalid;
    /// (kInvalid names no kind; kLocked is for an attribute the runtime locked.)
    static const char* const kBool;
    static const char* const kInt;
    static const char* const kFloat;
    static const char* const kDouble;
    static const char* const kString;
    static const char* const kColorFloat3;
    static const char* const kEnumString;
    static const char* const kInt3;
    static const char* const kFloat3;
    static const char* const kDouble3;
    static const char* const kGeneric;
    static const char* const kLocked;
    ///@}

    /// The attribute belongs to item and keeps it alive.
    explicit Attribute(const std::shared_ptr<SceneItem>& item);
    virtual ~Attribute();

    /// The item this attribute belongs to.
    std::shared_ptr<SceneItem> sceneItem() const { return fItem; }

    /// Whether the attribute currently has a value (never called by the library).
    virtual bool hasValue() const = 0;
    /// The attribute's name (never called by the library).
    virtual std::string name() const = 0;
    /// The runtime's description of the attribute (never called by the library).
    virtual std::string documentation() const = 0;
    /// One of the k... names above.
    virtual std::string type() const = 0;
    /// The current value as text.
    virtual std::string string() const = 0;
    /// The metadata value stored under key.
    virtual Value getMetadata(const std::string& key) const = 0;
    /// Stores value under key; the library ignores the result.
    virtual bool setMetadata(const std::string& key, const Value& value) = 0;
    /// Default: a command that stores `value` under `key`; its undo restores
    /// the value the key held now, or clears the key if it held none. Throws
    /// std::bad_weak_ptr (after reading the metadata) when the attribute is not
    /// owned by a shared pointer.
    virtual std::shared_ptr<UndoableCommand> setMetadataCmd(const std::string& key,
                                                            const Value& value);
    /// Removes the metadata stored under key.
    virtual bool clearMetadata(const std::string& key) = 0;
    /// Whether metadata is stored under key.
    virtual bool hasMetadata(const std::string& key) const = 0;

private:
    const std::shared_ptr<SceneItem> fItem;
};

/// An attribute holding a T: bool, int, float, double, std::string,
/// TypedColor3<float>, TypedVector3<int>, TypedVector3<float> or
/// TypedVector3<double> (the library instantiates exactly these).
template <typename T> class VESK_API TypedAttribute : public Attribute {
public:
    /// Shared, like every attribute.
    using Ptr = std::shared_ptr<TypedAttribute>;

    /// The attribute belongs to item and keeps it alive.
    explicit TypedAttribute(const std::shared_ptr<SceneItem>& item);
    ~TypedAttribute() override;

    /// The k... name of T (kBool for bool, kColorFloat3 for TypedColor3<float>, ...).
    std::string type() const override;

    /// The current value.
    virtual T get() const = 0;
    /// Sets the value now (not undoable).
    virtual void set(const T& value) = 0;
    /// Default: a command that sets `value` (undo sets the value get() returns
    /// now); the attribute is unchanged until it runs. Throws std::bad_weak_ptr
    /// (after calling get()) when the attribute is not owned by a shared pointer.
    virtual std::shared_ptr<UndoableCommand> setCmd(const T& value);
};

/// @cond VESK_INTERNAL
// Explicit instantiations, exported from the library.
extern template class VESK_API TypedAttribute<bool>;
extern template class VESK_API TypedAttribute<int>;
extern template class VESK_API TypedAttribute<float>;
extern template class VESK_API TypedAttribute<double>;
extern template class VESK_API TypedAttribute<std::string>;
extern template class VESK_API TypedAttribute<TypedColor3<float>>;
extern template class VESK_API TypedAttribute<TypedVector3<int>>;
extern template class VESK_API TypedAttribute<TypedVector3<float>>;
extern template class VESK_API TypedAttribute<TypedVector3<double>>;
/// @endcond

///@{
/// The nine typed attributes, by the names runtimes and clients use.
using AttributeBool = TypedAttribute<bool>;
using AttributeInt = TypedAttribute<int>;
using AttributeFloat = TypedAttribute<float>;
using AttributeDouble = TypedAttribute<double>;
using AttributeString = TypedAttribute<std::string>;
using AttributeColorFloat3 = TypedAttribute<TypedColor3<float>>;
using AttributeInt3 = TypedAttribute<TypedVector3<int>>;
using AttributeFloat3 = TypedAttribute<TypedVector3<float>>;
using AttributeDouble3 = TypedAttribute<TypedVector3<double>>;
///@}

/// A string chosen from a list of allowed strings.
class VESK_API AttributeEnumString : public Attribute {
public:
    /// Shared, like every attribute.
    using Ptr = std::shared_ptr<AttributeEnumString>;
    /// The allowed strings, in the runtime's order.
    using EnumValues = std::vector<std::string>;

    /// The attribute belongs to item and keeps it alive.
    explicit AttributeEnumString(const std::shared_ptr<SceneItem>& item);
    ~AttributeEnumString() override;

    /// Attribute::kEnumString.
    std::string type() const override;

    /// The current value, one of getEnumValues().
    virtual std::string get() const = 0;
    /// Sets the value now (not undoable).
    virtual void set(const std::string& value) = 0;
    /// As TypedAttribute<T>::setCmd.
    virtual std::shared_ptr<UndoableCommand> setCmd(const std::string& value);
    /// The allowed strings.
    virtual EnumValues getEnumValues() const = 0;
};

/// An attribute of a kind the library has no class for.
class VESK_API AttributeGeneric : public Attribute {
public:
    /// Shared, like every attribute.
    using Ptr = std::shared_ptr<AttributeGeneric>;

    /// The attribute belongs to item and keeps it alive.
    explicit AttributeGeneric(const std::shared_ptr<SceneItem>& item);
    ~AttributeGeneric() override;

    /// Attribute::kGeneric.
    std::string type() const override;

    /// The runtime's own name for the attribute's type.
    virtual std::string nativeType() const = 0;
};

} // namespace Vesk_v3
