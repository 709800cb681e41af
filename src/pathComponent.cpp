// SPDX-License-Identifier: Apache-2.0
#include <vesk/pathComponent.h>

#include "pathParsing.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace Vesk_v3 {

namespace {

std::uint64_t load64(const char* p) noexcept {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

std::uint64_t load32(const char* p) noexcept {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t word) noexcept {
    h = (h ^ word) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 32);
}

// A word at a time, with overlapping loads for the tail: names are short, so
// this is a few multiplies where a byte-wise hash would loop. The final
// avalanche makes the low bits, which pick the slot, depend on every byte.
std::uint64_t hashText(std::string_view text) noexcept {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t h = 0xC2B2AE3D27D4EB4Full ^ (n * 0xFF51AFD7ED558CCDull);
    if (n >= 8) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8)
            h = mix(h, load64(p + i));
        if (i < n) h = mix(h, load64(p + n - 8));
    } else if (n >= 4) {
        h = mix(h, (load32(p) << 32) | load32(p + n - 4));
    } else if (n > 0) {
        const auto byte = [p](std::size_t i) {
            return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i]));
        };
        h = mix(h, (byte(0) << 16) | (byte(n >> 1) << 8) | byte(n - 1));
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 33);
}

// The interning table: open addressing with linear probing over slots that
// keep each text's hash beside its record, so a probe compares texts only
// when the hashes match. At most half full; erasing shifts the following
// entries back instead of leaving tombstones, so probes stay short however
// many texts come and go.
class StringTable {
public:
    struct Slot {
        std::uint64_t hash;
        PathComponent::Data* record; // null: free
    };

    PathComponent::Data* find(std::string_view text, std::uint64_t hash) const noexcept {
        for (std::size_t i = hash & fMask;; i = (i + 1) & fMask) {
            const Slot& s = fSlots[i];
            if (!s.record) return nullptr;
            if (s.hash == hash && s.record->text.size() == text.size() &&
                std::memcmp(s.record->text.data(), text.data(), text.size()) == 0)
                return s.record;
        }
    }

    // Makes room for one more entry; may throw, changing nothing.
    void reserveOne() {
        if ((fSize + 1) * 2 > fMask + 1) rehash((fMask + 1) * 2);
    }

    // After reserveOne(); the text must not be in the table.
    void insert(PathComponent::Data* record) noexcept {
        std::size_t i = record->textHash & fMask;
        while (fSlots[i].record)
            i = (i + 1) & fMask;
        fSlots[i] = Slot{record->textHash, record};
        ++fSize;
    }

    void erase(const PathComponent::Data* record) noexcept {
        std::size_t i = record->textHash & fMask;
        while (fSlots[i].record != record)
            i = (i + 1) & fMask;
        // Shift back every later entry of the run that may move into the hole.
        for (std::size_t j = (i + 1) & fMask; fSlots[j].record; j = (j + 1) & fMask) {
            const std::size_t home = fSlots[j].hash & fMask;
            // Distances along the probe direction, wrapping: the entry at j
            // may fill i when its home is not in (i, j].
            if (((j - home) & fMask) >= ((j - i) & fMask)) {
                fSlots[i] = fSlots[j];
                i = j;
            }
        }
        fSlots[i] = Slot{0, nullptr};
        --fSize;
    }

    std::size_t size() const noexcept { return fSize; }

private:
    void rehash(std::size_t capacity) {
        std::unique_ptr<Slot[]> slots(new Slot[capacity]());
        const std::size_t mask = capacity - 1;
        for (std::size_t i = 0; fSlots && i <= fMask; ++i) {
            if (!fSlots[i].record) continue;
            std::size_t k = fSlots[i].hash & mask;
            while (slots[k].record)
                k = (k + 1) & mask;
            slots[k] = fSlots[i];
        }
        fSlots = std::move(slots);
        fMask = mask;
    }

    std::unique_ptr<Slot[]> fSlots{new Slot[kInitialCapacity]()};
    std::size_t fMask = kInitialCapacity - 1;
    std::size_t fSize = 0;
    static constexpr std::size_t kInitialCapacity = 64;
};

// Created on first use and never destroyed: statics of other modules (and of
// the host) may still release components after this module's statics are gone.
StringTable& sStrings() {
    static StringTable* table = new StringTable;
    return *table;
}

std::size_t sID = 0;

// The record directory behind PathComponent::sRecords and sHolders: slots
// handed out so far, capacity, and the head of the list of freed slots
// (threaded through the holder counts of the free slots).
constexpr std::uint32_t kNoSlot = static_cast<std::uint32_t>(-1);
std::uint32_t sSlotsUsed = 0;
std::uint32_t sSlotCapacity = 0;
std::uint32_t sFreeSlot = kNoSlot;

// Build the table at load, like the module's other statics.
const bool sTableReady = (sStrings(), true);

} // namespace

PathComponent::Data** PathComponent::sRecords = nullptr;
std::size_t* PathComponent::sHolders = nullptr;

PathComponent PathComponentAccess::intern(std::string_view text) {
    StringTable& table = sStrings();
    const std::uint64_t hash = hashText(text);
    if (PathComponent::Data* found = table.find(text, hash)) {
        ++PathComponent::sHolders[found->slot];
        return PathComponent(PathComponent::Adopt{}, *found);
    }
    // Everything that can throw comes before the table changes.
    table.reserveOne();
    if (sFreeSlot == kNoSlot && sSlotsUsed == sSlotCapacity) {
        if (sSlotCapacity >= kNoSlot / 2) throw std::length_error("too many path components");
        const std::uint32_t capacity = sSlotCapacity == 0 ? 256 : sSlotCapacity * 2;
        std::unique_ptr<PathComponent::Data*[]> records(new PathComponent::Data*[capacity]());
        std::unique_ptr<std::size_t[]> holders(new std::size_t[capacity]());
        std::copy(PathComponent::sRecords, PathComponent::sRecords + sSlotsUsed, records.get());
        std::copy(PathComponent::sHolders, PathComponent::sHolders + sSlotsUsed, holders.get());
        delete[] PathComponent::sRecords;
        delete[] PathComponent::sHolders;
        PathComponent::sRecords = records.release();
        PathComponent::sHolders = holders.release();
        sSlotCapacity = capacity;
    }
    auto* record = new PathComponent::Data{std::string(text), sID, hash, 0};

    std::uint32_t slot;
    if (sFreeSlot != kNoSlot) {
        slot = sFreeSlot;
        sFreeSlot = static_cast<std::uint32_t>(PathComponent::sHolders[slot]);
    } else {
        slot = sSlotsUsed++;
    }
    record->slot = slot;
    PathComponent::sRecords[slot] = record;
    PathComponent::sHolders[slot] = 1;
    table.insert(record);
    ++sID;
    return PathComponent(PathComponent::Adopt{}, *record);
}

PathComponent::PathComponent(const std::string& text)
    : PathComponent(PathComponentAccess::intern(text)) {}

void PathComponent::destroyRecord(std::uint32_t slot) noexcept {
    Data* record = sRecords[slot];
    sStrings().erase(record);
    delete record;
    sRecords[slot] = nullptr;
    sHolders[slot] = sFreeSlot;
    sFreeSlot = slot;
}

const std::string& PathComponent::emptyText() noexcept {
    // Never destroyed, like the table: statics destroyed at exit may still ask.
    // Built in place, not on the heap: this may not fail, and an empty string
    // allocates nothing.
    alignas(std::string) static unsigned char storage[sizeof(std::string)];
    static const std::string& empty = *::new (static_cast<void*>(storage)) std::string();
    return empty;
}

bool PathComponent::exists(const std::string& text) {
    return sStrings().find(text, hashText(text)) != nullptr;
}

std::size_t PathComponent::tableSize() {
    return sStrings().size();
}

std::vector<PathComponent> PathComponent::toComponents(const std::vector<std::string>& texts) {
    std::vector<PathComponent> result;
    result.reserve(texts.size());
    for (const auto& text : texts)
        result.push_back(PathComponentAccess::intern(text));
    return result;
}

} // namespace Vesk_v3
