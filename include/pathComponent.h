// A PathComponent is one interned name in a path.
//
// Every distinct text exists once per process in an interning table; all
// components made from the same text share one immutable record holding the
// text and a numeric id. Copying a component is a reference-count increment;
// equality and hashing compare ids, never strings. Making a component from a
// text costs one hash lookup of the text.
//
// Ids are handed out from 0 upwards in the order texts are first interned and
// are never reused: a text whose last component died gets a new, larger id
// the next time it is interned. The table outlives every static of the
// process, so components held by statics destroyed at exit stay valid.
#pragma once

#include "api.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vesk_v3 {

class VESK_API PathComponent {
public:
    struct Data {
        std::string text;
        std::size_t id;
    };

    // An empty component: no record, empty text, all-ones id.
    PathComponent() noexcept = default;
    // The component for `text`, sharing the record of any live component of
    // the same text.
    PathComponent(const std::string& text); // NOLINT: implicit by design
    PathComponent(const PathComponent&) = default;
    PathComponent(PathComponent&& other) noexcept = default;
    PathComponent& operator=(const PathComponent& other);
    PathComponent& operator=(PathComponent&& other) noexcept;
    ~PathComponent();

    // The record's text; a reference to a static empty string for an empty
    // component.
    const std::string& string() const;
    // The record's id; the all-ones value for an empty component.
    std::size_t id() const noexcept { return fData ? fData->id : static_cast<std::size_t>(-1); }
    // True when the component holds a record (also for the empty text).
    explicit operator bool() const noexcept { return static_cast<bool>(fData); }

    bool operator==(const PathComponent& other) const noexcept { return id() == other.id(); }
    bool operator!=(const PathComponent& other) const noexcept { return id() != other.id(); }

    // Whether some live component holds `text`.
    static bool exists(const std::string& text);
    // The number of distinct texts held by live components.
    static std::size_t tableSize();
    // One component per text, in order.
    static std::vector<PathComponent> toComponents(const std::vector<std::string>& texts);

private:
    void release() noexcept;

    std::shared_ptr<Data> fData;
};

} // namespace Vesk_v3

template <> struct std::hash<Vesk_v3::PathComponent> {
    std::size_t operator()(const Vesk_v3::PathComponent& c) const noexcept { return c.id(); }
};
