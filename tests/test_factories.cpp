// SPDX-License-Identifier: Apache-2.0
// The factory pattern shared by every interface: empty inputs, missing
// handlers, handler results and the catch-log-rethrow step, seen through
// Hierarchy::hierarchy, Hierarchy::createItem and the mechanism itself.
#include "hierarchyStubs.h"
#include "testSupport.h"

#include <vesk/attributes.h>
#include <vesk/attributesHandler.h>
#include <vesk/camera.h>
#include <vesk/cameraHandler.h>
#include <vesk/contextOps.h>
#include <vesk/contextOpsHandler.h>
#include <vesk/hierarchy.h>
#include <vesk/object3d.h>
#include <vesk/object3dHandler.h>
#include <vesk/pathMappingHandler.h>
#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>
#include <vesk/sceneItemOps.h>
#include <vesk/sceneItemOpsHandler.h>
#include <vesk/stringUtils.h>
#include <vesk/transform3d.h>
#include <vesk/transform3dHandler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <stdexcept>
#include <typeinfo>
#include <vector>

using namespace Vesk_v3;
using VeskTest::captureStderr;
using VeskTest::makeItem;

namespace {

// A transform handler whose answers the tests choose; Transform3d::transform3d
// stands for every factory taking an item, which all share one mechanism.
class LocalHandler : public Transform3dHandler {
public:
    // Counts the call before answering, so tests can check both that the handler was reached and
    // that it was not. The counter is mutable because the interface method is const.
    std::shared_ptr<Transform3d> transform3d(const SceneItem::Ptr& item) const override {
        ++calls;
        // An unset answer gives an empty pointer; calling an empty std::function would throw
        // std::bad_function_call, which the factories would then log and rethrow.
        return answer ? answer(item) : nullptr;
    }
    std::function<std::shared_ptr<Transform3d>(const SceneItem::Ptr&)> answer;
    mutable int calls = 0;
};

// One short name for the representative factory, so the tests can call it alongside the Hierarchy
// ones.
std::shared_ptr<Transform3d> localFactory(const SceneItem::Ptr& item) {
    return Transform3d::transform3d(item);
}

// A type of its own below std::runtime_error, so a test can tell the original exception from a
// copy sliced to one of its bases.
class BoomError : public std::runtime_error {
public:
    BoomError() : std::runtime_error("boom") {}
};

// The whole error-stream report of a factory for one exception: five lines,
// the file being the mechanism's and the line a positive number.
void expectReport(const std::string& err, const std::string& what, const std::string& function) {
    // Cuts the text at each newline, keeping empty lines. For "a\n\n" the loop stores "a" and ""
    // and leaves start at 3, the size of the text; without the last newline, start would stop
    // short of the size.
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(err.substr(start, end - start));
    ASSERT_EQ(start, err.size()) << "unterminated last line: " << err;
    // The indexing below needs exactly five entries. A failed ASSERT leaves only this helper, not
    // the calling test, so a test's loop goes on to its next case.
    ASSERT_EQ(lines.size(), 5u) << err;
    EXPECT_EQ(lines[0], "caught exception " + what);
    EXPECT_EQ(lines[1], "");
    const std::string file = "\tFile: ", line = "\tLine: ";
    // rfind with position 0 can only match at the very start, which makes this a prefix test.
    EXPECT_EQ(lines[2].rfind(file, 0), 0u) << lines[2];
    EXPECT_TRUE(endsWith(lines[2], "interfaceFactory.h")) << lines[2];
    EXPECT_EQ(lines[3].rfind(line, 0), 0u) << lines[3];
    // The prefix check above does not stop on failure, so the line may be shorter than the prefix,
    // and substr throws when its start lies past the end. "\tLine: 42" gives "42"; a line of three
    // characters gives an empty string, which the next check rejects.
    const std::string number = lines[3].substr(std::min(line.size(), lines[3].size()));
    // Accepts decimal digits without a leading zero: "42" passes, while "", "0", "-1" and "4a"
    // fail.
    EXPECT_TRUE(!number.empty() && number[0] != '0' &&
                number.find_first_not_of("0123456789") == std::string::npos)
        << lines[3];
    EXPECT_EQ(lines[4], "\tFunction: " + function);
}

// Builds a path of a single segment. The id is simply stored in the segment, so tests can also
// name runtimes that were never registered.
Path pathIn(Rtid id, const std::vector<std::string>& names = {"a", "b"}) {
    return Path(PathSegment(PathComponent::toComponents(names), id, '|'));
}

// One runtime whose hierarchy and local handlers all answer with `behaviour`.
struct Runtime {
    // The default member initializers have already run when this body starts, so both handlers
    // exist although they are declared further down. The struct keeps its own shares, which lets a
    // test change the answers or read the counters after registration.
    Runtime() {
        RunTimeMgr::Handlers handlers;
        handlers.hierarchyHandler = hierarchyHandler;
        handlers.transform3dHandler = localHandler;
        id = RunTimeMgr::instance().register_("stub", handlers);
    }
    // Each callback holds its own copy of behaviour and runs it on every call. If behaviour
    // returns normally the answer is an empty pointer; the tests here pass behaviours that throw,
    // so the exception leaves from inside the handler.
    void answerWith(const std::function<void()>& behaviour) {
        hierarchyHandler->onCreateItem = [behaviour](const Path&) -> SceneItem::Ptr {
            behaviour();
            return nullptr;
        };
        hierarchyHandler->onHierarchy = [behaviour](const SceneItem::Ptr&) -> Hierarchy::Ptr {
            behaviour();
            return nullptr;
        };
        localHandler->answer = [behaviour](const SceneItem::Ptr&) -> std::shared_ptr<Transform3d> {
            behaviour();
            return nullptr;
        };
    }

    std::shared_ptr<VeskTest::StubHierarchyHandler> hierarchyHandler =
        std::make_shared<VeskTest::StubHierarchyHandler>();
    std::shared_ptr<LocalHandler> localHandler = std::make_shared<LocalHandler>();
    Rtid id = 0;
};

struct Factory {
    // Used as the trace label and also as the function name expected in the error report, so it
    // must match the factory's name exactly.
    const char* name;
    std::function<void(Rtid)> call; // asks the factory about an item or path of that runtime
};

// The results are dropped because the tests that walk this table only look at what is thrown and
// logged. A factory added here is covered by each of them.
const Factory factories[] = {
    {"createItem", [](Rtid id) { Hierarchy::createItem(pathIn(id)); }},
    {"hierarchy", [](Rtid id) { Hierarchy::hierarchy(makeItem(pathIn(id))); }},
    {"transform3d", [](Rtid id) { localFactory(makeItem(pathIn(id))); }},
};

} // namespace

TEST(Factories, CreateItemOfAnEmptyPathIsEmptyAndSilentWithNoRuntimeRegistered) {
    // Starts as a real item, so the null check below can only pass if createItem assigned an empty
    // pointer.
    SceneItem::Ptr result = makeItem(pathIn(1));
    const std::string err = captureStderr([&] { result = Hierarchy::createItem(Path()); });
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(err, "");
}

TEST(Factories, EmptyItemsAndPathsGiveEmptyPointersWithoutConsultingTheHandler) {
    Runtime runtime;
    // A segment without components: the path is empty though it names a runtime.
    const Path emptyOfRuntime(PathSegment(PathSegment::Components{}, runtime.id, '|'));
    // Makes sure the empty path still carries the runtime id. Otherwise its cases would merely
    // repeat the ones with Path(), and no handler could have been consulted by mistake.
    ASSERT_EQ(emptyOfRuntime.runTimeId(), runtime.id);

    struct Case {
        const char* what;
        // Returns true when the factory answered with an empty pointer; wrapping the check this
        // way lets factories with different result types share one table.
        std::function<bool()> callIsEmpty;
    };
    const Case cases[] = {
        {"createItem of Path()", [] { return !Hierarchy::createItem(Path()); }},
        {"createItem of an empty segment", [&] { return !Hierarchy::createItem(emptyOfRuntime); }},
        {"hierarchy of no item", [] { return !Hierarchy::hierarchy(nullptr); }},
        {"hierarchy of an item with an empty path",
         [&] { return !Hierarchy::hierarchy(makeItem(emptyOfRuntime)); }},
        {"mechanism with no item", [] { return !localFactory(nullptr); }},
        {"mechanism with an item with an empty path",
         [&] { return !localFactory(makeItem(emptyOfRuntime)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at the failing value, so a call that never ran could not pass.
        bool empty = false;
        EXPECT_EQ(captureStderr([&] { empty = c.callIsEmpty(); }), "");
        EXPECT_TRUE(empty);
    }
    // Checked once after the loop: the counters only grow, so zero here covers all the cases
    // together.
    EXPECT_TRUE(runtime.hierarchyHandler->asked.empty());
    EXPECT_EQ(runtime.hierarchyHandler->hierarchyCalls, 0);
    EXPECT_EQ(runtime.localHandler->calls, 0);
}

TEST(Factories, MissingHierarchyHandlerIsLoggedAndRethrownAsInvalidRunTimeId) {
    // A runtime registered without a hierarchy handler has an empty entry.
    const Rtid withoutHierarchy = RunTimeMgr::instance().register_("bare", {});
    struct Case {
        const char* function;
        Rtid id;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"hierarchy", 3, [] { Hierarchy::hierarchy(makeItem(pathIn(3))); }},
        {"createItem", 42, [] { Hierarchy::createItem(pathIn(42)); }},
        {"hierarchy", withoutHierarchy,
         [=] { Hierarchy::hierarchy(makeItem(pathIn(withoutHierarchy))); }},
        {"createItem", withoutHierarchy, [=] { Hierarchy::createItem(pathIn(withoutHierarchy)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.id));
        // Stays empty if nothing is thrown, which then fails the comparison with the id. An
        // exception of another type is not caught here and fails the test by escaping.
        std::string what;
        const std::string err = captureStderr([&] {
            try {
                c.call();
            } catch (const InvalidRunTimeId& e) {
                what = e.what();
            }
        });
        // The exception's text is the bare id in decimal: for runtime 42 it is "42", and the
        // report begins with "caught exception 42".
        EXPECT_EQ(what, std::to_string(c.id));
        expectReport(err, std::to_string(c.id), c.function);
    }
}

TEST(Factories, MissingFamilyHandlerGivesAnEmptyPointerWithoutLog) {
    const Rtid withoutHandlers = RunTimeMgr::instance().register_("bare", {});
    // Covers an id unknown to this test and a registered runtime with empty slots. Unlike the
    // Hierarchy factories, which throw for both, this one has to return an empty pointer and write
    // nothing.
    for (const Rtid id : {Rtid(3), withoutHandlers}) {
        SCOPED_TRACE(id);
        std::shared_ptr<Transform3d> result;
        EXPECT_EQ(captureStderr([&] { result = localFactory(makeItem(pathIn(id))); }), "");
        EXPECT_EQ(result, nullptr);
    }
}

TEST(Factories, StdExceptionFromTheHandlerIsLoggedAndRethrownAsTheSameObject) {
    Runtime runtime;
    // The exception_ptr owns the exception object and keeps it alive through all the factory
    // calls, so its address stays meaningful for comparison.
    const std::exception_ptr boom = std::make_exception_ptr(BoomError());
    const void* original = nullptr;
    // Throws the stored exception once, outside any factory, just to learn its address. The
    // comparison below relies on rethrow_exception throwing the stored object itself rather than a
    // copy.
    try {
        std::rethrow_exception(boom);
    } catch (const BoomError& e) {
        original = &e;
    }
    runtime.answerWith([boom] { std::rethrow_exception(boom); });

    for (const auto& factory : factories) {
        SCOPED_TRACE(factory.name);
        const void* caught = nullptr;
        const std::type_info* type = nullptr;
        const std::string err = captureStderr([&] {
            try {
                factory.call(runtime.id);
            } catch (const std::exception& e) {
                // The address is only compared after the handler ends, never dereferenced.
                caught = &e;
                // typeid on a reference to a polymorphic object yields its dynamic type, so a
                // factory that threw a sliced copy would show up as a base class. The type_info
                // object has static lifetime, so keeping a pointer to it is fine.
                type = &typeid(e);
            }
        });
        EXPECT_EQ(caught, original);
        // The next line dereferences type, which is still null if the factory did not throw.
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(*type, typeid(BoomError));
        expectReport(err, "boom", factory.name);
    }
}

TEST(Factories, NonStdExceptionFromTheHandlerPassesThroughUnlogged) {
    Runtime runtime;
    // An int does not derive from std::exception, so the factories' logging step must not see it.
    // Any value other than the 0 that thrown starts with would serve.
    runtime.answerWith([] { throw 7; });
    for (const auto& factory : factories) {
        SCOPED_TRACE(factory.name);
        int thrown = 0;
        const std::string err = captureStderr([&] {
            try {
                factory.call(runtime.id);
            } catch (int value) {
                thrown = value;
            }
        });
        EXPECT_EQ(thrown, 7);
        EXPECT_EQ(err, "");
    }
}

TEST(Factories, HandlerResultsAreReturnedUnchanged) {
    Runtime runtime;
    const SceneItem::Ptr item = makeItem(pathIn(runtime.id));
    const auto hierarchy = std::make_shared<VeskTest::StubHierarchy>(item);
    // The interface class is abstract and not needed here: an aliasing pointer
    // to a marker is enough to see that the very pointer comes back.
    int marker = 0;
    // The pointer shares ownership with hierarchy, so no deleter ever runs on marker. It may be
    // copied and compared but must not be dereferenced, since there is no Transform3d behind it.
    const std::shared_ptr<Transform3d> local(hierarchy, reinterpret_cast<Transform3d*>(&marker));

    // The first pass expects the handlers' own pointers back, the second expects empty answers to
    // pass through without a log entry.
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty answers" : "answers");
        // This callback and the two below capture the loop's locals by reference. That holds
        // because they are called only within this pass and are replaced at the start of the next.
        runtime.hierarchyHandler->onCreateItem = [&](const Path&) {
            return empty ? nullptr : item;
        };
        runtime.hierarchyHandler->onHierarchy = [&](const SceneItem::Ptr&) -> Hierarchy::Ptr {
            return empty ? nullptr : hierarchy;
        };
        runtime.localHandler->answer = [&](const SceneItem::Ptr&) {
            return empty ? nullptr : local;
        };
        const std::string err = captureStderr([&] {
            EXPECT_EQ(Hierarchy::createItem(item->path()), empty ? nullptr : item);
            EXPECT_EQ(Hierarchy::hierarchy(item), empty ? nullptr : hierarchy);
            EXPECT_EQ(localFactory(item), empty ? nullptr : local);
        });
        EXPECT_EQ(err, "");
    }
    // Guards the call to back() below, which is undefined on an empty container.
    ASSERT_FALSE(runtime.hierarchyHandler->asked.empty());
    EXPECT_EQ(runtime.hierarchyHandler->asked.back(), item->path());
}

TEST(Factories, ReplacedHandlerTakesEffectOnTheNextCall) {
    Runtime runtime;
    const auto replacement = std::make_shared<VeskTest::StubHierarchyHandler>();
    const Path path = pathIn(runtime.id);
    Hierarchy::createItem(path);
    // The first createItem has already gone through the old handler, so a factory that remembered
    // its handler would ask it a second time. One request on each side shows that the handler is
    // looked up at every call.
    RunTimeMgr::instance().setHierarchyHandler(runtime.id, replacement);
    Hierarchy::createItem(path);
    EXPECT_EQ(runtime.hierarchyHandler->asked.size(), 1u);
    EXPECT_EQ(replacement->asked.size(), 1u);
}

namespace {

// Maps each path to itself, because the test only compares handler pointers and never needs a
// translated path.
class StubPathMapping : public PathMappingHandler {
public:
    Path toHost(const Path& runTimePath) const override { return runTimePath; }
    Path fromHost(const Path& hostPath) const override { return hostPath; }
};

} // namespace

TEST(Factories, PathMappingHandlerAccessorsGiveTheRegisteredHandlerOrNone) {
    RunTimeMgr::Handlers handlers;
    handlers.pathMappingHandler = std::make_shared<StubPathMapping>();
    const Rtid id = RunTimeMgr::instance().register_("mapped", handlers);

    // The local handlers struct still holds its share, so it can serve as the expected value for
    // both the lookup by id and the lookup by item.
    EXPECT_EQ(PathMappingHandler::pathMappingHandler(id), handlers.pathMappingHandler);
    EXPECT_EQ(PathMappingHandler::pathMappingHandler(makeItem(pathIn(id))),
              handlers.pathMappingHandler);
    EXPECT_EQ(PathMappingHandler::pathMappingHandler(Rtid(0)), nullptr);
    // No item: an empty pointer rather than a null dereference.
    EXPECT_EQ(PathMappingHandler::pathMappingHandler(SceneItem::Ptr()), nullptr);
}

TEST(Factories, AnExceptionWhoseTextIsNullIsLoggedAsEmptyTextAndRethrown) {
    class Textless : public std::exception {
    public:
        // Building a std::string from a null pointer is undefined, so the logging step cannot use
        // this text unchecked. The report must still have its five lines, the first being "caught
        // exception " with nothing after it.
        const char* what() const noexcept override { return nullptr; }
    };
    Runtime runtime;
    runtime.answerWith([] { throw Textless(); });
    for (const auto& factory : factories) {
        SCOPED_TRACE(factory.name);
        bool caught = false;
        const std::string err = captureStderr([&] {
            try {
                factory.call(runtime.id);
            } catch (const Textless&) {
                caught = true;
            }
        });
        EXPECT_TRUE(caught);
        expectReport(err, "", factory.name);
    }
}

namespace {

// A lazy proxy handler: during its own call it takes itself out of the
// manager (installing nothing, or unregistering its runtime), then goes on
// using its own state. The manager holds its only share.
struct SelfRemoving {
    // Set after registration, since it needs the runtime's id. It is itself a member of the
    // handler, so it is still running while the manager gives up its share.
    std::function<void()> removeSelf;
    std::string state = "alive";
    // Points at a string owned by the test, which can be read after the handler is gone.
    std::string* seen = nullptr;
    // The order matters: removeSelf drops the manager's share first, and only then is the member
    // state read. That read is valid only if the factory call keeps the handler alive meanwhile.
    template <typename Result> std::shared_ptr<Result> answer() const {
        removeSelf();
        *seen = state;
        return nullptr;
    }
};

// Generates one handler class for each family with a single operation on an item. The operation
// argument must be the exact name of the base class's virtual function, or override will not
// compile.
#define VESK_SELF_REMOVING_HANDLER(Name, Base, Interface, operation)                               \
    class Name : public Base, public SelfRemoving {                                                \
    public:                                                                                        \
        std::shared_ptr<Interface> operation(const SceneItem::Ptr&) const override {               \
            return answer<Interface>();                                                            \
        }                                                                                          \
    };
VESK_SELF_REMOVING_HANDLER(SelfRemovingTransform3d, Transform3dHandler, Transform3d, transform3d)
VESK_SELF_REMOVING_HANDLER(SelfRemovingAttributes, AttributesHandler, Attributes, attributes)
VESK_SELF_REMOVING_HANDLER(SelfRemovingObject3d, Object3dHandler, Object3d, object3d)
VESK_SELF_REMOVING_HANDLER(SelfRemovingContextOps, ContextOpsHandler, ContextOps, contextOps)
VESK_SELF_REMOVING_HANDLER(SelfRemovingSceneItemOps, SceneItemOpsHandler, SceneItemOps,
                           sceneItemOps)
VESK_SELF_REMOVING_HANDLER(SelfRemovingCamera, CameraHandler, Camera, camera)
#undef VESK_SELF_REMOVING_HANDLER

class SelfRemovingHierarchy : public HierarchyHandler, public SelfRemoving {
public:
    // Both operations go through the same answer(), so one class serves the createItem and
    // hierarchy cases. It is written by hand because the macro covers only one operation that
    // takes an item.
    Hierarchy::Ptr hierarchy(const SceneItem::Ptr&) const override { return answer<Hierarchy>(); }
    SceneItem::Ptr createItem(const Path&) const override { return answer<SceneItem>(); }
    Hierarchy::ChildFilter childFilter() const override { return {}; }
};

// Puts a handler into the slot of its family.
void install(RunTimeMgr::Handlers& h, std::shared_ptr<HierarchyHandler> p) {
    h.hierarchyHandler = std::move(p);
}
// The overload is chosen by the handler's base class: a shared_ptr to a derived handler converts
// only to the shared_ptr of its own family, so selfRemovalCase can call install without naming the
// slot.
void install(RunTimeMgr::Handlers& h, std::shared_ptr<Transform3dHandler> p) {
    h.transform3dHandler = std::move(p);
}
void install(RunTimeMgr::Handlers& h, std::shared_ptr<AttributesHandler> p) {
    h.attributesHandler = std::move(p);
}
void install(RunTimeMgr::Handlers& h, std::shared_ptr<Object3dHandler> p) {
    h.object3dHandler = std::move(p);
}
void install(RunTimeMgr::Handlers& h, std::shared_ptr<ContextOpsHandler> p) {
    h.contextOpsHandler = std::move(p);
}
void install(RunTimeMgr::Handlers& h, std::shared_ptr<SceneItemOpsHandler> p) {
    h.sceneItemOpsHandler = std::move(p);
}
void install(RunTimeMgr::Handlers& h, std::shared_ptr<CameraHandler> p) {
    h.cameraHandler = std::move(p);
}

struct SelfRemovalCase {
    std::string factory;
    // Registers a runtime named `name` whose handler removes itself with
    // `removeSelf(id)`, then calls the factory on one of its items; returns
    // what the handler saw of its own state and whether it outlived the call.
    std::function<bool(const std::string& name, std::function<void(Rtid)> removeSelf,
                       std::string& seen)>
        run;
};

// Binds a handler class to the factory that reaches it. callFactory is copied into the returned
// function, so the case can be run several times, with a fresh handler and runtime each time.
template <typename Handler, typename CallFactory>
SelfRemovalCase selfRemovalCase(const std::string& factory, CallFactory callFactory) {
    return {factory, [callFactory](const std::string& name, std::function<void(Rtid)> removeSelf,
                                   std::string& seen) {
                auto handler = std::make_shared<Handler>();
                handler->seen = &seen;
                // A weak pointer observes the handler's lifetime without prolonging it.
                const std::weak_ptr<Handler> watch = handler;
                RunTimeMgr::Handlers h;
                install(h, std::move(handler));
                const Rtid id = RunTimeMgr::instance().register_(name, h);
                // Drops the copy held by the local struct. Together with the move above, this
                // leaves the manager with the only share, which the test depends on.
                h = RunTimeMgr::Handlers{};
                // Only now is the id known. The share returned by lock() is a temporary that ends
                // with this statement, so it does not keep the handler alive during the call.
                watch.lock()->removeSelf = [removeSelf, id] { removeSelf(id); };
                callFactory(id);
                // True means the handler was already destroyed when the factory had returned.
                return watch.expired();
            }};
}

} // namespace

TEST(Factories, AHandlerThatRemovesItselfDuringItsCallLivesUntilTheCallReturns) {
    const auto item = [](Rtid id) { return makeItem(pathIn(id)); };
    // The editTransform3d case uses the same handler class as transform3d, which overrides only
    // transform3d; the check of seen therefore also requires that the edit factory reaches that
    // method.
    const SelfRemovalCase cases[] = {
        selfRemovalCase<SelfRemovingHierarchy>("createItem",
                                               [](Rtid id) { Hierarchy::createItem(pathIn(id)); }),
        selfRemovalCase<SelfRemovingHierarchy>("hierarchy",
                                               [=](Rtid id) { Hierarchy::hierarchy(item(id)); }),
        selfRemovalCase<SelfRemovingTransform3d>(
            "transform3d", [=](Rtid id) { Transform3d::transform3d(item(id)); }),
        selfRemovalCase<SelfRemovingTransform3d>(
            "editTransform3d",
            [=](Rtid id) { Transform3d::editTransform3d(item(id), EditTransform3dHint()); }),
        selfRemovalCase<SelfRemovingAttributes>("attributes",
                                                [=](Rtid id) { Attributes::attributes(item(id)); }),
        selfRemovalCase<SelfRemovingObject3d>("object3d",
                                              [=](Rtid id) { Object3d::object3d(item(id)); }),
        selfRemovalCase<SelfRemovingContextOps>("contextOps",
                                                [=](Rtid id) { ContextOps::contextOps(item(id)); }),
        selfRemovalCase<SelfRemovingSceneItemOps>(
            "sceneItemOps", [=](Rtid id) { SceneItemOps::sceneItemOps(item(id)); }),
        selfRemovalCase<SelfRemovingCamera>("camera", [=](Rtid id) { Camera::camera(item(id)); }),
    };
    struct Removal {
        const char* what;
        std::function<void(Rtid)> removeSelf;
    };
    auto& mgr = RunTimeMgr::instance();
    const Removal removals[] = {
        {"unregisters its runtime", [&mgr](Rtid id) { mgr.unregister(id); }},
        {"replaces every handler of its runtime with nothing",
         [&mgr](Rtid id) {
             // Clears all seven slots rather than only the one in use, so this removal fits every
             // case in the table.
             mgr.setHierarchyHandler(id, nullptr);
             mgr.setTransform3dHandler(id, nullptr);
             mgr.setAttributesHandler(id, nullptr);
             mgr.setObject3dHandler(id, nullptr);
             mgr.setContextOpsHandler(id, nullptr);
             mgr.setSceneItemOpsHandler(id, nullptr);
             mgr.setCameraHandler(id, nullptr);
         }},
    };
    // Gives each run its own runtime name: nine cases with two removals each make "lazy0" to
    // "lazy17".
    int runtimes = 0;
    for (const auto& c : cases) {
        for (const auto& removal : removals) {
            SCOPED_TRACE(c.factory + " with a handler that " + removal.what);
            std::string seen;
            const bool released =
                c.run("lazy" + std::to_string(runtimes++), removal.removeSelf, seen);
            // seen is written only inside answer(), so this also proves that the factory reached
            // the handler at all.
            EXPECT_EQ(seen, "alive");
            EXPECT_TRUE(released) << "the handler outlived the call";
        }
    }
}

TEST(Factories, HandlersDroppedDuringNestedCallsAreReleasedWhenTheOutermostReturns) {
    Runtime runtime;
    auto& mgr = RunTimeMgr::instance();
    const std::weak_ptr<VeskTest::StubHierarchyHandler> outer = runtime.hierarchyHandler;
    // The test gives up its own share, so from here on only the manager owns the outer handler.
    runtime.hierarchyHandler = nullptr;
    bool aliveAfterInnerCall = false;
    outer.lock()->onCreateItem = [&](const Path& path) -> SceneItem::Ptr {
        // The handler replaces itself while this callback, which is stored inside it, is still
        // running. The captures and the path argument are used afterwards, so the handler has to
        // survive the replacement.
        mgr.setHierarchyHandler(runtime.id, std::make_shared<VeskTest::StubHierarchyHandler>());
        Hierarchy::createItem(path); // reaches the new handler, and returns
        // The end of the inner call must not release handlers dropped during the outer one, which
        // is still executing this code.
        aliveAfterInnerCall = !outer.expired();
        return nullptr;
    };
    Hierarchy::createItem(pathIn(runtime.id));
    EXPECT_TRUE(aliveAfterInnerCall);
    // Keeping the handler is temporary: once the outermost createItem has returned, nothing may
    // own it any more.
    EXPECT_TRUE(outer.expired());
}

TEST(Factories, PathStringProbesThroughASelfReplacingHandlerSafely) {
    // Two runtimes share '|': PathString::path asks each, in registration
    // order, through Hierarchy::createItem whether it has the item.
    auto& mgr = RunTimeMgr::instance();
    std::string seen;
    auto lazy = std::make_shared<SelfRemovingHierarchy>();
    lazy->seen = &seen;
    const std::weak_ptr<SelfRemovingHierarchy> watch = lazy;
    const Rtid first = VeskTest::registerRunTime("lazy", lazy);
    // The replacement answers every path with no item, so the first runtime has nothing to offer
    // before or after the swap.
    lazy->removeSelf = [&mgr, first] {
        mgr.setHierarchyHandler(first, std::make_shared<VeskTest::StubHierarchyHandler>(
                                           [](const Path&) { return nullptr; }));
    };
    // Leaves the manager as the only owner; removeSelf had to be set before this, while the test
    // still held a pointer.
    lazy.reset();
    const Rtid second =
        VeskTest::registerRunTime("real", std::make_shared<VeskTest::StubHierarchyHandler>());
    PathString::registerPathComponentSeparator(first, '|');
    PathString::registerPathComponentSeparator(second, '|');

    const Path path = PathString::path("|a|b");
    EXPECT_EQ(seen, "alive");
    EXPECT_TRUE(watch.expired());
    // The first runtime's handler returned an empty item, so the search has to go on to the
    // second, whose stub does provide one. The text "|a|b" splits into two components.
    EXPECT_EQ(path.runTimeId(), second);
    EXPECT_EQ(path.size(), 2u);
}
