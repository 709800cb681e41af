// SPDX-License-Identifier: Apache-2.0
// The runtime registry: ids from 1, never reused; nine handler tables; failed
// calls change nothing.
#include <vesk/hierarchyHandler.h>
#include <vesk/runTimeMgr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

using Vesk_v3::InvalidRunTimeId;
using Vesk_v3::InvalidRunTimeName;
using Vesk_v3::Rtid;
using Vesk_v3::RunTimeMgr;

namespace {

// Each call goes back to the one process-wide manager, so whatever a test registers stays for its
// later steps. Tests that expect a literal id such as 1 need a manager with which nothing has
// registered yet.
RunTimeMgr& mgr() {
    return RunTimeMgr::instance();
}

// A membership test rather than a comparison of whole lists, so a check on one id does not depend
// on which others are listed or in what order.
bool lists(const std::list<Rtid>& ids, Rtid id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The manager stores and hands back handler pointers without using them, so
// identity tests need no handler implementations: each token shares
// ownership of one object and points at its own distinct address.
struct Tokens {
    // One byte for each of the nine handler families. The bytes are never read or written; only
    // their addresses and the shared ownership of the block matter.
    std::shared_ptr<char[]> storage{new char[9]};
    template <typename Handler> std::shared_ptr<Handler> at(int slot) const {
        // The aliasing constructor shares the control block of storage while get() returns storage
        // + slot. Slot 6, for example, points at the seventh byte, and each token alive adds one
        // to storage.use_count(). The result must never be dereferenced, as no Handler lives
        // there, and slot must stay within 0 to 8.
        return std::shared_ptr<Handler>(storage, reinterpret_cast<Handler*>(storage.get() + slot));
    }
};

// A real object for the tests that bind a reference to a handler or rely on its destructor, which
// a token cannot serve. Its overrides return empty results, as these tests look only at identity
// and lifetime.
class StubHierarchyHandler : public Vesk_v3::HierarchyHandler {
public:
    std::shared_ptr<Vesk_v3::Hierarchy>
    hierarchy(const std::shared_ptr<Vesk_v3::SceneItem>&) const override {
        return nullptr;
    }
    std::shared_ptr<Vesk_v3::SceneItem> createItem(const Vesk_v3::Path&) const override {
        return nullptr;
    }
    Vesk_v3::Hierarchy::ChildFilter childFilter() const override { return {}; }
};

// Every getter's result for `id`, in the order of the Handlers record.
std::vector<const void*> allHandlers(Rtid id) {
    // Converting to const void* lets nine unrelated handler types share one vector. The shared_ptr
    // temporaries are gone when the statement ends, so a call leaves the use counts as they were
    // and the pointers serve for comparison only. Position i holds the family that the tests give
    // slot i.
    return {mgr().hierarchyHandler(id).get(),    mgr().transform3dHandler(id).get(),
            mgr().sceneItemOpsHandler(id).get(), mgr().attributesHandler(id).get(),
            mgr().object3dHandler(id).get(),     mgr().contextOpsHandler(id).get(),
            mgr().uiInfoHandler(id).get(),       mgr().cameraHandler(id).get(),
            mgr().pathMappingHandler(id).get()};
}

// An id with no entry and an id whose entries hold nothing both compare equal to this. Telling the
// two apart takes getIds() or hasId().
const std::vector<const void*> kNoHandlers(9, nullptr);

TEST(RunTimeMgr, RegistrationsGetIdsFromOneUpwards) {
    // The empty braces make a Handlers record with nine null pointers, enough wherever only the
    // name and the id matter.
    EXPECT_EQ(mgr().register_("first", {}), 1u);
    EXPECT_EQ(mgr().register_("second", {}), 2u);
    EXPECT_EQ(mgr().register_("third", {}), 3u);
    EXPECT_EQ(mgr().getName(2), "second");
    EXPECT_EQ(mgr().getId("third"), 3u);
    EXPECT_TRUE(mgr().hasId(1));
    EXPECT_FALSE(mgr().hasId(4));
    EXPECT_EQ(&RunTimeMgr::instance(), &mgr());
}

TEST(RunTimeMgr, RefusedRegistrationConsumesNoIdAndChangesNothing) {
    Tokens tokens;
    // Registered without handlers, so that a camera handler found later could only have come from
    // the refused call.
    const Rtid id = mgr().register_("usd", {});
    try {
        RunTimeMgr::Handlers handlers;
        handlers.cameraHandler = tokens.at<Vesk_v3::CameraHandler>(0);
        // The handlers record differs from the stored one on purpose: a refusal that came after
        // the tables were written would leave the token behind.
        mgr().register_("usd", handlers);
        FAIL() << "a taken name was registered again";
    } catch (const InvalidRunTimeName& e) {
        // The message is the bare name, with no text around it.
        EXPECT_STREQ(e.what(), "usd");
    }
    // The two places a half-done registration could have written to are the runtime that owns the
    // name and the id that would have come next.
    EXPECT_EQ(mgr().cameraHandler(id), nullptr);
    EXPECT_EQ(mgr().cameraHandler(id + 1), nullptr);
    EXPECT_EQ(mgr().getIds(), std::list<Rtid>{id});
    // With "usd" at id 1, for example, the refused call takes nothing and "maya" gets 2. A counter
    // advanced before the name check would give 3.
    EXPECT_EQ(mgr().register_("maya", {}), id + 1);
    // Callers that catch std::runtime_error also catch a refused name, and this holds them to it
    // at compile time.
    static_assert(std::is_base_of<std::runtime_error, InvalidRunTimeName>::value, "");
}

TEST(RunTimeMgr, NamesAreCaseSensitive) {
    // Both registrations must succeed; if case were ignored, the second would throw
    // InvalidRunTimeName.
    const Rtid lower = mgr().register_("usd", {});
    const Rtid upper = mgr().register_("USD", {});
    EXPECT_NE(lower, upper);
    EXPECT_EQ(mgr().getId("USD"), upper);
}

TEST(RunTimeMgr, UnregisteredIdsAreNeverHandedOutAgain) {
    // A fatal assertion, because the literal ids 1 and 2 below mean nothing if the count starts
    // elsewhere.
    ASSERT_EQ(mgr().register_("usd", {}), 1u);
    EXPECT_TRUE(mgr().unregister(1));
    // The name is free again but its old id is not, so someone still holding id 1 cannot reach the
    // new runtime by mistake.
    EXPECT_EQ(mgr().register_("usd", {}), 2u);
    EXPECT_FALSE(mgr().hasId(1));
    try {
        mgr().getName(1);
        FAIL() << "getName of an unregistered id";
    } catch (const InvalidRunTimeId& e) {
        // The message is the id in decimal digits and nothing more.
        EXPECT_STREQ(e.what(), "1");
    }
    // An unknown id belongs to the std::out_of_range branch, while an unknown name is a
    // std::runtime_error, so a handler for one standard type need not catch the other.
    static_assert(std::is_base_of<std::out_of_range, InvalidRunTimeId>::value, "");
}

TEST(RunTimeMgr, UnknownNamesAndIdsAreRefused) {
    mgr().register_("usd", {});
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing and reach the
        // manager through mgr().
        void (*call)();
        const char* message;
        // Tells which of the two exception types the call must throw: true for InvalidRunTimeName,
        // false for InvalidRunTimeId.
        bool byName;
    };
    // Only id 1 is registered here, so 0 and 9 are both unknown. 4294967295 is the largest
    // unsigned 32-bit value, and its expected text shows that ids are printed unsigned, not as -1.
    const Case cases[] = {
        {"getId", [] { mgr().getId("nope"); }, "nope", true},
        {"getName(0)", [] { mgr().getName(0); }, "0", false},
        {"getName(4294967295)", [] { mgr().getName(4294967295u); }, "4294967295", false},
        {"hierarchyHandlerRef(0)", [] { mgr().hierarchyHandlerRef(0); }, "0", false},
        {"hierarchyHandlerRef(9)", [] { mgr().hierarchyHandlerRef(9); }, "9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // Non-fatal, so the remaining rows still run when one call fails to throw.
            ADD_FAILURE() << "no exception";
        } catch (const InvalidRunTimeName& e) {
            EXPECT_TRUE(c.byName);
            EXPECT_STREQ(e.what(), c.message);
        } catch (const InvalidRunTimeId& e) {
            EXPECT_FALSE(c.byName);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Unlike the lookups above, unregister answers an unknown id with false instead of an
    // exception.
    EXPECT_FALSE(mgr().unregister(0));
    EXPECT_FALSE(mgr().unregister(2));
    EXPECT_EQ(mgr().getIds().size(), 1u);
}

TEST(RunTimeMgr, DefaultHandlersRegisterWithEmptyEntries) {
    // The registration must succeed without a single handler, and the id must be both listed and
    // known although all nine getters return null.
    const Rtid id = mgr().register_("bare", RunTimeMgr::Handlers{});
    EXPECT_EQ(allHandlers(id), kNoHandlers);
    EXPECT_TRUE(lists(mgr().getIds(), id));
    EXPECT_TRUE(mgr().hasId(id));
}

TEST(RunTimeMgr, EmptyRegistryHasNoIdsAndNoHandlers) {
    EXPECT_TRUE(mgr().getIds().empty());
    // The handler getters return null for an unknown id and do not throw. Only hierarchyHandlerRef
    // refuses, because a reference has no null value.
    EXPECT_EQ(allHandlers(0), kNoHandlers);
    EXPECT_EQ(allHandlers(1), kNoHandlers);
}

TEST(RunTimeMgr, RegisterStoresEachHandlerInItsOwnTable) {
    Tokens tokens;
    RunTimeMgr::Handlers h;
    // Each family gets its own slot, so a mix-up between tables shows as a wrong address. A camera
    // handler stored in the uiInfo table, for example, would put storage + 7 at position 6, where
    // storage + 6 is expected.
    h.hierarchyHandler = tokens.at<Vesk_v3::HierarchyHandler>(0);
    h.transform3dHandler = tokens.at<Vesk_v3::Transform3dHandler>(1);
    h.sceneItemOpsHandler = tokens.at<Vesk_v3::SceneItemOpsHandler>(2);
    h.attributesHandler = tokens.at<Vesk_v3::AttributesHandler>(3);
    h.object3dHandler = tokens.at<Vesk_v3::Object3dHandler>(4);
    h.contextOpsHandler = tokens.at<Vesk_v3::ContextOpsHandler>(5);
    h.uiInfoHandler = tokens.at<Vesk_v3::UIInfoHandler>(6);
    h.cameraHandler = tokens.at<Vesk_v3::CameraHandler>(7);
    h.pathMappingHandler = tokens.at<Vesk_v3::PathMappingHandler>(8);
    const Rtid id = mgr().register_("full", h);
    std::vector<const void*> expected;
    for (int slot = 0; slot < 9; ++slot)
        expected.push_back(tokens.storage.get() + slot);
    EXPECT_EQ(allHandlers(id), expected);
    // The neighbouring id must remain empty, which catches a write to the wrong row.
    EXPECT_EQ(allHandlers(id + 1), kNoHandlers);
}

TEST(RunTimeMgr, SettersReplaceEntriesWithoutCheckingRegistration) {
    Tokens tokens;
    const auto camera = tokens.at<Vesk_v3::CameraHandler>(0);
    // Id 7 was never registered. The setter stores the entry all the same, and hasId keeps
    // answering from registrations alone.
    mgr().setCameraHandler(7, camera);
    EXPECT_EQ(mgr().cameraHandler(7), camera);
    EXPECT_FALSE(mgr().hasId(7));
    // The refusal must come before any table is touched, so the camera entry is still there on the
    // next line.
    EXPECT_FALSE(mgr().unregister(7));
    EXPECT_EQ(mgr().cameraHandler(7), camera);

    // Replace, then clear, through each family's setter.
    const Rtid id = mgr().register_("usd", {});
    // All nine families get the same token, slot 1. The expected vector is then nine copies of
    // storage + 1, and a setter that wrote to another family's table would leave a null at its own
    // position.
    mgr().setHierarchyHandler(id, tokens.at<Vesk_v3::HierarchyHandler>(1));
    mgr().setTransform3dHandler(id, tokens.at<Vesk_v3::Transform3dHandler>(1));
    mgr().setSceneItemOpsHandler(id, tokens.at<Vesk_v3::SceneItemOpsHandler>(1));
    mgr().setAttributesHandler(id, tokens.at<Vesk_v3::AttributesHandler>(1));
    mgr().setObject3dHandler(id, tokens.at<Vesk_v3::Object3dHandler>(1));
    mgr().setContextOpsHandler(id, tokens.at<Vesk_v3::ContextOpsHandler>(1));
    mgr().setUIInfoHandler(id, tokens.at<Vesk_v3::UIInfoHandler>(1));
    mgr().setCameraHandler(id, tokens.at<Vesk_v3::CameraHandler>(1));
    mgr().setPathMappingHandler(id, tokens.at<Vesk_v3::PathMappingHandler>(1));
    EXPECT_EQ(allHandlers(id), std::vector<const void*>(9, tokens.storage.get() + 1));
    // Null is a valid argument: it empties the entry but does not unregister the runtime.
    mgr().setHierarchyHandler(id, nullptr);
    mgr().setTransform3dHandler(id, nullptr);
    mgr().setSceneItemOpsHandler(id, nullptr);
    mgr().setAttributesHandler(id, nullptr);
    mgr().setObject3dHandler(id, nullptr);
    mgr().setContextOpsHandler(id, nullptr);
    mgr().setUIInfoHandler(id, nullptr);
    mgr().setCameraHandler(id, nullptr);
    mgr().setPathMappingHandler(id, nullptr);
    EXPECT_EQ(allHandlers(id), kNoHandlers);
    EXPECT_TRUE(lists(mgr().getIds(), id)); // the entry stays, holding nothing
}

TEST(RunTimeMgr, AHierarchyEntryWithoutRegistrationIsListedByGetIds) {
    Tokens tokens;
    // An entry in the hierarchy table is enough for getIds, while hasId wants a registration. The
    // two therefore disagree about 42, and code that needs a registered runtime must ask hasId.
    mgr().setHierarchyHandler(42, tokens.at<Vesk_v3::HierarchyHandler>(0));
    EXPECT_TRUE(lists(mgr().getIds(), 42));
    EXPECT_FALSE(mgr().hasId(42));
}

TEST(RunTimeMgr, EntriesLeftBySettersAreOverwrittenByRegistration) {
    Tokens tokens;
    // Planted at id 1, the id that the first registration will take.
    mgr().setCameraHandler(1, tokens.at<Vesk_v3::CameraHandler>(0));
    ASSERT_EQ(mgr().register_("usd", {}), 1u);
    // Registration writes null entries too. If it skipped empty handlers, the planted camera
    // handler would now belong to "usd".
    EXPECT_EQ(mgr().cameraHandler(1), nullptr);
}

TEST(RunTimeMgr, UnregisterDropsEveryEntryAndOnlyTheManagersShare) {
    Tokens tokens;
    RunTimeMgr::Handlers h;
    h.hierarchyHandler = tokens.at<Vesk_v3::HierarchyHandler>(0);
    h.uiInfoHandler = tokens.at<Vesk_v3::UIInfoHandler>(6);
    h.pathMappingHandler = tokens.at<Vesk_v3::PathMappingHandler>(8);
    // Both runtimes share the same three handlers, so dropping one must release its own copies and
    // leave the other's alone.
    const Rtid keep = mgr().register_("keep", h);
    const Rtid drop = mgr().register_("drop", h);
    // With one copy in each table entry this is 10: storage itself, three in h, three for "keep"
    // and three for "drop".
    const long heldBefore = tokens.storage.use_count();
    // Releases the three shares of the local record, the first 3 subtracted below.
    h = RunTimeMgr::Handlers{};
    EXPECT_TRUE(mgr().unregister(drop));
    // From 10 the count falls to 4: storage itself and the three handlers that "keep" still holds.
    EXPECT_EQ(tokens.storage.use_count(), heldBefore - 3 - 3);
    EXPECT_EQ(allHandlers(drop), kNoHandlers);
    EXPECT_FALSE(lists(mgr().getIds(), drop));
    EXPECT_FALSE(mgr().hasId(drop));
    // The name must go along with the id, or the two lookup directions would disagree about the
    // runtime.
    EXPECT_THROW(mgr().getId("drop"), InvalidRunTimeName);
    EXPECT_FALSE(mgr().unregister(drop));
    // The other runtime is untouched.
    EXPECT_EQ(mgr().getName(keep), "keep");
    EXPECT_EQ(mgr().pathMappingHandler(keep).get(),
              static_cast<const void*>(tokens.storage.get() + 8));
}

TEST(RunTimeMgr, HierarchyHandlerRefReturnsTheHandlerWithoutSharingIt) {
    const auto handler = std::make_shared<StubHierarchyHandler>();
    RunTimeMgr::Handlers h;
    h.hierarchyHandler = handler;
    const Rtid id = mgr().register_("usd", h);
    // The shares at this point are the local pointer, the record h and the manager's entry.
    const long before = handler.use_count();
    Vesk_v3::HierarchyHandler& ref = mgr().hierarchyHandlerRef(id);
    EXPECT_EQ(&ref, handler.get());
    // The reference adds no share, so it keeps nothing alive. It is valid only while the table
    // entry or another owner holds the handler.
    EXPECT_EQ(handler.use_count(), before);
}

TEST(RunTimeMgr, HierarchyHandlerRefRefusesAnEntryHoldingNothing) {
    const Rtid id = mgr().register_("bare", {}); // entry present, pointer empty
    try {
        // The getter would return null for this id. Here the empty pointer has to be refused, as
        // dereferencing it would be undefined behaviour.
        mgr().hierarchyHandlerRef(id);
        FAIL() << "a reference to no handler";
    } catch (const InvalidRunTimeId& e) {
        // Comparing with a std::string compares the text, not the address that what() returns.
        EXPECT_EQ(e.what(), std::to_string(id));
    }
}

} // namespace

namespace {

// Owns the registration of its runtime, as a runtime's handler may (a token
// that unregisters on destruction): its destructor unregisters the runtime
// again and reports the answer.
class RegistrationOwningHandler : public StubHierarchyHandler {
public:
    // The bool must outlive the handler, because the destructor writes through this pointer.
    explicit RegistrationOwningHandler(bool* unregisteredAgain) : fAnswer(unregisteredAgain) {}
    // Calls back into the manager while the manager is releasing this very handler. The answer is
    // false only if the registration was removed before the release.
    ~RegistrationOwningHandler() override { *fAnswer = mgr().unregister(id); }
    // Stays 0 until the registration has returned an id. It is public so that a test can pass this
    // very member to unregister.
    Rtid id = 0;

private:
    bool* fAnswer;
};

// Must outlive its registration and stay at one address, because the handler keeps a pointer to
// unregisteredAgain. Once the runtime is unregistered, the raw handler pointer dangles.
struct OwningRuntime {
    // The manager holds the only share of the hierarchy handler; the eight
    // other families hold tokens.
    explicit OwningRuntime(const std::string& name) {
        auto handler = std::make_shared<RegistrationOwningHandler>(&unregisteredAgain);
        // Taken before the move below, which leaves the local shared_ptr empty.
        this->handler = handler.get();
        RunTimeMgr::Handlers h;
        // Moved rather than copied, so that when h dies with this constructor the manager's share
        // is the last one and unregister really destroys the handler.
        h.hierarchyHandler = std::move(handler);
        h.transform3dHandler = tokens.at<Vesk_v3::Transform3dHandler>(1);
        h.sceneItemOpsHandler = tokens.at<Vesk_v3::SceneItemOpsHandler>(2);
        h.attributesHandler = tokens.at<Vesk_v3::AttributesHandler>(3);
        h.object3dHandler = tokens.at<Vesk_v3::Object3dHandler>(4);
        h.contextOpsHandler = tokens.at<Vesk_v3::ContextOpsHandler>(5);
        h.uiInfoHandler = tokens.at<Vesk_v3::UIInfoHandler>(6);
        h.cameraHandler = tokens.at<Vesk_v3::CameraHandler>(7);
        h.pathMappingHandler = tokens.at<Vesk_v3::PathMappingHandler>(8);
        id = mgr().register_(name, h);
        // The id is known only after register_ returns. Writing through the raw pointer is valid
        // because the manager now owns the handler.
        this->handler->id = id;
    }
    Tokens tokens;
    RegistrationOwningHandler* handler = nullptr;
    // Starts as true so that the expected false can only have been written by the handler's
    // destructor.
    bool unregisteredAgain = true;
    Rtid id = 0;
};

} // namespace

TEST(RunTimeMgr, AHandlerThatUnregistersItsRuntimeOnDestructionMeetsAnEmptiedRegistry) {
    struct Case {
        const char* what;
        bool idFromTheHandler; // the argument lives in the handler that unregister releases
    };
    const Case cases[] = {{"id held by the caller", false}, {"id held by the handler", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Stays registered throughout, to show that the nested unregister removes nothing else.
        // The text of c.what keeps the names of the two cases apart.
        const Rtid keep = mgr().register_(std::string("keep ") + c.what, {});
        OwningRuntime runtime(c.what);
        // Nine with one copy per entry: storage itself and the eight non-hierarchy families. The
        // constructor's record is already gone.
        const long tokensHeld = runtime.tokens.storage.use_count();
        // In the second case the argument is a member of the object this call destroys, so
        // unregister must have finished with it before letting the handler go.
        const bool removed = c.idFromTheHandler ? mgr().unregister(runtime.handler->id)
                                                : mgr().unregister(runtime.id);
        EXPECT_TRUE(removed);
        EXPECT_FALSE(runtime.unregisteredAgain) << "the runtime was still registered";
        EXPECT_EQ(allHandlers(runtime.id), kNoHandlers);
        // All eight tokens must be gone even though the hierarchy handler's destructor re-entered
        // the manager in between. From 9 the count falls to 1.
        EXPECT_EQ(runtime.tokens.storage.use_count(), tokensHeld - 8);
        EXPECT_FALSE(mgr().hasId(runtime.id));
        EXPECT_FALSE(lists(mgr().getIds(), runtime.id));
        EXPECT_TRUE(mgr().hasId(keep));
    }
}

namespace {

// A handler of any family as a marker object whose last release runs
// `onRelease`: enough for the manager, which never calls handlers.
template <typename Handler>
std::shared_ptr<Handler> markerHandler(char* object, std::function<void()> onRelease) {
    // The custom deleter ignores the pointer and frees nothing, so object may be static storage.
    // The callback is copied into the control block and runs when the last share goes.
    return std::shared_ptr<Handler>(reinterpret_cast<Handler*>(object),
                                    [onRelease](Handler*) { onRelease(); });
}

// Stores one marker, replaces it with a second, and lets the first one's deleter ask the getter
// what the table holds. The answer must be the second marker already. The member pointers set and
// get let the same steps run for every family.
template <typename Handler>
void expectTheReplacedHandlerDiesAfterTheNewOneIsStored(
    const char* family, void (RunTimeMgr::*set)(const Rtid&, const std::shared_ptr<Handler>&),
    std::shared_ptr<Handler> (RunTimeMgr::*get)(const Rtid&) const) {
    SCOPED_TRACE(family);
    // Static because the replacement stays in the manager's table after this function returns, and
    // the address it holds must remain valid.
    alignas(16) static char objects[2];
    const Rtid id = mgr().register_(family, {});
    // The first marker's deleter captures this and died by reference. That works because the
    // second set call releases the marker while both are still in scope.
    std::shared_ptr<Handler> seenByTheDying;
    bool died = false;
    (mgr().*set)(id, markerHandler<Handler>(&objects[0], [&] {
                     died = true;
                     seenByTheDying = (mgr().*get)(id);
                 }));
    // Its callback captures nothing, since this marker outlives the function's locals.
    const auto replacement = markerHandler<Handler>(&objects[1], [] {});
    (mgr().*set)(id, replacement);
    // Fatal, because the checks below say nothing if the first marker was never released.
    ASSERT_TRUE(died);
    EXPECT_EQ(seenByTheDying, replacement);
    // Pointer equality compares addresses only, and an aliased shared_ptr could have the right
    // address with the wrong owner. Owners are the same when neither orders before the other.
    EXPECT_FALSE(seenByTheDying.owner_before(replacement) ||
                 replacement.owner_before(seenByTheDying))
        << "the getter handed out the dying handler's ownership";
    EXPECT_EQ(replacement.use_count(), 3); // here, the table and the copy handed out
}

} // namespace

TEST(RunTimeMgr, AReplacedHandlerDiesOnlyOnceItsSuccessorIsStored) {
    using namespace Vesk_v3;
    // Naming the handler type fixes the signatures of both member pointers, so a setter paired
    // with another family's getter does not compile. Each call registers under its own family
    // name, which keeps the names distinct.
    expectTheReplacedHandlerDiesAfterTheNewOneIsStored<HierarchyHandler>(
        "hierarchy", &RunTimeMgr::setHierarchyHandler, &RunTimeMgr::hierarchyHandler);
    expectTheReplacedHandlerDiesAfterTheNewOneIsStored<Transform3dHandler>(
        "transform3d", &RunTimeMgr::setTransform3dHandler, &RunTimeMgr::transform3dHandler);
    expectTheReplacedHandlerDiesAfterTheNewOneIsStored<SceneItemOpsHandler>(
        "sceneItemOps", &RunTimeMgr::setSceneItemOpsHandler, &RunTimeMgr::sceneItemOpsHandler);
    expectTheReplacedHandlerDiesAfterTheNewOneIsStored<AttributesHandler>(
        "attributes", &RunTimeMgr::setAttributesHandler, &RunTimeMgr::attributesHandler);
    expectTheReplacedHandlerDiesAfterTheNewOneIsStored<Object3dHandler>(
        "object3d", &RunTimeMgr::setObject3dHandler, &RunTimeMgr::object3dHandler);
    expectTheReplacedHandlerDiesAfterTheNewOneIsStored<ContextOpsHandler>(
        "contextOps", &RunTimeMgr::setContextOpsHandler, &RunTimeMgr::contextOpsHandler);
    expectTheReplacedHandlerDiesAfterTheNewOneIsStored<UIInfoHandler>(
        "uiInfo", &RunTimeMgr::setUIInfoHandler, &RunTimeMgr::uiInfoHandler);
    expectTheReplacedHandlerDiesAfterTheNewOneIsStored<CameraHandler>(
        "camera", &RunTimeMgr::setCameraHandler, &RunTimeMgr::cameraHandler);
    expectTheReplacedHandlerDiesAfterTheNewOneIsStored<PathMappingHandler>(
        "pathMapping", &RunTimeMgr::setPathMappingHandler, &RunTimeMgr::pathMappingHandler);
}

TEST(RunTimeMgr, AHandlerReplacedByRegistrationDiesOnlyOnceTheRuntimeIsStored) {
    // Static for the replacement's sake, which stays in the manager after the test has returned.
    alignas(16) static char objects[2];
    Rtid seenId = 0;
    std::shared_ptr<Vesk_v3::CameraHandler> seenByTheDying;
    // Left by a setter for the id the next registration takes.
    mgr().setCameraHandler(1, markerHandler<Vesk_v3::CameraHandler>(&objects[0], [&] {
                               // Looks up the name and the handler from inside the deleter. Both
                               // answers are right only if register_ has entered the name and the
                               // new handler before it releases the old one.
                               seenId = mgr().getId("usd");
                               seenByTheDying = mgr().cameraHandler(1);
                           }));
    RunTimeMgr::Handlers h;
    h.cameraHandler = markerHandler<Vesk_v3::CameraHandler>(&objects[1], [] {});
    // Must be 1, the id planted above; with any other id nothing would be replaced and the deleter
    // would not run here.
    ASSERT_EQ(mgr().register_("usd", h), 1u);
    EXPECT_EQ(seenId, 1u);
    EXPECT_EQ(seenByTheDying, h.cameraHandler);
}

TEST(RunTimeMgr, LargeIdsSetWithoutRegistrationKeepTheirEntries) {
    Tokens tokens;
    // The largest unsigned 32-bit value. A table indexed straight by id would need more than four
    // billion slots to hold this one entry.
    const Rtid large = 4294967295u;
    mgr().setHierarchyHandler(large, tokens.at<Vesk_v3::HierarchyHandler>(0));
    mgr().setCameraHandler(large, tokens.at<Vesk_v3::CameraHandler>(1));
    // The casts to void* give the handler pointer and the char address a common type to compare.
    EXPECT_EQ(mgr().hierarchyHandler(large).get(), static_cast<void*>(tokens.storage.get()));
    EXPECT_EQ(mgr().cameraHandler(large).get(), static_cast<void*>(tokens.storage.get() + 1));
    EXPECT_EQ(&mgr().hierarchyHandlerRef(large), static_cast<void*>(tokens.storage.get()));
    // A family that was not set for this id reads as null, even though two others have an entry.
    EXPECT_EQ(mgr().transform3dHandler(large), nullptr);
    EXPECT_TRUE(lists(mgr().getIds(), large));
    mgr().setHierarchyHandler(large, nullptr);
    EXPECT_TRUE(lists(mgr().getIds(), large)) << "an entry holding nothing is still an entry";
    // The id just below must not appear, which catches a listing that rounds or fills ranges.
    EXPECT_FALSE(lists(mgr().getIds(), large - 1));
}

TEST(RunTimeMgr, NamesAndIdsStayPairedAcrossManyRegistrationsAndRemovals) {
    // Enough runtimes to grow both directions' tables many times and to pass
    // the directly indexed id range.
    constexpr int n = 3000;
    // Position i holds the id of "rt" + i, so the loops below can check both lookup directions
    // against it.
    std::vector<Rtid> ids;
    for (int i = 0; i < n; ++i)
        ids.push_back(mgr().register_("rt" + std::to_string(i), {}));
    // Removes the 1500 runtimes at even positions, leaving gaps between all the survivors.
    for (int i = 0; i < n; i += 2)
        EXPECT_TRUE(mgr().unregister(ids[i]));
    for (int i = 0; i < n; ++i) {
        const std::string name = "rt" + std::to_string(i);
        SCOPED_TRACE(name);
        // Odd positions survived: "rt1" must still resolve both ways, while "rt0" and "rt2" must
        // fail both ways.
        const bool kept = i % 2 == 1;
        EXPECT_EQ(mgr().hasId(ids[i]), kept);
        if (kept) {
            EXPECT_EQ(mgr().getName(ids[i]), name);
            EXPECT_EQ(mgr().getId(name), ids[i]);
        } else {
            EXPECT_THROW(mgr().getName(ids[i]), InvalidRunTimeId);
            EXPECT_THROW(mgr().getId(name), InvalidRunTimeName);
            EXPECT_FALSE(mgr().unregister(ids[i]));
        }
    }
    // A freed name registers again, under a new id.
    const Rtid again = mgr().register_("rt0", {});
    // One above the highest id handed out, not one of the 1500 freed ones. Starting from id 1 the
    // last was 3000, so this is 3001.
    EXPECT_EQ(again, ids.back() + 1);
    EXPECT_EQ(mgr().getName(again), "rt0");
}
