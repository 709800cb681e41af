// A PathComponent is one interned name in a path.
//
// Every distinct text exists once per process in an interning table; all
// components made from the same text share one immutable record holding the
// text and a numeric id. A component keeps the id beside its record pointer,
// so equality and hashing compare two integers in the component itself,
// never strings and never through the pointer. Copying a component is an
// increment of the record's holder count, inline and without atomics (like
// the rest of the library, components belong to one thread at a time);
// destroying the last holder of a record erases the text from the table.
// Making a component from a text costs one hash of the text and one probe of
// the table, plus one allocation when the text is new.
//
// Ids are handed out from 0 upwards in the order texts are first interned and
// are never reused: a text whose last component died gets a new, larger id
// the next time it is interned. The table outlives every static of the
// process, so components held by statics destroyed at exit stay valid.
//
// Example:
//   Vesk_v3::PathComponent a("node"), b(std::string("node"));
//   assert(a == b && a.id() == b.id() && &a.string() == &b.string());
#pragma once

#include "api.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vesk_v3 {

struct PathComponentAccess; // the library's parsers intern from views of their text

class VESK_API PathComponent {
public:
    struct Data {
        std::string text;
        std::size_t id;
        // Components holding this record; the last one erases the table entry.
        std::size_t holders;
        // The table's hash of `text`, kept so that erasing needs no rehash.
        std::uint64_t textHash;
    };

    // An empty component: no record, empty text, all-ones id.
    PathComponent() noexcept = default;
    // The component for `text`, sharing the record of any live component of
    // the same text.
    PathComponent(const std::string& text); // NOLINT: implicit by design
    PathComponent(const PathComponent& other) noexcept : fData(other.fData) {
        if (fData) ++fData->holders;
    }
    PathComponent(PathComponent&& other) noexcept : fData(other.fData) { other.fData = nullptr; }
    // Both take the new record before they release the old one, so assigning
    // a component to itself, or to one of the same text, changes nothing.
    PathComponent& operator=(const PathComponent& other) noexcept {
        if (other.fData) ++other.fData->holders;
        Data* old = fData;
        fData = other.fData;
        release(old);
        return *this;
    }
    PathComponent& operator=(PathComponent&& other) noexcept {
        if (this != &other) {
            Data* old = fData;
            fData = other.fData;
            other.fData = nullptr;
            release(old);
        }
        return *this;
    }
    ~PathComponent() { release(fData); }

    // The record's text; a reference to a static empty string for an empty
    // component.
    const std::string& string() const noexcept { return fData ? fData->text : emptyText(); }
    // The record's id; the all-ones value for an empty component.
    std::size_t id() const noexcept { return fData ? fData->id : kNoId; }
    // True when the component holds a record (also for the empty text).
    explicit operator bool() const noexcept { return fData != nullptr; }

    // Equal ids exactly when the records are the same: one live record per text.
    bool operator==(const PathComponent& other) const noexcept { return fData == other.fData; }
    bool operator!=(const PathComponent& other) const noexcept { return fData != other.fData; }

    // Whether some live component holds `text`.
    static bool exists(const std::string& text);
    // The number of distinct texts held by live components.
    static std::size_t tableSize();
    // One component per text, in order.
    static std::vector<PathComponent> toComponents(const std::vector<std::string>& texts);

private:
    friend struct PathComponentAccess;
    static constexpr std::size_t kNoId = static_cast<std::size_t>(-1);

    // Adopts one holder count of `record`, already taken.
    struct Adopt {};
    PathComponent(Adopt, Data* record) noexcept : fData(record) {}

    static void release(Data* record) noexcept {
        if (record && --record->holders == 0) destroyRecord(record);
    }
    // Erases the record's table entry and frees it.
    static void destroyRecord(Data* record) noexcept;
    static const std::string& emptyText() noexcept;

    Data* fData = nullptr;
};

} // namespace Vesk_v3

template <> struct std::hash<Vesk_v3::PathComponent> {
    std::size_t operator()(const Vesk_v3::PathComponent& c) const noexcept { return c.id(); }
};
