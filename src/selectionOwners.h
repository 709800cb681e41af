// SPDX-License-Identifier: Apache-2.0
// Internal: the library's own owners of selections (the installed global
// selection, the named selections). A selection that delivers holds itself
// through them, so that an observer uninstalling or removing it cannot free
// it in the middle of its own delivery.
#pragma once

#include <memory>

namespace Vesk_v3 {

class Selection;

// A shared pointer to `s` if the library owns it, or empty. One pointer
// comparison for the global selection; the named ones are looked through
// only when `s` is not the global selection.
std::shared_ptr<Selection> libraryOwnerOf(const Selection* s) noexcept;

// The named selection that is `s`, or empty; linear in the number of names.
std::shared_ptr<Selection> namedOwnerOf(const Selection* s) noexcept;

} // namespace Vesk_v3
