#include "value.h"

#include <sstream>
#include <typeinfo>

namespace Vesk_v3 {

namespace {

using TypeTag = const std::type_info& (*)();

template <typename T> const std::type_info& typeOf() {
    return typeid(T);
}

// Default stream formatting: no flags, precision 6; a string's characters unchanged.
template <typename T> std::string format(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Stream extraction from the start of `text`. The target starts at zero
// because a failed extraction may leave it untouched (blank text).
template <typename T> T parse(const std::string& text) {
    std::istringstream in(text);
    T value{};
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

const std::string& Value::text() const {
    static const std::string sEmpty;
    return fRecord ? fRecord->text : sEmpty;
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
