// SPDX-License-Identifier: Apache-2.0
// The command protocol, composites, and the value-setting command bases.
#include "pathSupport.h"

#include <vesk/baseUndoableCommands.h>
#include <vesk/types.h>
#include <vesk/undoableCommand.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using Vesk_v3::CompositeUndoableCommand;
using Vesk_v3::Path;
using Vesk_v3::UndoableCommand;
using VeskTest::segment;
using Log = std::vector<std::string>;

namespace {

// Records each call as "<name>.<operation>" in a shared log.
class Recorder : public UndoableCommand {
public:
    // With ownExecute false, execute() falls through to the base class, whose default runs redo(),
    // so such a recorder named "A" logs "A.redo" instead of "A.execute".
    Recorder(std::string name, Log& log, bool ownExecute = true)
        : fName(std::move(name)), fLog(log), fOwnExecute(ownExecute) {}
    void execute() override {
        if (fOwnExecute)
            fLog.push_back(fName + ".execute");
        else
            UndoableCommand::execute();
    }
    void undo() override { fLog.push_back(fName + ".undo"); }
    void redo() override { fLog.push_back(fName + ".redo"); }

private:
    std::string fName;
    // Held by reference, so several recorders can write to one log and their relative order shows;
    // the log must outlive every recorder that refers to it.
    Log& fLog;
    bool fOwnExecute;
};

// Overrides only undo and redo: execute is the default.
class RedoOnly : public UndoableCommand {
public:
    explicit RedoOnly(Log& log) : fLog(log) {}
    void undo() override { fLog.push_back("undo"); }
    void redo() override { fLog.push_back("redo"); }

private:
    Log& fLog;
};

// Throws from both directions and logs nothing. It leaves execute() at the default, which would
// throw as well because that default calls redo().
class Failing : public UndoableCommand {
public:
    void undo() override { throw std::runtime_error("undo failed"); }
    void redo() override { throw std::runtime_error("redo failed"); }
};

std::shared_ptr<Recorder> rec(const char* name, Log& log) {
    return std::make_shared<Recorder>(name, log);
}

TEST(UndoableCommand, DefaultExecuteRunsRedoOnce) {
    Log log;
    RedoOnly cmd(log);
    cmd.execute();
    // Comparing the whole log, not just its last entry, is what proves that redo ran once and that
    // undo was not called.
    EXPECT_EQ(log, Log{"redo"});
}

TEST(CompositeUndoableCommand, RunsChildrenForwardsAndUndoesThemBackwards) {
    Log log;
    const auto composite =
        CompositeUndoableCommand::create({rec("A", log), rec("B", log), rec("C", log)});
    struct Case {
        const char* operation;
        // A pointer to a virtual member of the base class still dispatches on the object, so
        // calling through it reaches the composite's own override.
        void (UndoableCommand::*call)();
        Log expected;
    };
    const Case cases[] = {
        {"execute", &UndoableCommand::execute, {"A.execute", "B.execute", "C.execute"}},
        {"undo", &UndoableCommand::undo, {"C.undo", "B.undo", "A.undo"}},
        {"redo", &UndoableCommand::redo, {"A.redo", "B.redo", "C.redo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // One composite and one log serve all three cases, so entries from the previous operation
        // must go before the next run.
        log.clear();
        ((*composite).*c.call)();
        EXPECT_EQ(log, c.expected);
    }
}

TEST(CompositeUndoableCommand, FirstExecutionUsesEachChildsOwnExecute) {
    Log log;
    // "A" has no execute of its own and "B" has one. A composite that implemented its first run as
    // redo() would log "B.redo" here, while one that called execute() on each child gives "A.redo"
    // and then "B.execute".
    CompositeUndoableCommand composite{std::make_shared<Recorder>("A", log, false), rec("B", log)};
    composite.execute();
    // The extra parentheses keep the commas inside the braces from being read as macro argument
    // separators.
    EXPECT_EQ(log, (Log{"A.redo", "B.execute"}));
}

TEST(CompositeUndoableCommand, SkipsEmptyEntries) {
    Log log;
    CompositeUndoableCommand composite;
    composite.append(rec("A", log));
    // An empty entry is stored, not dropped: the list below has size 3, yet each of the three
    // walks logs only "A" and "B".
    composite.append(nullptr);
    composite.append(rec("B", log));
    EXPECT_EQ(composite.cmdsList().size(), 3u);
    composite.execute();
    composite.undo();
    composite.redo();
    EXPECT_EQ(log, (Log{"A.execute", "B.execute", "B.undo", "A.undo", "A.redo", "B.redo"}));
}

TEST(CompositeUndoableCommand, EmptyCompositeDoesNothing) {
    CompositeUndoableCommand composite;
    composite.execute();
    composite.undo();
    composite.redo();
    EXPECT_TRUE(composite.cmdsList().empty());
}

TEST(CompositeUndoableCommand, NestedCompositeIsUndoneAsOneStep) {
    Log log;
    const auto inner = CompositeUndoableCommand::create({rec("B1", log), rec("B2", log)});
    const auto outer = CompositeUndoableCommand::create({rec("A", log), inner, rec("C", log)});
    // The outer walk goes C, inner, A. Inner counts as a single child there and reverses its own
    // two children when its turn comes, which puts "B2.undo" before "B1.undo".
    outer->undo();
    EXPECT_EQ(log, (Log{"C.undo", "B2.undo", "B1.undo", "A.undo"}));
}

TEST(CompositeUndoableCommand, AppendAddsAtTheEnd) {
    Log log;
    const auto a = rec("A", log), x = rec("X", log);
    CompositeUndoableCommand composite({a});
    composite.append(x);
    // Shared pointers compare by address, so this checks that the very same objects are held, not
    // equal copies.
    EXPECT_EQ(composite.cmdsList().back(), x);
    EXPECT_EQ(composite.cmdsList().front(), a);
}

TEST(CompositeUndoableCommand, AllConstructorsHoldTheSameSharedList) {
    Log log;
    const auto a = rec("A", log), b = rec("B", log);
    const CompositeUndoableCommand::CmdList list = {a, b};
    EXPECT_EQ(CompositeUndoableCommand::create({a, b})->cmdsList(), list);
    EXPECT_EQ(CompositeUndoableCommand({a, b}).cmdsList(), list);
    EXPECT_EQ(CompositeUndoableCommand(list).cmdsList(), list);
    // One share belongs to the variable a and one to list; each composite above was a temporary
    // that died at the end of its statement.
    EXPECT_EQ(a.use_count(), 2); // the temporaries released their shares
}

// Both walks stop at the middle child. Redo logs "A.redo" and never reaches C; undo starts from
// the other end, logs "C.undo" and never reaches A. The log is not cleared in between, so the
// final comparison covers both runs.
TEST(CompositeUndoableCommand, AChildsExceptionStopsTheWalk) {
    Log log;
    const auto composite = CompositeUndoableCommand::create(
        {rec("A", log), std::make_shared<Failing>(), rec("C", log)});
    EXPECT_THROW(composite->redo(), std::runtime_error);
    EXPECT_THROW(composite->undo(), std::runtime_error);
    EXPECT_EQ(log, (Log{"A.redo", "C.undo"}));
}

// The host's undo stack owns the composite, and a child clears the stack
// ("new scene" inside a macro): the run finishes over the children it began
// with, and a child appended meanwhile waits for the next run.
TEST(CompositeUndoableCommand, AChildMayReleaseTheCompositeWhileItRuns) {
    // Runs an arbitrary function for undo and redo, and for execute too through the default, so
    // one child can act on the composite in all three cases.
    class Call : public UndoableCommand {
    public:
        explicit Call(std::function<void()> f) : fCall(std::move(f)) {}
        void undo() override { fCall(); }
        void redo() override { fCall(); }

    private:
        std::function<void()> fCall;
    };
    using Run = void (UndoableCommand::*)();
    const struct {
        const char* name;
        Run run;
        Log expected;
    } cases[] = {{"execute", &UndoableCommand::execute, {"A.execute", "C.execute"}},
                 {"undo", &UndoableCommand::undo, {"C.undo", "A.undo"}},
                 {"redo", &UndoableCommand::redo, {"A.redo", "C.redo"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        std::vector<std::shared_ptr<UndoableCommand>> undoStack;
        std::weak_ptr<CompositeUndoableCommand> watched;
        // Captures by reference, since watched is only filled in after the composite that contains
        // this child has been built. Both must be set before the run starts.
        const auto clearsHistory = std::make_shared<Call>([&] {
            // The pointer from lock() is a temporary that ends with this statement, so it does not
            // keep the composite alive through the clear() that follows. "late" appears in no
            // expected log.
            watched.lock()->append(rec("late", log));
            undoStack.clear();
        });
        undoStack.push_back(
            CompositeUndoableCommand::create({rec("A", log), clearsHistory, rec("C", log)}));
        // A weak pointer adds no ownership, so the stack entry stays the only owner the test
        // holds.
        watched = std::static_pointer_cast<CompositeUndoableCommand>(undoStack.back());
        // The host runs the top of its stack in place.
        (undoStack.back().get()->*c.run)();
        // Once the run is over nothing may still own the composite; a leftover share would show
        // here.
        EXPECT_TRUE(watched.expired());
        EXPECT_EQ(log, c.expected);
    }
}

// One concrete command per provided instantiation: each must link against
// the library's exported constructor, destructor and type information.
template <typename T> class SetOne : public Vesk_v3::SetValueUndoableCommand<T> {
public:
    using Vesk_v3::SetValueUndoableCommand<T>::SetValueUndoableCommand;
    // The counter is raised before the comparison, so the first call already returns true. The
    // value itself is ignored.
    bool set(T) override { return ++fSets > 0; }
    void undo() override {}
    void redo() override {}
    int fSets = 0;
};

template <typename T> class SetThree : public Vesk_v3::SetValue3UndoableCommand<T> {
public:
    using Vesk_v3::SetValue3UndoableCommand<T>::SetValue3UndoableCommand;
    // Summing the arguments shows that all three arrive: 1, 2 and 4 give 7, and losing one would
    // change the result.
    bool set(T x, T y, T z) override {
        fSum = x + y + z;
        return true;
    }
    void undo() override {}
    void redo() override {}
    T fSum = 0;
};

// Builds an equal path on each call, with run-time id 1 and '|' as separator; its string form is
// "|world|cube".
Path item() {
    return Path(segment({"world", "cube"}, 1, '|'));
}

// Holds the command through its base class to check path(), then casts down to call set().
// Arguments are taken by value, so the matrix is copied and the copy is bound to the command's
// const reference parameter.
template <typename Command, typename... Args> void expectSetCommand(Args... args) {
    const std::shared_ptr<Vesk_v3::BaseUndoableCommand> cmd = std::make_shared<Command>(item());
    EXPECT_EQ(cmd->path(), item());
    EXPECT_TRUE(static_cast<Command&>(*cmd).set(args...));
    // Succeeds only if the type information of the command and its base agree at run time.
    EXPECT_NE(dynamic_cast<Command*>(cmd.get()), nullptr);
}

TEST(SetValueUndoableCommand, EveryProvidedInstantiationCanBeDerivedFrom) {
    Vesk_v3::Matrix4d identity{};
    for (int i = 0; i < 4; ++i)
        identity.matrix[i][i] = 1.0;
    expectSetCommand<SetOne<float>>(1.5f);
    expectSetCommand<SetOne<double>>(2.5);
    expectSetCommand<SetOne<const Vesk_v3::Matrix4d&>>(identity);
    expectSetCommand<SetOne<bool>>(true);
    expectSetCommand<SetOne<int>>(3);
    SetThree<float> f(item());
    f.set(1.f, 2.f, 3.f);
    EXPECT_EQ(f.fSum, 6.f);
    SetThree<double> d(item());
    d.set(1.0, 2.0, 4.0);
    EXPECT_EQ(d.fSum, 7.0);
}

TEST(BaseUndoableCommand, KeepsACopyOfThePathOnly) {
    auto p = std::make_unique<Path>(item());
    SetOne<int> cmd(*p);
    // Destroys the source path before the command is asked for its own; a command that kept a
    // reference would read freed memory.
    p.reset();
    EXPECT_EQ(cmd.path().string(), "|world|cube");
    EXPECT_EQ(cmd.path().runTimeId(), 1u);
}

} // namespace
