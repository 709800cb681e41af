// SPDX-License-Identifier: Apache-2.0
#include "selectionStubs.h"
#include "testSupport.h"

#include <vesk/globalSelection.h>
#include <vesk/namedSelection.h>
#include <vesk/observableSelection.h>
#include <vesk/observer.h>
#include <vesk/selectionNotification.h>
#include <vesk/subject.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using namespace Vesk_v3;
using VeskTest::pathTexts;
using VeskTest::selPath;
using VeskTest::StubItem;

namespace {

using Texts = std::vector<std::string>;

// Each call makes a new object, so two items with the same text have equal paths but different
// pointers. Tests use this to tell comparison by path from comparison by identity.
SceneItem::Ptr item(const std::string& text) {
    return std::make_shared<StubItem>(selPath(text));
}

// Null becomes "-", which is how the texts below show an op without an item or a position.
std::string textOf(const SceneItem::Ptr& i) {
    return i ? pathTexts(std::vector<SceneItem::Ptr>{i}).front() : "-";
}

// The switch has no default and "?" follows it, so a value outside the enumerators still yields a
// text.
const char* opName(SelectionCompositeNotification::OpType t) {
    switch (t) {
    case SelectionCompositeNotification::AppendOp:
        return "Append";
    case SelectionCompositeNotification::RemoveOp:
        return "Remove";
    case SelectionCompositeNotification::InsertOp:
        return "Insert";
    case SelectionCompositeNotification::ClearOp:
        return "Clear";
    case SelectionCompositeNotification::ReplaceWithOp:
        return "ReplaceWith";
    }
    return "?";
}

// Describes each notification it receives as one text, and keeps the ops of
// the composites it gets; may be told to throw.
class Recorder : public Observer {
public:
    using Ptr = std::shared_ptr<Recorder>;

    // Records first and throws last, so a notification shows up in `received` even when its
    // delivery fails.
    void operator()(const Notification& n) override {
        received.push_back(describe(n));
        // Copies the ops, since the composite belongs to the sender and may be gone after the
        // call. A later composite overwrites the earlier ones.
        if (const auto* c = dynamic_cast<const SelectionCompositeNotification*>(&n))
            lastOps.assign(c->begin(), c->end());
        if (throwOnNotify) throw std::runtime_error("observer failed");
    }

    // The order of the texts differs between the two forms of an insertion. Placing c before b
    // reads "Inserted b c" when delivered alone, position first, but "(Insert c b)" inside a
    // composite, item first. Expected strings in the tests have to follow this.
    static std::string describe(const Notification& n) {
        if (const auto* a = dynamic_cast<const SelectionItemAppended*>(&n))
            return "Appended " + textOf(a->item());
        if (const auto* r = dynamic_cast<const SelectionItemRemoved*>(&n))
            return "Removed " + textOf(r->item());
        if (const auto* i = dynamic_cast<const SelectionItemInserted*>(&n))
            return "Inserted " + textOf(i->position()) + " " + textOf(i->item());
        if (dynamic_cast<const SelectionCleared*>(&n)) return "Cleared";
        if (dynamic_cast<const SelectionReplaced*>(&n)) return "Replaced";
        if (const auto* c = dynamic_cast<const SelectionCompositeNotification*>(&n)) {
            std::string text = "Composite[";
            for (const auto& op : *c)
                text += std::string("(") + opName(op.opType) + " " + textOf(op.item) + " " +
                        textOf(op.pos) + ")";
            return text + "]";
        }
        return "other";
    }

    Texts received;
    std::vector<SelectionCompositeNotification::Op> lastOps;
    bool throwOnNotify = false;
};

// The recorder listens from the start, so appends that merely prepare a test are recorded as well.
// Tests that prepare a selection this way clear `received` before the step they check.
struct Observed {
    ObservableSelection sel;
    Recorder::Ptr rec = std::make_shared<Recorder>();
    Observed() { sel.addObserver(rec); }
};

} // namespace

TEST(ObservableSelectionTest, AppendNotifiesOnceAndADuplicateNotifiesNothing) {
    Observed o;
    const auto a = item("a");
    EXPECT_TRUE(o.sel.append(a));
    // A second object with the same path: the selection treats it as already present, returns
    // false and stays silent.
    EXPECT_FALSE(o.sel.append(item("a")));
    EXPECT_EQ(o.rec->received, (Texts{"Appended a"}));
}

TEST(ObservableSelectionTest, EachChangeDeliversItsOwnNotification) {
    struct Case {
        const char* name;
        std::function<void(ObservableSelection&)> change;
        Texts expected;
    };
    // Each case starts from a selection of a and b. Inserting at a null position is reported as an
    // append, while removing an unselected item or inserting a selected one reports nothing,
    // because the selection did not change.
    const Case cases[] = {
        {"remove selected", [](ObservableSelection& s) { s.remove(item("a")); }, {"Removed a"}},
        {"remove unselected", [](ObservableSelection& s) { s.remove(item("x")); }, {}},
        {"clear", [](ObservableSelection& s) { s.clear(); }, {"Cleared"}},
        {"insert",
         [](ObservableSelection& s) { s.insert(item("b"), item("c")); },
         {"Inserted b c"}},
        {"insert at null",
         [](ObservableSelection& s) { s.insert(nullptr, item("c")); },
         {"Appended c"}},
        {"insert selected", [](ObservableSelection& s) { s.insert(item("b"), item("a")); }, {}},
        {"replaceWith", [](ObservableSelection& s) { s.replaceWith(Selection()); }, {"Replaced"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Observed o;
        o.sel.append(item("a"));
        o.sel.append(item("b"));
        // Drops the two "Appended" texts of the setup, so the comparison sees what the change
        // itself delivered.
        o.rec->received.clear();
        c.change(o.sel);
        EXPECT_EQ(o.rec->received, c.expected);
    }
}

TEST(ObservableSelectionTest, ClearOfAnEmptySelectionStillNotifies) {
    Observed o;
    // Unlike removing an item that is not selected, clearing is reported even when there was
    // nothing to clear.
    o.sel.clear();
    EXPECT_EQ(o.rec->received, (Texts{"Cleared"}));
}

TEST(ObservableSelectionTest, NotificationsCarryTheObjectsPassedIn) {
    Observed o;
    const auto a = item("a");
    // Equal to `a` by path but a separate object, so the final checks can tell which of the two a
    // notification carries.
    const auto other = item("a");
    SceneItem::Ptr appended, removed;
    // Writes into the test's own variables through references, which therefore have to outlive the
    // observer.
    class Grab : public Observer {
    public:
        Grab(SceneItem::Ptr& appended, SceneItem::Ptr& removed)
            : fAppended(appended), fRemoved(removed) {}
        void operator()(const Notification& n) override {
            if (auto* x = dynamic_cast<const SelectionItemAppended*>(&n)) fAppended = x->item();
            if (auto* x = dynamic_cast<const SelectionItemRemoved*>(&n)) fRemoved = x->item();
        }
        SceneItem::Ptr& fAppended;
        SceneItem::Ptr& fRemoved;
    };
    const auto grab = std::make_shared<Grab>(appended, removed);
    o.sel.addObserver(grab);
    o.sel.append(a);
    o.sel.remove(other);
    // Shared pointers compare by address here, so an equal path would not be enough.
    EXPECT_EQ(appended, a);
    EXPECT_EQ(removed, other) << "the argument of remove, not the stored object";
}

TEST(ObservableSelectionTest, AGuardBatchesChangesIntoOneCompositeInOrder) {
    using Op = SelectionCompositeNotification;
    struct Case {
        const char* name;
        std::function<void(ObservableSelection&)> changes;
        std::string expected;
    };
    // A batch records effective changes only: removing an unselected item leaves no op. An
    // insertion at null is kept as an Append op, as it is outside a batch. A guard that saw no
    // change still delivers a composite, which is then empty.
    const Case cases[] = {
        {"append remove clear",
         [](ObservableSelection& s) {
             s.append(item("a"));
             s.remove(item("a"));
             s.clear();
         },
         "Composite[(Append a -)(Remove a -)(Clear - -)]"},
        {"insert and replace",
         [](ObservableSelection& s) {
             s.append(item("a"));
             s.append(item("b"));
             s.insert(item("b"), item("c"));
             s.insert(nullptr, item("d"));
             s.replaceWith(Selection());
         },
         "Composite[(Append a -)(Append b -)(Insert c b)(Append d -)(ReplaceWith - -)]"},
        {"one change", [](ObservableSelection& s) { s.append(item("a")); },
         "Composite[(Append a -)]"},
        {"no change", [](ObservableSelection& s) { s.remove(item("a")); }, "Composite[]"},
        {"nothing", [](ObservableSelection&) {}, "Composite[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Observed o;
        {
            // The block ends the guard before the checks that follow, since its closing is what
            // delivers the composite.
            NotificationGuard guard(o.sel);
            EXPECT_TRUE(o.sel.inCompositeNotification());
            c.changes(o.sel);
            EXPECT_TRUE(o.rec->received.empty()) << "nothing before the guard closes";
        }
        EXPECT_FALSE(o.sel.inCompositeNotification());
        EXPECT_EQ(o.rec->received, (Texts{c.expected}));
    }
    // Evaluated at compile time: reordering the enumerators, or inserting one between them, stops
    // the build rather than failing a test.
    static_assert(Op::AppendOp == 0 && Op::RemoveOp == 1 && Op::InsertOp == 2 && Op::ClearOp == 3 &&
                      Op::ReplaceWithOp == 4,
                  "op values are part of the interface");
}

TEST(ObservableSelectionTest, CompositeOpsHoldTheItemAndPositionObjects) {
    Observed o;
    const auto a = item("a");
    const auto c = item("c");
    {
        NotificationGuard guard(o.sel);
        o.sel.append(a);
        o.sel.insert(a, c);
    }
    // Stops the test here if the count is wrong, since the lines below index both ops.
    ASSERT_EQ(o.rec->lastOps.size(), 2u);
    EXPECT_EQ(o.rec->lastOps[0].opType, SelectionCompositeNotification::AppendOp);
    EXPECT_EQ(o.rec->lastOps[0].item, a);
    // An append has no position, so the field is null. For the insertion it is the very object
    // passed as the position.
    EXPECT_EQ(o.rec->lastOps[0].pos, nullptr);
    EXPECT_EQ(o.rec->lastOps[1].opType, SelectionCompositeNotification::InsertOp);
    EXPECT_EQ(o.rec->lastOps[1].item, c);
    EXPECT_EQ(o.rec->lastOps[1].pos, a);
}

TEST(ObservableSelectionTest, NestedGuardsDeliverOnceWhenTheOuterCloses) {
    Observed o;
    {
        NotificationGuard outer(o.sel);
        o.sel.append(item("a"));
        {
            // The inner guard joins the batch that is already open. Its closing neither delivers
            // nor ends the batch, in contrast to a second direct call of beginNotificationGuard,
            // which starts over.
            NotificationGuard inner(o.sel);
            o.sel.append(item("b"));
        }
        EXPECT_TRUE(o.rec->received.empty());
        EXPECT_TRUE(o.sel.inCompositeNotification());
    }
    EXPECT_EQ(o.rec->received, (Texts{"Composite[(Append a -)(Append b -)]"}));
}

TEST(ObservableSelectionTest, DirectNotifyInsideAGuardIsRefused) {
    Observed o;
    NotificationGuard guard(o.sel);
    try {
        o.sel.notify(SelectionCleared());
        // Reached only if notify returned. The handler then compares the full message, so its
        // wording is fixed by this test.
        ADD_FAILURE() << "notify inside a batch must throw";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Illegal call to Subject::notify() inside a composite notification.");
    }
}

TEST(ObservableSelectionTest, BeginningABatchDropsAnOpenOneUndelivered) {
    Observed o;
    o.sel.beginNotificationGuard();
    o.sel.append(item("a"));
    // Restarts the batch, so the op for a is lost and the composite delivered at the end holds b
    // alone.
    o.sel.beginNotificationGuard();
    o.sel.append(item("b"));
    o.sel.endNotificationGuard();
    EXPECT_EQ(o.rec->received, (Texts{"Composite[(Append b -)]"}));
    o.sel.endNotificationGuard(); // no batch: nothing
    EXPECT_EQ(o.rec->received.size(), 1u);
}

TEST(ObservableSelectionTest, AnObserverThrowingAtDeliveryLeavesNoOpenBatch) {
    Observed o;
    o.rec->throwOnNotify = true;
    // Begins and ends the batch by direct calls because the observer throws at delivery. From a
    // guard's destructor the exception could not be caught here in the same way.
    o.sel.beginNotificationGuard();
    o.sel.append(item("a"));
    EXPECT_THROW(o.sel.endNotificationGuard(), std::runtime_error);
    // The batch has to be closed before observers are told. Otherwise the throw would leave it
    // open, and the next append would be collected instead of being delivered alone as "Appended
    // b".
    EXPECT_FALSE(o.sel.inCompositeNotification());
    EXPECT_THROW(o.sel.append(item("b")), std::runtime_error);
    EXPECT_TRUE(o.sel.contains(selPath("b"))) << "the change stays";
    EXPECT_EQ(o.rec->received, (Texts{"Composite[(Append a -)]", "Appended b"}));
}

TEST(ObservableSelectionTest, DestroyingASelectionWithAnOpenBatchDeliversNothing) {
    const auto rec = std::make_shared<Recorder>();
    {
        ObservableSelection sel;
        sel.addObserver(rec);
        // No matching end follows. The selection is destroyed with one op collected, and the
        // recorder, which outlives it, must not hear of it.
        sel.beginNotificationGuard();
        sel.append(item("a"));
    }
    EXPECT_TRUE(rec->received.empty());
}

TEST(ObservableSelectionTest, CopiesStartUnobservedAndNotifyNobody) {
    Observed o;
    o.sel.append(item("a"));
    o.sel.append(item("b"));
    o.rec->received.clear();
    const ObservableSelection copy(o.sel);
    // The cast selects construction from a plain Selection. It takes over the items just as the
    // copy above does, and no observers either.
    const ObservableSelection fromPlain(static_cast<const Selection&>(o.sel));
    EXPECT_EQ(copy.nbObservers(), 0u);
    EXPECT_EQ(fromPlain.nbObservers(), 0u);
    EXPECT_EQ(o.sel.nbObservers(), 1u);
    EXPECT_EQ(pathTexts(copy), (Texts{"a", "b"}));
    EXPECT_EQ(pathTexts(fromPlain), (Texts{"a", "b"}));
    EXPECT_TRUE(o.rec->received.empty());
}

TEST(ObservableSelectionTest, MoveConstructionTellsTheSourcesObserversOfAClear) {
    Observed o;
    o.sel.append(item("a"));
    o.rec->received.clear();
    // The source loses its items but keeps its observer, who hears this as a clear. The new
    // selection holds a and starts without observers.
    ObservableSelection moved(std::move(o.sel));
    EXPECT_EQ(o.rec->received, (Texts{"Cleared"}));
    EXPECT_EQ(moved.nbObservers(), 0u);
    EXPECT_EQ(o.sel.nbObservers(), 1u);
    EXPECT_EQ(pathTexts(moved), (Texts{"a"}));
    EXPECT_TRUE(o.sel.empty());

    Selection plain;
    plain.append(item("p"));
    // A plain selection has no observers to tell, but it too has to be empty after the move.
    const ObservableSelection fromPlain(std::move(plain));
    EXPECT_EQ(pathTexts(fromPlain), (Texts{"p"}));
    EXPECT_TRUE(plain.empty());
}

TEST(ObservableSelectionTest, MoveConstructionFromABatchingSourceAddsAClearOp) {
    Observed o;
    o.sel.append(item("a"));
    o.rec->received.clear();
    {
        NotificationGuard guard(o.sel);
        // The source is in the middle of a batch, so its clear is collected as an op and delivered
        // when the guard closes. The new selection starts outside any batch.
        ObservableSelection moved(std::move(o.sel));
        EXPECT_EQ(moved.size(), 1u);
        EXPECT_FALSE(moved.inCompositeNotification()) << "batch state is not taken";
    }
    EXPECT_EQ(o.rec->received, (Texts{"Composite[(Clear - -)]"}));
}

TEST(ObservableSelectionTest, AssignmentsNotifyTheTargetAndKeepBothObserverSets) {
    struct Case {
        const char* name;
        std::function<void(ObservableSelection& target, ObservableSelection& source)> assign;
        Texts sourceHears, targetHears;
    };
    // The target reports a replacement in each case. The source hears something only when it is
    // moved from, as that empties it. The casts select the overloads taking a plain Selection, and
    // even then a moved-from source tells its observers of the clear.
    const Case cases[] = {
        {"copy", [](ObservableSelection& t, ObservableSelection& s) { t = s; }, {}, {"Replaced"}},
        {"copy from plain",
         [](ObservableSelection& t, ObservableSelection& s) {
             t = static_cast<const Selection&>(s);
         },
         {},
         {"Replaced"}},
        {"move",
         [](ObservableSelection& t, ObservableSelection& s) { t = std::move(s); },
         {"Cleared"},
         {"Replaced"}},
        {"move from plain",
         [](ObservableSelection& t, ObservableSelection& s) { t = static_cast<Selection&&>(s); },
         {"Cleared"},
         {"Replaced"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Observed source, target;
        source.sel.append(item("a"));
        target.sel.append(item("x"));
        // Removes the setup's "Appended" texts on both sides, so what is left belongs to the
        // assignment.
        source.rec->received.clear();
        target.rec->received.clear();
        c.assign(target.sel, source.sel);
        EXPECT_EQ(source.rec->received, c.sourceHears);
        EXPECT_EQ(target.rec->received, c.targetHears);
        EXPECT_EQ(pathTexts(target.sel), (Texts{"a"}));
        EXPECT_EQ(source.sel.nbObservers(), 1u);
        EXPECT_EQ(target.sel.nbObservers(), 1u);
        // Assignment transfers items and not observers: the target keeps its own recorder and does
        // not gain the source's.
        EXPECT_TRUE(target.sel.hasObserver(target.rec));
        EXPECT_FALSE(target.sel.hasObserver(source.rec));
    }
}

TEST(ObservableSelectionTest, MoveAssignmentReportsTheClearBeforeTheReplace) {
    ObservableSelection source, target;
    const auto rec = std::make_shared<Recorder>();
    // One recorder on both selections puts their notifications into a single list, which makes the
    // order between them visible.
    source.addObserver(rec);
    target.addObserver(rec);
    source.append(item("a"));
    rec->received.clear();
    target = std::move(source);
    EXPECT_EQ(rec->received, (Texts{"Cleared", "Replaced"}));
}

TEST(ObservableSelectionTest, AssignmentInsideABatchAddsAReplaceWithOp) {
    Observed o;
    ObservableSelection source;
    source.append(item("a"));
    {
        NotificationGuard guard(o.sel);
        // The assignment neither ends the batch nor takes on the source's state of having none. It
        // adds one op, which carries no items, so a receiver has to read the selection for the new
        // content.
        o.sel = source;
        EXPECT_TRUE(o.sel.inCompositeNotification()) << "batch state is untouched";
    }
    EXPECT_EQ(o.rec->received, (Texts{"Composite[(ReplaceWith - -)]"}));
}

TEST(ObservableSelectionTest, SelectionErrorsDeliverNothing) {
    Observed o;
    EXPECT_THROW(o.sel.append(nullptr), std::invalid_argument);
    // The position x is not selected, which is an error, whereas a null position would have meant
    // an append. Both errors must be raised before any observer is told.
    EXPECT_THROW(o.sel.insert(item("x"), item("c")), std::invalid_argument);
    EXPECT_TRUE(o.rec->received.empty());
}

// --- Notification classes ----------------------------------------------------

TEST(SelectionNotificationTest, EveryKindIsASelectionChanged) {
    // These relations are checked at compile time. They let an observer catch any selection change
    // with a single cast to SelectionChanged, as the last lines do at run time.
    static_assert(std::is_base_of<Notification, SelectionChanged>::value, "");
    static_assert(std::is_base_of<SelectionChanged, SelectionItemAppended>::value, "");
    static_assert(std::is_base_of<SelectionChanged, SelectionItemRemoved>::value, "");
    static_assert(std::is_base_of<SelectionChanged, SelectionItemInserted>::value, "");
    static_assert(std::is_base_of<SelectionChanged, SelectionCleared>::value, "");
    static_assert(std::is_base_of<SelectionChanged, SelectionReplaced>::value, "");
    static_assert(std::is_base_of<SelectionChanged, SelectionCompositeNotification>::value, "");
    // The constructor takes the position first and the item second. Both are items of the same
    // type, so swapping them would compile.
    const SelectionItemInserted inserted(item("p"), item("i"));
    EXPECT_EQ(textOf(inserted.position()), "p");
    EXPECT_EQ(textOf(inserted.item()), "i");
    const Notification& n = inserted;
    EXPECT_NE(dynamic_cast<const SelectionChanged*>(&n), nullptr);
}

TEST(SelectionNotificationTest, CompositeAppendsOpsInOrderWithTheirFields) {
    SelectionCompositeNotification c;
    EXPECT_TRUE(c.empty());
    const auto a = item("a"), p = item("p");
    c.appendAppendOp(a);
    c.appendRemoveOp(a);
    // Takes the position before the item, while the description prints the item first: p and a
    // give "(Insert a p)".
    c.appendInsertOp(p, a);
    c.appendClearOp();
    c.appendReplaceWithOp();
    EXPECT_EQ(c.size(), 5u);
    EXPECT_FALSE(c.empty());
    EXPECT_EQ(Recorder::describe(c),
              "Composite[(Append a -)(Remove a -)(Insert a p)(Clear - -)(ReplaceWith - -)]");
    EXPECT_EQ(std::distance(c.cbegin(), c.cend()), 5);
    c.begin()->item = p; // mutable iteration
    EXPECT_EQ(c.begin()->item, p);
}

// --- Global and named selections ---------------------------------------------

TEST(GlobalSelectionTest, NothingIsInstalledAtFirst) {
    // The installed selection is shared by the whole process, so this holds only if each test that
    // installs one also uninstalls it.
    EXPECT_EQ(GlobalSelection::get(), nullptr);
    // Both calls must return a reference to the same pointer object and not merely equal pointers.
    EXPECT_EQ(&GlobalSelection::get(), &GlobalSelection::get());
}

TEST(GlobalSelectionTest, ASecondInstallationIsRefusedAndAnEmptyOneUninstalls) {
    const auto first = std::make_shared<ObservableSelection>();
    const auto second = std::make_shared<ObservableSelection>();
    GlobalSelection::initializeInstance(first);
    EXPECT_EQ(GlobalSelection::get(), first);
    try {
        GlobalSelection::initializeInstance(second);
        ADD_FAILURE() << "a second installation must throw";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot initialize global selection more than once.");
    }
    // The refused call must leave the first installation in place.
    EXPECT_EQ(GlobalSelection::get(), first);
    GlobalSelection::initializeInstance(nullptr);
    EXPECT_EQ(GlobalSelection::get(), nullptr);
    // Uninstalling when nothing is installed is allowed. After it a new selection can be
    // installed, which shows that the refusal concerns replacing one and not a second call as
    // such.
    GlobalSelection::initializeInstance(nullptr);
    GlobalSelection::initializeInstance(second);
    EXPECT_EQ(GlobalSelection::get(), second);
    GlobalSelection::initializeInstance(nullptr);
}

TEST(NamedSelectionTest, OneNameGivesOneSelectionUntilRemoved) {
    // The first request for a name creates an empty selection, and later ones return the same
    // object until the name is removed.
    const auto kept = NamedSelection::get("set");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->empty());
    EXPECT_EQ(NamedSelection::get("set"), kept);
    kept->append(item("a"));
    // Removes the library's entry, not the object: `kept` still owns the old selection with a in
    // it, while the next request for the name creates a new empty one.
    NamedSelection::remove("set");
    const auto fresh = NamedSelection::get("set");
    EXPECT_NE(fresh, kept);
    EXPECT_TRUE(fresh->empty());
    EXPECT_EQ(pathTexts(*kept), (Texts{"a"})) << "a kept pointer keeps the old selection";
    NamedSelection::remove("set");
}

TEST(NamedSelectionTest, NamesAreExactStringsAndTheEmptyOneCounts) {
    struct Case {
        const char* one;
        const char* other;
    };
    // The pairs differ by case, by one space against nothing, and by a trailing space, so folding
    // case or trimming a name would make a pair share one selection.
    const Case cases[] = {{"a", "A"}, {"", " "}, {"set", "set "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("[") + c.one + "] vs [" + c.other + "]");
        const auto one = NamedSelection::get(c.one);
        const auto other = NamedSelection::get(c.other);
        ASSERT_NE(one, nullptr);
        ASSERT_NE(other, nullptr);
        EXPECT_NE(one, other);
        NamedSelection::remove(c.one);
        NamedSelection::remove(c.other);
    }
}

TEST(NamedSelectionTest, TheReturnedReferenceStaysValidAndRemovingUnknownNamesDoesNothing) {
    // A reference to the stored pointer itself, not a copy of it. The hundred further names have
    // to leave it where it is, so the storage may not move its entries as it grows.
    std::shared_ptr<Selection>& ref = NamedSelection::get("kept");
    const Selection* original = ref.get();
    for (int i = 0; i < 100; ++i)
        NamedSelection::get("n" + std::to_string(i));
    NamedSelection::remove("never used");
    EXPECT_EQ(ref.get(), original);
    // Compares the addresses of the stored pointers, which a copy made by get would fail.
    EXPECT_EQ(&NamedSelection::get("kept"), &ref);
    for (int i = 0; i < 100; ++i)
        NamedSelection::remove("n" + std::to_string(i));
    NamedSelection::remove("kept");
}

TEST(NamedSelectionTest, NamedSelectionsAreNotObservable) {
    static_assert(!std::is_base_of<Subject, Selection>::value, "");
    // The selections that get creates are plain ones. The cast across to Subject checks the object
    // actually made, where the assertion above checks the type.
    const auto s = NamedSelection::get("plain");
    EXPECT_EQ(dynamic_cast<Subject*>(s.get()), nullptr);
    NamedSelection::remove("plain");
}

// An observer that drops the library's only owner of the selection it is told
// about, then lets delivery go on to the next observer.
class Uninstaller : public Observer {
public:
    explicit Uninstaller(std::function<void()> drop) : fDrop(std::move(drop)) {}
    void operator()(const Notification&) override {
        // Takes the callable out of the member before calling it. The drop thus runs once, however
        // many notifications follow, and the callable lives in a temporary during the call, so it
        // does not depend on this observer surviving the drop.
        if (fDrop) std::exchange(fDrop, nullptr)();
    }

private:
    std::function<void()> fDrop;
};

using Change = std::function<void(ObservableSelection&)>;

// Each change makes a selection that holds a deliver something. The "guard" entry delivers when
// its guard closes at the end of the lambda, so there the selection is dropped during the guard's
// destructor.
const std::vector<std::pair<const char*, Change>>& changesThatDeliver() {
    static const std::vector<std::pair<const char*, Change>> changes = {
        {"append", [](ObservableSelection& s) { s.append(item("b")); }},
        {"remove", [](ObservableSelection& s) { s.remove(s.front()); }},
        {"insert", [](ObservableSelection& s) { s.insert(s.front(), item("b")); }},
        {"clear", [](ObservableSelection& s) { s.clear(); }},
        {"replaceWith", [](ObservableSelection& s) { s.replaceWith(Selection()); }},
        {"guard",
         [](ObservableSelection& s) {
             NotificationGuard guard(s);
             s.append(item("b"));
         }},
        {"notify", [](ObservableSelection& s) { s.notify(SelectionCleared()); }},
    };
    return changes;
}

// The first observer drops the selection and the other two follow it, so delivery has to go on
// after the drop. `keep` owns the observers beyond the life of the selection.
void observeTwice(ObservableSelection& s, std::function<void()> drop,
                  std::vector<Observer::Ptr>& keep) {
    keep = {std::make_shared<Uninstaller>(std::move(drop)), std::make_shared<Uninstaller>(nullptr),
            std::make_shared<Recorder>()};
    for (const auto& o : keep)
        s.addObserver(o);
}

TEST(GlobalSelectionTest, AnObserverMayUninstallTheGlobalSelectionWhileItDelivers) {
    for (const auto& change : changesThatDeliver()) {
        SCOPED_TRACE(change.first);
        std::vector<Observer::Ptr> observers;
        {
            // The local pointer ends with this block, leaving the global one as the sole owner.
            // Otherwise the drop would not destroy anything and the test would prove nothing.
            auto sel = std::make_shared<ObservableSelection>();
            sel->append(item("a"));
            observeTwice(
                *sel, [] { GlobalSelection::initializeInstance(nullptr); }, observers);
            GlobalSelection::initializeInstance(sel);
        }
        std::weak_ptr<ObservableSelection> watch = GlobalSelection::get();
        // Passes a plain reference, so nothing here keeps the selection alive. It has to keep
        // itself alive until its delivery is over.
        change.second(*GlobalSelection::get());
        EXPECT_EQ(GlobalSelection::get(), nullptr);
        // Whatever held the selection during delivery must have let go of it by now.
        EXPECT_TRUE(watch.expired());
    }
}

TEST(NamedSelectionTest, AnObserverMayRemoveAnObservableNamedSelectionWhileItDelivers) {
    for (const auto& change : changesThatDeliver()) {
        SCOPED_TRACE(change.first);
        std::vector<Observer::Ptr> observers;
        auto sel = std::make_shared<ObservableSelection>();
        sel->append(item("a"));
        observeTwice(
            *sel, [] { NamedSelection::remove("observed"); }, observers);
        // Assigns through the returned reference, which puts an observable selection under a name
        // that would otherwise hold a plain one. That makes the cast further down valid.
        NamedSelection::get("observed") = sel;
        std::weak_ptr<Selection> watch = sel;
        // Gives up the test's own pointer so that the named entry is the last owner.
        sel.reset();
        change.second(static_cast<ObservableSelection&>(*NamedSelection::get("observed")));
        EXPECT_TRUE(watch.expired());
        NamedSelection::remove("observed");
    }
}

TEST(ObservableSelectionTest, RemovingItsOwnFrontReportsALiveItem) {
    Observed o;
    o.sel.append(item("a"));
    o.sel.append(item("b"));
    // The argument is taken from the selection itself. Erasing the item could end both the element
    // and the object while the notification still needs them, so the item has to be held until
    // observers were told. The batched case repeats this with back(), where the op has to keep the
    // item alive.
    o.sel.remove(o.sel.front());
    {
        NotificationGuard guard(o.sel);
        o.sel.remove(o.sel.back());
    }
    EXPECT_EQ(o.rec->received,
              (Texts{"Appended a", "Appended b", "Removed a", "Composite[(Remove b -)]"}));
    ASSERT_EQ(o.rec->lastOps.size(), 1u);
    EXPECT_EQ(textOf(o.rec->lastOps.front().item), "b");
}

// The target of a move, copy, replaceWith or swap is uninstalled (or its name
// removed) by an observer of the source or by one of its own items dying:
// the target lives until its own hooks have run, and its observers hear of
// the replacement.
class DroppingItem : public StubItem {
public:
    DroppingItem(const Path& path, std::function<void()> drop)
        : StubItem(path), fDrop(std::move(drop)) {}
    // Runs inside whatever operation releases the last pointer to the item, here a change of the
    // selection that held it.
    ~DroppingItem() override {
        if (fDrop) fDrop();
    }

private:
    std::function<void()> fDrop;
};

TEST(GlobalSelectionTest, ATargetDroppedDuringItsOwnChangeLivesUntilItsHooksRan) {
    using Install =
        std::function<ObservableSelection&(const std::shared_ptr<ObservableSelection>&)>;
    // Entry k here belongs to entry k of `drops`: one installs the target, the other removes it
    // from the same place.
    const std::vector<std::pair<const char*, Install>> owners = {
        {"global",
         [](const std::shared_ptr<ObservableSelection>& s) -> ObservableSelection& {
             GlobalSelection::initializeInstance(s);
             return *GlobalSelection::get();
         }},
        {"named",
         [](const std::shared_ptr<ObservableSelection>& s) -> ObservableSelection& {
             NamedSelection::get("target") = s;
             return static_cast<ObservableSelection&>(*NamedSelection::get("target"));
         }},
    };
    const std::function<void()> drops[] = {
        [] { GlobalSelection::initializeInstance(nullptr); },
        [] { NamedSelection::remove("target"); },
    };
    using Change = std::function<void(ObservableSelection & target, ObservableSelection & source)>;
    struct Case {
        const char* name;
        Change change;
        bool dropsByItem;     // the target's old item dies during the change
        bool dropsByObserver; // the source's observers are told during the change
    };
    // A move empties the source, so its observers are told. A copy and replaceWith leave the
    // source alone, and clear does not use it, so in those cases only the dying item can drop the
    // target. A swap hands the items over without releasing them, so there the source's observer
    // does it.
    const std::vector<Case> changes = {
        {"move", [](ObservableSelection& t, ObservableSelection& s) { t = std::move(s); }, true,
         true},
        {"copy", [](ObservableSelection& t, ObservableSelection& s) { t = s; }, true, false},
        {"replaceWith", [](ObservableSelection& t, ObservableSelection& s) { t.replaceWith(s); },
         true, false},
        {"swap", [](ObservableSelection& t, ObservableSelection& s) { std::swap(t, s); }, false,
         true},
        {"clear", [](ObservableSelection& t, ObservableSelection&) { t.clear(); }, true, false},
    };
    for (std::size_t k = 0; k < owners.size(); ++k) {
        for (const bool byItem : {false, true}) {
            for (const auto& change : changes) {
                // Skips pairs in which nothing would drop the target. Two changes remain for the
                // observer and four for the item, so with two owners there are twelve runs.
                if (!(byItem ? change.dropsByItem : change.dropsByObserver)) continue;
                SCOPED_TRACE(std::string(owners[k].first) + (byItem ? " item " : " observer ") +
                             change.name);
                ObservableSelection source;
                source.append(item("s"));
                // Exactly one of the two carries the drop: the observer of the source here, or the
                // target's old item below.
                auto uninstaller = std::make_shared<Uninstaller>(byItem ? nullptr : drops[k]);
                source.addObserver(uninstaller);
                const auto rec = std::make_shared<Recorder>();
                std::weak_ptr<ObservableSelection> watch;
                {
                    auto target = std::make_shared<ObservableSelection>();
                    // Created in place, so the target is its sole owner and the item dies when the
                    // target lets it go.
                    target->append(std::make_shared<DroppingItem>(
                        selPath("t"), byItem ? drops[k] : std::function<void()>()));
                    target->addObserver(rec);
                    watch = target;
                    owners[k].second(target);
                }
                // The pointer from lock() ends with this statement and only the reference remains,
                // so during the change the target is owned by its installed place alone.
                ObservableSelection& target = *watch.lock();
                change.change(target, source);
                EXPECT_TRUE(watch.expired());
                ASSERT_FALSE(rec->received.empty());
                // Looks at the last notification, since a target may hear others before it: a swap
                // can clear it first and then replace it.
                EXPECT_EQ(rec->received.back(),
                          std::string(change.name) == "clear" ? "Cleared" : "Replaced");
                // Empties both places whichever one was used, so that the next run can install its
                // target.
                GlobalSelection::initializeInstance(nullptr);
                NamedSelection::remove("target");
            }
        }
    }
}

// Applies each notification to a list of path texts, in order; after each
// one that is delivered alone (and after each composite) the list must equal
// the selection as it is then.
class Mirror : public Observer {
public:
    // `texts` is declared before `fSel` and so is initialised first, which is why it reads the
    // parameter and not the member. The mirror starts from the selection as it is now, so it has
    // to be created after the setup and before the change.
    explicit Mirror(const ObservableSelection& sel) : texts(pathTexts(sel)), fSel(sel) {}

    void operator()(const Notification& n) override {
        if (const auto* c = dynamic_cast<const SelectionCompositeNotification*>(&n)) {
            // The ops of a composite are applied in full before the comparison below, since the
            // selection already shows the result of the whole batch and cannot match the steps in
            // between.
            for (const auto& op : *c)
                apply(op.opType, op.item, op.pos);
        } else if (const auto* a = dynamic_cast<const SelectionItemAppended*>(&n)) {
            apply(SelectionCompositeNotification::AppendOp, a->item(), nullptr);
        } else if (const auto* r = dynamic_cast<const SelectionItemRemoved*>(&n)) {
            apply(SelectionCompositeNotification::RemoveOp, r->item(), nullptr);
        } else if (const auto* i = dynamic_cast<const SelectionItemInserted*>(&n)) {
            apply(SelectionCompositeNotification::InsertOp, i->item(), i->position());
        } else if (dynamic_cast<const SelectionCleared*>(&n)) {
            apply(SelectionCompositeNotification::ClearOp, nullptr, nullptr);
        } else if (dynamic_cast<const SelectionReplaced*>(&n)) {
            apply(SelectionCompositeNotification::ReplaceWithOp, nullptr, nullptr);
        }
        // Stays set once a mismatch was seen, so a later notification that brings the two back
        // together does not hide it.
        if (texts != pathTexts(fSel)) contradicted = true;
    }

    Texts texts;
    bool contradicted = false;

private:
    void apply(SelectionCompositeNotification::OpType type, const SceneItem::Ptr& item,
               const SceneItem::Ptr& pos) {
        // Finds the first entry with the item's text, or the end if there is none. Comparing texts
        // lets an item match another object of the same path.
        const auto at = [this](const SceneItem::Ptr& i) {
            return std::find(texts.begin(), texts.end(), textOf(i));
        };
        switch (type) {
        case SelectionCompositeNotification::AppendOp:
            texts.push_back(textOf(item));
            break;
        case SelectionCompositeNotification::RemoveOp:
            if (at(item) != texts.end()) texts.erase(at(item));
            break;
        case SelectionCompositeNotification::InsertOp:
            // Inserts before the position: with a and b listed, c at b gives a, c, b. A position
            // that is not listed yields the end, so the item is appended.
            texts.insert(at(pos), textOf(item));
            break;
        case SelectionCompositeNotification::ClearOp:
            texts.clear();
            break;
        case SelectionCompositeNotification::ReplaceWithOp:
            // Carries no items: the selection as it is when told.
            texts = pathTexts(fSel);
            break;
        }
    }

    const ObservableSelection& fSel;
};

// Selects `refill` in `sel` when it dies.
class RefillingItem : public StubItem {
public:
    RefillingItem(const std::string& own, ObservableSelection& sel, std::string refill)
        : StubItem(selPath(own)), fSel(sel), fRefill(std::move(refill)) {}
    // Runs while the selection is still in the change that released this item, so the append
    // re-enters it. It adds a plain item, which does not refill again when it dies in turn.
    ~RefillingItem() override { fSel.append(item(fRefill)); }

private:
    ObservableSelection& fSel;
    std::string fRefill;
};

TEST(ObservableSelectionTest, AnItemRefillingTheSelectionAsItDiesIsReportedAfterItsRemoval) {
    using Change = std::function<void(ObservableSelection&)>;
    // Clear and remove come first: only they are checked inside a guard too,
    // since a composite's replace op carries no items a mirror could apply.
    const std::vector<std::pair<const char*, Change>> changes = {
        {"clear", [](ObservableSelection& s) { s.clear(); }},
        // Another object of the path: the selected one dies inside remove.
        {"remove", [](ObservableSelection& s) { s.remove(item("a")); }},
        {"replaceWith",
         [](ObservableSelection& s) {
             Selection other;
             other.append(item("x"));
             s.replaceWith(other);
         }},
        {"copy",
         [](ObservableSelection& s) {
             ObservableSelection other;
             other.append(item("x"));
             s = other;
         }},
        {"move",
         [](ObservableSelection& s) {
             ObservableSelection other;
             other.append(item("x"));
             s = std::move(other);
         }},
    };
    for (const bool guarded : {false, true}) {
        // "r" is a new path, while "a" is that of the dying item, whose refill must not be taken
        // for a duplicate of the item just removed. Five changes unguarded and two guarded, with
        // two refills each, make fourteen runs.
        for (const char* refill : {"r", "a"}) {
            for (const auto& change : changes) {
                const std::string name = change.first;
                if (guarded && name != "clear" && name != "remove") continue;
                SCOPED_TRACE(std::string(change.first) + (guarded ? " guarded" : "") + " refill " +
                             refill);
                ObservableSelection sel;
                // The selection is the sole owner, so the item dies, and refills, during the
                // change.
                sel.append(std::make_shared<RefillingItem>("a", sel, refill));
                sel.append(item("b"));
                const auto mirror = std::make_shared<Mirror>(sel);
                sel.addObserver(mirror);
                if (guarded) {
                    // The guard closes at the end of this branch, so the composite has reached the
                    // mirror before the checks below.
                    NotificationGuard guard(sel);
                    change.second(sel);
                } else {
                    change.second(sel);
                }
                // Clearing a and b with refill r has to be told as a clear followed by an append,
                // which leaves r on both sides. The other way round the mirror would append r and
                // then clear, ending empty while the selection holds r.
                EXPECT_FALSE(mirror->contradicted);
                EXPECT_EQ(mirror->texts, pathTexts(sel));
                EXPECT_TRUE(sel.contains(selPath(refill)));
            }
        }
    }
}
