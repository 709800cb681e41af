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
/// aliasing pointers of one owner, are two entries. Recording walks the whole
/// cache to forget released objects (linear), then inserts in logarithmic
/// time; look-up is logarithmic. Fine for the few objects passed around this way.
#pragma once

#include "api.h"

#include <cstdint>
#include <memory>

namespace Vesk_v3 {

class Attributes;
class SceneItem;

/// The item's raw address (0 for an empty pointer); records the item. Also
/// forgets recorded items that no longer exist.
VESK_API std::uint64_t getRawAddress(const std::shared_ptr<SceneItem>& item);
/// The same for an Attributes interface, in its own cache.
VESK_API std::uint64_t getRawAddress(const std::shared_ptr<Attributes>& attributes);

/// The live recorded item at `rawAddress`, or an empty pointer (also for 0 and
/// for objects destroyed since they were recorded).
VESK_API std::shared_ptr<SceneItem> getSceneItemFromRaw(std::uint64_t rawAddress);
/// The same for Attributes.
VESK_API std::shared_ptr<Attributes> getAttributesFromRaw(std::uint64_t rawAddress);

} // namespace Vesk_v3
