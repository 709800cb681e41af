// SPDX-License-Identifier: Apache-2.0
// Internal: what the hierarchy and transform factories ask the mount
// registry (vesk/mount.h). Not installed.
#pragma once

#include <vesk/api.h>
#include <vesk/hierarchy.h>
#include <vesk/path.h>
#include <vesk/rtid.h>
#include <vesk/sceneItem.h>

#include <cstddef>

namespace Vesk_v3 {
namespace detail {

// The number of mounts: the factories skip the registry while it is 0.
extern VESK_LOCAL std::size_t gMountCount;

// `h`, the owner's Hierarchy of `item`, with the scene mounted at the item's
// path added when there is a live one; `h` itself otherwise.
VESK_LOCAL Hierarchy::Ptr withMountedScene(const SceneItem::Ptr& item, Hierarchy::Ptr h);

// Whether `runTimeId` is mounted and its mount is orphaned (a runtime of its
// gateway's path is no longer registered).
VESK_LOCAL bool mountOrphaned(Rtid runTimeId);

// Moves every mount whose gateway is `from` or lies below it to the same
// place below `to`: the item at `from` is at `to` now (a rename or a
// reparent told to the scene). Changes nothing when it cannot be made in full.
VESK_LOCAL void mountsFollow(const Path& from, const Path& to) noexcept;

} // namespace detail
} // namespace Vesk_v3
