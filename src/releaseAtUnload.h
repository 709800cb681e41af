// SPDX-License-Identifier: Apache-2.0
// Internal: how the library's statics end.
//
// No static of the library is ever destroyed: each is made on first use (or
// at load) and lives until the process ends, so that a destructor running at
// unload (a handler's, an item's, an observer's) never meets a destroyed
// table, registry or string. What some of them hold — objects of the host,
// whose destructors may call back into the library — is released by one
// object at unload, in an order where every release still finds alive what
// is released after it:
//   1. the global selection (its items may ask runtimes or tell the scene),
//   2. the named selections (likewise),
//   3. the items kept by the per-item observer registries (likewise),
//   4. the runtimes' handlers (they may tell the scene),
//   5. the scene.
// After its step a static reads as empty: GlobalSelection::get() is null, a
// named selection is made afresh, the registries and runtime tables are
// empty, and Scene::instance() throws its logic_error. The observer lists
// hold observers weakly and keep nothing to release.
#pragma once

#include <vesk/api.h>

namespace Vesk_v3 {
namespace detail {

VESK_LOCAL void releaseGlobalSelectionAtUnload() noexcept;
VESK_LOCAL void releaseNamedSelectionsAtUnload() noexcept;
VESK_LOCAL void releaseTransform3dObserversAtUnload() noexcept;
VESK_LOCAL void releaseCameraObserversAtUnload() noexcept;
VESK_LOCAL void releaseAttributesObserversAtUnload() noexcept;
VESK_LOCAL void releaseRunTimesAtUnload() noexcept;
VESK_LOCAL void releaseSceneAtUnload() noexcept;

} // namespace detail
} // namespace Vesk_v3
