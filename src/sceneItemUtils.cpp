#include "sceneItemUtils.h"

#include "attributes.h"
#include "sceneItem.h"

#include <set>

namespace Vesk_v3 {

namespace {

// Weak references ordered by ownership: two pointers sharing one object are
// one entry.
template <typename T>
using RawCache = std::set<std::weak_ptr<T>, std::owner_less<std::weak_ptr<T>>>;

RawCache<SceneItem> sSceneItemRawCache;
RawCache<Attributes> sAttributesRawCache;

template <typename T> std::uint64_t rawAddressOf(const T* object) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(object));
}

template <typename T> std::uint64_t record(RawCache<T>& cache, const std::shared_ptr<T>& object) {
    for (auto it = cache.begin(); it != cache.end();) {
        if (it->expired())
            it = cache.erase(it);
        else
            ++it;
    }
    cache.insert(object);
    return rawAddressOf(object.get());
}

template <typename T>
std::shared_ptr<T> lookUp(const RawCache<T>& cache, std::uint64_t rawAddress) {
    for (const std::weak_ptr<T>& entry : cache) {
        std::shared_ptr<T> object = entry.lock();
        if (object && object.get() && rawAddressOf(object.get()) == rawAddress) return object;
    }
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
