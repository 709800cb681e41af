// SPDX-License-Identifier: Apache-2.0
#include "testSupport.h"
#include "xformStubs.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace Vesk_v3;
using namespace XformTest;

// Tests the Camera factory, its setters and its per-path observer registry against a stub runtime.
// StubRuntime supplies a runtime id, paths that belong to it and a cameras handler, whose error,
// offersNothing and log members let a test script the handler or see which calls ran. An item
// built on such a path leads Camera::camera to that handler, and a setter then goes through a
// command object that is executed and released. The observer tests register recording observers,
// call notify with a path and compare the items received, and the last one sets the camera
// registry beside that of Transform3d.
TEST(CameraFactory, ReturnsEmptyWithoutItemPathOrHandlerAndLogsNothing) {
    // This runtime is registered but has no camera handler, which separates that case from a
    // runtime id that is not registered at all.
    RunTimeMgr::Handlers hierarchyOnly;
    hierarchyOnly.hierarchyHandler = std::make_shared<StubHierarchyHandler>();
    const Rtid noCameras = RunTimeMgr::instance().register_("noCameras", hierarchyOnly);
    struct Case {
        const char* name;
        std::shared_ptr<SceneItem> item;
    };
    const Case cases[] = {
        {"empty item", nullptr},
        {"empty path", makeItem(Path())},
        {"runtime without camera handler",
         makeItem(Path(PathSegment(PathComponent("cam"), noCameras, '|')))},
        {"unregistered runtime", makeItem(Path(PathSegment(PathComponent("cam"), 99, '|')))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each call runs under capture, because a missing camera is an ordinary result here and
        // must not leave a report on stderr.
        const std::string err =
            VeskTest::captureStderr([&] { EXPECT_EQ(Camera::camera(c.item), nullptr); });
        EXPECT_EQ(err, "");
    }
}

TEST(CameraFactory, ReturnsTheInterfaceTheHandlerMakes) {
    StubRuntime r("r");
    const auto item = makeItem(r.path({"cam"}));
    const auto camera = Camera::camera(item);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->path(), item->path());
    // Compares shared pointers, so the camera must hold the very item passed in and not just one
    // with the same path.
    EXPECT_EQ(camera->sceneItem(), item);
    EXPECT_EQ(camera->projection(), Camera::Orthographic);
}

TEST(CameraFactory, LogsAndRethrowsWhatTheHandlerThrows) {
    StubRuntime r("r");
    r.cameras->error = "boom";
    const std::string err = VeskTest::captureStderr([&] {
        // The inner try reads the message and throws the exception on, so that EXPECT_THROW can
        // still check its type. Without the rethrow the outer check would see no exception.
        EXPECT_THROW(
            {
                try {
                    Camera::camera(makeItem(r.path({"cam"})));
                } catch (const std::runtime_error& e) {
                    EXPECT_STREQ(e.what(), "boom");
                    throw;
                }
            },
            std::runtime_error);
    });
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. There are two newlines because the logged message ends with one and the log adds its
    // own.
    EXPECT_EQ(err.rfind("caught exception boom\n\n\tFile: ", 0), 0u) << err;
    const std::string last = "\tFunction: camera\n";
    // Guards the subtraction below, which is unsigned and would wrap if the output were shorter
    // than the expected ending.
    ASSERT_GE(err.size(), last.size());
    EXPECT_EQ(err.substr(err.size() - last.size()), last);
}

TEST(CameraEdits, SettersRunTheirCommandOnceAndDropIt) {
    StubRuntime r("r");
    // The downcast gives access to lastCommand, which the Camera interface does not offer.
    const auto camera =
        std::dynamic_pointer_cast<StubCamera>(Camera::camera(makeItem(r.path({"cam"}))));
    ASSERT_NE(camera, nullptr);
    struct Case {
        const char* expected;
        std::function<void(Camera&)> call;
    };
    const Case cases[] = {
        {"horizontalAperture 36", [](Camera& c) { c.horizontalAperture(36); }},
        {"verticalAperture 24", [](Camera& c) { c.verticalAperture(24); }},
        {"horizontalApertureOffset 0.5", [](Camera& c) { c.horizontalApertureOffset(0.5f); }},
        {"verticalApertureOffset -0.25", [](Camera& c) { c.verticalApertureOffset(-0.25f); }},
        {"fStop 2.8", [](Camera& c) { c.fStop(2.8f); }},
        {"focalLength 50", [](Camera& c) { c.focalLength(50); }},
        {"focusDistance 3.5", [](Camera& c) { c.focusDistance(3.5f); }},
        {"nearClipPlane 0.1", [](Camera& c) { c.nearClipPlane(0.1f); }},
        {"farClipPlane 10000", [](Camera& c) { c.farClipPlane(10000); }},
        {"projection 1", [](Camera& c) { c.projection(Camera::Orthographic); }},
        {"projection 0", [](Camera& c) { c.projection(Camera::Perspective); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The log is shared by all cases, so it is emptied to let the comparison below cover one
        // setter only.
        r.cameras->log->clear();
        c.call(*camera);
        // Full equality also rules out a second execution: fStop(2.8f) must leave exactly
        // "execute" and "fStop 2.8".
        EXPECT_EQ(*r.cameras->log, (CallLog{"execute", c.expected}));
        // lastCommand does not own the command, so it expires only when the setter has let go of
        // the last reference.
        EXPECT_TRUE(camera->lastCommand.expired()) << "the executed command was kept";
    }
}

TEST(CameraEdits, SettersWithoutACommandDoNothing) {
    StubRuntime r("r");
    // Set before the camera is made, so that every setter below meets a stub that offers no
    // command to execute.
    r.cameras->offersNothing = true;
    const auto camera = Camera::camera(makeItem(r.path({"cam"})));
    ASSERT_NE(camera, nullptr);
    const std::string err = VeskTest::captureStderr([&] {
        EXPECT_NO_THROW({
            camera->fStop(2.8f);
            camera->horizontalAperture(1);
            camera->verticalAperture(1);
            camera->horizontalApertureOffset(1);
            camera->verticalApertureOffset(1);
            camera->focalLength(1);
            camera->focusDistance(1);
            camera->nearClipPlane(1);
            camera->farClipPlane(1);
            camera->projection(Camera::Perspective);
        });
    });
    // Neither an exception nor a report may result, since a runtime that cannot edit a value is
    // not treated as an error.
    EXPECT_EQ(err, "");
    EXPECT_TRUE(r.cameras->log->empty());
}

TEST(CameraEdits, ProjectionIsA32BitValueWithTwoKinds) {
    // Checked by the compiler, so a change of the enum's underlying size breaks the build before
    // the test can run.
    static_assert(sizeof(Camera::Projection) == 4, "32-bit");
    EXPECT_NE(Camera::Perspective, Camera::Orthographic);
}

TEST(CameraChanged, CarriesTheItemItWasMadeWith) {
    StubRuntime r("r");
    const auto item = makeItem(r.path({"cam"}));
    EXPECT_EQ(CameraChanged(item).item(), item);
    // A null item is carried as it is, so a receiver has to be ready for item() to be null.
    EXPECT_EQ(CameraChanged(nullptr).item(), nullptr);
}

TEST(CameraObservers, AnEmptyItemGivesFalseOrZero) {
    const auto o = std::make_shared<RecordingObserver>();
    // The observer is valid in each call, so the refusal comes from the null item alone.
    EXPECT_FALSE(Camera::addObserver(nullptr, o));
    EXPECT_FALSE(Camera::removeObserver(nullptr, o));
    EXPECT_FALSE(Camera::hasObserver(nullptr, o));
    EXPECT_EQ(Camera::nbObservers(nullptr), 0u);
}

TEST(CameraObservers, RemovingTheLastObserverErasesTheEntryAndTheRuntimeCount) {
    StubRuntime r("r");
    const auto item = makeItem(r.path({"cam"}));
    // A second path in the same runtime, needed to tell the query by path from the query by
    // runtime.
    const auto other = makeItem(r.path({"cam2"}));
    const auto o1 = std::make_shared<RecordingObserver>();
    const auto o2 = std::make_shared<RecordingObserver>();
    EXPECT_TRUE(Camera::addObserver(item, o1));
    // The refused duplicate adds nothing, so with o2 the item ends up with two observers.
    EXPECT_FALSE(Camera::addObserver(item, o1));
    EXPECT_TRUE(Camera::addObserver(item, o2));
    // The same observer may be registered on several items; removing it from one leaves the other
    // registration alone.
    EXPECT_TRUE(Camera::addObserver(other, o1));
    EXPECT_EQ(Camera::nbObservers(item), 2u);
    EXPECT_TRUE(Camera::hasObserver(item, o2));

    EXPECT_TRUE(Camera::removeObserver(item, o1));
    EXPECT_TRUE(Camera::hasObservers(item->path()));
    EXPECT_TRUE(Camera::removeObserver(item, o2));
    // The runtime goes from two observed paths to one here, and to none once cam2 is removed,
    // which is when hasObservers(r.id) turns false.
    EXPECT_FALSE(Camera::hasObservers(item->path()));
    EXPECT_TRUE(Camera::hasObservers(r.id)) << "cam2 is still observed";
    EXPECT_TRUE(Camera::removeObserver(other, o1));
    EXPECT_FALSE(Camera::hasObservers(r.id));
    EXPECT_FALSE(Camera::removeObserver(other, o1));
}

TEST(CameraObservers, AnExpiredObserverStaysCountedAndKeepsTheEntry) {
    StubRuntime r("r");
    const auto item = makeItem(r.path({"cam"}));
    auto dying = std::make_shared<RecordingObserver>();
    ASSERT_TRUE(Camera::addObserver(item, dying));
    dying.reset();
    // Only live observers are counted, but the path's entry and its share in the runtime's count
    // remain after the observer has died.
    EXPECT_EQ(Camera::nbObservers(item), 0u);
    EXPECT_TRUE(Camera::hasObservers(item->path()));
    EXPECT_TRUE(Camera::hasObservers(r.id));
}

TEST(CameraObservers, NotifyDeliversCameraChangedWithTheFirstItemToThatPathOnly) {
    StubRuntime r("r");
    const Path p = r.path({"rig", "cam"});
    const auto first = makeItem(p);
    const auto o = std::make_shared<RecordingObserver>();
    ASSERT_TRUE(Camera::addObserver(first, o));
    // An equal path means the same entry, so the second item is refused and the first stays the
    // one on record.
    ASSERT_FALSE(Camera::addObserver(makeItem(p), o));

    // A parent, a child and the empty path: none of them may reach an observer of rig/cam.
    for (const Path& elsewhere : {r.path({"rig"}), r.path({"rig", "cam", "shape"}), Path()})
        Camera::notify(elsewhere);
    EXPECT_TRUE(o->cameraItems.empty());

    Camera::notify(p);
    ASSERT_EQ(o->cameraItems.size(), 1u);
    // notify gets only a path, so the item in the notification comes from the registry, and it is
    // the one registered first.
    EXPECT_EQ(o->cameraItems[0], first);
    EXPECT_TRUE(o->transformItems.empty());
}

TEST(CameraObservers, TransformAndCameraObserversNeverSeeEachOthersNotifications) {
    StubRuntime r("r");
    const Path p = r.path({"cam"});
    const auto item = makeItem(p);
    const auto cameraObserver = std::make_shared<RecordingObserver>();
    const auto transformObserver = std::make_shared<RecordingObserver>();

    ASSERT_TRUE(Camera::addObserver(item, cameraObserver));
    EXPECT_FALSE(Transform3d::hasObservers(p));
    EXPECT_FALSE(Transform3d::hasObservers(r.id));
    EXPECT_FALSE(Transform3d::hasObserver(item, cameraObserver));
    EXPECT_EQ(Transform3d::nbObservers(item), 0u);
    // Removal through the wrong class finds no entry, returns false and leaves the camera
    // registration intact.
    EXPECT_FALSE(Transform3d::removeObserver(item, cameraObserver));

    ASSERT_TRUE(Transform3d::addObserver(item, transformObserver));
    EXPECT_FALSE(Camera::hasObserver(item, transformObserver));
    EXPECT_EQ(Camera::nbObservers(item), 1u);

    Transform3d::notify(p);
    EXPECT_TRUE(cameraObserver->cameraItems.empty());
    EXPECT_TRUE(cameraObserver->transformItems.empty());
    EXPECT_EQ(transformObserver->transformItems.size(), 1u);

    Camera::notify(p);
    EXPECT_EQ(cameraObserver->cameraItems.size(), 1u);
    EXPECT_TRUE(transformObserver->cameraItems.empty());
    // The count still stands at 1 from the transform notification, so the camera notification
    // added nothing to it.
    EXPECT_EQ(transformObserver->transformItems.size(), 1u);

    // Removing from one registry leaves the other in place.
    ASSERT_TRUE(Camera::removeObserver(item, cameraObserver));
    EXPECT_FALSE(Camera::hasObservers(p));
    EXPECT_FALSE(Camera::hasObservers(r.id));
    EXPECT_TRUE(Transform3d::hasObservers(p));
    EXPECT_TRUE(Transform3d::hasObservers(r.id));
}
