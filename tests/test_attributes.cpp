// SPDX-License-Identifier: Apache-2.0
#include <vesk/attribute.h>
#include <vesk/attributes.h>
#include <vesk/attributesHandler.h>
#include <vesk/attributesNotification.h>

#include "attrStubs.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vesk_v3;
using namespace AttrTest;

namespace {

using Journal = std::vector<std::string>;

// Tests the static side of Attributes: a factory that gets its object from a runtime's handler,
// and an observer registry that delivers change notifications. Observers are held in two separate
// groups, global ones and ones tied to a scene item, and the second group is looked up by the
// item's path. Most tests register recording observers from makeObserver, call Attributes::notify
// and then read what each one received. The registry is shared static state, so the exact counts
// hold only when no live global observer is left from an earlier test. The two stub classes here
// serve the factory test alone.
class StubAttributes : public Attributes {
public:
    std::shared_ptr<SceneItem> sceneItem() const override { return nullptr; }
    std::string attributeType(const std::string&) override { return Attribute::kInvalid; }
    std::shared_ptr<Attribute> attribute(const std::string&) override { return nullptr; }
    std::vector<std::string> attributeNames() const override { return {}; }
    bool hasAttribute(const std::string&) const override { return false; }
};

// Leaves the outcome of each attributes() call to a script it shares with its creator, so the
// creator can steer the handler after it has been registered.
class ScriptedAttributesHandler : public AttributesHandler {
public:
    explicit ScriptedAttributesHandler(std::shared_ptr<HandlerScript> script)
        : fScript(std::move(script)) {}
    std::shared_ptr<Attributes> attributes(const std::shared_ptr<SceneItem>&) const override {
        // The method is const, but that stops at the pointer: the script it points to is not const
        // and may change as it runs.
        return fScript->run<Attributes>();
    }

private:
    std::shared_ptr<HandlerScript> fScript;
};

// The cast gives null for a null pointer and for a notification of another type, so callers must
// check the result before using it.
const AttributeChanged* asAttributeChanged(const Notification* n) {
    return dynamic_cast<const AttributeChanged*>(n);
}

} // namespace

TEST(Attributes, FactoryFollowsTheInterfaceFactoryPattern) {
    // The shared helper drives the whole pattern. It gets a label, a way to install a handler for
    // a runtime, the factory under test and an object for the handler to give back.
    expectFactoryPattern<Attributes>(
        "attributes",
        [](Rtid id, const std::shared_ptr<HandlerScript>& script) {
            // An empty script installs a null handler, which lets the helper also try a runtime
            // that has no attributes handler.
            RunTimeMgr::instance().setAttributesHandler(
                id, script ? std::make_shared<ScriptedAttributesHandler>(script) : nullptr);
        },
        &Attributes::attributes, std::make_shared<StubAttributes>());
}

TEST(Attributes, AttributeChangedKeepsItsPathAndName) {
    const Path p = makePath(2, {"a", "b"});
    const AttributeChanged n(p, "radius");
    EXPECT_EQ(n.path(), p);
    EXPECT_EQ(n.name(), "radius");
}

TEST(Attributes, GlobalObserverHearsEveryChangeWithoutPerItemEntries) {
    const auto global = makeObserver("G");
    ASSERT_TRUE(Attributes::addObserver(global));
    const Path p = makePath(1, {"a"});

    // The notification is a named local, so its address stays valid for the identity check below.
    const AttributeChanged n(p, "size");
    Attributes::notify(n);

    ASSERT_EQ(global->received.size(), 1u);
    // Comparing addresses shows that the observer was handed the caller's own object and not a
    // copy.
    EXPECT_EQ(global->received[0], &n);
    EXPECT_FALSE(Attributes::hasObservers(p));
    // Runtime 1 is the one the path was made with, so a global registration adds nothing to that
    // runtime's count either.
    EXPECT_FALSE(Attributes::hasObservers(Rtid(1)));
    EXPECT_EQ(Attributes::nbObservers(), 1u);
}

TEST(Attributes, NotifyReachesGlobalObserversFirstThenThoseOfThePathWithOneObject) {
    // Both observers write their names to one journal, which turns the delivery order into a
    // comparable list: "G" before "P".
    const auto journal = std::make_shared<Journal>();
    const auto global = makeObserver("G", journal);
    const auto onPath = makeObserver("P", journal);
    const auto item = makeItem(makePath(1, {"a", "b"}));
    ASSERT_TRUE(Attributes::addObserver(global));
    ASSERT_TRUE(Attributes::addObserver(item, onPath));

    const AttributeChanged n(item->path(), "visibility");
    Attributes::notify(n);

    EXPECT_EQ(*journal, (Journal{"G", "P"}));
    ASSERT_EQ(global->received.size(), 1u);
    ASSERT_EQ(onPath->received.size(), 1u);
    EXPECT_EQ(global->received[0], &n);
    EXPECT_EQ(onPath->received[0], &n);
    // The recorded pointer has the base type, so path and name can be read only after the downcast
    // and its null check.
    const AttributeChanged* got = asAttributeChanged(onPath->received[0]);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->path(), item->path());
    EXPECT_EQ(got->name(), "visibility");
}

TEST(Attributes, NotifyForAnotherPathReachesOnlyTheGlobalObservers) {
    const auto global = makeObserver("G");
    const auto onPath = makeObserver("P");
    const auto item = makeItem(makePath(1, {"a", "b"}));
    ASSERT_TRUE(Attributes::addObserver(global));
    ASSERT_TRUE(Attributes::addObserver(item, onPath));

    struct Case {
        const char* what;
        Path path;
    };
    // The observed path is a/b in runtime 1. Each case differs from it in one respect, which shows
    // that matching needs the same runtime and the whole path, with no spreading to parents or
    // children.
    const Case cases[] = {
        {"ancestor", makePath(1, {"a"})},
        {"descendant", makePath(1, {"a", "b", "c"})},
        {"sibling", makePath(1, {"a", "c"})},
        {"same names in another runtime", makePath(2, {"a", "b"})},
        {"empty path", Path()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the global observer is cleared, so a size of 1 belongs to the current case, while a
        // stray delivery to the path observer would still show in later cases.
        global->received.clear();
        // The notification is a temporary that dies with this statement, so the recorded pointers
        // dangle afterwards and only their number may be used.
        Attributes::notify(AttributeChanged(c.path, "x"));
        EXPECT_EQ(global->received.size(), 1u);
        EXPECT_TRUE(onPath->received.empty());
    }
}

TEST(Attributes, GlobalObserverIsRegisteredOnce) {
    const auto o = makeObserver();
    EXPECT_TRUE(Attributes::addObserver(o));
    // The refused second registration adds no entry, so the count stays at 1 and a single removal
    // is enough.
    EXPECT_FALSE(Attributes::addObserver(o));
    EXPECT_TRUE(Attributes::hasObserver(o));
    EXPECT_EQ(Attributes::nbObservers(), 1u);
    EXPECT_TRUE(Attributes::removeObserver(o));
    EXPECT_FALSE(Attributes::removeObserver(o));
    EXPECT_FALSE(Attributes::hasObserver(o));
    EXPECT_EQ(Attributes::nbObservers(), 0u);
}

TEST(Attributes, GlobalAndPerItemObserversAreCountedApart) {
    const auto item = makeItem(makePath(4, {"a"}));
    const auto perItem = makeObserver();
    const auto global = makeObserver();

    ASSERT_TRUE(Attributes::addObserver(item, perItem));
    // A per-item registration is invisible to the overloads that take no item, both in the count
    // and in the lookup.
    EXPECT_EQ(Attributes::nbObservers(), 0u);
    EXPECT_FALSE(Attributes::hasObserver(perItem));

    ASSERT_TRUE(Attributes::addObserver(global));
    EXPECT_EQ(Attributes::nbObservers(item), 1u);
    EXPECT_FALSE(Attributes::hasObserver(item, global));

    ASSERT_TRUE(Attributes::removeObserver(item, perItem));
    // Removing the per-item observer leaves the global one registered, yet the queries by runtime
    // and by path go back to false.
    EXPECT_EQ(Attributes::nbObservers(), 1u);
    EXPECT_FALSE(Attributes::hasObservers(Rtid(4))) << "a global observer counts for no runtime";
    EXPECT_FALSE(Attributes::hasObservers(item->path()));
}

TEST(Attributes, PerItemRegistryKeepsOneEntryPerPathUntilItsLastObserverIsRemoved) {
    const auto item = makeItem(makePath(3, {"a"}));
    // A second item object with an equal path, used to show that the registry compares paths and
    // not item pointers.
    const auto sameObject = makeItem(makePath(3, {"a"}));
    const auto first = makeObserver();
    const auto second = makeObserver();

    EXPECT_TRUE(Attributes::addObserver(item, first));
    EXPECT_FALSE(Attributes::addObserver(sameObject, first)) << "keyed by path";
    EXPECT_TRUE(Attributes::addObserver(item, second));
    EXPECT_EQ(Attributes::nbObservers(sameObject), 2u);
    EXPECT_TRUE(Attributes::hasObserver(sameObject, second));
    EXPECT_TRUE(Attributes::hasObservers(item->path()));
    EXPECT_TRUE(Attributes::hasObservers(Rtid(3)));

    EXPECT_TRUE(Attributes::removeObserver(item, first));
    // One observer is left, so the path entry and the runtime's count must both survive the first
    // removal.
    EXPECT_TRUE(Attributes::hasObservers(item->path()));
    EXPECT_TRUE(Attributes::hasObservers(Rtid(3)));
    EXPECT_TRUE(Attributes::removeObserver(item, second));
    EXPECT_FALSE(Attributes::hasObservers(item->path()));
    EXPECT_FALSE(Attributes::hasObservers(Rtid(3)));
    EXPECT_FALSE(Attributes::removeObserver(item, second));
}

TEST(Attributes, ExpiredPerItemObserverLeavesTheEntryInPlace) {
    const auto item = makeItem(makePath(3, {"a"}));
    auto o = makeObserver();
    ASSERT_TRUE(Attributes::addObserver(item, o));
    // This drops the test's only owning pointer; the registry does not keep the observer alive.
    o.reset();
    EXPECT_EQ(Attributes::nbObservers(item), 0u);
    // The two queries differ here: nbObservers counts live observers, while hasObservers asks
    // whether an entry exists. A true answer therefore does not promise that anyone will be
    // notified.
    EXPECT_TRUE(Attributes::hasObservers(item->path()));
    EXPECT_TRUE(Attributes::hasObservers(Rtid(3)));
}

TEST(Attributes, EmptyItemGivesFalseOrZero) {
    const std::shared_ptr<SceneItem> none;
    const auto o = makeObserver();
    EXPECT_FALSE(Attributes::addObserver(none, o));
    EXPECT_FALSE(Attributes::removeObserver(none, o));
    EXPECT_FALSE(Attributes::hasObserver(none, o));
    EXPECT_EQ(Attributes::nbObservers(none), 0u);
    // An empty path and runtime 0 were not registered by the refused call above either.
    EXPECT_FALSE(Attributes::hasObservers(Path()));
    EXPECT_FALSE(Attributes::hasObservers(Rtid(0)));
}

TEST(Attributes, ObserverThatRemovesItselfDuringDeliveryIsSafe) {
    const auto item = makeItem(makePath(1, {"a"}));
    const auto self = makeObserver("self");
    // The action is stored inside the observer, so capturing a shared pointer to it would form a
    // cycle and the observer would not be destroyed.
    const std::weak_ptr<RecordingObserver> weakSelf = self;
    // Runs in the middle of notify and erases the path's last observer, so delivery has to cope
    // with its entry vanishing under it.
    self->action = [item, weakSelf] { Attributes::removeObserver(item, weakSelf.lock()); };
    ASSERT_TRUE(Attributes::addObserver(item, self));

    Attributes::notify(AttributeChanged(item->path(), "x"));

    EXPECT_EQ(self->received.size(), 1u);
    EXPECT_FALSE(Attributes::hasObservers(item->path()));
    // The entry is gone, so the second notification finds nobody and the count stays at 1.
    Attributes::notify(AttributeChanged(item->path(), "x"));
    EXPECT_EQ(self->received.size(), 1u);
}

TEST(Attributes, GlobalObserverExceptionStopsTheDeliveryBeforeTheItemObservers) {
    const auto item = makeItem(makePath(1, {"a"}));
    const auto failing = makeObserver("G");
    failing->action = [] { throw std::runtime_error("observer failed"); };
    const auto onPath = makeObserver("P");
    ASSERT_TRUE(Attributes::addObserver(failing));
    ASSERT_TRUE(Attributes::addObserver(item, onPath));

    // Global observers are served first, so the exception leaves notify before the path's observer
    // has its turn.
    EXPECT_THROW(Attributes::notify(AttributeChanged(item->path(), "x")), std::runtime_error);
    EXPECT_TRUE(onPath->received.empty());
}
