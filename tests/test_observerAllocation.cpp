// SPDX-License-Identifier: Apache-2.0
// The per-item observer registries (Transform3d, Camera, Attributes) under
// allocation failure: addObserver is run with the k-th allocation failing, for
// every k until it succeeds, and after each std::bad_alloc nothing observable
// may have changed (the observer, the path's entry, the runtime's count, the
// item's owners). Items, paths and observers are made before failures are
// armed: the registries are tested here, not path building.
#include "allocationFailures.h"

#include <vesk/attributes.h>
#include <vesk/camera.h>
#include <vesk/observer.h>
#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>
#include <vesk/sceneItem.h>
#include <vesk/transform3d.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

using namespace Vesk_v3;
using VeskTest::failEachAllocation;

namespace {

class StubItem : public SceneItem {
public:
    using SceneItem::SceneItem;
    std::string nodeType() const override { return "stub"; }
};

std::shared_ptr<SceneItem> item(Rtid id, const std::string& name) {
    return std::make_shared<StubItem>(
        Path(PathSegment(PathComponent::toComponents({"world", name}), id, '|')));
}

// What a registry tells about one item, one observer and the item's runtime.
struct Seen {
    bool observer;
    std::size_t observers;
    bool path;
    bool runTime;
    long owners;

    bool operator==(const Seen& o) const {
        return observer == o.observer && observers == o.observers && path == o.path &&
               runTime == o.runTime && owners == o.owners;
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{hasObserver " << s.observer << ", nbObservers " << s.observers
               << ", hasObservers(path) " << s.path << ", hasObservers(runtime) " << s.runTime
               << ", item owners " << s.owners << "}";
}

template <typename Interface>
Seen seen(const std::shared_ptr<SceneItem>& item, const std::shared_ptr<Observer>& observer) {
    return Seen{Interface::hasObserver(item, observer), Interface::nbObservers(item),
                Interface::hasObservers(item->path()), Interface::hasObservers(item->runTimeId()),
                item.use_count()};
}

// The situations addObserver meets: which other registrations exist when
// `observer` is added on `target`.
struct Case {
    const char* name;
    Rtid runTime;
    bool otherPathOfTheRunTime;  // another path of the runtime is observed
    bool otherObserverOfThePath; // the target path has another observer
};

const Case kCases[] = {
    {"first observer of a runtime", 11, false, false},
    {"first observer of a path, the runtime already counted", 12, true, false},
    {"second observer of a path", 13, false, true},
    {"both", 14, true, true},
};

template <typename Interface> void expectAddObserverHasTheStrongGuarantee(const char* registry) {
    SCOPED_TRACE(registry);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto target = item(c.runTime, "target");
        const auto sibling = item(c.runTime, "sibling");
        const auto observer = std::make_shared<Observer>();
        const auto other = std::make_shared<Observer>();
        if (c.otherPathOfTheRunTime) {
            ASSERT_TRUE(Interface::addObserver(sibling, other));
        }
        if (c.otherObserverOfThePath) {
            ASSERT_TRUE(Interface::addObserver(target, other));
        }
        const Seen before = seen<Interface>(target, observer);

        const std::size_t failures =
            failEachAllocation([&] { EXPECT_TRUE(Interface::addObserver(target, observer)); },
                               [&] { EXPECT_EQ(seen<Interface>(target, observer), before); });
        if (::testing::Test::HasFailure()) return;
        EXPECT_GT(failures, 0u) << "no allocation failed: the test shows nothing";
        EXPECT_TRUE(Interface::hasObserver(target, observer));
        EXPECT_EQ(Interface::nbObservers(target), before.observers + 1);
        EXPECT_TRUE(Interface::hasObservers(target->path()));
        EXPECT_TRUE(Interface::hasObservers(c.runTime));

        // Taking everything back leaves the registry as it was before any of it:
        // no entry that cannot be erased, no count lowered that was never raised.
        EXPECT_TRUE(Interface::removeObserver(target, observer));
        EXPECT_EQ(seen<Interface>(target, observer), before);
        if (c.otherObserverOfThePath) {
            EXPECT_TRUE(Interface::removeObserver(target, other));
        }
        if (c.otherPathOfTheRunTime) {
            EXPECT_TRUE(Interface::hasObservers(c.runTime));
            EXPECT_TRUE(Interface::removeObserver(sibling, other));
        }
        EXPECT_EQ(seen<Interface>(target, observer), (Seen{false, 0, false, false, 1}));
        EXPECT_EQ(sibling.use_count(), 1) << "the registry still holds the sibling";
    }
}

} // namespace

TEST(ObserverRegistryAllocation, AFailedAddObserverChangesNothing) {
    expectAddObserverHasTheStrongGuarantee<Transform3d>("Transform3d");
    expectAddObserverHasTheStrongGuarantee<Camera>("Camera");
    expectAddObserverHasTheStrongGuarantee<Attributes>("Attributes");
}

// The removal side: removing never allocates, so it cannot fail half-way,
// and the last removal gives the table's memory back without failing either.
TEST(ObserverRegistryAllocation, RemoveObserverAllocatesNothing) {
    const auto target = item(21, "target");
    const auto observer = std::make_shared<Observer>();
    ASSERT_TRUE(Transform3d::addObserver(target, observer));
    ASSERT_TRUE(Camera::addObserver(target, observer));
    ASSERT_TRUE(Attributes::addObserver(target, observer));
    {
        const VeskTest::NoAllocation none;
        EXPECT_TRUE(Transform3d::removeObserver(target, observer));
        EXPECT_TRUE(Camera::removeObserver(target, observer));
        EXPECT_TRUE(Attributes::removeObserver(target, observer));
        EXPECT_FALSE(Transform3d::removeObserver(target, observer));
    }
    EXPECT_FALSE(Transform3d::hasObservers(Rtid(21)));
    EXPECT_FALSE(Camera::hasObservers(target->path()));
    EXPECT_EQ(target.use_count(), 1);
}

TEST(ObserverRegistryAllocation, TheLastRemovalGivesThePathTableMemoryBack) {
    const auto observer = std::make_shared<Observer>();
    std::vector<std::shared_ptr<SceneItem>> items;
    for (int i = 0; i < 1000; ++i)
        items.push_back(item(31, "item" + std::to_string(i)));
    // The runtime's count entry stays for good; make it before counting.
    ASSERT_TRUE(Transform3d::addObserver(items[0], observer));
    ASSERT_TRUE(Transform3d::removeObserver(items[0], observer));
    const std::size_t before = VeskTest::allocationFailure().liveBytes;

    for (const auto& i : items)
        ASSERT_TRUE(Transform3d::addObserver(i, observer));
    for (const auto& i : items)
        ASSERT_TRUE(Transform3d::removeObserver(i, observer));
    EXPECT_EQ(VeskTest::allocationFailure().liveBytes, before)
        << "the emptied path table still holds memory";
}
