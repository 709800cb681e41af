// SPDX-License-Identifier: Apache-2.0
// Hierarchy: the executing defaults of reorder and ungroup, the child filter
// record, and a runtime's handler used end to end.
#include "hierarchyStubs.h"

#include <vesk/hierarchy.h>
#include <vesk/hierarchyHandler.h>
#include <vesk/pathString.h>
#include <vesk/runTimeMgr.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace Vesk_v3;
using VeskTest::StubHierarchy;

namespace {

// reorder and ungroup differ only in the slot they take the command from.
struct Executor {
    const char* name;
    // Puts a command maker into the slot that the matching run function reads; the two must belong
    // to the same operation.
    std::function<void(StubHierarchy&, const StubHierarchy::CmdMaker&)> setCmd;
    std::function<bool(StubHierarchy&)> run;
};

// reorder gets an empty list because the tests using this table look only at what happens to the
// command, not at the order.
const Executor executors[] = {
    {"reorder", [](StubHierarchy& h, const StubHierarchy::CmdMaker& m) { h.makeReorderCmd = m; },
     [](StubHierarchy& h) { return h.reorder({}); }},
    {"ungroup", [](StubHierarchy& h, const StubHierarchy::CmdMaker& m) { h.makeUngroupCmd = m; },
     [](StubHierarchy& h) { return h.ungroup(); }},
};

// Writes what happens to it into a record that outlives it.
struct Record {
    int executes = 0;
    int redos = 0;
    int undos = 0;
    // Set by the command's destructor, so it tells whether anyone still holds the command.
    bool released = false;
};

// Keeps only a reference, so the Record must be declared outside the command maker and outlive the
// command, whose destructor still writes to it.
class RecordingCommand : public UndoableCommand {
public:
    explicit RecordingCommand(Record& record) : fRecord(record) {}
    ~RecordingCommand() override { fRecord.released = true; }
    void execute() override {
        ++fRecord.executes;
        // Calls the base version on purpose, so that its default step of running redo() is counted
        // too: one execute() gives executes 1 and redos 1.
        UndoableCommand::execute();
    }
    void undo() override { ++fRecord.undos; }
    void redo() override { ++fRecord.redos; }

private:
    Record& fRecord;
};

class ThrowingCommand : public UndoableCommand {
public:
    // Fails before any work is done, which lets a test follow the exception and the command's
    // release.
    void execute() override { throw std::runtime_error("refused"); }
    void undo() override {}
    void redo() override {}
};

} // namespace

TEST(Hierarchy, ExecutingFormsReturnFalseWhenTheRuntimeOffersNoCommand) {
    for (const auto& e : executors) {
        SCOPED_TRACE(e.name);
        StubHierarchy hierarchy;
        // Shows that false comes from asking for a command once and getting none, not from
        // skipping the request.
        int made = 0;
        e.setCmd(hierarchy, [&]() -> std::shared_ptr<UndoableCommand> {
            ++made;
            return nullptr;
        });
        EXPECT_FALSE(e.run(hierarchy));
        EXPECT_EQ(made, 1);
    }
}

TEST(Hierarchy, ExecutingFormsRunTheCommandOnceAndDropIt) {
    for (const auto& e : executors) {
        SCOPED_TRACE(e.name);
        StubHierarchy hierarchy;
        Record record;
        // The maker keeps no share of the command, so its release depends entirely on the
        // executing form.
        e.setCmd(hierarchy, [&]() -> std::shared_ptr<UndoableCommand> {
            return std::make_shared<RecordingCommand>(record);
        });
        EXPECT_TRUE(e.run(hierarchy));
        EXPECT_EQ(record.executes, 1);
        EXPECT_EQ(record.redos, 1); // execute() runs redo() by default
        EXPECT_EQ(record.undos, 0);
        EXPECT_TRUE(record.released); // not kept for an undo queue
    }
}

TEST(Hierarchy, ExecutingFormsPassCommandFailuresOnAndReleaseTheCommand) {
    for (const auto& e : executors) {
        SCOPED_TRACE(e.name);
        StubHierarchy hierarchy;
        // Must be weak: a strong pointer here would keep the command alive and make the final
        // check fail.
        std::weak_ptr<UndoableCommand> made;
        e.setCmd(hierarchy, [&]() -> std::shared_ptr<UndoableCommand> {
            auto cmd = std::make_shared<ThrowingCommand>();
            made = cmd;
            return cmd;
        });
        EXPECT_THROW(e.run(hierarchy), std::runtime_error);
        // The exception has unwound the executing form by now, and its share of the command must
        // have gone with it.
        EXPECT_TRUE(made.expired());
    }
}

TEST(Hierarchy, ReorderHandsTheOrderedChildrenToTheCommandSlot) {
    StubHierarchy hierarchy;
    const auto a = VeskTest::makeItem(Path(PathSegment("|a", 1, '|')));
    const auto b = VeskTest::makeItem(Path(PathSegment("|b", 1, '|')));
    // No command maker is set, so the result is false, yet the order must already have been handed
    // over. Passing b before a makes any sorting by name visible.
    EXPECT_FALSE(hierarchy.reorder({b, a}));
    EXPECT_EQ(hierarchy.lastOrder, (SceneItemList{b, a}));
}

TEST(Hierarchy, ChildFilterFlagKeepsNameLabelAndValueInOrder) {
    const Hierarchy::ChildFilterFlag flag("hidden", "Show hidden items", true);
    EXPECT_EQ(flag.name, "hidden");
    EXPECT_EQ(flag.label, "Show hidden items");
    EXPECT_TRUE(flag.value);

    const VeskTest::StubHierarchyHandler handler;
    const Hierarchy::ChildFilter filter = handler.childFilter();
    // Stops the test before front() is called on an empty list.
    ASSERT_EQ(filter.size(), 1u);
    EXPECT_EQ(filter.front().name, "hidden");
    EXPECT_FALSE(filter.front().value);
}

TEST(Hierarchy, RegisteredRuntimeTurnsPathTextIntoItemsAndItemsIntoHierarchies) {
    const auto handler = std::make_shared<VeskTest::StubHierarchyHandler>();
    const Rtid id = VeskTest::registerRunTime("stub", handler);
    // Needed before the text is parsed: the separator is what links a path starting with '|' to
    // this runtime.
    PathString::registerPathComponentSeparator(id, '|');

    const Path path = PathString::path("|world|cube");
    const SceneItem::Ptr item = Hierarchy::createItem(path);
    // The item is dereferenced from here on, so a null result has to end the test.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->path(), path);
    EXPECT_EQ(item->runTimeId(), id);
    EXPECT_EQ(item->nodeName(), "cube");

    const Hierarchy::Ptr hierarchy = Hierarchy::hierarchy(item);
    ASSERT_NE(hierarchy, nullptr);
    EXPECT_EQ(hierarchy->sceneItem(), item);
    // Closes the circle: text to path, path to item, item to hierarchy, and back to the same text.
    EXPECT_EQ(PathString::string(hierarchy->sceneItem()->path()), "|world|cube");
}
