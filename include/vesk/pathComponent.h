// SPDX-License-Identifier: Apache-2.0
/// @file pathComponent.h
/// A PathComponent is one interned name in a path.
///
/// Every distinct text exists once per process in an interning table; all
/// components made from the same text share one immutable record holding the
/// text and a numeric id. A component is two 32-bit words: the slot of its
/// record in the table's record directory and the low half of the record's id.
/// Equality compares slots (one live record per slot, one per text), and path
/// hashing reads the id's low half from the component itself: neither touches
/// a string or the record. Copying a component is an increment of its slot's
/// holder count, inline and without atomics (like the rest of the library,
/// components belong to one thread at a time); destroying the last holder of a
/// record erases the text from the table. id() and string() read the record
/// through the directory (two loads). Making a component from a text costs one
/// hash of the text and one probe of the table, plus one allocation when the
/// text is new.
///
/// Ids are handed out from 0 upwards in the order texts are first interned and
/// are never reused: a text whose last component died gets a new, larger id
/// the next time it is interned. The table outlives every static of the
/// process, so components held by statics destroyed at exit stay valid.
///
/// Example:
/// @code
/// Vesk_v3::PathComponent a("node"), b(std::string("node"));
/// assert(a == b && a.id() == b.id() && &a.string() == &b.string());
/// @endcode
#pragma once

#include "api.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vesk_v3 {

class Path;
struct PathComponentAccess; // the library's parsers intern from views of their text

/// One interned name of a path, held as two words; equality compares slots.
class VESK_API PathComponent {
public:
    /// @cond VESK_INTERNAL
    // The interned record; public for the library's parsers, not for clients.
    struct Data {
        std::string text;
        std::size_t id;
        /// The table's hash of `text`, kept so that erasing needs no rehash.
        std::uint64_t textHash;
        /// Where the record sits in the directory.
        std::uint32_t slot;
    };
    /// @endcond

    /// An empty component: no record, empty text, all-ones id.
    PathComponent() noexcept = default;
    /// The component for `text`, sharing the record of any live component of
    /// the same text (one table probe).
    PathComponent(const std::string& text); // NOLINT: implicit by design
    ///@{
    /// Copies share the record (an inline holder-count increment); moves take it.
    PathComponent(const PathComponent& other) noexcept : fSlot(other.fSlot), fIdLow(other.fIdLow) {
        if (fSlot != kNoSlot) ++sHolders[fSlot];
    }
    PathComponent(PathComponent&& other) noexcept : fSlot(other.fSlot), fIdLow(other.fIdLow) {
        other.fSlot = kNoSlot;
        other.fIdLow = kNoIdLow;
    }
    /// Both take the new record before they release the old one, so assigning
    /// a component to itself, or to one of the same text, changes nothing.
    PathComponent& operator=(const PathComponent& other) noexcept {
        if (other.fSlot != kNoSlot) ++sHolders[other.fSlot];
        const std::uint32_t old = fSlot;
        fSlot = other.fSlot;
        fIdLow = other.fIdLow;
        release(old);
        return *this;
    }
    PathComponent& operator=(PathComponent&& other) noexcept {
        if (this != &other) {
            const std::uint32_t old = fSlot;
            fSlot = other.fSlot;
            fIdLow = other.fIdLow;
            other.fSlot = kNoSlot;
            other.fIdLow = kNoIdLow;
            release(old);
        }
        return *this;
    }
    ///@}
    ~PathComponent() { release(fSlot); }

    /// The record's text; a reference to a static empty string for an empty
    /// component.
    const std::string& string() const noexcept {
        return fSlot != kNoSlot ? sRecords[fSlot]->text : emptyText();
    }
    /// The record's id; the all-ones value for an empty component.
    std::size_t id() const noexcept { return fSlot != kNoSlot ? sRecords[fSlot]->id : kNoId; }
    /// True when the component holds a record (also for the empty text).
    explicit operator bool() const noexcept { return fSlot != kNoSlot; }

    ///@{
    /// Equal ids exactly when the slots are equal: one live record per slot.
    bool operator==(const PathComponent& other) const noexcept { return fSlot == other.fSlot; }
    bool operator!=(const PathComponent& other) const noexcept { return fSlot != other.fSlot; }
    ///@}

    /// Whether some live component holds `text`.
    static bool exists(const std::string& text);
    /// The number of distinct texts held by live components.
    static std::size_t tableSize();
    /// One component per text, in order.
    static std::vector<PathComponent> toComponents(const std::vector<std::string>& texts);

private:
    friend class Path; // hashes with idLow()
    friend struct PathComponentAccess;
    static constexpr std::size_t kNoId = static_cast<std::size_t>(-1);
    static constexpr std::uint32_t kNoSlot = static_cast<std::uint32_t>(-1);
    static constexpr std::uint32_t kNoIdLow = static_cast<std::uint32_t>(kNoId);

    /// Adopts one holder count of `record`, already taken.
    struct Adopt {};
    PathComponent(Adopt, const Data& record) noexcept
        : fSlot(record.slot), fIdLow(static_cast<std::uint32_t>(record.id)) {}

    /// The low 32 bits of id(), without reading the record.
    std::uint32_t idLow() const noexcept { return fIdLow; }

    static void release(std::uint32_t slot) noexcept {
        if (slot != kNoSlot && --sHolders[slot] == 0) destroyRecord(slot);
    }
    /// Erases the record's table entry and frees it and its slot.
    static void destroyRecord(std::uint32_t slot) noexcept;
    static const std::string& emptyText() noexcept;

    /// The record directory, indexed by slot, and each slot's holder count
    /// (for a free slot: the next free slot). Never freed, like the table.
    static Data** sRecords;
    static std::size_t* sHolders;

    std::uint32_t fSlot = kNoSlot;
    std::uint32_t fIdLow = kNoIdLow;
};

} // namespace Vesk_v3

template <> struct std::hash<Vesk_v3::PathComponent> {
    std::size_t operator()(const Vesk_v3::PathComponent& c) const noexcept { return c.id(); }
};
