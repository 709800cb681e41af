// SPDX-License-Identifier: Apache-2.0
// The random driver: seeded runs of every kind of step a host makes (scene
// edits of both runtimes, glTF documents among them, undo and redo, macros,
// failing commands, selection changes from Qt and from Vesk, steps that
// change scene and selection together, expands) through a SceneModel with a
// QTreeView, a SelectionBridge, an UndoBridge and a QSortFilterProxyModel
// with its own view, all under QAbstractItemModelTester. After every step the
// model must equal a fresh model of the same roots, a tree rebuilt from
// nothing but the model's signals must equal the model, and Qt's selection
// must be the rows of the Vesk selection.
#include "qtFixture.h"

#include <vesk/qt/selectionBridge.h>
#include <vesk/qt/undoBridge.h>

#include <vesk/sceneItemOps.h>
#include <vesk/selection.h>
#include <vesk/selectionUndoableCommands.h>
#include <vesk/transform3d.h>
#include <vesk/undoableCommand.h>

#if VESK_QT_TEST_HAVE_GLTF
#include <vesk/gltf/runtime.h>
#endif

#include <QAbstractItemModelTester>
#include <QFile>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUndoStack>

#include <algorithm>
#include <functional>
#include <random>

using namespace QtTestSupport;
using VeskQt::SceneModel;
using VeskQt::SelectionBridge;
using VeskQt::UndoBridge;

namespace {

// The rows a model holds now (nothing fetched), one line per row, indented.
QString dumpRows(const QAbstractItemModel& m, const QModelIndex& parent = QModelIndex(),
                 int depth = 0) {
    QString out;
    // rowCount is read without calling fetchMore, so rows a lazy model has not yet brought in stay
    // out of the text. Mirror::dump writes the same format, which lets the two be compared as
    // strings.
    for (int r = 0; r < m.rowCount(parent); ++r) {
        const QModelIndex i = m.index(r, 0, parent);
        out += QString(depth * 2, ' ') + i.data().toString() + '\n';
        out += dumpRows(m, i, depth + 1);
    }
    return out;
}

// A tree kept from the model's signals alone, as a view or proxy keeps its
// own: a signal missing or wrong shows as a difference from the model.
class Mirror {
public:
    // The handlers capture this, so a mirror must stay at its address while the model can emit.
    // The first rebuild takes the starting state; after it the tree is changed only by what the
    // signals announce.
    explicit Mirror(QAbstractItemModel& m) : fModel(m) {
        rebuild();
        // rowsInserted comes after the model has changed, so the new rows can be read from it,
        // along with children they already hold.
        QObject::connect(&m, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex& p, int first, int last) {
                             Row* row = at(p);
                             if (!row) return;
                             // A first equal to the size is an append and is allowed.
                             if (first > static_cast<int>(row->kids.size()))
                                 return fail("rows inserted past the end");
                             // Rising order keeps each position valid: with 2 kids and first 2,
                             // last 3, the row put in at 2 makes room for the one at 3.
                             for (int r = first; r <= last; ++r)
                                 row->kids.insert(row->kids.begin() + r,
                                                  copy(fModel.index(r, 0, p)));
                         });
        // The parent is looked up now, while the row numbers of the model and the mirror still
        // agree. The mirror erases only on rowsRemoved, once the removal is complete.
        QObject::connect(&m, &QAbstractItemModel::rowsAboutToBeRemoved,
                         [this](const QModelIndex& p, int first, int last) {
                             fPending = {at(p), first, last, nullptr, 0};
                         });
        QObject::connect(&m, &QAbstractItemModel::rowsRemoved, [this] {
            Row* row = fPending.from;
            if (!row) return;
            // last is inclusive, so a last equal to the size is already one past the end.
            if (fPending.last >= static_cast<int>(row->kids.size()))
                return fail("rows removed past the end");
            row->kids.erase(row->kids.begin() + fPending.first,
                            row->kids.begin() + fPending.last + 1);
        });
        // Both parents are resolved before the move, since the move itself can shift the row
        // number of either one.
        QObject::connect(
            &m, &QAbstractItemModel::rowsAboutToBeMoved,
            [this](const QModelIndex& from, int first, int last, const QModelIndex& to, int dest) {
                fPending = {at(from), first, last, at(to), dest};
            });
        QObject::connect(&m, &QAbstractItemModel::rowsMoved, [this] {
            Pending p = fPending;
            // A null parent means at() has already recorded the error.
            if (!p.from || !p.to) return;
            if (p.last >= static_cast<int>(p.from->kids.size()))
                return fail("rows moved from past the end");
            // The rows are taken out whole, so their subtrees travel with them and are not read
            // again from the model.
            std::vector<std::unique_ptr<Row>> moving;
            for (int r = p.first; r <= p.last; ++r)
                moving.push_back(std::move(p.from->kids[static_cast<std::size_t>(r)]));
            p.from->kids.erase(p.from->kids.begin() + p.first, p.from->kids.begin() + p.last + 1);
            int dest = p.dest;
            // Qt gives dest in the numbering from before the move, so a move down within one
            // parent must discount the rows just taken out. Moving rows 1 to 2 of five to dest 4
            // gives 4 - 2 = 2, and 0 1 2 3 4 becomes 0 3 1 2 4.
            if (p.from == p.to && dest > p.last) dest -= p.last - p.first + 1;
            if (dest > static_cast<int>(p.to->kids.size())) return fail("rows moved past the end");
            p.to->kids.insert(p.to->kids.begin() + dest, std::make_move_iterator(moving.begin()),
                              std::make_move_iterator(moving.end()));
        });
        QObject::connect(&m, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& a, const QModelIndex& b) {
                             // Both corners of a dataChanged range share one parent, so the parent
                             // of the first serves for all its rows. Only column 0 is read, the
                             // one that dump() prints.
                             Row* row = at(a.parent());
                             if (!row) return;
                             for (int r = a.row(); r <= b.row(); ++r)
                                 if (r < static_cast<int>(row->kids.size()))
                                     row->kids[static_cast<std::size_t>(r)]->name =
                                         fModel.index(r, 0, a.parent()).data().toString();
                         });
        QObject::connect(&m, &QAbstractItemModel::modelReset, [this] { rebuild(); });
        // layoutChanged gives no row ranges to replay, so the whole tree is read again, as for a
        // reset.
        QObject::connect(&m, &QAbstractItemModel::layoutChanged, [this] { rebuild(); });
    }

    QString dump() const { return dump(fRoot, 0); }
    QString error() const { return fError; }

private:
    // Kids are held by pointer so that a Row keeps its address when the vector around it grows or
    // shifts. Pending relies on this between its two signals.
    struct Row {
        QString name;
        std::vector<std::unique_ptr<Row>> kids;
    };
    // What an "about to" signal announced, kept until the matching "done" signal applies it. For a
    // removal, to is null and dest is unused.
    struct Pending {
        Row* from;
        int first, last;
        Row* to;
        int dest;
    };

    void fail(const char* what) {
        // Only the first error is kept, since one missed signal can put every later row number out
        // of step.
        if (fError.isEmpty()) fError = what;
    }
    // fError is left alone here, so a later reset cannot hide an earlier mismatch.
    void rebuild() {
        fRoot.kids.clear();
        for (int r = 0; r < fModel.rowCount(); ++r)
            fRoot.kids.push_back(copy(fModel.index(r, 0)));
    }
    std::unique_ptr<Row> copy(const QModelIndex& i) const {
        auto row = std::make_unique<Row>();
        row->name = i.data().toString();
        // As in dumpRows, only rows the model holds now are copied; any that are fetched later
        // must arrive through rowsInserted.
        for (int r = 0; r < fModel.rowCount(i); ++r)
            row->kids.push_back(copy(fModel.index(r, 0, i)));
        return row;
    }
    // The mirror's row for a model index, by the chain of row numbers.
    Row* at(const QModelIndex& i) {
        // The row numbers are gathered from the leaf upwards and walked in reverse. Row 2 under
        // top-level row 0 gives the chain 2, 0 and is reached as kids[0], then kids[2]. An invalid
        // index gives an empty chain, which means the root.
        std::vector<int> chain;
        for (QModelIndex k = i; k.isValid(); k = k.parent())
            chain.push_back(k.row());
        Row* row = &fRoot;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            if (*it >= static_cast<int>(row->kids.size())) {
                fail("a signal names a row the mirror does not have");
                return nullptr;
            }
            row = row->kids[static_cast<std::size_t>(*it)].get();
        }
        return row;
    }
    static QString dump(const Row& row, int depth) {
        QString out;
        for (const auto& k : row.kids) {
            out += QString(depth * 2, ' ') + k->name + '\n';
            out += dump(*k, depth + 1);
        }
        return out;
    }

    QAbstractItemModel& fModel;
    Row fRoot;
    Pending fPending{nullptr, 0, 0, nullptr, 0};
    QString fError;
};

// Undoes fine, refuses to redo or undo when told to: a failing child of a macro.
class Flaky : public UndoableCommand {
public:
    // Both flags start off, so the macro can be built and run normally before a test turns a
    // failure on.
    bool failUndo = false, failRedo = false;
    // Having no effect of its own, this command leaves any change in the scene text to its
    // neighbours in the macro.
    void execute() override {}
    void undo() override {
        if (failUndo) throw std::runtime_error("flaky undo");
    }
    void redo() override {
        if (failRedo) throw std::runtime_error("flaky redo");
    }
};

// Makes two lists comparable as sets: neither order nor repeats count. The list is taken by value,
// so the caller's own is not reordered.
QStringList sorted(QStringList l) {
    l.sort();
    l.removeDuplicates();
    return l;
}

#if VESK_QT_TEST_HAVE_GLTF
// body (node 0) and antenna (node 4) are the scene's top-level nodes, and wheel, door and seat are
// children of body, which gives the reorder and move steps siblings to work on.
constexpr const char* kGltf = R"({"asset":{"version":"2.0"},"scene":0,
 "scenes":[{"nodes":[0,4]}],
 "nodes":[{"name":"body","children":[1,2,3]},{"name":"wheel","translation":[1,0,0]},
          {"name":"door"},{"name":"seat","scale":[2,2,2]},{"name":"antenna"}]})";
#endif

} // namespace

// Each seed is one data row, and Qt Test runs init and cleanup around every row, so no scene state
// passes from one seed to the next through env.
class TestDriver : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { env = std::make_unique<Env>(); }
    void cleanup() { env.reset(); }

    void randomStepsKeepModelSignalsAndSelectionEqualToAFreshModel_data() {
        QTest::addColumn<unsigned>("seed");
        for (unsigned s = 1; s <= 50; ++s)
            QTest::newRow(qPrintable(QString::number(s))) << s;
    }
    void randomStepsKeepModelSignalsAndSelectionEqualToAFreshModel() {
        QFETCH(unsigned, seed);
        std::mt19937 rng(seed);
        // The sequence of mt19937 is fixed by the standard and the remainder keeps it so, whereas
        // the standard distributions may differ between libraries; std::shuffle below may still
        // differ. n must not be zero.
        auto roll = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };

#if VESK_QT_TEST_HAVE_GLTF
        QTemporaryDir dir;
        const QString file = dir.filePath("doc.gltf");
        {
            // The inner scope closes the file, which flushes it to disk before openDoc reads it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kGltf);
        }
        // Null while the document is closed, which kind 21 brings about, so docText and roots both
        // test it.
        VeskGltf::Runtime::Ptr doc;
        auto openDoc = [&] { doc = VeskGltf::Runtime::open(file.toStdString(), "doc", '#'); };
        openDoc();
        auto docText = [&] { return doc ? doc->jsonText() : std::string(); };
#else
        auto docText = [] { return std::string(); };
#endif
        const auto ref = env->ref;
        // doc is captured by reference and read at each call, so after the document is closed or
        // reopened the same function gives the new roots.
        SceneModel::RootsFunction roots = [&, ref] {
            SceneItemList out = ref->rootItems();
#if VESK_QT_TEST_HAVE_GLTF
            if (doc)
                for (auto& i : doc->rootItems())
                    out.push_back(i);
#endif
            return out;
        };
        // The model is declared before everything that watches it, so it is destroyed after the
        // views, the proxy, the mirror and the testers.
        SceneModel model(roots);
        QAbstractItemModelTester modelTester(&model,
                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Qt calls directly connected slots in the order of connection, so the mirror applies a
        // signal before the view and the proxy made below react to it.
        Mirror mirror(model);
        QTreeView view;
        view.setModel(&model);
        view.resize(300, 600);
        SelectionBridge bridge(&model, view.selectionModel());
        // The bridge's own selection object: the selection commands below act on it, and the final
        // check reads it.
        auto sel = bridge.selection();
        QSortFilterProxyModel proxy;
        // Recursive filtering keeps a row that does not match if a descendant does. A name such as
        // r12 passes by its digits, while g, used by kind 7, does not match by itself, so edits
        // make proxy rows come and go.
        proxy.setRecursiveFilteringEnabled(true);
        proxy.setSourceModel(&model);
        proxy.setFilterRegularExpression(QRegularExpression("[a-e0-9]"));
        QAbstractItemModelTester proxyTester(&proxy,
                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
        QTreeView proxyView;
        proxyView.setModel(&proxy);
        QUndoStack stack;
        UndoBridge undo(&stack);

        // Walks the scene and not the model, so items whose rows were never fetched can be picked
        // too. An item without a hierarchy counts as a leaf.
        auto everything = [&] {
            SceneItemList out;
            std::vector<SceneItem::Ptr> todo;
            for (auto& r : roots())
                todo.push_back(r);
            while (!todo.empty()) {
                auto i = todo.back();
                todo.pop_back();
                out.push_back(i);
                if (auto h = Hierarchy::hierarchy(i))
                    for (const auto& c : h->children())
                        todo.push_back(c);
            }
            return out;
        };
        // items must not be empty, or roll would divide by zero; the callers check the size first.
        auto pick = [&](const SceneItemList& items) {
            auto it = items.begin();
            std::advance(it, static_cast<long>(roll(static_cast<unsigned>(items.size()))));
            return *it;
        };
        // Only builds the command; the caller runs it through the undo bridge. A null item gives
        // an empty selection.
        auto selectOnly = [&](const SceneItem::Ptr& item) {
            Selection next;
            if (item) next.append(item);
            return std::make_shared<SelectionReplaceWith>(sel, next);
        };
        // names only grows, so no two steps of a run ask for the same new name.
        int names = 0, changed = 0;
        const int steps = 200;
        for (int step = 0; step < steps; ++step) {
            // Listed anew at every step, because the step before may have renamed, moved or
            // deleted items.
            const SceneItemList items = everything();
            QVERIFY2(!items.empty(), qPrintable(QString("step %1: an empty scene").arg(step)));
            // The two picks are independent: they may be the same item, or one may lie inside the
            // other, so some edits ask for the impossible.
            const auto x = pick(items), y = pick(items);
            const unsigned kind = roll(22);
            // Deletes keep the top-level items, so a run never empties the scene.
            bool xIsRoot = false;
            for (const auto& r : roots())
                if (r->path() == x->path()) xIsRoot = true;
            const std::string before = env->dump() + docText();
            // Finds the item that is now at the old path. After an edit earlier in the same step
            // that path may be gone, so most callers test the result for null.
            auto fresh = [](const SceneItem::Ptr& i) { return Hierarchy::createItem(i->path()); };
            auto renameCmd = [&](const SceneItem::Ptr& i) {
                return SceneItemOps::sceneItemOps(i)
                    ->renameItemCmd(PathComponent("r" + std::to_string(++names)))
                    .undoableCommand;
            };
            // Stays false for macros, where commands ahead of the one that throws may already have
            // taken effect.
            bool single = false; // one command: a refusal must leave everything as it was
            try {
                switch (kind) {
                case 0:
                    // renameItemCmd has already made its change when it returns, as kind 15 shows
                    // by selecting r.item before the push, so the command goes to pushExecuted and
                    // not to execute.
                    undo.pushExecuted(renameCmd(x), "rename");
                    break;
                case 1:
                    undo.pushExecuted(
                        SceneItemOps::sceneItemOps(x)->duplicateItemCmd().undoableCommand, "dup");
                    break;
                case 2:
                    single = true;
                    if (!xIsRoot)
                        undo.execute(SceneItemOps::sceneItemOps(x)->deleteItemCmd(), "delete");
                    break;
                case 3: {
                    // Many siblings in one command.
                    single = true;
                    auto h = Hierarchy::hierarchy(x);
                    auto kids = h ? h->children() : SceneItemList();
                    // The size test leaves at least 9 items besides the direct children: with 3
                    // children the scene must hold 12 or more. The runtime test is needed because
                    // the command comes from env->ref, which cannot be asked about glTF items.
                    if (kids.size() > 1 && items.size() > kids.size() + 8 &&
                        x->runTimeId() == env->ref->id())
                        undo.execute(env->ref->deleteItemsCmd(kids), "delete children");
                    break;
                }
                case 4:
                    single = true;
                    // A null position appends the item; kind 14 relies on this when it looks for
                    // the moved item at the back.
                    undo.execute(Hierarchy::hierarchy(y)->insertChildCmd(x, nullptr), "move");
                    break;
                case 5: {
                    // Before a sibling, in the same parent.
                    single = true;
                    auto parent = Hierarchy::hierarchy(x)->parent();
                    auto h = parent ? Hierarchy::hierarchy(parent) : nullptr;
                    auto kids = h ? h->children() : SceneItemList();
                    // The sibling picked may be x itself, so moving an item before itself is tried
                    // as well.
                    if (kids.size() > 1)
                        undo.execute(h->insertChildCmd(x, pick(kids)), "move before");
                    break;
                }
                case 6: {
                    single = true;
                    auto h = Hierarchy::hierarchy(x);
                    auto kids = h->children();
                    // std::shuffle needs random access iterators, hence the vector. Items with no
                    // children or one also reach reorderCmd.
                    std::vector<SceneItem::Ptr> v(kids.begin(), kids.end());
                    std::shuffle(v.begin(), v.end(), rng);
                    undo.execute(h->reorderCmd(SceneItemList(v.begin(), v.end())), "reorder");
                    break;
                }
                case 7:
                    single = true;
                    undo.execute(Hierarchy::hierarchy(x)->createGroupCmd(PathComponent("g")),
                                 "group");
                    break;
                case 8:
                    single = true;
                    // Asked of any item, whether or not it is a group. A refusal arrives as an
                    // exception and is checked in the catch below.
                    undo.execute(Hierarchy::hierarchy(x)->ungroupCmd(), "ungroup");
                    break;
                case 9: {
                    // The macro ends with its scope, also when a command inside it throws.
                    UndoBridge::Macro macro(undo, "dup and move");
                    undo.pushExecuted(
                        SceneItemOps::sceneItemOps(x)->duplicateItemCmd().undoableCommand, "d");
                    // The duplicate may have changed the scene, so both items are looked up again
                    // before the move.
                    if (auto x2 = fresh(x))
                        if (auto y2 = fresh(y))
                            undo.execute(Hierarchy::hierarchy(y2)->insertChildCmd(x2, nullptr),
                                         "m");
                    break;
                }
                case 10:
                case 11:
                    if (kind == 10 && stack.canUndo()) stack.undo();
                    if (kind == 11 && stack.canRedo()) stack.redo();
                    break;
                case 12: {
                    // A click in the tree: select, toggle or add a row.
                    const QModelIndex i = model.index(x->path(), true);
                    // The three modes are equally likely: 1/3 for the first, then half of the
                    // remaining 2/3 for each of the others.
                    const auto how = roll(3) == 0   ? QItemSelectionModel::ClearAndSelect
                                     : roll(2) == 0 ? QItemSelectionModel::Toggle
                                                    : QItemSelectionModel::Select;
                    if (i.isValid()) view.selectionModel()->select(i, how);
                    break;
                }
                case 13:
                    // A script changes the Vesk selection.
                    if (roll(4) == 0)
                        undo.execute(std::make_shared<SelectionClear>(sel), "clear");
                    else
                        undo.execute(std::make_shared<SelectionAppendItem>(sel, x), "add");
                    break;
                case 14: {
                    // One step moves (or renames) an item and selects it
                    // under its new path.
                    UndoBridge::Macro macro(undo, "edit and select");
                    SceneItem::Ptr edited;
                    if (roll(2)) {
                        auto r = SceneItemOps::sceneItemOps(x)->renameItemCmd(
                            PathComponent("r" + std::to_string(++names)));
                        undo.pushExecuted(r.undoableCommand, "rename");
                        edited = r.item;
                    } else {
                        undo.execute(Hierarchy::hierarchy(y)->insertChildCmd(x, nullptr), "move");
                        // x still carries its old path after the move, so the moved item is found
                        // as the last child of its new parent.
                        edited = Hierarchy::hierarchy(fresh(y))->children().back();
                    }
                    if (edited) undo.execute(selectOnly(fresh(edited)), "select");
                    break;
                }
                case 15: {
                    // Host code holding a scene guard, then a selection guard.
                    NotificationGuard sceneGuard(Scene::instance());
                    NotificationGuard selectionGuard(*sel);
                    auto r = SceneItemOps::sceneItemOps(x)->renameItemCmd(
                        PathComponent("h" + std::to_string(++names)));
                    if (auto renamed = r.item ? r.item : fresh(x)) {
                        sel->clear();
                        sel->append(renamed);
                    }
                    undo.pushExecuted(r.undoableCommand, "host rename");
                    break;
                }
                case 16: {
                    // A macro whose middle command fails when undone or redone.
                    auto flaky = std::make_shared<Flaky>();
                    {
                        UndoBridge::Macro macro(undo, "flaky");
                        undo.pushExecuted(renameCmd(x), "a");
                        undo.execute(flaky, "flaky");
                        // If y is x or lies below it, the first rename has changed its path; the
                        // lookup then gives null and the macro has no third command.
                        if (auto y2 = fresh(y)) undo.pushExecuted(renameCmd(y2), "c");
                    }
                    // Taken after the macro and not before it, since the renames in it are meant
                    // to stay.
                    const std::string done = env->dump() + docText();
                    flaky->failUndo = true;
                    // Children are undone from last to first, so c is undone before flaky refuses.
                    // For the text to equal done again, c must have been put back.
                    stack.undo();
                    QCOMPARE(env->dump() + docText(), done);
                    // A later kind 10 may undo this same macro, and should then succeed.
                    flaky->failUndo = false;
                    break;
                }
                case 17: {
                    // Expand rows, as a user does.
                    for (int k = 0; k < 3; ++k) {
                        const QModelIndex i = model.index(pick(items)->path(), true);
                        if (i.isValid()) view.expand(i);
                    }
                    if (roll(8) == 0) view.expandAll();
                    break;
                }
                case 18:
                    // The checks after the step are the same in either setting.
                    bridge.setFollowSceneChanges(!bridge.followsSceneChanges());
                    break;
                case 19:
                    // Transform and visibility edits change no rows.
                    if (auto t = Transform3d::transform3d(x))
                        undo.execute(t->translateCmd(roll(5), 0, 1), "move");
                    break;
                case 20:
                    single = true;
                    // The same step as kind 2, which makes deletes 2 of the 22 kinds.
                    if (!xIsRoot)
                        undo.execute(SceneItemOps::sceneItemOps(x)->deleteItemCmd(), "delete");
                    break;
                case 21:
#if VESK_QT_TEST_HAVE_GLTF
                    // Close or reopen the document; the host resets its model.
                    if (doc) {
                        // Commands on the stack may refer to items of the document, so they are
                        // dropped before it closes. This also drops the history of the other
                        // runtime's edits.
                        stack.clear();
                        doc.reset();
                    } else {
                        openDoc();
                    }
                    model.reset();
#endif
                    break;
                }
            } catch (const std::exception& e) {
                // A refused edit changes nothing.
                if (single && env->dump() + docText() != before)
                    QFAIL(qPrintable(QString("step %1 kind %2 refused (%3) but changed the scene")
                                         .arg(step)
                                         .arg(kind)
                                         .arg(e.what())));
            }
            // Steps that only select, expand or toggle following leave both texts alone and are
            // not counted.
            if (env->dump() + docText() != before) ++changed;
            const QString where =
                QString("seed %1 step %2 kind %3: ").arg(seed).arg(step).arg(kind);
            const QString diff = diffWithFresh(model, roots);
            if (!diff.isEmpty()) QFAIL(qPrintable(where + diff));
            // Tested before the row texts, because the first bad signal says more than the
            // difference that follows from it.
            if (!mirror.error().isEmpty()) QFAIL(qPrintable(where + mirror.error()));
            if (mirror.dump() != dumpRows(model))
                QFAIL(qPrintable(where + "the signals do not describe the rows:\n" + mirror.dump() +
                                 "--- model:\n" + dumpRows(model)));
            QStringList shown, expected;
            for (const auto& i : view.selectionModel()->selectedIndexes())
                shown << pathText(i);
            for (const auto& i : *sel)
                if (model.indexOf(i->path()).isValid())
                    expected << QString::fromStdString(PathString::string(i->path()));
            if (sorted(shown) != sorted(expected))
                QFAIL(qPrintable(where + "Qt shows {" + sorted(shown).join(' ') + "}, Vesk {" +
                                 sorted(expected).join(' ') + "}"));
        }
        // With 200 steps the limit is 66, so at least 67 must have changed the scene. This keeps a
        // run of refusals and idle steps from passing unnoticed.
        QVERIFY2(changed > steps / 3, qPrintable(QString::number(changed)));
    }

private:
    std::unique_ptr<Env> env;
};

// The test class is defined in this source file, so the moc output for its Q_OBJECT has to be
// included here, after the class.
QTEST_MAIN(TestDriver)
#include "test_driver.moc"
