// SPDX-License-Identifier: Apache-2.0
#include <vesk/globalSelection.h>

#include "releaseAtUnload.h"
#include "selectionOwners.h"

#include <stdexcept>
#include <utility>

namespace Vesk_v3 {

namespace {

// Never destroyed; released first at unload (releaseAtUnload.h).
std::shared_ptr<ObservableSelection>& installed() {
    static auto* const selection = new std::shared_ptr<ObservableSelection>;
    return *selection;
}

// Made at load, so that neither first use nor unload allocates.
const bool sSelectionReady = (installed(), true);

} // namespace

namespace detail {

void releaseGlobalSelectionAtUnload() noexcept {
    std::shared_ptr<ObservableSelection> released;
    released.swap(installed());
}

} // namespace detail

void GlobalSelection::initializeInstance(const std::shared_ptr<ObservableSelection>& selection) {
    std::shared_ptr<ObservableSelection>& veskGlobalSelection = installed();
    if (veskGlobalSelection && selection)
        throw std::invalid_argument("Cannot initialize global selection more than once.");
    // The old selection dies after the static no longer names it, so its
    // destruction sees a consistent state.
    std::shared_ptr<ObservableSelection> previous = selection;
    previous.swap(veskGlobalSelection);
}

std::shared_ptr<Selection> libraryOwnerOf(const Selection* s) noexcept {
    const std::shared_ptr<ObservableSelection>& veskGlobalSelection = installed();
    if (veskGlobalSelection && static_cast<const Selection*>(veskGlobalSelection.get()) == s)
        return veskGlobalSelection;
    return namedOwnerOf(s);
}

const std::shared_ptr<ObservableSelection>& GlobalSelection::get() {
    return installed();
}

} // namespace Vesk_v3
