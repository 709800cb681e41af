// SPDX-License-Identifier: Apache-2.0
#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/sceneItemUtils.h>

#include "attrStubs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace Vesk_v3;
using namespace AttrTest;

namespace {

// Checks the functions that turn a scene item or an attributes object into a 64-bit number and
// back. The number is the object's address, and recording it lets a look-up return the object for
// as long as an owner is left. Two helper templates run the common checks on both types through a
// small set of callables. The later tests take up what depends on storage and ownership: purging,
// reused addresses and aliasing pointers. Entries can remain from test to test, so a check must
// not assume an empty cache.
class StubAttributes : public Attributes {
public:
    std::shared_ptr<SceneItem> sceneItem() const override { return nullptr; }
    std::string attributeType(const std::string&) override { return Attribute::kInvalid; }
    std::shared_ptr<Attribute> attribute(const std::string&) override { return nullptr; }
    std::vector<std::string> attributeNames() const override { return {}; }
    bool hasAttribute(const std::string&) const override { return false; }
};

// Goes through uintptr_t, the integer type meant to hold a pointer, and then widens to the fixed
// 64 bits that the caches use.
std::uint64_t addressOf(const void* p) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The same checks for both caches, through these operations.
template <typename T> struct Cache {
    const char* what;
    std::function<std::shared_ptr<T>()> make;
    std::function<std::uint64_t(const std::shared_ptr<T>&)> record;
    std::function<std::shared_ptr<T>(std::uint64_t)> find;
};

template <typename T> void expectRecordAndFind(const Cache<T>& cache) {
    SCOPED_TRACE(cache.what);
    auto object = cache.make();
    const std::weak_ptr<T> watch = object;

    const std::uint64_t raw = cache.record(object);
    EXPECT_EQ(raw, addressOf(object.get()));
    EXPECT_EQ(cache.record(object), raw) << "recording twice gives the same number";
    const std::shared_ptr<T> sameOwner = object;
    EXPECT_EQ(cache.record(sameOwner), raw);
    // The two owners are object and sameOwner. A strong reference in the cache would make it
    // three.
    EXPECT_EQ(object.use_count(), 2) << "the cache holds no ownership";

    EXPECT_EQ(cache.find(raw), object);
    EXPECT_EQ(cache.find(0), nullptr);
    // This address lies inside the live object, so the look-up must match the exact start and not
    // a range.
    EXPECT_EQ(cache.find(raw + 1), nullptr);

    // A live object that was never recorded is not found.
    const auto unrecorded = cache.make();
    EXPECT_EQ(cache.find(addressOf(unrecorded.get())), nullptr);
}

template <typename T> void expectReleasedObjectsAreForgotten(const Cache<T>& cache) {
    SCOPED_TRACE(cache.what);
    auto object = cache.make();
    // Created while the first object still exists, so it cannot get the same address. Otherwise
    // recording it below would make the old number valid again.
    const auto other = cache.make();
    const std::weak_ptr<T> watch = object;
    const std::uint64_t raw = cache.record(object);
    object.reset();
    EXPECT_TRUE(watch.expired()) << "the cache kept the object alive";
    EXPECT_EQ(cache.find(raw), nullptr);

    // Recording another object must not revive the number of the released one.
    cache.record(other);
    EXPECT_EQ(cache.find(raw), nullptr);
    EXPECT_EQ(cache.find(addressOf(other.get())), other);
}

// Counts the blocks it frees.
template <typename T> struct CountingAllocator {
    using value_type = T;
    // Holds a pointer to the counter because the library copies allocators freely, and the copies
    // must count together.
    explicit CountingAllocator(int* freed) : freed(freed) {}
    template <typename U>
    CountingAllocator(const CountingAllocator<U>& other) : freed(other.freed) {}
    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) {
        // For allocate_shared this runs when the block of object and ownership record goes, which
        // is later than the object's destructor if weak references remain.
        ++*freed;
        std::allocator<T>().deallocate(p, n);
    }
    // Equal allocators may free each other's blocks. The blocks come from std::allocator, so
    // sharing a counter is the only condition.
    template <typename U> bool operator==(const CountingAllocator<U>& o) const {
        return freed == o.freed;
    }
    template <typename U> bool operator!=(const CountingAllocator<U>& o) const {
        return !(*this == o);
    }
    int* freed;
};

} // namespace

TEST(RawAddress, RecordedObjectsAreFoundByTheirNumber) {
    // getRawAddress is overloaded for the two types, so a lambda with a typed parameter picks the
    // overload. The look-up functions have separate names and can be passed by address.
    expectRecordAndFind(
        Cache<SceneItem>{"items", [] { return makeItem(makePath(1, {"a"})); },
                         [](const std::shared_ptr<SceneItem>& p) { return getRawAddress(p); },
                         &getSceneItemFromRaw});
    expectRecordAndFind(
        Cache<Attributes>{"attributes", [] { return std::make_shared<StubAttributes>(); },
                          [](const std::shared_ptr<Attributes>& p) { return getRawAddress(p); },
                          &getAttributesFromRaw});
}

TEST(RawAddress, ReleasedObjectsAreNotFoundAndNotKeptAlive) {
    // A plain new keeps the object apart from its ownership record. Its memory is then returned
    // with the last owner, even though a weak reference can still hold the record.
    expectReleasedObjectsAreForgotten(Cache<SceneItem>{
        "items", [] { return std::shared_ptr<SceneItem>(new StubItem(makePath(1, {"a"}))); },
        [](const std::shared_ptr<SceneItem>& p) { return getRawAddress(p); },
        &getSceneItemFromRaw});
    expectReleasedObjectsAreForgotten(Cache<Attributes>{
        "attributes", [] { return std::shared_ptr<Attributes>(new StubAttributes()); },
        [](const std::shared_ptr<Attributes>& p) { return getRawAddress(p); },
        &getAttributesFromRaw});
}

TEST(RawAddress, RecordingPurgesEntriesOfReleasedObjects) {
    // With allocate_shared the object and its ownership record are one block,
    // freed only when the last weak reference goes: the cache's entry holds
    // the block until a purge drops it. A purge runs once the cache has grown
    // to twice what the last purge kept, so after the release of n recorded
    // objects, at most about n more records drop every one of their entries.
    static int freed = 0; // outlives the blocks whatever happens to the test
    constexpr int n = 100;
    std::vector<std::shared_ptr<StubItem>> released;
    std::vector<std::uint64_t> raws;
    for (int i = 0; i < n; ++i) {
        released.push_back(std::allocate_shared<StubItem>(CountingAllocator<StubItem>{&freed},
                                                          makePath(1, {"a" + std::to_string(i)})));
        // The converted pointer is a temporary, but it shares ownership with the one in the
        // vector, so the entry lasts as long as that item does.
        raws.push_back(getRawAddress(std::shared_ptr<SceneItem>(released.back())));
    }
    released.clear();
    // The items are destroyed by now, and only the weak references in the cache keep their memory.
    EXPECT_EQ(freed, 0) << "the stale entries still hold the blocks";
    for (const std::uint64_t raw : raws)
        EXPECT_EQ(getSceneItemFromRaw(raw), nullptr);
    EXPECT_EQ(freed, 0) << "look-up never purges";

    std::vector<std::shared_ptr<SceneItem>> kept;
    // The second condition ends the loop at 400 records should no purge ever come. About 100 are
    // expected, and the check below allows 200.
    while (freed < n && kept.size() < 4 * n) {
        // Keeping the new items alive gives the purge live entries to spare, and makes the cache
        // grow with every record.
        kept.push_back(makeItem(makePath(1, {"b" + std::to_string(kept.size())})));
        getRawAddress(kept.back());
    }
    EXPECT_EQ(freed, n) << "recording new objects purged the stale entries";
    // n + 1 records at most in a cache that held only these; entries that
    // other tests of this process left count as well.
    EXPECT_LE(kept.size(), std::size_t(2 * n));
    // The inner call records the item again before the look-up, so this checks that live items can
    // be found after a purge.
    for (const auto& item : kept)
        EXPECT_EQ(getSceneItemFromRaw(getRawAddress(item)), item);
}

TEST(RawAddress, ANewObjectAtAReusedAddressIsFoundOnlyOnceRecorded) {
    // Place two items, one after the other, in the same storage.
    alignas(StubItem) static unsigned char storage[sizeof(StubItem)];
    // The deleter runs the destructor and frees nothing, because the storage is static. The caller
    // must release one item before placing the next.
    const auto placeAt = [](const char* name) {
        return std::shared_ptr<SceneItem>(new (storage) StubItem(makePath(1, {name})),
                                          [](SceneItem* p) { p->~SceneItem(); });
    };

    auto first = placeAt("first");
    const std::uint64_t raw = getRawAddress(first);
    first.reset();

    const auto second = placeAt("second");
    // The rest relies on both items having the same address, so the test stops here if they do
    // not.
    ASSERT_EQ(addressOf(second.get()), raw);
    // The number matches, but the entry belongs to the ownership of the first item. The address
    // alone must not be enough, or a stale number would yield an unrelated object.
    EXPECT_EQ(getSceneItemFromRaw(raw), nullptr) << "the old entry is expired";
    // Recording replaces the expired entry, so the unchanged number now stands for the new item.
    EXPECT_EQ(getRawAddress(second), raw);
    EXPECT_EQ(getSceneItemFromRaw(raw), second);
}

TEST(RawAddress, EmptyPointerGivesZeroAndIsNeverFound) {
    // Zero can stand for no object because no live object has a null address.
    EXPECT_EQ(getRawAddress(std::shared_ptr<SceneItem>()), 0u);
    EXPECT_EQ(getRawAddress(std::shared_ptr<Attributes>()), 0u);
    EXPECT_EQ(getSceneItemFromRaw(0), nullptr);
    EXPECT_EQ(getAttributesFromRaw(0), nullptr);
}

TEST(RawAddress, TheTwoCachesAreIndependent) {
    const auto item = makeItem(makePath(1, {"a"}));
    const auto attributes = std::make_shared<StubAttributes>();
    const std::uint64_t itemRaw = getRawAddress(item);
    const std::uint64_t attributesRaw = getRawAddress(attributes);

    // Both objects are alive and their addresses differ, so a hit here could come only from a
    // table shared by the two types.
    EXPECT_EQ(getAttributesFromRaw(itemRaw), nullptr);
    EXPECT_EQ(getSceneItemFromRaw(attributesRaw), nullptr);
    EXPECT_EQ(getSceneItemFromRaw(itemRaw), item);
    EXPECT_EQ(getAttributesFromRaw(attributesRaw), attributes);
}

TEST(RawAddress, ObjectsThatShareOneOwnerAreEachFound) {
    // Two items inside one node object, handed out through aliasing pointers.
    struct Node {
        StubItem first{makePath(1, {"first"})};
        StubItem second{makePath(1, {"second"})};
    };
    auto node = std::make_shared<Node>();
    // The aliasing constructor shares ownership of the node but points at one item in it, so two
    // addresses have the same owner.
    const std::shared_ptr<SceneItem> first(node, &node->first);
    const std::shared_ptr<SceneItem> second(node, &node->second);
    const std::weak_ptr<Node> watch = node;
    // From here the node lives through the two item pointers alone.
    node.reset();

    const std::uint64_t firstRaw = getRawAddress(first);
    const std::uint64_t secondRaw = getRawAddress(second);
    EXPECT_EQ(firstRaw, addressOf(first.get()));
    EXPECT_EQ(secondRaw, addressOf(second.get()));
    EXPECT_EQ(getSceneItemFromRaw(firstRaw), first);
    EXPECT_EQ(getSceneItemFromRaw(secondRaw), second);
    // With a common owner, recording one item again must not be mistaken for a change to the entry
    // of the other.
    EXPECT_EQ(getRawAddress(second), secondRaw) << "recording again changes nothing";
    EXPECT_EQ(getSceneItemFromRaw(secondRaw), second);
    // These are first and second, which share one count. Entries in the cache add nothing to it.
    EXPECT_EQ(first.use_count(), 2) << "the cache holds no ownership";
}

TEST(RawAddress, AnObjectUnderTwoOwnersIsFoundUntilTheLastLetsGo) {
    // Lives on the stack and outlasts both owners. The aliasing pointers own only the integers, so
    // releasing them never destroys the item.
    StubItem shared(makePath(1, {"a"}));
    // Two independent owners of the one object, as aliasing pointers from
    // two different holders give.
    auto firstOwner = std::make_shared<int>(1);
    auto secondOwner = std::make_shared<int>(2);
    std::shared_ptr<SceneItem> throughFirst(firstOwner, &shared);
    std::shared_ptr<SceneItem> throughSecond(secondOwner, &shared);
    // Leaves each integer owned by just one aliasing pointer, so resetting that pointer ends its
    // ownership.
    firstOwner.reset();
    secondOwner.reset();

    const std::uint64_t raw = getRawAddress(throughFirst);
    // The address gives the same number as before, but the cache must also take note of the second
    // owner, because the first is about to go.
    EXPECT_EQ(getRawAddress(throughSecond), raw);
    throughFirst.reset();
    {
        // The result is itself an owner. The inner scope ends it before the last reset, as the
        // look-up after that would otherwise still succeed.
        const auto found = getSceneItemFromRaw(raw);
        EXPECT_EQ(found.get(), &shared);
        // When neither pointer orders before the other they share one owner, so the object was
        // handed out through the second owner and not the expired first.
        EXPECT_FALSE(found.owner_before(throughSecond) || throughSecond.owner_before(found));
    }
    throughSecond.reset();
    EXPECT_EQ(getSceneItemFromRaw(raw), nullptr);
}
