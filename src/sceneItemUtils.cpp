// SPDX-License-Identifier: Apache-2.0
#include <vesk/sceneItemUtils.h>

#include <vesk/attributes.h>
#include <vesk/sceneItem.h>

#include <algorithm>
#include <cstddef>
#include <unordered_map>

namespace Vesk_v3 {

namespace {

// Weak references keyed by the object's address. Not by ownership: pointers
// that share one owner may name different objects (two items inside one
// node, reached through aliasing pointers), and each must be findable. An
// address may carry several entries (one object under several owners, or a
// stale entry beside a new object at a reused address) until a purge.
//
// Entries of released objects are purged in one pass once the cache has
// grown to twice the entries the last purge kept: each purge is paid for by
// the records since the last one, so recording costs amortised constant
// time, and at most half the entries are stale.
template <typename T> struct RawCache {
    std::unordered_multimap<std::uint64_t, std::weak_ptr<T>> entries;
    std::size_t purgeAt = 0; // the size at which the next record purges
};

// Never destroyed, as every static of the library (releaseAtUnload.h).
RawCache<SceneItem>& sSceneItemRawCache = *new RawCache<SceneItem>;
RawCache<Attributes>& sAttributesRawCache = *new RawCache<Attributes>;

template <typename T> std::uint64_t rawAddressOf(const T* object) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object));
}

template <typename T> bool sameOwner(const std::weak_ptr<T>& a, const std::shared_ptr<T>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

template <typename T> void purge(RawCache<T>& cache) noexcept {
    auto& entries = cache.entries;
    for (auto it = entries.begin(); it != entries.end();)
        it = it->second.expired() ? entries.erase(it) : std::next(it);
    cache.purgeAt = 2 * entries.size();
}

template <typename T> std::uint64_t record(RawCache<T>& cache, const std::shared_ptr<T>& object) {
    const std::uint64_t address = rawAddressOf(object.get());
    // An empty pointer is never found, so there is nothing to record.
    if (address == 0) return 0;
    if (cache.entries.size() >= cache.purgeAt) purge(cache);
    const auto same = cache.entries.equal_range(address);
    auto stale = cache.entries.end();
    for (auto it = same.first; it != same.second; ++it) {
        if (sameOwner(it->second, object)) return address;
        if (it->second.expired()) stale = it;
    }
    // A released object's entry at this address takes the new one without
    // allocating; otherwise a new entry (strong guarantee).
    if (stale != cache.entries.end())
        stale->second = object;
    else
        cache.entries.emplace(address, object);
    return address;
}

template <typename T>
std::shared_ptr<T> lookUp(const RawCache<T>& cache, std::uint64_t rawAddress) {
    if (rawAddress == 0) return nullptr;
    const auto same = cache.entries.equal_range(rawAddress);
    for (auto it = same.first; it != same.second; ++it)
        if (std::shared_ptr<T> object = it->second.lock()) return object;
    return nullptr;
}

} // namespace

std::uint64_t getRawAddress(const std::shared_ptr<SceneItem>& item) {
    return record(sSceneItemRawCache, item);
}

std::uint64_t getRawAddress(const std::shared_ptr<Attributes>& attributes) {
    return record(sAttributesRawCache, attributes);
}

std::shared_ptr<SceneItem> getSceneItemFromRaw(std::uint64_t rawAddress) {
    return lookUp(sSceneItemRawCache, rawAddress);
}

std::shared_ptr<Attributes> getAttributesFromRaw(std::uint64_t rawAddress) {
    return lookUp(sAttributesRawCache, rawAddress);
}

} // namespace Vesk_v3
