// SPDX-License-Identifier: Apache-2.0
#include <vesk/globalSelection.h>

#include "selectionOwners.h"

#include <stdexcept>
#include <utility>

namespace Vesk_v3 {

namespace {
std::shared_ptr<ObservableSelection> veskGlobalSelection;
} // namespace

void GlobalSelection::initializeInstance(const std::shared_ptr<ObservableSelection>& selection) {
    if (veskGlobalSelection && selection)
        throw std::invalid_argument("Cannot initialize global selection more than once.");
    // The old selection dies after the static no longer names it, so its
    // destruction sees a consistent state.
    std::shared_ptr<ObservableSelection> previous = selection;
    previous.swap(veskGlobalSelection);
}

std::shared_ptr<Selection> libraryOwnerOf(const Selection* s) noexcept {
    if (veskGlobalSelection && static_cast<const Selection*>(veskGlobalSelection.get()) == s)
        return veskGlobalSelection;
    return namedOwnerOf(s);
}

const std::shared_ptr<ObservableSelection>& GlobalSelection::get() {
    return veskGlobalSelection;
}

} // namespace Vesk_v3
