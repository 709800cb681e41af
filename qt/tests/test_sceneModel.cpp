// SPDX-License-Identifier: Apache-2.0
// SceneModel over the reference runtime: lazy rows, user-interface data,
// filters, the minimal model signals of each scene change, persistent indexes
// across edits and undos, and a randomized run of edits, undos and redos
// under QAbstractItemModelTester that keeps the model equal to a fresh one.
#include "qtFixture.h"

#include <vesk/qt/undoBridge.h>

#include <vesk/sceneItemOps.h>
#include <vesk/undoableCommand.h>

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QUndoStack>

#include <functional>
#include <random>

using namespace QtTestSupport;
using VeskQt::SceneModel;

namespace {

// Walks the trees with an explicit stack instead of recursion and returns the roots along with
// their descendants, parents before children. Items are taken from the back, so the last sibling
// comes first: a root with children a and b gives root, b and b's subtree, then a. The random test
// picks by position in this list, so its order is part of what a seed reproduces.
SceneItemList allItems(const SceneItemList& roots) {
    SceneItemList out;
    std::vector<SceneItem::Ptr> todo(roots.begin(), roots.end());
    while (!todo.empty()) {
        auto i = todo.back();
        todo.pop_back();
        out.push_back(i);
        for (const auto& c : Hierarchy::hierarchy(i)->children())
            todo.push_back(c);
    }
    return out;
}

// Records the structural signals of a model as short words.
struct SignalLog {
    // The lambdas hold this, so a log has to stay at one address while the model can signal; it
    // must not be copied or moved. Signals sent before it is built are not recorded, which is why
    // the tests build it after their first fetches.
    explicit SignalLog(QAbstractItemModel& m) {
        QObject::connect(&m, &QAbstractItemModel::rowsInserted, [this] { words << "inserted"; });
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [this] { words << "removed"; });
        QObject::connect(&m, &QAbstractItemModel::rowsMoved, [this] { words << "moved"; });
        QObject::connect(&m, &QAbstractItemModel::dataChanged, [this] { words << "data"; });
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { words << "reset"; });
        QObject::connect(&m, &QAbstractItemModel::layoutChanged, [this] { words << "layout"; });
    }
    // Hands over the words and leaves the log empty, so a result covers just the signals since the
    // last call. Two moves and a data change read as "moved moved data", in the order they were
    // sent.
    QString take() {
        QStringList w;
        w.swap(words);
        return w.join(' ');
    }
    QStringList words;
};

// An item without a path, which no real row can match. The invalidate test sends it to stand for
// the whole scene rather than for one subtree.
class EmptyPathItem : public SceneItem {
public:
    EmptyPathItem() : SceneItem(Path()) {}
    std::string nodeType() const override { return "none"; }
};

} // namespace

class TestSceneModel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init and cleanup around each test function, and around each data row of the
    // random test, so edits left applied by one run never reach the next. Models are locals of the
    // test functions and are gone before cleanup drops the scene they look at.
    void init() { env = std::make_unique<Env>(); }
    void cleanup() { env.reset(); }

    void opensWithTheRootRowsOnlyAndFetchesOnDemand() {
        VeskRef::Runtime::Ptr big = VeskRef::Runtime::create("big", '|');
        // With this many nodes a model that read the tree eagerly would be slow to open; here just
        // the one root row exists until a fetch.
        big->scene().generate(200000, "world", 10);
        SceneModel model(big->rootItems());
        QCOMPARE(model.rowCount(), 1);
        const QModelIndex world = model.index(0, 0);
        QCOMPARE(world.data().toString(), QString("world"));
        QVERIFY(model.hasChildren(world));
        QVERIFY(model.canFetchMore(world));
        // A row not yet fetched says it has children but counts none, which is how a view knows to
        // draw an arrow and ask for more. After the fetch the count is 10, the fan-out given to
        // generate, and the rows below those are again unfetched.
        QCOMPARE(model.rowCount(world), 0);
        model.fetchMore(world);
        QVERIFY(!model.canFetchMore(world));
        QCOMPARE(model.rowCount(world), 10);
        QVERIFY(model.canFetchMore(model.index(0, 0, world)));
        // A path found through rows fetched on the way.
        const Path deep = big->pathOf(
            big->scene().node(big->nodeAt(PathString::path("|world|n1"))).children.at(3));
        // The flag lets the lookup fetch the missing rows above the path, here those of n1. The
        // plain indexOf that follows then finds the same index.
        const QModelIndex i = model.index(deep, true);
        QVERIFY(i.isValid());
        QCOMPARE(model.path(i), deep);
        QCOMPARE(model.indexOf(deep), i);
    }

    void showsNamesIconsTooltipsCellInfoAndItems() {
        SceneModel model(env->roots());
        fetchAll(model);
        const QModelIndex box = model.indexOf(PathString::path("|world|box"));
        QVERIFY(box.isValid());
        QCOMPARE(box.data().toString(), QString("box"));
        QCOMPARE(box.data(Qt::ToolTipRole).toString(), QString("Mesh |world|box"));
        QVERIFY(!box.data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!box.data(Qt::ForegroundRole).isValid());
        const auto item = box.data(SceneModel::ItemRole).value<SceneItem::Ptr>();
        QVERIFY(item);
        QCOMPARE(PathString::string(item->path()), std::string("|world|box"));
        QCOMPARE(box.data(SceneModel::PathRole).value<Path>(), item->path());
        QCOMPARE(box.data(SceneModel::NodeTypeRole).toString(), QString("Mesh"));
        // A hidden item is dimmed with the runtime's grey.
        const QModelIndex b = model.indexOf(PathString::path("|world|grp|b"));
        QCOMPARE(b.data(Qt::ForegroundRole).value<QColor>(), QColor(128, 128, 128));
        // The nested runtime's items hang below their gateway.
        const QModelIndex stage = model.indexOf(PathString::path("|world|set,/stage"));
        QVERIFY(stage.isValid());
        QCOMPARE(stage.parent(), model.indexOf(PathString::path("|world|set")));
        QCOMPARE(pathText(model.index(0, 0, stage)), QString("|world|set,/stage/cube"));
        // A host's own icons.
        int asked = 0;
        // The box's icon was already read once with the built-in icons, so a count of 1 after two
        // more reads shows both that the new provider is consulted and that its answer is then
        // reused.
        model.setIconProvider([&](const Icon& icon) {
            ++asked;
            return SceneModel::builtinIcon(Icon(icon.text1 == "mesh" ? "camera" : icon.text1));
        });
        QVERIFY(!box.data(Qt::DecorationRole).value<QIcon>().isNull());
        QVERIFY(!box.data(Qt::DecorationRole).value<QIcon>().isNull());
        QCOMPARE(asked, 1); // cached per icon description
        for (const char* name : {"xform", "mesh", "camera", "light", "gateway", "group", "other"})
            QVERIFY(!SceneModel::builtinIcon(Icon(name)).isNull());
        QVERIFY(SceneModel::builtinIcon(Icon()).isNull());
    }

    // Duplicates grow the runtime's node storage many times over; each new
    // row shows its item's type and icon.
    void duplicatedRowsShowTheirTypeAndIcon() {
        SceneModel model(env->roots());
        fetchAll(model);
        // The rows are fetched beforehand, so the 64 new ones come in through change notifications
        // and not through a fetch. With the three children grp starts with, that makes 67.
        for (int k = 0; k < 64; ++k)
            SceneItemOps::sceneItemOps(env->item("|world|grp|a"))->duplicateItem();
        const QModelIndex grp = model.indexOf(PathString::path("|world|grp"));
        QCOMPARE(model.rowCount(grp), 67);
        for (int r = 0; r < model.rowCount(grp); ++r) {
            const QModelIndex i = model.index(r, 0, grp);
            QCOMPARE(i.data(SceneModel::NodeTypeRole).toString(), QString("Mesh"));
            QVERIFY(!i.data(Qt::DecorationRole).value<QIcon>().isNull());
        }
    }

    void aFilterListsFilteredChildren() {
        SceneModel model(env->roots());
        // The flag's value of false leaves out hidden items. Of grp's a, b and c, b is hidden, so
        // two rows remain and c moves up to row 1.
        model.setChildFilter({ChildFilterFlag("hidden", "Hidden", false)});
        fetchAll(model);
        const QModelIndex grp = model.indexOf(PathString::path("|world|grp"));
        QCOMPARE(model.rowCount(grp), 2);
        QCOMPARE(model.index(1, 0, grp).data().toString(), QString("c"));
        QVERIFY(diffWithFresh(model, env->roots()) != QString()); // fresh has no filter
    }

    void eachSceneChangeBecomesTheMatchingMinimalSignals() {
        SceneModel model(env->roots());
        fetchAll(model);
        SignalLog log(model);
        QUndoStack stack;
        VeskQt::UndoBridge undo(&stack);
        // Both helpers look the item up when called, so an edit works on the scene as it is at
        // that moment and not on items kept from an earlier case.
        auto ops = [&](const char* p) { return SceneItemOps::sceneItemOps(env->item(p)); };
        auto hier = [&](const char* p) { return Hierarchy::hierarchy(env->item(p)); };
        struct Case {
            const char* name;
            std::function<void()> edit;
            QStringList onDo, onUndo;
        };
        // The cases share one scene, model and undo stack, so their paths rely on the case before
        // having been undone. A longer list of signals than the one given fails as much as a
        // missing one, since the whole text is compared.
        const Case cases[] = {
            {"rename",
             [&] {
                 undo.pushExecuted(
                     ops("|world|box")->renameItemCmd(PathComponent("crate")).undoableCommand,
                     "rename");
             },
             {"data"},
             {"data"}},
            {"delete",
             [&] { undo.execute(ops("|world|cam")->deleteItemCmd(), "delete"); },
             {"removed"},
             {"inserted"}},
            {"duplicate",
             [&] {
                 undo.pushExecuted(ops("|world|grp|a")->duplicateItemCmd().undoableCommand, "dup");
             },
             {"inserted"},
             {"removed"}},
            {"reparent",
             [&] {
                 undo.execute(
                     hier("|world|box")->insertChildCmd(env->item("|world|grp|c"), nullptr),
                     "move");
             },
             {"moved"},
             {"moved"}},
            {"reorder",
             [&] {
                 // Reversing three rows needs two moves, as one row can stay where it is: from 1 2
                 // 3, moving 3 to the front gives 3 1 2, and moving 2 before 1 gives 3 2 1.
                 auto h = hier("|world|grp");
                 auto kids = h->children();
                 kids.reverse();
                 undo.execute(h->reorderCmd(kids), "reorder");
             },
             {"moved", "moved", "data"},
             {"moved", "moved", "data"}},
            {"move across a batch",
             [&] {
                 // The macro makes the two edits one step of the stack, so a single undo takes
                 // back both. It closes when the lambda returns, before the log is read. The
                 // second edit already looks a up as a2, because the rename takes effect inside
                 // the batch.
                 VeskQt::UndoBridge::Macro m(undo, "two");
                 undo.pushExecuted(
                     ops("|world|grp|a")->renameItemCmd(PathComponent("a2")).undoableCommand, "r");
                 undo.execute(
                     hier("|world|box")->insertChildCmd(env->item("|world|grp|a2"), nullptr), "m");
             },
             // Inside a batch a row's final place is known only at the end.
             {"data", "moved"},
             {"moved", "data", "moved"}},
        };
        // Runs do, undo, redo, undo. The redo has to repeat the signals of the first run, and the
        // last undo restores the scene for the next case.
        for (const auto& c : cases) {
            c.edit();
            QCOMPARE(log.take(), c.onDo.join(' '));
            QCOMPARE(diffWithFresh(model, env->roots()), QString());
            stack.undo();
            QCOMPARE(log.take(), c.onUndo.join(' '));
            QCOMPARE(diffWithFresh(model, env->roots()), QString());
            stack.redo();
            QCOMPARE(log.take(), c.onDo.join(' '));
            stack.undo();
            // Drops the signals of the closing undo, which were checked above; left in the log,
            // they would be counted against the next case.
            log.take();
            QCOMPARE(diffWithFresh(model, env->roots()), QString());
        }
    }

    void aMoveThatRenamesTheItemIsOneMoveAndOneDataChange() {
        // grp|a renamed "box", then moved under world, which has a box: the
        // runtime names it box1, and views must hear the new name.
        SceneModel model(env->roots());
        fetchAll(model);
        QUndoStack stack;
        VeskQt::UndoBridge undo(&stack);
        // This rename happens before the log and the spy are built, so both hold the move's
        // signals alone, and the first entry of the spy is the one that carries the new name.
        undo.pushExecuted(SceneItemOps::sceneItemOps(env->item("|world|grp|a"))
                              ->renameItemCmd(PathComponent("box"))
                              .undoableCommand,
                          "rename");
        SignalLog log(model);
        QSignalSpy data(&model, &QAbstractItemModel::dataChanged);
        undo.execute(Hierarchy::hierarchy(env->item("|world"))
                         ->insertChildCmd(env->item("|world|grp|box"), nullptr),
                     "move");
        QVERIFY(env->item("|world|box1"));
        QCOMPARE(log.take(), QString("moved data"));
        QCOMPARE(pathText(data.at(0).at(0).toModelIndex()), QString("|world|box1"));
        QCOMPARE(diffWithFresh(model, env->roots()), QString());
        // Going back also changes the name, from box1 to box, so the undo too needs a data change
        // besides the move.
        stack.undo();
        QCOMPARE(log.take(), QString("moved data"));
        QCOMPARE(diffWithFresh(model, env->roots()), QString());
    }

    void deletesAndTheirUndoAreOneSignalPerRunOfRows() {
        VeskRef::Runtime::Ptr big = VeskRef::Runtime::create("big", '|');
        // One root plus 3000 children: the fan-out is as large as the number of nodes below the
        // root, so they all become rows of a single parent.
        big->scene().generate(3001, "all", 3000);
        SceneModel model(big->rootItems());
        const QModelIndex all = model.index(0, 0);
        model.fetchMore(all);
        // Two runs of 100 rows, picked alternately and from both ends.
        SceneItemList doomed;
        // The picks are rows 2599, 1000, 2598, 1001 and so on, ending with 2500 and 1099. No two
        // picks in a row are neighbours, so reaching two signals takes gathering the rows into the
        // runs 1000 to 1099 and 2500 to 2599; removing them in list order would send 200.
        for (int k = 0; k < 100; ++k) {
            doomed.push_back(model.item(model.index(2599 - k, 0, all)));
            doomed.push_back(model.item(model.index(1000 + k, 0, all)));
        }
        QUndoStack stack;
        VeskQt::UndoBridge undo(&stack);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        undo.execute(big->deleteItemsCmd(doomed), "Delete 200");
        QCOMPARE(model.rowCount(all), 2800);
        QCOMPARE(removed.count(), 2);
        // The roots are passed as a function, so the fresh model gets them as they are after the
        // edit. The lambda holds its own shared pointer to the runtime.
        QCOMPARE(diffWithFresh(model, [big] { return big->rootItems(); }), QString());
        stack.undo();
        QCOMPARE(model.rowCount(all), 3000);
        QCOMPARE(diffWithFresh(model, [big] { return big->rootItems(); }), QString());
    }

    void columnsShowTypeAndVisibilityAndRowsDragTheirPaths() {
        SceneModel model(env->roots());
        model.setColumns(
            {SceneModel::NameColumn, SceneModel::TypeColumn, SceneModel::VisibilityColumn});
        // In Fatal mode the tester ends the program at the first broken model rule, so the failure
        // shows at the signal that caused it and not at a later comparison.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QUndoStack stack;
        VeskQt::UndoBridge undo(&stack);
        // The model hands its own edits to this runner instead of applying them unseen. That is
        // what puts the check box change below on the stack, with the text "Show b" for undo.
        model.setCommandRunner(
            [&](const UndoableCommand::Ptr& cmd, const QString& text) { undo.execute(cmd, text); });
        const QModelIndex b = model.index(PathString::path("|world|grp|b"), true);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QString("Visible"));
        QCOMPARE(b.siblingAtColumn(1).data().toString(), QString("Mesh"));
        const QModelIndex visible = b.siblingAtColumn(2);
        QCOMPARE(visible.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(visible.flags() & Qt::ItemIsUserCheckable);
        QVERIFY(model.setData(visible, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.undoText(), QString("Show b"));
        QCOMPARE(visible.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        stack.undo(); // heard through VisibilityChanged
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), visible);
        QCOMPARE(visible.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // The list names b twice, by two of its columns, and then its parent. The data has one
        // line per row, not per cell, so b appears once. The caller owns the object mimeData
        // returns, hence the unique_ptr.
        std::unique_ptr<QMimeData> mime(model.mimeData({b, b.siblingAtColumn(1), b.parent()}));
        QCOMPARE(QString::fromUtf8(mime->data(SceneModel::kPathsMimeType)),
                 QString("|world|grp|b\n|world|grp"));
        // A column list with the type alone is refused by an exception, and the refusal must leave
        // the three columns set earlier in place.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, model.setColumns({SceneModel::TypeColumn}));
        QCOMPARE(model.columnCount(), 3);
    }

    void aChangeBelowRowsNotFetchedOnlyUpdatesTheArrow() {
        SceneModel model(env->roots());
        // The row of grp exists after this, but its children have no rows. Deleting one of them
        // therefore has no row to remove; what can change is whether grp still has children to
        // show.
        model.fetchMore(model.index(0, 0)); // world only
        SignalLog log(model);
        auto ops = SceneItemOps::sceneItemOps(env->item("|world|grp|a"));
        ops->deleteItem();
        QCOMPARE(log.take(), QString("data")); // grp's arrow; its rows are not shown yet
        const QModelIndex cam = model.indexOf(PathString::path("|world|cam"));
        Hierarchy::hierarchy(env->item("|world|cam"))->createGroup(PathComponent("g"));
        // A group made under the scene's top level appears in world.
        QCOMPARE(diffWithFresh(model, env->roots()), QString());
        QVERIFY(cam.isValid());
    }

    void aFullInvalidateResetsAndASubtreeInvalidateDoesNot() {
        SceneModel model(env->roots());
        fetchAll(model);
        SignalLog log(model);
        // A reset would drop the persistent indexes of views, and with them selection and expanded
        // rows, so the change of one subtree must be taken in without it.
        Scene::instance().notify(SubtreeInvalidate(env->item("|world|grp")));
        QVERIFY(!log.take().contains("reset"));
        // An empty path names the scene as a whole, and here a reset is the expected answer. The
        // root rows are there again straight afterwards, without a fetch.
        Scene::instance().notify(SubtreeInvalidate(std::make_shared<EmptyPathItem>()));
        QCOMPARE(log.take(), QString("reset"));
        QCOMPARE(model.rowCount(), 2);
    }

    void persistentIndexesSurviveEditsAndUndos() {
        SceneModel model(env->roots());
        fetchAll(model);
        QUndoStack stack;
        VeskQt::UndoBridge undo(&stack);
        // The three cover different cases: grp is renamed and later dissolved, a is moved between
        // parents, and cube lies in the nested runtime, where a rename of set changes its path
        // without any edit in its own runtime.
        QPersistentModelIndex grp(model.indexOf(PathString::path("|world|grp")));
        QPersistentModelIndex a(model.indexOf(PathString::path("|world|grp|a")));
        QPersistentModelIndex cube(model.indexOf(PathString::path("|world|set,/stage/cube")));
        auto rename = [&](const char* p, const char* to) {
            undo.pushExecuted(SceneItemOps::sceneItemOps(env->item(p))
                                  ->renameItemCmd(PathComponent(to))
                                  .undoableCommand,
                              "rename");
        };
        // The row of a is not touched by this edit, yet its path must read anew. A path stored
        // with the row and not refreshed from its ancestors would still say grp.
        rename("|world|grp", "group");
        QCOMPARE(pathText(a), QString("|world|group|a"));
        rename("|world|set", "portal");
        QCOMPARE(pathText(cube), QString("|world|portal,/stage/cube"));
        undo.execute(Hierarchy::hierarchy(env->item("|world|box"))
                         ->insertChildCmd(env->item("|world|group|a"), nullptr),
                     "move");
        QCOMPARE(pathText(a), QString("|world|box|a"));
        QCOMPARE(a.parent().data().toString(), QString("box"));
        // By now a has left the group for box, so dissolving the group removes the row that grp
        // points at while a stays valid. Qt does not revive a persistent index once its row is
        // removed, so grp is not looked at again after the undo.
        undo.execute(Hierarchy::hierarchy(env->item("|world|group"))->ungroupCmd(), "ungroup");
        QVERIFY(!grp.isValid());
        stack.undo(); // ungroup
        QCOMPARE(diffWithFresh(model, env->roots()), QString());
        QCOMPARE(pathText(a), QString("|world|box|a"));
        stack.undo(); // move
        QCOMPARE(diffWithFresh(model, env->roots()), QString());
        QCOMPARE(pathText(a), QString("|world|group|a"));
        // Takes back the two renames, the last entries on the stack, so both remaining indexes
        // must show the paths they began with.
        while (stack.canUndo())
            stack.undo();
        QCOMPARE(pathText(a), QString("|world|grp|a"));
        QCOMPARE(pathText(cube), QString("|world|set,/stage/cube"));
        QCOMPARE(diffWithFresh(model, env->roots()), QString());
        while (stack.canRedo())
            stack.redo();
        QCOMPARE(diffWithFresh(model, env->roots()), QString());
    }

    void randomEditsUndosAndRedosKeepTheModelEqualToAFreshOne_data() {
        QTest::addColumn<unsigned>("seed");
        for (unsigned s : {1u, 2u, 3u, 4u})
            QTest::newRow(qPrintable(QString::number(s))) << s;
    }
    void randomEditsUndosAndRedosKeepTheModelEqualToAFreshOne() {
        QFETCH(unsigned, seed);
        // The generator's numbers are fixed by the C++ standard for a given seed, so a failing row
        // can be run again. What std::shuffle makes of them is left to the library, so runs may
        // differ between standard libraries.
        std::mt19937 rng(seed);
        SceneModel model(env->roots());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        QUndoStack stack;
        VeskQt::UndoBridge undo(&stack);
        // Takes the remainder by the list's size, so the list must not be empty.
        auto pick = [&](const SceneItemList& items) {
            auto it = items.begin();
            std::advance(it, static_cast<long>(rng() % items.size()));
            return *it;
        };
        int names = 0, changed = 0;
        const int steps = 300;
        for (int step = 0; step < steps; ++step) {
            // Expand a few rows, so edits meet fetched and unfetched rows.
            for (int k = 0; k < 3; ++k) {
                // An item whose row is not yet there gives an invalid index and is skipped. The
                // tree thus opens gradually from the top, and edits keep meeting rows at different
                // stages of fetching.
                auto i = model.index(pick(allItems(env->ref->rootItems()))->path());
                if (i.isValid() && model.canFetchMore(i)) model.fetchMore(i);
            }
            const SceneItemList items = allItems(env->ref->rootItems());
            // The two picks may be the same item, or one may lie below the other; a move between
            // them is then refused by an exception, which the catch takes.
            const auto x = pick(items), y = pick(items);
            const auto kind = rng() % 10;
            // The text of the scene before the step, compared afterwards to tell whether the step
            // had any effect.
            const std::string before = env->dump();
            try {
                switch (kind) {
                case 0:
                    undo.pushExecuted(
                        SceneItemOps::sceneItemOps(x)
                            ->renameItemCmd(PathComponent("r" + std::to_string(++names)))
                            .undoableCommand,
                        "rename");
                    break;
                case 1:
                    undo.pushExecuted(
                        SceneItemOps::sceneItemOps(x)->duplicateItemCmd().undoableCommand,
                        "duplicate");
                    break;
                case 2:
                    if (items.size() > 6)
                        undo.execute(SceneItemOps::sceneItemOps(x)->deleteItemCmd(), "delete");
                    break;
                case 3:
                    undo.execute(Hierarchy::hierarchy(y)->insertChildCmd(x, nullptr), "move");
                    break;
                // A leaf gives an empty list here, and a shuffle may return the order it was
                // given, so this edit can leave the scene as it was.
                case 4: {
                    auto h = Hierarchy::hierarchy(x);
                    auto kids = h->children();
                    std::vector<SceneItem::Ptr> v(kids.begin(), kids.end());
                    std::shuffle(v.begin(), v.end(), rng);
                    undo.execute(h->reorderCmd(SceneItemList(v.begin(), v.end())), "reorder");
                    break;
                }
                case 5:
                    undo.execute(Hierarchy::hierarchy(x)->createGroupCmd(PathComponent("g")),
                                 "group");
                    break;
                case 6:
                    undo.execute(Hierarchy::hierarchy(x)->ungroupCmd(), "ungroup");
                    break;
                case 7: {
                    // The scope of this case bounds the macro, so it is closed before the model is
                    // compared, also when the move throws on the way out.
                    VeskQt::UndoBridge::Macro macro(undo, "batch");
                    undo.pushExecuted(
                        SceneItemOps::sceneItemOps(x)->duplicateItemCmd().undoableCommand, "d");
                    auto x2 = Hierarchy::createItem(x->path());
                    if (x2 && Hierarchy::hierarchy(y))
                        undo.execute(Hierarchy::hierarchy(Hierarchy::createItem(y->path()))
                                         ->insertChildCmd(x2, nullptr),
                                     "m");
                    break;
                }
                case 8:
                    if (stack.canUndo()) stack.undo();
                    break;
                case 9:
                    // A new push on a QUndoStack discards what could be redone, so this has an
                    // effect only while undone steps remain with no edit pushed since.
                    if (stack.canRedo()) stack.redo();
                    break;
                }
            } catch (const std::invalid_argument&) {
                // A refused edit (a move under itself, a name taken) changes nothing.
            }
            if (env->dump() != before) ++changed;
            // Compared after refused and idle steps as well, so a model that reacts to an edit
            // that did not happen is caught too. The step and kind in the message, with the seed
            // in the row's name, locate the failure.
            const QString diff = diffWithFresh(model, env->roots());
            if (!diff.isEmpty())
                QFAIL(qPrintable(QString("step %1 kind %2: %3").arg(step).arg(kind).arg(diff)));
        }
        // Refused edits, idle undos and reorders to the same order do not count. More than 150 of
        // the 300 steps must change the scene, or the comparisons would prove little.
        QVERIFY2(changed > steps / 2, qPrintable(QString::number(changed)));
        // Walks the whole remaining history back and then forward, comparing after each step. This
        // reaches undos far from the edit that made them, with rows fetched since then.
        while (stack.canUndo()) {
            stack.undo();
            QCOMPARE(diffWithFresh(model, env->roots()), QString());
        }
        while (stack.canRedo()) {
            stack.redo();
            QCOMPARE(diffWithFresh(model, env->roots()), QString());
        }
    }

private:
    std::unique_ptr<Env> env;
};

QTEST_MAIN(TestSceneModel)
#include "test_sceneModel.moc"
