// SPDX-License-Identifier: Apache-2.0
#include "selectionStubs.h"

#include <vesk/runTimeMgr.h>
#include <vesk/selection.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vesk_v3;
using VeskTest::pathTexts;
using VeskTest::selPath;
using VeskTest::StubItem;
using VeskTest::StubRuntime;

namespace {

using Texts = std::vector<std::string>;

// Each call builds a new object, so item("a") called twice gives two pointers with equal paths.
// The tests use this to tell lookup by path from lookup by pointer.
SceneItem::Ptr item(const std::string& text) {
    return std::make_shared<StubItem>(selPath(text));
}

// Goes through pathTexts with a one-element list, so the text has the form that textsOf gives.
// Null becomes "null" instead of being dereferenced.
std::string textOf(const SceneItem::Ptr& i) {
    if (!i) return "null";
    const Texts texts = pathTexts(std::vector<SceneItem::Ptr>{i});
    return texts.front();
}

// Logs every hook as "<name>.<hook> <items>" into a log shared between
// selections, so that tests see which object's hook ran.
class RecordingSelection : public Selection {
public:
    RecordingSelection(std::string name, std::shared_ptr<Texts> log)
        : fName(std::move(name)), fLog(std::move(log)) {}
    // Copies only the Selection part and the log pointer; the name is new, so later hooks of the
    // copy can be told from those of the source in the shared log.
    RecordingSelection(const RecordingSelection& other, std::string name)
        : Selection(other), fName(std::move(name)), fLog(other.fLog) {}
    // The base constructor moves only the Selection part, so other's fLog can still be read
    // afterwards. It is copied, not moved: the source goes on logging, both for its postClear
    // during the move and for appends made to it later.
    RecordingSelection(RecordingSelection&& other, std::string name)
        : Selection(std::move(other)), fName(std::move(name)), fLog(other.fLog) {}
    using Selection::operator=;

    // The arguments of the latest hook that had any; postClear and postReplaceWith leave it alone.
    // It holds shared pointers, so tests can compare the very objects a hook was given.
    std::vector<SceneItem::Ptr> lastItems;

protected:
    void postAppend(const SceneItem::Ptr& i) override {
        record("postAppend " + textOf(i));
        lastItems = {i};
    }
    void postRemove(const SceneItem::Ptr& i) override {
        record("postRemove " + textOf(i));
        lastItems = {i};
    }
    // Logs the position first and the new item second: putting c before b gives "postInsert b c".
    void postInsert(const SceneItem::Ptr& pos, const SceneItem::Ptr& i) override {
        record("postInsert " + textOf(pos) + " " + textOf(i));
        lastItems = {pos, i};
    }
    void postClear() override { record("postClear"); }
    void postReplaceWith() override { record("postReplaceWith"); }

private:
    void record(const std::string& what) { fLog->push_back(fName + "." + what); }

    std::string fName;
    // Shared, so that two selections can write to one log and a test can check the order of hooks
    // across both.
    std::shared_ptr<Texts> fLog;
};

// The order of the members matters: sel is constructed from log, so log has to be declared first.
struct Recorded {
    std::shared_ptr<Texts> log = std::make_shared<Texts>();
    RecordingSelection sel{"sel", log};
};

Texts textsOf(const Selection& s) {
    return pathTexts(s);
}

// Only std::invalid_argument is caught here; an exception of another type leaves the helper and
// fails the calling test. The message must match in full, not just in part.
void expectThrowsWithMessage(const std::function<void()>& body, const std::string& message) {
    try {
        body();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
}

} // namespace

TEST(SelectionTest, AppendKeepsPickingOrderAndRefusesASelectedPath) {
    Recorded r;
    const auto a = item("a");
    EXPECT_TRUE(r.sel.append(a));
    EXPECT_TRUE(r.sel.append(item("b/c")));
    // The refused append must also run no hook: three calls, but only two entries in the log
    // below.
    EXPECT_FALSE(r.sel.append(item("a"))) << "another object with a selected path";
    EXPECT_EQ(textsOf(r.sel), (Texts{"a", "b/c"}));
    EXPECT_EQ(*r.log, (Texts{"sel.postAppend a", "sel.postAppend b/c"}));
    // Compares pointers, so the object kept is the one from the first append, not the later one
    // with the same path.
    EXPECT_EQ(r.sel.front(), a);
    EXPECT_EQ(textOf(r.sel.back()), "b/c");
    EXPECT_EQ(r.sel.size(), 2u);
    EXPECT_FALSE(r.sel.empty());
}

TEST(SelectionTest, NullItemsAreRejectedBeforeAnythingChanges) {
    Recorded r;
    r.sel.append(item("a"));
    r.log->clear();
    const SceneItem::Ptr null;
    struct Case {
        const char* message;
        std::function<void()> body;
    };
    // With both arguments null, insert has to complain about the item and not treat the null
    // position as an append. The rows with "x" use valid pointers whose paths are not selected.
    const Case cases[] = {
        {"Cannot append null item pointer to selection.", [&] { r.sel.append(null); }},
        {"Cannot remove null item pointer from selection.", [&] { r.sel.remove(null); }},
        {"Cannot insert null item pointer into selection.", [&] { r.sel.insert(null, null); }},
        {"Cannot insert null item pointer into selection.",
         [&] { r.sel.insert(r.sel.front(), null); }},
        {"Illegal null item pointer has no next item in selection.", [&] { r.sel.next(null); }},
        {"Item pointer not found in selection.", [&] { r.sel.next(item("x")); }},
        {"Position item pointer not found in selection.",
         [&] { r.sel.insert(item("x"), item("c")); }},
    };
    // One selection serves all rows. That works only because each failing call leaves it as it
    // was: the row that calls front() still needs "a" to be there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        expectThrowsWithMessage(c.body, c.message);
        EXPECT_EQ(textsOf(r.sel), (Texts{"a"}));
        EXPECT_TRUE(r.log->empty());
    }
}

TEST(SelectionTest, RemoveErasesTheStoredElementAndReportsTheArgument) {
    Recorded r;
    const auto stored = item("a");
    r.sel.append(stored);
    r.sel.append(item("b"));
    r.log->clear();

    EXPECT_FALSE(r.sel.remove(item("x")));
    EXPECT_TRUE(r.log->empty());

    // A second object with the path of the stored one. Removal must match by path, or this call
    // would return false.
    const auto other = item("a");
    EXPECT_TRUE(r.sel.remove(other));
    EXPECT_EQ(textsOf(r.sel), (Texts{"b"}));
    EXPECT_FALSE(r.sel.contains(selPath("a")));
    EXPECT_EQ(*r.log, (Texts{"sel.postRemove a"}));
    ASSERT_EQ(r.sel.lastItems.size(), 1u);
    EXPECT_EQ(r.sel.lastItems[0], other) << "the hook gets the argument, not the stored object";
    // The path is gone after the first removal, so the same argument now finds nothing and the
    // answer is false, not an exception.
    EXPECT_FALSE(r.sel.remove(other));
}

TEST(SelectionTest, InsertPutsTheItemBeforeThePosition) {
    struct Case {
        const char* pos; // "" is a null position
        const char* inserted;
        bool changed;
        Texts order;
        Texts log;
    };
    // The row x <- a shows the order of the checks: "a" is already selected, so insert returns
    // false before the unknown position "x" can make it throw. With a new item the same position
    // throws, as the test of rejected items shows. A null position appends and runs postAppend,
    // not postInsert.
    const Case cases[] = {
        {"b", "c", true, {"a", "c", "b"}, {"sel.postInsert b c"}},
        {"a", "c", true, {"c", "a", "b"}, {"sel.postInsert a c"}},
        {"", "c", true, {"a", "b", "c"}, {"sel.postAppend c"}},
        {"x", "a", false, {"a", "b"}, {}},
        {"b", "a", false, {"a", "b"}, {}},
        {"", "a", false, {"a", "b"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pos) + " <- " + c.inserted);
        Recorded r;
        r.sel.append(item("a"));
        r.sel.append(item("b"));
        r.log->clear();
        // Built afresh, so the position too is found by its path and not by its pointer.
        const SceneItem::Ptr pos = *c.pos ? item(c.pos) : SceneItem::Ptr();
        EXPECT_EQ(r.sel.insert(pos, item(c.inserted)), c.changed);
        EXPECT_EQ(textsOf(r.sel), c.order);
        EXPECT_EQ(*r.log, c.log);
        for (const auto& p : c.order)
            EXPECT_TRUE(r.sel.contains(selPath(p))) << p;
    }
}

TEST(SelectionTest, FailedInsertLeavesNoTraceInThePathQueries) {
    Selection sel;
    sel.append(item("a"));
    // The item is new and the position is unknown, so this insert throws. If "q/r/c" had been
    // entered for the path queries before the position was checked, it would have to be taken out
    // again.
    EXPECT_THROW(sel.insert(item("x"), item("q/r/c")), std::invalid_argument);
    EXPECT_FALSE(sel.containsDescendant(selPath("q")));
    EXPECT_FALSE(sel.contains(selPath("q/r/c")));
    // Selecting "q/r" gives a second look at the same branch: a leftover "c" below it would make
    // the next query answer true.
    EXPECT_TRUE(sel.append(item("q/r")));
    EXPECT_FALSE(sel.containsDescendant(selPath("q/r")));
}

TEST(SelectionTest, NextFollowsSelectionOrderAcrossRemovals) {
    Selection sel;
    for (const char* p : {"a", "b", "c", "d"})
        sel.append(item(p));
    EXPECT_EQ(textOf(sel.next(item("a"))), "b");
    // The last item has no successor and gives null; an item that is not selected throws instead,
    // as "b" does at the end.
    EXPECT_EQ(sel.next(item("d")), nullptr);
    sel.remove(item("b"));
    EXPECT_EQ(textOf(sel.next(item("a"))), "c");
    // The order is now a, c, e, d, so both neighbours of the new item must have been relinked: c
    // leads to e, and e leads to d.
    sel.insert(item("d"), item("e"));
    EXPECT_EQ(textOf(sel.next(item("c"))), "e");
    EXPECT_EQ(textOf(sel.next(item("e"))), "d");
    EXPECT_THROW(sel.next(item("b")), std::invalid_argument);
}

TEST(SelectionTest, ClearAndReplaceWithAlwaysRunTheirHooks) {
    Recorded r;
    // Nothing is selected yet, and the hook must still run.
    r.sel.clear();
    EXPECT_EQ(*r.log, (Texts{"sel.postClear"}));

    Selection other;
    other.append(item("x"));
    other.append(item("a"));
    r.sel.append(item("a"));
    r.sel.append(item("b"));
    r.log->clear();
    r.sel.replaceWith(other);
    EXPECT_EQ(textsOf(r.sel), (Texts{"x", "a"}));
    EXPECT_FALSE(r.sel.contains(selPath("b")));
    EXPECT_EQ(textOf(r.sel.next(item("x"))), "a");
    // An empty source and then the selection itself while empty: neither changes much, but each
    // call logs its own postReplaceWith, which makes three with the call above.
    r.sel.replaceWith(Selection());
    r.sel.replaceWith(r.sel);
    EXPECT_TRUE(r.sel.empty());
    EXPECT_EQ(*r.log, (Texts{"sel.postReplaceWith", "sel.postReplaceWith", "sel.postReplaceWith"}));
    r.log->clear();
    r.sel.clear();
    EXPECT_EQ(*r.log, (Texts{"sel.postClear"}));
}

TEST(SelectionTest, ReplacingWithItselfKeepsItemsAndOrder) {
    Recorded r;
    for (const char* p : {"c", "a", "b"})
        r.sel.append(item(p));
    r.log->clear();
    // Source and target are one object here, so clearing the target before reading the source
    // would lose everything.
    r.sel.replaceWith(r.sel);
    EXPECT_EQ(textsOf(r.sel), (Texts{"c", "a", "b"}));
    // The cast selects the inherited Selection assignment. The implicit assignment of
    // RecordingSelection would be chosen otherwise, and that one also assigns the name, the log
    // and lastItems.
    r.sel = static_cast<const Selection&>(r.sel);
    EXPECT_EQ(textsOf(r.sel), (Texts{"c", "a", "b"}));
    EXPECT_TRUE(r.sel.contains(selPath("a")));
    EXPECT_EQ(*r.log, (Texts{"sel.postReplaceWith", "sel.postReplaceWith"}));
}

TEST(SelectionTest, FrontAndBackOfAnEmptySelectionThrowOutOfRange) {
    const Selection sel;
    EXPECT_THROW(sel.front(), std::out_of_range);
    EXPECT_THROW(sel.back(), std::out_of_range);
}

TEST(SelectionTest, IteratorsWalkInSelectionOrderBothWays) {
    Selection sel;
    // The paths are added out of alphabetical order, so a walk sorted by path would not pass.
    for (const char* p : {"c", "a", "b"})
        sel.append(item(p));
    EXPECT_EQ(pathTexts(std::vector<SceneItem::Ptr>(sel.cbegin(), sel.cend())),
              (Texts{"c", "a", "b"}));
    EXPECT_EQ(pathTexts(std::vector<SceneItem::Ptr>(sel.rbegin(), sel.rend())),
              (Texts{"b", "a", "c"}));
    EXPECT_EQ(pathTexts(std::vector<SceneItem::Ptr>(sel.crbegin(), sel.crend())),
              (Texts{"b", "a", "c"}));
}

TEST(SelectionTest, PathQueriesAnswerForSelectedAncestorsAndDescendants) {
    Selection sel;
    sel.append(item("a"));
    sel.append(item("p/q"));
    struct Case {
        const char* path;
        bool contains, descendant, ancestor, inclusive;
    };
    // With "a" and "p/q" selected, "p" has only a descendant, "a/b" has only an ancestor, and "a"
    // itself counts as neither. The inclusive column is true where contains or ancestor is true.
    // The empty text matches nothing, not even as an ancestor of the rest.
    const Case cases[] = {
        {"a", true, false, false, true},     {"a/b", false, false, true, true},
        {"a/b/c", false, false, true, true}, {"p", false, true, false, false},
        {"p/q", true, false, false, true},   {"p/q/r", false, false, true, true},
        {"", false, false, false, false},    {"x", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Path p = selPath(c.path);
        EXPECT_EQ(sel.contains(p), c.contains);
        EXPECT_EQ(sel.containsDescendant(p), c.descendant);
        EXPECT_EQ(sel.containsAncestor(p), c.ancestor);
        EXPECT_EQ(sel.containsAncestorInclusive(p), c.inclusive);
    }
}

TEST(SelectionTest, ClosestCommonAncestorIsMadeFromTheFirstItemsPath) {
    StubRuntime rt;
    for (const char* p : {"a", "a/b", "a/b/c", "a/b/x", "a/b/y", "b", "c/d"})
        rt.item(p);
    struct Case {
        Texts selected;
        const char* expected; // "" is an empty pointer
    };
    // An item is not its own ancestor: for "a/b" with "a/b/c" the answer is "a", not "a/b". Paths
    // that share no first component, or a lone top-level item, give a null pointer and no
    // exception. In the last row "a/b/c/z" was never given to the runtime, which does not matter,
    // since only the ancestor "a/b" is looked up.
    const Case cases[] = {
        {{"a/b/c"}, "a/b"},
        {{"a/b/x", "a/b/y"}, "a/b"},
        {{"a/b", "a/b/c"}, "a"},
        {{"a", "b"}, ""},
        {{"a"}, ""},
        {{"a/b/c", "c/d"}, ""},
        {{"a/b/x", "a/b/c/z"}, "a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected.front() + "...");
        Selection sel;
        for (const auto& p : c.selected)
            sel.append(std::make_shared<StubItem>(rt.path(p)));
        const auto ancestor = sel.closestCommonAncestor();
        if (*c.expected == '\0') {
            EXPECT_EQ(ancestor, nullptr);
        } else {
            ASSERT_NE(ancestor, nullptr);
            EXPECT_EQ(ancestor->path(), rt.path(c.expected));
        }
    }
}

TEST(SelectionTest, ClosestCommonAncestorReturnsWhatTheRuntimeMakes) {
    StubRuntime rt;
    Selection sel;
    sel.append(std::make_shared<StubItem>(rt.path("gone/x")));
    EXPECT_EQ(sel.closestCommonAncestor(), nullptr) << "the runtime has no item at gone";
    // The runtime is asked once, for "gone", and its null result is passed on; there is no second
    // try further up.
    EXPECT_EQ(rt.handler->createCalls, 1u);
}

TEST(SelectionTest, ClosestCommonAncestorUsesTheFirstItemsRuntime) {
    StubRuntime first("first");
    StubRuntime second("second");
    first.item("a");
    second.item("a");
    Selection sel;
    // The first item appended decides: both runtimes have an "a", and the result must come from
    // the runtime of this item without a create call to the other.
    sel.append(std::make_shared<StubItem>(second.path("a/x")));
    sel.append(std::make_shared<StubItem>(first.path("a/y")));
    const auto ancestor = sel.closestCommonAncestor();
    ASSERT_NE(ancestor, nullptr);
    EXPECT_EQ(ancestor->runTimeId(), second.rtid);
    EXPECT_EQ(first.handler->createCalls, 0u);
}

TEST(SelectionTest, ClosestCommonAncestorOfAnEmptyOrInvalidSelectionThrows) {
    const char* message = "No common ancestor in empty or invalid selection.";
    Selection sel;
    expectThrowsWithMessage([&] { sel.closestCommonAncestor(); }, message);
    sel.append(item("a/b"));
    // An item with an empty path makes the selection invalid, so the call throws although "a/b"
    // alone would have an ancestor.
    sel.append(std::make_shared<StubItem>(Path()));
    expectThrowsWithMessage([&] { sel.closestCommonAncestor(); }, message);
}

TEST(SelectionTest, CopyConstructionCopiesInOrderAndRunsNoHook) {
    Recorded r;
    for (const char* p : {"b", "a"})
        r.sel.append(item(p));
    r.log->clear();
    // The copy logs to the same log as r.sel, so the check for an empty log covers hooks recorded
    // under either name.
    RecordingSelection copy(r.sel, "copy");
    const Selection plain(r.sel);
    EXPECT_TRUE(r.log->empty());
    EXPECT_EQ(textsOf(copy), (Texts{"b", "a"}));
    EXPECT_EQ(textsOf(plain), (Texts{"b", "a"}));
    EXPECT_EQ(copy.front(), r.sel.front()) << "the items themselves are shared";
    copy.remove(item("b"));
    EXPECT_EQ(textsOf(r.sel), (Texts{"b", "a"})) << "the copy is independent";
    // Asks the source for a successor after the copy has changed, which would fail if the two
    // shared their order or lookup data.
    EXPECT_EQ(textOf(r.sel.next(item("b"))), "a");
}

TEST(SelectionTest, MoveConstructionEmptiesTheSourceAndRunsItsClearHook) {
    Recorded r;
    for (const char* p : {"b", "a", "c"})
        r.sel.append(item(p));
    r.log->clear();
    RecordingSelection moved(std::move(r.sel), "moved");
    // The single entry belongs to the source; the new object runs no hook that reaches the log.
    EXPECT_EQ(*r.log, (Texts{"sel.postClear"}));
    EXPECT_EQ(textsOf(moved), (Texts{"b", "a", "c"}));
    EXPECT_TRUE(moved.contains(selPath("a")));
    // Successor lookup and removal by path must work on the moved data, not only the walk in
    // order.
    EXPECT_EQ(textOf(moved.next(item("a"))), "c");
    EXPECT_TRUE(moved.remove(item("a")));
    EXPECT_EQ(textsOf(moved), (Texts{"b", "c"}));
    EXPECT_TRUE(r.sel.empty());
    EXPECT_FALSE(r.sel.contains(selPath("a")));
    EXPECT_TRUE(r.sel.append(item("a"))) << "the source stays usable";
}

TEST(SelectionTest, CopyAssignmentReplacesTheItemsAndRunsTheTargetsHook) {
    const auto log = std::make_shared<Texts>();
    RecordingSelection source("src", log);
    RecordingSelection target("dst", log);
    source.append(item("a"));
    source.append(item("b"));
    target.append(item("x"));
    log->clear();
    // The cast selects the Selection assignment. With the implicit one the target would also take
    // over the name "src", and its later hooks would be logged under it.
    target = static_cast<const Selection&>(source);
    EXPECT_EQ(*log, (Texts{"dst.postReplaceWith"}));
    EXPECT_EQ(textsOf(target), (Texts{"a", "b"}));
    EXPECT_EQ(textsOf(source), (Texts{"a", "b"}));
    EXPECT_FALSE(target.contains(selPath("x")));
}

TEST(SelectionTest, MoveAssignmentRunsTheSourcesClearThenTheTargetsReplace) {
    const auto log = std::make_shared<Texts>();
    RecordingSelection source("src", log);
    RecordingSelection target("dst", log);
    source.append(item("a"));
    source.append(item("b"));
    target.append(item("x"));
    log->clear();
    target = static_cast<Selection&&>(source);
    // The source is emptied and reports that first; the target reports only after it. A hook on
    // the source therefore runs before the target's postReplaceWith.
    EXPECT_EQ(*log, (Texts{"src.postClear", "dst.postReplaceWith"}));
    EXPECT_EQ(textsOf(target), (Texts{"a", "b"}));
    EXPECT_EQ(textOf(target.next(item("a"))), "b");
    EXPECT_FALSE(target.contains(selPath("x")));
    EXPECT_TRUE(source.empty());
    EXPECT_FALSE(source.contains(selPath("a")));
    EXPECT_TRUE(source.append(item("a")));
}

TEST(SelectionTest, SelfMoveAssignmentChangesNothingAndRunsNoHook) {
    Recorded r;
    for (const char* p : {"b", "a"})
        r.sel.append(item(p));
    r.log->clear();
    // Through a Selection reference the inherited move assignment is chosen. Unlike a move between
    // two objects, it must not run postClear or postReplaceWith, and unlike a self copy, it logs
    // nothing at all.
    Selection& alias = r.sel;
    r.sel = std::move(alias);
    EXPECT_EQ(textsOf(r.sel), (Texts{"b", "a"}));
    EXPECT_EQ(textOf(r.sel.next(item("b"))), "a");
    EXPECT_TRUE(r.log->empty());
}

TEST(SelectionTest, TheTrieKeepsThePathAnItemHadWhenAdded) {
    Selection sel;
    const auto a = item("a/b");
    sel.append(a);
    // Items never change path; a path equal in components but made in another
    // runtime is the same member.
    EXPECT_TRUE(sel.contains(selPath("a/b", 7)));
    EXPECT_FALSE(sel.append(std::make_shared<StubItem>(selPath("a/b", 7))));
}

TEST(SelectionTest, TwoHundredThousandItemsAreAppendedQueriedAndRemovedInLinearTime) {
    // No clock is read. An operation that scanned the list would need about 200000 * 200000 / 2 =
    // 2e10 steps over the run, which would show as a test that hardly ends.
    const std::size_t count = 200000;
    std::vector<PathComponent> groups;
    for (int g = 0; g < 200; ++g)
        groups.emplace_back("g" + std::to_string(g));
    std::vector<SceneItem::Ptr> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Item 205 gets the components "g5" and "i205". Each of the 200 groups thus holds 1000
        // leaves, so the tree is wide at both levels.
        PathSegment::Components cs{groups[i % groups.size()],
                                   PathComponent("i" + std::to_string(i))};
        items.push_back(std::make_shared<StubItem>(Path(PathSegment(std::move(cs), 1, '|'))));
    }

    Selection sel;
    for (const auto& i : items)
        ASSERT_TRUE(sel.append(i));
    ASSERT_EQ(sel.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(sel.contains(items[i]->path()));
        // One component below a selected path, so the selected item itself is the ancestor to be
        // found.
        ASSERT_TRUE(sel.containsAncestor(items[i]->path() + std::string("leaf")));
        ASSERT_EQ(sel.next(items[i]), i + 1 < count ? items[i + 1] : nullptr);
    }
    // The index is unsigned: it is compared before it is decremented, so the body runs from 199999
    // down to 0 and the loop ends without using a wrapped value.
    for (std::size_t i = count; i-- > 0;) {
        ASSERT_TRUE(sel.remove(items[i]));
        ASSERT_EQ(sel.empty(), i == 0);
    }
    // The parent "g0" has lost all its leaves, so no trace of them may answer the query.
    EXPECT_FALSE(sel.containsDescendant(items[0]->path().pop()));

    for (const auto& i : items)
        sel.append(i);
    sel.clear();
    EXPECT_TRUE(sel.empty());
}

// The argument may be the selection's own element, which the removal frees:
// the hook must still see a live item.
TEST(SelectionTest, RemovingAnItemHandedOutByTheSelectionKeepsItAliveForTheHook) {
    using Pick = std::function<const SceneItem::Ptr&(const Selection&)>;
    const std::vector<std::pair<const char*, Pick>> picks = {
        {"front", [](const Selection& s) -> const SceneItem::Ptr& { return s.front(); }},
        {"back", [](const Selection& s) -> const SceneItem::Ptr& { return s.back(); }},
        {"*begin", [](const Selection& s) -> const SceneItem::Ptr& { return *s.begin(); }},
        {"*rbegin", [](const Selection& s) -> const SceneItem::Ptr& { return *s.rbegin(); }},
    };
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.first);
        Recorded r;
        // Only the selection owns its items.
        r.sel.append(item("a"));
        r.sel.append(item("b"));
        // Taken before the removal, since afterwards the same pick would name the item that is
        // left.
        const std::string expected = textOf(pick.second(r.sel));
        EXPECT_TRUE(r.sel.remove(pick.second(r.sel)));
        // The log is not cleared here: two appends and one removal.
        ASSERT_EQ(r.log->size(), 3u);
        EXPECT_EQ(r.log->back(), "sel.postRemove " + expected);
        ASSERT_EQ(r.sel.lastItems.size(), 1u);
        EXPECT_EQ(textOf(r.sel.lastItems.front()), expected);
        EXPECT_EQ(r.sel.size(), 1u);
        EXPECT_FALSE(r.sel.contains(selPath(expected)));
    }
}

// Arguments that are the selection's own items or the selection itself
// change nothing they should not.
TEST(SelectionTest, OperationsOnTheSelectionsOwnItemsKeepItConsistent) {
    Recorded r;
    r.sel.append(item("a"));
    r.sel.append(item("a/b"));
    EXPECT_FALSE(r.sel.append(r.sel.front()));
    // The position and the item both come from the selection; the item is already selected, so
    // nothing moves and the result is false.
    EXPECT_FALSE(r.sel.insert(r.sel.back(), r.sel.front()));
    r.sel.replaceWith(r.sel);
    r.sel = static_cast<const Selection&>(r.sel);
    EXPECT_EQ(textsOf(r.sel), (Texts{"a", "a/b"}));
    EXPECT_EQ(r.sel.next(r.sel.front()), r.sel.back());
    EXPECT_TRUE(r.sel.remove(r.sel.back()));
    EXPECT_TRUE(r.sel.remove(r.sel.front()));
    EXPECT_TRUE(r.sel.empty());
    EXPECT_FALSE(r.sel.containsDescendant(selPath("a")));
}

namespace {
// An item whose destructor reads and refills the selection that drops it, as
// a script's item may.
class ProbingItem : public StubItem {
public:
    ProbingItem(const Path& path, Selection& sel, std::vector<std::size_t>& sizes)
        : StubItem(path), fSel(sel), fSizes(sizes) {}
    // The first item to die records the size and appends "late"; the guard on fSizes keeps the
    // second from doing so again. "late" is a plain StubItem, so dropping it later does not come
    // back here.
    ~ProbingItem() override {
        fSizes.push_back(fSel.size());
        fSel.contains(selPath("a"));
        fSel.containsDescendant(selPath("a"));
        if (fSizes.size() == 1) fSel.append(item("late"));
    }

private:
    Selection& fSel;
    std::vector<std::size_t>& fSizes;
};
} // namespace

TEST(SelectionTest, ClearReleasesItemsOnlyOnceTheSelectionIsEmpty) {
    // Declared before sel and so destroyed after it; items still held when sel goes can write to
    // it.
    std::vector<std::size_t> sizes;
    Selection sel;
    sel.append(std::make_shared<ProbingItem>(selPath("a"), sel, sizes));
    sel.append(std::make_shared<ProbingItem>(selPath("a/b"), sel, sizes));
    sel.clear();
    // The first destructor sees 0 because the selection was emptied before its items were
    // released. It adds "late", so the second sees 1. Had clear released items while still listed,
    // the first number would not be 0. The result is the same whichever item dies first.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(textsOf(sel), (Texts{"late"}));
    EXPECT_TRUE(sel.contains(selPath("late")));
    sel.clear();
    EXPECT_TRUE(sel.empty());
}

TEST(SelectionTest, TheUnhookedOperationsRefuseANullItem) {
    Selection sel;
    sel.append(item("a"));
    const SceneItem::Ptr null;
    EXPECT_THROW(sel.doAppend(null), std::invalid_argument);
    EXPECT_THROW(sel.doRemove(null), std::invalid_argument);
    EXPECT_THROW(sel.doInsert(sel.front(), null), std::invalid_argument);
    EXPECT_TRUE(sel.doInsert(null, item("b"))); // a null position appends, as insert does
    EXPECT_EQ(textsOf(sel), (Texts{"a", "b"}));
}

// Appends start their trie walk where the last append ended (its leaf or the
// leaf's parent). Random runs of siblings, children of the last item,
// ancestors, unrelated paths, removals, inserts, clears and moves must answer
// every path query as a plain list of the selected paths does.
TEST(SelectionTest, AppendsAfterAnyEditAnswerAsTheListOfSelectedPaths) {
    // The fixed seed makes a failure repeatable with the same standard library; the mapping done
    // by uniform_int_distribution may differ between libraries.
    std::mt19937 random(2027);
    // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap around, which is why the branches
    // that pick from model first check that it is not empty.
    const auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    // Holds 18 paths, nine under each of "a" and "b": the root itself, and /x and /y each with
    // four endings. The condition drops forms such as "a/p", where the middle part is missing.
    Texts pool;
    for (const std::string a : {"a", "b"})
        for (const std::string b : {"", "/x", "/y"})
            for (const std::string c : {"", "/p", "/q", "/p/r"})
                if (!b.empty() || c.empty()) pool.push_back(a + b + c);
    Selection sel;
    Texts model;
    // The text of the latest append attempt, even if it was refused or has been removed since.
    // Children and siblings are built from it, so they can also land below a path that is no
    // longer selected.
    std::string last = "a";
    for (int step = 0; step < 3000; ++step) {
        // Of 20 values, 6 make a child, 6 a sibling, 4 a pool path, 2 a removal, 1 an insert, and
        // 1 a clear or a move. While model is empty, the removal and insert values fall through to
        // the clear or move as well.
        const std::size_t what = pick(20);
        std::string text;
        if (what < 6) {
            text = last + "/" + "xyz"[pick(3)]; // below the last one
        } else if (what < 12) {
            // For "a/x/p" the cut is at 3, which keeps "a/x/" and gives for example "a/x/u". A
            // last path without a slash gives a bare "u", "v" or "w".
            const auto cut = last.rfind('/'); // a sibling
            text = (cut == std::string::npos ? "" : last.substr(0, cut + 1)) + "uvw"[pick(3)];
        } else if (what < 16) {
            text = pool[pick(pool.size())];
        }
        if (!text.empty()) {
            // Bounds the depth: every child step adds two characters, so "a" reaches 25 after
            // twelve steps and starts again at "a".
            if (text.size() > 24) text = "a";
            const bool fresh = std::find(model.begin(), model.end(), text) == model.end();
            EXPECT_EQ(sel.append(item(text)), fresh) << text;
            if (fresh) model.push_back(text);
            last = text;
        } else if (what < 18 && !model.empty()) {
            const std::size_t k = pick(model.size());
            EXPECT_TRUE(sel.remove(item(model[k])));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(k));
        } else if (what == 18 && !model.empty()) {
            // The step number makes the path unique, so the insert must succeed. It goes before
            // front(), which is the beginning of model.
            const std::string text2 = "c/" + std::to_string(step);
            EXPECT_TRUE(sel.insert(sel.front(), item(text2)));
            model.insert(model.begin(), text2);
        } else if (pick(4) == 0) {
            sel.clear();
            model.clear();
        } else {
            // Moves the contents out and back, so that model stays valid while the move
            // constructor and move assignment both run between appends.
            Selection moved(std::move(sel));
            sel = std::move(moved);
        }
        ASSERT_EQ(pathTexts(sel), model) << "step " << step;
        // The order is compared after every step, the path queries only at every 50th: 60 rounds
        // over the 18 pool paths, each checked against the whole model.
        if (step % 50 != 0) continue;
        for (const auto& p : pool) {
            const Path path = selPath(p);
            bool below = false, above = false, exact = false;
            for (const auto& m : model) {
                const Path q = selPath(m);
                // Strictly longer, so a selected path equal to the queried one counts only as
                // exact. With "a/x/p" selected, "a/x" has something below it, while "a/x/p" itself
                // has not.
                below = below || (q.size() > path.size() && q.startsWith(path));
                above = above || (path.size() > q.size() && path.startsWith(q));
                exact = exact || q == path;
            }
            EXPECT_EQ(sel.contains(path), exact) << p;
            EXPECT_EQ(sel.containsDescendant(path), below) << p;
            EXPECT_EQ(sel.containsAncestor(path), above) << p;
        }
    }
}
