// SPDX-License-Identifier: Apache-2.0
#include <vesk/notification.h>
#include <vesk/observer.h>
#include <vesk/path.h>
#include <vesk/pathComponent.h>
#include <vesk/pathSegment.h>
#include <vesk/scene.h>
#include <vesk/sceneItem.h>
#include <vesk/sceneNotification.h>
#include <vesk/subject.h>

#include "testSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Vesk_v3;

namespace {

using Op = SceneCompositeNotification::Op;
using OpType = SceneCompositeNotification::OpType;

// The least a scene item needs here: the base class keeps the path, and the type name is a
// constant that no test checks.
class TestItem : public SceneItem {
public:
    explicit TestItem(const Path& path) : SceneItem(path) {}
    std::string nodeType() const override { return "test"; }
};

// Builds a path of one segment. All paths share the arguments 1 and '|', so two of them differ
// only in their names.
Path makePath(const std::vector<std::string>& names) {
    // The iterator range converts each string into one path component, so {"a", "b"} gives a
    // segment of two.
    PathSegment::Components components(names.begin(), names.end());
    return Path(PathSegment(components, 1, '|'));
}

// Each call makes a new object. Ops are compared by item pointer, so a test that checks an item
// must keep the one it sent instead of building an equal one.
SceneItem::Ptr makeItem(const std::vector<std::string>& names) {
    return std::make_shared<TestItem>(makePath(names));
}

// One line per event, shared by observers and hooks so that their relative
// order shows.
using Events = std::vector<std::string>;

// Records the type of every notification it sees and keeps a copy of the
// last composite.
class RecordingObserver : public Observer {
public:
    // Keeps a reference, so the event list must outlive the observer.
    explicit RecordingObserver(Events& events) : fEvents(events) {}

    void operator()(const Notification& n) override {
        // Kept for comparing addresses only; the notification may be gone once the call returns.
        fLast = &n;
        if (const auto* composite = dynamic_cast<const SceneCompositeNotification*>(&n)) {
            // A composite is logged with its number of ops, so that the event list alone shows how
            // many changes were folded.
            fEvents.push_back("observer composite " + std::to_string(composite->size()));
            // A copy, because the tests look at the ops after delivery has ended.
            fComposite = *composite;
        } else {
            // The text of typeid().name() varies between compilers, so expected lines are built by
            // the same expression in observed().
            fEvents.push_back(std::string("observer ") + typeid(n).name());
        }
        // Runs last, so the event is on record even when the action throws or uninstalls the
        // scene.
        if (fAction) fAction();
    }

    Events& fEvents;
    const Notification* fLast = nullptr;
    SceneCompositeNotification fComposite;
    std::function<void()> fAction;
};

// A host's scene whose post hooks record what they were called with.
class RecordingScene : public Scene {
public:
    explicit RecordingScene(Events& events) : fEvents(events) {}

    // Also receives the derived ObjectPreDelete and ObjectPostDelete where a row below expects
    // "objectDelete" for them. The hook's name is logged, not the notification's dynamic type.
    void postNotifyObjectAdd(const ObjectAdd& n) override { record("objectAdd", n); }
    void postNotifyObjectDelete(const ObjectDelete& n) override { record("objectDelete", n); }
    void postNotifyObjectPathChange(const ObjectPathChange& n) override {
        record("objectPathChange", n);
    }
    void postNotifySubtreeInvalidate(const SubtreeInvalidate& n) override {
        record("subtreeInvalidate", n);
    }
    void postNotifySceneCompositeChange(const SceneCompositeNotification& n) override {
        record("sceneCompositeChange", n);
        // Only the size is kept, as the batch may not outlive this call.
        fCompositeSize = n.size();
    }

    Events& fEvents;
    // Address of the notification the last hook received, null if none ran. Tests compare it and
    // never dereference it.
    const Notification* fLastHooked = nullptr;
    Path fLastChangedPath;
    std::size_t fCompositeSize = 0;

private:
    // Reads changedPath() through the base class while the notification is still alive and stores
    // a copy of the path.
    void record(const std::string& hook, const SceneChanged& n) {
        fEvents.push_back("hook " + hook);
        fLastHooked = &n;
        fLastChangedPath = n.changedPath();
    }
};

// Derives from Notification directly and not from SceneChanged, so it stands for a kind the scene
// knows nothing about.
class ForeignNotification : public Notification {};

class SceneTest : public ::testing::Test {
protected:
    // Installs a fresh scene for each test and then attaches the observer. The scene has two
    // owners from here on, the fixture and the installed instance, and tests of its destruction
    // must drop both.
    void SetUp() override {
        fScene = std::make_shared<RecordingScene>(fEvents);
        Scene::initializeInstance(fScene);
        fObserver = std::make_shared<RecordingObserver>(fEvents);
        fScene->addObserver(fObserver);
    }
    // Needed after each test, because installing over an existing scene throws and the next SetUp
    // would fail. Removing twice is allowed, so a test may already have uninstalled the scene
    // itself.
    void TearDown() override { Scene::initializeInstance(nullptr); }

    // Declared first and therefore destroyed last: the scene and the observer both hold references
    // to it.
    Events fEvents;
    std::shared_ptr<RecordingScene> fScene;
    std::shared_ptr<RecordingObserver> fObserver;
};

// Yields the line RecordingObserver logs for a notification that is not a composite.
std::string observed(const Notification& n) {
    return std::string("observer ") + typeid(n).name();
}

void expectOps(const SceneCompositeNotification& composite, const std::vector<Op>& expected) {
    // Fatal so that expected[i] stays in range below. It leaves only this helper; the calling test
    // carries on.
    ASSERT_EQ(composite.size(), expected.size());
    std::size_t i = 0;
    for (const Op& op : composite) {
        SCOPED_TRACE("op " + std::to_string(i));
        EXPECT_EQ(op.opType, expected[i].opType);
        // Items are compared by pointer identity, while paths are compared by value.
        EXPECT_EQ(op.item, expected[i].item);
        EXPECT_EQ(op.path, expected[i].path);
        ++i;
    }
}

} // namespace

TEST(SceneInstance, SecondInstallationIsRefusedUntilTheFirstIsRemoved) {
    auto first = std::make_shared<Scene>();
    auto second = std::make_shared<Scene>();
    Scene::initializeInstance(first);
    EXPECT_EQ(&Scene::instance(), first.get());

    try {
        // The refusal must leave the first scene in place, which is checked after the catch.
        Scene::initializeInstance(second);
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Cannot initialize scene instance more than once.");
    }
    EXPECT_EQ(&Scene::instance(), first.get());

    // Removes the scene, then removes nothing: the second call shows that uninstalling is allowed
    // with no scene present.
    Scene::initializeInstance(nullptr);
    Scene::initializeInstance(nullptr);
    Scene::initializeInstance(second);
    EXPECT_EQ(&Scene::instance(), second.get());
    // Leaves no scene behind, since the tests that follow expect to install their own or to find
    // none.
    Scene::initializeInstance(nullptr);
}

TEST(SceneInstance, WithoutAnInstalledSceneAccessAndNotifyThrowLogicError) {
    // Never installed. Even this scene's own notify needs an installed one, because that is where
    // the batch and the hooks are looked up.
    Scene unInstalled;
    Events events;
    auto observer = std::make_shared<RecordingObserver>(events);
    // Attached to show that the throw comes before any delivery: its event list must stay empty.
    unInstalled.addObserver(observer);
    const ObjectAdd add(makeItem({"a"}));

    struct Case {
        const char* name;
        // A std::function rather than a function pointer, because the notify case captures local
        // objects.
        std::function<void()> call;
    };
    const Case cases[] = {
        {"instance", [] { Scene::instance(); }},
        {"notify", [&] { unInstalled.notify(add); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            FAIL() << "expected std::logic_error";
        } catch (const std::logic_error& e) {
            // The text matters here: std::invalid_argument, thrown for a second installation, is
            // also a std::logic_error, so the type alone would not tell the two apart.
            EXPECT_STREQ(e.what(), "No scene installed: call Scene::initializeInstance first.");
        }
    }
    EXPECT_TRUE(events.empty());
}

TEST(SceneInstance, GuardOnASceneThatIsNotInstalledReportsAndClosesItsBatch) {
    Scene unInstalled;
    // The guard's destructor ends the batch, which fails without an installed scene. The error
    // goes to stderr instead of escaping the destructor, where it would terminate the program.
    std::string err = VeskTest::captureStderr([&] {
        NotificationGuard guard(unInstalled);
        EXPECT_TRUE(unInstalled.inCompositeNotification());
    });
    // The batch is closed although nothing could be delivered; otherwise this scene would go on
    // collecting changes with nobody to end the batch.
    EXPECT_FALSE(unInstalled.inCompositeNotification());
    // rfind with position 0 can match only at the start, so this is a prefix test. The file path
    // that follows depends on the build and is left out.
    EXPECT_EQ(err.rfind("caught exception No scene installed: call Scene::initializeInstance "
                        "first.\n\n\tFile: ",
                        0),
              0u)
        << err;
}

TEST_F(SceneTest, WithoutAGuardEachNotificationIsDeliveredAsIsThenItsHookRuns) {
    const auto item = makeItem({"a", "b"});
    const Path other = makePath({"x"});
    struct Case {
        const char* name;
        // Held by base pointer, so notify must find the kind from the dynamic type alone.
        std::shared_ptr<Notification> notification;
        const char* hook; // null: no hook
        // Expected value of changedPath() as seen in the hook; not compared in rows without a
        // hook.
        Path changedPath;
    };
    // The rows show which hook serves which kind: both delete variants reach objectDelete, and
    // rename, reparent, path add and path remove reach objectPathChange. For rename and reparent
    // the changed path is the previous one, other, not the item's own path.
    const Case cases[] = {
        {"ObjectAdd", std::make_shared<ObjectAdd>(item), "objectAdd", item->path()},
        {"ObjectDelete", std::make_shared<ObjectDelete>(other), "objectDelete", other},
        {"ObjectPreDelete", std::make_shared<ObjectPreDelete>(item), "objectDelete", item->path()},
        {"ObjectPostDelete", std::make_shared<ObjectPostDelete>(item), "objectDelete",
         item->path()},
        {"ObjectPathChange", std::make_shared<ObjectPathChange>(), "objectPathChange", Path()},
        {"ObjectRename", std::make_shared<ObjectRename>(item, other), "objectPathChange", other},
        {"ObjectReparent", std::make_shared<ObjectReparent>(item, other), "objectPathChange",
         other},
        {"ObjectPathAdd", std::make_shared<ObjectPathAdd>(item), "objectPathChange", item->path()},
        {"ObjectPathRemove", std::make_shared<ObjectPathRemove>(other), "objectPathChange", other},
        {"SubtreeInvalidate", std::make_shared<SubtreeInvalidate>(item), "subtreeInvalidate",
         item->path()},
        {"SceneChanged", std::make_shared<SceneChanged>(), nullptr, Path()},
        {"SceneCompositeNotification", std::make_shared<SceneCompositeNotification>(), nullptr,
         Path()},
        {"foreign", std::make_shared<ForeignNotification>(), nullptr, Path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fEvents.clear();
        // Cleared for each row, so that a row without a hook is not judged by the address left
        // from the row before.
        fScene->fLastHooked = nullptr;

        Scene::instance().notify(*c.notification);

        // The same address means the observer got the caller's object itself, not a copy.
        EXPECT_EQ(fObserver->fLast, c.notification.get());
        Events expected;
        // The observer logs composites by size, so this row needs its own expected line. The size
        // is 0 because nothing was appended.
        if (dynamic_cast<const SceneCompositeNotification*>(c.notification.get())) {
            expected.push_back("observer composite 0");
        } else {
            expected.push_back(observed(*c.notification));
        }
        if (c.hook) {
            expected.push_back(std::string("hook ") + c.hook);
            EXPECT_EQ(fScene->fLastHooked, c.notification.get());
            EXPECT_EQ(fScene->fLastChangedPath, c.changedPath);
        } else {
            EXPECT_EQ(fScene->fLastHooked, nullptr);
        }
        // Comparing the whole list fixes the order, observer before hook, and also rules out a
        // second delivery.
        EXPECT_EQ(fEvents, expected);
    }
}

TEST_F(SceneTest, InsideAGuardChangesAreFoldedIntoOneCompositeInOrder) {
    const auto a = makeItem({"a"});
    const auto b = makeItem({"b"});
    const auto c = makeItem({"c"});
    const auto d = makeItem({"d"});
    const Path p = makePath({"p"});
    const Path q = makePath({"q"});
    const Path r = makePath({"r"});
    {
        // Opens the batch. It is delivered when the guard is destroyed at the end of this block.
        NotificationGuard guard(Scene::instance());
        Scene& s = Scene::instance();
        s.notify(ObjectAdd(a));
        s.notify(ObjectRename(b, p));
        s.notify(ObjectPreDelete(c));
        s.notify(ObjectPostDelete(d));
        s.notify(ObjectDelete(q));
        s.notify(ObjectReparent(a, r));
        s.notify(ObjectPathAdd(b));
        s.notify(ObjectPathRemove(q));
        s.notify(SubtreeInvalidate(c));
        // Kinds without an op are lost.
        s.notify(SceneChanged());
        s.notify(ObjectPathChange());
        s.notify(SceneCompositeNotification());
        s.notify(ForeignNotification());
        // Nothing has reached the observer or a hook so far, although thirteen notifications were
        // sent.
        EXPECT_TRUE(fEvents.empty());
        EXPECT_TRUE(s.inCompositeNotification());
    }
    // Thirteen notifications less the four kinds without an op leave nine ops. Only the composite
    // hook runs; the hooks of the single kinds are not called for folded changes.
    EXPECT_EQ(fEvents, (Events{"observer composite 9", "hook sceneCompositeChange"}));
    EXPECT_FALSE(Scene::instance().inCompositeNotification());
    // The three kinds of delete all fold into ObjectDeleteOp with a null item, so only the path
    // survives. Rename and reparent ops keep the item together with its previous path: the second
    // op holds b and p, not b's own path.
    expectOps(fObserver->fComposite,
              {
                  {SceneCompositeNotification::ObjectAddOp, a, a->path()},
                  {SceneCompositeNotification::ObjectRenameOp, b, p},
                  {SceneCompositeNotification::ObjectDeleteOp, nullptr, c->path()},
                  {SceneCompositeNotification::ObjectDeleteOp, nullptr, d->path()},
                  {SceneCompositeNotification::ObjectDeleteOp, nullptr, q},
                  {SceneCompositeNotification::ObjectReparentOp, a, r},
                  {SceneCompositeNotification::ObjectPathAddOp, b, b->path()},
                  {SceneCompositeNotification::ObjectPathRemoveOp, nullptr, q},
                  {SceneCompositeNotification::SubtreeInvalidateOp, c, c->path()},
              });
    EXPECT_EQ(fScene->fCompositeSize, 9u);
    // A composite has no single changed path, so the hook sees an empty one.
    EXPECT_EQ(fScene->fLastChangedPath, Path());
}

TEST_F(SceneTest, GuardScopesDeliverExactlyOneComposite) {
    struct Case {
        const char* name;
        // Number of guards open at once; the changes are sent while all of them are open.
        int depth;
        int changes;
    };
    const Case cases[] = {
        {"empty scope", 1, 0},
        {"one change", 1, 1},
        {"nested guards", 3, 2},
        {"nested empty", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fEvents.clear();
        {
            // Guards on the heap can be closed one at a time, the newest first, as nested scopes
            // would close them.
            std::vector<std::unique_ptr<NotificationGuard>> guards;
            for (int i = 0; i < c.depth; ++i) {
                guards.push_back(std::make_unique<NotificationGuard>(Scene::instance()));
            }
            for (int i = 0; i < c.changes; ++i) {
                Scene::instance().notify(ObjectAdd(makeItem({"n" + std::to_string(i)})));
            }
            // Closing the inner guards delivers nothing.
            while (guards.size() > 1) {
                guards.pop_back();
                EXPECT_TRUE(fEvents.empty());
                EXPECT_TRUE(Scene::instance().inCompositeNotification());
            }
        }
        // With depth 3 and 2 changes, two guards close silently and the third delivers "observer
        // composite 2". A scope without changes still delivers, as "observer composite 0".
        EXPECT_EQ(fEvents, (Events{"observer composite " + std::to_string(c.changes),
                                   "hook sceneCompositeChange"}));
        EXPECT_EQ(fObserver->fComposite.size(), static_cast<std::size_t>(c.changes));
    }
}

TEST_F(SceneTest, BeginningAgainDiscardsTheOpenBatch) {
    Scene& s = Scene::instance();
    // Calls the scene directly, without guard objects, as this is about the raw begin and end
    // calls.
    s.beginNotificationGuard();
    s.notify(ObjectAdd(makeItem({"lost"})));
    // Starts an empty batch in place of the open one, so the add sent before is lost. The calls do
    // not nest: the single end below closes and delivers.
    s.beginNotificationGuard();
    s.notify(ObjectDelete(makePath({"kept"})));
    s.endNotificationGuard();
    EXPECT_EQ(fEvents, (Events{"observer composite 1", "hook sceneCompositeChange"}));
    expectOps(fObserver->fComposite,
              {{SceneCompositeNotification::ObjectDeleteOp, nullptr, makePath({"kept"})}});
}

TEST_F(SceneTest, EndingWithoutAnOpenBatchDoesNothing) {
    // An unmatched end must not deliver an empty composite, unlike a guard scope that saw no
    // change.
    Scene::instance().endNotificationGuard();
    EXPECT_TRUE(fEvents.empty());
    EXPECT_FALSE(Scene::instance().inCompositeNotification());
}

TEST_F(SceneTest, DestroyingASceneWithAnOpenBatchDiscardsItUndelivered) {
    // Watches the scene without owning it, so expiry proves that the scene really was destroyed.
    std::weak_ptr<RecordingScene> watch = fScene;
    fScene->beginNotificationGuard();
    fScene->notify(ObjectAdd(makeItem({"a"})));
    // The installed instance and the fixture each own the scene, and both shares have to go before
    // it is destroyed.
    Scene::initializeInstance(nullptr);
    fScene.reset();
    EXPECT_TRUE(watch.expired());
    // The destructor must not deliver the pending add. The event list belongs to the fixture and
    // is still valid here.
    EXPECT_TRUE(fEvents.empty());
}

TEST_F(SceneTest, ObserverExceptionInPlainNotifyPropagatesAndSkipsTheHook) {
    // The observer logs the event first and then throws, so delivery starts but does not complete.
    fObserver->fAction = [] { throw std::runtime_error("boom"); };
    EXPECT_THROW(Scene::instance().notify(ObjectAdd(makeItem({"a"}))), std::runtime_error);
    // Hooks run after the observers, so an exception from an observer skips them.
    EXPECT_EQ(fScene->fLastHooked, nullptr);
    // The one event is the observer's own line, logged before it threw.
    EXPECT_EQ(fEvents.size(), 1u);
}

TEST_F(SceneTest, ObserverExceptionUnderTheGuardIsLoggedAndLeavesNoBatchOpen) {
    // Here the exception arises inside the guard's destructor, at the end of the captured block.
    // It has to be caught there, because leaving a destructor would terminate the program.
    fObserver->fAction = [] { throw std::runtime_error("boom"); };
    const std::string err = VeskTest::captureStderr([&] {
        NotificationGuard guard(Scene::instance());
        Scene::instance().notify(ObjectAdd(makeItem({"a"})));
    });
    // The batch counts as closed even though its delivery failed, so later notifications are
    // delivered directly again.
    EXPECT_FALSE(Scene::instance().inCompositeNotification());
    EXPECT_EQ(fEvents, (Events{"observer composite 1"}));
    EXPECT_EQ(err.rfind("caught exception boom\n\n\tFile: ", 0), 0u) << err;
    // Start and end of the log are checked separately, as the file location between them depends
    // on the build.
    const std::string tail = "\n\tFunction: ~NotificationGuard\n";
    // Keeps the unsigned subtraction below from wrapping when the output is shorter than the tail,
    // which would make substr throw.
    ASSERT_GE(err.size(), tail.size());
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;

    // The scene works normally afterwards.
    fObserver->fAction = nullptr;
    fEvents.clear();
    { NotificationGuard guard(Scene::instance()); }
    EXPECT_EQ(fEvents, (Events{"observer composite 0", "hook sceneCompositeChange"}));
}

TEST_F(SceneTest, ObserverThatUninstallsTheSceneDoesNotDestroyItMidDelivery) {
    struct Case {
        const char* name;
        bool guarded;
        const char* hook;
    };
    const Case cases[] = {
        {"plain notify", false, "hook objectAdd"},
        {"guard", true, "hook sceneCompositeChange"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fEvents.clear();
        // Clears the fixture's scene on the first round. On the second, the observer has already
        // uninstalled the scene and this does nothing.
        Scene::initializeInstance(nullptr);
        auto scene = std::make_shared<RecordingScene>(fEvents);
        Scene::initializeInstance(scene);
        scene->addObserver(fObserver);
        std::weak_ptr<RecordingScene> watch = scene;
        // Drops the installed share in the middle of the delivery, between the observer's call and
        // the hook.
        fObserver->fAction = [] { Scene::initializeInstance(nullptr); };
        // Gives up the fixture's scene, which is not the one under test; the second round finds it
        // empty already.
        fScene.reset();
        {
            // Declared in this inner block so that a guarded delivery happens at its closing
            // brace, before the checks.
            std::unique_ptr<NotificationGuard> guard;
            if (c.guarded) guard = std::make_unique<NotificationGuard>(*scene);
            // A plain reference adds no share, so the scene can still be notified after the local
            // pointer is reset.
            RecordingScene& hub = *scene;
            // The installed instance is now the only owner. When the observer uninstalls the
            // scene, it survives to run its hook only if the delivery holds a share of its own.
            scene.reset();
            if (!c.guarded) hub.notify(ObjectAdd(makeItem({"a"})));
        }
        // Fatal, because the next check reads the second event.
        ASSERT_EQ(fEvents.size(), 2u);
        EXPECT_EQ(fEvents[1], c.hook);
        // The scene must be gone once the delivery is over, so the share that kept it alive has to
        // be temporary.
        EXPECT_TRUE(watch.expired());
        fObserver->fAction = nullptr;
    }
}

TEST_F(SceneTest, AnotherSceneDeliversToItsOwnObserversButUsesTheInstalledBatchAndHooks) {
    struct Case {
        const char* name;
        // Whether a batch is open on the installed scene while the other scene is notified.
        bool installedGuarded;
        Events installedEvents; // the installed scene's observer and hooks
        Events otherEvents;     // the other scene's observer and hooks
    };
    // Built before the table because the first row needs its type name for the expected line.
    const ObjectAdd add(makeItem({"a"}));
    // Without a batch, the other scene's observer is called but the hook runs on the installed
    // scene. With one, the change joins the installed scene's batch, so that scene's observer and
    // hook get the composite and the other scene sees nothing.
    const Case cases[] = {
        {"no batch open", false, {"hook objectAdd"}, {observed(add)}},
        {"batch open on the installed scene",
         true,
         {"observer composite 1", "hook sceneCompositeChange"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fEvents.clear();
        Events otherEvents;
        // Not installed, and given its own event list so that the two sides can be told apart.
        RecordingScene other(otherEvents);
        const auto otherObserver = std::make_shared<RecordingObserver>(otherEvents);
        other.addObserver(otherObserver);
        {
            std::unique_ptr<NotificationGuard> guard;
            // Delivers when the block ends, after other.notify has added its change.
            if (c.installedGuarded) guard = std::make_unique<NotificationGuard>(*fScene);
            other.notify(add);
        }
        EXPECT_EQ(fEvents, c.installedEvents);
        EXPECT_EQ(otherEvents, c.otherEvents);
        // The other scene's own batch state is untouched in either case.
        EXPECT_FALSE(other.inCompositeNotification());
    }
}

TEST(SceneNotifications, AccessorsAndChangedPathReturnWhatWasGiven) {
    // The item already has its new path, a then new, so a result equal to previous cannot have
    // come from the item.
    const auto item = makeItem({"a", "new"});
    const Path previous = makePath({"a", "old"});
    const Path other = makePath({"z"});

    // Kinds built without a path report an empty one.
    EXPECT_EQ(SceneChanged().changedPath(), Path());
    EXPECT_EQ(ObjectPathChange().changedPath(), Path());
    EXPECT_EQ(SceneCompositeNotification().changedPath(), Path());

    const ObjectAdd add(item);
    EXPECT_EQ(add.item(), item);
    EXPECT_EQ(add.changedPath(), item->path());

    const ObjectDelete del(other);
    EXPECT_EQ(del.path(), other);
    EXPECT_EQ(del.changedPath(), other);

    // A delete built from an item answers both path() and changedPath() with the item's path, and
    // keeps the item as well.
    const ObjectPreDelete pre(item);
    EXPECT_EQ(pre.item(), item);
    EXPECT_EQ(pre.path(), item->path());
    EXPECT_EQ(pre.changedPath(), item->path());

    const ObjectPostDelete post(item);
    EXPECT_EQ(post.item(), item);
    EXPECT_EQ(post.path(), item->path());
    EXPECT_EQ(post.changedPath(), item->path());

    const ObjectRename rename(item, previous);
    EXPECT_EQ(rename.item(), item);
    EXPECT_EQ(rename.previousPath(), previous);
    // For a rename the changed path is where the item was, not where it is now; a caller that
    // wants the new place must ask item()->path().
    EXPECT_EQ(rename.changedPath(), previous);

    const ObjectReparent reparent(item, previous);
    EXPECT_EQ(reparent.item(), item);
    EXPECT_EQ(reparent.previousPath(), previous);
    EXPECT_EQ(reparent.changedPath(), previous);

    const ObjectPathAdd pathAdd(item);
    EXPECT_EQ(pathAdd.item(), item);
    EXPECT_EQ(pathAdd.changedPath(), item->path());

    const ObjectPathRemove pathRemove(other);
    EXPECT_EQ(pathRemove.removedPath(), other);
    EXPECT_EQ(pathRemove.changedPath(), other);

    const SubtreeInvalidate invalidate(item);
    EXPECT_EQ(invalidate.root(), item);
    EXPECT_EQ(invalidate.changedPath(), item->path());

    // changedPath() is virtual from the family's base.
    const SceneChanged& asBase = rename;
    // A call through the base reference must still give the previous path. Without virtual
    // dispatch it would be the base's empty one.
    EXPECT_EQ(asBase.changedPath(), previous);
}

TEST(SceneNotifications, EmptyItemsAreRejected) {
    const SceneItem::Ptr none;
    const Path p = makePath({"p"});
    struct Case {
        const char* name;
        std::function<void()> build;
    };
    // Each object gets the name n because a bare ObjectAdd(none); would be parsed as the
    // declaration of a variable called none, and the empty item would never be passed.
    const Case cases[] = {
        {"ObjectAdd", [&] { ObjectAdd n(none); }},
        {"ObjectPreDelete", [&] { ObjectPreDelete n(none); }},
        {"ObjectPostDelete", [&] { ObjectPostDelete n(none); }},
        {"ObjectRename", [&] { ObjectRename n(none, p); }},
        {"ObjectReparent", [&] { ObjectReparent n(none, p); }},
        {"ObjectPathAdd", [&] { ObjectPathAdd n(none); }},
        {"SubtreeInvalidate", [&] { SubtreeInvalidate n(none); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.build(), std::invalid_argument);
    }

    using Append = std::function<void(SceneCompositeNotification&)>;
    // Covers the append calls that take an item; those that take only a path have no item to
    // reject. The auto& parameter spares each lambda the long type name, which Append supplies.
    const std::pair<const char*, Append> appends[] = {
        {"appendObjectAdd", [&](auto& n) { n.appendObjectAdd(none); }},
        {"appendObjectPostDelete", [&](auto& n) { n.appendObjectPostDelete(none); }},
        {"appendObjectPreDelete", [&](auto& n) { n.appendObjectPreDelete(none); }},
        {"appendObjectRename", [&](auto& n) { n.appendObjectRename(none, p); }},
        {"appendObjectReparent", [&](auto& n) { n.appendObjectReparent(none, p); }},
        {"appendObjectPathAdd", [&](auto& n) { n.appendObjectPathAdd(none); }},
        {"appendSubtreeInvalidate", [&](auto& n) { n.appendSubtreeInvalidate(none); }},
    };
    for (const auto& [name, append] : appends) {
        SCOPED_TRACE(name);
        // A new composite for each call, so the emptiness check below speaks for that call alone.
        SceneCompositeNotification composite;
        EXPECT_THROW(append(composite), std::invalid_argument);
        // The item has to be checked before the op is stored, or a rejected call would leave a
        // broken op behind.
        EXPECT_TRUE(composite.empty());
    }
}

TEST(SceneNotifications, CompositeKeepsEveryKindOfOpInAppendOrder) {
    const auto item = makeItem({"i"});
    const Path previous = makePath({"prev"});
    const Path given = makePath({"given"});

    SceneCompositeNotification composite;
    EXPECT_TRUE(composite.empty());
    // Each append call is made once, in the order of the enumerators, so that position and number
    // can be compared further down.
    composite.appendObjectAdd(item);
    composite.appendObjectDelete(given);
    // Appended directly, post-delete and pre-delete keep their own op type and their item. Sent
    // through a scene's batch, they become plain ObjectDeleteOp entries without one.
    composite.appendObjectPostDelete(item);
    composite.appendObjectPreDelete(item);
    composite.appendObjectDestroyed(given);
    composite.appendObjectRename(item, previous);
    composite.appendObjectReparent(item, previous);
    composite.appendObjectPathAdd(item);
    composite.appendObjectPathRemove(given);
    composite.appendSubtreeInvalidate(item);
    EXPECT_FALSE(composite.empty());

    // Ops built from a path alone have a null item. Rename and reparent carry the previous path,
    // and the other ops built from an item carry the item's path.
    const std::vector<Op> expected = {
        {SceneCompositeNotification::ObjectAddOp, item, item->path()},
        {SceneCompositeNotification::ObjectDeleteOp, nullptr, given},
        {SceneCompositeNotification::ObjectPostDeleteOp, item, item->path()},
        {SceneCompositeNotification::ObjectPreDeleteOp, item, item->path()},
        {SceneCompositeNotification::ObjectDestroyedOp, nullptr, given},
        {SceneCompositeNotification::ObjectRenameOp, item, previous},
        {SceneCompositeNotification::ObjectReparentOp, item, previous},
        {SceneCompositeNotification::ObjectPathAddOp, item, item->path()},
        {SceneCompositeNotification::ObjectPathRemoveOp, nullptr, given},
        {SceneCompositeNotification::SubtreeInvalidateOp, item, item->path()},
    };
    expectOps(composite, expected);

    // The kinds are numbered 0 to 9 in this order.
    int value = 0;
    // Relies on the append order above: the op at position 0 must have value 0, and so on up to 9.
    // Reordering the enumerators or the append calls breaks this.
    for (auto it = composite.cbegin(); it != composite.cend(); ++it, ++value) {
        EXPECT_EQ(static_cast<int>(it->opType), value);
    }
    // Proves that the loop visited all ten ops instead of ending early.
    EXPECT_EQ(value, 10);

    // Mutable iteration reaches the same ops.
    for (Op& op : composite)
        op.item.reset();
    // The const reference selects the const begin() and end(). Finding null items through them
    // shows that the mutable loop changed the stored ops and not copies.
    const SceneCompositeNotification& constView = composite;
    for (auto it = constView.begin(); it != constView.end(); ++it)
        EXPECT_EQ(it->item, nullptr);
}
