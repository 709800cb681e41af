// SPDX-License-Identifier: Apache-2.0
// Selections and tries under allocation failure: every operation is run with
// the k-th allocation failing, for every k until it succeeds, and after each
// std::bad_alloc the list and the trie must still agree and the operation must
// have changed nothing. The injector (allocationFailures.h) replaces the
// program's global allocation functions, the library's calls included. Paths and items
// are made before failures are armed: the selection is tested here, not path
// building.
#include "allocationFailures.h"
#include "selectionStubs.h"

#include <vesk/observableSelection.h>
#include <vesk/observer.h>
#include <vesk/pathComponent.h>
#include <vesk/selection.h>
#include <vesk/selectionNotification.h>
#include <vesk/selectionTrie.h>
#include <vesk/subject.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace Vesk_v3;
using VeskTest::failEachAllocation;
using VeskTest::pathTexts;
using VeskTest::selPath;
using VeskTest::StubItem;

namespace {

using Texts = std::vector<std::string>;

// Makes a fresh item from the path text at each call, so two calls with one text give two objects
// with equal paths. The tests rely on this where an item is to be found by path and not by
// pointer.
SceneItem::Ptr item(const std::string& text) {
    return std::make_shared<StubItem>(selPath(text));
}

// Probe paths around those the tests select: a and a/b lie above a/b/c, a/b/c/d below it, q is an
// item of the start list with q/r under it, and z is unrelated to that list. Both yes and no
// answers are thus asked of the trie, for selected paths as well as for bare inner nodes.
const Texts kPrefixes = {"a", "a/b", "a/b/c", "a/b/c/d", "a/x", "q", "q/r", "z", "a/b/c/d/e"};

// The trie answers as the list says: every item is found, each prefix has a
// descendant or ancestor exactly when some item lies below or above it, and
// nothing else is selected.
void expectListAndTrieAgree(const Selection& sel) {
    // Taken once, for failure messages only: texts[counted] names the item at which the loop below
    // stands.
    const Texts texts = pathTexts(sel);
    std::size_t counted = 0;
    for (auto it = sel.begin(); it != sel.end(); ++it, ++counted) {
        EXPECT_TRUE(sel.contains((*it)->path())) << texts[counted];
        // The expected successor comes from the list iterator while next() is asked through the
        // selection, so a stale lookup shows up. The last item must answer with null.
        const auto following = std::next(it);
        EXPECT_EQ(sel.next(*it), following == sel.end() ? nullptr : *following);
    }
    // Compares the number of items walked with the reported size, which would catch a size that a
    // failed change left one too high or too low.
    EXPECT_EQ(counted, sel.size());
    for (const auto& p : kPrefixes) {
        const Path path = selPath(p);
        // The expected answers are worked out from the list alone, by brute force, so they owe
        // nothing to the trie under test. With a/b/c, q and a/x selected, the probe a/b gives
        // below true, above false and exact false.
        bool below = false, above = false, exact = false;
        for (const auto& i : sel) {
            // The strict size comparison is needed because a path also starts with itself: without
            // it a selected path would count as its own descendant, and likewise as its own
            // ancestor in the next line.
            below = below || (i->path().size() > path.size() && i->path().startsWith(path));
            above = above || (path.size() > i->path().size() && path.startsWith(i->path()));
            exact = exact || i->path() == path;
        }
        EXPECT_EQ(sel.containsDescendant(path), below) << p;
        EXPECT_EQ(sel.containsAncestor(path), above) << p;
        EXPECT_EQ(sel.contains(path), exact) << p;
    }
}

// Appends in the given order, which is also the order pathTexts is expected to give back. Callers
// pass distinct paths, since an append of a path already selected is refused.
Selection selectionOf(const Texts& texts) {
    Selection sel;
    for (const auto& t : texts)
        sel.append(item(t));
    return sel;
}

// a/b/c and a/x share the node a while q stands alone, so removals meet both shared and unshared
// branches. The order is not alphabetical, which makes a reordered list visible.
const Texts kStart = {"a/b/c", "q", "a/x"};

// The op types of the batches delivered to it, in order.
class OpRecorder : public Observer {
public:
    // Notifications of other kinds are skipped, so changes announced outside a batch leave ops
    // empty. Ops of successive batches would be joined in one vector.
    void operator()(const Notification& n) override {
        if (const auto* batch = dynamic_cast<const SelectionCompositeNotification*>(&n)) {
            for (const auto& op : *batch)
                ops.push_back(op.opType);
        }
    }
    std::vector<SelectionCompositeNotification::OpType> ops;
};

} // namespace

TEST(SelectionAllocationTest, SingleChangesHaveTheStrongGuarantee) {
    struct Case {
        // after is the full list expected once the operation has gone through. It starts from
        // kStart, so removing the front a/b/c leaves q, a/x.
        const char* name;
        std::function<void(Selection&)> op;
        Texts after;
    };
    // The init-captures build the items while this table is made, before any failure is armed, and
    // each attempt reuses the same object. In the insert case s.back() is a/x, so q/r/s lands just
    // before it, third of four. The last case removes with a new a/x object, which works only if
    // the match is by path.
    const std::vector<Case> cases = {
        {"append deep",
         [deep = item("a/b/c/d/e")](Selection& s) { s.append(deep); },
         {"a/b/c", "q", "a/x", "a/b/c/d/e"}},
        {"append new branch",
         [branch = item("z/y/x/w")](Selection& s) { s.append(branch); },
         {"a/b/c", "q", "a/x", "z/y/x/w"}},
        {"insert",
         [qrs = item("q/r/s")](Selection& s) { s.insert(s.back(), qrs); },
         {"a/b/c", "q", "q/r/s", "a/x"}},
        {"remove front", [](Selection& s) { s.remove(s.front()); }, {"q", "a/x"}},
        {"remove by path", [ax = item("a/x")](Selection& s) { s.remove(ax); }, {"a/b/c", "q"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One selection serves all attempts of a case. That is sound only because a failed attempt
        // has to leave it as it was: a partial change would spoil the next attempt as well as fail
        // the check.
        Selection sel = selectionOf(kStart);
        // The first callable is retried until it gets through and the second runs after each
        // std::bad_alloc. On return the operation has therefore succeeded exactly once, which the
        // checks below depend on.
        failEachAllocation([&] { c.op(sel); },
                           [&] {
                               EXPECT_EQ(pathTexts(sel), kStart);
                               expectListAndTrieAgree(sel);
                           });
        EXPECT_EQ(pathTexts(sel), c.after);
        expectListAndTrieAgree(sel);
    }
}

TEST(SelectionAllocationTest, ObservableChangesLeaveTheSelectionUnchangedOnFailure) {
    ObservableSelection sel(selectionOf(kStart));
    // Made outside the lambda, so that the failures hit the append and not the making of the item.
    const auto deep = item("a/b/c/d/e");
    failEachAllocation([&] { sel.append(deep); },
                       [&] {
                           EXPECT_EQ(pathTexts(sel), kStart);
                           expectListAndTrieAgree(sel);
                       });
    expectListAndTrieAgree(sel);
}

// Inside a batch a change is either made and recorded or not made at all: the
// room for its op is made first. The batch is tried fresh and full (its
// record must then grow), and is delivered once after all the attempts.
TEST(SelectionAllocationTest, BatchedChangesAreRecordedOrNotMadeAtAll) {
    using Op = SelectionCompositeNotification;
    const Texts otherTexts = {"z", "a/b"};
    // Captured by reference in the cases below, so it must outlive them. It is const, and one
    // object can serve as the source for all cases and both fill levels.
    const Selection other = selectionOf(otherTexts);
    struct Case {
        const char* name;
        std::function<void(Selection&)> op;
        Texts after;
        Op::OpType recorded;
    };
    // Recorded ops name the effect and not the call: both assignments are expected as
    // ReplaceWithOp, and moving the contents out is a ClearOp because the source ends up empty.
    // The move assignment copies other inside the operation, so failures of that copy are covered
    // too.
    const std::vector<Case> cases = {
        {"append",
         [deep = item("a/b/c/d/e")](Selection& s) { s.append(deep); },
         {"a/b/c", "q", "a/x", "a/b/c/d/e"},
         Op::AppendOp},
        {"insert",
         [qrs = item("q/r/s")](Selection& s) { s.insert(s.back(), qrs); },
         {"a/b/c", "q", "q/r/s", "a/x"},
         Op::InsertOp},
        {"remove", [](Selection& s) { s.remove(s.front()); }, {"q", "a/x"}, Op::RemoveOp},
        {"clear", [](Selection& s) { s.clear(); }, {}, Op::ClearOp},
        {"replaceWith", [&](Selection& s) { s.replaceWith(other); }, otherTexts, Op::ReplaceWithOp},
        {"copy assignment", [&](Selection& s) { s = other; }, otherTexts, Op::ReplaceWithOp},
        {"move assignment", [&](Selection& s) { s = Selection(other); }, otherTexts,
         Op::ReplaceWithOp},
        {"move construction from it",
         [](Selection& s) { Selection taken(std::move(s)); },
         {},
         Op::ClearOp},
    };
    for (const auto& c : cases) {
        for (const std::size_t fill : {std::size_t(0), std::size_t(8)}) {
            SCOPED_TRACE(std::string(c.name) + ", ops already batched: " + std::to_string(fill));
            ObservableSelection sel(selectionOf(kStart));
            const auto recorder = std::make_shared<OpRecorder>();
            sel.addObserver(recorder);
            {
                NotificationGuard guard(sel);
                for (std::size_t i = 0; i < fill; ++i)
                    sel.replaceWith(sel); // recorded, changes nothing
                failEachAllocation([&] { c.op(sel); },
                                   [&] {
                                       EXPECT_EQ(pathTexts(sel), kStart);
                                       expectListAndTrieAgree(sel);
                                   });
            }
            EXPECT_EQ(pathTexts(sel), c.after);
            // The guard has closed by now and delivered. Failed attempts must have left no op
            // behind: with 8 ops batched first, exactly 9 arrive however many attempts failed. The
            // assertion is fatal because back() on an empty vector is undefined.
            ASSERT_EQ(recorder->ops.size(), fill + 1);
            EXPECT_EQ(recorder->ops.back(), c.recorded);
        }
    }
}

// Dropping the selection must work when memory is exhausted, in a batch too:
// the guard made room for the op when it opened.
TEST(SelectionAllocationTest, ClearInsideAFreshBatchNeedsNoMemory) {
    ObservableSelection sel(selectionOf(kStart));
    const auto recorder = std::make_shared<OpRecorder>();
    sel.addObserver(recorder);
    {
        NotificationGuard guard(sel);
        // The outcome is kept in a flag and checked later, since reporting from inside the window
        // could itself need memory. Catching the exception also makes sure that failAll is
        // switched off again.
        bool failed = false;
        VeskTest::allocationFailure().failAll = true;
        try {
            sel.clear();
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        // Must come before the guard closes: delivery makes the recorder grow its vector, which
        // allocates.
        VeskTest::allocationFailure().failAll = false;
        EXPECT_FALSE(failed);
        EXPECT_TRUE(sel.empty());
    }
    EXPECT_EQ(recorder->ops, std::vector<SelectionCompositeNotification::OpType>{
                                 SelectionCompositeNotification::ClearOp});
}

TEST(SelectionAllocationTest, BulkReplacementsLeaveListAndTrieInAgreement) {
    // Chosen to overlap with kStart and to nest: a/b is an inner node of the old trie and an item
    // of the new one, and a/b/c/d/e lies below it. A mixture of old and new nodes would give wrong
    // answers for these probes.
    const Texts otherTexts = {"z", "a/b/c/d/e", "a/b", "q/r"};
    const Selection other = selectionOf(otherTexts);
    struct Case {
        const char* name;
        std::function<void(Selection&)> op;
    };
    const std::vector<Case> cases = {
        {"replaceWith", [&](Selection& s) { s.replaceWith(other); }},
        {"copy assignment", [&](Selection& s) { s = other; }},
        {"move assignment", [&](Selection& s) { s = Selection(other); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Selection sel = selectionOf(kStart);
        failEachAllocation([&] { c.op(sel); },
                           [&] {
                               EXPECT_EQ(pathTexts(sel), kStart);
                               expectListAndTrieAgree(sel);
                               // The source has to survive as well, also in the move case, which
                               // moves from a temporary copy of it.
                               EXPECT_EQ(pathTexts(other), otherTexts);
                           });
        EXPECT_EQ(pathTexts(sel), pathTexts(other));
        expectListAndTrieAgree(sel);
        // a/b was only an inner node before the replacement. Refusing it now shows that the
        // duplicate check uses the new contents.
        EXPECT_FALSE(sel.append(item("a/b")));
    }
}

TEST(SelectionAllocationTest, FailedCopiesAndMovesLoseNothingFromTheSource) {
    Selection source = selectionOf(kStart);
    failEachAllocation([&] { Selection copy(source); },
                       [&] {
                           EXPECT_EQ(pathTexts(source), kStart);
                           expectListAndTrieAgree(source);
                       });
    const Selection spare = selectionOf(kStart);
    // An attempt can fail in either statement. If the move succeeds and the assignment then fails,
    // source stays emptied, and the next attempt moves an empty selection. The contents are
    // therefore unknown after a failure and only the agreement is checked.
    failEachAllocation(
        [&] {
            Selection moved(std::move(source));
            source = spare;
        },
        [&] {
            // Either untouched, or the move went through.
            expectListAndTrieAgree(source);
        });
    source = spare;
    failEachAllocation(
        [&] {
            // The same sequence with an observable destination, whose construction from a plain
            // selection may allocate differently.
            ObservableSelection moved(std::move(source));
            source = spare;
        },
        [&] { expectListAndTrieAgree(source); });
}

TEST(SelectionAllocationTest, AFailedTrieMoveKeepsTheSourcesItemsAndRoot) {
    Trie<int> source;
    source.add(selPath("a/b"), 1);
    source.add(selPath("c"), 2);
    // The size counts nodes and not values: the root, a, a/b and c make 4. A missing root is fatal
    // for this helper, as the lookups after it would have nothing to start from.
    const auto expectIntact = [&] {
        ASSERT_NE(source.root(), nullptr);
        EXPECT_TRUE(source.contains(selPath("a/b")));
        EXPECT_TRUE(source.contains(selPath("c")));
        EXPECT_EQ(source.size(), 4u);
    };
    failEachAllocation(
        [&] {
            Trie<int> moved(std::move(source));
            // Swapping the contents back leaves source full after the successful attempt, so the
            // same trie can be used for the assignment test further down.
            moved.swap(source);
        },
        expectIntact);
    expectIntact();
    Trie<int> target;
    target.add(selPath("t"), 3);
    // Both sides are checked after a failure: the source keeps its items and the target its old t,
    // so the target may not be emptied before the new contents are secured.
    failEachAllocation([&] { target = std::move(source); },
                       [&] {
                           expectIntact();
                           EXPECT_TRUE(target.contains(selPath("t")));
                       });
    EXPECT_TRUE(target.contains(selPath("a/b")));
    // A moved-from trie is still usable: it has a root, holds no items and accepts a new one.
    ASSERT_NE(source.root(), nullptr);
    EXPECT_TRUE(source.empty());
    source.add(selPath("x"), 4);
    EXPECT_TRUE(source.contains(selPath("x")));
}

// A re-keyed node takes its new slot before it leaves the old one: a parent
// whose table it was alone in would otherwise have no table left, and the
// failure to make one would lose the whole subtree.
TEST(SelectionAllocationTest, FailedRenamesAndMovesLoseNoNode) {
    struct Case {
        const char* name;
        Texts start;
        std::function<void(Trie<int>&)> edit;
        Texts after;
    };
    // Paths and components are made here, before failures are armed.
    const Path ab = selPath("a/b"), x = selPath("x"), xy = selPath("x/y"), pqr = selPath("p/q/r");
    const PathComponent k("k"), y("y");
    // Used by two cases. It captures the path and the component by reference, so both must live as
    // long as the table.
    const auto rename = [&](Trie<int>& t) { t.node(ab)->rename(k); };
    // Each after list keeps the order of its start list, since position is the identity of an item
    // here. Moving a/b to p/q/r turns a/b/c into p/q/r/c, and a failure on the way may not leave p
    // or p/q behind.
    const std::vector<Case> cases = {
        {"rename of an only child", {"a/b/c"}, rename, {"a/k/c"}},
        {"rename beside siblings",
         {"a/b/c", "a/d", "a/e", "a/f"},
         rename,
         {"a/k/c", "a/d", "a/e", "a/f"}},
        {"node move under a leaf",
         {"a/b/c", "x"},
         [&](Trie<int>& t) { t.node(ab)->move(y, t.node(x)); },
         {"x/y/c", "x"}},
        {"trie move under a leaf",
         {"a/b/c", "x"},
         [&](Trie<int>& t) { t.move(ab, xy); },
         {"x/y/c", "x"}},
        {"trie move under a new chain",
         {"a/b/c"},
         [&](Trie<int>& t) { t.move(ab, pqr); },
         {"p/q/r/c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Trie<int> trie;
        // The value is the index in the start list, which lets the checks prove that data
        // travelled with its node and was not swapped: in the move under x, x/y/c must hold 0 and
        // x must hold 1.
        for (std::size_t i = 0; i < c.start.size(); ++i)
            trie.add(selPath(c.start[i]), static_cast<int>(i));
        const std::size_t nodes = trie.size();
        const auto expectHolds = [&](const Texts& texts) {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const auto node = trie.find(selPath(texts[i]));
                ASSERT_NE(node, nullptr) << texts[i];
                EXPECT_EQ(node->data(), static_cast<int>(i));
            }
        };
        const std::size_t failures = failEachAllocation([&] { c.edit(trie); },
                                                        [&] {
                                                            expectHolds(c.start);
                                                            // Catches what the lookups cannot see, such as new
                                                            // inner nodes left over from a half-built chain.
                                                            EXPECT_EQ(trie.size(), nodes);
                                                        });
        // Without at least one failed attempt the checks above would not have run and the case
        // would prove nothing.
        EXPECT_GT(failures, 0u);
        expectHolds(c.after);
    }
}

TEST(SelectionAllocationTest, FailedTrieInsertionsLeaveNoNodeWithoutData) {
    Trie<int> trie;
    trie.add(selPath("a/b"), 1);
    const Path deep = selPath("a/b/c/d/e");
    failEachAllocation([&] { trie.add(deep, 2); },
                       [&] {
                           // The new path needs c, d and e below a/b. After a failure none of them
                           // may remain, so the count is back to root, a and a/b, which is 3.
                           EXPECT_FALSE(trie.containsDescendant(selPath("a/b")));
                           EXPECT_EQ(trie.size(), 3u);
                       });
    EXPECT_TRUE(trie.contains(selPath("a/b/c/d/e")));
}

// Releasing and clearing may not need memory: a host out of memory must still
// be able to drop its selection.
TEST(SelectionAllocationTest, DestroyingAndClearingAllocateNothing) {
    // 2000 distinct paths under 40 middle nodes with 50 leaves each: index 41 gives r/n1/m41. This
    // makes the trie both wide and nested.
    std::vector<std::string> texts;
    for (int i = 0; i < 2000; ++i)
        texts.push_back("r/n" + std::to_string(i % 40) + "/m" + std::to_string(i));
    {
        Selection sel = selectionOf(texts);
        VeskTest::allocationFailure().failAll = true;
        sel.clear();
        // Switched off before the checks, because selPath and the test macros may allocate.
        VeskTest::allocationFailure().failAll = false;
        EXPECT_TRUE(sel.empty());
        EXPECT_FALSE(sel.containsDescendant(selPath("r")));
    }
    {
        // Held by pointer so that destruction happens at reset(), inside the window. A plain local
        // would be destroyed at the closing brace, after failures are switched off.
        auto sel = std::make_unique<Selection>(selectionOf(texts));
        Trie<int> trie;
        for (int i = 0; i < 2000; ++i)
            trie.add(selPath(texts[static_cast<std::size_t>(i)]), i);
        VeskTest::allocationFailure().failAll = true;
        sel.reset();
        trie.clear();
        VeskTest::allocationFailure().failAll = false;
        EXPECT_TRUE(trie.empty());
    }
    {
        // Destruction of a filled trie is tried apart from clear(), which the block above covers.
        auto trie = std::make_unique<Trie<int>>();
        for (int i = 0; i < 2000; ++i)
            trie->add(selPath(texts[static_cast<std::size_t>(i)]), i);
        VeskTest::allocationFailure().failAll = true;
        trie.reset();
        VeskTest::allocationFailure().failAll = false;
    }
}
