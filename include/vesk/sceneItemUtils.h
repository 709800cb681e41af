// SPDX-License-Identifier: Apache-2.0
/// @file sceneItemUtils.h
/// Raw addresses: turn a live SceneItem or Attributes object into a plain
/// unsigned 64-bit number and back, for callers that can only carry integers.
///
/// A raw address is the object's address as a number: a key, never a pointer
/// to dereference. The library remembers recorded objects weakly (one cache
/// for items, one for Attributes, independent of each other), so recording
/// never extends an object's life; an object is found from its first
/// getRawAddress until its last owner releases it. Objects are told apart by
/// address, not by owner: two items inside one node object, handed out through
/// aliasing pointers of one owner, are two entries.
///
/// Costs: recording is one hash look-up and at most one insertion, amortised
/// constant time: the entries of released objects are forgotten in one pass
/// over the cache once it has grown to twice the entries the previous pass
/// kept (each pass is paid for by the records since the previous one). A
/// released object's entry, with its ownership record (for make_shared, the
/// object's storage too), is given back within about as many further records
/// as the cache holds. Look-up is one hash look-up and never forgets anything. A
/// whole scene may be handed out this way.
#pragma once

#include "api.h"

#include <cstdint>
#include <memory>

namespace Vesk_v3 {

class Attributes;
class SceneItem;

/// The item's raw address (0 for an empty pointer); records the item. From
/// time to time also forgets recorded items that no longer exist (see above).
/// May throw std::bad_alloc, having recorded nothing.
VESK_API std::uint64_t getRawAddress(const std::shared_ptr<SceneItem>& item);
/// The same for an Attributes interface, in its own cache.
VESK_API std::uint64_t getRawAddress(const std::shared_ptr<Attributes>& attributes);

/// The live recorded item at `rawAddress`, or an empty pointer (also for 0 and
/// for objects destroyed since they were recorded).
VESK_API std::shared_ptr<SceneItem> getSceneItemFromRaw(std::uint64_t rawAddress);
/// The same for Attributes.
VESK_API std::shared_ptr<Attributes> getAttributesFromRaw(std::uint64_t rawAddress);

} // namespace Vesk_v3
