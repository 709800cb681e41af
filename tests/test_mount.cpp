// SPDX-License-Identifier: Apache-2.0
#include "hierarchyStubs.h"
#include "xformStubs.h"

#include <vesk/hierarchy.h>
#include <vesk/mount.h>
#include <vesk/path.h>
#include <vesk/pathSegment.h>
#include <vesk/runTimeMgr.h>
#include <vesk/scene.h>
#include <vesk/transform3d.h>
#include <vesk/transform3dHandler.h>
#include <vesk/undoableCommand.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Vesk_v3;
using VeskTest::makeItem;
using VeskTest::StubHierarchy;
using VeskTest::StubHierarchyHandler;

namespace {

// The counter is shared by every stem and lasts for the whole process, so no two calls return the
// same name. If the first two calls pass "owner" and "doc", they give "owner1" and "doc2".
// Runtimes registered by different tests, or by different passes of one loop, therefore do not
// collide by name.
std::string uniqueName(const char* stem) {
    static int n = 0;
    return std::string(stem) + std::to_string(++n);
}

// Entries are compared with exact !=, without a tolerance, so a difference in the last bit counts.
// A NaN entry makes a matrix unequal even to itself.
bool equal(const Matrix4d& a, const Matrix4d& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (a.matrix[i][j] != b.matrix[i][j]) return false;
    return true;
}

// A hierarchy whose children are given.
class ListingHierarchy : public StubHierarchy {
public:
    ListingHierarchy(SceneItem::Ptr item, SceneItemList kids)
        : StubHierarchy(std::move(item)), fKids(std::move(kids)) {}
    bool hasChildren() const override { return !fKids.empty(); }
    SceneItemList children() const override { return fKids; }
    // Ignores the filter, so an owner's own children survive any flag. What a filtered listing
    // leaves out in these tests comes from StubScene::rootItems.
    SceneItemList filteredChildren(const ChildFilter&) const override { return fKids; }
    std::shared_ptr<UndoableCommand> insertChildCmd(const SceneItem::Ptr&,
                                                    const SceneItem::Ptr&) override {
        // The same object is returned for any arguments, so a test can tell by pointer identity
        // whether the owner or the mounted scene answered an edit.
        return ownerCmd;
    }
    std::shared_ptr<UndoableCommand> ownerCmd = std::make_shared<CompositeUndoableCommand>();

private:
    // A snapshot taken at construction: changing the scene's roots or listsMounted afterwards
    // shows up in a newly built hierarchy, not in this one.
    SceneItemList fKids;
};

// Top-level items of a mounted runtime; "hidden" off leaves out the last.
class StubScene : public MountedScene {
public:
    // With roots r1 and r2, a filter holding "hidden" set to false yields r1 alone, while an empty
    // filter or "hidden" set to true yields both. The check for empty roots keeps std::prev from
    // stepping before the beginning.
    SceneItemList rootItems(const Hierarchy::ChildFilter& filter) const override {
        ++calls;
        for (const auto& flag : filter)
            if (flag.name == "hidden" && !flag.value && !roots.empty())
                return SceneItemList(roots.begin(), std::prev(roots.end()));
        return roots;
    }
    // Answers with sceneCmd whatever is passed, the counterpart of ListingHierarchy's ownerCmd.
    // The two are separate objects, so comparing pointers shows who handled the edit.
    std::shared_ptr<UndoableCommand> insertChildCmd(const SceneItem::Ptr&,
                                                    const SceneItem::Ptr&) override {
        return sceneCmd;
    }
    SceneItemList roots;
    std::shared_ptr<UndoableCommand> sceneCmd = std::make_shared<CompositeUndoableCommand>();
    mutable int calls = 0;
};

// Builds a path of a single segment in one runtime: with '|' and the names "a" and "g" it is one
// segment of two components, |a|g.
Path path(Rtid id, char sep, std::initializer_list<const char*> names) {
    std::vector<PathComponent> components;
    for (const char* n : names)
        components.emplace_back(n);
    return Path(PathSegment(components, id, sep));
}

// Appends a one-component segment of another runtime to a copy of the gateway's segments. An item
// below |g thus has two segments, |g of the owner and /r1 of the mounted runtime, which is how a
// path crosses from one runtime into the other.
Path below(const Path& gateway, Rtid id, char sep, const char* name) {
    Path::Segments segments = gateway.getSegments();
    segments.emplace_back(PathComponent(name), id, sep);
    return Path(segments);
}

// A null item becomes "-", so it turns up as a mismatch in the comparison instead of being
// dereferenced.
std::vector<std::string> texts(const SceneItemList& items) {
    std::vector<std::string> out;
    for (const auto& i : items)
        out.push_back(i ? i->path().string() : "-");
    return out;
}

// An owner runtime whose item |g lists |g|own (and, when `listsMounted`, the
// mounted roots itself), and a mounted runtime "doc" with roots /r1, /r2.
struct TwoRuntimes {
    // The ids must exist before the paths that embed them, so both runtimes are registered first,
    // then the gateway is built, then the roots below it.
    TwoRuntimes() {
        owner = VeskTest::registerRunTime(uniqueName("owner"), ownerHandler);
        doc =
            VeskTest::registerRunTime(uniqueName("doc"), std::make_shared<StubHierarchyHandler>());
        gateway = path(owner, '|', {"g"});
        own = makeItem(path(owner, '|', {"g", "own"}));
        scene->roots = {makeItem(below(gateway, doc, '/', "r1")),
                        makeItem(below(gateway, doc, '/', "r2"))};
        // Captures this and reads the gateway, listsMounted and the scene's roots on each call, so
        // a test can set listsMounted after construction. The object has to stay at its address
        // while the owner runtime is registered.
        ownerHandler->onHierarchy = [this](const SceneItem::Ptr& item) -> Hierarchy::Ptr {
            SceneItemList kids;
            // Children are given to the gateway alone. Any other item of the owner, such as
            // |g|own, gets a ListingHierarchy with an empty list.
            if (item->path() == gateway) {
                kids.push_back(own);
                if (listsMounted) kids.insert(kids.end(), scene->roots.begin(), scene->roots.end());
            }
            return std::make_shared<ListingHierarchy>(item, kids);
        };
    }
    // Tests declare their mounts after this object, so those are released first and the runtimes
    // are unregistered afterwards. Without this the ids would stay registered for the tests that
    // follow.
    ~TwoRuntimes() {
        RunTimeMgr::instance().unregister(owner);
        RunTimeMgr::instance().unregister(doc);
    }
    // Asks for a new hierarchy on each call, so the result reflects the mounts at that moment. A
    // hierarchy fetched earlier may describe an earlier state.
    Hierarchy::Ptr gatewayHierarchy() const { return Hierarchy::hierarchy(makeItem(gateway)); }

    std::shared_ptr<StubHierarchyHandler> ownerHandler = std::make_shared<StubHierarchyHandler>();
    std::shared_ptr<StubScene> scene = std::make_shared<StubScene>();
    Rtid owner = 0, doc = 0;
    Path gateway;
    SceneItem::Ptr own;
    // When true, the owner's handler lists the mounted roots along with its own child, as a
    // runtime would that already knows about the mount.
    bool listsMounted = false;
};

} // namespace

TEST(MountTest, AGatewayListsTheMountedRootsAfterItsOwnChildrenUntilUnmounted) {
    TwoRuntimes rt;
    // Taken before mounting, so that the listing after unmounting can be compared with the one
    // there was at the start.
    const auto before = rt.gatewayHierarchy();
    Mount::Ptr mount = Mount::mount(rt.gateway, rt.doc, rt.scene);
    const auto h = rt.gatewayHierarchy();
    const SceneItem::Ptr r1 = rt.scene->roots.front();
    // The expected order: the owner's child first, then the roots in the order the scene gives
    // them.
    const std::vector<std::string> all = {rt.own->path().string(), r1->path().string(),
                                          rt.scene->roots.back()->path().string()};
    EXPECT_EQ(texts(h->children()), all);
    // With "hidden" off the stub scene drops its last root, so own and r1 remain. This shows that
    // the filter reaches the scene through the mount.
    EXPECT_EQ(texts(h->filteredChildren({ChildFilterFlag("hidden", "", false)})),
              std::vector<std::string>(all.begin(), all.end() - 1));
    EXPECT_TRUE(h->hasChildren());
    EXPECT_EQ(h->sceneItem()->path(), rt.gateway);
    // Edits of the mounted runtime's items go to the scene, the rest to the owner.
    EXPECT_EQ(h->insertChildCmd(r1, nullptr), rt.scene->sceneCmd);
    EXPECT_NE(h->insertChildCmd(rt.own, nullptr), rt.scene->sceneCmd);
    // Other items of the owner are as they were.
    const auto other = Hierarchy::hierarchy(rt.own);
    EXPECT_NE(dynamic_cast<ListingHierarchy*>(other.get()), nullptr);
    EXPECT_EQ(Mount::mountedAt(rt.gateway), rt.doc);
    EXPECT_EQ(Mount::gatewayOf(rt.doc), rt.gateway);

    mount.reset();
    const auto after = rt.gatewayHierarchy();
    EXPECT_EQ(texts(after->children()), texts(before->children()));
    EXPECT_NE(dynamic_cast<ListingHierarchy*>(after.get()), nullptr);
    // An id of 0 and an empty path are the answers for "no mount here" and "not mounted". The list
    // is shared by the whole process, so it is empty here only if earlier tests released their
    // mounts too.
    EXPECT_EQ(Mount::mountedAt(rt.gateway), 0u);
    EXPECT_TRUE(Mount::gatewayOf(rt.doc).empty());
    EXPECT_TRUE(Mount::list().empty());
}

TEST(MountTest, AnOwnerListingTheMountedRootsItselfDoesNotGetThemTwice) {
    TwoRuntimes rt;
    rt.listsMounted = true;
    const Mount::Ptr mount = Mount::mount(rt.gateway, rt.doc, rt.scene);
    // Three are own, r1 and r2. Adding the scene's roots to an owner listing that already holds
    // them would give five.
    EXPECT_EQ(rt.gatewayHierarchy()->children().size(), 3u);
}

TEST(MountTest, RefusedMountsChangeNothing) {
    TwoRuntimes rt;
    const Mount::Ptr first = Mount::mount(rt.gateway, rt.doc, rt.scene);
    const Rtid third =
        VeskTest::registerRunTime(uniqueName("third"), std::make_shared<StubHierarchyHandler>());
    // A free gateway and a registered but unmounted runtime, so that each case below can be
    // refused for the one reason it is named after.
    const Path elsewhere = path(rt.owner, '|', {"h"});
    // The lambdas discard the returned pointer. In "below itself" the gateway already contains a
    // segment of the runtime to be mounted, so that runtime would sit inside its own items.
    const std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"empty gateway", [&] { Mount::mount(Path(), third, rt.scene); }},
        {"runtime id 0", [&] { Mount::mount(elsewhere, 0, rt.scene); }},
        {"null scene", [&] { Mount::mount(elsewhere, third, nullptr); }},
        {"gateway taken", [&] { Mount::mount(rt.gateway, third, rt.scene); }},
        {"runtime mounted", [&] { Mount::mount(elsewhere, rt.doc, rt.scene); }},
        {"below itself",
         [&] { Mount::mount(below(rt.gateway, third, '/', "x"), third, rt.scene); }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.first);
        EXPECT_THROW(c.second(), std::invalid_argument);
        // An assertion rather than an expectation, because front() on the next lines needs an
        // element. After each refusal the first mount has to be the sole entry, with its gateway
        // and runtime as they were.
        ASSERT_EQ(Mount::list().size(), 1u);
        EXPECT_EQ(Mount::list().front().gateway, rt.gateway);
        EXPECT_EQ(Mount::list().front().runTimeId, rt.doc);
        EXPECT_TRUE(Mount::gatewayOf(third).empty());
        EXPECT_EQ(Mount::mountedAt(elsewhere), 0u);
    }
    RunTimeMgr::instance().unregister(third);
}

TEST(MountTest, ListingFollowsMountOrderAndManyCyclesLeaveNothingBehind) {
    TwoRuntimes rt;
    for (int i = 0; i < 1000; ++i) {
        // The mount ends with each pass of the loop. Since a taken gateway or an already mounted
        // runtime is refused, the next pass works only if the previous mount was fully removed.
        const Mount::Ptr m = Mount::mount(rt.gateway, rt.doc, rt.scene);
        ASSERT_EQ(rt.gatewayHierarchy()->children().size(), 3u);
    }
    EXPECT_TRUE(Mount::list().empty());
    const Rtid third =
        VeskTest::registerRunTime(uniqueName("third"), std::make_shared<StubHierarchyHandler>());
    // |z is mounted before |g, so a list sorted by path would put doc first. Expecting third first
    // pins the order of mounting.
    const Mount::Ptr b = Mount::mount(path(rt.owner, '|', {"z"}), third, rt.scene);
    const Mount::Ptr a = Mount::mount(rt.gateway, rt.doc, rt.scene);
    const auto listed = Mount::list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].runTimeId, third);
    EXPECT_EQ(listed[1].runTimeId, rt.doc);
    // The mount b is still alive here and is released at the end of the test, so releasing a mount
    // whose runtime is already unregistered has to work.
    RunTimeMgr::instance().unregister(third);
}

TEST(MountTest, AMountedRuntimeThatIsGoneListsNothing) {
    TwoRuntimes rt;
    const Mount::Ptr mount = Mount::mount(rt.gateway, rt.doc, rt.scene);
    // The scene object still holds both roots. It is the missing registration of their runtime
    // that must keep them out of the listing.
    RunTimeMgr::instance().unregister(rt.doc);
    EXPECT_EQ(texts(rt.gatewayHierarchy()->children()),
              std::vector<std::string>{rt.own->path().string()});
}

namespace {

// Gives a transform to whatever item it is asked about, so both the gateway and the item below it
// contribute a matrix.
class AnyTransformHandler : public Transform3dHandler {
public:
    std::shared_ptr<Transform3d>
    transform3d(const std::shared_ptr<SceneItem>& item) const override {
        return std::make_shared<XformTest::MinimalTransform3d>(item);
    }
};

// Registers through the Handlers structure because a transform handler is needed beside the
// hierarchy handler.
Rtid registerWithTransforms(const std::string& name) {
    RunTimeMgr::Handlers handlers;
    handlers.hierarchyHandler = std::make_shared<StubHierarchyHandler>();
    handlers.transform3dHandler = std::make_shared<AnyTransformHandler>();
    return RunTimeMgr::instance().register_(name, handlers);
}

} // namespace

TEST(MountTest, AMountWhoseGatewayRuntimeIsGoneIsTopLevel) {
    // The same path is tried with a mount and without one. Both behave alike while the owner is
    // registered, and the mount makes the difference once it is gone.
    for (const bool mounted : {true, false}) {
        SCOPED_TRACE(mounted ? "mounted" : "paths only");
        const Rtid owner = registerWithTransforms(uniqueName("owner"));
        const Rtid doc = registerWithTransforms(uniqueName("doc"));
        const Path gateway = path(owner, '|', {"g"});
        const auto item = makeItem(below(gateway, doc, '/', "r"));
        Mount::Ptr mount =
            mounted ? Mount::mount(gateway, doc, std::make_shared<StubScene>()) : nullptr;
        const Matrix4d own = XformTest::filledMatrix(0);
        // Two factors, one for the mounted root and one for the gateway, which have the same
        // matrix here. When the owner is gone the gateway's factor drops out and a single own is
        // left.
        EXPECT_TRUE(equal(Transform3d::transform3d(item)->inclusiveMatrix(), own * own));
        RunTimeMgr::instance().unregister(owner);
        if (mounted) {
            // The two lookups differ on purpose of the check: the runtime no longer reports a
            // gateway, yet the entry under the gateway's path stays until the mount is released.
            EXPECT_TRUE(Mount::gatewayOf(doc).empty());
            EXPECT_EQ(Mount::mountedAt(gateway), doc);
            EXPECT_TRUE(equal(Transform3d::transform3d(item)->inclusiveMatrix(), own));
            EXPECT_TRUE(equal(Transform3d::transform3d(item)->exclusiveMatrix(), own));
        } else {
            // A path into a runtime that is gone, with no mount to say it
            // was one: still the error it always was.
            EXPECT_THROW(Transform3d::transform3d(item)->inclusiveMatrix(), InvalidRunTimeId);
        }
        // Does nothing in the pass without a mount, where the pointer is null.
        mount.reset();
        RunTimeMgr::instance().unregister(doc);
    }
}

namespace {

// Records each SubtreeInvalidate and what the gateway lists when it arrives,
// as a view re-reading the subtree would.
class GatewayWatcher : public Observer {
public:
    explicit GatewayWatcher(const TwoRuntimes& rt) : fRt(rt) {}
    // The children are read during the call, so `listed` shows whether the registry had already
    // changed when the observer was told. Recording comes before the throw, so a delivery that
    // fails is recorded as well. The throw applies to notifications of any kind.
    void operator()(const Notification& n) override {
        if (const auto* s = dynamic_cast<const SubtreeInvalidate*>(&n)) {
            heard.push_back(s->root()->path().string());
            listed.push_back(texts(fRt.gatewayHierarchy()->children()));
        }
        if (throws) throw std::runtime_error("observer failed");
    }
    std::vector<std::string> heard;
    // Runs parallel to `heard`: entry i is the gateway's listing at the moment of notification i.
    std::vector<std::vector<std::string>> listed;
    bool throws = false;

private:
    // Held by reference, so the runtimes must outlive every notification this observer gets.
    const TwoRuntimes& fRt;
};

struct SceneInstalled {
    // Members are initialised before the constructor's body runs, so the scene exists here
    // although it is declared further down. The destructor uninstalls it, so later tests start
    // without one.
    SceneInstalled() { Scene::initializeInstance(scene); }
    ~SceneInstalled() { Scene::initializeInstance(nullptr); }
    Scene::Ptr scene = std::make_shared<Scene>();
};

} // namespace

TEST(MountTest, MountingAndUnmountingTellTheSceneThatTheGatewayChanged) {
    SceneInstalled installed;
    TwoRuntimes rt;
    const auto watcher = std::make_shared<GatewayWatcher>(rt);
    installed.scene->addObserver(watcher);
    const std::string g = rt.gateway.string();
    const std::vector<std::string> ownOnly = {rt.own->path().string()};
    const std::vector<std::string> all = {rt.own->path().string(),
                                          rt.scene->roots.front()->path().string(),
                                          rt.scene->roots.back()->path().string()};

    Mount::Ptr mount = Mount::mount(rt.gateway, rt.doc, rt.scene);
    EXPECT_EQ(watcher->heard, std::vector<std::string>{g});
    // The roots are already listed when the observer hears of the mount, so a view that rereads at
    // once gets the new state.
    EXPECT_EQ(watcher->listed, std::vector<std::vector<std::string>>{all});
    mount.reset();
    EXPECT_EQ(watcher->heard, (std::vector<std::string>{g, g}));
    // The reverse at unmounting: the entry is removed before the observer is told.
    EXPECT_EQ(watcher->listed.back(), ownOnly);

    // Inside a guard the change is batched as any other.
    {
        NotificationGuard guard(*installed.scene);
        mount = Mount::mount(rt.gateway, rt.doc, rt.scene);
        // Still the two from the mount and unmount above, since the guard is open.
        EXPECT_EQ(watcher->heard.size(), 2u);
    }
    mount.reset();

    // A scene that lists nothing below the gateway changes nothing there.
    watcher->heard.clear();
    const auto empty = std::make_shared<StubScene>();
    mount = Mount::mount(rt.gateway, rt.doc, empty);
    mount.reset();
    EXPECT_TRUE(watcher->heard.empty());

    // An observer that fails refuses the mount; at unmount it cannot.
    watcher->throws = true;
    // The exception reaches the caller and the registry is empty afterwards, so a mount that could
    // not be announced is not kept.
    EXPECT_THROW(Mount::mount(rt.gateway, rt.doc, rt.scene), std::runtime_error);
    EXPECT_TRUE(Mount::list().empty());
    watcher->throws = false;
    mount = Mount::mount(rt.gateway, rt.doc, rt.scene);
    watcher->throws = true;
    // Releasing runs in a destructor, where an escaping exception would end the program, so the
    // observer's failure must be swallowed and the entry removed regardless.
    EXPECT_NO_THROW(mount.reset());
    EXPECT_TRUE(Mount::list().empty());
    watcher->throws = false;

    // Without a scene, or with the gateway's runtime gone, there is no one to tell.
    installed.scene->removeObserver(watcher);
    Scene::initializeInstance(nullptr);
    EXPECT_NO_THROW(Mount::mount(rt.gateway, rt.doc, rt.scene).reset());
    Scene::initializeInstance(installed.scene);
    installed.scene->addObserver(watcher);
    watcher->heard.clear();
    mount = Mount::mount(rt.gateway, rt.doc, rt.scene);
    // The mount itself has been heard once. With the owner unregistered, releasing adds nothing,
    // hence the single entry expected below.
    RunTimeMgr::instance().unregister(rt.owner);
    EXPECT_NO_THROW(mount.reset());
    EXPECT_EQ(watcher->heard, std::vector<std::string>{g});
}

// The registry is keyed by path: a rename or reparent of the gateway, or of
// one of its ancestors, told to the scene carries the mount along, in and out
// of a guard, and a mount below an unrelated or merely similar path stays.
TEST(MountTest, AMountFollowsRenamesAndReparentsOfItsGatewayAndItsAncestors) {
    SceneInstalled installed;
    TwoRuntimes rt;
    const Path a = path(rt.owner, '|', {"a"});
    const Path gw = path(rt.owner, '|', {"a", "g"});
    Mount::Ptr mount = Mount::mount(gw, rt.doc, rt.scene);
    const Path other = path(rt.owner, '|', {"ab", "g"}); // "a" is no prefix of "ab"
    const Rtid third =
        VeskTest::registerRunTime(uniqueName("third"), std::make_shared<StubHierarchyHandler>());
    Mount::Ptr bystander = Mount::mount(other, third, std::make_shared<StubScene>());
    // The notification carries `from` and `to`, and `expected` is the gateway afterwards. The
    // steps build on one another: each starts at the gateway the previous one left.
    struct Step {
        const char* what;
        bool reparent;
        Path from, to, expected;
    };
    const Path b = path(rt.owner, '|', {"b"});
    const Path bg = path(rt.owner, '|', {"b", "g"});
    const Path bh = path(rt.owner, '|', {"b", "h"});
    const Path xbh = path(rt.owner, '|', {"x", "b", "h"});
    // The gateway goes from |a|g to |b|g, |b|h and |x|b|h, stays there for the two unrelated
    // renames, and returns to |a|g. Ending at the start lets the guarded pass run the same table
    // again.
    const std::vector<Step> steps = {
        {"ancestor renamed", false, a, b, bg},
        {"gateway renamed", false, bg, bh, bh},
        {"ancestor reparented", true, b, path(rt.owner, '|', {"x", "b"}), xbh},
        {"a sibling renamed", false, path(rt.owner, '|', {"x", "c"}),
         path(rt.owner, '|', {"x", "d"}), xbh},
        {"a child of the gateway renamed", false, path(rt.owner, '|', {"x", "b", "h", "own"}),
         path(rt.owner, '|', {"x", "b", "h", "own2"}), xbh},
        {"undone back to the start", true, xbh, gw, gw},
    };
    for (const bool guarded : {false, true}) {
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(s.what) + (guarded ? " (guarded)" : ""));
            {
                // A pointer makes the guard optional within one block. The block ends before the
                // later checks, so in the guarded pass they run after the batch was delivered.
                std::unique_ptr<NotificationGuard> guard;
                if (guarded) guard = std::make_unique<NotificationGuard>(*installed.scene);
                if (s.reparent)
                    installed.scene->notify(ObjectReparent(makeItem(s.to), s.from));
                else
                    installed.scene->notify(ObjectRename(makeItem(s.to), s.from));
                // Checked while the guard may still be open: the mount moves as soon as the scene
                // is told and does not wait for the batch.
                EXPECT_EQ(Mount::gatewayOf(rt.doc), s.expected);
            }
            EXPECT_EQ(mount->gateway(), s.expected);
            EXPECT_EQ(Mount::mountedAt(s.expected), rt.doc);
            // The two are r1 and r2, as the owner's handler gives children to |g alone. Only the
            // count is compared, because the stub's roots keep the paths they were built with,
            // below |g.
            EXPECT_EQ(texts(Hierarchy::hierarchy(makeItem(s.expected))->children()).size(), 2u);
            EXPECT_EQ(Mount::gatewayOf(third), other);
        }
    }
    // Unmounting after moves leaves nothing behind.
    mount.reset();
    bystander.reset();
    EXPECT_TRUE(Mount::list().empty());
    RunTimeMgr::instance().unregister(third);
}
