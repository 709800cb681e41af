// SPDX-License-Identifier: Apache-2.0
/// @file value.h
/// Value: a small variant holding one bool, int, float, double or string, or
/// nothing, as text. The value is formatted once, when the Value is made, with
/// default stream formatting (bool as 1/0, floating point with 6 significant
/// digits: 3.14159265 is kept as 3.14159); reads parse that text again.
/// Formatting and parsing always use the classic locale, whatever global C++
/// locale the host installed: 0.5 is "0.5" and 1000000 is "1000000" everywhere.
/// Infinity and NaN are kept as "inf", "-inf", "nan" (or "-nan") and read back
/// as themselves.
///
/// Comparison, emptiness and copying look only at the text; isType and
/// typeName look at the remembered type. So Value(1), Value(true), Value(1.0)
/// and Value("1") are all equal.
///
/// Each Value owns one private heap record (never shared). Copying copies the
/// text; moving hands the record over, and a moved-from Value behaves as
/// Value() for every operation. get<T>() parses the whole text on each call.
/// Nothing here throws except on memory exhaustion.
///
/// The templates exist for exactly bool, int, float, double and std::string;
/// other types do not link.
#pragma once

#include "api.h"

#include <cstddef>
#include <string>

namespace Vesk_v3 {

/// A bool, int, float, double or string, or nothing, kept as its text.
class VESK_API Value {
public:
    /// Empty text, no type.
    Value();
    /// Formats value once, in the classic locale; T is bool, int, float, double or std::string.
    template <typename T> Value(const T& value);
    /// Stores the text as a std::string value; a null pointer stores the empty string.
    Value(const char* text);
    ///@{
    /// Without these, the template would take them and fail to link.
    Value(char* text) : Value(static_cast<const char*>(text)) {}
    Value(std::nullptr_t) : Value(static_cast<const char*>(nullptr)) {}
    ///@}
    ///@{
    /// Copying copies the text; moving hands the heap record over and leaves Value() behind.
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();
    ///@}

    /// Whether the value was made from a T (false for Value()).
    template <typename T> bool isType() const;

    /// The text parsed as T from its start, as stream extraction reads it:
    /// leading blanks skipped, stops at the first character that cannot
    /// continue the number; text without a number gives 0 (false). For float
    /// and double, "inf", "infinity" and "nan" (either case, optional sign)
    /// read as infinity and NaN. bool is read as an integer, non-zero meaning
    /// true. No type check is made: Value(2.5).get<int>() is 2. For
    /// std::string: the whole text.
    template <typename T> T get() const;

    /// The run-time type name of the remembered type ("i" for int on the
    /// common platforms); empty for Value().
    std::string typeName() const;
    /// Whether the text is empty.
    bool empty() const;

    ///@{
    /// Text equality; the types are not compared.
    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }
    ///@}

private:
    struct Record;
    /// The stored text; empty for a moved-from Value, which holds no record.
    const std::string& text() const;

    Record* fRecord;
};

/// @cond VESK_INTERNAL
// Explicit instantiations, exported from the library.
extern template VESK_API Value::Value(const bool&);
extern template VESK_API Value::Value(const int&);
extern template VESK_API Value::Value(const float&);
extern template VESK_API Value::Value(const double&);
extern template VESK_API Value::Value(const std::string&);

extern template VESK_API bool Value::isType<bool>() const;
extern template VESK_API bool Value::isType<int>() const;
extern template VESK_API bool Value::isType<float>() const;
extern template VESK_API bool Value::isType<double>() const;
extern template VESK_API bool Value::isType<std::string>() const;

template <> VESK_API bool Value::get<bool>() const;
template <> VESK_API std::string Value::get<std::string>() const;
extern template VESK_API int Value::get<int>() const;
extern template VESK_API float Value::get<float>() const;
extern template VESK_API double Value::get<double>() const;
/// @endcond

} // namespace Vesk_v3
