// SPDX-License-Identifier: Apache-2.0
#include <vesk/camera.h>
#include <vesk/object3d.h>
#include <vesk/object3dHandler.h>
#include <vesk/object3dNotification.h>
#include <vesk/transform3d.h>

#include "attrStubs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Vesk_v3;
using namespace AttrTest;

namespace {

// The least that makes the interface concrete. The factory test only needs an object whose pointer
// it can hand out and recognise, so the answers themselves carry no meaning.
class StubObject3d : public Object3d {
public:
    std::shared_ptr<SceneItem> sceneItem() const override { return nullptr; }
    BBox3d boundingBox() const override { return BBox3d(); }
    bool visibility() const override { return true; }
    void setVisibility(bool) override {}
    std::shared_ptr<UndoableCommand> visibleCmd(bool) override { return nullptr; }
};

// Leaves each answer to a script shared with the test, so the common factory checks can steer this
// handler from outside.
class ScriptedObject3dHandler : public Object3dHandler {
public:
    explicit ScriptedObject3dHandler(std::shared_ptr<HandlerScript> script)
        : fScript(std::move(script)) {}
    // The item is ignored: what is returned depends on the script alone.
    std::shared_ptr<Object3d> object3d(const std::shared_ptr<SceneItem>&) const override {
        return fScript->run<Object3d>();
    }

private:
    std::shared_ptr<HandlerScript> fScript;
};

} // namespace

TEST(Object3d, FactoryFollowsTheInterfaceFactoryPattern) {
    // Hands the shared checks what is specific to this family: the function name, a way to install
    // a handler, the factory itself and a result to expect back.
    expectFactoryPattern<Object3d>(
        "object3d",
        [](Rtid id, const std::shared_ptr<HandlerScript>& script) {
            // An empty script installs a null handler, which gives the checks a runtime without an
            // Object3d handler.
            RunTimeMgr::instance().setObject3dHandler(
                id, script ? std::make_shared<ScriptedObject3dHandler>(script) : nullptr);
        },
        &Object3d::object3d, std::make_shared<StubObject3d>());
}

TEST(Object3d, ObserverListStartsEmptyAndCountsEachObserverOnce) {
    // The list belongs to the class and not to an item, so this holds only while no observer from
    // elsewhere is still alive in it.
    EXPECT_EQ(Object3d::nbObservers(), 0u);
    const auto o = makeObserver();
    // A second shared pointer to the same object. Adding it must be refused, because observers are
    // told apart by the object and not by the pointer variable.
    const std::shared_ptr<Observer> sameOwner = o;

    EXPECT_TRUE(Object3d::addObserver(o));
    EXPECT_FALSE(Object3d::addObserver(sameOwner));
    EXPECT_EQ(Object3d::nbObservers(), 1u);
    EXPECT_TRUE(Object3d::hasObserver(o));

    EXPECT_TRUE(Object3d::removeObserver(o));
    EXPECT_FALSE(Object3d::removeObserver(o));
    EXPECT_FALSE(Object3d::hasObserver(o));
    EXPECT_EQ(Object3d::nbObservers(), 0u);
}

TEST(Object3d, ObserverThatDiesIsNoLongerCounted) {
    auto o = makeObserver();
    ASSERT_TRUE(Object3d::addObserver(o));
    // Ends the only share without calling removeObserver. The count must fall from 1 to 0, so the
    // list may not keep its observers alive.
    o.reset();
    EXPECT_EQ(Object3d::nbObservers(), 0u);
}

TEST(Object3d, VisibilityChangedKeepsItsPath) {
    const Path p = makePath(3, {"world", "cube"});
    EXPECT_EQ(VisibilityChanged(p).path(), p);
    EXPECT_TRUE(VisibilityChanged(Path()).path().empty());
}

TEST(Object3d, NotifyReachesEveryObserverOfTheListWhateverTheItem) {
    // One record for all four observers, so its size counts deliveries to any of them.
    const auto journal = std::make_shared<std::vector<std::string>>();
    const auto first = makeObserver("first", journal);
    const auto second = makeObserver("second", journal);
    ASSERT_TRUE(Object3d::addObserver(first));
    ASSERT_TRUE(Object3d::addObserver(second));

    // Observers of one item's transform or camera hear nothing of visibility.
    const auto item = makeItem(makePath(1, {"a"}));
    const auto transformOnly = makeObserver("transform", journal);
    const auto cameraOnly = makeObserver("camera", journal);
    ASSERT_TRUE(Transform3d::addObserver(item, transformOnly));
    ASSERT_TRUE(Camera::addObserver(item, cameraOnly));

    // The observed item's own path, a path in another runtime and an empty path: the
    // notification's path must not decide who is told.
    const Path paths[] = {item->path(), makePath(2, {"elsewhere"}), Path()};
    for (const Path& p : paths) {
        SCOPED_TRACE(p.string());
        // Resets the records, so the counts below apply to one notification.
        journal->clear();
        first->received.clear();
        second->received.clear();

        // A named object, because its address is compared below to show that observers receive
        // this very notification and not a copy.
        const VisibilityChanged notification(p);
        Object3d::notify(notification);

        // Two entries although four observers share the journal: the transform and camera
        // observers added nothing.
        EXPECT_EQ(journal->size(), 2u);
        ASSERT_EQ(first->received.size(), 1u);
        ASSERT_EQ(second->received.size(), 1u);
        EXPECT_EQ(first->received[0], &notification);
        EXPECT_EQ(second->received[0], &notification);
        EXPECT_TRUE(transformOnly->received.empty());
        EXPECT_TRUE(cameraOnly->received.empty());
    }
}

TEST(Object3d, NotifyAfterRemovalSkipsTheRemovedObserver) {
    const auto kept = makeObserver("kept");
    const auto removed = makeObserver("removed");
    ASSERT_TRUE(Object3d::addObserver(kept));
    ASSERT_TRUE(Object3d::addObserver(removed));
    ASSERT_TRUE(Object3d::removeObserver(removed));

    // The notification is a temporary that ends with this statement, so afterwards only the number
    // of received entries is checked, not the stored pointers.
    Object3d::notify(VisibilityChanged(makePath(1, {"a"})));

    EXPECT_EQ(kept->received.size(), 1u);
    EXPECT_TRUE(removed->received.empty());
}
