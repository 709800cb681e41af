// SPDX-License-Identifier: Apache-2.0
/// @file globalSelection.h
/// GlobalSelection is the access point to the application's one selection:
/// an ObservableSelection that the host creates and installs once and that
/// every client reads, changes and observes.
///
/// Ownership: the library shares ownership of the installed selection with
/// the host until it is uninstalled or the library unloads (first of what the
/// library releases then, so its items' destructors still reach the runtimes
/// and the scene). No selection is
/// created on demand. Never instantiated; get() is one static read.
#pragma once

#include "api.h"
#include "observableSelection.h"

#include <memory>

namespace Vesk_v3 {

/// The access point to the application's one observable selection; never instantiated.
class VESK_API GlobalSelection {
public:
    GlobalSelection() = delete;

    /// Installs `selection`. Throws std::invalid_argument, changing nothing,
    /// when one is installed and `selection` is non-empty; an empty pointer
    /// always uninstalls.
    static void initializeInstance(const std::shared_ptr<ObservableSelection>& selection);
    /// The installed selection, or an empty pointer.
    static const std::shared_ptr<ObservableSelection>& get();
};

} // namespace Vesk_v3
