// SPDX-License-Identifier: Apache-2.0
#include "testSupport.h"
#include "xformStubs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vesk_v3;
using namespace XformTest;

namespace {

// The file and line of a report are left out, since they change with the build and with edits to
// the library.
struct Report {
    std::string message;
    std::string function;
};

// Splits captured error output into log reports; fails the test on any text
// that is not exactly a sequence of reports.
std::vector<Report> parseReports(const std::string& text) {
    // The message and the function are captured and must each fit on one line; file and line only
    // have to be present. Static, so the pattern is compiled once.
    static const std::regex report(
        "([^\n]*)\n\n\tFile: [^\n]+\n\tLine: [0-9]+\n\tFunction: ([^\n]*)\n");
    std::vector<Report> reports;
    auto begin = text.cbegin();
    std::smatch match;
    while (begin != text.cend()) {
        // match_continuous ties the match to the current position. Without it, the search would
        // skip stray text in front of the next report, and that text would go unnoticed.
        if (!std::regex_search(begin, text.cend(), match, report,
                               std::regex_constants::match_continuous)) {
            ADD_FAILURE() << "not a log report: " << std::string(begin, text.cend());
            // The position cannot advance without a match, so going on would loop forever. The
            // reports read so far are still returned.
            break;
        }
        reports.push_back({match[1], match[2]});
        // Goes on directly behind the matched report. Each match takes at least the fixed labels,
        // so the loop is sure to move forward.
        begin = match[0].second;
    }
    return reports;
}

void expectReports(const std::string& text, const std::vector<Report>& expected) {
    const auto reports = parseReports(text);
    // A fatal assertion, because the loop below indexes both vectors by the same number. It leaves
    // only this helper; the calling test continues.
    ASSERT_EQ(reports.size(), expected.size()) << text;
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE("report " + std::to_string(i));
        EXPECT_EQ(reports[i].message, expected[i].message);
        EXPECT_EQ(reports[i].function, expected[i].function);
    }
}

// Compares bytes and not values: -0.0 and +0.0 count as different, and a NaN equals an identical
// NaN. Comparing with == would give the opposite answer in both cases.
bool sameBits(const Matrix4d& a, const Matrix4d& b) {
    return std::memcmp(a.matrix, b.matrix, sizeof a.matrix) == 0;
}

// Holds values that show whether any arithmetic was done on them: a negative zero easily loses its
// sign in a sum, and a NaN spreads to the other entries of its row in a product.
Matrix4d oddMatrix() {
    Matrix4d m = filledMatrix(2);
    m.matrix[0][1] = -0.0;
    m.matrix[2][3] = std::nan("");
    return m;
}

// Three runtimes: |world|gateA (runtime a) > /gateB (runtime b) > /item (runtime c).
// Runtime names are process-wide, so a table that needs fresh runtimes per
// row gives each row its own suffix.
struct ThreeRuntimes {
    explicit ThreeRuntimes(const std::string& suffix = "")
        : a("a" + suffix, '|'), b("b" + suffix, '/'), c("c" + suffix, '/'),
          pathA(a.path({"world", "gateA"})), pathB(pathA + b.segment({"gateB"})),
          pathC(pathB + c.segment({"item"})) {
        // The outermost item serves here only as a gateway, and a gateway contributes its
        // inclusive matrix, so no exclusive one is set for it.
        a.transforms->configure(pathA)->inclusive = filledMatrix(1);
        auto& stateB = b.transforms->configure(pathB);
        stateB->inclusive = filledMatrix(-3);
        stateB->exclusive = filledMatrix(5);
        auto& stateC = c.transforms->configure(pathC);
        stateC->inclusive = filledMatrix(2);
        stateC->exclusive = filledMatrix(-7);
        // Make the factors non-commuting in an obvious way.
        stateC->inclusive.matrix[0][3] = 11;
        stateB->inclusive.matrix[3][0] = 13;
    }

    // Goes through the public factory, so the result depends on what the handler of the third
    // runtime has configured at the time of the call.
    Transform3d::Ptr item() const { return Transform3d::transform3d(makeItem(pathC)); }
    // The path must have been configured in that runtime, since the entry found is dereferenced
    // without a check. The reference allows a test to change a matrix or an error after the
    // set-up.
    TransformState& state(const StubRuntime& r, const Path& p) { return *r.transforms->states[p]; }

    // Members are initialised in the order of declaration. The paths are built from the runtimes,
    // and each path from the one before it, so this order has to stay.
    StubRuntime a, b, c;
    Path pathA, pathB, pathC;
};

class SelfRemovingObserver : public Observer {
public:
    void operator()(const Notification&) override {
        ++received;
        // Unregisters from inside its own call, through the same static function that clients use.
        Transform3d::removeObserver(item, self.lock());
    }
    std::shared_ptr<SceneItem> item;
    // Weak, because an observer that held a share of itself would never be destroyed. The test has
    // to fill it in after creation.
    std::weak_ptr<Observer> self;
    int received = 0;
};

// Records the order in which the library asks for the path and the segment matrices.
class OrderRecordingTransform3d : public MinimalTransform3d {
public:
    using MinimalTransform3d::MinimalTransform3d;
    // Each override notes its name and then passes the call on, so the recording does not change
    // any result.
    const Path& path() const override {
        calls.push_back("path");
        return MinimalTransform3d::path();
    }
    Matrix4d segmentInclusiveMatrix() const override {
        calls.push_back("segmentInclusiveMatrix");
        return MinimalTransform3d::segmentInclusiveMatrix();
    }
    Matrix4d segmentExclusiveMatrix() const override {
        calls.push_back("segmentExclusiveMatrix");
        return MinimalTransform3d::segmentExclusiveMatrix();
    }
    // Mutable, because the recorded calls are all const methods.
    mutable std::vector<std::string> calls;
};

class HintRecordingHandler : public StubTransform3dHandler {
public:
    std::shared_ptr<Transform3d> editTransform3d(const std::shared_ptr<SceneItem>& item,
                                                 const EditTransform3dHint& hint) const override {
        // Stores the hint and then answers as transform3d() would, so an unconfigured item still
        // gives an empty result.
        hints.push_back(hint.type());
        return transform3d(item);
    }
    // Mutable, because the handler interface is const.
    mutable std::vector<EditTransform3dHint::Type> hints;
};

} // namespace

// --- Hint and notification ---------------------------------------------------------------

TEST(EditTransform3dHint, KeepsTheTypeItWasMadeWith) {
    // A hint made without an argument stands for a plain transform edit.
    EXPECT_EQ(EditTransform3dHint().type(), EditTransform3dHint::Transform);
    for (auto type : {EditTransform3dHint::Transform, EditTransform3dHint::RotatePivot,
                      EditTransform3dHint::ScalePivot}) {
        SCOPED_TRACE(static_cast<int>(type));
        EXPECT_EQ(EditTransform3dHint(type).type(), type);
    }
    EXPECT_NE(EditTransform3dHint::RotatePivot, EditTransform3dHint::ScalePivot);
    // Checked while compiling: changing the underlying type of the enum stops the build instead of
    // failing at run time.
    static_assert(sizeof(EditTransform3dHint::Type) == 4, "32-bit");
}

TEST(Transform3dChanged, CarriesTheItemItWasMadeWith) {
    StubRuntime r("r");
    const auto item = makeItem(r.path({"a"}));
    const Transform3dChanged changed(item);
    EXPECT_EQ(changed.item(), item);
    const Transform3dChanged copy(changed);
    EXPECT_EQ(copy.item(), item);
    // A notification without an item is allowed, and reading it gives null back.
    EXPECT_EQ(Transform3dChanged(nullptr).item(), nullptr);
}

// --- Factories ---------------------------------------------------------------------------

TEST(Transform3dFactory, ReturnsEmptyWithoutItemPathOrHandlerAndLogsNothing) {
    StubRuntime r("r");
    // The transform handler is left unset in this set, which gives a runtime that is registered
    // but cannot make any Transform3d.
    RunTimeMgr::Handlers hierarchyOnly;
    hierarchyOnly.hierarchyHandler = std::make_shared<StubHierarchyHandler>();
    const Rtid noTransforms = RunTimeMgr::instance().register_("noTransforms", hierarchyOnly);
    // With the empty path configured, a null result in that row cannot be put down to the handler
    // not knowing the path.
    r.transforms->configure(Path());

    struct Case {
        const char* name;
        std::shared_ptr<SceneItem> item;
    };
    const Case cases[] = {
        {"empty item", nullptr},
        {"empty path", makeItem(Path())},
        {"runtime without transform handler",
         makeItem(Path(PathSegment(PathComponent("a"), noTransforms, '|')))},
        {"unregistered runtime", makeItem(Path(PathSegment(PathComponent("a"), 77, '|')))},
        {"handler has no interface for the item", makeItem(r.path({"unconfigured"}))},
    };
    // Each row goes through both factories. An item that has no transform interface is an ordinary
    // answer, so nothing may be thrown and nothing may appear in the error output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string err = VeskTest::captureStderr([&] {
            EXPECT_EQ(Transform3d::transform3d(c.item), nullptr);
            EXPECT_EQ(Transform3d::editTransform3d(c.item, EditTransform3dHint::RotatePivot),
                      nullptr);
        });
        EXPECT_EQ(err, "");
    }
}

TEST(Transform3dFactory, ReturnsTheInterfaceTheHandlerMakes) {
    StubRuntime r("r");
    const Path p = r.path({"a", "b"});
    // The handler makes an interface only for configured paths, so this step is needed to get a
    // result other than null.
    r.transforms->configure(p);
    const auto item = makeItem(p);
    const auto t = Transform3d::transform3d(item);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->path(), p);
    // The very same item object has to come back, not merely an item with an equal path.
    EXPECT_EQ(t->sceneItem(), item);
}

TEST(Transform3dFactory, EditTransform3dPassesTheHintToTheHandler) {
    auto handler = std::make_shared<HintRecordingHandler>();
    RunTimeMgr::Handlers handlers;
    handlers.transform3dHandler = handler;
    const Rtid id = RunTimeMgr::instance().register_("r", handlers);
    const Path p(PathSegment(PathComponent("a"), id, '|'));
    // Needed for the non-null results below, because the recording handler still asks
    // transform3d() for the interface.
    handler->configure(p);

    // The order differs from the one used in the hint test, so a handler that received a constant
    // hint would be noticed.
    const EditTransform3dHint::Type types[] = {EditTransform3dHint::ScalePivot,
                                               EditTransform3dHint::Transform,
                                               EditTransform3dHint::RotatePivot};
    for (auto type : types)
        EXPECT_NE(Transform3d::editTransform3d(makeItem(p), type), nullptr);
    // The full sequence is compared, which also shows that each factory call reaches the handler
    // exactly once.
    EXPECT_EQ(handler->hints,
              std::vector<EditTransform3dHint::Type>(std::begin(types), std::end(types)));
}

TEST(Transform3dFactory, EditTransform3dDefaultsToTransform3dForEveryHint) {
    StubRuntime r("r");
    const Path p = r.path({"a"});
    r.transforms->configure(p);
    // This runtime uses the ordinary stub handler, and no hint may turn a configured item into an
    // empty result or one for another path.
    for (auto type : {EditTransform3dHint::Transform, EditTransform3dHint::RotatePivot,
                      EditTransform3dHint::ScalePivot}) {
        SCOPED_TRACE(static_cast<int>(type));
        const auto t = Transform3d::editTransform3d(makeItem(p), type);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->path(), p);
    }
}

TEST(Transform3dFactory, LogsAndRethrowsWhatTheHandlerThrows) {
    StubRuntime r("r");
    // From here on the handler throws a std::runtime_error with this text whenever it is asked for
    // an interface.
    r.transforms->error = "boom";
    const auto item = makeItem(r.path({"a"}));
    struct Case {
        const char* function;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"transform3d", [&] { Transform3d::transform3d(item); }},
        {"editTransform3d", [&] { Transform3d::editTransform3d(item, EditTransform3dHint()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        const std::string err = VeskTest::captureStderr([&] {
            try {
                c.call();
                // Reached only when nothing was thrown, and marks the test as failed in that case.
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "boom");
            }
        });
        // One report is expected, naming the factory that caught the exception. The caller still
        // receives the exception itself, as the catch block above shows.
        expectReports(err, {{"caught exception boom", c.function}});
    }
}

// --- Edits ---------------------------------------------------------------------------------

TEST(Transform3dEdits, ExecutingFormsRunTheirCommandOnceAndDropIt) {
    StubRuntime r("r");
    const Path p = r.path({"a"});
    r.transforms->configure(p);
    // The cast to the stub type gives access to lastCommand, which the public interface does not
    // have.
    const auto t =
        std::dynamic_pointer_cast<StubTransform3d>(Transform3d::transform3d(makeItem(p)));
    ASSERT_NE(t, nullptr);
    Matrix4d m = filledMatrix(0);
    // The stub logs these two corner entries for setMatrix, so 4 and 9 come out as "setMatrix 4 9"
    // in the table.
    m.matrix[0][0] = 4;
    m.matrix[3][3] = 9;

    struct Case {
        const char* expected;
        std::function<void(Transform3d&)> call;
    };
    const Case cases[] = {
        {"translate 1 2 3", [](Transform3d& x) { x.translate(1, 2, 3); }},
        {"rotate 4 5 6", [](Transform3d& x) { x.rotate(4, 5, 6); }},
        {"scale 7 8 9", [](Transform3d& x) { x.scale(7, 8, 9); }},
        {"rotatePivot -1 -2 -3", [](Transform3d& x) { x.rotatePivot(-1, -2, -3); }},
        {"scalePivot 0.5 1 2", [](Transform3d& x) { x.scalePivot(0.5, 1, 2); }},
        {"translateRotatePivot 3 2 1", [](Transform3d& x) { x.translateRotatePivot(3, 2, 1); }},
        {"translateScalePivot 6 5 4", [](Transform3d& x) { x.translateScalePivot(6, 5, 4); }},
        {"rotateAxis 9 8 7", [](Transform3d& x) { x.rotateAxis(9, 8, 7); }},
        {"shear 0.25 0 -1", [](Transform3d& x) { x.shear(0.25, 0, -1); }},
        {"setMatrix 4 9", [&m](Transform3d& x) { x.setMatrix(m); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // All rows share one runtime and therefore one log, so it is emptied before each call.
        r.transforms->log->clear();
        c.call(*t);
        // Exactly two entries, the execution and the edit with its three values in order. A second
        // run, an undo or swapped arguments would show up here.
        EXPECT_EQ(*r.transforms->log, (CallLog{"execute", c.expected}));
        // Tells whether the command object still exists: once the call has returned, nobody may
        // hold it.
        EXPECT_TRUE(t->lastCommand.expired()) << "the executed command was kept";
    }
}

TEST(Transform3dEdits, CommandFormsDoNotActUntilExecuted) {
    StubRuntime r("r");
    const Path p = r.path({"a"});
    r.transforms->configure(p);
    const auto t = Transform3d::transform3d(makeItem(p));
    const auto command = t->translateCmd(1, 2, 3);
    ASSERT_NE(command, nullptr);
    // Making the command must leave the object alone, so the log is still empty. The two calls
    // below then act in order, one entry for the edit and one for its undo.
    EXPECT_TRUE(r.transforms->log->empty());
    command->execute();
    command->undo();
    EXPECT_EQ(*r.transforms->log, (CallLog{"execute", "translate 1 2 3", "undo translate 1 2 3"}));
}

TEST(Transform3dEdits, OptionalEditsDefaultToNothingAndReadZero) {
    StubRuntime r("r");
    MinimalTransform3d t(makeItem(r.path({"a"})));
    Transform3d& base = t;
    // A null command tells the caller that this edit is not available. A Transform3d that does not
    // override these functions has to return it and not a command that does nothing.
    EXPECT_EQ(base.translateRotatePivotCmd(1, 2, 3), nullptr);
    EXPECT_EQ(base.translateScalePivotCmd(1, 2, 3), nullptr);
    EXPECT_EQ(base.rotateAxisCmd(1, 2, 3), nullptr);
    EXPECT_EQ(base.shearCmd(1, 2, 3), nullptr);
    // The matching getters give zero vectors, so code can read them without first asking whether
    // the edit exists.
    EXPECT_EQ(base.rotatePivotTranslation(), Vector3d(0, 0, 0));
    EXPECT_EQ(base.scalePivotTranslation(), Vector3d(0, 0, 0));
    EXPECT_EQ(base.rotateAxis(), Vector3d(0, 0, 0));
    EXPECT_EQ(base.shear(), Vector3d(0, 0, 0));
}

TEST(Transform3dEdits, ExecutingFormsWithoutACommandDoNothing) {
    StubRuntime r("r");
    MinimalTransform3d t(makeItem(r.path({"a"})));
    const std::string err = VeskTest::captureStderr([&] {
        // Each executing form gets its command from the Cmd function and has to check it for null
        // before running it. Leaving out that check would crash on an object that does not support
        // the edit.
        EXPECT_NO_THROW({
            t.translate(1, 2, 3);
            t.rotate(1, 2, 3);
            t.scale(1, 2, 3);
            t.rotatePivot(1, 2, 3);
            t.scalePivot(1, 2, 3);
            t.translateRotatePivot(1, 2, 3);
            t.translateScalePivot(1, 2, 3);
            t.rotateAxis(1, 2, 3);
            t.shear(1, 2, 3);
            t.setMatrix(filledMatrix(0));
        });
    });
    // An unavailable edit is not an error, so nothing is reported either.
    EXPECT_EQ(err, "");
}

// --- World matrices ----------------------------------------------------------------------------

TEST(Transform3dMatrices, OneSegmentPathGivesTheSegmentMatricesUntouched) {
    StubRuntime r("r");
    const Path p = r.path({"a", "b"});
    // Held by reference, so that the comparison below uses exactly what the stub hands out.
    auto& state = r.transforms->configure(p);
    state->inclusive = oddMatrix();
    state->exclusive = oddMatrix();
    // Gives the exclusive matrix a mark of its own, so returning the inclusive one in its place
    // would be noticed.
    state->exclusive.matrix[1][1] = -0.0;
    const auto t = Transform3d::transform3d(makeItem(p));
    // A product would turn the -0.0 entries into +0.0.
    EXPECT_TRUE(sameBits(t->inclusiveMatrix(), state->inclusive));
    // A path with one segment has no gateway above it, so the segment matrix must be returned as
    // it is and not be multiplied by an identity.
    EXPECT_TRUE(sameBits(t->exclusiveMatrix(), state->exclusive));
}

TEST(Transform3dMatrices, TheOwnSegmentMatrixIsAskedForBeforeThePath) {
    StubRuntime r("r");
    const OrderRecordingTransform3d t(makeItem(r.path({"a"})));
    struct Case {
        const char* name;
        // A pointer to a member function lets one table drive both world matrices through the
        // public interface.
        Matrix4d (Transform3d::*world)() const;
        const char* segmentMatrix;
    };
    const Case cases[] = {
        {"inclusive", &Transform3d::inclusiveMatrix, "segmentInclusiveMatrix"},
        {"exclusive", &Transform3d::exclusiveMatrix, "segmentExclusiveMatrix"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The object is shared by the rows, so the calls of the row before have to go.
        t.calls.clear();
        (t.*c.world)();
        // The own matrix comes first, so if it throws, no gateway is looked up. With one segment
        // the path is read once, to find out that there is nothing above.
        EXPECT_EQ(t.calls, (std::vector<std::string>{c.segmentMatrix, "path"}));
    }
}

TEST(Transform3dMatrices, ThreeRuntimePathMultipliesItemByItsGatewaysInnermostFirst) {
    ThreeRuntimes rt;
    // Copies, so the expected products are made from the configured values and not from anything
    // the library returns.
    const Matrix4d a = rt.state(rt.a, rt.pathA).inclusive;
    const Matrix4d b = rt.state(rt.b, rt.pathB).inclusive;
    const Matrix4d cInc = rt.state(rt.c, rt.pathC).inclusive;
    const Matrix4d cExc = rt.state(rt.c, rt.pathC).exclusive;

    const auto t = rt.item();
    ASSERT_NE(t, nullptr);
    // The comparison is bit for bit, so the brackets matter: the gateway works out b * a as its
    // own inclusive matrix, and the item's matrix is then put on the left of that result. Rounding
    // could make another grouping differ.
    EXPECT_TRUE(sameBits(t->inclusiveMatrix(), cInc * (b * a)));
    EXPECT_TRUE(sameBits(t->exclusiveMatrix(), cExc * (b * a)));
    // The order matters for these factors.
    EXPECT_FALSE(sameBits(t->inclusiveMatrix(), a * (b * cInc)));
}

TEST(Transform3dMatrices, TwoSegmentExclusiveMatrixUsesTheGatewaysInclusiveMatrix) {
    ThreeRuntimes rt;
    const auto gateway = Transform3d::transform3d(makeItem(rt.pathB));
    ASSERT_NE(gateway, nullptr);
    // Exclusive leaves out the item's own transform only. Everything above still applies in full,
    // so the gateway contributes its inclusive matrix in both cases.
    EXPECT_TRUE(sameBits(gateway->exclusiveMatrix(),
                         rt.state(rt.b, rt.pathB).exclusive * rt.state(rt.a, rt.pathA).inclusive));
    EXPECT_TRUE(sameBits(gateway->inclusiveMatrix(),
                         rt.state(rt.b, rt.pathB).inclusive * rt.state(rt.a, rt.pathA).inclusive));
}

TEST(Transform3dMatrices, EveryCallAsksTheRuntimesAgain) {
    ThreeRuntimes rt;
    const auto t = rt.item();
    const Matrix4d before = t->inclusiveMatrix();
    // Changes only the outermost runtime and keeps the same Transform3d, so a matrix cached at any
    // level would give the old product again.
    rt.state(rt.a, rt.pathA).inclusive = filledMatrix(100);
    const Matrix4d after = t->inclusiveMatrix();
    EXPECT_FALSE(sameBits(before, after));
    EXPECT_TRUE(sameBits(after, rt.state(rt.c, rt.pathC).inclusive *
                                    (rt.state(rt.b, rt.pathB).inclusive * filledMatrix(100))));
}

TEST(Transform3dMatrices, AFailureUpTheChainIsLoggedOncePerLevelAndRethrown) {
    struct Case {
        const char* name;
        std::function<void(ThreeRuntimes&)> breakIt;
        bool exclusive;
        // Written in the order of the reports. The exception is caught, logged and rethrown first
        // where it was thrown, and then at each level on the way back to the caller.
        std::vector<const char*> functions;
    };
    // The item asks gateway B, which asks gateway A. A failure in A's matrix is therefore logged
    // by A, by B and by the item, which makes three reports. Gateways are asked for their
    // inclusive matrix, so an exclusive query changes only the last name in the list.
    const Case cases[] = {
        {"outermost segment matrix throws, inclusive",
         [](ThreeRuntimes& rt) { rt.state(rt.a, rt.pathA).segmentError = "boom"; },
         false,
         {"inclusiveMatrix", "inclusiveMatrix", "inclusiveMatrix"}},
        {"outermost segment matrix throws, exclusive",
         [](ThreeRuntimes& rt) { rt.state(rt.a, rt.pathA).segmentError = "boom"; },
         true,
         {"inclusiveMatrix", "inclusiveMatrix", "exclusiveMatrix"}},
        {"middle segment matrix throws",
         [](ThreeRuntimes& rt) { rt.state(rt.b, rt.pathB).segmentError = "boom"; },
         false,
         {"inclusiveMatrix", "inclusiveMatrix"}},
        {"own segment matrix throws",
         [](ThreeRuntimes& rt) { rt.state(rt.c, rt.pathC).segmentError = "boom"; },
         true,
         {"exclusiveMatrix"}},
        {"outer gateway's transform handler throws",
         [](ThreeRuntimes& rt) { rt.a.transforms->error = "boom"; },
         false,
         {"transform3d", "inclusiveMatrix", "inclusiveMatrix"}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new suffix per row gives new runtime names, and it also keeps one row's broken state
        // out of the next.
        ThreeRuntimes rt(std::to_string(++round));
        c.breakIt(rt);
        // Made after the break and outside the capture. That works because no row stops the item's
        // own runtime from making its interface.
        const auto t = rt.item();
        const std::string err = VeskTest::captureStderr([&] {
            try {
                c.exclusive ? t->exclusiveMatrix() : t->inclusiveMatrix();
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "boom");
            }
        });
        std::vector<Report> expected;
        for (const char* f : c.functions)
            expected.push_back({"caught exception boom", f});
        expectReports(err, expected);
    }
}

TEST(Transform3dMatrices, AGatewayThatCannotBeMadeIsReportedByPath) {
    struct Case {
        const char* name;
        std::function<void(ThreeRuntimes&)> breakIt;
        std::function<std::vector<Report>(const ThreeRuntimes&)> reports;
    };
    // Builds the logged form of the error, which names the path of the gateway that could not be
    // made and not that of the item asked for.
    const auto missing = [](const Path& p) {
        return "caught exception No Transform3d for gateway item " + p.string();
    };
    const Case cases[] = {
        {"nearest gateway item not made",
         [](ThreeRuntimes& rt) { rt.b.hierarchy->missing.insert(rt.pathB); },
         [&](const ThreeRuntimes& rt) {
             // One report: the item itself looks for gateway B and throws, and there is no further
             // level above it.
             return std::vector<Report>{{missing(rt.pathB), "inclusiveMatrix"}};
         }},
        {"nearest gateway without Transform3d",
         [](ThreeRuntimes& rt) { rt.b.transforms->states.erase(rt.pathB); },
         [&](const ThreeRuntimes& rt) {
             return std::vector<Report>{{missing(rt.pathB), "inclusiveMatrix"}};
         }},
        {"outer gateway item not made",
         [](ThreeRuntimes& rt) { rt.a.hierarchy->missing.insert(rt.pathA); },
         [&](const ThreeRuntimes& rt) {
             // Two reports: gateway B exists and throws when it looks for gateway A, and the
             // exception then passes through the item's own call.
             return std::vector<Report>{{missing(rt.pathA), "inclusiveMatrix"},
                                        {missing(rt.pathA), "inclusiveMatrix"}};
         }},
        {"outer gateway's runtime has no transform handler",
         [](ThreeRuntimes& rt) { RunTimeMgr::instance().setTransform3dHandler(rt.a.id, nullptr); },
         [&](const ThreeRuntimes& rt) {
             return std::vector<Report>{{missing(rt.pathA), "inclusiveMatrix"},
                                        {missing(rt.pathA), "inclusiveMatrix"}};
         }},
        {"making the outer gateway item throws",
         [](ThreeRuntimes& rt) { rt.a.hierarchy->failing.insert(rt.pathA); },
         [&](const ThreeRuntimes& rt) {
             // Here the scene's own exception is passed on unchanged. createItem logs it first,
             // then the two matrix calls on the way back.
             const std::string m = "caught exception no scene at " + rt.pathA.string();
             return std::vector<Report>{
                 {m, "createItem"}, {m, "inclusiveMatrix"}, {m, "inclusiveMatrix"}};
         }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreeRuntimes rt(std::to_string(++round));
        c.breakIt(rt);
        const auto t = rt.item();
        // Computed for each row, because the path strings come from the runtimes of that row.
        const auto expected = c.reports(rt);
        const std::string err = VeskTest::captureStderr([&] {
            try {
                t->inclusiveMatrix();
                ADD_FAILURE() << "no exception";
            } catch (const std::runtime_error& e) {
                // The thrown text has no prefix, as that is added when it is logged, so it is put
                // in front before the two are compared.
                EXPECT_EQ("caught exception " + std::string(e.what()), expected.front().message);
            }
        });
        expectReports(err, expected);
    }
}

// --- Observers
// ------------------------------------------------------------------------------------

TEST(Transform3dObservers, AnEmptyItemGivesFalseOrZero) {
    const auto o = std::make_shared<RecordingObserver>();
    // A null item is answered with false or zero and not with an exception, so callers need no
    // check of their own.
    EXPECT_FALSE(Transform3d::addObserver(nullptr, o));
    EXPECT_FALSE(Transform3d::removeObserver(nullptr, o));
    EXPECT_FALSE(Transform3d::hasObserver(nullptr, o));
    EXPECT_EQ(Transform3d::nbObservers(nullptr), 0u);
    EXPECT_FALSE(Transform3d::hasObservers(Path()));
    EXPECT_FALSE(Transform3d::hasObservers(Rtid(0)));
}

TEST(Transform3dObservers, UnobservedPathsAndRuntimesHaveNoObservers) {
    StubRuntime r("r");
    const auto item = makeItem(r.path({"a"}));
    const auto o = std::make_shared<RecordingObserver>();
    EXPECT_EQ(Transform3d::nbObservers(item), 0u);
    EXPECT_FALSE(Transform3d::hasObserver(item, o));
    EXPECT_FALSE(Transform3d::removeObserver(item, o));
    EXPECT_FALSE(Transform3d::hasObservers(item->path()));
    EXPECT_FALSE(Transform3d::hasObservers(r.id));
    // A notification for a path without an entry is simply dropped.
    EXPECT_NO_THROW(Transform3d::notify(item->path()));
}

TEST(Transform3dObservers, AddingTwiceReturnsTrueThenFalseAndOneRemoveErasesTheEntry) {
    StubRuntime r("r");
    const auto item = makeItem(r.path({"a"}));
    const auto o = std::make_shared<RecordingObserver>();

    EXPECT_TRUE(Transform3d::addObserver(item, o));
    EXPECT_FALSE(Transform3d::addObserver(item, o));
    EXPECT_TRUE(Transform3d::hasObserver(item, o));
    EXPECT_EQ(Transform3d::nbObservers(item), 1u);
    EXPECT_TRUE(Transform3d::hasObservers(item->path()));
    // Two records are kept, one entry per path and one count per runtime, and a successful add
    // shows in both.
    EXPECT_TRUE(Transform3d::hasObservers(r.id));

    EXPECT_TRUE(Transform3d::removeObserver(item, o));
    // The last observer is gone, so the path entry goes too and the runtime's count is back at
    // zero.
    EXPECT_FALSE(Transform3d::hasObservers(item->path()));
    EXPECT_FALSE(Transform3d::hasObservers(r.id));
    EXPECT_FALSE(Transform3d::hasObserver(item, o));
    EXPECT_FALSE(Transform3d::removeObserver(item, o));
    // The failed second remove must not lower the count again, which is already at zero.
    EXPECT_FALSE(Transform3d::hasObservers(r.id));
}

TEST(Transform3dObservers, TwoObserversOnOnePathKeepTheEntryUntilBothAreRemoved) {
    StubRuntime r("r");
    const auto item = makeItem(r.path({"a"}));
    // Another object for the same path reaches the same entry.
    const auto sameItem = makeItem(r.path({"a"}));
    const auto o1 = std::make_shared<RecordingObserver>();
    const auto o2 = std::make_shared<RecordingObserver>();
    EXPECT_TRUE(Transform3d::addObserver(item, o1));
    EXPECT_TRUE(Transform3d::addObserver(sameItem, o2));
    EXPECT_EQ(Transform3d::nbObservers(item), 2u);

    // The entry is found by path, so an observer added through one item object can be removed
    // through another.
    EXPECT_TRUE(Transform3d::removeObserver(sameItem, o1));
    EXPECT_TRUE(Transform3d::hasObservers(item->path()));
    // The runtime still has one registration: two were added and one was removed.
    EXPECT_TRUE(Transform3d::hasObservers(r.id));
    EXPECT_EQ(Transform3d::nbObservers(item), 1u);

    EXPECT_TRUE(Transform3d::removeObserver(item, o2));
    EXPECT_FALSE(Transform3d::hasObservers(item->path()));
    EXPECT_FALSE(Transform3d::hasObservers(r.id));
}

TEST(Transform3dObservers, ARemoveThatFailsChangesNothing) {
    StubRuntime r("r");
    const auto item = makeItem(r.path({"a"}));
    const auto o = std::make_shared<RecordingObserver>();
    const auto stranger = std::make_shared<RecordingObserver>();
    ASSERT_TRUE(Transform3d::addObserver(item, o));
    // The path has an entry but this observer is not in it. The runtime's count may go down only
    // when an observer was really removed, or it would run out of step with the registrations.
    EXPECT_FALSE(Transform3d::removeObserver(item, stranger));
    EXPECT_TRUE(Transform3d::hasObservers(item->path()));
    EXPECT_TRUE(Transform3d::hasObservers(r.id));
    EXPECT_EQ(Transform3d::nbObservers(item), 1u);
}

TEST(Transform3dObservers, AnExpiredObserverStaysCountedAndKeepsTheEntry) {
    StubRuntime r("r");
    const auto item = makeItem(r.path({"a"}));
    auto dying = std::make_shared<RecordingObserver>();
    ASSERT_TRUE(Transform3d::addObserver(item, dying));
    dying.reset();

    // nbObservers counts live observers, whereas hasObservers asks whether an entry or a
    // registration exists, so the two can differ after an observer has died.
    EXPECT_EQ(Transform3d::nbObservers(item), 0u);
    EXPECT_TRUE(Transform3d::hasObservers(item->path()));
    EXPECT_TRUE(Transform3d::hasObservers(r.id));
    // Delivering to a dead observer calls nobody and does not erase the entry either.
    Transform3d::notify(item->path());
    EXPECT_TRUE(Transform3d::hasObservers(item->path()));

    // A later successful remove that leaves no live observer erases the
    // entry; the expired registration is still counted for the runtime.
    const auto later = std::make_shared<RecordingObserver>();
    ASSERT_TRUE(Transform3d::addObserver(item, later));
    ASSERT_TRUE(Transform3d::removeObserver(item, later));
    EXPECT_FALSE(Transform3d::hasObservers(item->path()));
    // Two adds and one remove leave a count of 1 for the runtime. The dead observer can no longer
    // be removed by name, so hasObservers keeps answering true for this runtime.
    EXPECT_TRUE(Transform3d::hasObservers(r.id));
}

TEST(Transform3dObservers, CountsAreKeptPerRuntime) {
    StubRuntime r1("r1");
    StubRuntime r2("r2");
    const auto item1 = makeItem(r1.path({"a"}));
    const auto item1b = makeItem(r1.path({"b"}));
    const auto item2 = makeItem(r2.path({"a"}));
    // One observer on three paths makes three registrations: r1 goes from 2 to 1 to 0, while r2
    // stays at 1 throughout.
    const auto o = std::make_shared<RecordingObserver>();
    ASSERT_TRUE(Transform3d::addObserver(item1, o));
    ASSERT_TRUE(Transform3d::addObserver(item1b, o));
    ASSERT_TRUE(Transform3d::addObserver(item2, o));

    ASSERT_TRUE(Transform3d::removeObserver(item1, o));
    EXPECT_TRUE(Transform3d::hasObservers(r1.id));
    ASSERT_TRUE(Transform3d::removeObserver(item1b, o));
    EXPECT_FALSE(Transform3d::hasObservers(r1.id));
    EXPECT_TRUE(Transform3d::hasObservers(r2.id));
    EXPECT_TRUE(Transform3d::hasObservers(item2->path()));
}

TEST(Transform3dObservers, NotifyDeliversTheItemOfTheFirstRegistration) {
    StubRuntime r("r");
    const Path p = r.path({"a"});
    auto first = makeItem(p);
    // Watches the item without keeping it alive, so the test can tell whether the registry does.
    const std::weak_ptr<SceneItem> firstWeak = first;
    const auto o1 = std::make_shared<RecordingObserver>();
    const auto o2 = std::make_shared<RecordingObserver>();
    ASSERT_TRUE(Transform3d::addObserver(first, o1));
    // The entry for this path exists already, so the observer joins it and the new item object is
    // not kept.
    ASSERT_TRUE(Transform3d::addObserver(makeItem(p), o2));
    first.reset();
    ASSERT_FALSE(firstWeak.expired()) << "the registry holds the item";

    Transform3d::notify(makeItem(p)->path());
    for (const auto* o : {o1.get(), o2.get()}) {
        ASSERT_EQ(o->transformItems.size(), 1u);
        // Both observers receive the item object of the first registration, though the second was
        // added through another one and the notification was sent by path.
        EXPECT_EQ(o->transformItems[0], firstWeak.lock());
        EXPECT_EQ(o->cameraItems.size(), 0u);
        EXPECT_EQ(o->others, 0);
    }

    // The recorded items are shares too. They have to go first, or the item would still be alive
    // at the last check.
    o1->transformItems.clear();
    o2->transformItems.clear();
    ASSERT_TRUE(Transform3d::removeObserver(makeItem(p), o1));
    ASSERT_TRUE(Transform3d::removeObserver(makeItem(p), o2));
    EXPECT_TRUE(firstWeak.expired()) << "erasing the entry releases the item";
}

TEST(Transform3dObservers, NotifyReachesOnlyObserversOfExactlyThatPath) {
    StubRuntime r("r");
    StubRuntime other("other");
    const Path p = r.path({"world", "a"});
    const auto o = std::make_shared<RecordingObserver>();
    ASSERT_TRUE(Transform3d::addObserver(makeItem(p), o));

    // Notifications are neither passed up nor down the hierarchy. The runtime is part of the path,
    // so equal names in another runtime are a different entry.
    struct Case {
        const char* name;
        Path path;
    };
    const Case cases[] = {
        {"ancestor", r.path({"world"})},
        {"descendant", r.path({"world", "a", "b"})},
        {"sibling", r.path({"world", "b"})},
        {"same names in another runtime", other.path({"world", "a"})},
        {"empty path", Path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transform3d::notify(c.path);
        EXPECT_TRUE(o->transformItems.empty());
    }
    // The exact path does arrive, which shows that the silence in the rows above was not caused by
    // a broken registration.
    Transform3d::notify(p);
    EXPECT_EQ(o->transformItems.size(), 1u);
}

TEST(Transform3dObservers, AnObserverMayRemoveItselfDuringDelivery) {
    StubRuntime r("r");
    const auto item = makeItem(r.path({"a"}));
    const auto o = std::make_shared<SelfRemovingObserver>();
    o->item = item;
    o->self = o;
    ASSERT_TRUE(Transform3d::addObserver(item, o));
    // Removing the last observer erases the registry entry while its delivery is still running, so
    // the delivery must not depend on the entry staying in place.
    Transform3d::notify(item->path());
    EXPECT_EQ(o->received, 1);
    EXPECT_FALSE(Transform3d::hasObservers(item->path()));
    EXPECT_FALSE(Transform3d::hasObservers(r.id));
    // With the entry gone this reaches nobody, and the counter stays at 1.
    Transform3d::notify(item->path());
    EXPECT_EQ(o->received, 1);
}

namespace {

// Asks the transform registry about its own path while it dies.
class AskingItem : public SceneItem {
public:
    AskingItem(const Path& path, std::vector<std::string>* answers)
        : SceneItem(path), fAnswers(answers) {}
    std::string nodeType() const override { return "asking"; }
    ~AskingItem() override {
        // An object in its destructor can no longer be shared, so the questions that need an item
        // use a new one with the same path. path() still works, because the base part is destroyed
        // only after this body.
        const auto sameName = makeItem(path());
        fAnswers->push_back(std::string("listed ") +
                            (Transform3d::hasObservers(path()) ? "yes" : "no"));
        fAnswers->push_back("counted " + std::to_string(Transform3d::nbObservers(sameName)));
        fAnswers->push_back(std::string("runtime ") +
                            (Transform3d::hasObservers(path().runTimeId()) ? "yes" : "no"));
    }

private:
    // Not owned. The vector has to outlive the item, since it is written to while the item is
    // being destroyed.
    std::vector<std::string>* fAnswers;
};

} // namespace

TEST(Transform3dObservers, AnItemReleasedByTheLastRemoveMeetsTheRegistryWithoutItsEntry) {
    StubRuntime r("r");
    std::vector<std::string> answers;
    const auto o = std::make_shared<RecordingObserver>();
    const Path path = r.path({"a"});
    // The registry holds the item's only share.
    ASSERT_TRUE(Transform3d::addObserver(std::make_shared<AskingItem>(path, &answers), o));
    // Erasing the entry releases the item, whose destructor asks the registry again before this
    // call returns. The entry and the runtime's count must therefore be up to date before the item
    // is let go.
    EXPECT_TRUE(Transform3d::removeObserver(makeItem(path), o));
    // The three answers show a finished removal: no entry for the path, no observers counted, and
    // nothing left for the runtime.
    EXPECT_EQ(answers, (std::vector<std::string>{"listed no", "counted 0", "runtime no"}));
    EXPECT_FALSE(Transform3d::hasObservers(path));
}
