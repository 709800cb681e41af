// SPDX-License-Identifier: Apache-2.0
#include <vesk/namedSelection.h>

#include "releaseAtUnload.h"
#include "selectionOwners.h"

#include <map>
#include <utility>

namespace Vesk_v3 {

namespace {

using Names = std::map<std::string, std::shared_ptr<Selection>>;

// Never destroyed; emptied at unload (releaseAtUnload.h).
Names& gNamedSelections = *new Names;

} // namespace

namespace detail {

void releaseNamedSelectionsAtUnload() noexcept {
    Names released;
    released.swap(gNamedSelections);
}

} // namespace detail

// The reference is to the map's own slot: adding other names leaves it valid, remove() of this
// name does not.
std::shared_ptr<Selection>& NamedSelection::get(const std::string& name) {
    const auto [entry, inserted] = gNamedSelections.try_emplace(name);
    if (inserted) {
        // Without the rollback, a failed allocation would leave a null entry that later calls
        // return.
        try {
            entry->second = std::make_shared<Selection>();
        } catch (...) {
            gNamedSelections.erase(entry);
            throw;
        }
    }
    return entry->second;
}

void NamedSelection::remove(const std::string& name) {
    const auto entry = gNamedSelections.find(name);
    if (entry == gNamedSelections.end()) return;
    // The selection dies after its entry is gone (and `name` may live in it).
    std::shared_ptr<Selection> removed = std::move(entry->second);
    gNamedSelections.erase(entry);
}

std::shared_ptr<Selection> namedOwnerOf(const Selection* s) noexcept {
    for (const auto& entry : gNamedSelections) {
        if (entry.second.get() == s) return entry.second;
    }
    return nullptr;
}

} // namespace Vesk_v3
