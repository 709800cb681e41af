#include "sceneItemUtils.h"

#include "attributes.h"
#include "sceneItem.h"

#include <map>

namespace Vesk_v3 {

namespace {

// Weak references keyed by the object's address. Not by ownership: pointers
// that share one owner may name different objects (two items inside one
// node, reached through aliasing pointers), and each must be findable. An
// address may carry several entries (one object under several owners, or a
// stale entry beside a new object at a reused address) until a purge.
template <typename T> using RawCache = std::multimap<std::uint64_t, std::weak_ptr<T>>;

RawCache<SceneItem> sSceneItemRawCache;
RawCache<Attributes> sAttributesRawCache;

template <typename T> std::uint64_t rawAddressOf(const T* object) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object));
}

template <typename T> bool sameOwner(const std::weak_ptr<T>& a, const std::shared_ptr<T>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

template <typename T> std::uint64_t record(RawCache<T>& cache, const std::shared_ptr<T>& object) {
    for (auto it = cache.begin(); it != cache.end();) {
        if (it->second.expired())
            it = cache.erase(it);
        else
            ++it;
    }
    const std::uint64_t address = rawAddressOf(object.get());
    // An empty pointer is never found, so there is nothing to record.
    if (address == 0) return 0;
    const auto same = cache.equal_range(address);
    for (auto it = same.first; it != same.second; ++it)
        if (sameOwner(it->second, object)) return address;
    cache.emplace_hint(same.second, address, object);
    return address;
}

template <typename T>
std::shared_ptr<T> lookUp(const RawCache<T>& cache, std::uint64_t rawAddress) {
    if (rawAddress == 0) return nullptr;
    const auto same = cache.equal_range(rawAddress);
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
