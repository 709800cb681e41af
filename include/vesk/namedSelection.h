// SPDX-License-Identifier: Apache-2.0
/// @file namedSelection.h
/// NamedSelection is a registry of plain (not observable) selections found by
/// name and created on first use: sets a host keeps beside the user's current
/// selection. Any string is a name, the empty one included; names compare
/// byte-wise.
///
/// Ownership: the registry holds each selection by shared pointer until its
/// entry is removed or the library unloads; a client holding a pointer keeps
/// the selection alive beyond that. Never instantiated; look-ups are
/// logarithmic in the number of names.
#pragma once

#include "api.h"
#include "selection.h"

#include <memory>
#include <string>

namespace Vesk_v3 {

/// Process-wide selections stored by name; never instantiated.
class VESK_API NamedSelection {
public:
    NamedSelection() = delete;

    /// The selection stored under `name`, created empty if there is none. The
    /// reference stays valid until the entry is removed.
    static std::shared_ptr<Selection>& get(const std::string& name);
    /// Erases the entry for `name`, if any.
    static void remove(const std::string& name);
};

} // namespace Vesk_v3
