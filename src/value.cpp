// SPDX-License-Identifier: Apache-2.0
#include <vesk/value.h>

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <type_traits>
#include <typeinfo>

namespace Vesk_v3 {

namespace {

using TypeTag = const std::type_info& (*)();

template <typename T> const std::type_info& typeOf() {
    return typeid(T);
}

// Default stream formatting: no flags, precision 6; a string's characters
// unchanged. Always in the classic locale: the text must not depend on the
// host's global locale (no decimal comma, no digit grouping), or it would read
// back differently elsewhere.
template <typename T> std::string format(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
        return value;
    } else {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << value;
        return out.str();
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool startsWithWord(const std::string& text, std::size_t at, const char* word) {
    for (; *word; ++word, ++at) {
        if (at >= text.size()) return false;
        const char c = text[at];
        if (c != *word && c != *word - 'a' + 'A') return false;
    }
    return true;
}

// Infinity and NaN as formatting writes them ("inf", "-inf", "nan", "-nan"),
// which stream extraction does not read: after blanks and an optional sign,
// "inf" or "nan" in either case. False when the text starts otherwise.
template <typename T> bool parseNonFinite(const std::string& text, T& value) {
    std::size_t at = 0;
    while (at < text.size() && isBlank(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (startsWithWord(text, at, "inf")) {
        value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
        return true;
    }
    if (startsWithWord(text, at, "nan")) {
        value = std::copysign(std::numeric_limits<T>::quiet_NaN(), negative ? T(-1) : T(1));
        return true;
    }
    return false;
}

// Stream extraction from the start of `text`, in the classic locale. The
// target starts at zero because a failed extraction may leave it untouched
// (blank text).
template <typename T> T parse(const std::string& text) {
    T value{};
    if constexpr (std::is_floating_point_v<T>) {
        if (parseNonFinite(text, value)) return value;
    }
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> value;
    return value;
}

} // namespace

// The text is kept as a string: a stream would only be written once and read
// from the start each time.
struct Value::Record {
    std::string text;
    TypeTag type = nullptr;
};

namespace {
// Never destroyed, as every static of the library (releaseAtUnload.h).
const std::string& sEmptyText = *new std::string;
} // namespace

const std::string& Value::text() const {
    return fRecord ? fRecord->text : sEmptyText;
}

Value::Value() : fRecord(new Record) {}

template <typename T>
Value::Value(const T& value) : fRecord(new Record{format(value), &typeOf<T>}) {}

Value::Value(const char* text) : Value(std::string(text ? text : "")) {}

Value::Value(const Value& other)
    : fRecord(new Record{other.text(), other.fRecord ? other.fRecord->type : nullptr}) {}

Value::Value(Value&& other) noexcept : fRecord(other.fRecord) {
    other.fRecord = nullptr;
}

Value& Value::operator=(const Value& other) {
    if (this == &other) return *this;
    if (!fRecord) fRecord = new Record;
    fRecord->text = other.text();
    fRecord->type = other.fRecord ? other.fRecord->type : nullptr;
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this == &other) return *this;
    delete fRecord;
    fRecord = other.fRecord;
    other.fRecord = nullptr;
    return *this;
}

Value::~Value() {
    delete fRecord;
}

template <typename T> bool Value::isType() const {
    return fRecord && fRecord->type && fRecord->type() == typeid(T);
}

template <typename T> T Value::get() const {
    return parse<T>(text());
}

template <> bool Value::get<bool>() const {
    return parse<int>(text()) != 0;
}

template <> std::string Value::get<std::string>() const {
    return text();
}

std::string Value::typeName() const {
    return fRecord && fRecord->type ? fRecord->type().name() : std::string();
}

bool Value::empty() const {
    return text().empty();
}

bool Value::operator==(const Value& other) const {
    return text() == other.text();
}

template Value::Value(const bool&);
template Value::Value(const int&);
template Value::Value(const float&);
template Value::Value(const double&);
template Value::Value(const std::string&);

template bool Value::isType<bool>() const;
template bool Value::isType<int>() const;
template bool Value::isType<float>() const;
template bool Value::isType<double>() const;
template bool Value::isType<std::string>() const;

template int Value::get<int>() const;
template float Value::get<float>() const;
template double Value::get<double>() const;

} // namespace Vesk_v3
