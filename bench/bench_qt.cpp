// SPDX-License-Identifier: Apache-2.0
// The Qt integration: opening a 1,000,000-node scene and asking the first
// screen of rows, a rename in a large expanded tree, selecting 100,000 rows
// through the selection bridge, and deleting 100,000 rows of an outliner and
// undoing it, each next to what a host writes without the component.
#include "benchSupport.h"

#include <vesk/reference/runtime.h>

#include <vesk/qt/sceneModel.h>
#include <vesk/qt/selectionBridge.h>
#include <vesk/qt/undoBridge.h>

#include <vesk/globalSelection.h>
#include <vesk/hierarchy.h>
#include <vesk/observableSelection.h>
#include <vesk/pathString.h>
#include <vesk/scene.h>
#include <vesk/sceneItemOps.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTreeView>
#include <QUndoStack>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vesk_v3;

// One screen of an outliner: the rows a view asks for first.
constexpr int kScreenRows = 40;
const int kScreenRoles[] = {Qt::DisplayRole, Qt::DecorationRole, Qt::ToolTipRole,
                            Qt::ForegroundRole, Qt::FontRole};

// Qt's GUI classes (icons) need an application object, made once for the
// process. The scene and the global selection are installed for one
// benchmark at a time (unless another file installed them), as other files
// install their own (the shell does, as a host).
struct Environment {
    Environment() {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "vesk-bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QApplication(argc, argv);
    }
};

struct Installed {
    Installed() {
        try {
            Scene::initializeInstance(std::make_shared<Scene>());
            scene = true;
        } catch (const std::invalid_argument&) {
        }
        try {
            GlobalSelection::initializeInstance(std::make_shared<ObservableSelection>());
            selection = true;
        } catch (const std::invalid_argument&) {
        }
    }
    ~Installed() {
        if (selection) GlobalSelection::initializeInstance(nullptr);
        if (scene) Scene::initializeInstance(nullptr);
    }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
    bool scene = false;
    bool selection = false;
};

Environment& environment() {
    static Environment* env = new Environment;
    return *env;
}

// A runtime holding `count` nodes below |world, `fanout` children per group.
VeskRef::Runtime& scene(const std::string& name, std::size_t count, std::size_t fanout) {
    environment();
    static std::vector<VeskRef::Runtime::Ptr>* keep = new std::vector<VeskRef::Runtime::Ptr>;
    for (const auto& r : *keep)
        if (r->name() == name) return *r;
    auto rt = VeskRef::Runtime::create(name, '|');
    rt->scene().generate(count, "world", fanout);
    keep->push_back(rt);
    return *rt;
}

void askScreen(const QAbstractItemModel& m, const QModelIndex& parent, int& rows) {
    for (int r = 0; r < m.rowCount(parent) && rows < kScreenRows; ++r, ++rows) {
        const QModelIndex i = m.index(r, 0, parent);
        for (int role : kScreenRoles)
            benchmark::DoNotOptimize(i.data(role));
    }
}

// --- Opening a 1,000,000-node scene and showing the first screen ---------------------

void openVesk(benchmark::State& state) {
    const Installed installed;
    auto& rt = scene("qtbench1m", 1000000, 10);
    for (auto _ : state) {
        VeskQt::SceneModel model(rt.rootItems());
        // As a view does: the top row, expanded, then its first children's rows.
        const QModelIndex world = model.index(0, 0);
        model.fetchMore(world);
        int rows = 0;
        askScreen(model, QModelIndex(), rows);
        for (int r = 0; r < model.rowCount(world) && rows < kScreenRows; ++r) {
            const QModelIndex c = model.index(r, 0, world);
            askScreen(model, world, rows);
            if (model.canFetchMore(c)) model.fetchMore(c);
            askScreen(model, c, rows);
        }
        benchmark::DoNotOptimize(rows);
    }
}

// What a host writes first: walk the scene through Hierarchy into a
// QStandardItemModel, then show it.
void openStandardItemModel(benchmark::State& state) {
    const Installed installed;
    auto& rt = scene("qtbench1m", 1000000, 10);
    for (auto _ : state) {
        QStandardItemModel model;
        std::vector<std::pair<SceneItem::Ptr, QStandardItem*>> todo;
        for (const auto& r : rt.rootItems()) {
            auto* it = new QStandardItem(QString::fromStdString(r->path().back().string()));
            model.appendRow(it);
            todo.emplace_back(r, it);
        }
        while (!todo.empty()) {
            auto [item, row] = todo.back();
            todo.pop_back();
            for (const auto& c : Hierarchy::hierarchy(item)->children()) {
                auto* ci = new QStandardItem(QString::fromStdString(c->path().back().string()));
                row->appendRow(ci);
                todo.emplace_back(c, ci);
            }
        }
        int rows = 0;
        askScreen(model, QModelIndex(), rows);
        benchmark::DoNotOptimize(rows);
    }
}

// The least a lazy model can do: rows straight from the runtime's own node
// ids, without Vesk, paths or user-interface information.
class MinimalModel : public QAbstractItemModel {
public:
    explicit MinimalModel(const VeskRef::SceneModel& s) : fScene(s) {}
    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        const auto& kids = fScene.node(nodeOf(parent)).children;
        if (column != 0 || row < 0 || static_cast<std::size_t>(row) >= kids.size()) return {};
        return createIndex(row, 0, static_cast<quintptr>(kids[static_cast<std::size_t>(row)]));
    }
    QModelIndex parent(const QModelIndex& child) const override {
        const VeskRef::NodeId p = fScene.node(nodeOf(child)).parent;
        if (p == VeskRef::kPseudoRoot || p == VeskRef::kNoNode) return {};
        return createIndex(static_cast<int>(fScene.indexOf(p)), 0, static_cast<quintptr>(p));
    }
    int rowCount(const QModelIndex& parent) const override {
        return static_cast<int>(fScene.node(nodeOf(parent)).children.size());
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole) return {};
        return QString::fromStdString(fScene.node(nodeOf(i)).name);
    }

private:
    VeskRef::NodeId nodeOf(const QModelIndex& i) const {
        return i.isValid() ? static_cast<VeskRef::NodeId>(i.internalId()) : VeskRef::kPseudoRoot;
    }
    const VeskRef::SceneModel& fScene;
};

void openMinimal(benchmark::State& state) {
    const Installed installed;
    auto& rt = scene("qtbench1m", 1000000, 10);
    for (auto _ : state) {
        MinimalModel model(rt.scene());
        const QModelIndex world = model.index(0, 0, QModelIndex());
        int rows = 0;
        askScreen(model, QModelIndex(), rows);
        for (int r = 0; r < model.rowCount(world) && rows < kScreenRows; ++r) {
            askScreen(model, world, rows);
            askScreen(model, model.index(r, 0, world), rows);
        }
        benchmark::DoNotOptimize(rows);
    }
}

// --- A rename in a large expanded tree -------------------------------------------------

// Gives |world|n50000 its own name back (a run may stop after an odd count).
// Returns the paths of the row under both names.
std::pair<Path, Path> restoreName(VeskRef::Runtime& rt) {
    const Path world = rt.rootItems().front()->path();
    const Path original = world + std::string("n50000"), renamed = world + std::string("renamed");
    if (auto item = Hierarchy::createItem(renamed))
        SceneItemOps::sceneItemOps(item)->renameItem(PathComponent("n50000"));
    return {original, renamed};
}

// 100,000 rows below |world, all fetched; each iteration renames one row
// (and back on the next) through the runtime, which notifies the scene.
void renameVesk(benchmark::State& state) {
    const Installed installed;
    auto& rt = scene("qtbench100k", 100000, 100000);
    VeskQt::SceneModel model(rt.rootItems());
    model.fetchMore(model.index(0, 0));
    const auto [original, renamed] = restoreName(rt);
    bool flip = false;
    for (auto _ : state) {
        const Path& from = flip ? renamed : original;
        const char* to = flip ? "n50000" : "renamed";
        flip = !flip;
        SceneItemOps::sceneItemOps(Hierarchy::createItem(from))->renameItem(PathComponent(to));
    }
    restoreName(rt);
}

// The same rename, with the host finding the row of a QStandardItemModel by
// name and setting its text.
void renameStandardItemModel(benchmark::State& state) {
    const Installed installed;
    auto& rt = scene("qtbench100k", 100000, 100000);
    QStandardItemModel model;
    auto* world = new QStandardItem("world");
    model.appendRow(world);
    for (const auto& c : Hierarchy::hierarchy(rt.rootItems().front())->children())
        world->appendRow(new QStandardItem(QString::fromStdString(c->path().back().string())));
    const auto [original, renamed] = restoreName(rt);
    bool flip = false;
    for (auto _ : state) {
        const Path& from = flip ? renamed : original;
        const char* to = flip ? "n50000" : "renamed";
        flip = !flip;
        SceneItemOps::sceneItemOps(Hierarchy::createItem(from))->renameItem(PathComponent(to));
        const auto found = model.findItems(QString::fromStdString(from.back().string()),
                                           Qt::MatchExactly | Qt::MatchRecursive);
        if (!found.isEmpty()) found.front()->setText(to);
    }
    restoreName(rt);
}

// --- Selecting 100,000 rows ---------------------------------------------------------------

void selectVesk(benchmark::State& state) {
    const Installed installed;
    auto& rt = scene("qtbench100k", 100000, 100000);
    VeskQt::SceneModel model(rt.rootItems());
    const QModelIndex world = model.index(0, 0);
    model.fetchMore(world);
    QItemSelectionModel qsel(&model);
    VeskQt::SelectionBridge bridge(&model, &qsel);
    const QItemSelection all(model.index(0, 0, world),
                             model.index(model.rowCount(world) - 1, 0, world));
    for (auto _ : state) {
        qsel.select(all, QItemSelectionModel::Select);
        qsel.clearSelection();
    }
    state.counters["vesk_selected_after"] = static_cast<double>(GlobalSelection::get()->size());
}

// A host keeping the Vesk selection itself, row by row without a guard: one
// notification per item.
void selectByHand(benchmark::State& state) {
    const Installed installed;
    auto& rt = scene("qtbench100k", 100000, 100000);
    VeskQt::SceneModel model(rt.rootItems());
    const QModelIndex world = model.index(0, 0);
    model.fetchMore(world);
    auto sel = GlobalSelection::get();
    const int n = model.rowCount(world);
    for (auto _ : state) {
        for (int r = 0; r < n; ++r)
            sel->append(model.item(model.index(r, 0, world)));
        sel->clear();
    }
}

// Vesk to Qt: 100,000 items appended in reverse row order in one guard, then
// the Vesk selection cleared; the bridge brings both changes to Qt.
void veskToQtVesk(benchmark::State& state) {
    const Installed installed;
    auto& rt = scene("qtbench100k", 100000, 100000);
    VeskQt::SceneModel model(rt.rootItems());
    const QModelIndex world = model.index(0, 0);
    model.fetchMore(world);
    QItemSelectionModel qsel(&model);
    VeskQt::SelectionBridge bridge(&model, &qsel);
    auto sel = GlobalSelection::get();
    std::vector<SceneItem::Ptr> items;
    for (int r = model.rowCount(world) - 1; r >= 0; --r)
        items.push_back(model.item(model.index(r, 0, world)));
    for (auto _ : state) {
        {
            NotificationGuard guard(*sel);
            for (const auto& i : items)
                sel->append(i);
        }
        sel->clear();
    }
}

// The same two changes made without a bridge: the Vesk selection filled and
// cleared, and Qt given the one range and cleared, by the host.
void veskToQtByHand(benchmark::State& state) {
    const Installed installed;
    auto& rt = scene("qtbench100k", 100000, 100000);
    VeskQt::SceneModel model(rt.rootItems());
    const QModelIndex world = model.index(0, 0);
    model.fetchMore(world);
    QItemSelectionModel qsel(&model);
    auto sel = GlobalSelection::get();
    const int n = model.rowCount(world);
    std::vector<SceneItem::Ptr> items;
    for (int r = n - 1; r >= 0; --r)
        items.push_back(model.item(model.index(r, 0, world)));
    const QItemSelection all(model.index(0, 0, world), model.index(n - 1, 0, world));
    for (auto _ : state) {
        {
            NotificationGuard guard(*sel);
            for (const auto& i : items)
                sel->append(i);
        }
        qsel.select(all, QItemSelectionModel::Select);
        sel->clear();
        qsel.clearSelection();
    }
}

// --- Undoing a large delete ------------------------------------------------------------

// Each iteration undoes a delete of 1,000 of the 100,000 children of |world
// through the undo bridge (the redo that follows is not timed), with the
// children fetched in a model, or with no model at all.
void undoDelete(benchmark::State& state, bool withModel) {
    const Installed installed;
    auto& rt = scene("qtbench100k", 100000, 100000);
    std::unique_ptr<VeskQt::SceneModel> model;
    if (withModel) {
        model = std::make_unique<VeskQt::SceneModel>(rt.rootItems());
        model->fetchMore(model->index(0, 0));
    }
    SceneItemList many;
    const Path world = rt.rootItems().front()->path();
    for (int i = 2000; i < 3000; ++i)
        many.push_back(Hierarchy::createItem(world + ("n" + std::to_string(i))));
    QUndoStack stack;
    VeskQt::UndoBridge undo(&stack);
    undo.execute(rt.deleteItemsCmd(many), "Delete 1000");
    for (auto _ : state) {
        stack.undo();
        state.PauseTiming();
        stack.redo();
        state.ResumeTiming();
    }
    stack.undo(); // the shared scene stays whole
}
void undoDeleteVesk(benchmark::State& state) {
    undoDelete(state, true);
}
void undoDeleteNoModel(benchmark::State& state) {
    undoDelete(state, false);
}

// --- Deleting 100,000 children of one row in a 1,000,000-node scene, and the undo ---

// The scene: |world with 100,000 children, of which n1 has 100,000 leaf
// children, and so on to 1,000,000 nodes. What a user does: n1 expanded in an
// outliner (a QTreeView, Qt's selection bridged to Vesk's), every child of
// n1 deleted in one step, then undone.
struct Outliner {
    explicit Outliner(VeskRef::Runtime& rt)
        : model(rt.rootItems()), bridge(&model, withModel(view, model)), undo(&stack) {}
    static QItemSelectionModel* withModel(QTreeView& v, VeskQt::SceneModel& m) {
        v.setModel(&m);
        return v.selectionModel();
    }
    VeskQt::SceneModel model;
    QTreeView view;
    VeskQt::SelectionBridge bridge;
    QUndoStack stack;
    VeskQt::UndoBridge undo;
};

std::unique_ptr<Outliner> openOutliner(VeskRef::Runtime& rt, QModelIndex& parent) {
    auto o = std::unique_ptr<Outliner>(new Outliner(rt));
    const QModelIndex world = o->model.index(0, 0);
    o->view.expand(world);
    o->model.fetchMore(world);
    parent = o->model.index(0, 0, world);
    o->view.expand(parent);
    o->model.fetchMore(parent);
    return o;
}

// withOutliner false: the runtime's own share, its commands through a bare
// undo bridge with no model listening.
void deleteChildren(benchmark::State& state, bool timeUndo, bool withOutliner) {
    const Installed installed;
    auto& rt = scene("qtbench1m_wide", 1000000, 100000);
    QModelIndex parent;
    auto o = openOutliner(rt, parent);
    if (!withOutliner) o.reset();
    QUndoStack bareStack;
    VeskQt::UndoBridge bareUndo(&bareStack);
    QUndoStack& stack = o ? o->stack : bareStack;
    VeskQt::UndoBridge& undo = o ? o->undo : bareUndo;
    const SceneItem::Ptr n1 = Hierarchy::createItem(rt.rootItems().front()->path() + "n1");
    SceneItemList kids = Hierarchy::hierarchy(n1)->children();
    for (auto _ : state) {
        if (timeUndo) state.PauseTiming();
        undo.execute(rt.deleteItemsCmd(kids), "Delete");
        if (timeUndo)
            state.ResumeTiming();
        else
            state.PauseTiming();
        stack.undo();
        if (timeUndo) state.PauseTiming();
        if (o && o->model.rowCount(parent) != static_cast<int>(kids.size()))
            state.SkipWithError("the rows did not come back");
        // The items of the next delete: the same paths, made again.
        kids = Hierarchy::hierarchy(n1)->children();
        state.ResumeTiming();
    }
}

void deleteChildrenStandard(benchmark::State& state, bool timeUndo) {
    environment();
    QStandardItemModel model;
    auto* world = new QStandardItem("world");
    model.appendRow(world);
    auto* n1 = new QStandardItem("n1");
    world->appendRow(n1);
    for (int i = 2; i <= 100000; ++i)
        world->appendRow(new QStandardItem(QString("n%1").arg(i)));
    auto fill = [&] {
        QList<QStandardItem*> rows;
        rows.reserve(100000);
        for (int i = 0; i < 100000; ++i)
            rows.append(new QStandardItem(QString("n%1").arg(200001 + i)));
        n1->appendRows(rows);
    };
    fill();
    QTreeView view;
    view.setModel(&model);
    view.expand(world->index());
    view.expand(n1->index());
    for (auto _ : state) {
        if (timeUndo) state.PauseTiming();
        n1->removeRows(0, n1->rowCount());
        if (timeUndo)
            state.ResumeTiming();
        else
            state.PauseTiming();
        fill();
        if (!timeUndo) state.ResumeTiming();
    }
}

const bool registered = [] {
    veskBench::pair("qt_open_1M_first_screen", "vesk", openVesk)->Unit(benchmark::kMillisecond);
    veskBench::pair("qt_open_1M_first_screen", "baseline_qstandarditemmodel", openStandardItemModel)
        ->Unit(benchmark::kMillisecond);
    veskBench::pair("qt_open_1M_first_screen", "baseline_minimal_model", openMinimal)
        ->Unit(benchmark::kMillisecond);
    veskBench::pair("qt_rename_in_100k_rows", "vesk", renameVesk)->Unit(benchmark::kMicrosecond);
    veskBench::pair("qt_rename_in_100k_rows", "baseline_qstandarditemmodel_find",
                    renameStandardItemModel)
        ->Unit(benchmark::kMicrosecond);
    veskBench::pair("qt_select_100k_rows", "vesk", selectVesk)->Unit(benchmark::kMillisecond);
    veskBench::pair("qt_select_100k_rows", "baseline_vesk_by_hand", selectByHand)
        ->Unit(benchmark::kMillisecond);
    veskBench::pair("qt_vesk_select_and_clear_100k_reversed", "vesk", veskToQtVesk)
        ->Unit(benchmark::kMillisecond);
    veskBench::pair("qt_vesk_select_and_clear_100k_reversed", "baseline_host_sets_both",
                    veskToQtByHand)
        ->Unit(benchmark::kMillisecond);
    veskBench::pair("qt_undo_1000_deletes_under_100k_rows", "vesk", undoDeleteVesk)
        ->Unit(benchmark::kMillisecond);
    veskBench::pair("qt_undo_1000_deletes_under_100k_rows", "baseline_no_model", undoDeleteNoModel)
        ->Unit(benchmark::kMillisecond);
    if (veskBench::largeCases()) {
        for (bool undoing : {false, true}) {
            const std::string name = undoing ? "qt_undo_delete_100k_children_in_1M_outliner"
                                             : "qt_delete_100k_children_in_1M_outliner";
            veskBench::pair(name, "vesk", deleteChildren, undoing, true)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
            veskBench::pair(name, "baseline_runtime_alone", deleteChildren, undoing, false)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
            veskBench::pair(name, "baseline_qstandarditemmodel", deleteChildrenStandard, undoing)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    }
    return true;
}();

} // namespace
