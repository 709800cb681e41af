// SPDX-License-Identifier: Apache-2.0
// SelectionBridge: both directions with 100,000 rows, order kept, no echo;
// UndoBridge: each command runs exactly once per do, undo and redo, macros
// are one step and one composite notification, failures leave the stack
// sound.
#include "qtFixture.h"

#include <vesk/qt/selectionBridge.h>
#include <vesk/qt/undoBridge.h>

#include <vesk/sceneItemOps.h>
#include <vesk/selectionNotification.h>
#include <vesk/selectionUndoableCommands.h>
#include <vesk/undoableCommand.h>

#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QUndoStack>

using namespace QtTestSupport;
using VeskQt::SceneModel;
using VeskQt::SelectionBridge;
using VeskQt::UndoBridge;

namespace {

// Stands in for a real edit and records which calls got through. The throw comes before the
// increment, so a refused call leaves its count unchanged. Tests keep their own pointer and can
// switch the flags after the command is pushed, making the same step fail once and work later.
class CountingCommand : public UndoableCommand {
public:
    int executes = 0, undos = 0, redos = 0;
    bool throwOnUndo = false, throwOnExecute = false, throwOnRedo = false;
    void execute() override {
        if (throwOnExecute) throw std::runtime_error("execute refused");
        ++executes;
    }
    void undo() override {
        if (throwOnUndo) throw std::runtime_error("undo refused");
        ++undos;
    }
    void redo() override {
        if (throwOnRedo) throw std::runtime_error("redo refused");
        ++redos;
    }
    // Gives execute, undo and redo counts in that order: "1 2 1" is a command executed once,
    // undone twice and redone once.
    QString counts() const { return QString("%1 %2 %3").arg(executes).arg(undos).arg(redos); }
};

// Makes its command when first run, so it names the items as they are then
// (a selection command made before the scene edit would hold stale items).
class DeferredSelect : public UndoableCommand {
public:
    explicit DeferredSelect(std::function<UndoableCommand::Ptr()> make) : fMake(std::move(make)) {}
    void execute() override {
        // The factory runs here and not in the constructor, so it sees the scene as the commands
        // before it left it. undo() and redo() use the pointer set here, so execute() has to come
        // first.
        fCmd = fMake();
        fCmd->execute();
    }
    void undo() override { fCmd->undo(); }
    // Replays the command built by execute() without asking the factory again, so the items are
    // the ones looked up on the first run.
    void redo() override { fCmd->redo(); }

private:
    std::function<UndoableCommand::Ptr()> fMake;
    UndoableCommand::Ptr fCmd;
};

// Counts whatever notification arrives, a composite as one. It does not look at the type, so it
// also serves as a scene observer in eachStepReachesTheModelAsOneComposite().
class SelectionCounter : public Observer {
public:
    int notes = 0;
    void operator()(const Notification&) override { ++notes; }
};

// Rows in the selection's ranges (QItemSelectionModel::selectedRows checks
// every row against every range, which a test of 50,000 ranges cannot afford).
int selectedRowCount(const QItemSelectionModel& qsel) {
    // Adds up range heights: one range over rows 0 to 49,999 gives 50,000. This equals the number
    // of selected rows as long as no row lies in two ranges, so selections here are made of whole
    // rows or single-index ranges.
    int rows = 0;
    for (const auto& r : qsel.selection())
        rows += r.height();
    return rows;
}

// Keeps the selection's own order, so comparing the result checks the order of picking as well as
// the content.
std::vector<std::string> selectedPaths(const ObservableSelection& s) {
    std::vector<std::string> out;
    for (const auto& i : s)
        out.push_back(PathString::string(i->path()));
    return out;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each of its data rows. A slot
// ending in _data supplies the rows for the slot of the same name without the suffix.
class TestBridges : public QObject {
    Q_OBJECT
private slots:
    // A fresh Env installs a new Scene and a new global selection, so renames, deletions and
    // selections of one test do not reach the next.
    void init() { env = std::make_unique<Env>(); }
    void cleanup() { env.reset(); }

    void qtSelectionReachesVeskInRowOrderAndBack() {
        SceneModel model(env->roots());
        fetchAll(model);
        QItemSelectionModel qsel(&model);
        // Declared after the model and the selection model it points to, so it is destroyed before
        // both. The other tests keep the same order.
        SelectionBridge bridge(&model, &qsel);
        auto sel = GlobalSelection::get();
        auto counter = std::make_shared<SelectionCounter>();
        sel->addObserver(counter);
        QSignalSpy qtChanges(&qsel, &QItemSelectionModel::selectionChanged);

        const QModelIndex grp = model.indexOf(PathString::path("|world|grp"));
        // One select() call over rows 0 to 2 of grp. It must arrive as a single notification, not
        // as three appends.
        qsel.select(QItemSelection(model.index(0, 0, grp), model.index(2, 0, grp)),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(selectedPaths(*sel),
                 (std::vector<std::string>{"|world|grp|a", "|world|grp|b", "|world|grp|c"}));
        QCOMPARE(counter->notes, 1);    // one composite
        QCOMPARE(qtChanges.count(), 1); // no echo back into Qt
        // Picking one more row appends it; deselecting removes.
        qsel.select(model.indexOf(PathString::path("|world|cam")),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        qsel.select(model.index(1, 0, grp),
                    QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        // The order is that of picking, not of rows: b drops out of the middle, a and c keep their
        // places, and cam goes last although it stands above grp in the tree.
        QCOMPARE(selectedPaths(*sel),
                 (std::vector<std::string>{"|world|grp|a", "|world|grp|c", "|world|cam"}));

        // Vesk to Qt: one select per notification, and no echo into Vesk.
        counter->notes = 0;
        qtChanges.clear();
        // The item lies across the gateway: "|world|set" is the path in the outer runtime and
        // "/stage/cube" the one in the nested runtime.
        sel->append(env->item("|world|set,/stage/cube"));
        QCOMPARE(counter->notes, 1);
        QCOMPARE(qtChanges.count(), 1);
        QVERIFY(qsel.isSelected(model.indexOf(PathString::path("|world|set,/stage/cube"))));
        // The bridge also moves Qt's current index to the appended item, besides selecting its
        // row.
        QCOMPARE(qsel.currentIndex(), model.indexOf(PathString::path("|world|set,/stage/cube")));
        sel->remove(env->item("|world|grp|a"));
        QVERIFY(!qsel.isSelected(model.index(0, 0, grp)));
        sel->clear();
        QVERIFY(!qsel.hasSelection());
        // One each for append, remove and clear. If Qt's own selectionChanged were passed back
        // into Vesk as further edits, the count would be higher.
        QCOMPARE(counter->notes, 3);
        sel->removeObserver(counter);
    }

    void aVeskSelectionOfRowsNotFetchedFetchesThem() {
        // fetchAll() is left out on purpose: ball lies below world, set and stage, none of which
        // this test has fetched when the selection changes.
        SceneModel model(env->roots());
        QItemSelectionModel qsel(&model);
        SelectionBridge bridge(&model, &qsel);
        GlobalSelection::get()->append(env->item("|world|set,/stage/ball"));
        const QModelIndex ball = model.indexOf(PathString::path("|world|set,/stage/ball"));
        QVERIFY(ball.isValid());
        QVERIFY(qsel.isSelected(ball));
    }

    void roundTripsOf100000RowsBothWays() {
        VeskRef::Runtime::Ptr big = VeskRef::Runtime::create("big", '|');
        // Gives one root, "all", whose children are named from n1. Rows count from 0, so row r is
        // |all|n(r+1); the path checks below rely on this offset.
        big->scene().generate(100000, "all", 100000);
        SceneModel model(big->rootItems());
        const QModelIndex all = model.index(0, 0);
        model.fetchMore(all);
        const int n = model.rowCount(all);
        QCOMPARE(n, 100000);
        QItemSelectionModel qsel(&model);
        SelectionBridge bridge(&model, &qsel);
        auto sel = GlobalSelection::get();

        // Qt to Vesk: one range of 100,000 rows.
        qsel.select(QItemSelection(model.index(0, 0, all), model.index(n - 1, 0, all)),
                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(sel->size(), std::size_t(100000));
        QCOMPARE(PathString::string(sel->front()->path()), std::string("|all|n1"));
        QCOMPARE(PathString::string(sel->back()->path()), std::string("|all|n100000"));
        qsel.clearSelection();
        QVERIFY(sel->empty());

        // Vesk to Qt: every other row, in reverse order, in one guard; the
        // Vesk order stays as picked and Qt shows the same rows.
        {
            // The guard holds the notifications back until the block closes, so the bridge handles
            // the appends together. The checks on Qt have to stand after the closing brace.
            NotificationGuard guard(*sel);
            // With n = 100,000 this visits rows 99,999, 99,997 and so on down to 1, which is
            // 50,000 items. The first one appended is n100000, hence the front checked below, and
            // row n - 2 = 99,998 is skipped.
            for (int r = n - 1; r >= 0; r -= 2)
                sel->append(model.item(model.index(r, 0, all)));
        }
        QCOMPARE(selectedRowCount(qsel), n / 2);
        QVERIFY(qsel.isSelected(model.index(n - 1, 0, all)));
        QVERIFY(!qsel.isSelected(model.index(n - 2, 0, all)));
        QCOMPARE(PathString::string(sel->front()->path()), std::string("|all|n100000"));
        QCOMPARE(sel->size(), std::size_t(n / 2));
        sel->clear();
        QVERIFY(!qsel.hasSelection());
        // Vesk to Qt: a block picked in reverse order is one range, since
        // every later QItemSelectionModel operation costs per range.
        {
            NotificationGuard guard(*sel);
            for (int r = n - 1; r >= 0; --r)
                sel->append(model.item(model.index(r, 0, all)));
        }
        QCOMPARE(qsel.selection().size(), 1);
        QCOMPARE(selectedRowCount(qsel), n);
        // A replaced Vesk selection is one pass.
        Selection everything;
        for (int r = 0; r < n; ++r)
            everything.append(model.item(model.index(r, 0, all)));
        // Same items, but now in row order instead of reversed. The check for n50001 at the front
        // further down depends on this; with the reversed order kept, n100000 would be there.
        sel->replaceWith(everything);
        QCOMPARE(selectedRowCount(qsel), n);
        QCOMPARE(sel->size(), std::size_t(n));

        // Qt to Vesk, deselecting: the first half as one range, then every
        // other row of a block as single rows (QItemSelectionModel itself is
        // quadratic in fragments, so the block is kept small).
        qsel.select(QItemSelection(model.index(0, 0, all), model.index(n / 2 - 1, 0, all)),
                    QItemSelectionModel::Deselect);
        // Rows 0 to 49,999 are gone, so row 50,000, named n50001, is now the first.
        QCOMPARE(sel->size(), std::size_t(n / 2));
        QCOMPARE(PathString::string(sel->front()->path()), std::string("|all|n50001"));
        // The block ends before row 52,000. The loop takes rows 50,001, 50,003 and so on to
        // 51,999, which is 1,000 single-row ranges, leaving 50,000 - 1,000 = 49,000 selected.
        const int block = n / 2 + 2000;
        QItemSelection odd;
        for (int r = n / 2 + 1; r < block; r += 2)
            odd.append(QItemSelectionRange(model.index(r, 0, all)));
        qsel.select(odd, QItemSelectionModel::Deselect);
        QCOMPARE(sel->size(), std::size_t(n / 2 - 1000));
        QCOMPARE(selectedRowCount(qsel), n / 2 - 1000);
        // Vesk to Qt, removing every other row of the next block, in one guard.
        {
            NotificationGuard guard(*sel);
            // Takes rows 52,001 to 53,999 in steps of two, another 1,000, leaving 48,000. Row
            // block + 1 = 52,001 is the first removed and row 52,002 stays, as checked below.
            for (int r = block + 1; r < block + 2000; r += 2)
                sel->remove(model.item(model.index(r, 0, all)));
        }
        QCOMPARE(sel->size(), std::size_t(n / 2 - 2000));
        QCOMPARE(selectedRowCount(qsel), n / 2 - 2000);
        QVERIFY(!qsel.isSelected(model.index(block + 1, 0, all)));
        QVERIFY(qsel.isSelected(model.index(block + 2, 0, all)));
        // A cleared Vesk selection clears Qt.
        sel->clear();
        QVERIFY(!qsel.hasSelection());
        QCOMPARE(selectedRowCount(qsel), 0);
    }

    void rowsRemovedByTheSceneLeaveTheVeskSelectionAlone() {
        SceneModel model(env->roots());
        fetchAll(model);
        QItemSelectionModel qsel(&model);
        SelectionBridge bridge(&model, &qsel);
        auto sel = GlobalSelection::get();
        sel->append(env->item("|world|cam"));
        QUndoStack stack;
        UndoBridge undo(&stack);
        // Deleting cam removes its row, and Qt drops a removed row from its selection by itself.
        // The bridge must not take that for a deselection by the user, or undo would have no
        // selected item to show again.
        undo.execute(SceneItemOps::sceneItemOps(env->item("|world|cam"))->deleteItemCmd(),
                     "delete");
        QCOMPARE(sel->size(), std::size_t(1));
        stack.undo(); // the row comes back selected
        QVERIFY(qsel.isSelected(model.indexOf(PathString::path("|world|cam"))));
    }

    void withFollowingRenamedAndMovedItemsStaySelectedInPlace() {
        SceneModel model(env->roots());
        fetchAll(model);
        QItemSelectionModel qsel(&model);
        SelectionBridge bridge(&model, &qsel);
        auto sel = GlobalSelection::get();
        for (const char* p : {"|world|cam", "|world|grp|b", "|world|box"})
            sel->append(env->item(p));
        QSignalSpy moves(&model, &SceneModel::pathsChanged);
        QUndoStack stack;
        UndoBridge undo(&stack);
        // renameItemCmd() hands back a command that has already run, so it goes to pushExecuted();
        // execute() would run the rename a second time.
        auto rename = [&](const char* p, const char* to) {
            undo.pushExecuted(SceneItemOps::sceneItemOps(env->item(p))
                                  ->renameItemCmd(PathComponent(to))
                                  .undoableCommand,
                              "rename");
        };
        // Without following, the selection keeps the paths it had.
        rename("|world|cam", "camera");
        QCOMPARE(moves.count(), 1);
        // The item is now called camera, but the selection still holds the old path. The undo
        // below makes scene and selection agree again before following is switched on.
        QCOMPARE(selectedPaths(*sel).front(), std::string("|world|cam"));
        stack.undo();
        bridge.setFollowSceneChanges(true);
        QVERIFY(bridge.followsSceneChanges());
        // The selected item itself is not renamed; its path changes through its parent, from
        // |world|grp|b to |world|group|b, and following has to cover that too.
        rename("|world|grp", "group"); // an ancestor of a selected item
        rename("|world|cam", "camera");
        QCOMPARE(selectedPaths(*sel),
                 (std::vector<std::string>{"|world|camera", "|world|group|b", "|world|box"}));
        QVERIFY(qsel.isSelected(model.indexOf(PathString::path("|world|group|b"))));
        // Unlike the rename, insertChildCmd() returns a command that has not run yet, so the
        // bridge executes it.
        undo.execute(Hierarchy::hierarchy(env->item("|world|group"))
                         ->insertChildCmd(env->item("|world|box"), nullptr),
                     "move");
        // box was selected last and stays last: the moved item takes over the old entry's place.
        QCOMPARE(selectedPaths(*sel).back(), std::string("|world|group|box"));
        // Three steps are undone here: the move and the two renames made while following. The
        // first rename is no longer in the stack, since pushing a new step discards undone ones.
        // Following has to work backwards as well.
        while (stack.canUndo())
            stack.undo();
        QCOMPARE(selectedPaths(*sel),
                 (std::vector<std::string>{"|world|cam", "|world|grp|b", "|world|box"}));
        for (const char* p : {"|world|cam", "|world|grp|b", "|world|box"})
            QVERIFY(qsel.isSelected(model.indexOf(PathString::path(p))));
        bridge.setFollowSceneChanges(false);
        QVERIFY(!bridge.followsSceneChanges());
    }

    // The number picks the branch of the switch in the test: 0 and 3 group the edit and the
    // selection in a macro, 1 in one composite command, 2 does both directly under notification
    // guards.
    void qtShowsTheVeskSelectionAfterAStepThatChangesSceneAndSelection_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("macro") << 0;
        QTest::newRow("composite command") << 1;
        QTest::newRow("host guards, scene then selection") << 2;
        QTest::newRow("rename and select") << 3;
    }
    void qtShowsTheVeskSelectionAfterAStepThatChangesSceneAndSelection() {
        QFETCH(int, how);
        SceneModel model(env->roots());
        fetchAll(model);
        QItemSelectionModel qsel(&model);
        SelectionBridge bridge(&model, &qsel);
        auto sel = GlobalSelection::get();
        sel->append(env->item("|world|box"));
        QUndoStack stack;
        UndoBridge undo(&stack);
        const char* target = how == 3 ? "|world|crate" : "|world|grp|box";
        // The two edits differ in state: the rename comes back already executed, the move does
        // not. The callers below have to take this into account.
        auto edit = [&]() -> UndoableCommand::Ptr {
            auto box = env->item("|world|box");
            if (how == 3)
                return SceneItemOps::sceneItemOps(box)
                    ->renameItemCmd(PathComponent("crate"))
                    .undoableCommand;
            return Hierarchy::hierarchy(env->item("|world|grp"))->insertChildCmd(box, nullptr);
        };
        // Looks up the target path when called, so it may run only after the edit has put the item
        // there.
        auto selectCmd = [&] {
            Selection next;
            next.append(env->item(target));
            return std::make_shared<SelectionReplaceWith>(sel, next);
        };
        switch (how) {
        case 0:
        case 3: {
            UndoBridge::Macro m(undo, "move and select");
            auto cmd = edit();
            // Only the move still has to run; the rename ran when edit() made it. After this line
            // both are executed, and pushExecuted() fits both.
            if (how == 0) cmd->execute();
            undo.pushExecuted(cmd, "move");
            undo.execute(selectCmd(), "select");
            break;
        }
        case 1: {
            auto both = std::make_shared<CompositeUndoableCommand>();
            both->append(edit());
            // When the composite is put together box has not moved, so |world|grp|box does not
            // exist yet. The lookup has to wait until the composite has executed its first child.
            both->append(std::make_shared<DeferredSelect>(selectCmd));
            undo.execute(both, "move and select");
            break;
        }
        case 2: {
            auto cmd = edit();
            {
                // Guards are destroyed in reverse order, so the selection's notification goes out
                // before the scene's. The bridge is then told of an item at a path whose move the
                // model has not heard of yet.
                NotificationGuard sceneGuard(Scene::instance());
                NotificationGuard selectionGuard(*sel);
                cmd->execute();
                sel->replaceWith([&] {
                    Selection s;
                    s.append(env->item(target));
                    return s;
                }());
            }
            // The command ran inside the guards, so it is recorded without running again.
            undo.pushExecuted(cmd, "move");
            break;
        }
        }
        auto shown = [&] {
            QStringList out;
            for (const auto& i : qsel.selectedIndexes())
                out << pathText(i);
            return out.join(' ');
        };
        // What Qt must show: the rows of the Vesk selection's items.
        auto expected = [&] {
            QStringList out;
            // An item whose path has no row in the model is left out, because Qt has no index to
            // select for it.
            for (const auto& i : *sel)
                if (model.indexOf(i->path()).isValid())
                    out << QString::fromStdString(PathString::string(i->path()));
            return out.join(' ');
        };
        QCOMPARE(selectedPaths(*sel), std::vector<std::string>{target});
        QCOMPARE(shown(), QString(target));
        if (how == 2) return; // the host's edit has no selection undo
        stack.undo();
        // Compares Qt with whatever the Vesk selection holds after the undo, so the check is that
        // both sides agree, not that a given path is selected.
        QCOMPARE(shown(), expected());
        stack.redo();
        QCOMPARE(shown(), QString(target));
    }

    // The selection's notification comes first and the bridge fetches the
    // row the item moves under (a leaf until now), which lists the moved item
    // already; the move that follows must not add a second row of it.
    void aRowFetchedByTheSelectionBeforeTheMoveArrivesIsShownOnce() {
        SceneModel model(env->roots());
        fetchAll(model);
        QItemSelectionModel qsel(&model);
        SelectionBridge bridge(&model, &qsel);
        QStringList twice;
        // Runs inside the insert and move signals, so a doubled row is caught even if a later
        // update would remove it again before the test's final checks.
        auto check = [&](const QModelIndex& parent) {
            QSet<QString> seen;
            for (int r = 0; r < model.rowCount(parent); ++r) {
                const QString p = pathText(model.index(r, 0, parent));
                if (seen.contains(p)) twice << p;
                seen.insert(p);
            }
        };
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex& p, int, int) { check(p); });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [&](const QModelIndex&, int, int, const QModelIndex& to, int) { check(to); });
        auto sel = GlobalSelection::get();
        {
            // The order of the guards sets up the case: the selection guard, declared last, is
            // released first, and the scene's move is announced only after it.
            NotificationGuard sceneGuard(Scene::instance());
            NotificationGuard selectionGuard(*sel);
            auto moved = Hierarchy::hierarchy(env->item("|world|grp|a"))
                             ->insertChild(env->item("|world|box"), nullptr);
            sel->clear();
            sel->append(moved);
        }
        QCOMPARE(twice, QStringList());
        // Beyond the absence of doubled rows, the model must match one built from the scene as it
        // is now.
        QCOMPARE(diffWithFresh(model, env->roots()), QString());
        QCOMPARE(qsel.selectedRows().size(), 1);
        QCOMPARE(pathText(qsel.selectedRows().front()), QString("|world|grp|a|box"));
    }

    void aMacroWhoseChildFailsIsRunBackAndStaysInTheHistory_data() {
        QTest::addColumn<bool>("onRedo");
        QTest::newRow("undo fails") << false;
        QTest::newRow("redo fails") << true;
    }
    // The failing command sits between two renames, so in either direction one rename has already
    // been undone or redone when it throws. The macro must then reverse that rename, leaving the
    // scene as it was before the call.
    void aMacroWhoseChildFailsIsRunBackAndStaysInTheHistory() {
        QFETCH(bool, onRedo);
        SceneModel model(env->roots());
        fetchAll(model);
        QUndoStack stack;
        UndoBridge undo(&stack);
        QSignalSpy failed(&undo, &UndoBridge::commandFailed);
        auto rename = [&](const char* p, const char* to) {
            undo.pushExecuted(SceneItemOps::sceneItemOps(env->item(p))
                                  ->renameItemCmd(PathComponent(to))
                                  .undoableCommand,
                              "rename");
        };
        auto middle = std::make_shared<CountingCommand>();
        const std::string before = env->dump();
        {
            UndoBridge::Macro m(undo, "three");
            rename("|world|grp|a", "a1");
            undo.execute(middle, "middle");
            rename("|world|grp|c", "c1");
        }
        const std::string done = env->dump();
        if (onRedo) {
            stack.undo();
            QCOMPARE(env->dump(), before);
            middle->throwOnRedo = true;
            stack.redo();
            QCOMPARE(env->dump(), before); // a1 run back
            // Index 0 with a count of 1, checked below, means the step is still there to be
            // redone.
            QCOMPARE(stack.index(), 0);
        } else {
            middle->throwOnUndo = true;
            stack.undo();
            // Undo runs from the last child: c1 goes back to c, then the middle command throws, so
            // c has to be renamed to c1 again. a1 was not reached.
            QCOMPARE(env->dump(), done); // c1 run forward again
            QCOMPARE(stack.index(), 1);
        }
        QCOMPARE(failed.count(), 1);
        // The report carries the text of the whole macro, not "middle", the text of the child that
        // threw.
        QCOMPARE(failed.at(0).at(0).toString(), QString("three"));
        QCOMPARE(stack.count(), 1);
        QCOMPARE(diffWithFresh(model, env->roots()), QString());
        // Once the command works again, the step does too.
        middle->throwOnUndo = middle->throwOnRedo = false;
        if (onRedo) {
            stack.redo();
            QCOMPARE(env->dump(), done);
        } else {
            stack.undo();
            QCOMPARE(env->dump(), before);
        }
        // Still one: the second attempt worked and reported nothing.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(diffWithFresh(model, env->roots()), QString());
    }

    void eachCommandRunsExactlyOncePerDoUndoAndRedo() {
        QUndoStack stack;
        UndoBridge undo(&stack);
        auto a = std::make_shared<CountingCommand>();
        QVERIFY(undo.execute(a, "a"));
        // QUndoStack::push() calls redo() on the command it receives. A redo count of 0 shows that
        // this first call is not passed on to the Vesk command.
        QCOMPARE(a->counts(), QString("1 0 0"));
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.undoText(), QString("a"));
        stack.undo();
        QCOMPARE(a->counts(), QString("1 1 0"));
        stack.redo();
        QCOMPARE(a->counts(), QString("1 1 1"));
        QCOMPARE(UndoBridge::command(stack.command(0)), UndoableCommand::Ptr(a));
        // An executed command is pushed without running again.
        auto b = std::make_shared<CountingCommand>();
        // The caller vouches that b has run; the execute count stays 0 because the bridge does not
        // run it.
        QVERIFY(undo.pushExecuted(b, "b"));
        QCOMPARE(b->counts(), QString("0 0 0"));
        stack.undo();
        stack.undo();
        QCOMPARE(b->counts(), QString("0 1 0"));
        // The first undo takes b and the second takes a, which had been undone once already, hence
        // "1 2 1".
        QCOMPARE(a->counts(), QString("1 2 1"));
        // A null command is refused with false and no exception. The count stays 2 because undone
        // steps remain in the stack until something new is pushed.
        QVERIFY(!undo.execute(nullptr, "none"));
        QCOMPARE(stack.count(), 2);
    }

    void aMacroIsOneStepAndOneCompositeNotification() {
        QUndoStack stack;
        UndoBridge undo(&stack);
        auto counter = std::make_shared<SceneCounter>();
        Scene::instance().addObserver(counter);
        auto a = std::make_shared<CountingCommand>(), b = std::make_shared<CountingCommand>();
        {
            UndoBridge::Macro outer(undo, "group of edits");
            undo.execute(a, "a");
            {
                UndoBridge::Macro inner(undo, "inner"); // nested: only counts
                undo.pushExecuted(SceneItemOps::sceneItemOps(env->item("|world|box"))
                                      ->duplicateItemCmd()
                                      .undoableCommand,
                                  "dup");
                undo.execute(SceneItemOps::sceneItemOps(env->item("|world|cam"))->deleteItemCmd(),
                             "del");
            }
            undo.execute(b, "b");
            QVERIFY(undo.inMacro());
            // The children have run, but the stack gets nothing until the outer macro closes;
            // closing the inner one pushes nothing either.
            QCOMPARE(stack.count(), 0);
            // The copy and the deletion have already changed the scene. Their notifications are
            // held back and leave as one composite when the macro ends.
            QCOMPARE(counter->singles + counter->composites, 0);
        }
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.undoText(), QString("group of edits"));
        QCOMPARE(counter->composites, 1);
        QCOMPARE(counter->singles, 0);
        const std::string done = env->dump();
        stack.undo();
        QCOMPARE(counter->composites, 2);
        QCOMPARE(a->counts(), QString("1 1 0"));
        QCOMPARE(b->counts(), QString("1 1 0"));
        QVERIFY(env->item("|world|cam"));
        // box1 is the name the copy was given; undo has to remove it along with bringing cam back.
        QVERIFY(!env->item("|world|box1"));
        stack.redo();
        QCOMPARE(counter->composites, 3);
        QCOMPARE(counter->singles, 0);
        QCOMPARE(a->counts(), QString("1 1 1"));
        QCOMPARE(env->dump(), done);
        // An empty macro pushes nothing.
        undo.beginMacro("empty");
        undo.endMacro();
        QCOMPARE(stack.count(), 1);
        Scene::instance().removeObserver(counter);
    }

    void failuresPushNothingOrDropTheStep() {
        QUndoStack stack;
        UndoBridge undo(&stack);
        QSignalSpy failed(&undo, &UndoBridge::commandFailed);
        auto bad = std::make_shared<CountingCommand>();
        bad->throwOnExecute = true;
        // A failing execute() throws to its caller and does not emit commandFailed: the signal
        // count checked further down is 1, from the undo alone.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, undo.execute(bad, "bad"));
        QCOMPARE(stack.count(), 0);
        auto a = std::make_shared<CountingCommand>(), b = std::make_shared<CountingCommand>();
        undo.execute(a, "a");
        undo.execute(b, "b");
        b->throwOnUndo = true;
        stack.undo();
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QString("b"));
        // A single command that fails on undo is dropped from the stack, whereas a macro run back
        // after a failure keeps its place, as the macro test above checks.
        QCOMPARE(stack.count(), 1); // the failed step is gone, "a" stays
        QCOMPARE(stack.undoText(), QString("a"));
        stack.undo();
        QCOMPARE(a->counts(), QString("1 1 0"));
    }

    void eachStepReachesTheModelAsOneComposite() {
        VeskRef::Runtime::Ptr big = VeskRef::Runtime::create("big", '|');
        big->scene().generate(3001, "all", 3000);
        SceneModel model(big->rootItems());
        const QModelIndex all = model.index(0, 0);
        model.fetchMore(all);
        QCOMPARE(model.rowCount(all), 3000);
        SceneItemList many;
        for (int r = 1000; r < 2000; ++r)
            many.push_back(model.item(model.index(r, 0, all)));
        QUndoStack stack;
        UndoBridge undo(&stack);
        // Created after fetchMore(), so the 3,000 rows listed then are not counted among the
        // insertions.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        undo.execute(big->deleteItemsCmd(many), "Delete 1000");
        QCOMPARE(model.rowCount(all), 2000);
        // The undone deletes reach the scene's observers as one composite and
        // come back as one block of rows (each single add would make the
        // model list all 3,000 children again).
        auto heard = std::make_shared<SelectionCounter>();
        // Attached around the undo alone, so the notification of the delete itself is not counted.
        Scene::instance().addObserver(heard);
        stack.undo();
        Scene::instance().removeObserver(heard);
        QCOMPARE(heard->notes, 1);
        QCOMPARE(model.rowCount(all), 3000);
        QCOMPARE(inserted.count(), 1);
        // The signal's arguments are parent, first and last row. Rows 1000 to 1999, both included,
        // are the 1,000 deleted items back in their old place.
        QCOMPARE(inserted.at(0).at(1).toInt(), 1000);
        QCOMPARE(inserted.at(0).at(2).toInt(), 1999);
        QCOMPARE(model.item(model.index(1000, 0, all))->path(), many.front()->path());
        stack.redo();
        QCOMPARE(model.rowCount(all), 2000);
    }

    void aStackDestroyedFirstIsReportedNotUsed() {
        auto stack = std::make_unique<QUndoStack>();
        UndoBridge undo(stack.get());
        QSignalSpy failed(&undo, &UndoBridge::commandFailed);
        auto a = std::make_shared<CountingCommand>();
        undo.beginMacro("group");
        undo.execute(a, "a");
        // Destroyed while the macro is open and already holds an executed command, so the bridge
        // has a finished edit but nowhere to push it.
        stack.reset();
        QVERIFY(!undo.stack());
        undo.endMacro(); // the open macro is dropped and reported
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QString("group"));
        auto b = std::make_shared<CountingCommand>();
        // Execute checks for the stack before running the command. Running it first would change
        // the scene with no way to undo it.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, undo.execute(b, "b"));
        QCOMPARE(b->counts(), QString("0 0 0")); // refused before it ran
        QVERIFY_THROWS_EXCEPTION(std::logic_error, undo.pushExecuted(b, "b"));
        // And a stack outliving its bridge still undoes and redoes.
        QUndoStack kept;
        auto c = std::make_shared<CountingCommand>();
        {
            // The bridge goes at the end of the block, while its command stays in the stack, so
            // the command must not reach back to the bridge when it is undone.
            UndoBridge shortLived(&kept);
            shortLived.execute(c, "c");
            c->throwOnUndo = true;
        }
        // The undo throws inside c with no bridge left to report it. The exception must not come
        // out of undo(), and the failed step is dropped as usual.
        kept.undo();
        QCOMPARE(kept.count(), 0);
    }

private:
    // Held by pointer so that init() and cleanup() can build and destroy it around each test.
    // Models and bridges are locals of the test functions and are gone by the time cleanup() runs.
    std::unique_ptr<Env> env;
};

// Supplies main() with an application object and runs the slots. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestBridges)
#include "test_bridges.moc"
