// SPDX-License-Identifier: Apache-2.0
#include "selectionStubs.h"
#include "testSupport.h"

#include <vesk/observableSelection.h>
#include <vesk/observer.h>
#include <vesk/runTimeMgr.h>
#include <vesk/selectionNotification.h>
#include <vesk/selectionUndoableCommands.h>

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace Vesk_v3;
using VeskTest::pathTexts;
using VeskTest::StubRuntime;

namespace {

using Texts = std::vector<std::string>;

// A null item becomes a dash, so a wrong notification shows up as a failed comparison and not as a
// crash.
std::string textOf(const SceneItem::Ptr& i) {
    return i ? pathTexts(std::vector<SceneItem::Ptr>{i}).front() : "-";
}

// Turns each notification into a short text, so a test can compare both the kinds and their order
// with one vector. Kinds that are not expected are kept as "other" and make the comparison fail
// instead of going unnoticed.
class Recorder : public Observer {
public:
    void operator()(const Notification& n) override {
        if (auto* a = dynamic_cast<const SelectionItemAppended*>(&n))
            received.push_back("Appended " + textOf(a->item()));
        else if (auto* r = dynamic_cast<const SelectionItemRemoved*>(&n))
            received.push_back("Removed " + textOf(r->item()));
        else if (dynamic_cast<const SelectionCleared*>(&n))
            received.push_back("Cleared");
        else if (dynamic_cast<const SelectionReplaced*>(&n))
            received.push_back("Replaced");
        else
            received.push_back("other");
    }
    Texts received;
};

// A stub runtime, an observed target selection, and helpers to fill it.
struct Fixture {
    // Declared first, so it is built before the selection and the recorder and destroyed after
    // them.
    StubRuntime rt;
    ObservableSelection::Ptr sel = std::make_shared<ObservableSelection>();
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();

    Fixture() { sel->addObserver(rec); }

    void select(const Texts& paths) {
        for (const auto& p : paths)
            sel->append(rt.item(p));
        // Drops the notifications of the setup, so heard() starts with the first change the test
        // itself makes.
        rec->received.clear();
    }
    Texts selected() const { return pathTexts(*sel); }
    // Empties the record as it returns it: each call gives only what arrived since the one before.
    // Some tests call it just to discard earlier notifications.
    Texts heard() {
        Texts out;
        out.swap(rec->received);
        return out;
    }
};

// Passes only for std::invalid_argument with exactly this message. A plain std::logic_error, its
// base class, is not caught here and would leave the helper.
void expectInvalidArgument(const std::function<void()>& body, const std::string& message) {
    try {
        body();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

} // namespace

TEST(SelectionCommandsTest, AppendItemExecutesUndoesAndRedoesNotifyingOnceEach) {
    Fixture f;
    f.select({"x"});
    auto a = f.rt.item("a");
    // The item a stays alive in this test, so the later comparison of pointers is between two
    // living objects: the command takes the path from it and selects another item made from that
    // path.
    const auto cmd = SelectionAppendItem::createAndExecute(f.sel, a);
    ASSERT_NE(cmd, nullptr);
    EXPECT_EQ(f.selected(), (Texts{"x", "a"}));
    EXPECT_EQ(f.heard(), (Texts{"Appended a"}));
    EXPECT_NE(f.sel->back(), a) << "the selected item is made from the path";

    cmd->undo();
    EXPECT_EQ(f.selected(), (Texts{"x"}));
    EXPECT_EQ(f.heard(), (Texts{"Removed a"}));
    cmd->redo();
    EXPECT_EQ(f.selected(), (Texts{"x", "a"}));
    EXPECT_EQ(f.heard(), (Texts{"Appended a"}));
}

TEST(SelectionCommandsTest, RemoveItemUndoAppendsAtTheEnd) {
    Fixture f;
    f.select({"a", "b", "c"});
    // The command does not remember where b stood. Undo is an ordinary append, so a, b, c becomes
    // a, c, b and not the old order.
    const auto cmd = SelectionRemoveItem::createAndExecute(f.sel, f.rt.item("b"));
    EXPECT_EQ(f.selected(), (Texts{"a", "c"}));
    EXPECT_EQ(f.heard(), (Texts{"Removed b"}));
    cmd->undo();
    EXPECT_EQ(f.selected(), (Texts{"a", "c", "b"}));
    EXPECT_EQ(f.heard(), (Texts{"Appended b"}));
    cmd->redo();
    EXPECT_EQ(f.selected(), (Texts{"a", "c"}));
}

TEST(SelectionCommandsTest, ClearUndoRestoresTheOrderExactly) {
    Fixture f;
    f.select({"c", "a", "b"});
    const auto cmd = SelectionClear::createAndExecute(f.sel);
    EXPECT_TRUE(f.sel->empty());
    // Undo puts the whole list back in one step, which is why a single Replaced is heard and not
    // three Appended, and why the order c, a, b survives.
    cmd->undo();
    EXPECT_EQ(f.selected(), (Texts{"c", "a", "b"}));
    EXPECT_EQ(f.heard(), (Texts{"Cleared", "Replaced"}));
    cmd->redo();
    EXPECT_TRUE(f.sel->empty());
    // A second redo without an undo between them. It finds the selection already empty and is
    // still announced.
    cmd->redo();
    EXPECT_EQ(f.heard(), (Texts{"Cleared", "Cleared"})) << "clearing an empty selection notifies";
}

TEST(SelectionCommandsTest, ReplaceWithUndoRestoresTheSelectionAtConstruction) {
    Fixture f;
    f.select({"a", "b"});
    SelectionReplaceWith::Ptr cmd;
    {
        // Destroyed at the end of this block, before the command runs, so the command must have
        // taken what it needs when it was constructed.
        Selection replacement;
        replacement.append(f.rt.item("y"));
        replacement.append(f.rt.item("x"));
        cmd = std::make_shared<SelectionReplaceWith>(f.sel, replacement);
    }
    EXPECT_EQ(f.selected(), (Texts{"a", "b"})) << "construction changes nothing";
    // This change comes after construction and is not part of what undo restores: the result below
    // is a, b without c.
    f.sel->append(f.rt.item("c"));
    f.heard();
    cmd->execute();
    EXPECT_EQ(f.selected(), (Texts{"y", "x"}));
    cmd->undo();
    EXPECT_EQ(f.selected(), (Texts{"a", "b"}));
    cmd->redo();
    EXPECT_EQ(f.selected(), (Texts{"y", "x"}));
    // Each of the three steps is heard as one replacement, whatever the number of items in it.
    EXPECT_EQ(f.heard(), (Texts{"Replaced", "Replaced", "Replaced"}));
}

TEST(SelectionCommandsTest, PathsAreTakenAtConstructionNotAtExecution) {
    Fixture f;
    f.select({"a", "b"});
    // Built directly and not through createAndExecute, so that the selection can be changed
    // between construction and execution. The saved paths are a and b, and c is lost on undo.
    SelectionClear cmd(f.sel);
    f.sel->append(f.rt.item("c"));
    cmd.execute();
    cmd.undo();
    EXPECT_EQ(f.selected(), (Texts{"a", "b"}));
}

TEST(SelectionCommandsTest, CommandsRebuildItemsAfterTheOriginalsWereReleased) {
    struct Case {
        const char* name;
        // Each function reports the items it used through weak pointers and lets its own strong
        // ones go on return. After that only the command or the selection could keep them alive.
        Texts initial;
        // Builds and executes the command from fresh items it does not keep.
        std::function<UndoableCommand::Ptr(Fixture&, std::vector<std::weak_ptr<SceneItem>>&)> make;
        Texts afterExecute, afterUndo;
    };
    const Case cases[] = {
        {"append",
         {"x"},
         [](Fixture& f, std::vector<std::weak_ptr<SceneItem>>& originals) {
             auto a = f.rt.item("a");
             originals.push_back(a);
             return SelectionAppendItem::createAndExecute(f.sel, a);
         },
         {"x", "a"},
         {"x"}},
        {"remove",
         {"a", "b", "c"},
         [](Fixture& f, std::vector<std::weak_ptr<SceneItem>>& originals) {
             // Copied from the list, so the object tracked is the one actually selected. Executing
             // the command takes it out of the selection, and the local is the last owner if the
             // command keeps only the path.
             const auto b = *std::next(f.sel->begin());
             originals.push_back(b);
             return SelectionRemoveItem::createAndExecute(f.sel, b);
         },
         {"a", "c"},
         {"a", "c", "b"}},
        {"clear",
         {"a", "b"},
         [](Fixture& f, std::vector<std::weak_ptr<SceneItem>>& originals) {
             for (const auto& i : *f.sel)
                 originals.push_back(i);
             return SelectionClear::createAndExecute(f.sel);
         },
         {},
         {"a", "b"}},
        {"replaceWith",
         {"a", "b"},
         [](Fixture& f, std::vector<std::weak_ptr<SceneItem>>& originals) {
             for (const auto& i : *f.sel)
                 originals.push_back(i);
             Selection replacement;
             replacement.append(f.rt.item("q"));
             // The item of the local replacement is tracked too: the q that ends up selected has
             // to be a different object.
             originals.push_back(replacement.front());
             return SelectionReplaceWith::createAndExecute(f.sel, replacement);
         },
         {"q"},
         {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.select(c.initial);
        std::vector<std::weak_ptr<SceneItem>> originals;
        const auto cmd = c.make(f, originals);
        EXPECT_EQ(f.selected(), c.afterExecute);
        // Checked straight after the first execution, before undo and redo, so these must then
        // work from paths alone.
        for (const auto& w : originals)
            EXPECT_TRUE(w.expired()) << "nothing keeps the originals";

        // Read after the first execution, so that only undo, redo and the second undo count
        // towards the increase checked at the end. At least one of them must ask the runtime for
        // an item, which proves that the items are made anew and not taken from a hidden store.
        const auto callsBefore = f.rt.handler->createCalls;
        cmd->undo();
        EXPECT_EQ(f.selected(), c.afterUndo);
        cmd->redo();
        EXPECT_EQ(f.selected(), c.afterExecute);
        cmd->undo();
        EXPECT_EQ(f.selected(), c.afterUndo);
        EXPECT_GT(f.rt.handler->createCalls, callsBefore) << "every execution makes items";
    }
}

TEST(SelectionCommandsTest, UndoRestoresFreshObjectsNotTheOriginalOne) {
    Fixture f;
    f.select({"a", "b"});
    // Holding the pointer keeps the original alive. If it were freed, the new item could be given
    // the same address and the comparison below could fail by chance.
    const auto original = f.sel->back();
    const auto cmd = SelectionRemoveItem::createAndExecute(f.sel, original);
    cmd->undo();
    EXPECT_NE(f.sel->back(), original);
    EXPECT_EQ(f.sel->back()->path(), original->path());
}

TEST(SelectionCommandsTest, DuplicateRulesMakeRepeatedExecutionsSilent) {
    Fixture f;
    f.select({"a"});
    // The execution changes nothing because a is already selected, and a command is returned all
    // the same.
    const auto append = SelectionAppendItem::createAndExecute(f.sel, f.rt.item("a"));
    EXPECT_TRUE(f.heard().empty()) << "a is already selected";
    append->redo();
    EXPECT_TRUE(f.heard().empty());

    const auto remove = SelectionRemoveItem::createAndExecute(f.sel, f.rt.item("a"));
    // Selects a again by hand after the command removed it, so undo meets an item that is already
    // there. The notifications of both changes are then discarded, and the silence checked below
    // belongs to undo alone.
    f.sel->append(f.rt.item("a"));
    f.heard();
    remove->undo();
    EXPECT_EQ(f.selected(), (Texts{"a"}));
    EXPECT_TRUE(f.heard().empty()) << "a was re-selected meanwhile";
}

TEST(SelectionCommandsTest, APathThatNoLongerMakesAnItemThrowsAndLeavesTheSelection) {
    // Undo does the opposite of the command, so the message is that of the opposite operation:
    // undoing an append complains about removing, undoing a removal about appending.
    const char* appendMessage = "Cannot append null item pointer to selection.";
    const char* removeMessage = "Cannot remove null item pointer from selection.";
    struct Case {
        const char* name;
        Texts initial;
        std::function<UndoableCommand::Ptr(Fixture&)> make; // built and executed
        const char* gone;
        bool undo; // otherwise redo
        const char* message;
    };
    // Where several items are rebuilt, some can still be made and one cannot: for the clear, a and
    // b are fine and the last, c, is gone. The selection must stay empty and not hold a and b, so
    // all items have to be made before the first change. The replace redo checks the same with q
    // present and s gone.
    const Case cases[] = {
        {"append undo",
         {"x"},
         [](Fixture& f) { return SelectionAppendItem::createAndExecute(f.sel, f.rt.item("a")); },
         "a",
         true,
         removeMessage},
        {"append redo",
         {"x"},
         [](Fixture& f) { return SelectionAppendItem::createAndExecute(f.sel, f.rt.item("a")); },
         "a",
         false,
         appendMessage},
        {"remove undo",
         {"a", "b"},
         [](Fixture& f) { return SelectionRemoveItem::createAndExecute(f.sel, f.rt.item("b")); },
         "b",
         true,
         appendMessage},
        {"remove redo",
         {"a", "b"},
         [](Fixture& f) { return SelectionRemoveItem::createAndExecute(f.sel, f.rt.item("b")); },
         "b",
         false,
         removeMessage},
        {"clear undo",
         {"a", "b", "c"},
         [](Fixture& f) { return SelectionClear::createAndExecute(f.sel); },
         "c",
         true,
         appendMessage},
        {"replace undo",
         {"a", "b"},
         [](Fixture& f) {
             Selection r;
             r.append(f.rt.item("q"));
             return SelectionReplaceWith::createAndExecute(f.sel, r);
         },
         "a",
         true,
         appendMessage},
        {"replace redo",
         {"a", "b"},
         [](Fixture& f) {
             Selection r;
             r.append(f.rt.item("q"));
             r.append(f.rt.item("s"));
             return SelectionReplaceWith::createAndExecute(f.sel, r);
         },
         "s",
         false,
         appendMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.select(c.initial);
        const auto cmd = c.make(f);
        // A redo case is first undone while its path still makes an item, so that the only failing
        // step is the one under test.
        if (!c.undo) cmd->undo();
        f.rt.forget(c.gone);
        // Taken after the setup steps, since the expected state differs by case: empty for the
        // undo of a clear, the old list for the redo of a replacement.
        const Texts before = f.selected();
        f.heard();
        expectInvalidArgument(
            [&] {
                if (c.undo)
                    cmd->undo();
                else
                    cmd->redo();
            },
            c.message);
        EXPECT_EQ(f.selected(), before);
        EXPECT_TRUE(f.heard().empty());
    }
}

TEST(SelectionCommandsTest, CreateAndExecuteOfAnItemThatCannotBeMadeThrows) {
    Fixture f;
    f.select({"a"});
    // Made directly and not through the runtime's item(), so the pointer is valid but the runtime
    // does not know the path. The error is the one for a null item because execution makes its own
    // item from the path and gets none.
    const auto ghost = std::make_shared<VeskTest::StubItem>(f.rt.path("ghost"));
    expectInvalidArgument([&] { SelectionAppendItem::createAndExecute(f.sel, ghost); },
                          "Cannot append null item pointer to selection.");
    EXPECT_EQ(f.selected(), (Texts{"a"}));
}

TEST(SelectionCommandsTest, ErrorsOfCreateItemPropagateWithTheSelectionUnchanged) {
    Fixture f;
    f.select({"a", "b"});
    const auto cmd = SelectionClear::createAndExecute(f.sel);
    // The command has already cleared the selection, so only the undo meets a runtime that is no
    // longer registered. This is an exception from making the item, unlike a null result, and its
    // type reaches the caller unchanged.
    RunTimeMgr::instance().unregister(f.rt.rtid);
    // The failure is also written to the error stream, and the captured text has to name the call
    // that failed.
    const std::string err =
        VeskTest::captureStderr([&] { EXPECT_THROW(cmd->undo(), InvalidRunTimeId); });
    EXPECT_NE(err.find("createItem"), std::string::npos) << err;
    EXPECT_TRUE(f.sel->empty());
}

TEST(SelectionCommandsTest, ItemCommandsRejectANullItemAtConstruction) {
    const auto sel = std::make_shared<ObservableSelection>();
    // Checked on the bare constructor first and through createAndExecute after it. The target is
    // valid in both, so the null item is the only cause.
    expectInvalidArgument([&] { SelectionAppendItem cmd(sel, nullptr); },
                          "Cannot append null item pointer to selection.");
    expectInvalidArgument([&] { SelectionRemoveItem::createAndExecute(sel, nullptr); },
                          "Cannot remove null item pointer from selection.");
}

TEST(SelectionCommandsTest, CommandsWithoutATargetThrowLogicErrorOnUndoAndRedo) {
    StubRuntime rt;
    const auto a = rt.item("a");
    // A missing target is accepted at construction, unlike a missing item, and is reported when
    // the command is used.
    const ObservableSelection::Ptr none;
    Selection replacement;
    replacement.append(a);
    const std::vector<std::pair<const char*, UndoableCommand::Ptr>> cases = {
        {"append", std::make_shared<SelectionAppendItem>(none, a)},
        {"remove", std::make_shared<SelectionRemoveItem>(none, a)},
        {"clear", std::make_shared<SelectionClear>(none)},
        {"replaceWith", std::make_shared<SelectionReplaceWith>(none, replacement)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        // Undo comes first, with no execution before it: the target is checked even when nothing
        // has been done yet. The macro would also accept a class derived from std::logic_error.
        EXPECT_THROW(c.second->undo(), std::logic_error);
        EXPECT_THROW(c.second->redo(), std::logic_error);
        EXPECT_THROW(c.second->execute(), std::logic_error);
    }
    EXPECT_THROW(SelectionClear::createAndExecute(none), std::logic_error);
}

TEST(SelectionCommandsTest, ConstructionChangesAndNotifiesNothing) {
    Fixture f;
    f.select({"a", "b"});
    // All four commands exist at once on one selection. Executing any of them would alter the list
    // or be heard, as even clearing notifies.
    SelectionAppendItem append(f.sel, f.rt.item("c"));
    SelectionRemoveItem remove(f.sel, f.rt.item("a"));
    SelectionClear clear(f.sel);
    SelectionReplaceWith replace(f.sel, Selection());
    EXPECT_EQ(f.selected(), (Texts{"a", "b"}));
    EXPECT_TRUE(f.heard().empty());
}

namespace {

// Drops what it is given on its first notification, as a host's undo queue
// that an observer clears would.
class Dropper : public Observer {
public:
    std::function<void()> drop;
    void operator()(const Notification&) override {
        // The callback is moved out and the member emptied before the call. A further
        // notification, even one arriving during the call, then finds nothing to run, and the
        // callback itself stays alive until it returns.
        if (drop) std::exchange(drop, nullptr)();
    }
};

} // namespace

// The command is the target's only owner, and an observer of the target
// releases the command while the command's change is delivered.
TEST(SelectionCommandsTest, ACommandReleasedWhileItsTargetDeliversKeepsTheTargetAlive) {
    using Make = std::function<UndoableCommand::Ptr(const ObservableSelection::Ptr&,
                                                    const SceneItem::Ptr& b)>;
    // The functions only construct the commands. Execution has to wait until the local owner of
    // the selection is gone and the dropper is armed.
    const std::vector<std::pair<const char*, Make>> makes = {
        {"append",
         [](const ObservableSelection::Ptr& s, const SceneItem::Ptr& b) {
             return std::make_shared<SelectionAppendItem>(s, b);
         }},
        {"remove",
         [](const ObservableSelection::Ptr& s, const SceneItem::Ptr&) {
             return std::make_shared<SelectionRemoveItem>(s, s->front());
         }},
        {"clear", [](const ObservableSelection::Ptr& s,
                     const SceneItem::Ptr&) { return std::make_shared<SelectionClear>(s); }},
        {"replaceWith",
         [](const ObservableSelection::Ptr& s, const SceneItem::Ptr&) {
             return std::make_shared<SelectionReplaceWith>(s, Selection());
         }},
    };
    for (const auto& make : makes) {
        SCOPED_TRACE(make.first);
        StubRuntime rt;
        const SceneItem::Ptr b = rt.item("b");
        UndoableCommand::Ptr queue;
        auto dropper = std::make_shared<Dropper>();
        // Its callback stays empty. It is there so that the target still has an observer to serve
        // after the command has been released.
        auto later = std::make_shared<Dropper>();
        std::weak_ptr<ObservableSelection> watch;
        {
            auto sel = std::make_shared<ObservableSelection>();
            sel->append(rt.item("a"));
            // Delivery goes on after the dropper, whichever order the two have.
            sel->addObserver(dropper);
            sel->addObserver(later);
            watch = sel;
            // When this block ends the local pointer goes, and the command in queue is left as the
            // owner of the selection. The weak pointer watches it without prolonging its life.
            queue = make.second(sel, b);
        }
        // Set only now, so the release can happen in no other delivery than the one started by the
        // execution below.
        dropper->drop = [&] { queue.reset(); };
        // A raw pointer, since a shared one would keep the command alive and defeat the test. The
        // command is destroyed while execute() is still running, so execute() must hold the target
        // itself and may not use its own members after the change. The pointer dangles once the
        // call returns and is not used again.
        UndoableCommand* cmd = queue.get();
        cmd->execute();
        EXPECT_EQ(queue, nullptr);
        // The target had to outlive the delivery but no longer: whatever kept it alive during the
        // call must be released by the time it returns.
        EXPECT_TRUE(watch.expired());
    }
}
